/*
 * Table-driven tests of three text helpers for typed fields and counts. readTypedNumber gives a
 * number only when the text holds a plain decimal number, optionally followed by the field's unit.
 * typedValueInRange limits that number to a field's range, or gives back the held value when there
 * is no number. countOf joins a count to its noun. Each row is checked on its own, and the row's
 * input is named in any failure message.
 */
#include <gtest/gtest.h>

#include "core/NumberText.h"

#include <cmath>
#include <limits>

namespace
{
// Expected when the typed exponent overflows a double; it is negated for the overflowing negative
// case.
const double inf = std::numeric_limits<double>::infinity();
}

TEST (NumberText, TypedTextIsANumberOnlyWhenItHoldsNothingElseThanTheFieldsUnit)
{
    // The cases show the unit matches whatever its case and with or without its leading space:
    // "-12.5dbfs" against " dBFS" reads -12.5. A bare number with no unit is accepted, while a
    // different unit ("kHz", "ms") is not.
    struct Case { const char* text; const char* unit; std::optional<double> expected; };
    const Case cases[] = {
        { "-20", "", -20.0 },
        { "  +3.5  ", "", 3.5 },
        { ".5", "", 0.5 },
        { "7.", "", 7.0 },
        { "-1e9", "", -1.0e9 },
        { "2.5E-3", "", 0.0025 },
        { "1e999", "", inf },
        { "-1e99999999999", "", -inf },
        { "-12.5 dBFS", " dBFS", -12.5 },
        { "-12.5dbfs", " dBFS", -12.5 },
        { "3 dB", "dB", 3.0 },
        { "3", "dB", 3.0 },
        // No number: the field keeps what it had.
        { "", "", std::nullopt },
        { "   ", "", std::nullopt },
        { "abc", "", std::nullopt },
        { "-", "", std::nullopt },
        { ".", "", std::nullopt },
        { "+-3", "", std::nullopt },
        { "12abc", "", std::nullopt },
        { "1,5", "", std::nullopt },
        { "2 kHz", "Hz", std::nullopt },
        { "1e", "", std::nullopt },
        { "0x10", "", std::nullopt },
        { "nan", "", std::nullopt },
        { "inf", "", std::nullopt },
        { "dB", "dB", std::nullopt },
        { "3 ms", " dBFS", std::nullopt },
    };
    for (const auto& c : cases)
    {
        // The quotes tell apart cases that differ only in spaces, such as "" and "   ".
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        const auto got = readTypedNumber (c.text, c.unit);
        // ASSERT leaves the whole test on a mismatch, so neither optional is dereferenced while
        // empty.
        ASSERT_EQ (got.has_value(), c.expected.has_value());
        if (got.has_value())
        {
            // Within four ULPs, so 2.5E-3 matches 0.0025 despite rounding; two equal infinities
            // also compare equal.
            EXPECT_DOUBLE_EQ (*got, *c.expected);
        }
    }
}

TEST (NumberText, TypedValueIsLimitedToTheNearerEndOrKeepsThePrevious)
{
    // The rows trace the rule: -1e9 and -40.0001 lie below -40 and give -40, while 0 and 99999 lie
    // above -6 and give -6. Text with no number gives back the held -20.
    struct Case { const char* text; double expected; };
    // A field over -40..-6 that holds -20.
    const Case cases[] = {
        { "-12", -12.0 },
        { "-1e9", -40.0 },
        { "99999", -6.0 },
        { "0", -6.0 },
        { "-40.0001", -40.0 },
        { "1e999", -6.0 },
        { "-1e999", -40.0 },
        { "abc", -20.0 },
        { "", -20.0 },
        { "-", -20.0 },
    };
    // Exact equality on doubles holds because each expected value is the typed number unchanged or
    // one of the range ends.
    for (const auto& c : cases)
        EXPECT_EQ (typedValueInRange (c.text, -20.0, -40.0, -6.0), c.expected) << c.text;
}

// A count reads in good English: the noun singular for exactly one, plural otherwise.
TEST (NumberText, ACountTakesItsNounInTheNumberItNeeds)
{
    // An empty plural leaves countOf to form it; the cases show it adds "s" to the last word, as
    // in "measured channels".
    struct Case { juce::int64 count; const char* singular; const char* plural; const char* text; };
    const Case cases[] = {
        { 0, "band", "", "0 bands" },
        { 1, "band", "", "1 band" },
        { 2, "band", "", "2 bands" },
        { -1, "band", "", "-1 bands" },
        { 1, "measured channel", "", "1 measured channel" },
        { 31, "measured channel", "", "31 measured channels" },
        { 1, "child", "children", "1 child" },
        { 3, "child", "children", "3 children" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (countOf (c.count, c.singular, c.plural), juce::String (c.text)) << c.text;
}
