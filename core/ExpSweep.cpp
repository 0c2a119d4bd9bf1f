#include "core/ExpSweep.h"

#include "core/DspCommon.h"
#include "core/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

double ExpSweep::timeConstant() const noexcept
{
    return durationSeconds / std::log (f2 / f1);
}

ExpSweep ExpSweep::generate (double sampleRate, int lengthMs, double f1, double f2, double startFadeOctaves)
{
    ExpSweep s;
    s.sampleRate = sampleRate;
    s.durationSeconds = lengthMs / 1000.0;
    s.f1 = f1;
    s.f2 = f2;
    s.startFadeOctaves = std::max (0.0, startFadeOctaves);

    const int n = std::max (16, (int) (s.durationSeconds * sampleRate));
    const double L = s.timeConstant();
    const double twoPiF1L = 2.0 * juce::MathConstants<double>::pi * f1 * L;
    const double rateL = sampleRate * L;

    // A sweep that stops wherever its phase happens to be hands the inverse filter a jump of up to
    // f2/f1 times its final amplitude; that click passes a copy of the whole recording into the
    // stretch before the linear response, where it reads as harmonics of a few percent at f2/k^2.
    // Fading the last 2 % of the band removes it and keeps the response flat to 98 % of f2.
    // An abrupt start rings at the bottom of the band, 100 ms and more either side of the linear
    // response, into the harmonic windows; the distortion sweep rises over its first octave, below
    // the band it analyses.
    const int fadeIn = std::min (n / 2, (int) (rateL * std::log (2.0) * s.startFadeOctaves));
    const int fadeOut = std::min (n / 2, (int) (rateL * std::log (1.0 / endFadeRatio)));

    s.sweep.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        s.sweep[(size_t) i] = (float) std::sin (twoPiF1L * (std::exp (i / rateL) - 1.0));
    velq::dsp::fadeEnds (s.sweep.data(), n, fadeIn, fadeOut);

    // The sweep's energy per hertz falls as 1/f; weighting the reversed sweep by e^(t/L) makes the
    // deconvolved response flat.
    s.inverse.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        s.inverse[(size_t) i] = (float) (s.sweep[(size_t) (n - 1 - i)] * std::exp ((n - 1 - i) / rateL) / n);
    return s;
}

ExpSweep ExpSweep::distortionSweep (double sampleRate, int bandLengthMs)
{
    // The harmonic responses lie L ln k apart: a sweep that also ran faster would leave windows
    // too short to tell 20 Hz from its own second harmonic. The added octaves keep the rate.
    const double stretch = std::log (distortionEndHz / distortionStartHz) / std::log (distortionEndHz / 20.0);
    const int lengthMs = (int) std::lround (std::max (0, bandLengthMs) * stretch);
    return generate (sampleRate, lengthMs, distortionStartHz, distortionEndHz, distortionStartFadeOctaves);
}

DeconvolutionResult deconvolveSweep (const std::vector<float>& recording, const ExpSweep& sweep)
{
    DeconvolutionResult result;
    result.sampleRate = sweep.sampleRate;
    if (recording.size() < sweep.sweep.size() || sweep.inverse.empty())
        return result;

    const int64_t fullLength = (int64_t) recording.size() - 1 + (int64_t) sweep.inverse.size();
    const int m = velq::dsp::nextPowerOfTwo (fullLength);
    const auto& transform = RealFft::ofOrder (velq::dsp::orderOf (m));
    const int half = m / 2;

    // One deconvolution at a time reuses the work buffers and the inverse filter's spectrum of
    // the last sweep (a screen measures with the same sweep again and again).
    struct Workspace
    {
        std::mutex lock;
        int size = 0;
        std::unique_ptr<RealFft::RealBuffer> real;
        std::unique_ptr<RealFft::ComplexBuffer> product, inverseSpectrum;
        std::vector<float> inverseOf;   // the inverse filter the spectrum belongs to
    };
    static auto* workspace = new Workspace();   // never destroyed: a worker may still use it at exit
    const std::lock_guard<std::mutex> guard (workspace->lock);
    auto& w = *workspace;
    if (w.size != m)
    {
        w.size = m;
        w.real = std::make_unique<RealFft::RealBuffer> ((size_t) m);
        w.product = std::make_unique<RealFft::ComplexBuffer> ((size_t) half + 1);
        w.inverseSpectrum = std::make_unique<RealFft::ComplexBuffer> ((size_t) half + 1);
        w.inverseOf.clear();
    }

    float* real = w.real->data();
    const auto load = [m, real] (const std::vector<float>& source)
    {
        const size_t count = std::min ((size_t) m, source.size());
        std::copy_n (source.begin(), count, real);
        std::fill (real + count, real + m, 0.0f);
    };
    if (w.inverseOf != sweep.inverse)
    {
        load (sweep.inverse);
        transform.forward (real, w.inverseSpectrum->data());
        w.inverseOf = sweep.inverse;
    }
    load (recording);
    std::complex<float>* a = w.product->data();
    transform.forward (real, a);

    // Product over the complex bins 0 .. m/2 - 1; the Nyquist bin stays zero. The inverse
    // transform is unscaled: 1/m is folded in here.
    const std::complex<float>* b = w.inverseSpectrum->data();
    const float scale = 1.0f / (float) m;
    for (int k = 0; k < half; ++k)
    {
        const float ar = a[k].real(), ai = a[k].imag(), br = b[k].real(), bi = b[k].imag();
        a[k] = { (br * ar - bi * ai) * scale, (br * ai + bi * ar) * scale };
    }
    a[half] = 0.0f;
    transform.inverse (a, real);

    result.impulse.assign (real, real + m);
    const auto peak = velq::dsp::findPeak (result.impulse.data(), m);
    result.peakIndex = peak.index;
    result.peakPosition = (float) peak.position;
    result.peakValue = peak.value;
    result.valid = true;
    return result;
}

namespace
{
// The stretch before an arrival at t that holds noise alone: clear of the arrival's onset and
// of the sweep's harmonics.
NoiseStretch::Span stretchBefore (int t, int m, const ExpSweep& sweep)
{
    const double fs = sweep.sampleRate;
    const int noiseEnd = juce::jlimit (0, m, t - (int) (0.005 * fs));
    const int noiseStart = juce::jlimit (0, noiseEnd, t - (int) (0.9 * sweep.timeConstant() * std::log (2.0) * fs));
    return { noiseStart, noiseEnd };
}
} // namespace

std::vector<NoiseStretch::Span> noiseAroundArrival (const std::vector<float>& h, int t, int windowStart, int windowEnd,
                                                    int recorded, const ExpSweep& sweep)
{
    const int m = (int) h.size();
    const int whole = (int) sweep.sweep.size() - 1;   // the first output the whole inverse filter makes
    const int last = std::min (m, recorded);           // and the last one, plus one
    const int least = (int) (0.005 * sweep.sampleRate);
    const auto before = stretchBefore (t, m, sweep);
    std::vector<NoiseStretch::Span> spans;
    for (NoiseStretch::Span s : { NoiseStretch::Span { std::max (before.start, whole), std::min (before.end, windowStart) },
                                  NoiseStretch::Span { std::max (windowEnd, whole), last } })
        if (s.end - s.start >= std::max (least, 16))
            spans.push_back (s);
    return spans;
}

NoiseStretch noiseBeforeArrival (const std::vector<float>& h, int t, const ExpSweep& sweep)
{
    const auto [noiseStart, noiseEnd] = stretchBefore (t, (int) h.size(), sweep);
    if (noiseEnd - noiseStart < 16)
        return {};

    double sum = 0.0;
    for (int i = noiseStart; i < noiseEnd; ++i)
        sum += (double) h[(size_t) i] * h[(size_t) i];
    return { std::sqrt (sum / (noiseEnd - noiseStart)), noiseEnd - noiseStart };
}

float arrivalSnrDb (const std::vector<float>& h, int t, float peakValue, const ExpSweep& sweep)
{
    const int m = (int) h.size();
    const auto noise = noiseBeforeArrival (h, t, sweep);
    if (noise.samples == 0 || m < 2)
        return 0.0f;
    const double rms = noise.rms;
    // The arrival is the largest of m samples: noise alone peaks near rms sqrt (2 ln m) there.
    const double noisePeak = rms * std::sqrt (2.0 * std::log ((double) m));
    return (float) (20.0 * std::log10 ((std::abs ((double) peakValue) + 1e-30) / (noisePeak + 1e-30)));
}
