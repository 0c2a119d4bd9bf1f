#include "platform/VirtualVehicle.h"
#include "bench/ThreadClock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <benchmark/benchmark.h>


// Renders a block per iteration; "xRealTime" is seconds of audio rendered per second
// of one core.
static void renderTimed (benchmark::State& state, VirtualVehicle& vehicle, const juce::AudioBuffer<float>& outs,
                         juce::AudioBuffer<float>& ins, double fs)
{
    const int block = outs.getNumSamples();
    const double started = velq::bench::threadSeconds();
    for (auto _ : state)
    {
        vehicle.capture (ins.getArrayOfWritePointers(), block);
        vehicle.play (outs.getArrayOfReadPointers(), block);
        benchmark::DoNotOptimize (ins.getReadPointer (0)[0]);
    }
    const double elapsed = velq::bench::threadSeconds() - started;

    state.counters["xRealTime"] = (double) state.iterations() * block / fs / elapsed;
}

// The default car rendered block by block with noise on all eight outputs; "xRealTime"
// is seconds of audio rendered per second of one core (goal: at least 50 at 48 kHz).
static void BM_VirtualVehicleDefaultCar (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const int block = (int) state.range (1);
    VirtualVehicle vehicle;
    vehicle.prepare (fs, block);

    juce::AudioBuffer<float> outs (VirtualVehicle::numOutputs, block), ins (VirtualVehicle::numInputs, block);
    juce::Random r (1);
    for (int c = 0; c < outs.getNumChannels(); ++c)
        for (int i = 0; i < block; ++i)
            outs.setSample (c, i, 0.2f * (2.0f * r.nextFloat() - 1.0f));

    renderTimed (state, vehicle, outs, ins, fs);
}
BENCHMARK (BM_VirtualVehicleDefaultCar)->Args ({ 48000, 512 })->Args ({ 48000, 64 })->Args ({ 96000, 512 })
    ->Unit (benchmark::kMicrosecond);

// What an idle program costs: the default car rendering silence, some seconds after
// noise on all eight outputs stopped (its distorting speakers' state has died away).
static void BM_VirtualVehicleSilenceAfterSound (benchmark::State& state)
{
    constexpr double fs = 48000.0;
    constexpr int block = 512;
    VirtualVehicle vehicle;
    vehicle.prepare (fs, block);

    juce::AudioBuffer<float> outs (VirtualVehicle::numOutputs, block), ins (VirtualVehicle::numInputs, block);
    juce::Random r (1);
    const auto render = [&] (double seconds)
    {
        for (int b = 0; b < (int) (seconds * fs / block); ++b)
        {
            vehicle.capture (ins.getArrayOfWritePointers(), block);
            vehicle.play (outs.getArrayOfReadPointers(), block);
        }
    };
    for (int c = 0; c < outs.getNumChannels(); ++c)
        for (int i = 0; i < block; ++i)
            outs.setSample (c, i, 0.2f * (2.0f * r.nextFloat() - 1.0f));
    render (1.0);
    outs.clear();
    render (3.0);

    renderTimed (state, vehicle, outs, ins, fs);
}
BENCHMARK (BM_VirtualVehicleSilenceAfterSound)->Unit (benchmark::kMicrosecond);
