#include "core/RealFft.h"
#include "panels/response/AcousticsAnalysis.h"
#include "panels/response/SpectralDecay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// A 1.5 s room response at 48 kHz: a unit direct sound and a 0.6 s exponentially decaying tail.
TransferFunctionEngine::Results roomResponse()
{
    TransferFunctionEngine::Results r;
    std::mt19937 rng (11);
    std::normal_distribution<double> noise (0.0, 1.0);
    const double step = std::exp (-3.0 * std::log (10.0) / (0.6 * 48000.0));
    r.impulse.resize (72000);
    double a = 0.05;
    for (auto& v : r.impulse)
    {
        v = (float) (a * noise (rng));
        a *= step;
    }
    r.impulse[0] = 1.0f;
    r.sampleRate = 48000.0;
    r.coherence.assign (32769, 0.99f);
    r.valid = true;

    // The transfer function of the default 65536-point frame, from which the decay is read.
    const int n = 65536;
    RealFft::RealBuffer frame ((size_t) n);
    RealFft::ComplexBuffer spectrum ((size_t) n / 2 + 1);
    std::copy_n (r.impulse.begin(), n, frame.data());
    RealFft::ofOrder (16).forward (frame.data(), spectrum.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        const auto bin = spectrum.data()[k];
        r.magnitudeDb.push_back (20.0f * std::log10 (std::abs (bin) + 1e-10f));
        r.phaseDeg.push_back (std::arg (bin) * 180.0f / 3.14159265f);
    }
    return r;
}
} // namespace

// Fifteen responses, the last with the octave bands and the STI: every figure the screen shows,
// 14 broadband passes plus one full pass (budget: a few ms per response on the message thread).
static void BM_AcousticsAllFigures1500ms48k (benchmark::State& state)
{
    const auto r = roomResponse();
    for (auto _ : state)
    {
        AcousticsAnalysis a;
        AcousticsUpdate u;
        for (int i = 0; i < AcousticsAnalysis::bandInterval; ++i)
            u = a.analyse (r, 1500.0f);
        benchmark::DoNotOptimize (u);
    }
}

// The per-response pass alone (decay curve, three fits, clarity): what most timer ticks do.
static void BM_AcousticsBroadbandFigures1500ms48k (benchmark::State& state)
{
    const auto r = roomResponse();
    AcousticsAnalysis a;
    for (auto _ : state)
    {
        if (a.getResultCount() == AcousticsAnalysis::bandInterval - 1)
        {
            state.PauseTiming();
            a = AcousticsAnalysis();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (a.analyse (r, 1500.0f));
    }
}

// The octave-band T20 and the STI of the 15th response.
static void BM_AcousticsBandsAndSti1500ms48k (benchmark::State& state)
{
    const auto r = roomResponse();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (octaveBandDecay (r.impulse.data(), (int) r.impulse.size(), 48000.0, 54000));
        benchmark::DoNotOptimize (estimateSti (r.impulse.data(), (int) r.impulse.size(), 48000.0, 54000, {}));
    }
}

// One waterfall frame: the default 10 ms step over a 500 ms span of a 255 ms response
// (26 slices of 2048 points), as handed over by time alignment.
static void BM_WaterfallFrameDefault (benchmark::State& state)
{
    const auto r = roomResponse();
    const std::vector<float> impulse (r.impulse.begin(), r.impulse.begin() + 12240);
    for (auto _ : state)
        benchmark::DoNotOptimize (computeSpectralDecay (impulse, 48000.0, 10.0f, 500.0f));
}

// The heaviest choice: 5 ms step over 2000 ms of a 1.5 s response (300 slices of 1024 points).
static void BM_WaterfallFrameLargest (benchmark::State& state)
{
    const auto r = roomResponse();
    for (auto _ : state)
        benchmark::DoNotOptimize (computeSpectralDecay (r.impulse, 48000.0, 5.0f, 2000.0f));
}

BENCHMARK (BM_AcousticsAllFigures1500ms48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AcousticsBroadbandFigures1500ms48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AcousticsBandsAndSti1500ms48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaterfallFrameDefault)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaterfallFrameLargest)->Unit (benchmark::kMillisecond);
