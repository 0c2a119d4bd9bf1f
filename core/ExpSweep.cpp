#include "core/ExpSweep.h"

#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>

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
    // response, into the harmonic windows; the distortion sweep rises over its first octave so
    // that a linear system reads well under 0.1 % THD from 2 f1 up.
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

DeconvolutionResult deconvolveSweep (const std::vector<float>& recording, const ExpSweep& sweep)
{
    DeconvolutionResult result;
    result.sampleRate = sweep.sampleRate;
    if (recording.size() < sweep.sweep.size() || sweep.inverse.empty())
        return result;

    const int64_t fullLength = (int64_t) recording.size() - 1 + (int64_t) sweep.inverse.size();
    const int m = velq::dsp::nextPowerOfTwo (fullLength);
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (m));

    // Transform buffers of 2m floats as the framework asks for; with only the non-negative
    // frequencies requested FFTW touches m + 2 of them, so only those are written here (large
    // fresh allocations cost a page fault per page on first touch).
    const auto prepare = [m] (const std::vector<float>& source)
    {
        std::unique_ptr<float[]> buffer (new float[(size_t) m * 2]);
        const size_t count = std::min ((size_t) m, source.size());
        std::copy_n (source.begin(), count, buffer.get());
        std::fill (buffer.get() + count, buffer.get() + m + 2, 0.0f);
        return buffer;
    };
    const auto a = prepare (recording);
    const auto b = prepare (sweep.inverse);
    fft.performRealOnlyForwardTransform (a.get(), true);
    fft.performRealOnlyForwardTransform (b.get(), true);

    // Product into a, over the complex bins 0 .. m/2 - 1; the Nyquist bin stays zero.
    const int half = m / 2;
    for (int k = 0; k < half; ++k)
    {
        const float ar = a[(size_t) (2 * k)], ai = a[(size_t) (2 * k + 1)];
        const float br = b[(size_t) (2 * k)], bi = b[(size_t) (2 * k + 1)];
        a[(size_t) (2 * k)] = br * ar - bi * ai;
        a[(size_t) (2 * k + 1)] = br * ai + bi * ar;
    }
    a[(size_t) m] = 0.0f;
    a[(size_t) m + 1] = 0.0f;
    fft.performRealOnlyInverseTransform (a.get());

    result.impulse.assign (a.get(), a.get() + m);
    const auto peak = velq::dsp::findPeak (result.impulse.data(), m);
    result.peakIndex = peak.index;
    result.peakPosition = (float) peak.position;
    result.peakValue = peak.value;
    result.valid = true;
    return result;
}
