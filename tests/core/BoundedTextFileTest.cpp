/*
 * Tests a strict text decoder and two capped file readers. Table-driven cases pass raw bytes to
 * decodeStrictText and check its verdict, the byte offset of the first fault and the decoded text.
 * The file tests build FIFOs, sockets, dangling links, oversized and permissionless files in a
 * TempFolder, and check the verdict readBoundedTextFile gives for each. The last test writes every
 * case to disk. It then requires readBoundedUtf8File and readBoundedTextFile to agree on verdict,
 * offset and text.
 */
#include <gtest/gtest.h>

#include "core/BoundedTextFile.h"
#include "tests/core/TempFolder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// One decoder expectation: the input bytes, the verdict, the offset of the first offending byte
// and, only when the verdict is ok, the expected text.
struct DecodeCase
{
    const char* name;
    std::string bytes;
    BoundedReadResult result;
    juce::int64 badOffset;      // -1 when ok
    const char* expectedUtf8;   // the decoded text when ok
};

// Builds a string byte by byte from integers, so values above 127 and embedded zeros survive,
// which a string literal would end at or need escapes for.
std::string bytesOf (std::initializer_list<int> values)
{
    std::string s;
    for (auto v : values)
        s += (char) v;
    return s;
}
} // namespace

TEST (BoundedTextDecode, StrictUtf8AndUtf16)
{
    using R = BoundedReadResult;
    // Offsets count bytes from the start of the input, marks included. "Sens Factor=" is 12 bytes,
    // so its fault is at 12. "20 1\n" is 5 bytes, so the NUL is at 5, and that string is built
    // with an explicit length of 10 to keep the NUL. In the UTF-16 NUL case, the 2-byte mark plus
    // one 2-byte unit puts the fault at 4.
    const DecodeCase cases[] = {
        { "ascii",                 "20 1.5\n",                                 R::ok, -1, "20 1.5\n" },
        { "empty",                 "",                                         R::ok, -1, "" },
        { "Korean",                "\xec\xa0\x90 1",                           R::ok, -1, "\xec\xa0\x90 1" },
        { "4-byte sequence",       "a\xf0\x9f\x8e\xa4",                        R::ok, -1, "a\xf0\x9f\x8e\xa4" },
        { "UTF-8 mark skipped",    "\xef\xbb\xbfx",                            R::ok, -1, "x" },
        { "UTF-16 LE",             bytesOf ({ 0xff, 0xfe, 'h', 0, 0x50, 0xc8 }), R::ok, -1, "h\xec\xa1\x90" },
        { "UTF-16 BE",             bytesOf ({ 0xfe, 0xff, 0, 'h', 0xd8, 0x3c, 0xdf, 0xa4 }), R::ok, -1, "h\xf0\x9f\x8e\xa4" },
        { "overlong 4 bytes",      "Sens Factor=\xf0\x80\x81\x81",             R::invalidText, 12, nullptr },
        { "overlong NUL",          "ab\xc0\x80",                               R::invalidText, 2, nullptr },
        { "overlong 3 bytes",      "\xe0\x80\xaf",                             R::invalidText, 0, nullptr },
        { "surrogate",             "x\xed\xa0\x80",                            R::invalidText, 1, nullptr },
        { "above U+10FFFF",        "\xf4\x90\x80\x80",                         R::invalidText, 0, nullptr },
        { "truncated at the end",  "12\xe2\x82",                               R::invalidText, 2, nullptr },
        { "lone continuation",     "1\x80",                                    R::invalidText, 1, nullptr },
        { "byte FF",               "<PROPERTIES>\xff",                         R::invalidText, 12, nullptr },
        { "Latin-1 degree sign",   "20\xb0",                                   R::invalidText, 2, nullptr },
        { "NUL",                   std::string ("20 1\n\0" "30 2", 10),        R::containsNul, 5, nullptr },
        { "UTF-16 NUL",            bytesOf ({ 0xff, 0xfe, 'a', 0, 0, 0 }),       R::containsNul, 4, nullptr },
        { "UTF-16 odd length",     bytesOf ({ 0xff, 0xfe, 'a', 0, 'b' }),        R::invalidText, 4, nullptr },
        { "UTF-16 lone high",      bytesOf ({ 0xff, 0xfe, 0x3c, 0xd8, 'a', 0 }), R::invalidText, 2, nullptr },
        { "UTF-16 lone low",       bytesOf ({ 0xfe, 0xff, 0xdf, 0xa4 }),         R::invalidText, 2, nullptr },
        { "UTF-16 high at the end", bytesOf ({ 0xff, 0xfe, 0x3c, 0xd8 }),        R::invalidText, 2, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = decodeStrictText (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (decoded.result, c.result);
        EXPECT_EQ (decoded.badOffset, c.badOffset);
        // On any failure the decoder must return empty text, not a partial prefix.
        if (c.expectedUtf8 != nullptr)
            EXPECT_EQ (decoded.text, juce::String::fromUTF8 (c.expectedUtf8));
        else
            EXPECT_TRUE (decoded.text.isEmpty());
    }
}

// Buffers sized exactly (as a file's bytes are): nothing is read past their end.
TEST (BoundedTextDecode, ByteOrderMarkAloneInAnExactBuffer)
{
    // A lone UTF-8 mark, a lone UTF-16 little-endian mark, and a UTF-8 mark followed by '7'. Only
    // the 4-byte buffer has text after its mark.
    for (const auto& bytes : { std::vector<juce::uint8> { 0xef, 0xbb, 0xbf }, std::vector<juce::uint8> { 0xff, 0xfe },
                               std::vector<juce::uint8> { 0xef, 0xbb, 0xbf, '7' } })
    {
        // A heap copy of exactly the input length, so any read past the end touches memory outside
        // the allocation.
        const auto copy = std::make_unique<juce::uint8[]> (bytes.size());
        std::copy (bytes.begin(), bytes.end(), copy.get());
        const auto decoded = decodeStrictText (copy.get(), bytes.size());
        EXPECT_EQ (decoded.result, BoundedReadResult::ok);
        EXPECT_EQ (decoded.text, bytes.size() == 4 ? "7" : "");
    }
}

// Every well-formed code point of UTF-8 round-trips; the decoder and JUCE agree on it.
TEST (BoundedTextDecode, EveryCodePointRoundTrips)
{
    std::string all;
    // Takes every code point below 0x3000, then samples every 97th one up to 0x10FFFF to keep the
    // input small.
    for (juce::juce_wchar c = 1; c <= 0x10ffff; c += (c < 0x3000 ? 1 : 97))
    {
        // Surrogate code points are not valid scalar values and cannot be encoded as well-formed
        // UTF-8.
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        char buffer[8] = {};
        // The buffer is zeroed and 8 bytes long, more than the at most 4 bytes one code point
        // needs; only the n encoded bytes are appended.
        const auto n = juce::CharPointer_UTF8 (buffer).getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (buffer).write (c);
        all.append (buffer, n);
    }

    const auto decoded = decodeStrictText (all.data(), all.size());
    ASSERT_EQ (decoded.result, BoundedReadResult::ok);
    // Byte counts are compared first, so a missing or extra character shows up as a count
    // difference before the full comparison.
    EXPECT_EQ (decoded.text.getNumBytesAsUTF8(), all.size());
    EXPECT_EQ (std::string (decoded.text.toRawUTF8()), all);
}

TEST (BoundedTextFile, PathsThatAreNotRegularFiles)
{
    TempFolder temp;
    const auto fifo = temp.file ("pipe");
    // A FIFO opened for reading could block, so the reader has to reject it as not a regular file.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    temp.file ("folder").createDirectory();

    // A listening socket cannot be opened at all: it must still read as "not a file".
    const auto socketPath = temp.file ("sock");
    const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (s, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketPath.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    // Binding the socket creates its file at socketPath.
    ASSERT_EQ (::bind (s, (sockaddr*) &address, sizeof (address)), 0);

    const auto link = temp.file ("dangling");
    // The link target is relative and does not exist, so following the link finds nothing and it
    // must read as notFound, not as a non-file.
    ASSERT_EQ (::symlink ("nowhere", link.getFullPathName().toRawUTF8()), 0);

    using R = BoundedReadResult;
    // /dev/zero and /dev/null are character devices; a path under a missing folder is notFound
    // like a plain missing file.
    const std::pair<juce::File, R> cases[] = {
        { fifo, R::notARegularFile },              { temp.file ("folder"), R::notARegularFile },
        { juce::File ("/dev/zero"), R::notARegularFile }, { juce::File ("/dev/null"), R::notARegularFile },
        { socketPath, R::notARegularFile },        { temp.file ("missing"), R::notFound },
        { temp.file ("missing/below"), R::notFound }, { link, R::notFound }, { juce::File(), R::notFound },
    };

    for (const auto& [file, expected] : cases)
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_EQ (readBoundedTextFile (file, 1024).result, expected);
    }
    ::close (s);
}

TEST (BoundedTextFile, ReadsUpToTheCapAndNoFurther)
{
    TempFolder temp;
    const auto file = temp.file ("ten.txt");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    // The cap is inclusive: a 10-byte file reads fully with a cap of 10 and is tooLarge with a cap
    // of 9.
    EXPECT_EQ (readBoundedTextFile (file, 10).text, "0123456789");
    EXPECT_EQ (readBoundedTextFile (file, 9).result, BoundedReadResult::tooLarge);

    // A pseudo-file reports size 0 but has content: the read itself is capped.
    const auto proc = readBoundedTextFile (juce::File ("/proc/self/status"), 16);
    EXPECT_EQ (proc.result, BoundedReadResult::tooLarge);
    // With a 1 MiB cap (1 << 20 bytes) the same pseudo-file fits and reads ok.
    EXPECT_EQ (readBoundedTextFile (juce::File ("/proc/self/status"), 1 << 20).result, BoundedReadResult::ok);
}

TEST (BoundedTextFile, FileWithoutReadPermissionIsUnreadable)
{
    // Permission bits do not stop root, so under root the read would succeed and the check would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";

    TempFolder temp;
    const auto file = temp.file ("secret.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EQ (readBoundedTextFile (file, 100).result, BoundedReadResult::unreadable);
}

// The UTF-8 read gives the bytes the text read gives as a String, with the same
// verdicts: checked eight bytes at a time, a bad byte is found wherever it falls.
TEST (BoundedTextFile, Utf8ReadAgreesWithTheTextReadWhereverABadByteFalls)
{
    using R = BoundedReadResult;
    struct Case { std::string bytes; R result; juce::int64 badOffset; };
    std::vector<Case> cases = {
        { "plain", R::ok, -1 },
        { "\xef\xbb\xbf" "marked \xec\xa0\x90", R::ok, -1 },
        { bytesOf ({ 0xff, 0xfe, 'h', 0, 0x50, 0xc8 }), R::ok, -1 },
        { bytesOf ({ 0xfe, 0xff, 0, 'h', 0xd8, 0x3c, 0xdf, 0xa4 }), R::ok, -1 },
        { bytesOf ({ 0xff, 0xfe, 0x3c, 0xd8 }), R::invalidText, 2 },
    };
    // 32 bytes, so a fault placed at offsets 0 to 19 lands at every position within an 8-byte
    // group and across group boundaries. Each offset adds four cases.
    const std::string run = "0123456789abcdefghijklmnopqrstuv";
    for (int at = 0; at < 20; ++at)
    {
        const auto prefix = run.substr (0, (size_t) at), suffix = run.substr ((size_t) at);
        cases.push_back ({ prefix + std::string (1, '\0') + suffix, R::containsNul, at });
        cases.push_back ({ prefix + "\x80" + suffix, R::invalidText, at });
        cases.push_back ({ prefix + "\xed\x95\x9c" + suffix, R::ok, -1 });
        // The leading 3-byte UTF-8 mark shifts the rejected two-byte sequence, so with at = 5 it
        // is reported at offset 8.
        cases.push_back ({ "\xef\xbb\xbf" + prefix + "\xc0\xaf" + suffix, R::invalidText, at + 3 });
    }

    TempFolder temp;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (i);
        // Each case gets its own file, case0, case1 and so on; case0 is reused below.
        const auto file = temp.file ("case" + juce::String ((int) i));
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto bytes = readBoundedUtf8File (file, 1024);
        const auto text = readBoundedTextFile (file, 1024);
        EXPECT_EQ (bytes.result, c.result);
        EXPECT_EQ (bytes.badOffset, c.badOffset);
        EXPECT_EQ (text.result, c.result);
        EXPECT_EQ (text.badOffset, c.badOffset);
        EXPECT_EQ (bytes.text, text.text.toStdString());
        // The raw-bytes check applies only to ok input with no UTF-8 mark and a first byte below
        // 0xfe, which excludes the UTF-16 cases that start with a 0xff or 0xfe mark byte.
        if (c.result == R::ok && c.bytes.rfind ("\xef\xbb\xbf", 0) != 0 && c.bytes.size() > 0 && (unsigned char) c.bytes[0] < 0xfe)
        {
            EXPECT_EQ (bytes.text, c.bytes) << "UTF-8 is handed over as it was read";
        }
    }

    // case0 holds "plain", 5 bytes, which is over the cap of 4.
    EXPECT_EQ (readBoundedUtf8File (temp.file ("case0"), 4).result, R::tooLarge);
    EXPECT_EQ (readBoundedUtf8File (temp.file ("missing"), 4).result, R::notFound);
    EXPECT_EQ (readBoundedUtf8File (temp.folder, 4).result, R::notARegularFile);
}
