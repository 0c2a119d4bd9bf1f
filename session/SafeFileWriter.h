#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace Session
{

/** Writes the text to the target as UTF-8 without a byte-order mark, every line
    feed written as CR LF (CR LF pairs and lone CRs stay as they are), through a
    hidden temporary file beside the target that then replaces it. True when
    every byte was written and the target was replaced; on failure an existing
    target is left as it was. */
bool writeTextFile (const juce::String& text, const juce::File& target);

/** Replaces the target by the bytes through the same temporary-file rule. */
bool writeBinaryFile (const juce::MemoryBlock& bytes, const juce::File& target);

} // namespace Session
