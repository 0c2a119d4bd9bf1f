#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

/** The value with a fixed number of decimals, halves rounded away from zero
    (-0.25 with one decimal reads "-0.3", not the round-half-even "-0.2"). */
inline juce::String formatDecimals (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale) / scale;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, decimals);
}

/** A count and its noun in English, the noun singular for exactly one ("1 band", "0 bands",
    "7 bands"); the plural is the singular with "s" unless given. */
inline juce::String countOf (juce::int64 count, const juce::String& singular, const juce::String& plural = {})
{
    return juce::String (count) + " " + (count == 1 ? singular : plural.isNotEmpty() ? plural : singular + "s");
}

/** The value as it was read, in the fewest digits that read back as the same number: a
    message about a value quotes it so (7999.999 reads "7999.999", never a rounded "8000";
    1e39 reads "1e+39"; a float's -4000.0001 reads "-4000.0001"). */
template <typename Number>
juce::String formatAsRead (Number value)
{
    static_assert (std::is_floating_point_v<Number>);
    char buffer[64];
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

/** The value truncated toward zero as a decimal integer (1999.7 reads "1999"); a value
    beyond the integer range, or not finite, stays as juce::String writes it. */
inline juce::String formatTruncated (double value)
{
    if (std::isfinite (value) && std::abs (value) < 9.0e18)
        return juce::String ((juce::int64) value);
    return juce::String (value);
}

/** How long a file plays, with the precision that shows it: under a second in milliseconds
    to three significant digits ("33.4 ms", "0.0227 ms", "500 ms"), under a minute in
    seconds to a tenth ("59.9 s"), longer in whole minutes and seconds ("2 min 5 s").
    Anything not a positive finite length reads "0 ms". */
inline juce::String formatDuration (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return "0 ms";
    if (const double ms = seconds * 1000.0; ms < 1000.0)
    {
        const int decimals = std::clamp (2 - (int) std::floor (std::log10 (ms)), 0, 6);
        if (const auto text = formatDecimals (ms, decimals); text.getDoubleValue() < 1000.0)
            return text + " ms";
    }
    if (std::round (seconds * 10.0) < 600.0)
        return formatDecimals (seconds, 1) + " s";
    const auto whole = (juce::int64) std::min (std::round (seconds), 9.0e18);
    return juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s";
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

/** A number a user typed into a field: optional blanks and sign, decimal digits with an
    optional point and exponent, then optionally the field's unit (any case; blanks around
    it allowed). Anything else, an empty text included, is no number: a field never reads
    "abc" as 0, "1,5" as 1 or "2 kHz" as 2. An exponent beyond double's range gives an
    infinity, which a caller limits to its range like any other large number. */
inline std::optional<double> readTypedNumber (const juce::String& text, const juce::String& unit = {})
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto start = p;

    if (*p == '-' || *p == '+')
        ++p;

    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            ++digits;
    if (digits == 0)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        if (*q == '-' || *q == '+')
            ++q;
        if (q.isDigit())
            for (p = q; p.isDigit(); ++p) {}
    }

    const juce::String number (start, p);
    const auto rest = juce::String (p).trim();
    if (rest.isNotEmpty() && ! rest.equalsIgnoreCase (unit.trim()))
        return std::nullopt;

    return readLeadingDouble (number);
}

/** The value a typed text sets on a field over lo..hi: the typed number limited to the range
    (an infinity to its end), or previous, unchanged, when the text holds no number. */
inline double typedValueInRange (const juce::String& text, double previous, double lo, double hi,
                                 const juce::String& unit = {})
{
    if (const auto typed = readTypedNumber (text, unit))
        return juce::jlimit (lo, hi, *typed);
    return previous;
}
