/*
 * Maps the device's 0-based output numbers to the callback's packed channels and writes samples to
 * them. callbackChannel does the mapping, refusal uses it to explain in English or Korean why an
 * output cannot play, and write copies a scaled block into one channel or into all of them. Route
 * computes the mapping once per device start into a fixed table, so the audio thread only indexes
 * it.
 */
#include "core/DeviceOutputs.h"

#include "core/NumberText.h"

#include <algorithm>

namespace DeviceOutputs
{
// Example: with outputs 1, 3 and 4 enabled, output 4 counts outputs 1 and 3 below it and gives
// channel 2; output 2 is not enabled and gives none.
int callbackChannel (const juce::BigInteger& enabled, int deviceOutput) noexcept
{
    if (deviceOutput == all)
        return all;
    if (deviceOutput < 0 || ! enabled[deviceOutput])
        return none;
    int channel = 0;
    for (int bit = enabled.findNextSetBit (0); bit >= 0 && bit < deviceOutput; bit = enabled.findNextSetBit (bit + 1))
        ++channel;
    return channel;
}

juce::String refusal (juce::AudioIODevice* device, int deviceOutput, MessageLanguage language)
{
    const bool ko = language == MessageLanguage::korean;
    const auto t = [] (const char* s) { return juce::String::fromUTF8 (s); };
    // Checked in this order: no open device, no enabled output, an output the device lacks, then
    // an output that is only switched off.
    if (device == nullptr || ! device->isOpen())
        return ko ? t ("오디오 장치가 열려 있지 않습니다 — Device 화면에서 장치를 고르세요.")
                  : juce::String ("No audio device open -- choose one on the Device screen");

    const auto enabled = device->getActiveOutputChannels();
    if (enabled.isZero())
        return ko ? t ("켜진 출력이 없습니다 — Device 화면의 \"Active output channels\"에서 출력을 켜세요.")
                  : juce::String ("No output is enabled -- tick one under \"Active output channels\" on the Device screen");
    if (callbackChannel (enabled, deviceOutput) != none)
        return {};

    // The name is 1-based: device output 0 is "Out 1".
    const auto name = "Out " + juce::String (deviceOutput + 1);
    const int count = device->getOutputChannelNames().size();
    if (deviceOutput >= count)
        return ko ? name + t (" 출력이 이 장치에 없습니다 (출력 ") + juce::String (count) + t ("개) — 다른 출력을 고르세요.")
                  : name + " is not on this device (it has " + countOf (count, "output") + ") -- choose another";
    return ko ? name + t (" 출력이 꺼져 있습니다 — Device 화면의 \"Active output channels\"에서 ") + name + t ("을 켜세요.")
              : name + " is not enabled -- tick " + name + " under \"Active output channels\" on the Device screen";
}

void write (float* const* outputs, int numOutputs, int channel, const float* samples, int offset, int n, float gain) noexcept
{
    if (outputs == nullptr || samples == nullptr || n <= 0 || channel == none)
        return;
    // For one channel at or past numOutputs the range is empty and nothing is written; null
    // channel pointers are skipped.
    const int first = channel == all ? 0 : channel;
    const int last = channel == all ? numOutputs : std::min (channel + 1, numOutputs);
    for (int c = first; c < last; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::copyWithMultiply (outputs[c] + offset, samples, gain, n);
}

std::array<std::int16_t, Route::maxOutputs> Route::filledWithNone() noexcept
{
    std::array<std::int16_t, maxOutputs> a {};
    a.fill ((std::int16_t) none);
    return a;
}

void Route::prepare (const juce::AudioIODevice* device)
{
    // Reset first, so without a device every output maps to none.
    channels = filledWithNone();
    if (device == nullptr)
        return;
    const auto enabled = device->getActiveOutputChannels();
    // Only outputs below maxOutputs are mapped, so each channel found is below 256 and fits an
    // int16.
    for (int output = 0; output < maxOutputs; ++output)
        channels[(size_t) output] = (std::int16_t) callbackChannel (enabled, output);
}

int Route::channelOf (int deviceOutput) const noexcept
{
    if (deviceOutput == all)
        return all;
    // Outputs outside the table, including negatives other than all, give none.
    return deviceOutput >= 0 && deviceOutput < maxOutputs ? channels[(size_t) deviceOutput] : none;
}
} // namespace DeviceOutputs
