#include <benchmark/benchmark.h>

#include "panels/timephase/SweepAnalysis.h"

// The time-alignment analysis runs on the message thread after every channel;
// its cost against the bare deconvolution shows what the window, spectrum and
// corrections add. Arguments: sample rate, sweep length in ms.
namespace
{
std::vector<float> recordingFor (const ExpSweep& s)
{
    // As long as the screen records: the sweep and the tail after it.
    std::vector<float> r (s.sweep.size() + (size_t) (SweepResults::recordingTailMs / 1000.0 * s.sampleRate), 0.0f);
    juce::Random random (3);
    const size_t delay = (size_t) (0.004 * s.sampleRate);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = 0.001f * (2.0f * random.nextFloat() - 1.0f) + (i >= delay && i - delay < s.sweep.size() ? 0.35f * s.sweep[i - delay] : 0.0f);
    return r;
}

void BM_DeconvolutionOnly (benchmark::State& state)
{
    const auto s = ExpSweep::generate ((double) state.range (0), (int) state.range (1), 20.0, 20000.0);
    const auto rec = recordingFor (s);
    for (auto _ : state)
        benchmark::DoNotOptimize (deconvolveSweep (rec, s));
}

void BM_SweepAnalysis (benchmark::State& state)
{
    const auto s = ExpSweep::generate ((double) state.range (0), (int) state.range (1), 20.0, 20000.0);
    const auto rec = recordingFor (s);
    bool found = true;
    for (auto _ : state)
    {
        const auto a = analyseSweepRecording (rec, s, 0.0f);
        found = found && a.verdict == SweepAnalysis::Verdict::ok;
        benchmark::DoNotOptimize (a);
    }
    if (! found)
        state.SkipWithError ("no impulse found");
}
} // namespace

BENCHMARK (BM_DeconvolutionOnly)->Args ({ 48000, 1000 })->Args ({ 96000, 4000 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepAnalysis)->Args ({ 48000, 1000 })->Args ({ 96000, 4000 })->Unit (benchmark::kMillisecond);
