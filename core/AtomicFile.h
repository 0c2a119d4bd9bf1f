#pragma once

#include "core/FileFailure.h"

#include <juce_core/juce_core.h>

/** Outcome of replacing a file's content whole. */
enum class AtomicWriteResult
{
    ok,
    readOnly,        // the file exists and may not be changed (no write bits, immutable): left alone
    notARegularFile, // a folder, device, FIFO or socket is there: left alone
    failed           // the folder could not be made, or writing or renaming failed
};

struct AtomicWrite
{
    AtomicWriteResult result = AtomicWriteResult::failed;
    juce::File target;        // the file written (a symbolic link's final target)
    juce::String systemError; // the system's reason for a failure, when it gave one
    int systemErrorCode = 0;  // its errno value; 0 when none was given
    FileFailure cause = FileFailure::unknown; // why it failed (none when it did not)

    /** Whether the write failed for want of space: the disk is full (ENOSPC) or the
        user's disk quota is used up (EDQUOT). */
    bool outOfSpace() const noexcept;
};

/** A failed write to the file (a symbolic link is followed to its target, or as far as the
    system reaches: into the folder on the way that is not there), its cause classified from
    the errno and the path's state now. */
AtomicWrite failedWrite (AtomicWriteResult why, const juce::File& file, int systemError);

/** Whether a write makes the folders a new file needs. */
enum class MissingFolders { make, refuse };

/** Replaces a file's content with the bytes: they go to a temporary file beside
    it, which is flushed and renamed over it, so a reader sees the old or the new
    content and never a mixture. A symbolic link is followed and stays a link;
    its target is replaced. A read-only file, or something that is not a regular
    file, is refused rather than replaced. A new file's folders are made when asked,
    but never those of a symbolic link's target. A new file gets the mode any tool
    gives one (0666 less the umask); a replaced file keeps its mode.
    Nothing else in the folder is removed but what a killed write to the same file
    left behind under this writer's own temporary name (see isUnfinishedWriteOf). */
AtomicWrite writeFileAtomically (const juce::File& file, const void* data, size_t numBytes,
                                 MissingFolders folders = MissingFolders::make);

/** Whether a file name in the target's folder is one this writer gives its temporary
    file for that target: "." + the target's name + "~velq-unfinished-save-" + six
    letters or digits. No user's file carries such a name; any other, however much
    it looks like a temporary file, is the user's. */
bool isUnfinishedWriteOf (const juce::String& name, const juce::File& target);
