#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "tests/core/TempFolder.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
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

// A link whose text passes a folder that is not there reaches no file, whatever ".." follows:
// the system stops at that folder (no such file or folder), and so does the writer, though
// the text with "gone/.." taken out names a file that is there. Nothing is written, that file
// keeps its bytes and time, nothing is left beside it, and the failure lies in the missing
// folder. A linked folder in the text is taken at its real place, as the system takes it.
TEST (AtomicFileTest, ALinkThroughAFolderThatIsNotThereReachesNoFile)
{
    TempFolder temp;
    for (const auto* folder : { "docs", "other", "real/deep" })
        ASSERT_TRUE (temp.file (folder).createDirectory());
    ASSERT_EQ (::symlink ("real/deep", temp.file ("linked").getFullPathName().toRawUTF8()), 0);
    const auto other = temp.file ("other/job.velq");
    ASSERT_TRUE (other.replaceWithText ("another job"));
    const auto earlier = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (other.setLastModificationTime (earlier));

    const auto absolute = temp.file ("gone").getFullPathName() + "/../other/job.velq";
    struct Case { const char* what; const char* name; juce::String link; const char* missing; FileFailure cause; };
    const Case cases[] = {
        { "a dangling link through a missing folder", "docs/climbs.velq", "../gone/../other/job.velq", "gone",
          FileFailure::linkFolderMissing },
        { "the same, written from the top", "docs/absolute.velq", absolute, "gone", FileFailure::linkFolderMissing },
        { "a linked folder in the link's text", "docs/via-linked.velq", "../linked/gone/../../other/job.velq",
          "real/deep/gone", FileFailure::linkFolderMissing },
        { "a chain of links", "docs/chain.velq", "climbs.velq", "gone", FileFailure::linkFolderMissing },
        { "a file where a folder should be", "docs/through-file.velq", "../other/job.velq/../job.velq",
          "other/job.velq", FileFailure::linkFolderMissing },
        { "a plain link into a missing folder", "docs/plain.velq", "../gone/job.velq", "gone", FileFailure::linkFolderMissing },
        { "a plain missing folder", "gone/job.velq", {}, "gone", FileFailure::missingFolder },
    };
    for (const auto& c : cases)
    {
        if (c.link.isNotEmpty())
        {
            ASSERT_EQ (::symlink (c.link.toRawUTF8(), temp.file (c.name).getFullPathName().toRawUTF8()), 0) << c.what;
        }
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto chosen = temp.file (c.name);
        const int fd = ::open (chosen.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0666);
        const int systemSays = errno;
        ASSERT_LT (fd, 0) << "the system reaches no file there";
        EXPECT_TRUE (systemSays == ENOENT || systemSays == ENOTDIR) << systemSays;

        auto followed = chosen;
        int error = 0;
        EXPECT_EQ (followLinks (followed, error), c.link.isEmpty());
        const std::string text = "new job";
        for (const auto folders : { MissingFolders::refuse, MissingFolders::make })
        {
            if (folders == MissingFolders::make && c.link.isEmpty())
                continue; // a plain missing folder is made when asked
            const auto written = writeFileAtomically (chosen, text.data(), text.size(), folders);
            EXPECT_EQ (written.result, AtomicWriteResult::failed);
            EXPECT_EQ (written.cause, c.cause) << written.systemError;
            EXPECT_EQ (written.target.getParentDirectory(), temp.file (c.missing)) << written.target.getFullPathName();
        }
        EXPECT_EQ (other.loadFileAsString(), "another job");
        EXPECT_EQ (other.getLastModificationTime().toMilliseconds() / 1000, earlier.toMilliseconds() / 1000);
        EXPECT_EQ (temp.file ("other").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
            << "nothing left beside it";
        EXPECT_FALSE (temp.file ("gone").exists());
        EXPECT_FALSE (temp.file ("real/deep/gone").exists());
    }
}
