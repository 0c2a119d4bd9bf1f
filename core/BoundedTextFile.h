#pragma once

#include <juce_core/juce_core.h>
#include <string>

/** Outcome of reading a text file through a size cap. */
enum class BoundedReadResult
{
    ok,
    notFound,        // empty path, or nothing there
    notARegularFile, // a folder, a device, a FIFO or a socket
    unreadable,      // it cannot be opened or read (permissions, I/O error, a name too long, a loop of links)
    tooLarge,        // more than the cap
    invalidText,     // not valid UTF-8 (or UTF-16 after a byte-order mark): bad, overlong or surrogate sequences
    containsNul      // a NUL character, which text files never hold
};

/** Text decoded from a file's bytes, or why it could not be. */
struct BoundedText
{
    BoundedReadResult result = BoundedReadResult::notFound;
    juce::String text;            // the whole text when result is ok
    juce::int64 badOffset = -1;   // byte offset of the offending byte for invalidText and containsNul
    int systemErrorCode = 0;      // the errno of the open or read that failed, when one did
};

/** Text read from a file as UTF-8 bytes (no juce::String made), or why it could not be. */
struct BoundedUtf8
{
    BoundedReadResult result = BoundedReadResult::notFound;
    std::string text;             // UTF-8 without a byte-order mark when result is ok
    juce::int64 badOffset = -1;   // as in BoundedText
    int systemErrorCode = 0;      // as in BoundedText
};

/** Decodes bytes strictly: UTF-16 (either byte order) after its byte-order mark,
    otherwise UTF-8 with an optional byte-order mark skipped. Overlong forms,
    surrogates, code points above U+10FFFF, truncated sequences and NUL characters
    are refused. Linear in the size. */
BoundedText decodeStrictText (const void* data, size_t numBytes);

/** Reads a regular file of at most maxBytes and decodes it with decodeStrictText.
    Opened without blocking (a FIFO or device cannot stall it) and checked on the
    same descriptor; never reads more than maxBytes + 1 bytes, whatever the file
    claims or grows to. */
BoundedText readBoundedTextFile (const juce::File& file, juce::int64 maxBytes);

/** The same read and checks, giving UTF-8 bytes; the file's bytes are checked where
    they were read and not copied again when they are UTF-8 already. */
BoundedUtf8 readBoundedUtf8File (const juce::File& file, juce::int64 maxBytes);
