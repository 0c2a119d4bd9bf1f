#pragma once

#include <juce_core/juce_core.h>

/** Outcome of replacing a file's content whole. */
enum class AtomicWriteResult
{
    ok,
    readOnly,        // the file exists and has no write permission: left alone
    notARegularFile, // a folder, device, FIFO or socket is there: left alone
    failed           // the folder could not be made, or writing or renaming failed
};

struct AtomicWrite
{
    AtomicWriteResult result = AtomicWriteResult::failed;
    juce::File target;        // the file written (a symbolic link's final target)
    juce::String systemError; // the system's reason for a failure, when it gave one
};

/** Replaces a file's content with the bytes: they go to a temporary file beside
    it, which is flushed and renamed over it, so a reader sees the old or the new
    content and never a mixture. A symbolic link is followed and stays a link;
    its target is replaced. A read-only file, or something that is not a regular
    file, is refused rather than replaced. A new file's folder is created. */
AtomicWrite writeFileAtomically (const juce::File& file, const void* data, size_t numBytes);
