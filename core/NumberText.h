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
