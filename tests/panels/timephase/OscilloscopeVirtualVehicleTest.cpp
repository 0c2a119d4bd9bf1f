/*
 * Runs the oscilloscope against a simulated car driving the engine's device manager, at several
 * sample rates and block sizes, with the generator playing out, the loopback input feeding CH2 and
 * the microphone feeding CH1. The captured loopback window is checked for length, level and
 * frequency against what the generator was set to. A second test calls the audio callback directly
 * under an allocation counter to show that no heap allocation happens with 0, 1 or 2 inputs and
 * with blocks of 512 or 8192.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/OscilloscopePanelProbe.h"
#include "support/AllocationCounter.h"
#include "support/VirtualVehicleRig.h"

namespace
{
/** Frequency from the first and last rising zero crossings, interpolated between samples. */
double measureFrequency (const std::vector<float>& x, double sampleRate)
{
    // Both hold -1 until the first rising crossing is found.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolates linearly between the two samples; for example -0.2 then 0.6 puts the
            // crossing 0.2 / 0.8 = 0.25 samples after i - 1.
            const double t = static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // The first and last crossings enclose crossings - 1 periods; 11 crossings spanning 480
    // samples at 48 kHz give 10 x 48000 / 480 = 1000 Hz. Fewer than two crossings give 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}
} // namespace

TEST (OscilloscopeVirtualVehicle, GeneratedSineComesBackOnTheLoopbackInput)
{
    struct Case { double sampleRate; int blockSize; float frequency; };
    const Case cases[] = { { 48000.0, 512, 1000.0f }, { 44100.0, 256, 440.0f }, { 96000.0, 1024, 5000.0f } };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        OscilloscopePanel panel (engine);
        OscilloscopePanelProbe probe (panel);
        VirtualVehicleRig rig (engine.getDeviceManager(), VirtualVehicle::Scene::defaultCar(),
                               { c.sampleRate, c.blockSize, 2, 8 });

        // Set before the generator starts, so the loopback carries this frequency from the first
        // rendered block.
        probe.frequencySlider().setValue (c.frequency, juce::sendNotificationSync);
        probe.click (probe.generatorButton());
        probe.click (probe.startButton());
        ASSERT_TRUE (panel.isRunning());
        EXPECT_EQ (panel.getSampleRate(), c.sampleRate);

        rig.renderSeconds (0.5);
        panel.timerCallback();

        // Input 2 (loopback) carries output 1: the generator's sine at amplitude 0.5.
        const auto& loop = probe.lastCh2();
        // The window length follows the default 10 ms/div at each case's rate.
        ASSERT_EQ (static_cast<int> (loop.size()), scopeWindowLength (10.0f, c.sampleRate)) << c.sampleRate;
        const auto r = measureScopeWindow (loop);
        EXPECT_NEAR (r.vpp, 1.0f, 0.01f) << c.sampleRate;
        EXPECT_NEAR (r.rms, 0.5f / std::sqrt (2.0f), 0.005f) << c.sampleRate;
        // The frequency must agree to within 0.1 percent.
        EXPECT_NEAR (measureFrequency (loop, c.sampleRate), c.frequency, c.frequency * 1e-3) << c.sampleRate;

        // The microphone hears the car's speakers playing it.
        EXPECT_GT (measureScopeWindow (probe.lastCh1()).rms, 0.001f);

        probe.click (probe.startButton());
        EXPECT_FALSE (panel.isRunning());
    }
}

TEST (OscilloscopeVirtualVehicle, AudioCallbackAllocatesNothing)
{
    AudioEngine engine;
    OscilloscopePanel panel (engine);
    OscilloscopePanelProbe probe (panel);
    probe.click (probe.generatorButton());

    std::vector<float> in (8192, 0.1f), out1 (8192), out2 (8192);
    const float* ins[2] = { in.data(), in.data() };
    float* outs[2] = { out1.data(), out2.data() };

    for (int numInputs : { 0, 1, 2 })
    {
        ScopedAllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            panel.audioDeviceIOCallbackWithContext (ins, numInputs, outs, 2, i % 2 == 0 ? 512 : 8192, {});
        EXPECT_EQ (counter.count(), 0) << numInputs << " inputs";
    }
}
