#include "core/BoundedTextFile.h"

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct ScopedFd
{
    explicit ScopedFd (int f) : fd (f) {}
    ~ScopedFd() { if (fd >= 0) ::close (fd); }
    int fd;
};
} // namespace

BoundedReadResult readBoundedTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return BoundedReadResult::notARegularFile;

    // Non-blocking open, then fstat on the same descriptor: a FIFO can neither
    // stall the open nor be swapped in between the check and the read.
    ScopedFd fd (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    if (fd.fd < 0)
        return BoundedReadResult::notARegularFile;

    struct stat info {};

    if (::fstat (fd.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return BoundedReadResult::notARegularFile;

    if ((juce::int64) info.st_size > maxBytes)
        return BoundedReadResult::tooLarge;

    // The size reported can be wrong (growing files, pseudo-files that report 0),
    // so the read itself stops one byte past the cap.
    const auto limit = (size_t) maxBytes + 1;
    std::vector<char> data;
    data.reserve (juce::jmin (limit, (size_t) info.st_size + 1));
    size_t used = 0;
    char chunk[65536];

    while (used < limit)
    {
        const auto wanted = juce::jmin (sizeof (chunk), limit - used);
        const auto got = ::read (fd.fd, chunk, wanted);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return BoundedReadResult::notARegularFile;
        }

        if (got == 0)
            break;

        data.insert (data.end(), chunk, chunk + got);
        used += (size_t) got;
    }

    if ((juce::int64) used > maxBytes)
        return BoundedReadResult::tooLarge;

    text = juce::String::createStringFromData (data.data(), (int) used);
    return BoundedReadResult::ok;
}
