#pragma once

#include "panels/setup/SoundLevelWeighting.h"

#include <cmath>
#include <complex>

namespace velq::test
{
/** Power response of the pink-noise filter (a sum of one-pole sections) at f Hz. */
inline double pinkPower (double f, double fs)
{
    const double c[] = { 0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898 };
    const double p[] = { 0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616 };
    const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * f / fs);
    std::complex<double> h = 0.5362 + 0.115926 * z1;
    for (int k = 0; k < 6; ++k)
        h += c[k] / (1.0 - p[k] * z1);
    return std::norm (h);
}

/** The level in dB by which a weighting (1 A, 2 C, 0 none) changes the Virtual Vehicle's pink
    background noise, from the noise's spectrum and the analogue weighting function. */
inline double weightedPinkOffsetDb (int type, double fs)
{
    double total = 0.0, weighted = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double f = (i + 0.5) * (fs / 2.0) / n;
        const double pw = pinkPower (f, fs);
        total += pw;
        weighted += pw * std::pow (10.0, analogueWeightingDb (type, f) / 10.0);
    }
    return 10.0 * std::log10 (weighted / total);
}
} // namespace velq::test
