#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/CabinReflections.h"
#include "tests/panels/response/NoisyResponses.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>

namespace
{
constexpr int numBins = 8193;
constexpr float binWidth = 24000.0f / (float) numBins;

/** A full-range response made of 60 random peaks and dips of up to 8 dB: many candidates
    that overlap, the hardest case for the fit and its fallbacks. */
std::vector<float> roughResponse (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> octave (std::log2 (25.0), std::log2 (18000.0)), gain (-8.0, 8.0), q (1.0, 8.0);
    std::vector<std::array<double, 3>> filters (60);
    for (auto& f : filters)
        f = { std::exp2 (octave (rng)), gain (rng), q (rng) };
    std::vector<float> r ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < r.size(); ++i)
        for (const auto& [f0, g, qq] : filters)
            r[i] += (float) velq::test::peakingDb (f0, g, qq, (double) i * binWidth, 48000.0);
    return r;
}
} // namespace

/** propose() as "Auto Calc EQ" runs it against a flat target (aligned to the passband). */
static void proposeRepeatedly (benchmark::State& state, const std::vector<float>& measured, int bands, float maxDb,
                               float minDb = 1.0f)
{
    EQRecommendation::Limits limits;
    limits.maxBands = bands;
    limits.maxDb = maxDb;
    limits.minDb = minDb;
    limits.playing = EQRecommendation::passbandOf (measured, binWidth);
    const auto target = EQRecommendation::alignTargetToPassband (std::vector<float> ((size_t) numBins, 0.0f), measured, binWidth,
                                                                 limits.playing);
    for (auto _ : state)
    {
        const auto p = EQRecommendation::propose (measured, target, binWidth, limits);
        benchmark::DoNotOptimize (p.bands.data());
    }
}

// "Auto Calc EQ" with 31 bands against a flat target on a rough response (budget: a button
// press, well under a second on the message thread).
static void BM_EQProposal31BandsRoughResponse (benchmark::State& state)
{
    proposeRepeatedly (state, roughResponse ((unsigned) state.range (0)), 31, 12.0f);
}
BENCHMARK (BM_EQProposal31BandsRoughResponse)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);

namespace
{
/** An unsmoothed measurement: a midwoofer's roll-offs (2nd order at 45 Hz and 4 kHz) with a
    few broad peaks and dips, and every bin its own noise (3 dB RMS), as a single sweep reads
    without smoothing: thousands of local maxima, each a candidate. */
std::vector<float> unsmoothedResponse (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 3.0);
    std::vector<float> r ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < r.size(); ++i)
    {
        const double f = (double) i * binWidth;
        const double rollOffs = -10.0 * std::log10 (1.0 + std::pow (45.0 / f, 4.0)) - 10.0 * std::log10 (1.0 + std::pow (f / 4000.0, 4.0));
        const double features = velq::test::peakingDb (72.0, 7.0, 4.0, f, 48000.0) + velq::test::peakingDb (300.0, -5.0, 2.0, f, 48000.0)
                                + velq::test::peakingDb (1500.0, 4.0, 1.5, f, 48000.0);
        r[i] = (float) (rollOffs + features + noise (rng));
    }
    r[0] = r[1];
    return r;
}
} // namespace

// "Auto Calc EQ" with 31 bands against a flat target on an unsmoothed measurement, as the
// screen runs it on the message thread (budget: well under 100 ms).
static void BM_EQProposal31BandsUnsmoothed (benchmark::State& state)
{
    proposeRepeatedly (state, unsmoothedResponse ((unsigned) state.range (0)), 31, 6.0f);
}
BENCHMARK (BM_EQProposal31BandsUnsmoothed)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The library function with many more bands than the screen offers: its cost stays bounded.
static void BM_EQProposal100BandsRoughResponse (benchmark::State& state)
{
    proposeRepeatedly (state, roughResponse (5), 100, 12.0f);
}
BENCHMARK (BM_EQProposal100BandsRoughResponse)->Unit (benchmark::kMillisecond);

// "Auto Calc EQ" with 31 bands on an unsmoothed measurement full of reflections: the fits take
// many steps, and stop at the work allowed (budget: well under a second; the screen computes
// it off the message thread).
static void BM_EQProposal31BandsReflections (benchmark::State& state)
{
    proposeRepeatedly (state, velq::test::reflectedResponse ((unsigned) state.range (0), numBins, binWidth), 31, 6.0f);
}
BENCHMARK (BM_EQProposal31BandsReflections)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

// "Auto Calc EQ" with 31 bands and Min 0.5 dB on an unsmoothed measurement of resonances whose
// every bin is its own noise (+-1.5 dB), as the screen shows it with smoothing "None" (budget:
// well under a second; the screen computes it off the message thread).
static void BM_EQProposal31BandsNoisyMeasurement (benchmark::State& state)
{
    proposeRepeatedly (state, velq::test::noisyResponse ((unsigned) state.range (0), numBins, binWidth, 1.5), 31, 6.0f, 0.5f);
}
BENCHMARK (BM_EQProposal31BandsNoisyMeasurement)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);
