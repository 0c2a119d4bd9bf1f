/*
 * Tests how a device output index maps to a callback channel, how an output that cannot play is
 * refused with a message, and how a prepared Route writes a block to the chosen channel only.
 * callbackChannel takes the enabled-output bit set directly. refusal and Route read a virtual
 * rig's device, whose config gives the number of enabled outputs and the first of them. Together
 * the three tests follow an output from its index to the samples in the callback buffers.
 */
#include "core/DeviceOutputs.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sets each listed bit in a fresh BigInteger, so the bit index is the zero-based output number.
juce::BigInteger bits (std::initializer_list<int> set)
{
    juce::BigInteger b;
    for (const int bit : set)
        b.setBit (bit);
    return b;
}
} // namespace

// The callback gets the enabled outputs packed in order: a device output's channel is its
// place among them, and an output that is not enabled has none.
TEST (DeviceOutputs, ADeviceOutputIsItsPlaceAmongTheEnabledOnes)
{
    struct Case
    {
        const char* name;
        juce::BigInteger enabled;
        int output, channel;
    };
    // The channel is the count of enabled bits below the output. With bits 0, 3 and 5 set, output
    // 5 has two below it and gets channel 2; with 0, 100 and 200 set, output 200 also gets 2. An
    // unset bit, an empty set and any negative other than all give none.
    const Case cases[] = {
        { "all enabled", bits ({ 0, 1, 2, 3 }), 2, 2 },
        { "Out 1 disabled: Out 2 is the first channel", bits ({ 1, 2, 3 }), 1, 0 },
        { "Out 1 disabled: Out 1 has none", bits ({ 1, 2, 3 }), 0, DeviceOutputs::none },
        { "only Out 2: Out 2", bits ({ 1 }), 1, 0 },
        { "only Out 2: Out 1 has none", bits ({ 1 }), 0, DeviceOutputs::none },
        { "a gap: Out 6 after Out 1 and Out 4", bits ({ 0, 3, 5 }), 5, 2 },
        { "beyond the enabled ones", bits ({ 0, 1 }), 7, DeviceOutputs::none },
        { "far up", bits ({ 0, 100, 200 }), 200, 2 },
        { "all stays all", bits ({ 1 }), DeviceOutputs::all, DeviceOutputs::all },
        { "no output enabled", juce::BigInteger(), 0, DeviceOutputs::none },
        { "a negative output other than all", bits ({ 0 }), -5, DeviceOutputs::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DeviceOutputs::callbackChannel (c.enabled, c.output), c.channel) << c.name;
}

// The refusal names the output and where to enable it, in the screen's language.
TEST (DeviceOutputs, AnOutputThatIsNotEnabledIsRefusedByNameWithWhereToEnableIt)
{
    struct Case
    {
        const char* name;
        int firstOutput, numOutputs, output;
        const char* english;   // empty: plays
        const char* korean;
    };
    const Case cases[] = {
        { "Out 1 disabled", 1, 7, 0, "Out 1 is not enabled -- tick Out 1 under \"Active output channels\" on the Device screen",
          "Out 1 출력이 꺼져 있습니다 — Device 화면의 \"Active output channels\"에서 Out 1을 켜세요." },
        { "only Out 2, Out 3 chosen", 1, 1, 2, "Out 3 is not enabled -- tick Out 3 under \"Active output channels\" on the Device screen",
          "Out 3 출력이 꺼져 있습니다 — Device 화면의 \"Active output channels\"에서 Out 3을 켜세요." },
        { "only Out 2, Out 2 chosen", 1, 1, 1, "", "" },
        { "only Out 2, every output", 1, 1, DeviceOutputs::all, "", "" },
        { "an output the device does not have", 0, 8, 8, "Out 9 is not on this device (it has 8 outputs) -- choose another",
          "Out 9 출력이 이 장치에 없습니다 (출력 8개) — 다른 출력을 고르세요." },
        { "no output enabled", 0, 0, DeviceOutputs::all,
          "No output is enabled -- tick one under \"Active output channels\" on the Device screen",
          "켜진 출력이 없습니다 — Device 화면의 \"Active output channels\"에서 출력을 켜세요." },
    };
    for (const auto& c : cases)
    {
        // The config's fourth and sixth values are the number of enabled outputs and the first of
        // them, so 1, 1 enables only Out 2. Index 8 on an eight-output device is shown as Out 9.
        // An empty expectation means the output plays, so the refusal must be an empty string in
        // both languages.
        VirtualVehicleRig rig (VirtualVehicle::Scene::defaultCar(), { 48000.0, 512, 2, c.numOutputs, 0, c.firstOutput });
        EXPECT_EQ (DeviceOutputs::refusal (&rig.device(), c.output, MessageLanguage::english), juce::String (c.english)) << c.name;
        EXPECT_EQ (DeviceOutputs::refusal (&rig.device(), c.output, MessageLanguage::korean), juce::String::fromUTF8 (c.korean)) << c.name;
    }
    // With no device the refusal asks for one to be chosen rather than naming an output.
    EXPECT_EQ (DeviceOutputs::refusal (nullptr, 0, MessageLanguage::english), "No audio device open -- choose one on the Device screen");
}

// A route prepared from the device plays a device output on its own channel, every channel
// for all, and nothing at all for an output that is not enabled.
TEST (DeviceOutputs, ARouteWritesTheChosenOutputOnlyAndNothingForOneNotEnabled)
{
    // Outputs 2 to 4 are enabled, so they take callback channels 0 to 2.
    VirtualVehicleRig rig (VirtualVehicle::Scene::defaultCar(), { 48000.0, 512, 2, 3, 0, 2 });   // Out 3 to Out 5
    DeviceOutputs::Route route;
    route.prepare (&rig.device());

    struct Case
    {
        int output;
        std::vector<float> expected;   // gain * 1 on each of the three channels
    };
    // Output 2 lands on channel 0 and output 4 on channel 2. Outputs 1 and 5 lie outside the
    // enabled range and 10000 far beyond it, so nothing is written for them. The all case writes
    // every channel.
    const Case cases[] = {
        { 2, { 0.5f, 0.0f, 0.0f } },
        { 4, { 0.0f, 0.0f, 0.5f } },
        { 1, { 0.0f, 0.0f, 0.0f } },
        { 5, { 0.0f, 0.0f, 0.0f } },
        { DeviceOutputs::all, { 0.5f, 0.5f, 0.5f } },
        { 10000, { 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> buffers (3, std::vector<float> (8, 0.0f));
        std::vector<float*> outs { buffers[0].data(), buffers[1].data(), buffers[2].data() };
        const std::vector<float> ones (4, 1.0f);
        // Four ones are written at offset 2 with gain 0.5, so samples 2 to 5 of the chosen channel
        // must hold 0.5 and the rest of each eight-sample buffer stays 0. A none channel leaves
        // every buffer untouched.
        DeviceOutputs::write (outs.data(), 3, route.channelOf (c.output), ones.data(), 2, 4, 0.5f);
        for (size_t ch = 0; ch < 3; ++ch)
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ (buffers[ch][i], i >= 2 && i < 6 ? c.expected[ch] : 0.0f) << "output " << c.output << " channel " << ch << " sample " << i;
    }

    // Preparing with no device clears the mapping, so even an output that was enabled before has
    // no channel.
    route.prepare (nullptr);
    EXPECT_EQ (route.channelOf (2), DeviceOutputs::none);
}
