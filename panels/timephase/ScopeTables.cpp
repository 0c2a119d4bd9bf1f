/*
 * Formats the oscilloscope's labels. Volts and trigger level get two decimals; time and frequency
 * get integer parts, with the unit changing at 1 ms and 1 kHz.
 */
#include "panels/timephase/ScopeTables.h"

juce::String voltsPerDivText (float volts)
{
    return juce::String (static_cast<double> (volts), 2) + " V";
}

juce::String timeDivText (float ms)
{
    // 0.5 ms gives "500 us/div"; the cast truncates, so 2.5 ms gives "2 ms/div".
    if (ms < 1.0f)
        return juce::String (static_cast<int> (1000.0f * ms)) + " us/div";
    return juce::String (static_cast<int> (ms)) + " ms/div";
}

juce::String scopeFrequencyText (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (static_cast<double> (hz) / 1000.0, 1) + "kHz";
    return juce::String (static_cast<int> (hz)) + "Hz";
}

juce::String triggerLevelText (float level)
{
    return "T:" + juce::String (static_cast<double> (level), 2);
}
