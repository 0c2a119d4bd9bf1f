#pragma once

#include "core/MessageLanguage.h"

#include <juce_core/juce_core.h>

/** What a load left out: every item is counted, but only the first few are kept by
    name, so that a file of a hundred thousand unusable records costs a few lines of
    text and memory, not a line for each. */
class SkipList
{
public:
    /** Items kept by name; the rest are only counted. */
    static constexpr int namedAtMost = 5;

    void add (const juce::String& item);

    int size() const noexcept { return total; }
    bool isEmpty() const noexcept { return total == 0; }
    /** The first items, at most namedAtMost. */
    const juce::StringArray& named() const noexcept { return first; }

    /** The named items joined by "; ", then the count of the others when some were only
        counted: "… and N more (T in all)", or on a Korean screen "… 외 N건 (모두 T건)". */
    juce::String text (MessageLanguage language = MessageLanguage::english) const;

    bool operator== (const SkipList& other) const { return total == other.total && first == other.first; }
    bool operator!= (const SkipList& other) const { return ! operator== (other); }

private:
    juce::StringArray first;
    int total = 0;
};
