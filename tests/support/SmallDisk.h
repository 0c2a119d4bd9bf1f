#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velq::test
{
/** What a body run on a small disk gave back. */
struct SmallDiskRun
{
    bool made = false;     // the disk was mounted and the body ran to its end
    std::string output;    // what the body returned
    std::string whyNot;    // when not made: why (no mount allowed here, or how the child ended)
};

namespace detail
{
inline bool writeWhole (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return ok;
}

inline std::string mountTmpfs (const juce::File& folder, size_t bytes)
{
    const auto options = "size=" + std::to_string (bytes) + ",mode=0755";
    if (::mount ("velq-test", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string ("mount: ") + std::strerror (errno);
    return {};
}

// In the child: a mount namespace of its own (and, for a user other than root, a user
// namespace in which it may mount), mounts kept from the parent's, and the disk mounted.
inline std::string mountSmallDisk (const juce::File& folder, size_t bytes)
{
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (uid == 0 ? ::unshare (CLONE_NEWNS) != 0 : ::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string ("unshare: ") + std::strerror (errno);
    if (uid != 0
        && ! (writeWhole ("/proc/self/setgroups", "deny")
              && writeWhole ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1")
              && writeWhole ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1")))
        return "the user namespace's maps could not be written";
    // Without this the disk could show in the parent's namespace too, and outlive the child.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string ("making mounts private: ") + std::strerror (errno);
    return mountTmpfs (folder, bytes);
}

// Runs body in a forked child after prepare (which gives why it could not, or nothing) and
// hands back what body returned.
inline SmallDiskRun runInChild (const std::function<std::string()>& prepare, const std::function<std::string()>& body)
{
    SmallDiskRun run;
    int fds[2];
    if (::pipe (fds) != 0)
    {
        run.whyNot = "pipe failed";
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0)
    {
        run.whyNot = "fork failed";
        return run;
    }
    if (child == 0)
    {
        ::close (fds[0]);
        const auto problem = prepare();
        const auto text = problem.empty() ? "1" + body() : "0" + problem;
        for (size_t done = 0; done < text.size();)
        {
            const auto n = ::write (fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        ::_exit (0);
    }

    ::close (fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) != 0;)
    {
        if (n > 0)
            text.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    }
    ::close (fds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0 || text.empty())
        run.whyNot = "the child ended with status " + std::to_string (status);
    else if (text[0] == '1')
    {
        run.made = true;
        run.output = text.substr (1);
    }
    else
        run.whyNot = text.substr (1);
    return run;
}
} // namespace detail

/** Runs body in a child process that sees a RAM disk (tmpfs) of `bytes` mounted on the
    existing folder, seen by that child alone, and returns what body returned. Nothing is
    mounted for this process or any other. Where mounting is not allowed (no namespaces, or
    no right to mount), made is false and whyNot says why. */
inline SmallDiskRun runOnSmallDisk (const juce::File& folder, size_t bytes, const std::function<std::string()>& body)
{
    return detail::runInChild ([&folder, bytes] { return detail::mountSmallDisk (folder, bytes); }, body);
}

/** In a body run by runOnSmallDisk: one more small disk on an existing folder, for the
    child alone; empty, or why it could not be mounted. */
inline std::string mountAnotherSmallDisk (const juce::File& folder, size_t bytes)
{
    return detail::mountTmpfs (folder, bytes);
}

/** In such a body: the disk mounted on the folder becomes read-only. */
inline bool remountReadOnly (const juce::File& folder)
{
    return ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    nullptr)
        == 0;
}

/** Sets or clears the immutable attribute of a file or folder (chattr +i / -i): not even root
    may change it then. False where the file system or the user's rights do not allow it. */
inline bool setImmutable (const juce::File& file, bool immutable)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close (fd);
    return done;
}

/** Runs body in a child process that holds no user's powers over files: root's child becomes
    the user "nobody" (65534), any other user's child stays who it is. Files the test made
    (as root, mode 0600 or in a folder of mode 0755) are then out of its reach. */
inline SmallDiskRun runWithoutRootPowers (const std::function<std::string()>& body)
{
    return detail::runInChild ([]() -> std::string
    {
        if (::geteuid() != 0)
            return {};
        if (::setgroups (0, nullptr) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
            return std::string ("dropping root: ") + std::strerror (errno);
        return {};
    }, body);
}

/** Fills the disk that holds the folder with one file ("filler") until a write fails;
    returns the errno of that write (ENOSPC on a full disk). */
inline int fillDisk (const juce::File& folder)
{
    const int fd = ::open (folder.getChildFile ("filler").getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    static const char block[4096] = {};
    int error = 0;
    for (size_t size = sizeof (block); error == 0;)
    {
        if (::write (fd, block, size) < 0)
        {
            // Whole pages first, then single bytes up to the last one there is room for.
            if (errno == ENOSPC && size > 1)
                size = 1;
            else
                error = errno;
        }
    }
    ::close (fd);
    return error;
}
} // namespace velq::test
