#pragma once

// Unsmoothed measurements in closed form, and their smoothing over a sixth of an octave, for
// the EQ proposal's tests and benchmarks (apart from the program's own filters and smoothing).

#include "tests/panels/response/PeakingFilterShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace velq::test
{
/** A measurement of numBins values binWidth apart (bin i at i * binWidth Hz) from the seed: 3 to
    12 resonances of up to +-7 dB (Q 0.7 to 6) between 30 Hz and 16 kHz, every other seed
    band-limited by 4th-order roll-offs, and every bin its own noise, uniform within +-noiseDb,
    as a single sweep reads it without smoothing. */
inline std::vector<float> noisyResponse (unsigned seed, int numBins, float binWidth, double noiseDb)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> count (3, 12);
    std::uniform_real_distribution<double> octave (std::log2 (30.0), std::log2 (16000.0)), gain (-7.0, 7.0), q (0.7, 6.0),
        corner (0.0, 1.0), noise (-noiseDb, noiseDb);
    std::vector<std::array<double, 3>> resonances ((size_t) count (rng));
    for (auto& r : resonances)
        r = { std::exp2 (octave (rng)), gain (rng), q (rng) };
    const bool limited = seed % 2 == 1;
    const double low = 30.0 * std::exp2 (4.0 * corner (rng)), high = low * std::exp2 (3.0 + 4.0 * corner (rng));
    std::vector<float> r ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < r.size(); ++i)
    {
        const double f = (double) i * binWidth;
        double v = limited ? highPassDb (f, low, 4) + lowPassDb (f, high, 4) : 0.0;
        for (const auto& [f0, g, qq] : resonances)
            v += resonanceDb (f, f0, g, qq);
        r[i] = (float) (v + noise (rng));
    }
    r[0] = r[1];
    return r;
}

/** The values smoothed over a sixth of an octave as a screen smooths them: each bin but bin 0
    the power mean of the bins within a twelfth of an octave either side. */
inline std::vector<float> smoothedOverASixth (const std::vector<float>& db)
{
    std::vector<double> prefix (db.size() + 1, 0.0);
    for (size_t i = 0; i < db.size(); ++i)
        prefix[i + 1] = prefix[i] + std::pow (10.0, db[i] / 10.0);
    auto out = db;
    const double edge = std::exp2 (1.0 / 12.0);
    for (size_t i = 1; i < db.size(); ++i)
    {
        const auto lo = std::max<size_t> (1, (size_t) std::ceil ((double) i / edge));
        const auto hi = std::min (db.size() - 1, (size_t) std::floor ((double) i * edge));
        out[i] = (float) (10.0 * std::log10 ((prefix[hi + 1] - prefix[lo]) / (double) (hi + 1 - lo)));
    }
    return out;
}
} // namespace velq::test

namespace velq::test
{
/** An unsmoothed measurement in a cabin from the seed: a speaker of one of four kinds (full
    range; a midwoofer, high-passed at 40 to 100 Hz; a tweeter, high-passed at 1.5 to 4 kHz; a
    subwoofer, low-passed at 60 to 120 Hz; 4th-order roll-offs), two to four resonances of
    +-2 to 7 dB (Q 2 to 8) where it plays, and two reflections (0.3 to 8 ms late, 0.15 to 0.7 of
    the direct sound, either polarity) summed as a sweep reads them: deep narrow notches. */
inline std::vector<float> speakerWithTwoReflections (unsigned seed, int numBins, float binWidth)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const int kind = (int) (seed % 4);
    const auto between = [&] (double lo, double hi) { return lo * std::pow (hi / lo, unit (rng)); };
    double low = 0.0, high = 0.0, lowest = 40.0, highest = 15000.0;
    if (kind == 1)
        low = between (40.0, 100.0), lowest = low * 1.3, highest = 4000.0;
    else if (kind == 2)
        low = between (1500.0, 4000.0), lowest = low * 1.3;
    else if (kind == 3)
        high = between (60.0, 120.0), lowest = 30.0, highest = high / 1.3;
    std::vector<std::array<double, 3>> resonances ((size_t) (2 + rng() % 3));
    for (auto& r : resonances)
        r = { between (lowest, highest), (unit (rng) < 0.5 ? -1.0 : 1.0) * (2.0 + 5.0 * unit (rng)), 2.0 + 6.0 * unit (rng) };
    std::array<std::pair<double, double>, 2> reflections;
    for (auto& r : reflections)
        r = { 0.0003 + 0.0077 * unit (rng), (unit (rng) < 0.5 ? -1.0 : 1.0) * (0.15 + 0.55 * unit (rng)) };
    std::vector<float> r ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < r.size(); ++i)
    {
        const double f = (double) i * binWidth;
        double v = (low > 0.0 ? highPassDb (f, low, 4) : 0.0) + (high > 0.0 ? lowPassDb (f, high, 4) : 0.0);
        for (const auto& [f0, g, qq] : resonances)
            v += resonanceDb (f, f0, g, qq);
        double re = 1.0, im = 0.0;
        for (const auto& [t, a] : reflections)
        {
            re += a * std::cos (2.0 * M_PI * f * t);
            im -= a * std::sin (2.0 * M_PI * f * t);
        }
        r[i] = (float) (v + 10.0 * std::log10 (re * re + im * im + 1.0e-12));
    }
    r[0] = r[1];
    return r;
}
} // namespace velq::test
