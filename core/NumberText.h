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

/** The number at the start of a text, read as juce::String::getDoubleValue reads it
    (trailing text ignored, 0 when there is no number), but safe for any text: an
    exponent of more than nine digits, which overflows the framework's int, is read
    as nine nines, which gives the same infinity or zero. */
inline double readLeadingDouble (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;
    while (p.isDigit())
        ++p;
    if (*p == '.')
        for (++p; p.isDigit(); ++p) {}

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        if (*q == '-' || *q == '+')
            ++q;
        while (*q == '0')
            ++q;

        const auto digits = q;
        int count = 0;
        for (; q.isDigit() && count <= 9; ++q)
            ++count;

        if (count > 9)
            return (juce::String (text.getCharPointer(), digits) + "999999999").getDoubleValue();
    }

    return text.getDoubleValue();
}
