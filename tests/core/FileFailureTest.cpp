#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/FileFailure.h"
#include "core/FileNames.h"
#include "tests/core/TempFolder.h"
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <climits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{
using Kind = PathFacts::Kind;

PathFacts facts (Kind kind, bool writable = true, bool folderThere = true)
{
    PathFacts f;
    f.kind = kind;
    f.writable = writable;
    f.folderThere = folderThere;
    return f;
}

// The facts of a path whose nearest folder may not be written in, whose way passes a folder
// that may not be entered, or that is a symbolic link.
PathFacts folderLocked (PathFacts f) { f.folderWritable = false; return f; }
PathFacts wayBarred (PathFacts f) { f.pathSearchable = false; return f; }
PathFacts viaLink (PathFacts f) { f.throughLink = true; return f; }

const char* nameOf (FileFailure f)
{
    switch (f)
    {
        case FileFailure::none:               return "none";
        case FileFailure::readOnlyFile:       return "readOnlyFile";
        case FileFailure::folderInTheWay:     return "folderInTheWay";
        case FileFailure::notARegularFile:    return "notARegularFile";
        case FileFailure::missingFolder:      return "missingFolder";
        case FileFailure::missingFile:        return "missingFile";
        case FileFailure::noPermission:       return "noPermission";
        case FileFailure::folderNotSearchable: return "folderNotSearchable";
        case FileFailure::notPermitted:       return "notPermitted";
        case FileFailure::nameTooLong:        return "nameTooLong";
        case FileFailure::linkLoop:           return "linkLoop";
        case FileFailure::linkFolderMissing:  return "linkFolderMissing";
        case FileFailure::readOnlyFileSystem: return "readOnlyFileSystem";
        case FileFailure::diskFull:           return "diskFull";
        case FileFailure::quotaUsedUp:        return "quotaUsedUp";
        case FileFailure::ioError:            return "ioError";
        case FileFailure::other:              return "other";
        case FileFailure::unknown:            return "unknown";
    }
    return "?";
}
} // namespace

// The errno of the call that failed decides the cause; what stands at the path refines it
// (which EACCES or EPERM it was, a missing folder behind a link) and decides it alone where
// no errno was given.
TEST (FileFailureTest, AWriteFailureIsClassifiedFromTheErrorAndThePath)
{
    struct Case { const char* what; int error; PathFacts place; FileFailure cause; };
    const Case cases[] = {
        { "no write bits", 0, facts (Kind::regularFile, false), FileFailure::readOnlyFile },
        { "immutable file", EPERM, facts (Kind::regularFile, false), FileFailure::readOnlyFile },
        { "another user's file", EACCES, facts (Kind::regularFile, false), FileFailure::readOnlyFile },
        { "folder at the path", 0, facts (Kind::folder, false), FileFailure::folderInTheWay },
        { "folder, rename said so", EISDIR, facts (Kind::folder, false), FileFailure::folderInTheWay },
        { "FIFO at the path", 0, facts (Kind::other, false), FileFailure::notARegularFile },
        { "folder missing", ENOENT, facts (Kind::absent, true, false), FileFailure::missingFolder },
        { "a file where the folder is", ENOTDIR, facts (Kind::absent, true, false), FileFailure::missingFolder },
        { "folder refused, no errno", 0, facts (Kind::absent, true, false), FileFailure::missingFolder },
        { "folder not writable", EACCES, facts (Kind::absent), FileFailure::noPermission },
        { "folder not writable, file is", EACCES, facts (Kind::regularFile), FileFailure::noPermission },
        { "immutable folder", EPERM, folderLocked (facts (Kind::absent)), FileFailure::noPermission },
        { "immutable folder, file is writable", EPERM, folderLocked (facts (Kind::regularFile)), FileFailure::noPermission },
        { "another's file in a sticky folder", EPERM, facts (Kind::regularFile), FileFailure::notPermitted },
        { "not permitted, new file", EPERM, facts (Kind::absent), FileFailure::notPermitted },
        { "a folder above not to be entered", EACCES, wayBarred (facts (Kind::absent, true, false)), FileFailure::folderNotSearchable },
        { "the folder itself not to be entered", EACCES, wayBarred (facts (Kind::absent)), FileFailure::folderNotSearchable },
        { "new folder in one not writable", EACCES, folderLocked (facts (Kind::absent, true, false)), FileFailure::noPermission },
        { "folder name too long", ENAMETOOLONG, facts (Kind::absent, true, false), FileFailure::nameTooLong },
        { "loop of links in the folders", ELOOP, facts (Kind::absent, true, false), FileFailure::linkLoop },
        { "loop of links at the name", ELOOP, facts (Kind::absent), FileFailure::linkLoop },
        { "link into a missing folder", ENOENT, viaLink (facts (Kind::absent, true, false)), FileFailure::linkFolderMissing },
        { "link into a missing folder, no errno", 0, viaLink (facts (Kind::absent, true, false)), FileFailure::linkFolderMissing },
        { "link, its folder there", ENOENT, viaLink (facts (Kind::absent)), FileFailure::missingFolder },
        { "read-only file system, new file", EROFS, facts (Kind::absent), FileFailure::readOnlyFileSystem },
        { "read-only file system, old file", EROFS, facts (Kind::regularFile, false), FileFailure::readOnlyFileSystem },
        { "disk full", ENOSPC, facts (Kind::regularFile), FileFailure::diskFull },
        { "quota", EDQUOT, facts (Kind::absent), FileFailure::quotaUsedUp },
        { "device failed", EIO, facts (Kind::regularFile), FileFailure::ioError },
        { "too large", EFBIG, facts (Kind::regularFile), FileFailure::other },
        { "name too long", ENAMETOOLONG, facts (Kind::absent), FileFailure::nameTooLong },
        { "nothing known", 0, facts (Kind::absent), FileFailure::unknown },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (nameOf (classifyWriteFailure (c.error, c.place)), nameOf (c.cause)) << c.what;
}

TEST (FileFailureTest, AReadFailureIsClassifiedFromTheErrorAndThePath)
{
    struct Case { const char* what; int error; PathFacts place; FileFailure cause; };
    const Case cases[] = {
        { "a folder chosen", 0, facts (Kind::folder, false), FileFailure::folderInTheWay },
        { "a folder, read said so", EISDIR, facts (Kind::absent), FileFailure::folderInTheWay },
        { "a FIFO or device", 0, facts (Kind::other, false), FileFailure::notARegularFile },
        { "gone", ENOENT, facts (Kind::absent), FileFailure::missingFile },
        { "folder above gone", ENOTDIR, facts (Kind::absent, true, false), FileFailure::missingFile },
        { "no read permission", EACCES, facts (Kind::regularFile), FileFailure::noPermission },
        { "not permitted", EPERM, facts (Kind::regularFile), FileFailure::notPermitted },
        { "a folder above not to be entered", EACCES, wayBarred (facts (Kind::absent, true, false)), FileFailure::folderNotSearchable },
        { "name too long", ENAMETOOLONG, facts (Kind::absent, true, false), FileFailure::nameTooLong },
        { "device failed", EIO, facts (Kind::regularFile), FileFailure::ioError },
        { "loop of links", ELOOP, facts (Kind::absent), FileFailure::linkLoop },
        { "nothing known", 0, facts (Kind::regularFile), FileFailure::unknown },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (nameOf (classifyReadFailure (c.error, c.place)), nameOf (c.cause)) << c.what;
}

// One sentence per cause, the same for writing and reading but where the direction is the
// cause itself (a folder not to write in, a file not to read).
TEST (FileFailureTest, EachCauseHasItsOwnWordsInKoreanAndEnglish)
{
    struct Case { FileFailure cause; const char* writing; const char* reading; const char* english; const char* englishReading; };
    const Case cases[] = {
        { FileFailure::readOnlyFile, "읽기 전용 파일입니다.", nullptr, "the file is read-only", nullptr },
        { FileFailure::folderInTheWay, "그 경로는 파일이 아니라 폴더입니다.", nullptr, "the path is a folder, not a file", nullptr },
        { FileFailure::notARegularFile, "그 경로는 일반 파일이 아닙니다 (장치, FIFO 또는 소켓).", nullptr,
          "the path is not a regular file (a device, FIFO or socket)", nullptr },
        { FileFailure::missingFolder, "폴더가 없습니다.", nullptr, "the folder does not exist", nullptr },
        { FileFailure::missingFile, "파일이 없습니다.", nullptr, "file not found", nullptr },
        { FileFailure::noPermission, "폴더에 쓰기 권한이 없습니다.", "파일을 읽을 권한이 없습니다.",
          "no permission to write in the folder", "no permission to read it" },
        { FileFailure::folderNotSearchable, "경로에 있는 폴더에 들어갈 권한이 없습니다.", nullptr,
          "no permission to enter a folder on the path", nullptr },
        { FileFailure::notPermitted, "시스템이 이 작업을 허용하지 않습니다 (다른 사용자의 파일이 있는 공유 폴더이거나 변경이 금지된 파일).",
          "시스템이 이 파일을 읽는 것을 허용하지 않습니다.",
          "the system does not permit it (another user's file in a shared folder, or a file locked against changes)",
          "the system does not permit reading it" },
        { FileFailure::nameTooLong, "경로의 이름이 파일 시스템이 허용하는 길이보다 깁니다.", nullptr,
          "a name in the path is longer than the file system allows", nullptr },
        { FileFailure::linkLoop, "경로의 심볼릭 링크가 서로를 가리키며 순환합니다.", nullptr,
          "the path's symbolic links lead round in a loop", nullptr },
        { FileFailure::linkFolderMissing, "링크가 가리키는 파일의 폴더가 없습니다.", nullptr,
          "the folder of the file the link points to does not exist", nullptr },
        { FileFailure::readOnlyFileSystem, "읽기 전용 파일 시스템입니다.", nullptr, "the file system is read-only", nullptr },
        { FileFailure::diskFull, "디스크가 가득 찼습니다.", nullptr, "the disk is full", nullptr },
        { FileFailure::quotaUsedUp, "디스크 사용 한도(쿼터)를 다 썼습니다.", nullptr, "the disk quota is used up", nullptr },
        { FileFailure::ioError, "디스크 입출력 오류가 났습니다.", nullptr, "an input/output error occurred", nullptr },
        { FileFailure::other, "시스템 오류: File too large.", nullptr, "the system says: File too large", nullptr },
    };
    std::set<juce::String> seen;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c.cause));
        const auto writing = juce::String::fromUTF8 (c.writing);
        const auto reading = juce::String::fromUTF8 (c.reading != nullptr ? c.reading : c.writing);
        EXPECT_EQ (failureSentence (c.cause, FileAccess::writing, "File too large"), writing);
        EXPECT_EQ (failureSentence (c.cause, FileAccess::reading, "File too large"), reading);
        EXPECT_EQ (failureWords (c.cause, FileAccess::writing, "File too large"), c.english);
        EXPECT_EQ (failureWords (c.cause, FileAccess::reading, "File too large"),
                   c.englishReading != nullptr ? c.englishReading : c.english);
        EXPECT_TRUE (seen.insert (writing).second) << "two causes in the same words";
    }
    for (const auto nothing : { FileFailure::none, FileFailure::unknown })
    {
        EXPECT_TRUE (failureSentence (nothing, FileAccess::writing).isEmpty());
        EXPECT_TRUE (failureWords (nothing, FileAccess::reading).isEmpty());
    }
}

// The atomic writer gives each failure its cause on the real file system, as root too.
TEST (FileFailureTest, TheAtomicWriterClassifiesWhatItMeets)
{
    TempFolder temp;
    const std::string bytes = "new";
    const auto write = [&bytes] (const juce::File& f) { return writeFileAtomically (f, bytes.data(), bytes.size()); };

    const auto readOnly = temp.file ("read-only.txt");
    ASSERT_TRUE (readOnly.replaceWithText ("old"));
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    const auto folder = temp.file ("folder.txt");
    ASSERT_TRUE (folder.createDirectory());
    const auto plain = temp.file ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));

    // A folder name longer than any the file system takes, a folder that is a loop of links,
    // a dangling link into a missing folder and one into a folder that is there.
    const auto longName = temp.file (juce::String::repeatedString ("n", NAME_MAX + 1)).getChildFile ("x.txt");
    const auto loop = temp.file ("loop");
    ASSERT_EQ (::symlink ("loop", loop.getFullPathName().toRawUTF8()), 0);
    const auto intoNowhere = temp.file ("into-nowhere.txt");
    ASSERT_EQ (::symlink ("gone/deeper/real.txt", intoNowhere.getFullPathName().toRawUTF8()), 0);
    const auto intoFolder = temp.file ("into-folder.txt");
    ASSERT_EQ (::symlink ("new/real.txt", intoFolder.getFullPathName().toRawUTF8()), 0);
    // The system reaches no file through a missing folder, whatever ".." follows it.
    const auto climbsOut = temp.file ("climbs-out.txt");
    ASSERT_EQ (::symlink ("gone/../plain", climbsOut.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File target; AtomicWriteResult result; FileFailure cause; };
    const Case cases[] = {
        { "read-only file", readOnly, AtomicWriteResult::readOnly, FileFailure::readOnlyFile },
        { "folder in the way", folder, AtomicWriteResult::notARegularFile, FileFailure::folderInTheWay },
        { "device in the way", juce::File ("/dev/null"), AtomicWriteResult::notARegularFile, FileFailure::notARegularFile },
        { "a file where the folder should be", plain.getChildFile ("x.txt"), AtomicWriteResult::failed, FileFailure::missingFolder },
        { "written", temp.file ("new/x.txt"), AtomicWriteResult::ok, FileFailure::none },
        { "a folder name too long", longName, AtomicWriteResult::failed, FileFailure::nameTooLong },
        { "a loop of links as the folder", loop.getChildFile ("x.txt"), AtomicWriteResult::failed, FileFailure::linkLoop },
        { "a loop of links as the file", loop, AtomicWriteResult::failed, FileFailure::linkLoop },
        { "a dangling link into a missing folder", intoNowhere, AtomicWriteResult::failed, FileFailure::linkFolderMissing },
        { "a dangling link into a folder", intoFolder, AtomicWriteResult::ok, FileFailure::none },
        { "a link that climbs out of a missing folder", climbsOut, AtomicWriteResult::failed, FileFailure::linkFolderMissing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto w = write (c.target);
        EXPECT_EQ (w.result, c.result);
        EXPECT_STREQ (nameOf (w.cause), nameOf (c.cause)) << w.systemError;
    }
    EXPECT_EQ (readOnly.loadFileAsString(), "old");
    EXPECT_EQ (plain.loadFileAsString(), "x");
    EXPECT_FALSE (temp.file ("gone").exists()) << "a link's folders are not made up";
    EXPECT_TRUE (intoNowhere.isSymbolicLink());
    EXPECT_EQ (temp.file ("new/real.txt").loadFileAsString(), "new");
    EXPECT_TRUE (intoFolder.isSymbolicLink());
}

// What bars a user who is not root, made for real and written by a child without root's
// powers: a folder above that may not be entered, a folder not to be written in (for the
// file, or for a missing folder under it), another user's file in a sticky folder though it
// and the folder are writable. A writer that makes missing folders and one that does not
// name each the same way but for the folder it would have made.
TEST (FileFailureTest, WhatBarsAUserIsNamedByTheSystemsError)
{
    TempFolder temp;
    ASSERT_EQ (::chmod (temp.folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto locked = temp.file ("locked");
    ASSERT_TRUE (locked.getChildFile ("inside").createDirectory());
    ASSERT_TRUE (locked.getChildFile ("inside/old.txt").replaceWithText ("old"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0700), 0);
    const auto closed = temp.file ("closed");
    ASSERT_TRUE (closed.createDirectory());
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0755), 0);
    const auto shared = temp.file ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
    const auto anothers = shared.getChildFile ("another's.txt");
    ASSERT_TRUE (anothers.replaceWithText ("old"));
    ASSERT_EQ (::chmod (anothers.getFullPathName().toRawUTF8(), 0666), 0);

    struct Case { const char* what; juce::File target; FileFailure made, refused; };
    const Case cases[] = {
        { "a folder above not to be entered", locked.getChildFile ("inside/old.txt"), FileFailure::folderNotSearchable,
          FileFailure::folderNotSearchable },
        { "a new file there", locked.getChildFile ("inside/new.txt"), FileFailure::folderNotSearchable,
          FileFailure::folderNotSearchable },
        { "a new file in a folder not writable", closed.getChildFile ("new.txt"), FileFailure::noPermission,
          FileFailure::noPermission },
        { "a missing folder in one not writable", closed.getChildFile ("missing/new.txt"), FileFailure::noPermission,
          FileFailure::missingFolder },
        { "another's file in a sticky folder", anothers, FileFailure::notPermitted, FileFailure::notPermitted },
    };
    const auto run = velq::test::runWithoutRootPowers ([&cases]
    {
        std::string said;
        const std::string bytes = "new";
        for (const auto& c : cases)
            for (const auto folders : { MissingFolders::make, MissingFolders::refuse })
                said += std::string (nameOf (writeFileAtomically (c.target, bytes.data(), bytes.size(), folders).cause)) + "\n";
        return said;
    });
    ASSERT_TRUE (run.made) << run.whyNot;

    const auto said = juce::StringArray::fromLines (juce::String (run.output).trim());
    ASSERT_EQ (said.size(), 2 * (int) std::size (cases)) << run.output;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_EQ (said[(int) (2 * i)], juce::String (nameOf (cases[i].made))) << "making missing folders";
        EXPECT_EQ (said[(int) (2 * i + 1)], juce::String (nameOf (cases[i].refused))) << "refusing missing folders";
    }
    EXPECT_EQ (anothers.loadFileAsString(), "old");
    EXPECT_FALSE (closed.getChildFile ("missing").exists());
    EXPECT_EQ (shared.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1) << "nothing left beside it";
}

// A file that cannot be read, made for real: a folder, a FIFO, a device, memory that reads
// as an I/O error, a file of another user's; a readable file, empty or not, is none.
TEST (FileFailureTest, ReadFailuresOnTheRealFileSystem)
{
    TempFolder temp;
    const auto good = temp.file ("good.txt");
    ASSERT_TRUE (good.replaceWithText ("x"));
    const auto empty = temp.file ("empty.txt");
    ASSERT_TRUE (empty.create());
    const auto fifo = temp.file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* what; juce::File file; FileFailure cause; };
    const Case cases[] = {
        { "good", good, FileFailure::none },
        { "empty", empty, FileFailure::none },
        { "missing", temp.file ("missing.txt"), FileFailure::missingFile },
        { "folder", temp.folder, FileFailure::folderInTheWay },
        { "FIFO", fifo, FileFailure::notARegularFile },
        { "device", juce::File ("/dev/null"), FileFailure::notARegularFile },
        { "memory at address 0", juce::File ("/proc/self/mem"), FileFailure::ioError },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String reason;
        EXPECT_STREQ (nameOf (readFailureOf (c.file, &reason)), nameOf (c.cause));
        if (c.cause == FileFailure::ioError)
        {
            EXPECT_EQ (reason, "Input/output error");
        }
    }

    // Root reads anything: the check runs in a child without root's powers.
    const auto secret = temp.file ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("x"));
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (temp.folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto run = velq::test::runWithoutRootPowers ([&secret] { return std::string (nameOf (readFailureOf (secret))); });
    ASSERT_TRUE (run.made) << run.whyNot;
    EXPECT_EQ (run.output, "noPermission");
}

namespace
{
/** One path to write: a link made at `name` with the text `link`, or (no link) `name` typed as
    it stands, with its "..", "~" and trailing "/". */
struct PathCase
{
    const char* what;
    const char* name;
    const char* link;
};

// The folders each case starts from: docs/lnk links to else/inner, so docs/lnk/.. is else;
// shut may not be entered by its owner (mode 600: root enters it all the same).
void makeTree (const juce::File& root)
{
    for (const auto* folder : { "docs", "other", "else/inner", "else/other", "w", "shut" })
        root.getChildFile (folder).createDirectory();
    root.getChildFile ("other/job.velq").replaceWithText ("old");
    ::symlink ("../else/inner", root.getChildFile ("docs/lnk").getFullPathName().toRawUTF8());
    ::chmod (root.getChildFile ("shut").getFullPathName().toRawUTF8(), 0600);
}

juce::String relativeTo (const juce::File& root, const juce::String& path)
{
    return path.startsWith (root.getFullPathName() + "/") ? path.substring (root.getFullPathName().length() + 1) : path;
}

// What the system does with the path in one fresh tree (open with O_CREAT, as a writer opens
// a file), what followLinks and the atomic writer do in another, and whether they agree: the
// same file, or no file and the cause the system's errno gives. One line per case.
std::string compareWithTheSystem (const juce::File& folder, const std::vector<PathCase>& cases)
{
    std::string lines;
    int index = 0;
    for (const auto& c : cases)
    {
        const auto system = folder.getChildFile ("system" + juce::String (index));
        const auto program = folder.getChildFile ("program" + juce::String (index++));
        juce::String said = c.what;
        for (const auto& root : { system, program })
        {
            makeTree (root);
            if (c.link != nullptr)
                ::symlink (c.link, childFile (root, c.name).getFullPathName().toRawUTF8());
        }
        // The typed text whole: File's constructor would take ".." out of it.
        const auto path = [] (const juce::File& root, const char* name) { return childFile (root, name); };

        int systemError = 0;
        juce::String reached;
        const int fd = ::open (path (system, c.name).getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            systemError = errno;
        else
        {
            char real[4096];
            const auto n = ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), real, sizeof (real) - 1);
            reached = relativeTo (system, juce::String::fromUTF8 (real, (int) std::max<ssize_t> (n, 0)));
            ::close (fd);
        }

        auto followed = path (program, c.name);
        int error = 0;
        const bool follows = followLinks (followed, error);
        const std::string bytes = "new";
        const auto written = writeFileAtomically (path (program, c.name), bytes.data(), bytes.size(), MissingFolders::refuse);
        const auto expectedCause = systemError == 0 ? FileFailure::none
                                                    : classifyWriteFailure (systemError, pathFactsOf (path (program, c.name)));
        bool agree = written.cause == expectedCause;
        if (systemError == 0)
        {
            agree = agree && follows && relativeTo (program, followed.getFullPathName()) == reached
                 && program.getChildFile (reached).loadFileAsString() == "new";
            said << ": the system writes " << reached;
        }
        else
        {
            agree = agree && written.result != AtomicWriteResult::ok && (follows || error == systemError);
            said << ": the system says " << systemErrorText (systemError);
        }
        agree = agree && (systemError == 0 || program.getChildFile ("other/job.velq").loadFileAsString() == "old");
        said << "; followLinks " << (follows ? "reaches " + relativeTo (program, followed.getFullPathName())
                                             : "stops: " + systemErrorText (error))
             << ", the writer: " << nameOf (written.cause) << (agree ? " =" : " DIFFERS") << "\n";
        lines += said.toStdString();
    }
    return lines;
}
} // namespace

// A path through links leads where the system's own open leads, whoever writes: each case in a
// fresh tree, opened by the system in one and followed and written by the program in another.
// A link's text ending in "/" names a folder (refused, "Is a directory", whether or not its
// target is there); a final name beginning with "~" is a name; ".." after a folder that may not
// be entered is refused (for a user; root enters it); a typed path with a linked folder and ".."
// climbs from the link's real place.
TEST (FileFailureTest, LinksAndTypedPathsLeadWhereTheSystemLeads)
{
    const std::vector<PathCase> cases = {
        { "a link's text ending in \"/\"", "docs/f7.velq", "../other/job.velq/" },
        { "the same, its target not there", "docs/n7.velq", "../other/new7.velq/" },
        { "a link to \"~t.velq\" up a folder", "docs/t.velq", "../other/~t.velq" },
        { "a link to \"~draft.velq\" beside it", "docs/d.velq", "~draft.velq" },
        { "a link to \"~\"", "docs/tilde", "~" },
        { "\"..\" after a folder not to be entered", "docs/s.velq", "../shut/../w/s.velq" },
        { "\"..\" after a folder that is not there", "docs/gone.velq", "../gone/../other/job.velq" },
        { "\"..\" after a file", "docs/file.velq", "../other/job.velq/../x.velq" },
        { "a link to a folder", "docs/folder.velq", "../other" },
        { "a link ending in \"..\"", "docs/up.velq", "../else/inner/.." },
        { "a typed path through a linked folder and \"..\"", "docs/lnk/../other/job.velq", nullptr },
        { "the same, a new \"~\" name", "docs/lnk/../other/~new.velq", nullptr },
        { "a typed \"~plain.velq\"", "docs/~plain.velq", nullptr },
        { "a typed path ending in \"/\"", "other/job.velq/", nullptr },
        { "a typed path through a folder not to be entered", "shut/../w/typed.velq", nullptr },
    };

    TempFolder asRoot;
    const auto here = juce::StringArray::fromLines (juce::String (compareWithTheSystem (asRoot.folder, cases)).trim());
    ASSERT_EQ (here.size(), (int) cases.size());
    for (const auto& line : here)
        EXPECT_TRUE (line.endsWith (" =")) << line;

    // Without root's powers the folder of mode 600 may not be entered: the system refuses, and
    // so does the program.
    TempFolder asUser;
    ASSERT_EQ (::chmod (asUser.folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto run = velq::test::runWithoutRootPowers ([&] { return compareWithTheSystem (asUser.folder, cases); });
    ASSERT_TRUE (run.made) << run.whyNot;
    const auto there = juce::StringArray::fromLines (juce::String (run.output).trim());
    ASSERT_EQ (there.size(), (int) cases.size()) << run.output;
    for (const auto& line : there)
        EXPECT_TRUE (line.endsWith (" =")) << line;
    for (const auto* refused : { "\"..\" after a folder not to be entered", "a typed path through a folder not to be entered" })
        EXPECT_TRUE (there.joinIntoString ("\n").contains (juce::String (refused) + ": the system says Permission denied"))
            << run.output;
    EXPECT_TRUE (here.joinIntoString ("\n").contains ("a link's text ending in \"/\": the system says Is a directory"));
}
