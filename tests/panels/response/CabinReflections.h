#pragma once

// A measured response that makes the EQ proposal work hard, shared by its tests and benchmarks.

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace velq::test
{
/** An unsmoothed measurement in a cabin, numBins values binWidth apart (bin i at i * binWidth
    Hz): the direct sound and 30 reflections (0.5 to 20 ms late, up to 0.6 of its level, either
    polarity) summed as a sweep reads them, with a midwoofer's roll-offs: a comb of narrow
    notches and peaks over the whole band. */
inline std::vector<float> reflectedResponse (unsigned seed, int numBins, float binWidth)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> delay (0.0005, 0.0205), level (-0.6, 0.6);
    std::vector<std::pair<double, double>> reflections (30);
    for (auto& r : reflections)
        r = { delay (rng), level (rng) };
    std::vector<float> r ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < r.size(); ++i)
    {
        const double f = (double) i * binWidth;
        double re = 1.0, im = 0.0;
        for (const auto& [t, a] : reflections)
        {
            re += a * std::cos (2.0 * M_PI * f * t);
            im -= a * std::sin (2.0 * M_PI * f * t);
        }
        const double rollOffs = -10.0 * std::log10 (1.0 + std::pow (50.0 / f, 4.0)) - 10.0 * std::log10 (1.0 + std::pow (f / 5000.0, 4.0));
        r[i] = (float) (10.0 * std::log10 (re * re + im * im + 1.0e-12) + rollOffs);
    }
    r[0] = r[1];
    return r;
}
} // namespace velq::test
