#pragma once

#include "core/NumberText.h"
#include "session/SessionData.h"

#include <algorithm>

// Texts that the HTML report and the report pages show alike.
namespace Session
{

inline juce::String fixed (float value, int decimals) { return formatDecimals ((double) value, decimals); }
inline juce::String truncated (float value) { return formatTruncated ((double) value); }

/** The latest arrival among the channels on the timing basis most of them share, ms (-1e9 when
    there are none): a delay on another basis is not compared with theirs. */
inline float latestArrivalMs (const std::vector<TimeAlignmentRecord>& channels)
{
    const auto basis = TimeAlignmentRecord::sharedBasis (channels);
    float latest = -1e9f;
    for (const auto& c : channels)
        if (c.latency == basis)
            latest = std::max (latest, c.delayMs);
    return latest;
}

/** The DSP delay a channel needs to meet the latest one: "+1.25 ms", or "기준 (0)" within 0.005 ms. */
inline juce::String delayToAddText (float latestMs, float delayMs)
{
    const float add = latestMs - delayMs;
    return add > 0.005f ? "+" + fixed (add, 2) + " ms" : juce::String::fromUTF8 ("기준 (0)");
}

enum class Polarity { positive, inverted, uncertain };

inline Polarity polarityOf (const TimeAlignmentRecord& c)
{
    return ! c.polarityCertain ? Polarity::uncertain : c.polarityPositive ? Polarity::positive : Polarity::inverted;
}

/** "정상", "역상" or "판정 불가". */
inline juce::String polarityWord (Polarity p)
{
    return juce::String::fromUTF8 (p == Polarity::positive ? "정상" : p == Polarity::inverted ? "역상" : "판정 불가");
}

/** An octave band's label: whole hertz below 1 kHz, else whole kilohertz and "k". */
inline juce::String bandLabel (float centreHz)
{
    return centreHz >= 1000.0f ? truncated (centreHz / 1000.0f) + "k" : truncated (centreHz);
}

} // namespace Session
