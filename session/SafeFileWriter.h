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

/** The message of a failed save, in Korean: cannotSave ("파일을 저장할 수 없습니다."), then the
    cause in the words every writer uses (failureSentence), with what to do for a full disk,
    and, when the target is still there, that the earlier file is kept. The hint (may be
    empty) stays where no cause can be named or the system's own reason is shown. UTF-8 texts. */
juce::String saveFailedMessage (const AtomicWrite& w, const char* cannotSave, const char* hint);

} // namespace Session
