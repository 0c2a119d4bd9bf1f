#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionDocumentCases.h"
#include "tests/session/SessionTestData.h"

// The session writer and reader are built for speed (Base64 straight into the text,
// strings read where they lie): the bytes they write must stay those the earlier
// writer wrote, and what they read must stay what it read.

namespace
{
juce::File fixture (const std::string& name)
{
    return juce::File (VELQ_TEST_FIXTURES).getChildFile ("session_documents").getChildFile (name + ".velq");
}
} // namespace

TEST (SessionFileBytesTest, SavedBytesAreThoseOfTheEarlierWriter)
{
    TempFolder temp;
    juce::StringArray pairs { "python3", "-c",
        "import json,sys\n"
        "for a,b in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    a,b=[open(p,'rb').read() for p in (a,b)]\n"
        "    assert a.count(b'\\n')==a.count(b'\\r\\n') and a.count(b'\\r')==a.count(b'\\r\\n'), 'line ends'\n"
        "    assert json.loads(a.decode('utf-8'))==json.loads(b.decode('utf-8'))\n"
        "    print(len(json.loads(a)['channels']), end=' ')\n" };
    juce::String channelCounts;
    for (const auto& [name, record] : velq::test::documentCases())
    {
        SCOPED_TRACE (name);
        const auto expected = velq::test::bytesOf (fixture (name));
        ASSERT_FALSE (expected.empty());

        const auto file = temp.file (name + ".velq");
        ASSERT_TRUE (Session::succeeded (Session::writeTextFile (Session::toDocument (record, velq::test::documentCaseStamp), file)));
        const auto written = velq::test::bytesOf (file);
        ASSERT_EQ (written.size(), expected.size());
        const auto firstDifference = std::mismatch (written.begin(), written.end(), expected.begin()).first - written.begin();
        EXPECT_TRUE (written == expected) << "first difference at byte " << firstDifference << ": "
                                          << written.substr ((size_t) std::max<std::ptrdiff_t> (0, firstDifference - 40), 80);
        pairs.add (file.getFullPathName());
        pairs.add (fixture (name).getFullPathName());
        channelCounts << (int) record.channels.size() << " ";
    }

    // python3's json reads the same document from both, with CR LF line ends only.
    const auto check = velq::test::runTool (pairs);
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_EQ (check.output, channelCounts) << check.output;
}

// Session::save builds the text with CR LF itself: apart from the time of saving, its
// bytes are the same.
TEST (SessionFileBytesTest, SaveWritesTheSameBytesApartFromTheTimeOfSaving)
{
    TempFolder temp;
    for (const auto& [name, record] : velq::test::documentCases())
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (name + ".velq");
        juce::String error;
        ASSERT_TRUE (Session::save (record, file, error)) << error;
        auto written = velq::test::bytesOf (file);
        const std::string key = "\"createdAt\": \"";
        const auto at = written.find (key);
        ASSERT_NE (at, std::string::npos);
        const auto valueEnd = written.find ('"', at + key.size());
        ASSERT_NE (valueEnd, std::string::npos);
        written.replace (at + key.size(), valueEnd - at - key.size(), velq::test::documentCaseStamp);
        EXPECT_TRUE (written == velq::test::bytesOf (fixture (name)));
    }
}

TEST (SessionFileBytesTest, EachCaseLoadsBackAsTheSameRecord)
{
    TempFolder temp;
    for (const auto& [name, record] : velq::test::documentCases())
    {
        SCOPED_TRACE (name);
        Session::Data loaded;
        juce::String error;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, fixture (name), error, &notes)) << error;
        EXPECT_TRUE (notes.skipped.isEmpty()) << notes.skipped.text();
        EXPECT_EQ (loaded.createdAt, velq::test::documentCaseStamp);
        loaded.createdAt = record.createdAt;
        // Texts go through JSON exactly; a lone CR stays, so the record is equal member for member.
        EXPECT_TRUE (loaded == record);
        ASSERT_EQ (loaded.channels.size(), record.channels.size());
        for (size_t i = 0; i < record.channels.size(); ++i)
        {
            const auto& a = loaded.channels[i];
            const auto& b = record.channels[i];
            for (const auto& [x, y] : { std::pair (&a.ir, &b.ir), std::pair (&a.magDb, &b.magDb), std::pair (&a.phaseDeg, &b.phaseDeg) })
            {
                ASSERT_EQ (x->size(), y->size());
                EXPECT_TRUE (x->empty() || std::memcmp (x->data(), y->data(), 4 * x->size()) == 0) << "curves come back bit for bit";
            }
        }
    }
}

// Saving reports its progress as it goes and ends at 1; so does loading.
TEST (SessionFileBytesTest, SaveAndLoadReportProgressUpToTheEnd)
{
    TempFolder temp;
    auto record = velq::test::documentCases()[2].second; // the curves
    const auto file = temp.file ("job.velq");
    for (const bool saving : { true, false })
    {
        SCOPED_TRACE (saving ? "save" : "load");
        std::vector<float> steps;
        const Session::Progress progress = [&steps] (float f) { steps.push_back (f); };
        juce::String error;
        Session::Data loaded;
        ASSERT_TRUE (saving ? Session::save (record, file, error, progress) : Session::load (loaded, file, error, nullptr, progress))
            << error;
        ASSERT_GE (steps.size(), record.channels.size());
        EXPECT_TRUE (std::is_sorted (steps.begin(), steps.end()));
        EXPECT_GE (steps.front(), 0.0f);
        EXPECT_LT (steps.front(), 1.0f);
        EXPECT_EQ (steps.back(), 1.0f);
    }
}
