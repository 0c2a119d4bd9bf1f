#pragma once

#include <juce_core/juce_core.h>

namespace velq::test
{
/** A file under tests/fixtures in the source tree (also the fuzzers' seed inputs). */
inline juce::File fixtureFile (const juce::String& relativePath)
{
    return juce::File (VELQ_TEST_FIXTURES).getChildFile (relativePath);
}
} // namespace velq::test
