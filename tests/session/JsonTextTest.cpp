/*
 * Checks the session's JSON and Base64 text layer against fixed cases and against JUCE: how the
 * writer escapes strings and formats numbers, which texts the reader accepts, how it decodes
 * escapes and numbers, its depth and value limits, member filtering and the failure kinds it
 * reports, and string reading in both copied and borrowed modes. Each test calls
 * Session::parseJson, JsonWriter, decodeBase64 or appendBase64 directly and compares the results.
 * The parses helper wraps parseJson with default limits and discards the error text. The Base64
 * test also cross-checks thousands of random texts and byte runs against juce::Base64.
 */
#include <gtest/gtest.h>

#include "session/JsonText.h"

#include <cmath>
#include <limits>

namespace
{
// Returns only whether parseJson accepted the whole text. The error message is dropped and the
// limits default to a value-initialised JsonLimits, so tests that need the failure reason call
// parseJson themselves.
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
    // Each case is a whole document and whether a strict reader must take it. The refusals cover
    // leading zeros, bare or dangling points and exponents, trailing commas, single quotes,
    // missing separators, trailing text, a raw tab inside a string, unknown or short escapes, an
    // escaped NUL, non-numeric literals, raw byte sequences the reader refuses, empty input and a
    // truncated literal.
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
        // The text is streamed on failure so a broken case names itself.
        EXPECT_EQ (parses (c.text, v), c.ok) << c.text;
    }
}

TEST (JsonTextTest, ReaderDecodesEscapesAndNumbers)
{
    Session::JsonValue v;
    // The object repeats the name "s". One string holds a valid surrogate pair, a lone high
    // surrogate and a two-byte escape, and 1e999 lies past the range of a double.
    ASSERT_TRUE (parses ("{\"s\": \"\\ud83d\\ude00 \\ud800 \\u00e9\", \"n\": 1e999, \"m\": -12, \"s\": 2}", v));
    // Duplicate names are kept as separate entries in order, so there are four members, not three.
    ASSERT_EQ (v.members.size(), 4u);
    // The pair becomes one four-byte character and the lone surrogate is replaced by a fixed
    // three-byte sequence rather than refused.
    EXPECT_EQ (v.members[0].second.text, "\xf0\x9f\x98\x80 \xef\xbf\xbd \xc3\xa9");
    // An out-of-range exponent yields infinity instead of failing the parse.
    EXPECT_TRUE (std::isinf (v.find ("n")->number));
    // integral marks a number written with no fraction or exponent.
    EXPECT_TRUE (v.find ("m")->integral);
    EXPECT_EQ (v.find ("m")->number, -12.0);
    // A repeated name: the last one counts.
    EXPECT_EQ (v.find ("s")->number, 2.0);
}

TEST (JsonTextTest, LimitsStopDeepNestingAndTooManyValues)
{
    Session::JsonValue v;
    // With default limits, 32 levels of nesting pass and 33 fail.
    EXPECT_TRUE (parses (std::string (32, '[') + std::string (32, ']'), v));
    EXPECT_FALSE (parses (std::string (33, '[') + std::string (33, ']'), v));
    // A million opening brackets with no closers must also be refused, since the depth is already
    // exceeded at the 33rd.
    EXPECT_FALSE (parses (std::string (1000000, '['), v));

    Session::JsonLimits small;
    small.maxValues = 4;
    // The array itself counts as a value: [1, 2, 3] is four values and passes at maxValues 4,
    // while [1, 2, 3, 4] is five and fails.
    EXPECT_TRUE (parses ("[1, 2, 3]", v, small));
    EXPECT_FALSE (parses ("[1, 2, 3, 4]", v, small));
}

// A filter keeps the members a reader wants; the others are still checked as JSON but cost
// no value of the limit. A refusal says which limit it was, or that the text is no JSON.
TEST (JsonTextTest, FilteredMembersAreCheckedButNotKeptAndRefusalsSayWhy)
{
    using Failure = Session::JsonFailure;
    // Keeps only members named "a". A dropped member is not kept at all, even when it contains an
    // "a" of its own.
    const Session::JsonMemberFilter onlyA = [] (std::string_view name) { return name == "a"; };
    // Four levels is exactly maxDepth below, but placed under "b" inside the root object it
    // reaches five, so it trips tooDeep even though "b" is dropped.
    const std::string deep = std::string (4, '[') + std::string (4, ']');
    struct Case { const char* what; std::string text; Session::JsonMemberFilter filter; Failure failure; };
    const Case cases[] = {
        { "others dropped", "{\"a\": 1, \"b\": [1, 2, {\"a\": 3}], \"c\": \"x\"}", onlyA, Failure::none },
        { "others counted without a filter", "{\"a\": 1, \"b\": [1, 2, {\"a\": 3}], \"c\": \"x\"}", nullptr, Failure::tooManyValues },
        { "a wanted member over the count", "{\"a\": [1, 2, 3]}", onlyA, Failure::tooManyValues },
        { "a dropped member nested too deeply", "{\"b\": " + deep + "}", onlyA, Failure::tooDeep },
        { "a dropped member that is no JSON", "{\"a\": 1, \"b\": [1,]}", onlyA, Failure::malformed },
        { "no JSON at all", "{\"a\" 1}", onlyA, Failure::malformed },
    };
    Session::JsonLimits limits;
    limits.maxDepth = 4;
    // With 3 values allowed, the filtered first case costs two (the object and a: 1). Unfiltered,
    // it costs eight. {"a": [1, 2, 3]} costs five, because the kept member's contents are counted.
    limits.maxValues = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::JsonValue v;
        std::string error;
        // Seeded with something other than none, so that the passing case proves parseJson wrote
        // none back.
        auto failure = Failure::tooDeep;
        // The last argument receives the failure kind, and the return value must agree with it
        // being none.
        EXPECT_EQ (Session::parseJson (c.text.data(), c.text.size(), v, error, limits, Session::JsonStrings::copied, c.filter,
                                       &failure),
                   c.failure == Failure::none) << error;
        EXPECT_EQ (failure, c.failure) << error;
        if (c.failure == Failure::none)
        {
            // On success only the wanted member survives, holding 1.
            ASSERT_EQ (v.members.size(), 1u);
            EXPECT_EQ (v.find ("a")->number, 1.0);
        }
    }
}

//==============================================================================
// The Base64 codec against JUCE's own, which the session file was first written and
// read with: the same text for any bytes, the same verdict and bytes for any text.
TEST (JsonTextTest, Base64MatchesJucesCodecOnEveryEndingAndEveryBadCharacter)
{
    // Decodes with JUCE's codec into a byte string and returns its verdict, for a side-by-side
    // comparison.
    const auto juceDecodes = [] (const std::string& text, std::string& bytes)
    {
        juce::MemoryOutputStream out;
        const bool ok = juce::Base64::convertFromBase64 (out, juce::String::fromUTF8 (text.data(), (int) text.size()));
        bytes.assign (static_cast<const char*> (out.getData()), out.getDataSize());
        return ok;
    };
    const auto decodes = [] (const std::string& text, std::string& bytes)
    {
        // Three bytes per four characters is the most the text can decode to, so the buffer is
        // sized before decodeBase64 writes into it. For example, 8 characters give room for 6
        // bytes.
        bytes.assign (3 * (text.size() / 4), '\0');
        // A negative count means refusal. It is mapped to an empty result and false.
        const auto n = Session::decodeBase64 (text.data(), text.size(), bytes.data());
        bytes.resize (n < 0 ? 0 : (size_t) n);
        return n >= 0;
    };

    struct Case { const char* text; bool ok; const char* bytes; };
    // Each case gives a text, whether both codecs accept it, and the bytes both must produce.
    const Case cases[] = {
        { "", true, "" }, { "QQ==", true, "A" }, { "QUI=", true, "AB" }, { "QUJD", true, "ABC" },
        { "QUJDRA==", true, "ABCD" },
        // "=" from the third character of a group on ends its bytes, also inside the text.
        { "QQ==QUJD", true, "AABC" }, { "QQ=A", true, "A" }, { "QUI=QQ==", true, "ABA" },
        // Rejected: "=" too early, a short last group, characters outside the alphabet.
        { "Q===", false, "" }, { "====", false, "" }, { "QUJ", false, "" }, { "QUJDR", false, "" },
        { "QU JD", false, "" }, { "QUJD\n", false, "" }, { "QU-_", false, "" }, { "QUJ\xc3\xa9", false, "" },
        { "QU\"D", false, "" }, { "QUJDQUJ\x01", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::string ours, theirs;
        // Both codecs must match the table's verdict, not merely agree with each other.
        EXPECT_EQ (decodes (c.text, ours), c.ok);
        EXPECT_EQ (juceDecodes (c.text, theirs), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (ours, c.bytes);
            EXPECT_EQ (theirs, c.bytes);
        }
    }

    // Random texts over the alphabet, "=" and a few strangers; random bytes of every length.
    juce::Random random (42);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 20000; ++i)
    {
        // Lengths are whole groups of 0 to 20 characters. One time in eight, 0 to 3 extra
        // characters leave a short last group.
        std::string text ((size_t) (4 * random.nextInt (6) + (random.nextInt (8) == 0 ? random.nextInt (4) : 0)), 'A');
        for (auto& ch : text)
        {
            const int r = random.nextInt (100);
            // About 90% alphabet letters, 8% "=" and 2% characters outside the alphabet, so
            // padding lands in odd places often.
            ch = r < 90 ? letters[(size_t) random.nextInt (64)] : r < 98 ? '=' : "-_ .\x7f"[random.nextInt (5)];
        }
        std::string ours, theirs;
        const bool ok = decodes (text, ours);
        // ASSERT stops at the first disagreement, so one failing text is reported instead of
        // thousands.
        ASSERT_EQ (ok, juceDecodes (text, theirs)) << text;
        if (ok)
        {
            ASSERT_EQ (ours, theirs) << text;
        }
    }
    // Lengths 0 to 69 cover every remainder modulo 3 many times, so each padding form is compared
    // with JUCE's encoder and round-tripped through decodeBase64.
    for (size_t size = 0; size < 70; ++size)
    {
        std::string bytes (size, '\0');
        for (auto& b : bytes)
            b = (char) random.nextInt (256);
        std::string ours;
        Session::appendBase64 (ours, bytes.data(), bytes.size());
        EXPECT_EQ (ours, juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString()) << size;
        // base64Length must predict the encoded size exactly: 4 for 1 to 3 bytes, 8 for 4 to 6.
        EXPECT_EQ (ours.size(), Session::base64Length (size));
        std::string back;
        ASSERT_TRUE (decodes (ours, back));
        EXPECT_EQ (back, bytes);
    }
}

// Strings are copied in runs of plain characters: an escape, a non-ASCII character or
// a bad byte at any offset within or across an 8-byte step is still seen.
TEST (JsonTextTest, StringsReadTheSameWhereverTheirEscapesAndBadBytesFall)
{
    struct Insert { const char* json; const char* decoded; bool ok; };
    // Each insert is raw JSON string content, its decoded bytes, and whether the whole string is
    // accepted.
    const Insert inserts[] = {
        { "\\n", "\n", true }, { "\\\"", "\"", true }, { "\\\\", "\\", true }, { "\\/", "/", true },
        { "\\u00e9", "\xc3\xa9", true }, { "\\ud83d\\ude00", "\xf0\x9f\x98\x80", true },
        { "\\ud800", "\xef\xbf\xbd", true }, { "\\udc00", "\xef\xbf\xbd", true },
        { "\\ud800\\u0041", "\xef\xbf\xbd" "A", true }, { "\xed\x95\x9c", "\xed\x95\x9c", true },
        { "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true }, { "\x7f", "\x7f", true },
        { "\x1f", "", false }, { "\t", "", false }, { "\\u0000", "", false }, { "\\x", "", false },
        { "\xc0\xaf", "", false }, { "\xed\xa0\x80", "", false }, { "\xff", "", false }, { "\\ud83d\\u12", "", false },
    };
    const std::string plain = "ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ"; // no hexadecimal digits
    for (const auto& in : inserts)
        for (size_t at = 0; at <= 17; ++at)
        {
            SCOPED_TRACE (std::string (in.json) + " at " + std::to_string (at));
            // The quoted string is the first at characters, then the insert, then the rest of the
            // run.
            const auto text = "\"" + plain.substr (0, at) + in.json + plain.substr (at) + "\"";
            // Copied, and borrowed where the parsed text stays (as the session reader does).
            for (const auto strings : { Session::JsonStrings::copied, Session::JsonStrings::borrowed })
            {
                Session::JsonValue v;
                std::string error;
                // Both string modes must agree on acceptance and on the decoded value.
                ASSERT_EQ (Session::parseJson (text.data(), text.size(), v, error, {}, strings), in.ok);
                if (in.ok)
                {
                    EXPECT_EQ (v.string(), plain.substr (0, at) + in.decoded + plain.substr (at));
                }
            }
        }

    // An unterminated string ends at any offset; a plain one is borrowed where it lies.
    for (size_t n = 0; n <= 17; ++n)
    {
        Session::JsonValue v;
        // Without a closing quote the parse fails at every length, including zero.
        EXPECT_FALSE (parses ("\"" + plain.substr (0, n), v)) << n;
        const auto text = "[\"" + plain.substr (0, n) + "\"]";
        std::string error;
        ASSERT_TRUE (Session::parseJson (text.data(), text.size(), v, error, {}, Session::JsonStrings::borrowed));
        // In borrowed mode an escape-free string points into the caller's buffer, just past the
        // opening bracket and quote.
        EXPECT_EQ (v.items[0].string().data(), text.data() + 2);
        EXPECT_EQ (v.items[0].string(), plain.substr (0, n));
    }
}

TEST (JsonTextTest, HugeAndTinyNumbersAndTheirWrittenForm)
{
    struct Read { const char* text; double value; bool integral; };
    const Read reads[] = {
        { "1e309", std::numeric_limits<double>::infinity(), false },
        { "-1e309", -std::numeric_limits<double>::infinity(), false },
        { "1e-400", 0.0, false },
        { "123456789012345678901234567890", 1.2345678901234568e29, true },
        { "-0", -0.0, true },
        { "4.9406564584124654e-324", 4.9406564584124654e-324, false },
        { "1.7976931348623157e308", 1.7976931348623157e308, false },
    };
    for (const auto& r : reads)
    {
        Session::JsonValue v;
        ASSERT_TRUE (parses (r.text, v)) << r.text;
        EXPECT_EQ (v.number, r.value) << r.text;
        // EXPECT_EQ cannot tell -0 from 0, so the sign bit is compared separately.
        EXPECT_EQ (std::signbit (v.number), std::signbit (r.value)) << r.text;
        EXPECT_EQ (v.integral, r.integral) << r.text;
    }

    // The writer's form: one decimal for whole numbers, up to 15 decimals, and
    // exponents from 1e6 up and 1e-5 down.
    struct Written { double value; const char* text; };
    // 0.1f widened to double shows the 15-decimal cap, and 999999.5 stays fixed just below 1e6.
    // 2.0e-5 is written fixed while 1.0e-5 takes an exponent. The two double extremes are cut to
    // 16 significant digits.
    const Written written[] = {
        { 48000.0, "48000.0" }, { -0.0, "-0.0" }, { 0.0, "0.0" }, { (double) 0.1f, "0.100000001490116" },
        { 123.456, "123.456" }, { 12345.678, "12345.678" }, { 999999.5, "999999.5" }, { 1.0e6, "1.0e6" },
        { 1.0e-7, "1.0e-7" }, { 1.0e-5, "1.0e-5" }, { 1.5e300, "1.5e300" }, { -2.5e-300, "-2.5e-300" },
        { 4.9406564584124654e-324, "4.940656458412465e-324" }, { 1.7976931348623157e308, "1.797693134862316e308" },
        { -1234567.0, "-1.234567e6" }, { 0.000123, "0.000123" }, { 2.0e-5, "0.00002" }, { -7.0, "-7.0" },
    };
    for (const auto& w : written)
        EXPECT_EQ (Session::JsonWriter::formatNumber (w.value), w.text) << w.value;
}
