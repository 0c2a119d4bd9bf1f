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

namespace
{
// Eight speakers of a car on the overlap grid, and seven pairs aligned among them.
struct SevenPairs
{
    std::vector<CrossoverAdvice::Channel> channels;
    std::vector<CrossoverAdvice::Pair> pairs;

    SevenPairs()
    {
        const struct { const char* id; double lo, hi; float delayMs; } speakers[] = {
            { "fl_tw", 2500, 0, 4.1f }, { "fl_mw", 60, 2500, 3.6f }, { "fr_tw", 2500, 0, 2.7f }, { "fr_mw", 60, 2500, 2.2f },
            { "ce_wf", 80, 3000, 2.9f }, { "sub_c", 0, 80, 0.0f }, { "rl_wf", 80, 3000, 1.1f }, { "rr_wf", 80, 3000, 1.3f } };
        for (const auto& s : speakers)
        {
            XoverAlignment::Measured m;
            m.sampleRate = 48000.0;
            for (size_t i = 0; i < 8193; ++i)
            {
                const double f = (double) i * 24000.0 / 8193.0;
                std::complex<double> h (1.0, 0.0);
                if (s.lo > 0.0)
                {
                    const std::complex<double> x (0.0, f / s.lo);
                    h *= x * x / (x * x + std::sqrt (2.0) * x + 1.0);
                }
                if (s.hi > 0.0)
                {
                    const std::complex<double> x (0.0, f / s.hi);
                    h /= x * x + std::sqrt (2.0) * x + 1.0;
                }
                m.magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-30)));
                m.phaseDeg.push_back ((float) (std::arg (h) * 180.0 / 3.14159265358979));
            }
            CrossoverAdvice::Channel c;
            c.id = c.name = s.id;
            c.hasDelay = true;
            c.delayMs = s.delayMs;
            c.spectrum = XoverAlignment::toLogSpectrum (m);
            channels.push_back (c);
        }
        const std::pair<size_t, size_t> aligned[] = { { 5, 1 }, { 1, 0 }, { 3, 2 }, { 1, 3 }, { 4, 1 }, { 6, 3 }, { 7, 1 } };
        for (const auto& [a, b] : aligned)
        {
            const auto& ca = channels[a];
            const auto& cb = channels[b];
            const auto band = OverlapSum::findBand (ca.spectrum, cb.spectrum);
            const auto best = OverlapSum::bestSetting (ca.spectrum, cb.spectrum, band);
            pairs.push_back ({ ca.id, ca.name, cb.id, cb.name, best.tauMs, best.inverted, best.gainDb, band.lo, band.hi, 0, 0 });
        }
    }

    CrossoverAdvice advice() const
    {
        CrossoverAdvice a;
        for (const auto& p : pairs)
            a.add (p);
        return a;
    }
};

// One screen update after a change with seven pairs: the figures, the pair lines and the
// warnings, each reader taking the plan worked out once.
void crossoverScreenUpdate (benchmark::State& state)
{
    const SevenPairs car;
    for (auto _ : state)
    {
        const auto advice = car.advice(); // a change: nothing worked out yet
        benchmark::DoNotOptimize (advice.totals (car.channels));
        benchmark::DoNotOptimize (advice.adviceLines (car.channels));
        benchmark::DoNotOptimize (advice.warnings (car.channels));
        benchmark::DoNotOptimize (advice.outcomes (car.channels));
    }
}
BENCHMARK (crossoverScreenUpdate)->Unit (benchmark::kMillisecond);

// The reference: the figures alone, worked out once.
void crossoverPlanOnce (benchmark::State& state)
{
    const SevenPairs car;
    for (auto _ : state)
        benchmark::DoNotOptimize (car.advice().totals (car.channels));
}
BENCHMARK (crossoverPlanOnce)->Unit (benchmark::kMillisecond);
}
