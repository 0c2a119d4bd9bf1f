#include "panels/setup/SoundMeterPanel.h"
#include "platform/VirtualVehicleDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>

// Reaches the generator switch, as a user's click would.
struct SoundMeterPanelProbe
{
    static void switchGeneratorOn (SoundMeterPanel& panel)
    {
        panel.generatorSwitch.setToggleState (true, juce::dontSendNotification);
        panel.generatorSwitch.onClick();
    }
};

// The sound meter's callback for one 512-sample block at 48 kHz: pink noise on every output,
// A weighting into the level ring, the microphone into the engine's input analyser (a
// 16384-point spectrum per block) and both signals into the screen's transfer-function engine.
// "budgetPercent" is its share of the block's real-time budget, 10.7 ms (goal: under 2).
static void BM_SoundMeterCallback (benchmark::State& state)
{
    const double fs = 48000.0;
    const int block = 512;
    VirtualVehicleDevice device (std::make_shared<VirtualVehicle>(), true);
    juce::BigInteger two;
    two.setRange (0, 2, true);
    device.open (two, two, fs, block);

    AudioEngine engine;
    SoundMeterPanel panel (engine);
    panel.audioDeviceAboutToStart (&device);
    SoundMeterPanelProbe::switchGeneratorOn (panel);

    juce::AudioBuffer<float> ins (2, block), outs (8, block);
    juce::Random r (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ins.setSample (c, i, 0.1f * (2.0f * r.nextFloat() - 1.0f));

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        panel.audioDeviceIOCallbackWithContext (ins.getArrayOfReadPointers(), 2, outs.getArrayOfWritePointers(), 8, block, {});
        benchmark::DoNotOptimize (outs.getReadPointer (0)[0]);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.counters["budgetPercent"] = 100.0 * elapsed.count() / ((double) state.iterations() * (block / fs));
    panel.stop();
}
BENCHMARK (BM_SoundMeterCallback)->Unit (benchmark::kMicrosecond);
