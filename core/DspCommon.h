#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace juce::dsp { class FFT; }

/** Marks a function whose loops are built twice, plain and for AVX2, the one picked at load time
    where the processor has it: twice the lanes, and the same values (no fused multiply-adds). */
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
 #define VELQ_WIDE_LOOPS __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VELQ_WIDE_LOOPS
#endif

// Small helpers shared by the measurement routines (impulse peaks, fades, transform sizes).
namespace velq::dsp
{

/** Modified Bessel function of the first kind, order 0 (for Kaiser windows). */
double besselI0 (double x) noexcept;

/** log2 for positive normal floats, to about 1e-7 (3e-6 dB): far faster than std::log10 over
    thousands of bins, and written so that it vectorises. */
inline float fastLog2 (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    // Split x = 2^e m with m in [2/3, 4/3), without branches.
    const std::int32_t e = (bits - 0x3f2aaaab) & (std::int32_t) 0xff800000;
    const std::int32_t mantissaBits = bits - e;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;   // ln m = 2 atanh t, |t| < 0.2
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    return (float) (e >> 23) + ln * 1.44269504f;
}

/** 2^x to about 2e-7 of its value, for x within [-126, 127] (limited to it otherwise, so it
    never gives 0 or infinity); branch-free, so that loops over thousands of bins vectorise. */
inline float fastExp2 (float x) noexcept
{
    x = std::min (127.0f, std::max (-126.0f, x));
    // x = n + f with n the nearest integer and |f| <= 1/2 (truncating a positive shift).
    const std::int32_t n = (std::int32_t) (x + 126.5f) - 126;
    const float f = x - (float) n;
    // 2^f = e^(f ln 2) by its series to the 7th power: below 2e-8 for |f| <= 1/2.
    const float p = 1.0f + f * (0.693147181f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f
                  + f * (0.00133335581f + f * (0.000154035304f + f * 0.0000152527338f))))));
    const std::int32_t scaleBits = (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return p * scale;
}

/** atan2 (y, x) in radians, to about 1e-6 rad; branch-free, so that it vectorises. 0 for (0, 0). */
inline float fastAtan2 (float y, float x) noexcept
{
    constexpr float pi = 3.14159265358979323846f;
    const float ax = std::abs (x), ay = std::abs (y);
    const float big = std::max (ax, ay), small = std::min (ax, ay);
    // atan t of t = small / big in [0, 1]: t = tan(pi/8) splits it; above, atan t = pi/4 + atan u
    // with u = (t - 1) / (t + 1) = (small - big) / (small + big). One division either way, made
    // whatever the branch, so that a vectorised loop can select.
    const bool upper = small > 0.41421356f * big;
    const float numerator = upper ? small - big : small;
    const float denominator = upper ? small + big : (big > 0.0f ? big : 1.0f);
    const float u = numerator / denominator;   // |u| <= tan(pi/8)
    const float u2 = u * u;
    float a = u * (1.0f + u2 * (-1.0f / 3.0f + u2 * (1.0f / 5.0f + u2 * (-1.0f / 7.0f + u2 * (1.0f / 9.0f
                   + u2 * (-1.0f / 11.0f + u2 * (1.0f / 13.0f)))))));
    a += upper ? pi / 4.0f : 0.0f;
    a = ay > ax ? pi / 2.0f - a : a;
    a = x < 0.0f ? pi - a : a;
    return std::signbit (y) ? -a : a;
}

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
int absPeakIndex (const float* x, int n) noexcept;

/** The largest absolute sample (0 for an empty range; samples that are not numbers are passed over). */
float absMaximum (const float* x, int n) noexcept;

/** A peak of a sampled band-limited signal, read between its samples. */
struct Peak
{
    double position = 0.0;  ///< where the interpolated signal peaks, in samples
    int index = 0;          ///< the sample nearest to that position
    float value = 0.0f;     ///< the interpolated signal there, signed: the sign of its lobe
};

/** Oversampling of the band-limited interpolation (points per sample). */
constexpr int peakOversampling = 16;

/** The band-limited signal through x[0, n) (samples outside count as zero) at the points
    first + i / factor, i = 0 .. (last - first) * factor, into out. factor divides 16.
    Kaiser-windowed sinc over 32 samples each side: flat to about 0.46 of the sample rate. */
void upsample (const float* x, int n, int first, int last, int factor, std::vector<float>& out);

/** A lobe at least this fraction of the largest one, and earlier, is the arrival. */
constexpr float arrivalFraction = 0.5f;

/** The arrival in x[0, n): on the band-limited interpolation at 1/16 sample within 16 samples of
    the largest raw sample, the earliest lobe at least arrivalFraction as high as the largest,
    refined by a parabola through the finer points. A narrow lobe sampled off its top can hold
    less than a broader neighbour's largest sample; here it wins, with its own position and
    sign. {} for an empty range. */
Peak findPeak (const float* x, int n);

/** Divides x by its largest absolute sample, so that it peaks at 1 (unchanged when all zero).
    Returns that largest absolute sample. */
inline float normaliseToPeak (float* x, int n) noexcept
{
    const float largest = absMaximum (x, n);
    if (largest > 0.0f)
        for (int i = 0; i < n; ++i)
            x[i] /= largest;
    return largest;
}

/** Makes a block safe for a device: a sample that is not a finite number becomes 0 and
    the rest is limited to full scale (-1 to 1). Cheap enough for the audio thread. */
inline void limitToFullScale (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        if (std::isfinite (v))
            x[i] = std::clamp (v, -1.0f, 1.0f);
        else
            x[i] = 0.0f;
    }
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
