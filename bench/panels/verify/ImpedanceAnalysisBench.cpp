#include <benchmark/benchmark.h>

#include "panels/verify/ImpedanceAnalysis.h"

// The impedance analysis runs on the message thread when a measurement ends: two
// sweep checks (deconvolutions), the two-channel spectrum and the readout. Against
// one bare deconvolution of the same recording. Argument: sample rate.
namespace
{
struct Recordings
{
    ExpSweep sweep;
    std::vector<float> speaker, reference;
};

// The screen's 2 s sweep at half scale through a resistive divider (speaker 4 ohms,
// R_ref 10), late by 1061 samples, with a little noise, plus its 0.3 s tail.
Recordings recordingsAt (double fs)
{
    Recordings r;
    r.sweep = ExpSweep::generate (fs, 2000, 20.0, 20000.0);
    const size_t n = r.sweep.sweep.size() + (size_t) (0.3 * fs);
    r.speaker.assign (n, 0.0f);
    r.reference.assign (n, 0.0f);
    juce::Random random (3);
    for (size_t i = 0; i < n; ++i)
    {
        const float x = i >= 1061 && i - 1061 < r.sweep.sweep.size() ? 0.5f * r.sweep.sweep[i - 1061] : 0.0f;
        r.speaker[i] = x * 4.0f / 14.0f + 1.0e-4f * (2.0f * random.nextFloat() - 1.0f);
        r.reference[i] = x * 10.0f / 14.0f + 1.0e-4f * (2.0f * random.nextFloat() - 1.0f);
    }
    return r;
}

void BM_ImpedanceDeconvolutionOnly (benchmark::State& state)
{
    const auto r = recordingsAt ((double) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (deconvolveSweep (r.speaker, r.sweep));
}

void BM_ImpedanceAnalysis (benchmark::State& state)
{
    const auto r = recordingsAt ((double) state.range (0));
    bool ok = true;
    for (auto _ : state)
    {
        const auto result = ImpedanceAnalysis::analyse (r.speaker, r.reference, r.sweep, 10.0f);
        ok = ok && result.verdict == ImpedanceAnalysis::Verdict::ok;
        benchmark::DoNotOptimize (result);
    }
    if (! ok)
        state.SkipWithError ("no curve");
}
} // namespace

BENCHMARK (BM_ImpedanceDeconvolutionOnly)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ImpedanceAnalysis)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
