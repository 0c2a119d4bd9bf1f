#pragma once

#include "core/NumberText.h"
#include "session/SessionData.h"

// Texts that the HTML report and the report pages show alike.
namespace Session
{

inline juce::String fixed (float value, int decimals) { return formatDecimals ((double) value, decimals); }
inline juce::String truncated (float value) { return formatTruncated ((double) value); }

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
