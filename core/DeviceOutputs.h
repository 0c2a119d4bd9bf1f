#pragma once

#include "core/MessageLanguage.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <cstdint>

/** "Out: N" names the device's output N, whatever else is enabled. JUCE hands an audio
    callback only the enabled outputs, packed in order, so the callback's channel of a
    device output is its place among the enabled ones. */
namespace DeviceOutputs
{
constexpr int all = -1;    // every enabled output
constexpr int none = -2;   // the output is not enabled: nothing plays

/** The callback's channel of a 0-based device output among the enabled outputs; all stays
    all; none for an output that is not enabled (or a negative one other than all). */
int callbackChannel (const juce::BigInteger& enabled, int deviceOutput) noexcept;

/** Why the device cannot play a 0-based device output (all: any output), naming the output
    and where to enable it, in the screen's language; empty when it can. */
juce::String refusal (juce::AudioIODevice* device, int deviceOutput, MessageLanguage language);

/** Writes gain * samples[0..n) at offset into the callback channel that callbackChannel gave:
    every channel for all, none for none. Audio thread: no allocation. */
void write (float* const* outputs, int numOutputs, int channel, const float* samples, int offset, int n,
            float gain = 1.0f) noexcept;

/** The audio side's map from device outputs to callback channels, taken from the device as it
    starts, so a callback that outlives a change of the enabled outputs follows it. */
class Route
{
public:
    static constexpr int maxOutputs = 256;

    /** From the device's enabled outputs (none without a device). Call in
        audioDeviceAboutToStart, while the callback does not run. */
    void prepare (const juce::AudioIODevice* device);

    /** Audio thread: the callback channel of a 0-based device output (all stays all). */
    int channelOf (int deviceOutput) const noexcept;

private:
    std::array<std::int16_t, maxOutputs> channels { filledWithNone() };

    static std::array<std::int16_t, maxOutputs> filledWithNone() noexcept;
};
} // namespace DeviceOutputs
