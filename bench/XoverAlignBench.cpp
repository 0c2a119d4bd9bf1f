#include <benchmark/benchmark.h>

#include "panels/timephase/XoverAlignment.h"

#include <cmath>
#include <complex>

// Auto Align and a recompute run synchronously on the message thread: both must
// stay far below a frame, whatever the FFT size of the measurement.
namespace
{
XoverAlignment::Measured butterworth (bool highPass, size_t bins)
{
    XoverAlignment::Measured m;
    m.sampleRate = 48000.0;
    for (size_t i = 0; i < bins; ++i)
    {
        const std::complex<double> s (0.0, (double) i * 24000.0 / (double) bins / 2500.0);
        const auto h = (highPass ? s * s : 1.0) / (s * s + std::sqrt (2.0) * s + 1.0);
        m.magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-30)));
        m.phaseDeg.push_back ((float) (std::arg (h) * 180.0 / 3.14159265358979));
    }
    return m;
}

void autoAlignSearch (benchmark::State& state)
{
    const auto [a, b] = XoverAlignment::toLogSpectra (butterworth (false, 65537), butterworth (true, 65537));
    const auto band = XoverAlignment::findOverlapBand (a, b);
    for (auto _ : state)
        benchmark::DoNotOptimize (XoverAlignment::autoAlign (a, b, band));
}
BENCHMARK (autoAlignSearch)->Unit (benchmark::kMillisecond);

// Everything one slider move costs: resampling both channels, the band, the four curves and the gain.
void recompute (benchmark::State& state)
{
    const auto lo = butterworth (false, (size_t) state.range (0)), hi = butterworth (true, (size_t) state.range (0));
    for (auto _ : state)
    {
        const auto [a, b] = XoverAlignment::toLogSpectra (lo, hi);
        const auto band = XoverAlignment::findOverlapBand (a, b);
        benchmark::DoNotOptimize (XoverAlignment::sumCurves (a, b, 0.25f, true));
        benchmark::DoNotOptimize (XoverAlignment::settingGainDb (a, b, 0.25f, true, band));
    }
}
BENCHMARK (recompute)->Arg (2049)->Arg (65537)->Arg (262145)->Unit (benchmark::kMicrosecond);
}
