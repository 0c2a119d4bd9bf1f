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
/** The comb a cabin's reflections cut into a flat response (dB, numBins values binWidth
    apart): the direct sound and `count` reflections (0.5 to 20 ms late, up to 0.6 of its
    level, either polarity) summed as a sweep reads them. */
inline std::vector<float> reflectionsComb (unsigned seed, int count, int numBins, float binWidth)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> delay (0.0005, 0.0205), level (-0.6, 0.6);
    std::vector<std::pair<double, double>> reflections ((size_t) count);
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
        r[i] = (float) (10.0 * std::log10 (re * re + im * im + 1.0e-12));
    }
    r[0] = r[1];
    return r;
}

inline std::vector<float> reflectedResponse (unsigned seed, int numBins, float binWidth)
{
    auto r = reflectionsComb (seed, 30, numBins, binWidth);
    for (size_t i = 1; i < r.size(); ++i)
    {
        const double f = (double) i * binWidth;
        r[i] += (float) (-10.0 * std::log10 (1.0 + std::pow (50.0 / f, 4.0)) - 10.0 * std::log10 (1.0 + std::pow (f / 5000.0, 4.0)));
    }
    r[0] = r[1];
    return r;
}
} // namespace velq::test
