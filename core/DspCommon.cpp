#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <mutex>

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
namespace
{
constexpr int halfTaps = 32;
constexpr double kaiserBeta = 8.0;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60 && term > sum * 1.0e-17; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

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

float interpolatedAt (const float* x, int n, int i, int phase)
{
    const auto& w = kernel().taps[(size_t) phase];
    const int first = i - halfTaps + 1;
    const int lo = std::max (0, first), hi = std::min (n, first + 2 * halfTaps);
    double sum = 0.0;
    for (int s = lo; s < hi; ++s)
        sum += (double) w[(size_t) (s - first)] * x[s];
    return (float) sum;
}
} // namespace

void upsample (const float* x, int n, int first, int last, int factor, std::vector<float>& out)
{
    out.clear();
    if (factor <= 0 || peakOversampling % factor != 0 || last < first)
        return;
    const int step = peakOversampling / factor;
    out.reserve ((size_t) ((last - first) * factor + 1));
    for (int i = first; i <= last; ++i)
        for (int phase = 0; phase < peakOversampling && (i < last || phase == 0); phase += step)
            out.push_back (phase == 0 && i >= 0 && i < n ? x[i] : interpolatedAt (x, n, i, phase));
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
    std::vector<float> y;
    upsample (x, n, first, last, peakOversampling, y);
    const int count = (int) y.size();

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

    double offset = best;
    float value = y[(size_t) best];
    if (best > 0 && best + 1 < count)
    {
        const double a = std::abs (y[(size_t) best - 1]), b = std::abs (y[(size_t) best]), c = std::abs (y[(size_t) best + 1]);
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > 1.0e-20)
        {
            const double shift = 0.5 * (a - c) / d;
            offset += shift;
            value = (float) std::copysign (b - 0.25 * (a - c) * shift, (double) value);
        }
    }
    peak.position = first + offset / peakOversampling;
    peak.index = juce::jlimit (0, n - 1, (int) std::lround (peak.position));
    peak.value = value;
    return peak;
}

} // namespace velq::dsp
