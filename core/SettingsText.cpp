/*
 * Reads and writes the settings text: an XML document whose root PROPERTIES element holds VALUE
 * elements with name and val attributes, kept as an ordered list of key/value pairs.
 * SettingsText::parse runs a hand-written Parser over the raw UTF-8 bytes. The parser checks the
 * structure, decodes references, and keeps only VALUE elements directly under the root, where a
 * repeated key overwrites its earlier value in place. write produces the same form, escaping
 * markup characters and writing anything outside printable ASCII as numeric references.
 * parseNumber and parseInteger accept only fully validated trimmed text before converting it.
 */
#include "core/SettingsText.h"

#include "core/NumberText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace
{
// Only these four XML white-space characters count; other control bytes are not skipped.
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart (char c)
{
    // Any byte at or above 0x80 may start a name, so UTF-8 names pass without being decoded; the
    // multibyte sequences themselves are not validated.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (unsigned char) c >= 0x80;
}

bool isNameChar (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

void appendUtf8 (std::string& out, juce::uint32 c)
{
    // A UTF-8 sequence takes at most four bytes, so the zero-filled buffer keeps a terminator for
    // the append to stop at.
    char buffer[8] = {};
    juce::CharPointer_UTF8 (buffer).write ((juce::juce_wchar) c);
    out += buffer;
}

// A recursive-descent reader of the one XML form the settings use. Every loop
// advances through the text, so the whole parse is linear in its length, and
// recursion stops at SettingsText::maxDepth.
class Parser
{
public:
    // The text need not be null-terminated: every read is checked against end.
    Parser (const char* text, size_t size) : p (text), end (text + size) {}

    bool document (SettingsText::Entries& entries)
    {
        skipSpace();
        // The declaration counts only when followed by white space or '?'; "<?xmlfoo" is not
        // skipped, so it then fails the root check because '?' cannot start a name.
        if (startsWith ("<?xml") && p + 5 < end && (isSpace (p[5]) || p[5] == '?'))
            if (! skipPast ("?>"))
                return false;

        if (! skipMisc() || ! startsWith ("<") || p + 1 >= end || ! isNameStart (p[1]))
            return false;

        // A well-formed document whose root is not PROPERTIES is still rejected.
        if (! element (1, entries) || ! rootIsProperties)
            return false;

        // Only white space and comments may follow the root; any other trailing text fails the
        // parse.
        return skipMisc() && p == end;
    }

    // Set when the depth limit stops the parse, so the caller can tell that case from other
    // malformed text.
    bool nestedTooDeep = false;

private:
    const char* p;
    const char* end;
    bool rootIsProperties = false;
    // Maps each key to its position in the entries, so a duplicate updates the first pair and the
    // order of first appearance is kept.
    std::map<juce::String, size_t> index;

    bool startsWith (const char* s) const
    {
        const auto n = std::strlen (s);
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    bool skipPast (const char* s)
    {
        const auto n = std::strlen (s);
        const auto* found = std::search (p, end, s, s + n);
        if (found == end)
            return false;
        p = found + n;
        return true;
    }

    // White space and comments between elements.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (! startsWith ("<!--"))
                return true;
            p += 4;
            if (! skipPast ("-->"))
                return false;
        }
    }

    bool name (std::string& out)
    {
        if (p >= end || ! isNameStart (*p))
            return false;
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        out.assign (start, p);
        return true;
    }

    // One "&...;" reference, appended decoded.
    bool reference (std::string& out)
    {
        ++p; // '&'
        // The semicolon is sought within 12 bytes, which covers the longest accepted body, "#x"
        // and 8 digits; "&amp" with no semicolon nearby fails.
        const auto* limit = p + std::min<std::ptrdiff_t> (12, end - p);
        const auto* semicolon = std::find (p, limit, ';');
        if (semicolon == limit)
            return false;

        const std::string body (p, semicolon);
        p = semicolon + 1;

        if (body == "amp")  { out += '&';  return true; }
        if (body == "lt")   { out += '<';  return true; }
        if (body == "gt")   { out += '>';  return true; }
        if (body == "quot") { out += '"';  return true; }
        if (body == "apos") { out += '\''; return true; }

        if (body.size() < 2 || body[0] != '#')
            return false;

        // Only a lowercase 'x' marks hex: in "&#X41;" the 'X' fails the digit test.
        const bool hex = body[1] == 'x';
        const auto digits = body.substr (hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: 0xffffffff in hex, 99999999 in
        // decimal.
        if (digits.empty() || digits.size() > 8)
            return false;

        juce::uint32 code = 0;
        for (const char c : digits)
        {
            int d = -1;
            if (c >= '0' && c <= '9')                  d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')      d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')      d = c - 'A' + 10;
            if (d < 0)
                return false;
            code = code * (hex ? 16u : 10u) + (juce::uint32) d;
        }

        // Zero, values past U+10FFFF and surrogates are rejected; "&#x41;" yields 'A'.
        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        appendUtf8 (out, code);
        return true;
    }

    // Character data up to (not including) the stop character; no '<' inside.
    bool characters (char stop, std::string& out)
    {
        // A raw '<' fails the call, so it is not allowed inside attribute values; element content
        // passes '<' as the stop character, so there it ends the run.
        while (p < end && *p != stop)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                if (! reference (out))
                    return false;
                continue;
            }
            const auto* run = p;
            while (p < end && *p != stop && *p != '<' && *p != '&')
                ++p;
            out.append (run, p);
        }
        // True only when the stop character was found; p is left on it, not past it.
        return p < end;
    }

    bool element (int depth, SettingsText::Entries& entries)
    {
        // The root is depth 1 and the check comes before anything is read, so maxDepth levels of
        // nesting are still accepted.
        if (depth > SettingsText::maxDepth)
        {
            nestedTooDeep = true;
            return false;
        }

        ++p; // '<'
        std::string tag;
        if (! name (tag))
            return false;

        if (depth == 1)
            rootIsProperties = tag == "PROPERTIES";

        std::string key, value;
        bool hasKey = false;
        bool selfClosing = false;

        for (;;)
        {
            // Marks where this pass began, so an attribute directly after the tag name or a
            // closing quote is refused, as in <VALUE name="a"val="b"/>.
            const auto* before = p;
            skipSpace();
            if (p >= end)
                return false;
            if (*p == '/')
            {
                if (p + 1 >= end || p[1] != '>')
                    return false;
                p += 2;
                selfClosing = true;
                break;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }
            if (p == before) // attributes are separated by white space
                return false;

            std::string attribute, text;
            if (! name (attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            if (! characters (quote, text))
                return false;
            ++p; // closing quote

            // Other attributes are read and discarded; a repeated name or val attribute keeps its
            // last value.
            if (attribute == "name")
            {
                key = std::move (text);
                hasKey = true;
            }
            else if (attribute == "val")
            {
                value = std::move (text);
            }
        }

        // The entry is taken from the start tag, so a missing val gives an empty value and an
        // empty name is dropped; children of VALUE do not change it.
        if (depth == 2 && rootIsProperties && tag == "VALUE" && hasKey && ! key.empty())
            add (entries, key, value);

        if (selfClosing)
            return true;

        for (;;)
        {
            std::string ignored;
            // Text content is still checked for valid references, then discarded; reaching the end
            // before a '<' fails.
            if (! characters ('<', ignored))
                return false;

            if (startsWith ("</"))
            {
                p += 2;
                std::string closing;
                // The closing name must match the opening one exactly; white space is allowed
                // before '>'.
                if (! name (closing) || closing != tag)
                    return false;
                skipSpace();
                if (p >= end || *p != '>')
                    return false;
                ++p;
                return true;
            }

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
                continue;
            }

            if (startsWith ("<!") || startsWith ("<?"))
                return false; // DOCTYPE, CDATA, processing instructions

            // Any other '<' opens a child one level deeper; a '<' without a name character after
            // it fails in name().
            if (! element (depth + 1, entries))
                return false;
        }
    }

    void add (SettingsText::Entries& entries, const std::string& key, const std::string& value)
    {
        const auto k = juce::String::fromUTF8 (key.data(), (int) key.size());
        const auto v = juce::String::fromUTF8 (value.data(), (int) value.size());
        // emplace leaves an existing key's index unchanged, so inserted is false exactly for a
        // duplicate.
        const auto [it, inserted] = index.emplace (k, entries.size());
        if (inserted)
            entries.emplace_back (k, v);
        else
            entries[it->second].second = v;
    }
};

void writeEscaped (juce::String& out, const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        switch (c)
        {
            // Apostrophes are left as they are because the writer always quotes attributes with
            // '"'.
            case '&': out << "&amp;"; break;
            case '"': out << "&quot;"; break;
            case '<': out << "&lt;"; break;
            case '>': out << "&gt;"; break;
            default:
                // Like the files earlier versions wrote: printable ASCII as is, the rest as references.
                if (c >= 0x20 && c < 0x7f)
                    out << juce::String::charToString (c);
                else
                    out << "&#" << juce::String ((int) c) << ";";
                break;
        }
    }
}

// The text between leading and trailing white space, as UTF-8.
std::string trimmed (const juce::String& text)
{
    return text.trim().toStdString();
}

// An empty range is not digits, so "", "-" and "+" are not integers.
bool allDigits (const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (auto i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}
} // namespace

bool SettingsText::parse (const juce::String& text, Entries& entries, bool* tooDeep)
{
    // Cleared before the parse and again on failure, so the caller never receives a partial list.
    entries.clear();
    // The parser reads the UTF-8 bytes with an explicit length.
    Parser parser (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const bool ok = parser.document (entries);
    if (tooDeep != nullptr)
        *tooDeep = parser.nestedTooDeep;
    if (! ok)
    {
        entries.clear();
        return false;
    }
    return true;
}

juce::String SettingsText::write (const Entries& entries)
{
    // The header and the root element are written even for no entries, which gives an empty
    // PROPERTIES element that parse accepts.
    juce::String out ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n");
    for (const auto& [key, value] : entries)
    {
        out << "  <VALUE name=\"";
        writeEscaped (out, key);
        out << "\" val=\"";
        writeEscaped (out, value);
        out << "\"/>\n";
    }
    out << "</PROPERTIES>\n";
    return out;
}

bool SettingsText::parseNumber (const juce::String& text, double& value)
{
    const auto s = trimmed (text);
    size_t i = 0;
    // The sign is used only on the infinity path; otherwise the whole signed text is converted
    // below.
    const bool negative = ! s.empty() && s[0] == '-';
    if (! s.empty() && (s[0] == '-' || s[0] == '+'))
        ++i;

    // Case-insensitive "inf" or "infinity" after an optional sign; "nan" has no digits and is
    // rejected below.
    const auto rest = juce::String::fromUTF8 (s.data() + i, (int) (s.size() - i)).toLowerCase();
    if (rest == "inf" || rest == "infinity")
    {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }

    // digits [. digits] or . digits, then an optional exponent.
    const auto mantissaStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    const bool intDigits = i > mantissaStart;
    bool fracDigits = false;
    if (i < s.size() && s[i] == '.')
    {
        const auto f = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        fracDigits = i > f;
    }
    // "5." and ".5" pass; ".", "+" and "e5" do not.
    if (! intDigits && ! fracDigits)
        return false;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        const auto e = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        // An exponent needs at least one digit: "1e" and "1e+" fail.
        if (i == e)
            return false;
    }

    // Any trailing character fails, as in "1.5x", so only a fully checked text is converted.
    if (i != s.size())
        return false;

    value = readLeadingDouble (juce::String::fromUTF8 (s.data(), (int) s.size()));
    return true;
}

bool SettingsText::parseInteger (const juce::String& text, juce::int64& value)
{
    const auto s = trimmed (text);
    const size_t start = ! s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (! allDigits (s, start, s.size()))
        return false;

    // Checked accumulation: an integer of a hundred digits is not a small one.
    juce::uint64 magnitude = 0;
    for (auto i = start; i < s.size(); ++i)
    {
        const auto d = (juce::uint64) (s[i] - '0');
        // Checks that magnitude * 10 + d still fits before computing it, so the accumulation
        // cannot wrap.
        if (magnitude > (std::numeric_limits<juce::uint64>::max() - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }

    // s is not empty here, because allDigits needs at least one digit.
    const bool negative = s[0] == '-';
    // A negative value may reach one past the int64 maximum, so "-9223372036854775808" is accepted
    // and its positive form is not.
    const auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max() + (negative ? 1u : 0u);
    if (magnitude > limit)
        return false;
    // The unsigned negation wraps to the two's-complement pattern, which also gives the int64
    // minimum for the boundary case above.
    value = negative ? (juce::int64) (0 - magnitude) : (juce::int64) magnitude;
    return true;
}
