#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

/** The settings file's text: the XML properties form (a "PROPERTIES" root holding
    one "VALUE" element per key, the key in "name", the value in "val") that
    earlier versions wrote through juce::PropertiesFile, read by a parser of
    our own with fixed limits instead of a general XML parser. */
namespace SettingsText
{
/** Key and value pairs in file order; a key appears once. */
using Entries = std::vector<std::pair<juce::String, juce::String>>;

/** Elements may nest this deep (the root counts as 1); deeper text is refused. */
constexpr int maxDepth = 8;

/** Parses a settings text. False (and no entries) for anything that is not
    that form: other roots, processing instructions other than the leading XML
    declaration, DOCTYPE or CDATA sections, bad references, nesting deeper than
    maxDepth, unclosed elements. Linear in the text's length; a repeated key
    keeps its first place and its last value. When tooDeep is given, it tells
    whether the text was refused for nesting past maxDepth. */
bool parse (const juce::String& text, Entries& entries, bool* tooDeep = nullptr);

/** The settings text of the entries, in their order; parse reads it back unchanged. */
juce::String write (const Entries& entries);

/** The value of a text that is one decimal number as a whole (surrounding
    white space allowed; "inf" and "-inf" too, not "nan", hex or trailing
    text). False otherwise. */
bool parseNumber (const juce::String& text, double& value);

/** The value of a text that is one decimal integer as a whole. False
    otherwise, also when it does not fit 64 bits. */
bool parseInteger (const juce::String& text, juce::int64& value);
} // namespace SettingsText
