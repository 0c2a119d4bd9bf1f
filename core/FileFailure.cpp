#include "core/FileFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
    { FileFailure::folderNotSearchable, "경로에 있는 폴더에 들어갈 권한이 없습니다.",
      "no permission to enter a folder on the path" },
    { FileFailure::notPermitted, "시스템이 이 작업을 허용하지 않습니다 (다른 사용자의 파일이 있는 공유 폴더이거나 변경이 금지된 파일).",
      "the system does not permit it (another user's file in a shared folder, or a file locked against changes)",
      "시스템이 이 파일을 읽는 것을 허용하지 않습니다.", "the system does not permit reading it" },
    { FileFailure::nameTooLong, "경로의 이름이 파일 시스템이 허용하는 길이보다 깁니다.",
      "a name in the path is longer than the file system allows" },
    { FileFailure::linkLoop, "경로의 심볼릭 링크가 서로를 가리키며 순환합니다.", "the path's symbolic links lead round in a loop" },
    { FileFailure::linkFolderMissing, "링크가 가리키는 파일의 폴더가 없습니다.",
      "the folder of the file the link points to does not exist" },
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

// The real path of a path that is there (links followed, no "." or ".."); empty with errno
// when the system cannot reach it.
std::string realPathOf (const std::string& path)
{
    char* real = ::realpath (path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string found (real);
    ::free (real);
    return found;
}

// Where a link's text leads from the real folder it lies in, read as the system reads it: name
// by name from the longest prefix that is there, taken through realpath, so ".." climbs from a
// linked folder's real place. The text is never shortened: a folder that is not there (or no
// folder) stops the walk with the system's errno, and the file is then that folder's child of
// the final name, where no write can reach.
bool resolveLinkText (const std::string& base, const std::string& link, juce::File& file, int& error)
{
    const auto names = juce::StringArray::fromTokens (juce::String::fromUTF8 (link.c_str()), "/", {});
    auto last = names.size() - 1;
    while (last >= 0 && names[last].isEmpty())
        --last;
    // A text ending in "." or ".." names a folder: the walk takes every name.
    const bool endsInFolder = last >= 0 && (names[last] == "." || names[last] == "..");
    std::string folder = link[0] == '/' ? std::string ("/") : base;
    for (int i = 0; i < (endsInFolder ? last + 1 : last); ++i)
    {
        const auto name = names[i].toStdString();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
        {
            folder = folder.substr (0, std::max<size_t> (1, folder.find_last_of ('/')));
            continue;
        }
        const auto next = (folder == "/" ? "" : folder) + "/" + name;
        auto real = realPathOf (next);
        struct stat info {};
        if (real.empty() || ::stat (real.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        {
            error = real.empty() ? errno : ENOTDIR;
            file = juce::File (juce::String::fromUTF8 (next.c_str()));
            if (! endsInFolder)
                file = file.getChildFile (names[last]);
            return false;
        }
        folder = real;
    }
    file = juce::File (juce::String::fromUTF8 (folder.c_str()));
    if (! endsInFolder && last >= 0)
        file = file.getChildFile (names[last]);
    return true;
}
} // namespace

bool followLinks (juce::File& file, int& error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        char buffer[4096];
        const auto n = ::readlink (file.getFullPathName().toRawUTF8(), buffer, sizeof (buffer));

        if (n < 0)
            return true; // not a link (or not there): this is the file at the end
        if ((size_t) n >= sizeof (buffer))
        {
            error = ENAMETOOLONG;
            return false;
        }
        // The link is there, so its folder is: its real path is where the text starts from.
        const auto base = realPathOf (file.getParentDirectory().getFullPathName().toStdString());
        if (base.empty())
        {
            error = errno;
            return false;
        }
        if (! resolveLinkText (base, std::string (buffer, (size_t) n), file, error))
            return false;
    }
    error = ELOOP;
    return false;
}

namespace
{
bool allowed (const juce::File& file, int mode)
{
    return ::access (file.getFullPathName().toRawUTF8(), mode) == 0;
}

// The folders from the top down to the one that holds the file.
juce::Array<juce::File> foldersAbove (const juce::File& file)
{
    juce::Array<juce::File> folders;
    for (auto f = file.getParentDirectory();; f = f.getParentDirectory())
    {
        folders.insert (0, f);
        if (f.getParentDirectory() == f)
            break;
    }
    return folders;
}
} // namespace

PathFacts pathFactsOf (const juce::File& file)
{
    PathFacts facts;
    auto target = file;
    int error = 0;
    const bool followed = followLinks (target, error);
    // A chain that leads round or runs too long has no end: the path as given. One that
    // stops at a folder on the way ends in that folder.
    facts.throughLink = target != file && (followed || (error != ELOOP && error != ENAMETOOLONG));
    if (! facts.throughLink)
        target = file;

    const auto path = target.getFullPathName();
    struct stat info {};
    if (path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0)
    {
        facts.kind = S_ISREG (info.st_mode) ? PathFacts::Kind::regularFile
                   : S_ISDIR (info.st_mode) ? PathFacts::Kind::folder
                                            : PathFacts::Kind::other;
        // The write bits, then the system: root passes the permission check, but not an
        // immutable file or a read-only file system.
        facts.writable = facts.kind == PathFacts::Kind::regularFile && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                      && allowed (target, W_OK);
    }
    struct stat folder {};
    facts.folderThere = ::stat (target.getParentDirectory().getFullPathName().toRawUTF8(), &folder) == 0 && S_ISDIR (folder.st_mode);
    if (path.isEmpty())
        return facts;

    // Down from the top: each folder must let us in; the last one there is where a new
    // file or folder would be made.
    for (const auto& f : foldersAbove (target))
    {
        struct stat above {};
        if (::stat (f.getFullPathName().toRawUTF8(), &above) != 0)
        {
            facts.pathSearchable = errno != EACCES;
            break;
        }
        if (! S_ISDIR (above.st_mode))
            break;
        facts.folderWritable = allowed (f, W_OK);
        if (! allowed (f, X_OK))
        {
            facts.pathSearchable = false;
            break;
        }
    }
    return facts;
}

FileFailure classifyWriteFailure (int error, const PathFacts& target)
{
    const bool fileRefuses = target.kind == PathFacts::Kind::regularFile && ! target.writable;
    switch (error)
    {
        case EROFS:        return FileFailure::readOnlyFileSystem;
        case ENOSPC:       return FileFailure::diskFull;
        case EDQUOT:       return FileFailure::quotaUsedUp;
        case EIO:          return FileFailure::ioError;
        case ENAMETOOLONG: return FileFailure::nameTooLong;
        case ELOOP:        return FileFailure::linkLoop;
        case EISDIR:       return FileFailure::folderInTheWay;
        case ENOENT:
        case ENOTDIR:
            return target.throughLink && ! target.folderThere ? FileFailure::linkFolderMissing : FileFailure::missingFolder;
        case EACCES:
            // Refused on the file itself, on a folder above it that may not be entered, or
            // on the folder the new file would go in.
            if (fileRefuses)
                return FileFailure::readOnlyFile;
            return target.pathSearchable ? FileFailure::noPermission : FileFailure::folderNotSearchable;
        case EPERM:
            // An immutable file or folder; else the operation itself (a sticky folder).
            if (fileRefuses)
                return FileFailure::readOnlyFile;
            return target.folderWritable ? FileFailure::notPermitted : FileFailure::noPermission;
        case 0:
            break;
        default:
            return FileFailure::other;
    }

    // No errno: what stands at the path tells.
    if (target.kind == PathFacts::Kind::folder)
        return FileFailure::folderInTheWay;
    if (target.kind == PathFacts::Kind::other)
        return FileFailure::notARegularFile;
    if (fileRefuses)
        return FileFailure::readOnlyFile;
    if (! target.folderThere)
        return target.throughLink ? FileFailure::linkFolderMissing : FileFailure::missingFolder;
    return FileFailure::unknown;
}

FileFailure classifyReadFailure (int error, const PathFacts& file)
{
    if (file.kind == PathFacts::Kind::folder || error == EISDIR)
        return FileFailure::folderInTheWay;
    if (file.kind == PathFacts::Kind::other)
        return FileFailure::notARegularFile;
    if (error == ENAMETOOLONG)
        return FileFailure::nameTooLong;
    if (error == ELOOP)
        return FileFailure::linkLoop;
    if (file.kind == PathFacts::Kind::absent && (error == 0 || error == ENOENT || error == ENOTDIR))
        return FileFailure::missingFile;
    if (error == EACCES)
        return file.pathSearchable ? FileFailure::noPermission : FileFailure::folderNotSearchable;
    if (error == EPERM)
        return FileFailure::notPermitted;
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
