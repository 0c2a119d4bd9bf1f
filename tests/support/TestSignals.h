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

/** RMS level of a whole signal in dB (re 1.0); about -300 for silence. */
inline double rmsDb (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float s : x)
        sum += static_cast<double> (s) * s;
    return 10.0 * std::log10 (sum / static_cast<double> (x.empty() ? 1 : x.size()) + 1.0e-30);
}
} // namespace velq::test
