#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "tests/core/TempFolder.h"

#include <climits>

// The temporary file's name is longer than its target's: targets with names up to the
// longest a folder entry may have are still written, and nothing stays beside them.
TEST (AtomicFileTest, NamesUpToTheLongestAreWrittenAndLeaveNothingElse)
{
    struct Case { const char* what; juce::String name; };
    const Case cases[] = {
        { "one letter", "a" },
        { "230 bytes", juce::String::repeatedString ("b", 226) + ".pdf" },
        { "the longest", juce::String::repeatedString ("c", NAME_MAX - 5) + ".velq" },
        { "84 Korean letters", juce::String::repeatedString (juce::String::fromUTF8 ("작"), 83) + ".csv" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LE (c.name.getNumBytesAsUTF8(), (size_t) NAME_MAX);
        TempFolder temp;
        const auto target = temp.file (c.name);
        for (const std::string text : { "first", "second" })
        {
            const auto written = writeFileAtomically (target, text.data(), text.size());
            ASSERT_EQ (written.result, AtomicWriteResult::ok) << written.systemError;
            EXPECT_EQ (target.loadFileAsString(), juce::String (text));
            EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
        }
    }
}
