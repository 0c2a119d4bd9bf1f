#pragma once

#include <juce_core/juce_core.h>

/** Outcome of reading a text file through a size cap. */
enum class BoundedReadResult
{
    ok,
    notARegularFile, // missing, a folder, a device, a FIFO, a socket, or unreadable
    tooLarge         // more than the cap
};

/** Reads a regular file of at most maxBytes as text, decoded the way
    juce::File::loadFileAsString decodes it (UTF-8, or UTF-16 with a
    byte-order mark). Never blocks on a FIFO or device and never reads more
    than maxBytes + 1 bytes, whatever the file claims or grows to. */
BoundedReadResult readBoundedTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text);
