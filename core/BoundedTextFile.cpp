#include "core/BoundedTextFile.h"

#include "core/LargeBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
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

template <typename Decoded = BoundedUtf8>
Decoded failure (BoundedReadResult why, juce::int64 offset = -1)
{
    Decoded t;
    t.result = why;
    t.badOffset = offset;
    return t;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// Checked UTF-8 as a String. JUCE's range constructor reads the first byte even of
// an empty range, one past the end of a buffer that holds only a byte-order mark.
juce::String utf8String (const char* text, size_t numBytes)
{
    if (numBytes == 0)
        return {};
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + numBytes));
}

// Length of the well-formed UTF-8 sequence at p (Unicode's table of well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceLength (const juce::uint8* p, size_t available)
{
    const auto b0 = p[0];
    if (b0 < 0x80)
        return 1;

    size_t length = 0;
    juce::uint8 lo = 0x80, hi = 0xbf; // allowed range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf)      length = 2;
    else if (b0 == 0xe0)               { length = 3; lo = 0xa0; }
    else if (b0 >= 0xe1 && b0 <= 0xec) length = 3;
    else if (b0 == 0xed)               { length = 3; hi = 0x9f; }
    else if (b0 >= 0xee && b0 <= 0xef) length = 3;
    else if (b0 == 0xf0)               { length = 4; lo = 0x90; }
    else if (b0 >= 0xf1 && b0 <= 0xf3) length = 4;
    else if (b0 == 0xf4)               { length = 4; hi = 0x8f; }
    else
        return 0;

    if (available < length || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return length;
}

// Checks bytes [start, size) as UTF-8: ok, or why not with the offending offset.
// Runs of ASCII go eight bytes at a time.
BoundedUtf8 checkUtf8 (const juce::uint8* bytes, size_t size, size_t start)
{
    constexpr juce::uint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (size_t i = start; i < size;)
    {
        if (size - i >= 8)
        {
            juce::uint64 v;
            std::memcpy (&v, bytes + i, 8);
            if (((v & highs) | ((v - ones) & ~v & highs)) == 0)
            {
                i += 8;
                continue;
            }
        }
        if (bytes[i] == 0)
            return failure (BoundedReadResult::containsNul, (juce::int64) i);
        const auto length = utf8SequenceLength (bytes + i, size - i);
        if (length == 0)
            return failure (BoundedReadResult::invalidText, (juce::int64) i);
        i += length;
    }
    BoundedUtf8 t;
    t.result = BoundedReadResult::ok;
    return t;
}

BoundedUtf8 decodeUtf16 (const juce::uint8* bytes, size_t size, bool bigEndian)
{
    const auto unitAt = [&] (size_t i) -> juce::uint32
    {
        return bigEndian ? (juce::uint32) ((bytes[i] << 8) | bytes[i + 1])
                         : (juce::uint32) ((bytes[i + 1] << 8) | bytes[i]);
    };

    std::string utf8;
    utf8.reserve (size + size / 2);

    for (size_t i = 2; i < size;)
    {
        if (i + 1 >= size)
            return failure (BoundedReadResult::invalidText, (juce::int64) i); // half a code unit
        auto c = unitAt (i);

        if (c == 0)
            return failure (BoundedReadResult::containsNul, (juce::int64) i);

        if (c >= 0xdc00 && c <= 0xdfff)
            return failure (BoundedReadResult::invalidText, (juce::int64) i); // low surrogate alone

        if (c >= 0xd800 && c <= 0xdbff)
        {
            const auto low = i + 3 < size ? unitAt (i + 2) : 0u;
            if (low < 0xdc00 || low > 0xdfff)
                return failure (BoundedReadResult::invalidText, (juce::int64) i);
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }

        appendUtf8 (utf8, c);
        i += 2;
    }

    BoundedUtf8 t;
    t.result = BoundedReadResult::ok;
    t.text = std::move (utf8);
    return t;
}

enum class Encoding { utf8, utf8WithMark, utf16LittleEndian, utf16BigEndian };

Encoding encodingOf (const juce::uint8* bytes, size_t numBytes)
{
    if (numBytes >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return Encoding::utf16LittleEndian;
    if (numBytes >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return Encoding::utf16BigEndian;
    const bool mark = numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;
    return mark ? Encoding::utf8WithMark : Encoding::utf8;
}

BoundedText asString (const BoundedUtf8& u, const char* text, size_t size)
{
    BoundedText t;
    t.result = u.result;
    t.badOffset = u.badOffset;
    if (u.result == BoundedReadResult::ok)
        t.text = utf8String (text, size);
    return t;
}

// Reads the file (at most maxBytes + 1 bytes) into the buffer; ok, or why not (with the
// errno of an open or read that failed).
BoundedReadResult readCapped (const juce::File& file, juce::int64 maxBytes, std::string& data, int& error)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return BoundedReadResult::notFound;

    // Non-blocking open, then fstat on the same descriptor: a FIFO can neither
    // stall the open nor be swapped in between the check and the read.
    ScopedFd fd (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));

    if (fd.fd < 0)
    {
        error = errno;
        // A name too long or a loop of links is a cause of its own, not a missing file.
        if (errno == ENOENT || errno == ENOTDIR)
            return BoundedReadResult::notFound;

        // Opening a folder read-only works on Linux, but a socket, say, fails:
        // tell "something else is there" from "cannot be read".
        struct stat info {};
        if (::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            return BoundedReadResult::notARegularFile;
        return BoundedReadResult::unreadable;
    }

    struct stat info {};

    if (::fstat (fd.fd, &info) != 0)
    {
        error = errno;
        return BoundedReadResult::unreadable;
    }

    if (! S_ISREG (info.st_mode))
        return BoundedReadResult::notARegularFile;

    if ((juce::int64) info.st_size > maxBytes)
        return BoundedReadResult::tooLarge;

    // The size reported can be wrong (growing files, pseudo-files that report 0),
    // so the read itself stops one byte past the cap.
    const auto limit = (size_t) maxBytes + 1;
    data.reserve (std::min (limit, (size_t) info.st_size + 1));
    adviseHugePages (data.data(), data.capacity());
    data.resize (std::min (limit, (size_t) info.st_size + 1));
    size_t used = 0;

    while (used < limit)
    {
        if (used == data.size())
            data.resize (std::min (limit, data.size() * 2 + 4096));

        const auto got = ::read (fd.fd, data.data() + used, data.size() - used);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return BoundedReadResult::unreadable;
        }

        if (got == 0)
            break;

        used += (size_t) got;
    }

    if ((juce::int64) used > maxBytes)
        return BoundedReadResult::tooLarge;

    data.resize (used);
    return BoundedReadResult::ok;
}
} // namespace

BoundedText decodeStrictText (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto encoding = encodingOf (bytes, numBytes);

    if (encoding == Encoding::utf16LittleEndian || encoding == Encoding::utf16BigEndian)
    {
        const auto u = decodeUtf16 (bytes, numBytes, encoding == Encoding::utf16BigEndian);
        return asString (u, u.text.data(), u.text.size());
    }
    // The bytes are checked here, so JUCE only ever copies well-formed UTF-8.
    const size_t start = encoding == Encoding::utf8WithMark ? 3 : 0;
    return asString (checkUtf8 (bytes, numBytes, start), reinterpret_cast<const char*> (bytes + start), numBytes - start);
}

BoundedUtf8 readBoundedUtf8File (const juce::File& file, juce::int64 maxBytes)
{
    std::string data;
    int error = 0;
    if (const auto why = readCapped (file, maxBytes, data, error); why != BoundedReadResult::ok)
    {
        auto t = failure (why);
        t.systemErrorCode = error;
        return t;
    }

    const auto* bytes = reinterpret_cast<const juce::uint8*> (data.data());
    const auto encoding = encodingOf (bytes, data.size());
    if (encoding == Encoding::utf16LittleEndian || encoding == Encoding::utf16BigEndian)
        return decodeUtf16 (bytes, data.size(), encoding == Encoding::utf16BigEndian);

    auto t = checkUtf8 (bytes, data.size(), encoding == Encoding::utf8WithMark ? 3 : 0);
    if (t.result == BoundedReadResult::ok)
    {
        if (encoding == Encoding::utf8WithMark)
            data.erase (0, 3);
        t.text = std::move (data);
    }
    return t;
}

BoundedText readBoundedTextFile (const juce::File& file, juce::int64 maxBytes)
{
    std::string data;
    int error = 0;
    if (const auto why = readCapped (file, maxBytes, data, error); why != BoundedReadResult::ok)
    {
        auto t = failure<BoundedText> (why);
        t.systemErrorCode = error;
        return t;
    }
    return decodeStrictText (data.data(), data.size());
}
