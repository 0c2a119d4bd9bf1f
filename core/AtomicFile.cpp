#include "core/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The errno that stops a file being made in the folder, or 0 when the folder is there.
int folderError (const juce::File& folder)
{
    struct stat info {};
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return errno;
    return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
}

// Makes the folder and any missing folders above it; 0, or the errno of what failed. Only
// a folder that is not there is made: anything else standing in its way is a failure.
int makeFolders (const juce::File& folder)
{
    // A folder ".." climbs out of is not made up: the system reaches nothing through it.
    if (const int state = folderError (folder); state != ENOENT || folder.getFileName() == ".." || folder.getFileName() == ".")
        return state;
    if (folder.getParentDirectory() != folder)
        if (const int error = makeFolders (folder.getParentDirectory()); error != 0)
            return error;
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return 0;
    // Made by someone else meanwhile is as good; a file or a dangling link there is not.
    return errno == EEXIST ? folderError (folder) : errno;
}

const char* const unfinishedMarker = "~velq-unfinished-save-";
constexpr int randomLength = 6;
const char* const randomLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "." + the target's name + the marker; the name is cut short (by whole characters)
// where the temporary name would pass the longest name a folder entry may have.
juce::String temporaryPrefix (const juce::File& target)
{
    auto name = target.getFileName();
    const auto fixedBytes = 1 + std::strlen (unfinishedMarker) + (size_t) randomLength;
    while (name.isNotEmpty() && name.getNumBytesAsUTF8() + fixedBytes > NAME_MAX)
        name = name.dropLastCharacters (1);
    return "." + name + unfinishedMarker;
}

// Temporary files that a write killed half-way left beside the target, and nothing
// else. Writes to one target come one after another, so none is still being written.
void removeStaleTemporaries (const juce::File& target)
{
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*",
                                                            juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        struct stat info {};
        if (isUnfinishedWriteOf (file.getFileName(), target) && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0
            && S_ISREG (info.st_mode))
            ::unlink (file.getFullPathName().toRawUTF8());
    }
}

// Creates a new temporary file, prefix + six random letters, and opens it for writing. It is
// made with the mode any tool gives a new file (0666 less the process's umask), as open()
// does; -1 with errno when it cannot be made.
int createTemporary (std::string& path, const std::string& prefix)
{
    std::random_device entropy;
    std::uniform_int_distribution<int> pick (0, (int) std::strlen (randomLetters) - 1);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = prefix;
        for (int i = 0; i < randomLength; ++i)
            path += randomLetters[pick (entropy)];
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

bool AtomicWrite::outOfSpace() const noexcept
{
    return cause == FileFailure::diskFull || cause == FileFailure::quotaUsedUp;
}

AtomicWrite failedWrite (AtomicWriteResult why, const juce::File& file, int error)
{
    AtomicWrite w;
    w.result = why;
    w.target = file;
    int unfollowed = 0;
    followLinks (w.target, unfollowed);
    w.systemErrorCode = error;
    w.systemError = systemErrorText (error);
    w.cause = classifyWriteFailure (error, pathFactsOf (file));
    return w;
}

bool isUnfinishedWriteOf (const juce::String& name, const juce::File& target)
{
    const auto prefix = temporaryPrefix (target);
    return name.startsWith (prefix) && name.length() == prefix.length() + randomLength
        && name.substring (prefix.length()).containsOnly (randomLetters);
}

AtomicWrite writeFileAtomically (const juce::File& file, const void* data, size_t numBytes, MissingFolders folders)
{
    auto target = file;
    int error = 0;

    if (file.getFullPathName().isEmpty() || ! followLinks (target, error))
        return failedWrite (AtomicWriteResult::failed, file, error);

    const auto path = target.getFullPathName();
    bool replacing = false;
    mode_t mode = 0;
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (! S_ISREG (info.st_mode))
            return failedWrite (AtomicWriteResult::notARegularFile, file, 0);

        // The write bits first: root may write anything, but a file the user made
        // read-only is meant to stay as it is. access() then refuses even root an
        // immutable file (EPERM) or one on a read-only file system (EROFS).
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return failedWrite (AtomicWriteResult::readOnly, file, 0);
        if (::access (path.toRawUTF8(), W_OK) != 0)
        {
            const int denied = errno;
            return failedWrite (denied == EROFS ? AtomicWriteResult::failed : AtomicWriteResult::readOnly, file, denied);
        }

        replacing = true;
        mode = info.st_mode & 07777;
    }
    else if (errno != ENOENT)
    {
        return failedWrite (AtomicWriteResult::failed, file, errno);
    }
    else
    {
        // A link's target is where the link says: its folders are not made up.
        const bool mayMake = folders == MissingFolders::make && ! file.isSymbolicLink();
        if (const int missing = mayMake ? makeFolders (target.getParentDirectory()) : folderError (target.getParentDirectory());
            missing != 0)
            return failedWrite (AtomicWriteResult::failed, file, missing);
    }

    std::string temporary;
    const int fd = createTemporary (temporary, (target.getParentDirectory().getFullPathName() + "/" + temporaryPrefix (target)).toStdString());
    if (fd < 0)
        return failedWrite (AtomicWriteResult::failed, file, errno);

    // A replaced file keeps its mode; a new one has the mode it was made with.
    const bool written = writeAll (fd, static_cast<const char*> (data), numBytes)
                      && (! replacing || ::fchmod (fd, mode) == 0)
                      && ::fsync (fd) == 0;
    error = written ? 0 : errno;

    if (::close (fd) != 0 && written)
        error = errno;

    if (error == 0 && ::rename (temporary.c_str(), path.toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (temporary.c_str());
        return failedWrite (AtomicWriteResult::failed, file, error);
    }

    // The rename itself reaches the disk with the folder.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    removeStaleTemporaries (target);

    AtomicWrite done;
    done.result = AtomicWriteResult::ok;
    done.target = target;
    done.cause = FileFailure::none;
    return done;
}
