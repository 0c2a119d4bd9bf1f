/*
 * Each push overwrites the slot after the newest entry, drops entries older than keepMs, then
 * walks back from the newest for the delayed spectrum.
 */
#include "panels/response/SpectrumHistory.h"

const std::vector<float>& SpectrumHistory::push (juce::int64 nowMs, const std::vector<float>& spectrum, int delayMs)
{
    // A full ring gives up its oldest slot so the new entry can reuse it.
    if (count == capacity)
    {
        first = (first + 1) % capacity;
        --count;
    }
    auto& added = at (count++);
    added.timeMs = nowMs;
    added.spectrum.assign (spectrum.begin(), spectrum.end());

    while (count > 1 && nowMs - at (0).timeMs > keepMs)
    {
        first = (first + 1) % capacity;
        --count;
    }

    if (delayMs > 0)
        for (int i = count - 1; i >= 0; --i)
            if (at (i).timeMs <= nowMs - delayMs)
                return at (i).spectrum;
    return added.spectrum;
}
