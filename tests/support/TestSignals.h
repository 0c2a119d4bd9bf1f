#pragma once

#include <cmath>
#include <vector>

namespace velq::test
{
/** n samples of amplitude * sin (2 pi freq i / sampleRate + phase). */
inline std::vector<float> sineWave (int n, double freq, double sampleRate, double amplitude, double phase = 0.0)
{
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (twoPi * freq * i / sampleRate + phase));
    return x;
}
} // namespace velq::test
