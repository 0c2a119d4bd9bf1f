#pragma once

#include <juce_core/juce_core.h>
#include <array>

// The oscilloscope screen's choices. Combo-box item ids are index + 1.

/** Volts (sample units) per vertical division. */
inline constexpr std::array<float, 6> voltsPerDivTable { 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f };

/** Milliseconds per horizontal division. */
inline constexpr std::array<float, 10> timeDivTable { 0.1f, 0.5f, 1.0f, 2.0f, 5.0f,
                                                      10.0f, 20.0f, 50.0f, 100.0f, 200.0f };

/** Colours that successive snapshots take in turn. */
inline constexpr std::array<juce::uint32, 4> snapshotPalette { 0xfff59e0b, 0xff34d399, 0xfff87171, 0xffc084fc };

/** Waveform box items, in ScopeWaveform order. */
inline constexpr std::array<const char*, 10> scopeWaveformNames {
    "Sine", "Square", "Triangle", "Saw Up", "Saw Down",
    "White Noise", "Pink Noise", "Mountain", "Ocean", "Volcano" };

/** "0.50 V" */
juce::String voltsPerDivText (float volts);

/** "100 us/div" below 1 ms, else "10 ms/div" (integer parts). */
juce::String timeDivText (float ms);

/** "1.0kHz" from 1000 Hz up, else "440Hz". */
juce::String scopeFrequencyText (float hz);

/** "T:0.25" */
juce::String triggerLevelText (float level);
