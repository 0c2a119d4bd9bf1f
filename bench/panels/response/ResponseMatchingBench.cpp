#include "panels/response/ResponseMatching.h"

#include "core/LevelHelpers.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// A 16384-point spectrum (8193 bins) with some ripple.
std::vector<float> rippledSpectrum()
{
    std::vector<float> s (8193);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = -40.0f + 6.0f * std::sin (0.01f * (float) i) + 2.0f * std::sin (0.37f * (float) i);
    return s;
}
} // namespace

// One live-EQ tick's worth of response work on a 16384-point spectrum at 48 kHz: 1/6-octave
// smoothing, resampling onto a 100-point display grid, the target score and the 31 band
// deviations (budget: well within the 33 ms tick).
static void BM_ResponseMatchingTick (benchmark::State& state)
{
    const auto spectrum = rippledSpectrum();
    const auto grid = bandCentreFrequencies (100);
    const double fs = 48000.0, binWidth = fs * 0.5 / (double) spectrum.size();
    for (auto _ : state)
    {
        auto s = spectrum;
        smoothOctaveFraction (s, fs, 1.0f / 6.0f);
        const auto shown = resampleToGrid (s, fs, grid);
        const float score = targetMatchScore (s, fs, defaultLiveTarget);
        const auto deviations = bandDeviations (s, binWidth, defaultLiveTarget);
        benchmark::DoNotOptimize (shown.data());
        benchmark::DoNotOptimize (score);
        benchmark::DoNotOptimize (deviations.data());
    }
}
BENCHMARK (BM_ResponseMatchingTick)->Unit (benchmark::kMicrosecond);
