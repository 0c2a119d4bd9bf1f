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
