#pragma once

#include <juce_core/juce_core.h>
#include <cmath>

/** The value with a fixed number of decimals, halves rounded away from zero
    (-0.25 with one decimal reads "-0.3", not the round-half-even "-0.2"). */
inline juce::String formatDecimals (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale) / scale;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, decimals);
}

/** The value truncated toward zero as a decimal integer (1999.7 reads "1999"); a value
    beyond the integer range, or not finite, stays as juce::String writes it. */
inline juce::String formatTruncated (double value)
{
    if (std::isfinite (value) && std::abs (value) < 9.0e18)
        return juce::String ((juce::int64) value);
    return juce::String (value);
}
