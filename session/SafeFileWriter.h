#pragma once

#include "core/AtomicFile.h"

#include <juce_core/juce_core.h>
#include <string>

namespace Session
{

/** Writes the text to the target as UTF-8 without a byte-order mark, every line
    feed written as CR LF (CR LF pairs and lone CRs stay as they are), through the
    program's atomic writer: a temporary file beside the target replaces it, a
    symbolic link is followed, a read-only file is refused, a missing folder is not
    made. On failure an existing target is left as it was. */
AtomicWrite writeTextFile (const juce::String& text, const juce::File& target);

/** The same for a text already in UTF-8. */
AtomicWrite writeTextFile (const std::string& utf8, const juce::File& target);

/** Replaces the target by the bytes through the same writer. */
AtomicWrite writeBinaryFile (const juce::MemoryBlock& bytes, const juce::File& target);

inline bool succeeded (const AtomicWrite& w) { return w.result == AtomicWriteResult::ok; }

/** The message of a failed save, in Korean: cannotSave ("파일을 저장할 수 없습니다."), then,
    when the disk had no room, that cause (and that an earlier file is still there),
    otherwise the hint (may be empty). Texts are UTF-8. */
juce::String saveFailedMessage (const AtomicWrite& w, const char* cannotSave, const char* hint);

} // namespace Session
