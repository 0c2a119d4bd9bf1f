#include "panels/response/SpectralDecay.h"

#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

int spectralDecayWindowLength (int stepSamples)
{
    int p = 1;
    if (4 * stepSamples > 1)
        for (p = 2; p < 4 * stepSamples; p *= 2) {}
    return std::clamp (p, 1024, 8192);
}

SpectralDecay computeSpectralDecay (const std::vector<float>& impulse, double sampleRate, float stepMs, float spanMs)
{
    SpectralDecay d;
    const int length = (int) impulse.size();
    if (! (sampleRate > 0.0) || length < SpectralDecay::minSamples)
        return d;

    float loudest = 0.0f;
    int peak = 0;
    for (int i = 0; i < length; ++i)
    {
        const float v = impulse[(size_t) i];
        if (! std::isfinite (v))
            return d;
        if (std::abs (v) > loudest)
        {
            loudest = std::abs (v);
            peak = i;
        }
    }
    // Silence would normalise to a uniform 0 dB map that looks like a perfect decay.
    if (loudest < 1.0e-9f)
        return d;

    const int stepSamples = std::max (1, (int) (stepMs * 0.001 * sampleRate));
    const int sliceCount = stepMs > 0.0f ? (int) (spanMs / stepMs) : 0;
    const int N = spectralDecayWindowLength (stepSamples);
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (N));

    const float top = (float) std::min (20000.0, sampleRate * 0.5);
    d.windowLength = N;
    d.minHz = std::max ((float) (2.0 * sampleRate / N), 20.0f);
    d.frequencies.resize (SpectralDecay::numFrequencies);
    for (int i = 0; i < SpectralDecay::numFrequencies; ++i)
        d.frequencies[(size_t) i] = d.minHz * std::pow (top / d.minHz, (float) i / (SpectralDecay::numFrequencies - 1));

    const float binWidth = (float) sampleRate / (float) N;
    std::vector<float> buffer ((size_t) (2 * N));
    float strongest = -1.0e30f;
    // Slice k is centred k steps after the arrival (the peak): the first one weighs the direct
    // sound fully and reads the response at the window's resolution. A window starting at the
    // response's first sample would weigh the arrival, a few ms in, by its rising edge alone,
    // and read mostly what comes after it.
    for (int k = 0; k < sliceCount; ++k)
    {
        const int centre = peak + k * stepSamples;
        if (centre >= length)
            break;
        const int start = centre - N / 2;
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        for (int j = std::max (0, -start); j < N && start + j < length; ++j)
            buffer[(size_t) j] = impulse[(size_t) (start + j)]
                                 * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) j / (float) N));
        fft.performRealOnlyForwardTransform (buffer.data(), true);

        std::vector<float> slice ((size_t) SpectralDecay::numFrequencies);
        for (int i = 0; i < SpectralDecay::numFrequencies; ++i)
        {
            const int bin = std::clamp ((int) std::lround (d.frequencies[(size_t) i] / binWidth), 1, N / 2);
            const float re = buffer[(size_t) (2 * bin)], im = buffer[(size_t) (2 * bin + 1)];
            slice[(size_t) i] = 20.0f * std::log10 (std::max (std::sqrt (re * re + im * im), 1.0e-10f));
            strongest = std::max (strongest, slice[(size_t) i]);
        }
        d.slices.push_back (std::move (slice));
    }

    if (strongest > -1.0e29f)
        for (auto& slice : d.slices)
            for (auto& v : slice)
                v -= strongest;
    d.hasSignal = true;
    return d;
}
