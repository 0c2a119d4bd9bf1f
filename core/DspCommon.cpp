#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace velq::dsp
{

const juce::dsp::FFT& fftOfOrder (int order)
{
    struct Cache
    {
        std::mutex lock;
        std::array<std::unique_ptr<juce::dsp::FFT>, 32> transforms;
    };
    // Never destroyed: the framework's own planner lock may be gone by the time static objects die.
    static auto* cache = new Cache();

    const std::lock_guard<std::mutex> guard (cache->lock);
    auto& fft = cache->transforms[(size_t) juce::jlimit (0, 31, order)];
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (order);
    return *fft;
}

} // namespace velq::dsp

namespace velq::dsp
{
float absMaximum (const float* x, int n) noexcept
{
    int i = 0;
    float largest = 0.0f;
#if defined (__SSE2__)
    // Four running maxima, so that no comparison waits on the one before. max (v, m) returns m
    // when v is not a number.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 4; ++j)
            m[j] = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 4 * j), magnitude), m[j]);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_max_ps (_mm_max_ps (m[0], m[1]), _mm_max_ps (m[2], m[3])));
    for (const float v : lanes)
        largest = std::max (largest, v);
#endif
    for (; i < n; ++i)
        largest = std::max (largest, std::abs (x[i]));
    return largest;
}

int absPeakIndex (const float* x, int n) noexcept
{
    const float largest = absMaximum (x, n);
    int i = 0;
#if defined (__SSE2__)
    // The block of four that holds the first sample of that magnitude.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 target = _mm_set1_ps (largest);
    for (; i + 4 <= n; i += 4)
        if (_mm_movemask_ps (_mm_cmpeq_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), target)) != 0)
            break;
#endif
    for (; i < n; ++i)
        if (std::abs (x[i]) == largest)
            return i;
    return 0;
}

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60 && term > sum * 1.0e-17; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

namespace
{
constexpr int halfTaps = 32;
constexpr double kaiserBeta = 8.0;
// Depth below a lobe's top over which its top is fitted.
constexpr float topDepth = 0.1f;

// kernel[phase][k]: weight of sample (i - halfTaps + 1 + k) for the point i + phase / 16.
struct InterpolationKernel
{
    std::array<std::array<float, 2 * halfTaps>, peakOversampling> taps {};

    InterpolationKernel()
    {
        const double i0 = besselI0 (kaiserBeta);
        for (int phase = 0; phase < peakOversampling; ++phase)
            for (int k = 0; k < 2 * halfTaps; ++k)
            {
                const double d = (double) phase / peakOversampling - (double) (k - halfTaps + 1);
                const double r = d / halfTaps;
                if (std::abs (r) >= 1.0)
                    continue;
                const double pd = juce::MathConstants<double>::pi * d;
                const double sinc = std::abs (d) < 1.0e-12 ? 1.0 : std::sin (pd) / pd;
                taps[(size_t) phase][(size_t) k] = (float) (sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / i0);
            }
    }
};

const InterpolationKernel& kernel()
{
    static const InterpolationKernel k;
    return k;
}

VELQ_WIDE_LOOPS
float interpolatedAt (const float* x, int n, int i, int phase)
{
    const auto& w = kernel().taps[(size_t) phase];
    const int first = i - halfTaps + 1;
    const int lo = std::max (0, first), hi = std::min (n, first + 2 * halfTaps);
    // Four running sums: one would wait on each addition before the next.
    double sums[4] = {};
    int s = lo;
    for (; s + 4 <= hi; s += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += (double) w[(size_t) (s + j - first)] * x[s + j];
    for (; s < hi; ++s)
        sums[0] += (double) w[(size_t) (s - first)] * x[s];
    return (float) ((sums[0] + sums[1]) + (sums[2] + sums[3]));
}

struct FittedTop
{
    bool found = false;
    double shift = 0.0, height = 0.0;
};

// Top of |v[lo..hi]| by a least-squares cubic (a parabola would lean towards the slower side of
// an asymmetric lobe): its maximum nearest to centre, as an offset from centre in points.
FittedTop cubicTop (const float* v, int lo, int hi, int centre)
{
    FittedTop top;
    if (hi - lo < 3)
        return top;
    const double half = 0.5 * (hi - lo);
    const double mid = 0.5 * (hi + lo);
    double m[4][5] = {};
    for (int i = lo; i <= hi; ++i)
    {
        const double u = (i - mid) / half, w = std::abs (v[i]);
        double powers[7] = { 1.0 };
        for (int k = 1; k < 7; ++k)
            powers[k] = powers[k - 1] * u;
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
                m[r][c] += powers[r + c];
            m[r][4] += powers[r] * w;
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs (m[r][c]) > std::abs (m[pivot][c]))
                pivot = r;
        if (std::abs (m[pivot][c]) < 1.0e-30)
            return top;
        std::swap (m[c], m[pivot]);
        for (int r = 0; r < 4; ++r)
            if (r != c)
            {
                const double k = m[r][c] / m[c][c];
                for (int j = c; j < 5; ++j)
                    m[r][j] -= k * m[c][j];
            }
    }
    const double c0 = m[0][4] / m[0][0], c1 = m[1][4] / m[1][1], c2 = m[2][4] / m[2][2], c3 = m[3][4] / m[3][3];

    // Stationary points: c1 + 2 c2 u + 3 c3 u^2 = 0; a maximum has 2 c2 + 6 c3 u < 0.
    const double u0 = (centre - mid) / half;
    double best = 0.0;
    bool any = false;
    const auto consider = [&] (double u)
    {
        if (std::abs (u) <= 1.0 && 2.0 * c2 + 6.0 * c3 * u < 0.0 && (! any || std::abs (u - u0) < std::abs (best - u0)))
        {
            best = u;
            any = true;
        }
    };
    if (std::abs (c3) < 1.0e-12 * (std::abs (c2) + 1.0e-300))
    {
        if (c2 != 0.0)
            consider (-c1 / (2.0 * c2));
    }
    else
    {
        const double disc = 4.0 * c2 * c2 - 12.0 * c3 * c1;
        if (disc >= 0.0)
            for (double sign : { 1.0, -1.0 })
                consider ((-2.0 * c2 + sign * std::sqrt (disc)) / (6.0 * c3));
    }
    if (! any)
        return top;
    top.found = true;
    top.shift = mid + best * half - centre;
    top.height = c0 + best * (c1 + best * (c2 + best * c3));
    return top;
}
} // namespace

namespace
{
// The points of upsample into out, which has room for (last - first) * factor + 1 of them;
// returns their count.
int upsampleInto (const float* x, int n, int first, int last, int factor, float* out)
{
    if (factor <= 0 || peakOversampling % factor != 0 || last < first)
        return 0;
    const int step = peakOversampling / factor;
    int count = 0;
    for (int i = first; i <= last; ++i)
        for (int phase = 0; phase < peakOversampling && (i < last || phase == 0); phase += step)
            out[count++] = phase == 0 && i >= 0 && i < n ? x[i] : interpolatedAt (x, n, i, phase);
    return count;
}
} // namespace

void upsample (const float* x, int n, int first, int last, int factor, std::vector<float>& out)
{
    out.resize (last >= first && factor > 0 ? (size_t) ((last - first) * factor + 1) : 0);
    out.resize ((size_t) upsampleInto (x, n, first, last, factor, out.data()));
}

Peak findPeak (const float* x, int n)
{
    Peak peak;
    if (n <= 0)
        return peak;

    // Lobes that compete with the largest sample's lie within a few samples of it.
    constexpr int reach = 16;
    const int t = absPeakIndex (x, n);
    const int first = std::max (0, t - reach), last = std::min (n - 1, t + reach);
    std::array<float, 2 * reach * peakOversampling + 1> y;   // on the stack: no allocation per peak
    const int count = upsampleInto (x, n, first, last, peakOversampling, y.data());

    // The arrival is the earliest lobe at least half as high as the largest: a driver's
    // high-pass follows its direct sound with a lobe of the other sign that can be as high.
    const float largest = std::abs (y[(size_t) absPeakIndex (y.data(), count)]);
    int best = 0;
    for (int i = 0; i < count;)
    {
        // One lobe: a run of one sign; its top is its largest |value|.
        const bool positive = y[(size_t) i] > 0.0f;
        int top = i;
        for (; i < count && (y[(size_t) i] > 0.0f) == positive; ++i)
            if (std::abs (y[(size_t) i]) > std::abs (y[(size_t) top]))
                top = i;
        if (std::abs (y[(size_t) top]) >= arrivalFraction * largest)
        {
            best = top;
            break;
        }
    }

    // The top by a least-squares cubic through the points of the lobe within topDepth of it:
    // a few fine points around a narrow lobe; on a lobe broader than the fine window, the raw
    // samples of its whole top, so that noise on a flat top averages out.
    const bool positive = y[(size_t) best] > 0.0f;
    const auto topSpan = [positive] (const float* v, int size, int centre)
    {
        const float floor = (1.0f - topDepth) * std::abs (v[centre]);
        const auto inTop = [&] (int i) { return i >= 0 && i < size && (v[i] > 0.0f) == positive && std::abs (v[i]) >= floor; };
        int lo = centre, hi = centre;
        while (inTop (lo - 1))
            --lo;
        while (inTop (hi + 1))
            ++hi;
        return std::make_pair (std::min (lo, std::max (0, centre - 1)), std::max (hi, std::min (size - 1, centre + 1)));
    };

    auto [lo, hi] = topSpan (y.data(), count, best);
    const float* v = y.data();
    int centre = best;
    double scale = 1.0 / peakOversampling, origin = first;
    if ((lo == 0 && first > 0) || (hi == count - 1 && last < n - 1))
    {
        centre = juce::jlimit (0, n - 1, first + (int) std::lround ((double) best / peakOversampling));
        int rawTop = centre;
        for (int i = std::max (0, centre - 1); i <= std::min (n - 1, centre + 1); ++i)
            if ((x[i] > 0.0f) == positive && std::abs (x[i]) > std::abs (x[rawTop]))
                rawTop = i;
        centre = rawTop;
        std::tie (lo, hi) = topSpan (x, n, centre);
        v = x;
        scale = 1.0;
        origin = 0.0;
    }

    double offset = centre;
    float value = v[centre];
    if (const auto fit = cubicTop (v, lo, hi, centre); fit.found)
    {
        offset += fit.shift;
        value = (float) std::copysign (fit.height, (double) value);
    }
    peak.position = origin + offset * scale;
    peak.index = juce::jlimit (0, n - 1, (int) std::lround (peak.position));
    peak.value = value;
    return peak;
}

} // namespace velq::dsp
