#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "tests/core/TempFolder.h"

#include <climits>
#include <cstdlib>
#include <string>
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

// A link's ".." climbs from the folder the link really lies in, as the system reads it, not
// from the name it was reached by: through a folder that is itself a link, the two differ,
// and the file at the name's parent belongs to someone else. The link's target is written,
// the other file keeps its bytes, and a failure names the target the system would reach.
TEST (AtomicFileTest, ALinkClimbsFromTheFolderItReallyLiesIn)
{
    TempFolder temp;
    // home/docs is a link to data/docs; home/docs/job.velq links to ../other/job.velq, which
    // the system reads as data/other/job.velq. home/other/job.velq is another file.
    for (const auto* folder : { "data/docs", "data/other", "home/other" })
        ASSERT_TRUE (temp.file (folder).createDirectory());
    ASSERT_EQ (::symlink ("../data/docs", temp.file ("home/docs").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (temp.file ("data/other/job.velq").replaceWithText ("the link's target"));
    ASSERT_TRUE (temp.file ("home/other/job.velq").replaceWithText ("another file"));

    // The same file, whatever links its path passes.
    const auto real = [] (const juce::File& f)
    {
        char path[PATH_MAX];
        return ::realpath (f.getFullPathName().toRawUTF8(), path) != nullptr ? juce::String::fromUTF8 (path) : juce::String();
    };

    struct Case { const char* what; const char* link; const char* target; };
    const Case cases[] = {
        { "up one folder", "../other/job.velq", "data/other/job.velq" },
        { "down, then up", "../docs/../other/job.velq", "data/other/job.velq" },
        { "a new file up one folder", "../other/new.velq", "data/other/new.velq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto link = temp.file ("data/docs/link.velq");
        link.deleteFile();
        ASSERT_EQ (::symlink (c.link, link.getFullPathName().toRawUTF8()), 0);
        const std::string text = "new";
        const auto written = writeFileAtomically (temp.file ("home/docs/link.velq"), text.data(), text.size());
        ASSERT_EQ (written.result, AtomicWriteResult::ok) << written.systemError;
        EXPECT_EQ (real (written.target), real (temp.file (c.target)));
        EXPECT_EQ (temp.file (c.target).loadFileAsString(), "new");
        EXPECT_EQ (temp.file ("home/other/job.velq").loadFileAsString(), "another file");
        EXPECT_FALSE (temp.file ("home/other/new.velq").exists());
        EXPECT_TRUE (link.isSymbolicLink());
        temp.file ("data/other/job.velq").replaceWithText ("the link's target");
    }

    // A link up into a folder that is not there where the system looks, though it is at the
    // name's parent: nothing is written, and the cause is the link's missing folder.
    const auto link = temp.file ("data/docs/link.velq");
    link.deleteFile();
    ASSERT_EQ (::symlink ("../gone/job.velq", link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (temp.file ("home/gone").createDirectory());
    const std::string text = "new";
    const auto refused = writeFileAtomically (temp.file ("home/docs/link.velq"), text.data(), text.size());
    EXPECT_EQ (refused.result, AtomicWriteResult::failed);
    EXPECT_EQ (refused.cause, FileFailure::linkFolderMissing) << refused.systemError;
    EXPECT_FALSE (temp.file ("home/gone/job.velq").exists());
    EXPECT_FALSE (temp.file ("data/gone").exists());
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
