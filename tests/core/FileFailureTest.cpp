#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/FileFailure.h"
#include "tests/core/TempFolder.h"
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <set>
#include <string>
#include <sys/stat.h>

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

// The errno of the call that failed and what stands at the path give the cause; what stands
// there wins over an errno that a later call gave for it.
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
        { "immutable folder", EPERM, facts (Kind::absent), FileFailure::noPermission },
        { "read-only file system, new file", EROFS, facts (Kind::absent), FileFailure::readOnlyFileSystem },
        { "read-only file system, old file", EROFS, facts (Kind::regularFile, false), FileFailure::readOnlyFileSystem },
        { "disk full", ENOSPC, facts (Kind::regularFile), FileFailure::diskFull },
        { "quota", EDQUOT, facts (Kind::absent), FileFailure::quotaUsedUp },
        { "device failed", EIO, facts (Kind::regularFile), FileFailure::ioError },
        { "too large", EFBIG, facts (Kind::regularFile), FileFailure::other },
        { "name too long", ENAMETOOLONG, facts (Kind::absent), FileFailure::other },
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
        { "not permitted", EPERM, facts (Kind::regularFile), FileFailure::noPermission },
        { "device failed", EIO, facts (Kind::regularFile), FileFailure::ioError },
        { "loop of links", ELOOP, facts (Kind::absent), FileFailure::other },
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

    struct Case { const char* what; juce::File target; AtomicWriteResult result; FileFailure cause; };
    const Case cases[] = {
        { "read-only file", readOnly, AtomicWriteResult::readOnly, FileFailure::readOnlyFile },
        { "folder in the way", folder, AtomicWriteResult::notARegularFile, FileFailure::folderInTheWay },
        { "device in the way", juce::File ("/dev/null"), AtomicWriteResult::notARegularFile, FileFailure::notARegularFile },
        { "a file where the folder should be", plain.getChildFile ("x.txt"), AtomicWriteResult::failed, FileFailure::missingFolder },
        { "written", temp.file ("new/x.txt"), AtomicWriteResult::ok, FileFailure::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto w = write (c.target);
        EXPECT_EQ (w.result, c.result);
        EXPECT_STREQ (nameOf (w.cause), nameOf (c.cause)) << w.systemError;
    }
    EXPECT_EQ (readOnly.loadFileAsString(), "old");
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
