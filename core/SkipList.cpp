#include "core/SkipList.h"

#include <limits>

void SkipList::add (const juce::String& item)
{
    if (first.size() < namedAtMost)
        first.add (item);
    if (total < std::numeric_limits<int>::max())
        ++total;
}

juce::String SkipList::text() const
{
    return text (juce::String::fromUTF8 ("… and "), " more (" + juce::String (total) + " in all)");
}

juce::String SkipList::text (const juce::String& moreBefore, const juce::String& moreAfter) const
{
    auto joined = first.joinIntoString ("; ");
    if (const int more = total - first.size(); more > 0)
        joined << "; " << moreBefore << more << moreAfter;
    return joined;
}
