/*
 * Tests how ReferenceLevels reads, limits, saves and guards its settings file, and how
 * SettingsText parses and writes the XML text that file holds. Most tests share a fixture that
 * points at a settings path one folder down inside a fresh temporary folder. The fixture reads
 * stored VALUE elements back with JUCE's own parser, so the file on disk can be checked apart from
 * ReferenceLevels. A typical test writes chosen bytes, builds a ReferenceLevels (which reads the
 * file when built), changes its atomic fields and calls save. It then checks the file, the start
 * notice and the error text. POSIX calls make hard links, symbolic links, FIFOs and read-only
 * files that the JUCE file API cannot.
 */
#include <gtest/gtest.h>

#include "core/ReferenceLevels.h"
#include "tests/core/TempFolder.h"
#include "tests/support/Fixtures.h"

#include <juce_data_structures/juce_data_structures.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Expected values for the six stored fields; a default-built Defaults holds what a missing or
// unreadable file must give.
struct Defaults
{
    // Brace lists such as { -12.5f, 90.5f, 114.0f, 121.3f, -9.5f, true } fill these members in
    // this order, so calibrated comes last even though expectValues checks it before inputTarget.
    float outputRef = -20, target = 85, micRef = 94, offset = 0, inputTarget = -18;
    bool calibrated = false;
};

// Uses EXPECT rather than ASSERT, so one call reports every field that differs, not just the
// first.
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
    // Wraps ready-made VALUE text in the PROPERTIES root and XML declaration, so a test can write
    // a file holding exactly the keys and texts it chooses.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

std::string fileBytes (const juce::File& file)
{
    // Reads raw bytes rather than text, so a kept copy can be compared with bytes that hold NUL or
    // are not UTF-8.
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string ((const char*) data.getData(), data.getSize());
}

juce::String valueElement (const juce::String& key, const juce::String& text)
{
    // Inserts key and text with no escaping, so callers pass only text that needs none.
    return "  <VALUE name=\"" + key + "\" val=\"" + text + "\"/>\n";
}

class ReferenceLevelsTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder; the settings file's parent folder does not exist
    // until a test or a save creates it.
    TempFolder temp;
    juce::File settings = temp.file ("Velq").getChildFile ("Velq Reference Levels.settings");

    // Null when the file is missing or is not XML, which storedValues turns into an empty array.
    std::unique_ptr<juce::XmlElement> readXml() const { return juce::parseXML (settings); }

    // The "val" texts in file order, keyed by "name".
    juce::StringPairArray storedValues() const
    {
        juce::StringPairArray values;
        // With no readable XML the array stays empty, so a lookup gives empty text and containsKey
        // gives false.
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
        // The object is built and destroyed in this scope before the disk is checked, so neither
        // building it nor destroying it may create the file.
        ReferenceLevels levels (settings);
        expectValues (levels, {});
        EXPECT_TRUE (levels.getMicCalPath().isEmpty());
    }
    EXPECT_FALSE (settings.exists());
}

TEST_F (ReferenceLevelsTest, SavedValuesRoundTripInKeyOrder)
{
    {
        // Every field is set to a value other than its default, so the reread below cannot pass
        // just by falling back to defaults.
        ReferenceLevels levels (settings);
        levels.outputRefDBFS = -12.5f;
        levels.targetSPL = 90.5f;
        levels.micRefSPL = 114.0f;
        levels.micCalOffset = 121.3f;
        levels.micCalibrated = true;
        levels.inputTargetDBFS = -9.5f;
        // The parent folder was never created here, so a true result also shows that save makes
        // the folder.
        EXPECT_TRUE (levels.save());
    }

    // Checks the format on disk with JUCE's reader: a PROPERTIES root with one VALUE per field, in
    // a fixed key order.
    auto xml = readXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    juce::StringArray names;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        names.add (e->getStringAttribute ("name"));
    EXPECT_EQ (names, juce::StringArray ({ "outputRefDBFS", "targetSPL", "micRefSPL",
                                            "micCalOffset", "micCalibrated", "inputTargetDBFS" }));
    // The flag is stored as integer text rather than as true or false.
    EXPECT_EQ (storedValues()["micCalibrated"], "1");

    // A new object must take every value from the file, since nothing is shared in memory with the
    // one that saved.
    ReferenceLevels reread (settings);
    expectValues (reread, { -12.5f, 90.5f, 114.0f, 121.3f, -9.5f, true });
}

// The microphone calibration keeps the set-up it was made on, across restarts; forgetting it
// removes its keys, and a file written before set-ups were kept reads as one whose device is unknown.
TEST_F (ReferenceLevelsTest, TheCalibrationsSetUpIsKeptWithItsOffset)
{
    // The device name holds a quote, an ampersand and non-ASCII text, so it compares equal only if
    // it is escaped on write and unescaped on read.
    const MicInputSetup interface { "ALSA", juce::String::fromUTF8 ("UMC \"404\" & 마이크"), 2 };
    {
        ReferenceLevels levels (settings);
        levels.micCalOffset = 121.3f;
        levels.micCalibrated = true;
        levels.setMicCalSetup (interface);
        EXPECT_TRUE (levels.save());
    }
    // Input channel 2 is stored as the text "2", beside the device type and device name.
    const auto stored = storedValues();
    EXPECT_EQ (stored["micCalDeviceType"], "ALSA");
    EXPECT_EQ (stored["micCalDevice"], interface.deviceName);
    EXPECT_EQ (stored["micCalInput"], "2");
    {
        ReferenceLevels reread (settings);
        EXPECT_EQ (reread.getMicCalSetup(), interface);
        EXPECT_EQ (reread.calibrationOn (interface).state, MicCalibrationUse::State::applies);
        EXPECT_FLOAT_EQ (reread.calibrationOn (interface).offsetDb, 121.3f);
        // The same type and device on channel 0 instead of 2 counts as another device: the state
        // says so and the offset given is 0, not 121.3.
        auto otherInput = interface;
        otherInput.inputChannel = 0;
        EXPECT_EQ (reread.calibrationOn (otherInput).state, MicCalibrationUse::State::otherDevice);
        EXPECT_EQ (reread.calibrationOn (otherInput).offsetDb, 0.0f);

        reread.micCalibrated = false;
        reread.micCalOffset = 0.0f;
        // An empty set-up makes the next save drop all three device keys rather than store empty
        // values.
        reread.setMicCalSetup ({});
        EXPECT_TRUE (reread.save());
    }
    for (const auto* key : { "micCalDeviceType", "micCalDevice", "micCalInput" })
        EXPECT_FALSE (storedValues().containsKey (key)) << key;

    // Written before set-ups were kept: calibrated as before, on a device not known; an input
    // that is not a channel number is not known either.
    settings.replaceWithText (settingsXml (valueElement ("micCalOffset", "120") + valueElement ("micCalibrated", "1")
                                           + valueElement ("micCalInput", "-3")));
    // No device type or name, and an input of -3, give a set-up that is not known; the calibration
    // still applies with its stored offset of 120.
    ReferenceLevels old (settings);
    EXPECT_FALSE (old.getMicCalSetup().isKnown());
    const auto use = old.calibrationOn (interface);
    EXPECT_EQ (use.state, MicCalibrationUse::State::deviceUnknown);
    EXPECT_TRUE (use.applies());
    EXPECT_FLOAT_EQ (use.offsetDb, 120.0f);
}

TEST_F (ReferenceLevelsTest, ValuesOutOfRangeAreLimitedWhenRead)
{
    // Each case names the one key written, its stored text and the value expected after reading.
    struct Case { const char* key; const char* text; float expected; };
    const Case cases[] = {
        // Limited to what the screen's sliders can show: output -40..-6, input -40..-3 dBFS.
        { "outputRefDBFS", "5", -6.0f },     { "outputRefDBFS", "-80", -40.0f },
        { "outputRefDBFS", "-0.5", -6.0f },  { "outputRefDBFS", "1e400", -6.0f },
        { "targetSPL", "120", 110.0f },      { "targetSPL", "10", 50.0f },
        { "micRefSPL", "40", 50.0f },        { "micRefSPL", "140", 130.0f },
        { "micCalOffset", "250", 200.0f },   { "micCalOffset", "-61", -60.0f },
        { "inputTargetDBFS", "-1", -3.0f },  { "inputTargetDBFS", "-70", -40.0f },
        { "outputRefDBFS", "-33.5", -33.5f },
        { "outputRefDBFS", "-20.3", -20.5f }, // on the sliders' 0.5 dB steps
        { "micCalOffset", "121.37", 121.37f },
        { "targetSPL", "nan", 85.0f },       // no number at all keeps the default
        { "micRefSPL", "inf", 130.0f },
    };

    // Each file holds one key only, so every other field keeps its default and only the case's key
    // is compared.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.text);
        // Repeated in each pass; createDirectory also succeeds when the folder already exists.
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText (settingsXml (valueElement (c.key, c.text))));
        // The text is kept so the test can show that reading leaves the file unchanged, even when
        // a value had to be limited.
        const auto before = settings.loadFileAsString();

        ReferenceLevels levels (settings);
        // Maps each key to the field it loads into, so a case's key picks the field to compare.
        const std::map<juce::String, float> read {
            { "outputRefDBFS", levels.outputRefDBFS.load() }, { "targetSPL", levels.targetSPL.load() },
            { "micRefSPL", levels.micRefSPL.load() },         { "micCalOffset", levels.micCalOffset.load() },
            { "inputTargetDBFS", levels.inputTargetDBFS.load() } };
        // Worked cases: "1e400" overflows to infinity and is limited to -6; "-20.3" lies nearest
        // the -20.5 step; "nan" is not a number and keeps 85; "inf" is a number and is limited to
        // 130.
        EXPECT_FLOAT_EQ (read.at (c.key), c.expected);
        EXPECT_EQ (settings.loadFileAsString(), before); // reading never rewrites
    }
}

TEST_F (ReferenceLevelsTest, CalibratedFlagReadsAnyNonZeroIntegerAsTrue)
{
    struct Case { const char* element; bool expected; };
    // The null case writes only targetSPL, so a missing flag reads as false; "2" shows that any
    // non-zero integer counts as true.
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
    // An empty file, one cut off inside an attribute, control bytes that are not XML, and
    // well-formed XML with the wrong root.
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
        // Reading alone never rewrites even a corrupt file.
        EXPECT_EQ (settings.loadFileAsString(), juce::String (text));

        {
            ReferenceLevels levels (settings);
            // Changing one value and saving replaces the corrupt file; on reread only targetSPL
            // differs from the defaults.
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
    // Resetting changes memory only; the file keeps targetSPL 100 and the set flag until the next
    // save.
    levels.resetToDefaults();
    expectValues (levels, {});
    EXPECT_EQ (settings.loadFileAsString(), saved);

    EXPECT_TRUE (levels.save());
    // The cleared flag is written as "0" rather than left out.
    EXPECT_EQ (storedValues()["micCalibrated"], "0");
    ReferenceLevels reread (settings);
    expectValues (reread, {});
}

TEST_F (ReferenceLevelsTest, ValueSetOutOfRangeIsSavedUnchangedAndLimitedNextStart)
{
    {
        ReferenceLevels levels (settings);
        // 300 is above the micCalOffset limit of 200; it is kept in memory and written as it is,
        // and limited only when the file is read again.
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
    // setMicCalPath writes the file itself, with no save call, as the stored value shows at once.
    EXPECT_TRUE (levels.setMicCalPath ("/data/mics/a.txt"));
    EXPECT_EQ (storedValues()["micCalPath"], "/data/mics/a.txt");
    EXPECT_EQ (levels.getMicCalPath(), "/data/mics/a.txt");

    EXPECT_TRUE (levels.setMicCalPath ("/data/mics/b.cal"));
    // A temporary object reads the file anew, so the second path replaced the first on disk.
    EXPECT_EQ (ReferenceLevels (settings).getMicCalPath(), "/data/mics/b.cal");

    // An empty path removes the key from the file rather than storing empty text.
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
    // A hard link keeps the first file's inode reachable under a second name after save.
    ASSERT_EQ (::link (settings.getFullPathName().toRawUTF8(), oldLink.getFullPathName().toRawUTF8()), 0);

    ReferenceLevels levels (settings);
    levels.targetSPL = 95.0f;
    ASSERT_TRUE (levels.save());

    // The link still shows the old text, so save wrote a new file and renamed it over the old name
    // rather than rewriting the old inode.
    EXPECT_EQ (oldLink.loadFileAsString(), original);
    EXPECT_DOUBLE_EQ (storedValues()["targetSPL"].getDoubleValue(), 95.0);
    // Exactly one file is left in the folder, so no temporary file from the write remains.
    EXPECT_EQ (settings.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (ReferenceLevelsTest, FailedSaveIsReportedAndKeepsTheValues)
{
    // A plain file where the settings folder should be: nothing can be written.
    const auto blocker = temp.file ("blocked");
    // A regular file stands where the settings folder would go, so the folder and anything under
    // it cannot be created.
    blocker.replaceWithText ("x");
    ReferenceLevels levels (blocker.getChildFile ("Velq Reference Levels.settings"));

    levels.targetSPL = 99.0f;
    EXPECT_FALSE (levels.save());
    EXPECT_FALSE (levels.setMicCalPath ("/x.txt"));
    // A failed save leaves the value in memory, so the caller can retry later.
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), 99.0f);
}

TEST_F (ReferenceLevelsTest, ClosedSettingsFileMakesFileOperationsDoNothing)
{
    ReferenceLevels levels (settings);
    // After closing, save and setMicCalPath return false and write nothing, getMicCalPath reads
    // empty, and the in-memory fields still change.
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
    // The value is copied into a std::string at once, since setenv may invalidate the pointer
    // getenv returned.
    const auto* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);

    const auto file = ReferenceLevels::defaultSettingsFile();

    ::setenv ("HOME", savedHome.c_str(), 1);
    // On Linux JUCE's user application data folder is .config under HOME, with the settings under
    // the application's own folder.
    EXPECT_EQ (file, temp.folder.getChildFile (".config/Velq/Velq Reference Levels.settings"));
}

//==============================================================================
// Settings files as an attacker or a broken disk could leave them: each gives
// the defaults (or the values it really holds) and is left as it is.
TEST_F (ReferenceLevelsTest, HostileSettingsFilesGiveTheDefaults)
{
    // 40,000 unclosed nested elements, far past SettingsText::maxDepth.
    std::string nested = "<PROPERTIES>";
    for (int i = 0; i < 40000; ++i)
        nested += "<a>";

    // 80,000 distinct keys make about two megabytes of text.
    std::string manyKeys = "<PROPERTIES>";
    for (int i = 0; i < 80000; ++i)
        manyKeys += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
    manyKeys += "</PROPERTIES>";

    // Read as a number, the value would be limited to 110; getting the default 85 shows the whole
    // file was refused for its size.
    const std::string hugeValue = "<PROPERTIES><VALUE name=\"targetSPL\" val=\""
                                + std::string ((size_t) ReferenceLevels::maxFileBytes, '9') + "\"/></PROPERTIES>";

    // PROPERTIES plus maxDepth levels of <a> make maxDepth + 1 levels, one past the limit, so even
    // the valid targetSPL of 99 is dropped.
    std::string nineDeep = "<PROPERTIES><VALUE name=\"targetSPL\" val=\"99\"/>";
    for (int i = 0; i < SettingsText::maxDepth; ++i)
        nineDeep += "<a>";
    for (int i = 0; i < SettingsText::maxDepth; ++i)
        nineDeep += "</a>";
    nineDeep += "</PROPERTIES>";

    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "40,000 nested elements", nested },
        { "80,000 keys", manyKeys },
        { "a value over the size cap", hugeValue },
        { "nesting past the limit", nineDeep },
    };
    // Fixture files with further XML forms, each of which must also give the defaults.
    const char* fixtures[] = { "pi_inside_root.settings", "ff_after_root.settings", "pi_only.settings",
                               "charref_unterminated.settings", "doctype_entity.settings" };

    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (auto* name : fixtures)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (velq::test::fixtureFile (juce::String ("settings/") + name).loadFileAsData (data)) << name;
        all.push_back ({ name, std::string ((const char*) data.getData(), data.getSize()) });
    }

    settings.getParentDirectory().createDirectory();
    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        // Written as raw data, since some cases are not valid text.
        ASSERT_TRUE (settings.replaceWithData (c.bytes.data(), c.bytes.size()));
        ReferenceLevels levels (settings);
        expectValues (levels, {});
        EXPECT_TRUE (levels.getMicCalPath().isEmpty());
        // The size is compared rather than the text, so cases that are not UTF-8 can be checked
        // too.
        EXPECT_EQ ((size_t) settings.getSize(), c.bytes.size()); // reading never rewrites
    }
}

TEST_F (ReferenceLevelsTest, TextThatIsNotOneNumberGivesTheDefault)
{
    settings.getParentDirectory().createDirectory();
    // The fixture holds only values that are not numbers, so all defaults must hold.
    ASSERT_TRUE (velq::test::fixtureFile ("settings/non_numeric_values.settings").copyFileTo (settings));
    ReferenceLevels levels (settings);
    // "abc", "", "0x50", "12dB", "yes" and "A" (a character reference): none is a number.
    expectValues (levels, {});

    // Leading and trailing spaces are allowed, but an inner space or comma is not. "1e99999999999"
    // overflows to HUGE_VAL and "-1e-99999999999" underflows to -0.0, and both still count as
    // numbers. "-inf" is a number, while "nan" and hex are not.
    struct Case { const char* text; bool number; double value; };
    const Case cases[] = {
        { "-20", true, -20.0 },   { " 85.5 ", true, 85.5 }, { "1e2", true, 100.0 }, { ".5", true, 0.5 },
        { "5.", true, 5.0 },      { "+3", true, 3.0 },      { "-inf", true, -HUGE_VAL },
        { "1e99999999999", true, HUGE_VAL }, { "-1e-99999999999", true, -0.0 },
        { "abc", false, 0 },      { "", false, 0 },         { "0x50", false, 0 },    { "12dB", false, 0 },
        { "nan", false, 0 },      { "1e", false, 0 },       { "-", false, 0 },       { ".", false, 0 },
        { "1 2", false, 0 },      { "1,5", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        double value = 0.0;
        EXPECT_EQ (SettingsText::parseNumber (c.text, value), c.number);
        if (c.number)
        {
            EXPECT_EQ (value, c.value);
        }
    }

    juce::int64 integer = 0;
    // The int64 minimum parses; one past the maximum and a run of 100 nines fail rather than wrap,
    // and a decimal point is refused.
    EXPECT_TRUE (SettingsText::parseInteger ("-9223372036854775808", integer));
    EXPECT_EQ (integer, std::numeric_limits<juce::int64>::min());
    EXPECT_FALSE (SettingsText::parseInteger ("9223372036854775808", integer));
    EXPECT_FALSE (SettingsText::parseInteger (juce::String::repeatedString ("9", 100), integer));
    EXPECT_FALSE (SettingsText::parseInteger ("1.0", integer));
}

// The XML parser must not need the stack or time of the input's size.
TEST (SettingsText, DeepAndWideTextIsParsedInBoundedDepthAndOnePass)
{
    juce::String deep ("<PROPERTIES>");
    // A million unclosed levels must be refused without one recursion per level.
    deep += juce::String::repeatedString ("<a>", 1000000);
    SettingsText::Entries entries;
    EXPECT_FALSE (SettingsText::parse (deep, entries));

    juce::MemoryOutputStream wide;
    wide << "<PROPERTIES>";
    // Keys repeat every 40,000 entries: k7 is written at i = 7 and again at i = 40007.
    for (int i = 0; i < 80000; ++i)
        wide << "<VALUE name=\"k" << (i % 40000) << "\" val=\"" << i << "\"/>";
    wide << "</PROPERTIES>";
    ASSERT_TRUE (SettingsText::parse (wide.toString(), entries));
    // Only 40,000 distinct keys remain, and a repeated key stays in its first place with its last
    // value.
    ASSERT_EQ (entries.size(), 40000u);
    EXPECT_EQ (entries[7].first, "k7");
    EXPECT_EQ (entries[7].second, "40007"); // a repeated key keeps its place and its last value
}

TEST (SettingsText, WrittenTextReadsBackUnchanged)
{
    // Tab, CR and LF in an attribute would be turned into spaces by an XML reader unless written
    // as character references, so getting them back shows write escapes them.
    const SettingsText::Entries entries {
        { "micCalPath", juce::String::fromUTF8 ("/home/user/마이크 & \"cal\" <1>'s.txt") },
        { "tabs", "a\tb\r\nc" },
        { "targetSPL", "85.0" },
    };
    SettingsText::Entries back;
    ASSERT_TRUE (SettingsText::parse (SettingsText::write (entries), back));
    EXPECT_EQ (back, entries);

    // JUCE's own XML reader agrees.
    const auto xml = juce::parseXML (SettingsText::write (entries));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("val"), entries[0].second);
}

// Files written by earlier versions through juce::PropertiesFile keep their values.
TEST_F (ReferenceLevelsTest, FilesEarlierVersionsWroteAreRead)
{
    const auto path = juce::String::fromUTF8 ("/home/user/마이크 & \"cal\".txt");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // The delay only stops a timed save; saveIfNeeded below writes at once.
        options.millisecondsBeforeSaving = 3000;
        juce::PropertiesFile old (settings, options);
        old.setValue ("outputRefDBFS", -12.5);
        old.setValue ("targetSPL", 90.25);
        old.setValue ("micRefSPL", 114.0);
        // Storing the float's exact double lets a read back into a float give exactly 121.3f.
        old.setValue ("micCalOffset", (double) 121.3f);
        old.setValue ("micCalibrated", "1");
        old.setValue ("inputTargetDBFS", -9.75);
        old.setValue ("micCalPath", path);
        ASSERT_TRUE (old.saveIfNeeded());
    }

    // Both a file JUCE has just written and a stored fixture of the same values must read the same
    // way.
    for (const auto& file : { settings, velq::test::fixtureFile ("settings/written_by_propertiesfile.settings") })
    {
        SCOPED_TRACE (file.getFullPathName());
        ReferenceLevels levels (file);
        // 90.25 and -9.75 lie between the sliders' 0.5 dB steps: read as the sliders show them.
        expectValues (levels, { -12.5f, 90.5f, 114.0f, 121.3f, -9.5f, true });
        EXPECT_EQ (levels.getMicCalPath(), file == settings ? path : juce::String::fromUTF8 ("/home/user/마이크 & \"cal\".txt"));
    }
}

TEST_F (ReferenceLevelsTest, AFifoAsTheSettingsFileNeitherBlocksNorIsReplaced)
{
    settings.getParentDirectory().createDirectory();
    // A FIFO at the settings path: opening it for reading blocks unless it is opened without
    // waiting.
    ASSERT_EQ (::mkfifo (settings.getFullPathName().toRawUTF8(), 0600), 0);

    ReferenceLevels levels (settings); // a blocking open would never return here
    expectValues (levels, {});
    levels.targetSPL = 100.0f;
    // save must fail, name the path in its error and leave the FIFO in place, not a regular file
    // in its stead.
    EXPECT_FALSE (levels.save());
    EXPECT_TRUE (levels.getLastError().contains (settings.getFullPathName()));
    struct stat info {};
    ASSERT_EQ (::lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

TEST_F (ReferenceLevelsTest, SaveThroughASymbolicLinkReplacesItsTarget)
{
    const auto target = temp.file ("elsewhere/real.settings");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.replaceWithText (settingsXml (valueElement ("targetSPL", "70"))));
    settings.getParentDirectory().createDirectory();
    // The relative link target resolves from the link's folder to the real file.
    ASSERT_EQ (::symlink ("../elsewhere/real.settings", settings.getFullPathName().toRawUTF8()), 0);

    ReferenceLevels levels (settings);
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), 70.0f);
    levels.targetSPL = 95.0f;
    ASSERT_TRUE (levels.save()) << levels.getLastError();

    // The link itself survives, and the real file holds the new value.
    EXPECT_TRUE (settings.isSymbolicLink());
    EXPECT_DOUBLE_EQ (storedValues()["targetSPL"].getDoubleValue(), 95.0);
    EXPECT_FLOAT_EQ (ReferenceLevels (target).targetSPL.load(), 95.0f);
    // Links are not followed in this listing, and it finds one file, so no temporary file is left
    // beside the target.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);
}

// No file can stand at a path through a loop of links or with a name too long: nothing is
// said to be kept at the start, and a save names that cause.
TEST_F (ReferenceLevelsTest, APathNoFileCanStandAtIsNamedWithoutKeepingAnything)
{
    const auto loop = temp.file ("loop");
    // A link to itself, so resolving any path through it fails with a loop.
    ASSERT_EQ (::symlink ("loop", loop.getFullPathName().toRawUTF8()), 0);
    struct Case { const char* what; juce::File file; FileFailure cause; };
    const Case cases[] = {
        { "a loop of links as the file", loop, FileFailure::linkLoop },
        { "a loop of links as the folder", loop.getChildFile ("Velq Reference Levels.settings"), FileFailure::linkLoop },
        { "a folder name too long", temp.file (juce::String::repeatedString ("n", NAME_MAX + 1)).getChildFile ("x.settings"),
          FileFailure::nameTooLong },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReferenceLevels levels (c.file);
        // Neither cause may give a start notice, since no file could be there to lose.
        EXPECT_TRUE (levels.takeStartNotice().isEmpty());
        levels.targetSPL = 95.0f;
        EXPECT_FALSE (levels.save());
        EXPECT_EQ (levels.getLastWrite().cause, c.cause);
        // The error must end with the separator and the sentence failureSentence gives for this
        // cause when writing.
        EXPECT_TRUE (levels.getLastError().endsWith (" -- " + failureSentence (c.cause, FileAccess::writing)))
            << levels.getLastError();
    }
    EXPECT_TRUE (loop.isSymbolicLink());
}

TEST_F (ReferenceLevelsTest, ReadOnlyFileIsRefusedWithAMessage)
{
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText (settingsXml (valueElement ("targetSPL", "70"))));
    // Read-only for the owner while the folder stays writable.
    ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0444), 0);
    const auto before = settings.loadFileAsString();

    ReferenceLevels levels (settings);
    levels.targetSPL = 95.0f;
    EXPECT_FALSE (levels.save());
    // The whole message is checked: the save-failure prefix, the path, the separator and the
    // read-only sentence.
    EXPECT_EQ (levels.getLastError(),
               juce::String::fromUTF8 ("설정 파일을 저장하지 못했습니다: ") + settings.getFullPathName()
                   + juce::String::fromUTF8 (" -- 읽기 전용 파일입니다."));
    // The path is refused on disk but kept in memory; the next good save writes it, as the last
    // check shows.
    EXPECT_FALSE (levels.setMicCalPath ("/x.txt"));
    EXPECT_EQ (settings.loadFileAsString(), before);
    EXPECT_FLOAT_EQ (levels.targetSPL.load(), 95.0f);

    // Once writable again, what was refused is written.
    ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_TRUE (levels.save());
    // A good save clears the last error.
    EXPECT_TRUE (levels.getLastError().isEmpty());
    EXPECT_EQ (ReferenceLevels (settings).getMicCalPath(), "/x.txt");
}

//==============================================================================
// A settings file whose content cannot be read may be the only copy of the user's levels:
// the defaults hold, one notice says so, and the first write keeps the file, byte for byte,
// under a second name beside it before replacing it.
TEST_F (ReferenceLevelsTest, UnreadableFileGivesOneNoticeAndIsKeptBeforeTheFirstWrite)
{
    struct Case { const char* what; std::string bytes; };
    std::vector<Case> cases = {
        { "not XML", "targetSPL = 70\n" },
        { "cut off", "<PROPERTIES><VALUE name=\"targetSPL\" val=" },
        { "another root", "<OTHER><VALUE name=\"targetSPL\" val=\"100\"/></OTHER>" },
        { "not UTF-8", std::string ("<PROPERTIES><VALUE name=\"t\xc0\xaf\" val=\"1\"/></PROPERTIES>") },
        { "a NUL byte", std::string ("<PROPERTIES>\0</PROPERTIES>", 26) },
        { "over the size cap", std::string ((size_t) ReferenceLevels::maxFileBytes + 1, ' ') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder for each case, so a copy kept in one case cannot stand in for the next
        // one's.
        TempFolder folder;
        const auto file = folder.file ("Velq Reference Levels.settings");
        const auto kept = folder.file ("Velq Reference Levels (unreadable).settings");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        ReferenceLevels levels (file);
        expectValues (levels, {});
        const auto notice = levels.takeStartNotice();
        EXPECT_TRUE (notice.contains (file.getFullPathName())) << notice;
        EXPECT_TRUE (notice.contains (kept.getFileName())) << notice;
        // A second call gives nothing, so the notice is shown only once.
        EXPECT_TRUE (levels.takeStartNotice().isEmpty()) << "said once";
        EXPECT_EQ (levels.keptUnreadableFile(), kept);
        EXPECT_FALSE (kept.exists()) << "nothing is made before a write";

        levels.targetSPL = 77.0f;
        ASSERT_TRUE (levels.save()) << levels.getLastError();
        ASSERT_TRUE (kept.existsAsFile());
        // The first successful save keeps the old bytes, unchanged, under the name given in the
        // notice.
        EXPECT_EQ (fileBytes (kept), c.bytes);
        EXPECT_FLOAT_EQ (ReferenceLevels (file).targetSPL.load(), 77.0f);

        // Kept once: later writes replace only the settings.
        levels.targetSPL = 78.0f;
        ASSERT_TRUE (levels.save());
        EXPECT_EQ (fileBytes (kept), c.bytes);
        // The settings file and its kept copy, and nothing more.
        EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
    }
}

// A settings file over one of the reader's limits is named with the limit and its value;
// the same form within the limit is read.
TEST_F (ReferenceLevelsTest, AFileOverALimitIsNamedInTheNotice)
{
    // For example nested(3) gives PROPERTIES, then two levels of <a>: three levels in all.
    const auto nested = [] (int depth)
    {
        // PROPERTIES is 1 deep; the elements inside it add depth - 1.
        std::string text = "<PROPERTIES><VALUE name=\"targetSPL\" val=\"99\"/>";
        for (int i = 1; i < depth; ++i)
            text += "<a>";
        for (int i = 1; i < depth; ++i)
            text += "</a>";
        return text + "</PROPERTIES>";
    };
    // bytes must be at least the text's size, or the subtraction wraps around as size_t.
    const auto sized = [] (size_t bytes)
    {
        const std::string text = "<PROPERTIES><VALUE name=\"targetSPL\" val=\"99\"/></PROPERTIES>";
        // Pads with newlines to exactly the given byte count.
        return text + std::string (bytes - text.size(), '\n');
    };

    struct Case { const char* what; std::string bytes; const char* named; };
    const Case cases[] = {
        { "one byte over the size limit", sized ((size_t) ReferenceLevels::maxFileBytes + 1), "설정 파일의 한도인 64 KB를 넘는 파일" },
        { "at the size limit", sized ((size_t) ReferenceLevels::maxFileBytes), nullptr },
        { "one element deeper than the limit", nested (SettingsText::maxDepth + 1), "요소의 중첩이 한도인 8단계를 넘는 파일" },
        { "nested to the limit", nested (SettingsText::maxDepth), nullptr },
    };
    settings.getParentDirectory().createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settings.replaceWithData (c.bytes.data(), c.bytes.size()));
        ReferenceLevels levels (settings);
        const auto notice = levels.takeStartNotice();
        if (c.named == nullptr)
        {
            EXPECT_TRUE (notice.isEmpty()) << notice;
            EXPECT_FLOAT_EQ (levels.targetSPL.load(), 99.0f);
            continue;
        }
        // The notice names the limit inside parentheses, followed by a colon.
        EXPECT_TRUE (notice.contains (juce::String::fromUTF8 ("(") + juce::String::fromUTF8 (c.named) + "):")) << notice;
        EXPECT_FLOAT_EQ (levels.targetSPL.load(), ReferenceLevels::defaultTargetSPL);
    }
}

// Nothing to lose: no notice, and the file is simply written.
TEST_F (ReferenceLevelsTest, ReadableMissingOrEmptyFileGivesNoNoticeAndKeepsNoCopy)
{
    struct Case { const char* what; const char* bytes; };
    const Case cases[] = {
        { "readable", "<PROPERTIES><VALUE name=\"targetSPL\" val=\"70\"/></PROPERTIES>" },
        { "readable, values unusable", "<PROPERTIES><VALUE name=\"targetSPL\" val=\"abc\"/></PROPERTIES>" },
        { "empty", "" },
        { "missing", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder;
        const auto file = folder.file ("Velq Reference Levels.settings");
        if (c.bytes != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.bytes));
        }

        ReferenceLevels levels (file);
        EXPECT_TRUE (levels.takeStartNotice().isEmpty());
        EXPECT_EQ (levels.keptUnreadableFile(), juce::File());
        levels.targetSPL = 99.0f;
        ASSERT_TRUE (levels.save()) << levels.getLastError();
        // One entry in the folder: no kept copy and no temporary file.
        EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
        EXPECT_FLOAT_EQ (ReferenceLevels (file).targetSPL.load(), 99.0f);
    }
}

// A write that is refused keeps nothing: the file is still in its place. A name already
// taken by an earlier kept file gets a number, and the earlier one stays as it is.
TEST_F (ReferenceLevelsTest, UnreadableFileIsKeptOnlyByAWriteThatHappens)
{
    settings.getParentDirectory().createDirectory();
    const std::string broken = "<PROPERTIES><VALUE name=";
    ASSERT_TRUE (settings.replaceWithData (broken.data(), broken.size()));
    const auto earlierKept = settings.getSiblingFile ("Velq Reference Levels (unreadable).settings");
    ASSERT_TRUE (earlierKept.replaceWithText ("kept from another day"));
    // The settings file is read-only, so the save below is refused even though the folder is
    // writable.
    ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0444), 0);

    ReferenceLevels levels (settings);
    // The plain kept name is taken, so the next name carries the number 2.
    const auto kept = settings.getSiblingFile ("Velq Reference Levels (unreadable 2).settings");
    EXPECT_EQ (levels.keptUnreadableFile(), kept);
    EXPECT_TRUE (levels.takeStartNotice().contains (kept.getFileName()));

    levels.targetSPL = 90.0f;
    EXPECT_FALSE (levels.save());
    // A refused save replaces nothing, so no copy is made and the broken bytes stay in place.
    EXPECT_FALSE (kept.exists()) << "no second name for a file that was not replaced";
    EXPECT_EQ (fileBytes (settings), broken);

    ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0644), 0);
    // Once writable, the save makes the numbered copy, and the earlier kept file keeps its text.
    ASSERT_TRUE (levels.save()) << levels.getLastError();
    EXPECT_EQ (fileBytes (kept), broken);
    EXPECT_EQ (earlierKept.loadFileAsString(), "kept from another day");
    EXPECT_FLOAT_EQ (ReferenceLevels (settings).targetSPL.load(), 90.0f);
}

// Through a symbolic link the link's target is what is kept, not a second link to it.
TEST_F (ReferenceLevelsTest, UnreadableFileBehindALinkKeepsItsBytes)
{
    const auto real = temp.file ("elsewhere/real.settings");
    real.getParentDirectory().createDirectory();
    const std::string broken = "not settings at all";
    ASSERT_TRUE (real.replaceWithData (broken.data(), broken.size()));
    settings.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink ("../elsewhere/real.settings", settings.getFullPathName().toRawUTF8()), 0);

    ReferenceLevels levels (settings);
    levels.targetSPL = 95.0f;
    ASSERT_TRUE (levels.save()) << levels.getLastError();

    // The copy is made beside the link, as a regular file holding the target's bytes, while the
    // link stays a link and its target gets the new value.
    const auto kept = levels.keptUnreadableFile();
    EXPECT_EQ (kept.getParentDirectory(), settings.getParentDirectory());
    EXPECT_FALSE (kept.isSymbolicLink());
    EXPECT_EQ (fileBytes (kept), broken);
    EXPECT_TRUE (settings.isSymbolicLink());
    EXPECT_FLOAT_EQ (ReferenceLevels (real).targetSPL.load(), 95.0f);
}
