#include "core/FileFailure.h"

#include "core/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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

// The real path of an open folder (links followed, no "." or ".."), as the system keeps it;
// empty when it cannot say.
std::string realPathOf (int folder)
{
    char buffer[4096];
    const auto procPath = "/proc/self/fd/" + std::to_string (folder);
    const auto n = ::readlink (procPath.c_str(), buffer, sizeof (buffer));
    if (n <= 0 || (size_t) n >= sizeof (buffer))
        return {};
    return std::string (buffer, (size_t) n);
}

juce::File fileAt (const std::string& folder, const std::string& name)
{
    return childFile (juce::File (juce::String::fromUTF8 (folder.c_str())), juce::String::fromUTF8 (name.c_str()));
}

// Where a path's text leads from the folder `from` (any text starting from "/"): its folders are
// opened by the system, name by name where that fails, so ".." climbs from a linked folder's
// real place and needs leave to enter the folder it climbs out of, and a folder that is not
// there stops the walk with the system's errno. The text is never shortened.
struct Walk
{
    int from;
    std::string text;

    // The folder part, opened as one path; -1 with errno when the system refuses it.
    int openFolder() const
    {
        const auto slash = text.find_last_of ('/');
        const auto folder = slash == std::string::npos ? std::string (".") : text.substr (0, slash + 1);
        return ::openat (from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

    std::string finalName() const
    {
        const auto slash = text.find_last_of ('/');
        return slash == std::string::npos ? text : text.substr (slash + 1);
    }

    // The folder the system stops in, with the name it could not take, and its errno.
    juce::File stopped (int& error) const
    {
        const auto slash = text.find_last_of ('/');
        const auto names = juce::StringArray::fromTokens (juce::String::fromUTF8 (text.substr (0, slash).c_str()), "/", {});
        ScopedFd at (::openat (from, text[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (const auto& name : names)
        {
            if (name.isEmpty())
                continue;
            const int next = ::openat (at.fd, name.toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0)
            {
                error = errno;
                // A ".." refused stops in the folder it would have climbed out of.
                const auto folder = realPathOf (at.fd);
                return fileAt (folder, name == ".." ? finalName() : name.toStdString() + "/" + finalName());
            }
            ::close (at.fd);
            at.fd = next;
        }
        error = ENOENT; // there a moment ago: gone meanwhile
        return fileAt (realPathOf (at.fd), finalName());
    }
};
} // namespace

bool followLinks (juce::File& file, int& error)
{
    Walk walk { AT_FDCWD, file.getFullPathName().toStdString() };
    if (walk.text.empty())
        return true;
    ScopedFd base (-1); // the real folder a link's text is read from
    for (int hops = 0; hops <= 40; ++hops)
    {
        // Opening a file by a name ending in "/" is refused, whatever stands there.
        if (walk.text.empty() || walk.text.back() == '/')
        {
            error = EISDIR;
            while (walk.text.size() > 1 && walk.text.back() == '/')
                walk.text.pop_back();
            if (hops > 0)
            {
                ScopedFd folder (walk.openFolder());
                if (folder.fd >= 0)
                    file = fileAt (realPathOf (folder.fd), walk.finalName());
            }
            return false;
        }
        ScopedFd folder (walk.openFolder());
        if (folder.fd < 0)
        {
            // The path as given: a missing folder may yet be made. A link's text is the
            // system's to read: it reaches no file.
            if (hops == 0)
                return true;
            file = walk.stopped (error);
            return false;
        }
        const auto real = realPathOf (folder.fd);
        if (real.empty())
        {
            error = errno;
            return hops == 0;
        }
        const auto name = walk.finalName();
        if (name == "." || name == "..")
        {
            // A folder: the file is that folder.
            ScopedFd named (::openat (folder.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (named.fd < 0)
            {
                error = errno;
                file = fileAt (real, name);
                return false;
            }
            file = juce::File (juce::String::fromUTF8 (realPathOf (named.fd).c_str()));
            return true;
        }

        char buffer[4096];
        const auto n = ::readlinkat (folder.fd, name.c_str(), buffer, sizeof (buffer));
        if (n < 0)
        {
            const int unread = errno;
            // Not a link, or nothing there: this is the file at the end.
            if (unread == EINVAL || unread == ENOENT || hops == 0)
            {
                file = fileAt (real, name);
                return true;
            }
            error = unread;
            file = fileAt (real, name);
            return false;
        }
        if ((size_t) n >= sizeof (buffer))
        {
            error = ENAMETOOLONG;
            return false;
        }
        // The link's text, read from the real folder the link lies in.
        ::close (base.fd);
        base.fd = folder.fd;
        folder.fd = -1;
        walk = Walk { base.fd, std::string (buffer, (size_t) n) };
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
    struct stat own {};
    const bool isLink = ::lstat (file.getFullPathName().toRawUTF8(), &own) == 0 && S_ISLNK (own.st_mode);
    facts.throughLink = isLink && (followed || (error != ELOOP && error != ENAMETOOLONG));
    if (! followed && ! facts.throughLink)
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
