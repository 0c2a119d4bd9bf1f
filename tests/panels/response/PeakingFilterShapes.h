#pragma once

// Closed-form peaking filters, resonances and roll-offs, for measurements built apart from the
// program's own filter code.

#include <cmath>
#include <utility>
#include <vector>

namespace velq::test
{
/** The magnitude in dB of a peaking filter (centre f0, gain, quality q) at f, sampled at fs:
    |H|^2 = ((cos w - cos w0)^2 + (alpha A sin w)^2) / ((cos w - cos w0)^2 + (alpha sin w / A)^2),
    A = 10^(gain / 40), alpha = sin w0 / 2q. */
inline double peakingDb (double f0, double gainDb, double q, double f, double fs)
{
    const double w = 2.0 * M_PI * f / fs, w0 = 2.0 * M_PI * f0 / fs;
    const double A = std::pow (10.0, gainDb / 40.0), alpha = std::sin (w0) / (2.0 * q);
    const double c = std::cos (w) - std::cos (w0), s = std::sin (w);
    return 10.0 * std::log10 ((c * c + std::pow (alpha * A * s, 2.0)) / (c * c + std::pow (alpha * s / A, 2.0)));
}

/** A resonance at f0 of peak gain (dB, negative for a dip) and quality q:
    |H|^2 = ((1 - x^2)^2 + (G x / q)^2) / ((1 - x^2)^2 + (x / q)^2), x = f / f0, G its gain. */
inline double resonanceDb (double f, double f0, double gainDb, double q)
{
    const double x = f / f0, g = std::pow (10.0, gainDb / 20.0), a = (1.0 - x * x) * (1.0 - x * x);
    return 10.0 * std::log10 ((a + std::pow (g * x / q, 2.0)) / (a + std::pow (x / q, 2.0)));
}

/** A Butterworth high-pass (corner fc, order) and low-pass in dB. */
inline double highPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (fc / f, 2.0 * order)); }
inline double lowPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (f / fc, 2.0 * order)); }

/** The Q a proposed band of this gain takes: 1.0 up to 3 dB, 1.5 up to 6 dB, 2.0 above. */
inline float qOfGain (float gainDb)
{
    return std::abs (gainDb) > 6.0f ? 2.0f : std::abs (gainDb) > 3.0f ? 1.5f : 1.0f;
}

/** A measurement of numBins values binWidth apart (bin i at i * binWidth Hz) lying at 0 dB
    but below a flat 0 dB target by one peaking filter per (bin, deviation dB) pair, centred
    on that bin with the Q of its gain: exactly what those bands would correct. */
inline std::vector<float> measuredShapedBy (const std::vector<std::pair<int, float>>& deviations, int numBins, float binWidth)
{
    const double fs = 2.0 * numBins * (double) binWidth;
    std::vector<float> m ((size_t) numBins, 0.0f);
    for (size_t i = 1; i < m.size(); ++i)
        for (const auto& [bin, dev] : deviations)
            m[i] -= (float) peakingDb ((double) ((float) bin * binWidth), dev, qOfGain (dev), (double) ((float) i * binWidth), fs);
    return m;
}
} // namespace velq::test
