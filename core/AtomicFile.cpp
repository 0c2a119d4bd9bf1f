#include "core/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Makes the folder and any missing folders above it; 0, or the errno of the mkdir that failed.
int makeFolders (const juce::File& folder)
{
    struct stat info {};
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
    if (folder.getParentDirectory() != folder)
        if (const int error = makeFolders (folder.getParentDirectory()); error != 0)
            return error;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

// The final target of a chain of symbolic links (relative links resolve
// against their own folder); the file itself when it is no link.
bool resolveLinks (juce::File& file, int& error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        char buffer[4096];
        const auto n = ::readlink (file.getFullPathName().toRawUTF8(), buffer, sizeof (buffer));

        if (n < 0)
            return true; // not a link (or not there): this is the file to write
        if ((size_t) n >= sizeof (buffer))
        {
            error = ENAMETOOLONG;
            return false;
        }

        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (buffer, (int) n));
    }
    error = ELOOP;
    return false;
}

const char* const unfinishedMarker = "~velq-unfinished-save-";
constexpr int randomLength = 6; // mkstemp's XXXXXX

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

AtomicWrite failedWrite (AtomicWriteResult why, const juce::File& target, int error)
{
    AtomicWrite w;
    w.result = why;
    w.target = target;
    w.systemErrorCode = error;
    w.systemError = systemErrorText (error);
    w.cause = classifyWriteFailure (error, pathFactsOf (target));
    return w;
}

bool isUnfinishedWriteOf (const juce::String& name, const juce::File& target)
{
    const auto prefix = temporaryPrefix (target);
    return name.startsWith (prefix) && name.length() == prefix.length() + randomLength
        && name.substring (prefix.length()).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

AtomicWrite writeFileAtomically (const juce::File& file, const void* data, size_t numBytes)
{
    auto target = file;
    int error = 0;

    if (file.getFullPathName().isEmpty() || ! resolveLinks (target, error))
        return failedWrite (AtomicWriteResult::failed, target, error);

    const auto path = target.getFullPathName();
    mode_t mode = 0644;
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (! S_ISREG (info.st_mode))
            return failedWrite (AtomicWriteResult::notARegularFile, target, 0);

        // The write bits first: root may write anything, but a file the user made
        // read-only is meant to stay as it is. access() then refuses even root an
        // immutable file (EPERM) or one on a read-only file system (EROFS).
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return failedWrite (AtomicWriteResult::readOnly, target, 0);
        if (::access (path.toRawUTF8(), W_OK) != 0)
        {
            const int denied = errno;
            return failedWrite (denied == EROFS ? AtomicWriteResult::failed : AtomicWriteResult::readOnly, target, denied);
        }

        mode = info.st_mode & 07777;
    }
    else
    {
        if (const int made = makeFolders (target.getParentDirectory()); made != 0)
            return failedWrite (AtomicWriteResult::failed, target, made);
    }

    auto temporary = (target.getParentDirectory().getFullPathName() + "/" + temporaryPrefix (target)
                      + juce::String::repeatedString ("X", randomLength)).toStdString();
    const int fd = ::mkstemp (temporary.data());
    if (fd < 0)
        return failedWrite (AtomicWriteResult::failed, target, errno);

    const bool written = writeAll (fd, static_cast<const char*> (data), numBytes)
                      && ::fchmod (fd, mode) == 0
                      && ::fsync (fd) == 0;
    error = written ? 0 : errno;

    if (::close (fd) != 0 && written)
        error = errno;

    if (error == 0 && ::rename (temporary.c_str(), path.toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (temporary.c_str());
        return failedWrite (AtomicWriteResult::failed, target, error);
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
