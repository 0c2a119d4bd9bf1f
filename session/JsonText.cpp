#include "session/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
std::string shorten (std::string s)
{
    std::string exponent;
    if (const auto e = s.find_first_of ("eE"); e != std::string::npos)
    {
        auto digits = s.substr (e + 1);
        s.resize (e);
        std::string sign;
        if (! digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        {
            if (digits[0] == '-')
                sign = "-";
            digits.erase (0, 1);
        }
        const auto firstNonZero = digits.find_first_not_of ('0');
        if (firstNonZero != std::string::npos)
            exponent = "e" + sign + digits.substr (firstNonZero);
    }
    if (const auto point = s.find ('.'); point != std::string::npos)
    {
        auto last = s.find_last_not_of ('0');
        if (last == point)
            ++last;
        s.resize (last + 1);
    }
    return s + exponent;
}
} // namespace

//==============================================================================
std::string JsonWriter::formatNumber (double value)
{
    constexpr int maxDecimals = 15;
    const double a = std::abs (value);
    if (a >= 1.0e6 || a <= 1.0e-5)
        return shorten (juce::String (value, maxDecimals, true).toStdString());
    if ((double) (int) value == value)
        return juce::String (value, 1).toStdString();

    const int decimals = a < 1.0 ? (a >= 1.0e-3 ? (a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : 18) : (a >= 1.0e-4 ? 19 : 20))
                       : a < 1.0e3 ? (a < 1.0e1 ? 15 : a < 1.0e2 ? 14 : 13)
                       : a < 1.0e4 ? 12 : a < 1.0e5 ? 11 : 10;
    return shorten (juce::String (value, std::min (decimals, maxDecimals)).toStdString());
}

void JsonWriter::beforeValue()
{
    if (afterKey)
    {
        afterKey = false;
        return;
    }
    if (hasMembers.empty())
        return;
    out += hasMembers.back() ? ",\n" : "\n";
    hasMembers.back() = true;
    out.append (2 * hasMembers.size(), ' ');
}

void JsonWriter::close (char bracket)
{
    const bool any = hasMembers.back();
    hasMembers.pop_back();
    if (any)
    {
        out += '\n';
        out.append (2 * hasMembers.size(), ' ');
    }
    out += bracket;
}

void JsonWriter::beginObject() { beforeValue(); out += '{'; hasMembers.push_back (false); }
void JsonWriter::endObject()   { close ('}'); }
void JsonWriter::beginArray()  { beforeValue(); out += '['; hasMembers.push_back (false); }
void JsonWriter::endArray()    { close (']'); }

void JsonWriter::key (std::string_view name)
{
    beforeValue();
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
    out += std::isfinite (value) ? formatNumber (value) : std::string ("null");
}

void JsonWriter::numberArray (const std::vector<float>& values)
{
    beginArray();
    for (auto v : values)
        number ((double) v);
    endArray();
}

//==============================================================================
const JsonValue* JsonValue::find (std::string_view name) const noexcept
{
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
    Parser (const char* d, size_t n, JsonLimits l) : p (d), end (d + n), begin (d), limits (l) {}

    bool document (JsonValue& v)
    {
        if (end - p >= 3 && (unsigned char) p[0] == 0xef && (unsigned char) p[1] == 0xbb && (unsigned char) p[2] == 0xbf)
            p += 3;
        if (! value (v, 0))
            return false;
        skipSpace();
        return p == end || fail ("text after the end of the document");
    }

    std::string error;

private:
    bool fail (const char* what)
    {
        if (error.empty())
            error = std::string (what) + " at byte " + std::to_string (p - begin);
        return false;
    }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool literal (const char* word)
    {
        for (auto w = word; *w != 0; ++w, ++p)
            if (p == end || *p != *w)
                return fail ("unknown word");
        return true;
    }

    bool value (JsonValue& v, int depth)
    {
        if (++count > limits.maxValues)
            return fail ("too many values");
        skipSpace();
        if (p == end)
            return fail ("unexpected end of text");

        switch (*p)
        {
            case '{': return object (v, depth + 1);
            case '[': return array (v, depth + 1);
            case '"': v.type = JsonValue::Type::string; return string (v.text);
            case 't': v.type = JsonValue::Type::boolean; v.flag = true; return literal ("true");
            case 'f': v.type = JsonValue::Type::boolean; return literal ("false");
            case 'n': return literal ("null");
            default:  return number (v);
        }
    }

    bool object (JsonValue& v, int depth)
    {
        if (depth > limits.maxDepth)
            return fail ("nested too deeply");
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
            v.members.emplace_back (std::move (name), JsonValue());
            if (! value (v.members.back().second, depth))
                return false;
            skipSpace();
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

    bool array (JsonValue& v, int depth)
    {
        if (depth > limits.maxDepth)
            return fail ("nested too deeply");
        v.type = JsonValue::Type::array;
        ++p;
        skipSpace();
        if (p < end && *p == ']')
            return ++p, true;
        for (;;)
        {
            v.items.emplace_back();
            if (! value (v.items.back(), depth))
                return false;
            skipSpace();
            if (p < end && *p == ',')
            {
                ++p;
                continue;
            }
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
        if (c >= 0xc2 && c <= 0xdf)
            return cont (1) ? 2 : 0;
        if (c >= 0xe0 && c <= 0xef)
        {
            if (! cont (1) || ! cont (2)) return 0;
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

    bool string (std::string& s)
    {
        ++p;
        for (;;)
        {
            if (p == end)
                return fail ("unterminated string");
            const auto c = (unsigned char) *p;
            if (c == '"')
                return ++p, true;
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
                        if (u == 0)
                            return fail ("\\u0000 in a string");
                        appendUtf8 (s, u);
                        break;
                    }
                    default:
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
        v.integral = integral;
        const auto r = std::from_chars (start, p, v.number);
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
    size_t count = 0;
};
} // namespace

bool parseJson (const char* data, size_t size, JsonValue& result, std::string& error, JsonLimits limits)
{
    Parser parser (data, size, limits);
    JsonValue v;
    if (! parser.document (v))
    {
        error = parser.error;
        return false;
    }
    result = std::move (v);
    return true;
}

} // namespace Session
