/*
 * Reads and writes JSON text. JsonWriter appends indented JSON to a std::string, keeping one flag
 * per open container. Base64 is encoded and decoded through tables built at compile time.
 * parseJson runs a single-pass Parser that limits depth and value count. The parser can borrow
 * escape-free strings from the input instead of copying them, and it can drop members a filter
 * rejects while still checking their syntax. Numbers are written in the digits juce::String would
 * print and then shortened.
 */
#include "session/JsonText.h"

#include "core/LargeBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Session
{
namespace
{
void appendQuoted (std::string& out, const juce::String& value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Curve texts are megabytes of plain ASCII: those go in as they are.
    const auto* raw = value.toRawUTF8();
    const auto size = value.getNumBytesAsUTF8();
    // The fast path: when every byte is printable ASCII and is neither a quote nor a backslash,
    // nothing needs escaping and the bytes go in at once.
    if (std::all_of (raw, raw + size, [] (char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
    {
        out.append (raw, size);
        out += '"';
        return;
    }
    for (auto p = value.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                    break;
                }
                // A code point that UTF-8 cannot carry would make the file unreadable.
                if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
                    c = 0xfffd;
                // Four bytes hold any UTF-8 form, and the writer's advanced address gives how many
                // were used.
                char bytes[4];
                juce::CharPointer_UTF8 w (bytes);
                w.write (c);
                out.append (bytes, (size_t) (w.getAddress() - bytes));
        }
    }
    out += '"';
}

// Trailing zeros of the fraction go (one digit stays after the point); the exponent
// loses its plus sign and leading zeros, and goes altogether when it is zero.
// Works in place on [begin, end) and returns the new end.
char* shorten (char* begin, char* end)
{
    // Example: "1.234567000000000e+06" becomes "1.234567e6", and "0.000000000000000e+00" becomes
    // "0.0".
    char* e = std::find_if (begin, end, [] (char c) { return c == 'e' || c == 'E'; });
    char exponent[8];
    size_t exponentLength = 0;
    if (e != end)
    {
        const char* digits = e + 1;
        bool negative = false;
        if (digits < end && (*digits == '+' || *digits == '-'))
            negative = *digits++ == '-';
        while (digits < end && *digits == '0')
            ++digits;
        // When the exponent's digits are all zeros, digits reaches end and nothing is kept, which
        // drops the exponent. The length check keeps 'e', the sign and the digits inside the eight
        // bytes.
        if (digits < end && (size_t) (end - digits) + 2 <= sizeof (exponent))
        {
            exponent[exponentLength++] = 'e';
            if (negative)
                exponent[exponentLength++] = '-';
            while (digits < end)
                exponent[exponentLength++] = *digits++;
        }
    }
    // mantissaEnd starts at the 'e', or at end when there is none. A fraction then loses its
    // trailing zeros, but one digit after the point stays.
    char* mantissaEnd = e;
    if (char* point = std::find (begin, mantissaEnd, '.'); point != mantissaEnd)
    {
        char* last = mantissaEnd - 1;
        while (last > point && *last == '0')
            --last;
        if (last == point)
            ++last;
        mantissaEnd = last + 1;
    }
    // The exponent is copied from the side buffer, since its new place can overlap the bytes it
    // came from.
    std::copy (exponent, exponent + exponentLength, mantissaEnd);
    return mantissaEnd + exponentLength;
}

// The number as juce::String (value, decimals, scientific) prints it (printf's
// %.*f or %.*e, which std::to_chars matches digit for digit), shortened.
void appendNumber (std::string& out, double value)
{
    constexpr int maxDecimals = 15;
    char buffer[400]; // the longest fixed form below needs about 25 characters
    const double a = std::abs (value);
    std::to_chars_result r;
    // Magnitudes from 1e6 up, and from 1e-5 down with zero included, go scientific with 15
    // decimals: 1234567.0 becomes "1.234567e6", and 0 becomes "0.0" once shortened.
    if (a >= 1.0e6 || a <= 1.0e-5)
    {
        r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific, maxDecimals);
        out.append (buffer, shorten (buffer, r.ptr));
        return;
    }
    // A whole number here is below 1e6, so the int cast holds it exactly; it keeps one decimal, so
    // 42 becomes "42.0".
    if ((double) (int) value == value)
    {
        r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1);
        out.append (buffer, r.ptr);
        return;
    }
    // From 1 upward the decimals drop by one per power of ten, keeping about sixteen significant
    // digits. Below 1 every branch is above 15, so the min below caps it at 15. Example: 3.25
    // prints "3.250000000000000" and is shortened to "3.25".
    const int decimals = a < 1.0 ? (a >= 1.0e-3 ? (a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : 18) : (a >= 1.0e-4 ? 19 : 20))
                       : a < 1.0e3 ? (a < 1.0e1 ? 15 : a < 1.0e2 ? 14 : 13)
                       : a < 1.0e4 ? 12 : a < 1.0e5 ? 11 : 10;
    r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, std::min (decimals, maxDecimals));
    out.append (buffer, shorten (buffer, r.ptr));
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: three bytes become four characters in two look-ups.
struct Base64Pairs
{
    // Indexed by a 12-bit value, each entry holds the letters of its high and low six bits: 0
    // gives "AA" and 4095 gives "//". The table is filled by the constexpr constructor.
    char pair[4096][2];
    constexpr Base64Pairs() : pair()
    {
        for (int i = 0; i < 4096; ++i)
        {
            pair[i][0] = base64Alphabet[i >> 6];
            pair[i][1] = base64Alphabet[i & 0x3f];
        }
    }
};
constexpr Base64Pairs base64Pairs;

// Value of each byte in Base64 text: 0-63, fill for "=", invalid for the rest.
constexpr juce::uint8 base64Fill = 64, base64Invalid = 255;
struct Base64Table
{
    juce::uint8 value[256];
    constexpr Base64Table() : value()
    {
        for (auto& v : value)
            v = base64Invalid;
        // Every byte outside the alphabet stays base64Invalid, and '=' gets base64Fill. Both fill
        // (64) and invalid (255) have bit 6 set, which no letter value has; decodeBase64 tests
        // four values at once with that.
        for (int i = 0; i < 64; ++i)
            value[(unsigned char) base64Alphabet[i]] = (juce::uint8) i;
        value[(unsigned char) '='] = base64Fill;
    }
};
constexpr Base64Table base64Values;
} // namespace

//==============================================================================
std::string JsonWriter::formatNumber (double value)
{
    // The same text number() writes for a finite value, as a string of its own.
    std::string s;
    appendNumber (s, value);
    return s;
}

void appendBase64 (std::string& out, const void* bytes, size_t size)
{
    // Encoded a block at a time and appended, so the text's memory is written once
    // (growing it first would fill it with zeros before the characters).
    const auto* in = static_cast<const juce::uint8*> (bytes);
    char block[4096];
    // whole covers the bytes that form full three-byte groups. A block of 4096 characters takes
    // 1024 groups, which is 3072 input bytes. With 5 bytes: one group of four letters, then the
    // two bytes left over give three letters and one '='.
    const auto whole = size - size % 3;
    for (size_t i = 0; i < whole;)
    {
        char* o = block;
        for (const auto stop = std::min (whole, i + sizeof (block) / 4 * 3); i < stop; i += 3, o += 4)
        {
            // The 24 bits of three bytes split into two 12-bit halves, and each half is looked up
            // as two letters.
            const juce::uint32 v = ((juce::uint32) in[i] << 16) | ((juce::uint32) in[i + 1] << 8) | in[i + 2];
            std::memcpy (o, base64Pairs.pair[v >> 12], 2);
            std::memcpy (o + 2, base64Pairs.pair[v & 0xfff], 2);
        }
        out.append (block, (size_t) (o - block));
    }
    // One byte left over gives two letters and "==". Its low two bits become the top of the second
    // letter's six bits.
    if (size % 3 == 1)
    {
        const char last[] = { base64Alphabet[in[whole] >> 2], base64Alphabet[(in[whole] & 0x03) << 4], '=', '=' };
        out.append (last, 4);
    }
    else if (size % 3 == 2)
    {
        const char last[] = { base64Alphabet[in[whole] >> 2],
                              base64Alphabet[((in[whole] & 0x03) << 4) | (in[whole + 1] >> 4)],
                              base64Alphabet[(in[whole + 1] & 0x0f) << 2], '=' };
        out.append (last, 4);
    }
}

// The destination needs room for size / 4 * 3 bytes. Returns the number of bytes written, or -1
// for a length that is not a multiple of four or for a bad character; by then part of the
// destination may already be written.
std::ptrdiff_t decodeBase64 (const char* text, size_t size, void* destination) noexcept
{
    if (size % 4 != 0)
        return -1;
    const auto* in = reinterpret_cast<const unsigned char*> (text);
    auto* out = static_cast<juce::uint8*> (destination);
    const auto* const start = out;
    for (size_t i = 0; i < size; i += 4)
    {
        const juce::uint32 a = base64Values.value[in[i]], b = base64Values.value[in[i + 1]],
                           c = base64Values.value[in[i + 2]], d = base64Values.value[in[i + 3]];
        // One OR below 64 means all four are letters, since fill and invalid both have bit 6 set.
        if ((a | b | c | d) < base64Fill) // the common group: four letters, three bytes
        {
            const auto v = (a << 18) | (b << 12) | (c << 6) | d;
            out[0] = (juce::uint8) (v >> 16);
            out[1] = (juce::uint8) (v >> 8);
            out[2] = (juce::uint8) v;
            out += 3;
            continue;
        }
        // In a group with fill, the first two characters must be letters and the last two letters
        // or fill. "QQ==" writes one byte and "QUI=" writes two.
        if (a >= base64Fill || b >= base64Fill || c == base64Invalid || d == base64Invalid)
            return -1;
        *out++ = (juce::uint8) ((a << 2) | (b >> 4));
        if (c < base64Fill)
        {
            *out++ = (juce::uint8) ((b << 4) | (c >> 2));
            if (d < base64Fill)
                *out++ = (juce::uint8) ((c << 6) | d);
        }
    }
    return out - start;
}

void JsonWriter::beforeValue()
{
    // A value right after a key stays on the key's line, after ": ".
    if (afterKey)
    {
        afterKey = false;
        return;
    }
    // A top-level value has no container, so it gets no comma, new line or indent.
    if (hasMembers.empty())
        return;
    // From a container's second member on, a comma comes first. Each member then starts on a new
    // line, indented two spaces per open container.
    if (hasMembers.back())
        out += ',';
    out += newLine;
    hasMembers.back() = true;
    out.append (2 * hasMembers.size(), ' ');
}

void JsonWriter::close (char bracket)
{
    // An empty container closes right after its opening bracket as "{}" or "[]". One with members
    // closes on a new line, indented to the outer level.
    const bool any = hasMembers.back();
    hasMembers.pop_back();
    if (any)
    {
        out += newLine;
        out.append (2 * hasMembers.size(), ' ');
    }
    out += bracket;
}

void JsonWriter::reserve (size_t bytes)
{
    // Only a first reserve that grows an empty text hands the new buffer to adviseHugePages. When
    // text is already there, the buffer is left as reserve makes it.
    if (out.empty() && bytes > out.capacity())
    {
        out.reserve (bytes);
        adviseHugePages (out.data(), out.capacity());
    }
    else
    {
        out.reserve (bytes);
    }
}

// Each begin pushes a flag with no members yet and each end pops it in close, so begins and ends
// must pair.
void JsonWriter::beginObject() { beforeValue(); out += '{'; hasMembers.push_back (false); }
void JsonWriter::endObject()   { close ('}'); }
void JsonWriter::beginArray()  { beforeValue(); out += '['; hasMembers.push_back (false); }
void JsonWriter::endArray()    { close (']'); }

void JsonWriter::key (std::string_view name)
{
    beforeValue();
    // The key goes through the same quoting as string values. afterKey makes the next value skip
    // its separator and indent.
    appendQuoted (out, juce::String::fromUTF8 (name.data(), (int) name.size()));
    out += ": ";
    afterKey = true;
}

void JsonWriter::string (const juce::String& value) { beforeValue(); appendQuoted (out, value); }
void JsonWriter::integer (int value)                { beforeValue(); out += std::to_string (value); }
void JsonWriter::boolean (bool value)               { beforeValue(); out += value ? "true" : "false"; }

void JsonWriter::number (double value)
{
    beforeValue();
    // JSON has no infinity or NaN, so those are written as null.
    if (std::isfinite (value))
        appendNumber (out, value);
    else
        out += "null";
}

void JsonWriter::base64 (const void* bytes, size_t size)
{
    beforeValue();
    out += '"';
    appendBase64 (out, bytes, size);
    out += '"';
}

void JsonWriter::numberArray (const std::vector<float>& values)
{
    beginArray();
    // Each float is widened to double and printed with the double's digits: 0.1f comes out as
    // "0.100000001490116".
    for (auto v : values)
        number ((double) v);
    endArray();
}

//==============================================================================
const JsonValue* JsonValue::find (std::string_view name) const noexcept
{
    // The search runs from the back, so among duplicate names the last one read wins. Returns
    // nullptr when no name matches.
    for (auto m = members.rbegin(); m != members.rend(); ++m)
        if (m->first == name)
            return &m->second;
    return nullptr;
}

namespace
{
class Parser
{
public:
    // p walks from d to end, while begin stays at d for the byte offsets in error messages.
    Parser (const char* d, size_t n, JsonLimits l, JsonStrings s, JsonMemberFilter f)
        : p (d), end (d + n), begin (d), limits (l), strings (s), keepMember (f) {}

    bool document (JsonValue& v)
    {
        // A UTF-8 byte order mark at the start is skipped.
        if (end - p >= 3 && (unsigned char) p[0] == 0xef && (unsigned char) p[1] == 0xbb && (unsigned char) p[2] == 0xbf)
            p += 3;
        if (! value (v, 0, true))
            return false;
        skipSpace();
        // Only spaces may follow the value; anything else fails.
        return p == end || fail ("text after the end of the document");
    }

    std::string error;
    JsonFailure failure = JsonFailure::none;

private:
    bool fail (const char* what, JsonFailure kind = JsonFailure::malformed)
    {
        // Only the first failure is kept, with its byte offset. The false return then unwinds
        // every caller, and any later fail along the way does not overwrite it.
        if (error.empty())
        {
            error = std::string (what) + " at byte " + std::to_string (p - begin);
            failure = kind;
        }
        return false;
    }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // The word is matched byte by byte from p. A cut-off word such as "tru" at the end of the text
    // fails as an unknown word.
    bool literal (const char* word)
    {
        for (auto w = word; *w != 0; ++w, ++p)
            if (p == end || *p != *w)
                return fail ("unknown word");
        return true;
    }

    // A value that is not kept is read into v all the same, but a container's members
    // and items are then dropped as they are read: v stays small.
    bool value (JsonValue& v, int depth, bool keep)
    {
        // Only kept values count toward maxValues, so dropped members never use it up.
        if (keep && ++count > limits.maxValues)
            return fail ("too many values", JsonFailure::tooManyValues);
        skipSpace();
        if (p == end)
            return fail ("unexpected end of text");

        switch (*p)
        {
            // A container adds one to depth, and the top value is depth 0. maxDepth is therefore
            // the number of nested containers allowed: with maxDepth 1, [1] parses and [[1]]
            // fails.
            case '{': return object (v, depth + 1, keep);
            case '[': return array (v, depth + 1, keep);
            case '"': v.type = JsonValue::Type::string; return stringValue (v);
            case 't': v.type = JsonValue::Type::boolean; v.flag = true; return literal ("true");
            case 'f': v.type = JsonValue::Type::boolean; return literal ("false");
            // null sets no type and no field of v.
            case 'n': return literal ("null");
            default:  return number (v);
        }
    }

    bool object (JsonValue& v, int depth, bool keep)
    {
        if (depth > limits.maxDepth)
            return fail ("nested too deeply", JsonFailure::tooDeep);
        v.type = JsonValue::Type::object;
        ++p;
        skipSpace();
        if (p < end && *p == '}')
            return ++p, true;
        for (;;)
        {
            skipSpace();
            if (p == end || *p != '"')
                return fail ("expected a member name");
            std::string name;
            if (! string (name))
                return false;
            skipSpace();
            if (p == end || *p != ':')
                return fail ("expected ':'");
            ++p;
            // The filter sees every member name of every kept object, at any depth. A rejected
            // member, like every member of a dropped value, is still parsed in full so its syntax
            // is checked, and is then thrown away.
            if (keep && (keepMember == nullptr || keepMember (name)))
            {
                v.members.emplace_back (std::move (name), JsonValue());
                if (! value (v.members.back().second, depth, true))
                    return false;
            }
            else if (JsonValue dropped; ! value (dropped, depth, false))
            {
                return false;
            }
            skipSpace();
            // After a comma another name must follow, so a trailing comma as in {"a":1,} fails.
            if (p < end && *p == ',')
            {
                ++p;
                continue;
            }
            if (p < end && *p == '}')
                return ++p, true;
            return fail ("expected ',' or '}'");
        }
    }

    bool array (JsonValue& v, int depth, bool keep)
    {
        if (depth > limits.maxDepth)
            return fail ("nested too deeply", JsonFailure::tooDeep);
        v.type = JsonValue::Type::array;
        ++p;
        skipSpace();
        if (p < end && *p == ']')
            return ++p, true;
        for (;;)
        {
            // Dropped items are each parsed into a throwaway value, so a dropped array of any
            // length keeps no items.
            if (keep)
            {
                v.items.emplace_back();
                if (! value (v.items.back(), depth, true))
                    return false;
            }
            else if (JsonValue dropped; ! value (dropped, depth, false))
            {
                return false;
            }
            skipSpace();
            if (p < end && *p == ',')
            {
                ++p;
                continue;
            }
            // A trailing comma as in [1,] has already failed by here, when the item after it was
            // read.
            if (p < end && *p == ']')
                return ++p, true;
            return fail ("expected ',' or ']'");
        }
    }

    static int hexDigit (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Exactly four hex digits, in either case. p moves past them only when all four are good.
    bool hex4 (uint32_t& u)
    {
        if (end - p < 4)
            return fail ("short \\u escape");
        u = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int d = hexDigit (p[i]);
            if (d < 0)
                return fail ("bad \\u escape");
            u = (u << 4) | (uint32_t) d;
        }
        p += 4;
        return true;
    }

    // Callers pass code points up to U+10FFFF and no surrogates.
    static void appendUtf8 (std::string& s, uint32_t c)
    {
        if (c < 0x80) s += (char) c;
        else if (c < 0x800) { s += (char) (0xc0 | (c >> 6)); s += (char) (0x80 | (c & 0x3f)); }
        else if (c < 0x10000) { s += (char) (0xe0 | (c >> 12)); s += (char) (0x80 | ((c >> 6) & 0x3f)); s += (char) (0x80 | (c & 0x3f)); }
        else { s += (char) (0xf0 | (c >> 18)); s += (char) (0x80 | ((c >> 12) & 0x3f)); s += (char) (0x80 | ((c >> 6) & 0x3f)); s += (char) (0x80 | (c & 0x3f)); }
    }

    // Length of the well-formed UTF-8 sequence at p (no overlong forms, no surrogates,
    // nothing above U+10FFFF), or 0.
    size_t utf8Sequence() const
    {
        const auto b = [this] (ptrdiff_t i) { return (unsigned char) p[i]; };
        const auto avail = end - p;
        const auto cont = [&] (ptrdiff_t i) { return i < avail && (b (i) & 0xc0) == 0x80; };
        const auto c = b (0);
        // Lead bytes 0x80 to 0xc1 and those above 0xf4 give 0: continuation bytes, overlong
        // two-byte forms and leads beyond U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf)
            return cont (1) ? 2 : 0;
        if (c >= 0xe0 && c <= 0xef)
        {
            if (! cont (1) || ! cont (2)) return 0;
            // E0 needs a second byte from 0xa0, which rules out overlong forms; ED needs one below
            // 0xa0, which keeps surrogates out. Below, F0 from 0x90 and F4 below 0x90 bound
            // four-byte forms to U+10000 to U+10FFFF.
            if (c == 0xe0 && b (1) < 0xa0) return 0;
            if (c == 0xed && b (1) >= 0xa0) return 0;
            return 3;
        }
        if (c >= 0xf0 && c <= 0xf4)
        {
            if (! cont (1) || ! cont (2) || ! cont (3)) return 0;
            if (c == 0xf0 && b (1) < 0x90) return 0;
            if (c == 0xf4 && b (1) >= 0x90) return 0;
            return 4;
        }
        return 0;
    }

    // Length of the run at p of characters that stand for themselves: printable
    // ASCII other than '"' and '\\'. Eight bytes at a time, since curve texts are
    // megabytes of them.
    size_t plainRun() const noexcept
    {
        constexpr juce::uint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        const auto hasZero = [] (juce::uint64 v) { return (v - ones) & ~v & highs; };
        const char* q = p;
        while (end - q >= 8)
        {
            juce::uint64 v;
            std::memcpy (&v, q, 8);
            // A set high bit, a byte below 0x20, or a byte equal to '"' or '\\' (turned to zero by
            // the XOR) ends the eight-byte steps. The byte loop below then decides each byte
            // exactly, so the run is the same as a byte-by-byte scan. DEL (0x7f) counts as plain.
            if (((v & highs) | ((v - ones * 0x20) & ~v & highs) | hasZero (v ^ (ones * '"')) | hasZero (v ^ (ones * '\\'))) != 0)
                break;
            q += 8;
        }
        while (q < end && (unsigned char) *q >= 0x20 && (unsigned char) *q < 0x80 && *q != '"' && *q != '\\')
            ++q;
        return (size_t) (q - p);
    }

    // A string without escapes is borrowed where borrowing is asked for: a curve's
    // megabytes of Base64 are then never copied.
    bool stringValue (JsonValue& v)
    {
        // A string is borrowed only when its plain run reaches the closing quote. Any escape or
        // non-ASCII byte sends p back to the opening quote, and the string is copied through
        // string(). The view points into the caller's text, which must outlive v.
        if (strings == JsonStrings::borrowed)
        {
            const char* start = p + 1;
            p = start;
            const auto run = plainRun();
            if (run < (size_t) (end - start) && start[run] == '"')
            {
                v.borrowed = std::string_view (start, run);
                p = start + run + 1;
                return true;
            }
            p = start - 1;
        }
        return string (v.text);
    }

    bool string (std::string& s)
    {
        ++p;
        for (;;)
        {
            if (const auto run = plainRun(); run > 0)
            {
                s.append (p, run);
                p += run;
            }
            if (p == end)
                return fail ("unterminated string");
            const auto c = (unsigned char) *p;
            if (c == '"')
                return ++p, true;
            // Raw control characters are not allowed inside a string; they must come escaped.
            if (c < 0x20)
                return fail ("control character in a string");
            if (c == '\\')
            {
                if (++p == end)
                    return fail ("unterminated string");
                const char e = *p++;
                switch (e)
                {
                    case '"': s += '"'; break;
                    case '\\': s += '\\'; break;
                    case '/': s += '/'; break;
                    case 'b': s += '\b'; break;
                    case 'f': s += '\f'; break;
                    case 'n': s += '\n'; break;
                    case 'r': s += '\r'; break;
                    case 't': s += '\t'; break;
                    case 'u':
                    {
                        uint32_t u = 0;
                        if (! hex4 (u))
                            return false;
                        if (u >= 0xd800 && u <= 0xdbff && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                        {
                            const auto save = p;
                            p += 2;
                            uint32_t low = 0;
                            if (! hex4 (low))
                                return false;
                            if (low >= 0xdc00 && low <= 0xdfff)
                                u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                            else
                                p = save;
                        }
                        if (u >= 0xd800 && u <= 0xdfff)
                            u = 0xfffd; // a lone surrogate has no UTF-8 form
                        // An escaped zero fails, just as a raw zero byte already fails as a
                        // control character.
                        if (u == 0)
                            return fail ("\\u0000 in a string");
                        appendUtf8 (s, u);
                        break;
                    }
                    default:
                        // The error's offset then points at the escape's letter.
                        --p;
                        return fail ("bad escape");
                }
                continue;
            }
            if (c < 0x80)
            {
                s += (char) c;
                ++p;
                continue;
            }
            // Bytes from 0x80 up are copied only as whole, well-formed UTF-8 sequences.
            const auto n = utf8Sequence();
            if (n == 0)
                return fail ("invalid UTF-8");
            s.append (p, n);
            p += n;
        }
    }

    bool number (JsonValue& v)
    {
        const char* start = p;
        if (p < end && *p == '-')
            ++p;
        if (p == end || *p < '0' || *p > '9')
            return fail ("unexpected character");
        // A leading zero ends the integer part: in "01" the number is 0, and the '1' then fails as
        // text after a value. No '+' sign or leading '.' is allowed, and digits must follow the
        // '.' and the exponent letter.
        if (*p == '0')
            ++p;
        else
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        bool integral = true;
        if (p < end && *p == '.')
        {
            integral = false;
            ++p;
            if (p == end || *p < '0' || *p > '9')
                return fail ("digit expected after '.'");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || *p < '0' || *p > '9')
                return fail ("digit expected in exponent");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        v.type = JsonValue::Type::number;
        // integral is true only without a fraction or exponent: "2" is integral, while "2.0" and
        // "2e0" are not.
        v.integral = integral;
        const auto r = std::from_chars (start, p, v.number);
        // from_chars parses exactly the span checked above. When it is out of range, "1e400"
        // becomes infinity, "-1e400" minus infinity, and "1e-400", whose exponent is negative,
        // becomes 0.
        if (r.ec == std::errc::result_out_of_range)
        {
            // Beyond the double range: kept as an infinity (or zero) so the reader can name it.
            const bool tiny = [start, this] {
                for (auto q = start; q < p; ++q)
                    if (*q == 'e' || *q == 'E')
                        return q + 1 < p && q[1] == '-';
                return false;
            }();
            v.number = tiny ? 0.0 : (*start == '-' ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity());
        }
        else if (r.ec != std::errc() || r.ptr != p)
            return fail ("bad number");
        return true;
    }

    const char* p;
    const char* const end;
    const char* const begin;
    const JsonLimits limits;
    const JsonStrings strings;
    const JsonMemberFilter keepMember;
    // The number of kept values read so far, checked against limits.maxValues.
    size_t count = 0;
};
} // namespace

bool parseJson (const char* data, size_t size, JsonValue& result, std::string& error, JsonLimits limits,
                JsonStrings strings, JsonMemberFilter keepMember, JsonFailure* failure)
{
    Parser parser (data, size, limits, strings, keepMember);
    JsonValue v;
    // result is replaced only on success. On failure it stays as it was, while error and (when
    // asked for) failure describe the first problem. On success failure is set to none.
    if (! parser.document (v))
    {
        error = parser.error;
        if (failure != nullptr)
            *failure = parser.failure;
        return false;
    }
    if (failure != nullptr)
        *failure = JsonFailure::none;
    result = std::move (v);
    return true;
}

} // namespace Session
