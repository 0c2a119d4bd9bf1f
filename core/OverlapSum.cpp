/*
 * Compares two measured responses, e.g. two speakers around a crossover, to find the delay and
 * polarity that sum them best. Callers resample both spectra onto one log grid, find the band
 * where both are strong and alike, then search that band for the best setting. Every later step
 * needs the two LogSpectra on the same grid, and bandSumLevel gives noLevel when the grid sizes
 * differ.
 */
#include "core/OverlapSum.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// The 1e-20 keeps findBand's division finite when a spectrum is all zero.
float largestMagnitude (const OverlapSum::LogSpectrum& s)
{
    float m = 0.0f;
    for (auto v : s.magnitude)
        m = std::max (m, v);
    return m + 1.0e-20f;
}
} // namespace

OverlapSum::LogSpectrum OverlapSum::resample (const std::vector<float>& magDb, const std::vector<float>& phaseDeg,
                                              double sampleRate, float levelDb)
{
    LogSpectrum s;
    const size_t n = std::min (magDb.size(), phaseDeg.size());
    if (n < 4)
        return s;

    // Value k of n stands at k * sampleRate / (2n) Hz, e.g. n = 4096 at 48 kHz gives 5.86 Hz per
    // bin, so 1 kHz reads bin 171; the clamp keeps bin 0 out.
    const double binHz = sampleRate * 0.5 / (double) n;
    s.freqHz.reserve (gridSize);
    s.magnitude.reserve (gridSize);
    s.phaseRad.reserve (gridSize);
    for (int i = 0; i < gridSize; ++i)
    {
        // Log-spaced from 20 Hz at i = 0 to 20 kHz at the last point.
        const float f = 20.0f * std::pow (1000.0f, (float) i / (float) (gridSize - 1));
        const auto k = (size_t) juce::jlimit ((long) 1, (long) n - 1, std::lround ((double) f / binHz));
        s.freqHz.push_back (f);
        s.magnitude.push_back (std::pow (10.0f, (magDb[k] + levelDb) / 20.0f));
        s.phaseRad.push_back (phaseDeg[k] * juce::MathConstants<float>::pi / 180.0f);
    }
    return s;
}

OverlapSum::Band OverlapSum::findBand (const LogSpectrum& a, const LogSpectrum& b)
{
    Band band;
    const float maxA = largestMagnitude (a), maxB = largestMagnitude (b);
    const size_t n = std::min (a.magnitude.size(), b.magnitude.size());
    bool found = false;
    for (size_t j = 0; j < n; ++j)
    {
        const float da = 20.0f * std::log10 (a.magnitude[j] / maxA + 1.0e-20f);
        const float db = 20.0f * std::log10 (b.magnitude[j] / maxB + 1.0e-20f);
        // Counts a point when both lie within 15 dB of their own peaks and within 10 dB of each
        // other. lo is the first such point and hi the last, so failing points between them still
        // fall inside the band.
        if (da > -15.0f && db > -15.0f && std::abs (da - db) < 10.0f)
        {
            if (! found)
                band.lo = a.freqHz[j];
            band.hi = a.freqHz[j];
            found = true;
        }
    }
    return band;
}

float OverlapSum::bandSumLevel (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted, float lo, float hi)
{
    if (a.freqHz.empty() || a.freqHz.size() != b.freqHz.size())
        return noLevel;

    const float sign = inverted ? -1.0f : 1.0f;
    double sum = 0.0;
    int count = 0;
    for (size_t j = 0; j < a.freqHz.size(); ++j)
    {
        const float f = a.freqHz[j];
        if (f < lo || f > hi)
            continue;
        // Sums the two as complex values, with b negated when inverted and delayed by tauMs, and
        // averages the magnitude over the band.
        sum += std::abs (std::polar (a.magnitude[j], a.phaseRad[j]) + sign * delayed (b, j, tauMs));
        ++count;
    }
    return count > 0 ? (float) (sum / count) : noLevel;
}

OverlapSum::Setting OverlapSum::bestSetting (const LogSpectrum& a, const LogSpectrum& b, Band band)
{
    Setting best;
    // Tries 601 delays from -3 to +3 ms in 0.01 ms steps for each polarity; because the test is
    // strictly greater, a tie keeps the setting found first.
    for (bool inverted : { false, true })
        for (int n = -300; n <= 300; ++n)
        {
            const float tau = (float) n * 0.01f;
            const float level = bandSumLevel (a, b, tau, inverted, band.lo, band.hi);
            if (level > best.level)
            {
                best.level = level;
                best.tauMs = tau;
                best.inverted = inverted;
            }
        }
    // Gain of the best sum over the plain sum at zero delay and normal polarity.
    best.gainDb = gainDb (best.level, bandSumLevel (a, b, 0.0f, false, band.lo, band.hi));
    return best;
}

std::complex<float> OverlapSum::delayed (const LogSpectrum& b, size_t j, float tauMs)
{
    // A delay turns the phase by -2π f τ, e.g. 1 kHz and 0.25 ms give -π/2.
    const double phase = (double) b.phaseRad[j] - (double) b.freqHz[j] * juce::MathConstants<double>::twoPi * (double) tauMs * 0.001;
    return std::polar (b.magnitude[j], (float) phase);
}

float OverlapSum::gainDb (float level, float reference)
{
    // The 1e-9 on both sides makes two zero levels read 0 dB rather than NaN.
    return 20.0f * std::log10 ((level + 1.0e-9f) / (reference + 1.0e-9f));
}
