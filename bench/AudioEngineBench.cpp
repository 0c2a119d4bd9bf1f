#include "core/AudioEngine.h"
#include "bench/CallbackBudget.h"

#include <benchmark/benchmark.h>


// The engine's callback for one 512-sample block at 48 kHz: pink noise, all 31 EQ bands
// active, high-pass and low-pass cascades with two parametric bands, and both analysers fed (their
// spectra are computed when a screen reads them).
// "budgetPercent" is the share of the block's real-time budget (10.7 ms) it takes, in CPU time
// of this thread (goal: at most 1).
static void BM_AudioEngineCallbackFullChain (benchmark::State& state)
{
    const double fs = 48000.0;
    const int block = 512;
    auto device = velq::bench::openTwoByTwo (fs, block);

    AudioEngine engine;
    engine.audioDeviceAboutToStart (device.get());
    std::array<float, 31> gains;
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = i % 2 == 0 ? 3.0f : -2.0f;
    engine.setEq31Gains (gains);
    engine.setEq31Enabled (true);
    engine.setCrossover (80.0f, 24, 0, 4000.0f, 24, 0, { { 250.0f, -3.0f, 2.0f }, { 1200.0f, 2.0f, 1.0f } });
    engine.setCrossoverEnabled (true);
    engine.start (AudioEngine::modePinkNoise);

    juce::AudioBuffer<float> ins (2, block), outs (2, block);
    juce::Random r (3);
    for (int i = 0; i < block; ++i)
        ins.setSample (0, i, 0.1f * (2.0f * r.nextFloat() - 1.0f));

    velq::bench::measureCallbackBudget (state, fs, block, [&]
    {
        engine.audioDeviceIOCallbackWithContext (ins.getArrayOfReadPointers(), 2, outs.getArrayOfWritePointers(), 2, block, {});
        benchmark::DoNotOptimize (outs.getReadPointer (0)[0]);
    });
    engine.audioDeviceStopped();
}
BENCHMARK (BM_AudioEngineCallbackFullChain)->Unit (benchmark::kMicrosecond);

// What a screen's timer pays to read the engine's 16384-point input spectrum after a new block
// (the transform now runs on the reader's side, at the rate the screen reads).
static void BM_SpectrumAnalyserReadAfterEachBlock (benchmark::State& state)
{
    SpectrumAnalyser analyser (16384);
    std::vector<float> block (512), spectrum;
    juce::Random r (5);
    for (auto& v : block)
        v = 2.0f * r.nextFloat() - 1.0f;
    for (int i = 0; i < 40; ++i)
        analyser.pushSamples (block.data(), (int) block.size());
    for (auto _ : state)
    {
        analyser.pushSamples (block.data(), (int) block.size());
        benchmark::DoNotOptimize (analyser.getLatest (spectrum));
    }
}
BENCHMARK (BM_SpectrumAnalyserReadAfterEachBlock)->Unit (benchmark::kMicrosecond);
