#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Session
{

/** Writes JSON text in the layout of juce::JSON::toString (two-space indentation,
    one member or element a line, "key": value) but with non-ASCII characters as raw
    UTF-8, control characters as valid JSON escapes and numbers with at most 15
    decimal places. Line ends are plain line feeds unless another line end is given. */
class JsonWriter
{
public:
    explicit JsonWriter (std::string_view lineEnd = "\n") : newLine (lineEnd) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    /** Starts a member of the current object; its value follows. */
    void key (std::string_view name);

    void string (const juce::String& value);
    void integer (int value);
    /** A finite number in the short form; null for NaN and infinities (JSON has neither). */
    void number (double value);
    void boolean (bool value);
    /** One number per element, each float widened to 64 bits. */
    void numberArray (const std::vector<float>& values);
    /** A string holding the standard Base64 of the bytes, written straight into the text. */
    void base64 (const void* bytes, size_t size);

    /** Makes room for a text of that many bytes, so a large document grows only once. */
    void reserve (size_t bytes);

    const std::string& text() const noexcept { return out; }
    /** The text, moved out of the writer. */
    std::string take() noexcept { return std::move (out); }

    /** A double as the JSON writer shows it: "48000.0", "0.100000001490116", "1.0e-7". */
    static std::string formatNumber (double value);

private:
    void beforeValue();
    void close (char bracket);

    std::string out;
    std::string newLine;
    std::vector<bool> hasMembers; // one per open container
    bool afterKey = false;
};

//==============================================================================
/** Characters of the standard Base64 of that many bytes, "=" fill included. */
constexpr size_t base64Length (size_t bytes) noexcept { return 4 * ((bytes + 2) / 3); }

/** Appends the standard Base64 (alphabet A-Z a-z 0-9 + /, "=" fill, no line breaks) of the bytes. */
void appendBase64 (std::string& out, const void* bytes, size_t size);

/** Decodes Base64 text as juce::Base64::convertFromBase64 does: groups of four
    characters from the standard alphabet; "=" ends a group's bytes early from its
    third character on (also inside the text); any other character, or a last group
    short of four, rejects the whole text. Writes at most 3 * (size / 4) bytes to
    the destination and returns how many, or -1 when the text is rejected. */
std::ptrdiff_t decodeBase64 (const char* text, size_t size, void* destination) noexcept;

//==============================================================================
/** A parsed JSON value. Objects keep their members in document order. */
struct JsonValue
{
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool flag = false;
    double number = 0.0;                 // +-inf for a number beyond the double range
    bool integral = false;               // the number was written without fraction or exponent
    std::string text;                    // UTF-8; empty for a borrowed string
    std::string_view borrowed;           // a string without escapes, where it lies in the parsed text
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    /** A string's UTF-8 text, copied or borrowed. */
    std::string_view string() const noexcept { return borrowed.data() != nullptr ? borrowed : std::string_view (text); }

    /** The member of that name (the last one when a name repeats), or nullptr. */
    const JsonValue* find (std::string_view name) const noexcept;
};

/** Limits of the JSON reader, so that no document can exhaust the stack or the memory. */
struct JsonLimits
{
    int maxDepth = 32;            // objects and arrays nested, the outermost counting 1
    size_t maxValues = 1u << 18;  // values kept (members a filter drops are not kept)
};

/** Why a document was refused. */
enum class JsonFailure
{
    none,
    malformed,     // not JSON text
    tooDeep,       // nested deeper than JsonLimits::maxDepth
    tooManyValues  // more values to keep than JsonLimits::maxValues
};

/** Which object members a reader wants, by name; a member it does not want is still
    checked as JSON but not kept, so it costs no memory and no value of the limit. */
using JsonMemberFilter = bool (*) (std::string_view name);

/** Where parsed string values are kept. */
enum class JsonStrings
{
    copied,  // every string in its value's text
    borrowed // a string without escapes as a view into the parsed text, which must outlive the values
};

/** Parses one JSON document (RFC 8259; UTF-8, checked strictly; surrounding white
    space and a leading byte-order mark allowed). On failure returns false, describes
    the first error in English with its byte offset and, when asked, says which kind
    of failure it was. With a filter, only the members it wants are kept. */
bool parseJson (const char* data, size_t size, JsonValue& result, std::string& error, JsonLimits limits = {},
                JsonStrings strings = JsonStrings::copied, JsonMemberFilter keepMember = nullptr,
                JsonFailure* failure = nullptr);

} // namespace Session
