#pragma once

#include <cmath>
#include <cstdint>

namespace juce::dsp { class FFT; }

// Small helpers shared by the measurement routines (impulse peaks, transform sizes).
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

/** The process's one transform of 2^order points (made on first use, kept for the whole run).
    Planning a large FFTW transform costs more than running it; running one from several threads
    at once is safe. */
const juce::dsp::FFT& fftOfOrder (int order);

} // namespace velq::dsp
