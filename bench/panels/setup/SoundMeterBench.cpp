#include "panels/setup/SoundMeterPanel.h"
#include "bench/CallbackBudget.h"

#include <benchmark/benchmark.h>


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
    auto device = velq::bench::openTwoByTwo (fs, block);

    AudioEngine engine;
    SoundMeterPanel panel (engine);
    panel.audioDeviceAboutToStart (device.get());
    SoundMeterPanelProbe::switchGeneratorOn (panel);

    juce::AudioBuffer<float> ins (2, block), outs (8, block);
    juce::Random r (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ins.setSample (c, i, 0.1f * (2.0f * r.nextFloat() - 1.0f));

    velq::bench::measureCallbackBudget (state, fs, block, [&]
    {
        panel.audioDeviceIOCallbackWithContext (ins.getArrayOfReadPointers(), 2, outs.getArrayOfWritePointers(), 8, block, {});
        benchmark::DoNotOptimize (outs.getReadPointer (0)[0]);
    });
    panel.stop();
}
BENCHMARK (BM_SoundMeterCallback)->Unit (benchmark::kMicrosecond);
