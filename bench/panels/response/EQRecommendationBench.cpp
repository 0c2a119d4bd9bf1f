#include "panels/response/EQRecommendation.h"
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

// "Auto Calc EQ" with 31 bands against a flat target on a rough response (budget: a button
// press, well under a second on the message thread).
static void BM_EQProposal31BandsRoughResponse (benchmark::State& state)
{
    const auto measured = roughResponse ((unsigned) state.range (0));
    const std::vector<float> target ((size_t) numBins, 0.0f);
    EQRecommendation::Limits limits;
    limits.maxBands = 31;
    limits.maxDb = 12.0f;
    limits.playing = findPassband (measured, binWidth);
    for (auto _ : state)
    {
        const auto p = EQRecommendation::propose (measured, target, binWidth, limits);
        benchmark::DoNotOptimize (p.bands.data());
    }
}
BENCHMARK (BM_EQProposal31BandsRoughResponse)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);
