#pragma once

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

    /** The named items joined by "; ", then "… and N more (T in all)" when some were only counted. */
    juce::String text() const;
    /** The same with the words around the number of unnamed items given ("… 외 ", "건"). */
    juce::String text (const juce::String& moreBefore, const juce::String& moreAfter) const;

    bool operator== (const SkipList& other) const { return total == other.total && first == other.first; }
    bool operator!= (const SkipList& other) const { return ! operator== (other); }

private:
    juce::StringArray first;
    int total = 0;
};
