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

/** Offset from the middle point of the vertex of the parabola through three equally spaced
    values; 0 when it is flat (|curvature| <= 1e-12). */
inline double parabolaOffset (double left, double middle, double right) noexcept
{
    const double c = left - 2.0 * middle + right;
    return std::abs (c) <= 1e-12 ? 0.0 : 0.5 * (left - right) / c;
}

/** Peak position p refined by a parabola through |x[p-1]|, |x[p]|, |x[p+1]|, in samples.
    Stays at p at either end or when the parabola is flat (|c| <= 1e-12). */
inline double refinePeak (const float* x, int n, int p) noexcept
{
    if (p <= 0 || p >= n - 1)
        return p;
    return p + parabolaOffset (std::abs (x[p - 1]), std::abs (x[p]), std::abs (x[p + 1]));
}

/** refinePeak for a periodic x (an impulse response from an inverse FFT), whose ends are
    neighbours: a peak at 0 may refine to just below 0, one at n - 1 to just above it. */
inline double refineCircularPeak (const float* x, int n, int p) noexcept
{
    if (n < 3 || p < 0 || p >= n)
        return p;
    return p + parabolaOffset (std::abs (x[(p + n - 1) % n]), std::abs (x[p]), std::abs (x[(p + 1) % n]));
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
