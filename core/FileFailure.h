#pragma once

#include <juce_core/juce_core.h>

/** Why a file could not be written or read. Every writer and reader of the program
    takes its cause from the same classification, and says it in the same words. */
enum class FileFailure
{
    none,                // nothing failed
    readOnlyFile,        // the file is there but may not be changed (no write bits, immutable)
    folderInTheWay,      // a folder stands at the file's path
    notARegularFile,     // a device, FIFO or socket stands there
    missingFolder,       // the folder meant to hold the file does not exist
    missingFile,         // nothing at the path to read
    noPermission,        // the folder may not be written in, or the file may not be read
    folderNotSearchable, // a folder on the way to the file may not be entered (EACCES above it)
    notPermitted,        // the system forbids the operation itself (EPERM: a sticky folder, say)
    nameTooLong,         // a name in the path is longer than the file system allows (ENAMETOOLONG)
    linkLoop,            // the path's symbolic links lead round in a loop (ELOOP)
    linkFolderMissing,   // a symbolic link points into a folder that does not exist
    readOnlyFileSystem,  // the disk holding it is mounted read-only
    diskFull,            // no space left (ENOSPC)
    quotaUsedUp,         // the user's disk quota is used up (EDQUOT)
    ioError,             // the device failed to read or write (EIO)
    other,               // another reason the system gave: its own words are shown
    unknown              // it failed, and neither the system nor the path tells why
};

enum class FileAccess { writing, reading };

/** What stands at a path, as far as a failure's cause depends on it. */
struct PathFacts
{
    enum class Kind { absent, regularFile, folder, other };
    Kind kind = Kind::absent;
    bool writable = true;    // a regular file whose content may be changed: write bits set, and the
                             // system allows it (not immutable, not on a read-only file system)
    bool folderThere = true; // the folder that holds the path exists as a folder
    bool folderWritable = true; // that folder, or the nearest one above it that exists, may be written in
    bool pathSearchable = true; // every folder on the way to the path may be entered
    bool throughLink = false;   // the path is a symbolic link: the facts are its final target's
};

/** Looks at the path; a symbolic link is followed to its final target (see followLinks). */
PathFacts pathFactsOf (const juce::File& file);

/** Follows a chain of symbolic links at the file's own name to the file at its end, which may
    not exist; the file itself when it is no link. Each link's text is read as the system reads
    it: from the real folder the link lies in, name by name, so ".." climbs from a linked
    folder's real place and never cancels a folder that is not there. False, with the errno and
    the file as far as it was followed, when the chain cannot be followed to its end: ELOOP,
    ENAMETOOLONG, or the errno of a folder on the way that is not there or may not be entered
    (ENOENT, ENOTDIR, EACCES), the file then being in that folder. */
bool followLinks (juce::File& file, int& systemError);

/** The cause of a failed write. The failing call's errno (0 when none) decides it; the
    target's facts only refine it (EACCES on the file itself or on a folder above it, a
    missing folder behind a link), and stand alone where the system gave no errno. */
FileFailure classifyWriteFailure (int systemError, const PathFacts& target);

/** The cause of a failed read from the failing call's errno (0 when none) and the file's facts. */
FileFailure classifyReadFailure (int systemError, const PathFacts& file);

/** Opens the file without blocking (a FIFO or device is not read) and reads its first byte:
    none when that works (an empty file included), else the cause; the system's words for it
    go to systemReason when given. */
FileFailure readFailureOf (const juce::File& file, juce::String* systemReason = nullptr);

/** The cause as one Korean sentence, e.g. "읽기 전용 파일입니다."; the system's reason is shown
    for other. Empty for none and unknown. UTF-8 texts. */
juce::String failureSentence (FileFailure cause, FileAccess access, const juce::String& systemReason = {});

/** The same cause in English words, without capital or full stop, for the English screens,
    e.g. "the file is read-only". Empty for none and unknown. */
juce::String failureWords (FileFailure cause, FileAccess access, const juce::String& systemReason = {});

/** The system's text for an errno value; empty for 0. */
juce::String systemErrorText (int systemError);
