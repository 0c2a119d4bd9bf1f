/*
 * Keeps the first namedAtMost items by name and counts every add, the count stopping at the
 * largest int; text joins the kept names and reports the rest in English or Korean.
 */
#include "core/SkipList.h"

#include <limits>

void SkipList::add (const juce::String& item)
{
    if (first.size() < namedAtMost)
        first.add (item);
    if (total < std::numeric_limits<int>::max())
        ++total;
}

juce::String SkipList::text (MessageLanguage language) const
{
    auto joined = first.joinIntoString ("; ");
    // With seven adds, five are named and more is 2, giving "…; … and 2 more (7 in all)".
    if (const int more = total - first.size(); more > 0)
    {
        joined << "; ";
        if (language == MessageLanguage::korean)
            joined << juce::String::fromUTF8 ("… 외 ") << more << juce::String::fromUTF8 ("건 (모두 ") << total
                   << juce::String::fromUTF8 ("건)");
        else
            joined << juce::String::fromUTF8 ("… and ") << more << " more (" << total << " in all)";
    }
    return joined;
}
