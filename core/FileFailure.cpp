#include "core/FileFailure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One row per cause: the Korean sentence and the English words, for writing and, where
// they differ, for reading.
struct CauseText
{
    FileFailure cause;
    const char* korean;
    const char* english;
    const char* koreanReading = nullptr;
    const char* englishReading = nullptr;
};

const CauseText causeTexts[] = {
    { FileFailure::readOnlyFile, "읽기 전용 파일입니다.", "the file is read-only" },
    { FileFailure::folderInTheWay, "그 경로는 파일이 아니라 폴더입니다.", "the path is a folder, not a file" },
    { FileFailure::notARegularFile, "그 경로는 일반 파일이 아닙니다 (장치, FIFO 또는 소켓).",
      "the path is not a regular file (a device, FIFO or socket)" },
    { FileFailure::missingFolder, "폴더가 없습니다.", "the folder does not exist" },
    { FileFailure::missingFile, "파일이 없습니다.", "file not found" },
    { FileFailure::noPermission, "폴더에 쓰기 권한이 없습니다.", "no permission to write in the folder",
      "파일을 읽을 권한이 없습니다.", "no permission to read it" },
    { FileFailure::readOnlyFileSystem, "읽기 전용 파일 시스템입니다.", "the file system is read-only" },
    { FileFailure::diskFull, "디스크가 가득 찼습니다.", "the disk is full" },
    { FileFailure::quotaUsedUp, "디스크 사용 한도(쿼터)를 다 썼습니다.", "the disk quota is used up" },
    { FileFailure::ioError, "디스크 입출력 오류가 났습니다.", "an input/output error occurred" },
};

const CauseText* rowOf (FileFailure cause)
{
    for (const auto& row : causeTexts)
        if (row.cause == cause)
            return &row;
    return nullptr;
}

struct ScopedFd
{
    explicit ScopedFd (int f) : fd (f) {}
    ~ScopedFd() { if (fd >= 0) ::close (fd); }
    ScopedFd (const ScopedFd&) = delete;
    ScopedFd& operator= (const ScopedFd&) = delete;
    int fd;
};
} // namespace

PathFacts pathFactsOf (const juce::File& file)
{
    PathFacts facts;
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0)
    {
        facts.kind = S_ISREG (info.st_mode) ? PathFacts::Kind::regularFile
                   : S_ISDIR (info.st_mode) ? PathFacts::Kind::folder
                                            : PathFacts::Kind::other;
        // The write bits, then the system: root passes the permission check, but not an
        // immutable file or a read-only file system.
        facts.writable = facts.kind == PathFacts::Kind::regularFile && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                      && ::access (path.toRawUTF8(), W_OK) == 0;
    }
    struct stat folder {};
    facts.folderThere = ::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &folder) == 0 && S_ISDIR (folder.st_mode);
    return facts;
}

FileFailure classifyWriteFailure (int error, const PathFacts& target)
{
    if (target.kind == PathFacts::Kind::folder)
        return FileFailure::folderInTheWay;
    if (target.kind == PathFacts::Kind::other)
        return FileFailure::notARegularFile;
    if (error == EROFS)
        return FileFailure::readOnlyFileSystem;
    if (error == ENOSPC)
        return FileFailure::diskFull;
    if (error == EDQUOT)
        return FileFailure::quotaUsedUp;
    if (target.kind == PathFacts::Kind::regularFile && ! target.writable)
        return FileFailure::readOnlyFile;
    if (! target.folderThere || error == ENOENT || error == ENOTDIR)
        return FileFailure::missingFolder;
    if (error == EACCES || error == EPERM)
        return FileFailure::noPermission;
    if (error == EIO)
        return FileFailure::ioError;
    return error != 0 ? FileFailure::other : FileFailure::unknown;
}

FileFailure classifyReadFailure (int error, const PathFacts& file)
{
    if (file.kind == PathFacts::Kind::folder || error == EISDIR)
        return FileFailure::folderInTheWay;
    if (file.kind == PathFacts::Kind::other)
        return FileFailure::notARegularFile;
    if (file.kind == PathFacts::Kind::absent && (error == 0 || error == ENOENT || error == ENOTDIR))
        return FileFailure::missingFile;
    if (error == EACCES || error == EPERM)
        return FileFailure::noPermission;
    if (error == EIO)
        return FileFailure::ioError;
    return error != 0 ? FileFailure::other : FileFailure::unknown;
}

FileFailure readFailureOf (const juce::File& file, juce::String* systemReason)
{
    const auto path = file.getFullPathName();
    const auto failed = [&file, systemReason] (int error)
    {
        if (systemReason != nullptr)
            *systemReason = systemErrorText (error);
        return classifyReadFailure (error, pathFactsOf (file));
    };
    if (path.isEmpty())
        return failed (ENOENT);

    // Not blocking: a FIFO would otherwise wait for a writer here.
    ScopedFd fd (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0)
        return failed (errno);

    struct stat info {};
    if (::fstat (fd.fd, &info) != 0)
        return failed (errno);
    if (! S_ISREG (info.st_mode))
        return failed (0);

    char first = 0;
    while (::pread (fd.fd, &first, 1, 0) < 0)
        if (errno != EINTR)
            return failed (errno);
    return FileFailure::none;
}

juce::String failureSentence (FileFailure cause, FileAccess access, const juce::String& systemReason)
{
    if (cause == FileFailure::other)
        return juce::String::fromUTF8 ("시스템 오류: ") + systemReason + ".";
    const auto* row = rowOf (cause);
    if (row == nullptr)
        return {};
    return juce::String::fromUTF8 (access == FileAccess::reading && row->koreanReading != nullptr ? row->koreanReading
                                                                                                  : row->korean);
}

juce::String failureWords (FileFailure cause, FileAccess access, const juce::String& systemReason)
{
    if (cause == FileFailure::other)
        return "the system says: " + systemReason;
    const auto* row = rowOf (cause);
    if (row == nullptr)
        return {};
    return access == FileAccess::reading && row->englishReading != nullptr ? row->englishReading : row->english;
}

juce::String systemErrorText (int error)
{
    return error == 0 ? juce::String() : juce::String::fromUTF8 (std::strerror (error));
}
