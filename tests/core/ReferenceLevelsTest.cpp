#include <gtest/gtest.h>

#include "core/ReferenceLevels.h"
#include "tests/core/TempFolder.h"

#include <cstdlib>
#include <map>
#include <unistd.h>

namespace
{
struct Defaults
{
    float outputRef = -20, target = 85, micRef = 94, offset = 0, inputTarget = -18;
    bool calibrated = false;
};

void expectValues (const ReferenceLevels& levels, const Defaults& v)
{
    EXPECT_FLOAT_EQ (levels.outputRefDBFS.load(), v.outputRef);
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), v.target);
    EXPECT_FLOAT_EQ (levels.micRefSPL.load(), v.micRef);
    EXPECT_FLOAT_EQ (levels.micCalOffset.load(), v.offset);
    EXPECT_EQ (levels.micCalibrated.load(), v.calibrated);
    EXPECT_FLOAT_EQ (levels.inputTargetDBFS.load(), v.inputTarget);
}

juce::String settingsXml (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

juce::String valueElement (const juce::String& key, const juce::String& text)
{
    return "  <VALUE name=\"" + key + "\" val=\"" + text + "\"/>\n";
}

class ReferenceLevelsTest : public ::testing::Test
{
protected:
    TempFolder temp;
    juce::File settings = temp.file ("Velq").getChildFile ("Velq Reference Levels.settings");

    std::unique_ptr<juce::XmlElement> readXml() const { return juce::parseXML (settings); }

    // The "val" texts in file order, keyed by "name".
    juce::StringPairArray storedValues() const
    {
        juce::StringPairArray values;
        if (auto xml = readXml())
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return values;
    }
};
} // namespace

TEST_F (ReferenceLevelsTest, MissingFileGivesDefaultsAndWritesNothing)
{
    {
        ReferenceLevels levels (settings);
        expectValues (levels, {});
        EXPECT_TRUE (levels.getMicCalPath().isEmpty());
    }
    EXPECT_FALSE (settings.exists());
}

TEST_F (ReferenceLevelsTest, SavedValuesRoundTripInKeyOrder)
{
    {
        ReferenceLevels levels (settings);
        levels.outputRefDBFS = -12.5f;
        levels.targetSPL = 90.25f;
        levels.micRefSPL = 114.0f;
        levels.micCalOffset = 121.3f;
        levels.micCalibrated = true;
        levels.inputTargetDBFS = -9.75f;
        EXPECT_TRUE (levels.save());
    }

    auto xml = readXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    juce::StringArray names;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        names.add (e->getStringAttribute ("name"));
    EXPECT_EQ (names, juce::StringArray ({ "outputRefDBFS", "targetSPL", "micRefSPL",
                                            "micCalOffset", "micCalibrated", "inputTargetDBFS" }));
    EXPECT_EQ (storedValues()["micCalibrated"], "1");

    ReferenceLevels reread (settings);
    expectValues (reread, { -12.5f, 90.25f, 114.0f, 121.3f, -9.75f, true });
}

TEST_F (ReferenceLevelsTest, ValuesOutOfRangeAreLimitedWhenRead)
{
    struct Case { const char* key; const char* text; float expected; };
    const Case cases[] = {
        { "outputRefDBFS", "5", 0.0f },      { "outputRefDBFS", "-80", -60.0f },
        { "targetSPL", "120", 110.0f },      { "targetSPL", "10", 50.0f },
        { "micRefSPL", "40", 50.0f },        { "micRefSPL", "140", 130.0f },
        { "micCalOffset", "250", 200.0f },   { "micCalOffset", "-61", -60.0f },
        { "inputTargetDBFS", "-1", -3.0f },  { "inputTargetDBFS", "-70", -60.0f },
        { "outputRefDBFS", "-33.5", -33.5f },
        { "targetSPL", "nan", 85.0f },       // no number at all keeps the default
        { "micRefSPL", "inf", 130.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.text);
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText (settingsXml (valueElement (c.key, c.text))));
        const auto before = settings.loadFileAsString();

        ReferenceLevels levels (settings);
        const std::map<juce::String, float> read {
            { "outputRefDBFS", levels.outputRefDBFS.load() }, { "targetSPL", levels.targetSPL.load() },
            { "micRefSPL", levels.micRefSPL.load() },         { "micCalOffset", levels.micCalOffset.load() },
            { "inputTargetDBFS", levels.inputTargetDBFS.load() } };
        EXPECT_FLOAT_EQ (read.at (c.key), c.expected);
        EXPECT_EQ (settings.loadFileAsString(), before); // reading never rewrites
    }
}

TEST_F (ReferenceLevelsTest, CalibratedFlagReadsAnyNonZeroIntegerAsTrue)
{
    struct Case { const char* element; bool expected; };
    const Case cases[] = { { "1", true }, { "0", false }, { "2", true }, { nullptr, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element != nullptr ? c.element : "missing");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (settingsXml (c.element != nullptr ? valueElement ("micCalibrated", c.element)
                                                                    : valueElement ("targetSPL", "80")));
        ReferenceLevels levels (settings);
        EXPECT_EQ (levels.micCalibrated.load(), c.expected);
    }
}

TEST_F (ReferenceLevelsTest, CorruptFileGivesDefaultsAndIsKeptUntilAValueChanges)
{
    const char* contents[] = { "", "<PROPERTIES><VALUE name=\"targetSPL\" val=", "\x01\x02 not xml at all",
                               "<OTHER><VALUE name=\"targetSPL\" val=\"100\"/></OTHER>" };

    for (auto* text : contents)
    {
        SCOPED_TRACE (text);
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (text);

        {
            ReferenceLevels levels (settings);
            expectValues (levels, {});
        }
        EXPECT_EQ (settings.loadFileAsString(), juce::String (text));

        {
            ReferenceLevels levels (settings);
            levels.targetSPL = 77.0f;
            EXPECT_TRUE (levels.save());
        }
        ReferenceLevels reread (settings);
        expectValues (reread, { -20, 77, 94, 0, -18, false });
    }
}

TEST_F (ReferenceLevelsTest, ResetWritesNothingUntilSaved)
{
    {
        ReferenceLevels levels (settings);
        levels.targetSPL = 100.0f;
        levels.micCalibrated = true;
        ASSERT_TRUE (levels.save());
    }
    const auto saved = settings.loadFileAsString();

    ReferenceLevels levels (settings);
    levels.resetToDefaults();
    expectValues (levels, {});
    EXPECT_EQ (settings.loadFileAsString(), saved);

    EXPECT_TRUE (levels.save());
    EXPECT_EQ (storedValues()["micCalibrated"], "0");
    ReferenceLevels reread (settings);
    expectValues (reread, {});
}

TEST_F (ReferenceLevelsTest, ValueSetOutOfRangeIsSavedUnchangedAndLimitedNextStart)
{
    {
        ReferenceLevels levels (settings);
        levels.micCalOffset = 300.0f;
        ASSERT_TRUE (levels.save());
        EXPECT_FLOAT_EQ (levels.micCalOffset.load(), 300.0f);
    }
    EXPECT_DOUBLE_EQ (storedValues()["micCalOffset"].getDoubleValue(), 300.0);
    ReferenceLevels reread (settings);
    EXPECT_FLOAT_EQ (reread.micCalOffset.load(), 200.0f);
}

TEST_F (ReferenceLevelsTest, MicCalPathIsAddedReplacedAndRemoved)
{
    ReferenceLevels levels (settings);
    EXPECT_TRUE (levels.setMicCalPath ("/data/mics/a.txt"));
    EXPECT_EQ (storedValues()["micCalPath"], "/data/mics/a.txt");
    EXPECT_EQ (levels.getMicCalPath(), "/data/mics/a.txt");

    EXPECT_TRUE (levels.setMicCalPath ("/data/mics/b.cal"));
    EXPECT_EQ (ReferenceLevels (settings).getMicCalPath(), "/data/mics/b.cal");

    EXPECT_TRUE (levels.setMicCalPath ({}));
    EXPECT_FALSE (storedValues().containsKey ("micCalPath"));
    EXPECT_TRUE (ReferenceLevels (settings).getMicCalPath().isEmpty());
}

TEST_F (ReferenceLevelsTest, SaveReplacesTheFileRatherThanRewritingItInPlace)
{
    {
        ReferenceLevels levels (settings);
        levels.targetSPL = 80.0f;
        ASSERT_TRUE (levels.save());
    }
    const auto original = settings.loadFileAsString();

    // A second name for the same inode: an in-place rewrite would change what it
    // shows, a write-then-rename leaves it with the old text.
    const auto oldLink = temp.file ("old.settings");
    ASSERT_EQ (::link (settings.getFullPathName().toRawUTF8(), oldLink.getFullPathName().toRawUTF8()), 0);

    ReferenceLevels levels (settings);
    levels.targetSPL = 95.0f;
    ASSERT_TRUE (levels.save());

    EXPECT_EQ (oldLink.loadFileAsString(), original);
    EXPECT_DOUBLE_EQ (storedValues()["targetSPL"].getDoubleValue(), 95.0);
    EXPECT_EQ (settings.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (ReferenceLevelsTest, FailedSaveIsReportedAndKeepsTheValues)
{
    // A plain file where the settings folder should be: nothing can be written.
    const auto blocker = temp.file ("blocked");
    blocker.replaceWithText ("x");
    ReferenceLevels levels (blocker.getChildFile ("Velq Reference Levels.settings"));

    levels.targetSPL = 99.0f;
    EXPECT_FALSE (levels.save());
    EXPECT_FALSE (levels.setMicCalPath ("/x.txt"));
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), 99.0f);
}

TEST_F (ReferenceLevelsTest, ClosedSettingsFileMakesFileOperationsDoNothing)
{
    ReferenceLevels levels (settings);
    levels.closeSettingsFile();
    levels.targetSPL = 70.0f;
    EXPECT_FALSE (levels.save());
    EXPECT_FALSE (levels.setMicCalPath ("/x.txt"));
    EXPECT_TRUE (levels.getMicCalPath().isEmpty());
    EXPECT_FALSE (settings.exists());
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), 70.0f);
}

TEST_F (ReferenceLevelsTest, DefaultFileLivesInTheApplicationDataFolder)
{
    const auto* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);

    const auto file = ReferenceLevels::defaultSettingsFile();

    ::setenv ("HOME", savedHome.c_str(), 1);
    EXPECT_EQ (file, temp.folder.getChildFile (".config/Velq/Velq Reference Levels.settings"));
}
