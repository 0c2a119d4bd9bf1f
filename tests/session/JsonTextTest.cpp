#include <gtest/gtest.h>

#include "session/JsonText.h"

#include <cmath>

namespace
{
bool parses (const std::string& text, Session::JsonValue& v, Session::JsonLimits limits = {})
{
    std::string error;
    return Session::parseJson (text.data(), text.size(), v, error, limits);
}
} // namespace

TEST (JsonTextTest, WriterEscapesOnlyWhatJsonRequires)
{
    Session::JsonWriter w;
    w.string (juce::String::fromUTF8 ("a\a\x1f\"\\\t\r\n/한글 é"));
    // A bell is \u0007 (JUCE 7 writes "\a", which no JSON reader accepts); non-ASCII stays raw.
    EXPECT_EQ (w.text(), "\"a\\u0007\\u001f\\\"\\\\\\t\\r\\n/한글 é\"");
}

TEST (JsonTextTest, ReaderAcceptsStandardJsonOnly)
{
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        { "{}", true }, { " [1, -0, 2.5e-3, 1E+2, true, false, null, \"x\"] ", true },
        { "{\"a\": {\"b\": []}}", true }, { "\"\\ud83d\\ude00\"", true },
        { "01", false }, { "1.", false }, { ".5", false }, { "+1", false }, { "1e", false }, { "-", false },
        { "[1,]", false }, { "{\"a\":1,}", false }, { "{'a':1}", false }, { "[1 2]", false }, { "{} x", false },
        { "\"tab\there\"", false }, { "\"\\x\"", false }, { "\"\\u12\"", false }, { "\"\\u0000\"", false },
        { "NaN", false }, { "Infinity", false }, { "\"\xc0\xaf\"", false }, { "\"\xed\xa0\x80\"", false },
        { "\"\xf4\x90\x80\x80\"", false }, { "\"\xe2\x82\"", false }, { "", false }, { "tru", false },
    };
    for (const auto& c : cases)
    {
        Session::JsonValue v;
        EXPECT_EQ (parses (c.text, v), c.ok) << c.text;
    }
}

TEST (JsonTextTest, ReaderDecodesEscapesAndNumbers)
{
    Session::JsonValue v;
    ASSERT_TRUE (parses ("{\"s\": \"\\ud83d\\ude00 \\ud800 \\u00e9\", \"n\": 1e999, \"m\": -12, \"s\": 2}", v));
    ASSERT_EQ (v.members.size(), 4u);
    EXPECT_EQ (v.members[0].second.text, "\xf0\x9f\x98\x80 \xef\xbf\xbd \xc3\xa9");
    EXPECT_TRUE (std::isinf (v.find ("n")->number));
    EXPECT_TRUE (v.find ("m")->integral);
    EXPECT_EQ (v.find ("m")->number, -12.0);
    // A repeated name: the last one counts.
    EXPECT_EQ (v.find ("s")->number, 2.0);
}

TEST (JsonTextTest, LimitsStopDeepNestingAndTooManyValues)
{
    Session::JsonValue v;
    EXPECT_TRUE (parses (std::string (32, '[') + std::string (32, ']'), v));
    EXPECT_FALSE (parses (std::string (33, '[') + std::string (33, ']'), v));
    EXPECT_FALSE (parses (std::string (1000000, '['), v));

    Session::JsonLimits small;
    small.maxValues = 4;
    EXPECT_TRUE (parses ("[1, 2, 3]", v, small));
    EXPECT_FALSE (parses ("[1, 2, 3, 4]", v, small));
}
