#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "tests/core/TempFolder.h"

#include <climits>
#include <unistd.h>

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

// A relative link is read from its folder as the system reads it: where that folder is reached
// through a linked folder, ".." in the link leads to the real folder's parent. The write goes to
// the file the link really names; a file of the same name where the path's text alone leads is
// left as it was.
TEST (AtomicFileTest, ALinkInALinkedFolderIsFollowedAsTheSystemFollowsIt)
{
    TempFolder temp;
    const auto realDocs = temp.file ("real/docs"), realShared = temp.file ("real/shared");
    ASSERT_TRUE (realDocs.createDirectory() && realShared.createDirectory() && temp.file ("shared").createDirectory());
    const auto linkedTarget = realShared.getChildFile ("job.velq"), sameNameByText = temp.file ("shared/job.velq");
    ASSERT_TRUE (linkedTarget.replaceWithText ("earlier job") && sameNameByText.replaceWithText ("another job"));
    const auto docs = temp.file ("docs");
    ASSERT_EQ (::symlink ("real/docs", docs.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../shared/job.velq", realDocs.getChildFile ("job.velq").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (juce::File (docs.getChildFile ("job.velq")).loadFileAsString(), "earlier job") << "the system's reading";

    auto followed = docs.getChildFile ("job.velq");
    int error = 0;
    ASSERT_TRUE (followLinks (followed, error));
    EXPECT_EQ (followed.getFullPathName(), linkedTarget.getFullPathName());

    const std::string text = "new job";
    const auto written = writeFileAtomically (docs.getChildFile ("job.velq"), text.data(), text.size());
    ASSERT_EQ (written.result, AtomicWriteResult::ok) << written.systemError;
    EXPECT_EQ (linkedTarget.loadFileAsString(), "new job");
    EXPECT_EQ (sameNameByText.loadFileAsString(), "another job");
    EXPECT_TRUE (realDocs.getChildFile ("job.velq").isSymbolicLink());
}
