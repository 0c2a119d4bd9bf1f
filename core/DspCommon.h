#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace juce::dsp { class FFT; }

// Small helpers shared by the measurement routines (impulse peaks, fades, transform sizes).
namespace velq::dsp
{

/** Smallest power of two that is at least n (1 for n <= 1). */
inline int nextPowerOfTwo (int64_t n) noexcept
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return (int) p;
}

/** log2 of a power of two, rounded to the nearest integer for other values. */
inline int orderOf (int n) noexcept
{
    return n <= 1 ? 0 : (int) std::lround (std::log2 ((double) n));
}

/** Index of the largest absolute sample; the first wins a tie. 0 for an empty range. */
inline int absPeakIndex (const float* x, int n) noexcept
{
    int best = 0;
    float bestAbs = -1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (x[i]);
        if (a > bestAbs)
        {
            bestAbs = a;
            best = i;
        }
    }
    return best;
}

/** Peak position p refined by a parabola through |x[p-1]|, |x[p]|, |x[p+1]|, in samples.
    Stays at p at either end or when the parabola is flat (|c| <= 1e-12). */
inline double refinePeak (const float* x, int n, int p) noexcept
{
    if (p <= 0 || p >= n - 1)
        return p;
    const double a = std::abs (x[p - 1]);
    const double b = std::abs (x[p + 1]);
    const double c = a - 2.0 * std::abs (x[p]) + b;
    if (std::abs (c) <= 1e-12)
        return p;
    return p + 0.5 * (a - b) / c;
}

/** Divides x by its largest absolute sample, so that it peaks at 1 (unchanged when all zero).
    Returns that largest absolute sample. */
inline float normaliseToPeak (float* x, int n) noexcept
{
    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
        largest = std::max (largest, std::abs (x[i]));
    if (largest > 0.0f)
        for (int i = 0; i < n; ++i)
            x[i] /= largest;
    return largest;
}

/** Raised-cosine fades over the first fadeIn and the last fadeOut samples of x[0, n). */
inline void fadeEnds (float* x, int n, int fadeIn, int fadeOut) noexcept
{
    constexpr float pi = 3.14159265358979323846f;
    for (int i = 0; i < fadeIn; ++i)
        x[i] *= 0.5f * (1.0f - std::cos ((float) i * pi / (float) fadeIn));
    for (int i = 0; i < fadeOut; ++i)
        x[n - fadeOut + i] *= 0.5f * (1.0f + std::cos ((float) i * pi / (float) fadeOut));
}

/** The process's one transform of 2^order points (made on first use, kept for the whole run).
    Planning a large FFTW transform costs more than running it; running one from several threads
    at once is safe. */
const juce::dsp::FFT& fftOfOrder (int order);

} // namespace velq::dsp
