#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Session
{

/** Writes JSON text in the layout of juce::JSON::toString (two-space indentation,
    one member or element a line, "key": value) but with non-ASCII characters as raw
    UTF-8, control characters as valid JSON escapes and numbers with at most 15
    decimal places. Line ends are plain line feeds. */
class JsonWriter
{
public:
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

    const std::string& text() const noexcept { return out; }

    /** A double as the JSON writer shows it: "48000.0", "0.100000001490116", "1.0e-7". */
    static std::string formatNumber (double value);

private:
    void beforeValue();
    void close (char bracket);

    std::string out;
    std::vector<bool> hasMembers; // one per open container
    bool afterKey = false;
};

//==============================================================================
/** A parsed JSON value. Objects keep their members in document order. */
struct JsonValue
{
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool flag = false;
    double number = 0.0;                 // +-inf for a number beyond the double range
    bool integral = false;               // the number was written without fraction or exponent
    std::string text;                    // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    /** The member of that name (the last one when a name repeats), or nullptr. */
    const JsonValue* find (std::string_view name) const noexcept;
};

/** Limits of the JSON reader, so that no document can exhaust the stack or the memory. */
struct JsonLimits
{
    int maxDepth = 32;
    size_t maxValues = 1u << 18;
};

/** Parses one JSON document (RFC 8259; UTF-8, checked strictly; surrounding white
    space and a leading byte-order mark allowed). On failure returns false and
    describes the first error in English with its byte offset. */
bool parseJson (const char* data, size_t size, JsonValue& result, std::string& error, JsonLimits limits = {});

} // namespace Session
