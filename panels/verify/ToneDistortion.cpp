#include "panels/verify/ToneDistortion.h"

#include "core/DspCommon.h"
#include "core/NumberText.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

ToneSpectrum toneSpectrum (const float* samples, int n, double sampleRate, ToneSpectrum::Window window)
{
    ToneSpectrum s;
    if (n < 2 || ! (sampleRate > 0.0))
        return s;

    const int size = velq::dsp::nextPowerOfTwo (n);
    std::vector<float> buffer ((size_t) size * 2, 0.0f);
    const float step = 6.2831855f / (float) n;
    if (window == ToneSpectrum::Window::hann)
    {
        for (int i = 0; i < n; ++i)
            buffer[(size_t) i] = samples[i] * 0.5f * (1.0f - std::cos (step * (float) i));
    }
    else
    {
        const double w = 2.0 * juce::MathConstants<double>::pi / n;
        for (int i = 0; i < n; ++i)
            buffer[(size_t) i] = samples[i] * (float) (0.35875 - 0.48829 * std::cos (w * i) + 0.14128 * std::cos (2.0 * w * i)
                                                       - 0.01168 * std::cos (3.0 * w * i));
    }
    velq::dsp::fftOfOrder (velq::dsp::orderOf (size)).performRealOnlyForwardTransform (buffer.data(), true);

    s.magnitude.resize ((size_t) size / 2 + 1);
    for (size_t k = 0; k < s.magnitude.size(); ++k)
        s.magnitude[k] = 2.0f * std::sqrt (buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1]) / (float) n;
    s.binWidth = (double) ((float) sampleRate / (float) size);
    // Main lobe: two bins of n for Hann, four for Blackman-Harris, stretched by the padding.
    const double lobe = (window == ToneSpectrum::Window::hann ? 2.0 : 4.0) * size / n;
    s.minHalfBins = window == ToneSpectrum::Window::hann ? 2 : (int) std::ceil (lobe);
    return s;
}

namespace
{
// Half-width in bins of the window around a frequency: half a percent of it, at least the main lobe.
int halfBins (const ToneSpectrum& s, double frequency, int maxHalfBins)
{
    const int d = std::max (s.minHalfBins, (int) std::ceil (0.005 * frequency / s.binWidth));
    return std::max (1, std::min (d, maxHalfBins));
}

int binOf (const ToneSpectrum& s, double frequency)
{
    return (int) std::min (1.0e9, std::round (frequency / s.binWidth));
}

// Mean noise power per bin around a frequency: the median of the bins nearby (but outside the
// component's own window), which the tone and a few other components cannot move, scaled from
// the median to the mean of a noise spectrum's exponential distribution.
double noisePowerPerBin (const ToneSpectrum& s, int centre, int d)
{
    const int last = (int) s.magnitude.size() - 1;
    const int reach = std::max (64, 8 * d);
    std::vector<float> powers;
    for (int k = std::max (1, centre - reach); k <= std::min (last, centre + reach); ++k)
        if (std::abs (k - centre) > d)
            powers.push_back (s.magnitude[(size_t) k] * s.magnitude[(size_t) k]);
    if (powers.empty())
        return 0.0;
    auto middle = powers.begin() + (std::ptrdiff_t) (powers.size() / 2);
    std::nth_element (powers.begin(), middle, powers.end());
    return *middle / std::log (2.0);
}

// The reference level, or 0 when it is not clear of silence and of the noise in its own window.
float referenceLevel (const ToneSpectrum& s, double frequency, int maxHalfBins)
{
    const float level = toneLevelAt (s, frequency, maxHalfBins);
    if (! (level >= 1e-9f))
        return 0.0f;
    const int d = halfBins (s, frequency, maxHalfBins);
    const double noise = noisePowerPerBin (s, binOf (s, frequency), d) * (2 * d + 1);
    return (double) level * level >= minSignalToNoise * noise ? level : 0.0f;
}

HarmonicRow makeRow (int order, double frequency, float level, float reference)
{
    const float ratio = level / reference;
    return { order, (float) frequency, level, 20.0f * std::log10 (ratio + 1e-12f), 100.0f * ratio };
}
} // namespace

float toneLevelAt (const ToneSpectrum& s, double frequency, int maxHalfBins)
{
    if (s.magnitude.size() < 2 || ! (s.binWidth > 0.0) || ! (frequency >= 0.0))
        return 0.0f;
    const int k0 = binOf (s, frequency);
    const int d = halfBins (s, frequency, maxHalfBins);
    const int last = (int) s.magnitude.size() - 1;
    double sum = 0.0;
    for (int k = std::max (1, k0 - d); k <= std::min (k0 + d, last); ++k)
        sum += (double) s.magnitude[(size_t) k] * s.magnitude[(size_t) k];
    return (float) std::sqrt (sum);
}

ToneDistortionReading analyseToneDistortion (const float* samples, int n, double sampleRate, ToneMode mode,
                                             float frequency, float lowFrequency)
{
    ToneDistortionReading r;
    const auto s = toneSpectrum (samples, n, sampleRate, mode == ToneMode::imd ? ToneSpectrum::Window::blackmanHarris
                                                                               : ToneSpectrum::Window::hann);
    if (s.magnitude.empty())
        return r;
    const double nyquist = sampleRate / 2.0;
    double sum = 0.0;

    if (mode == ToneMode::thd)
    {
        const float fundamental = referenceLevel (s, frequency, 1 << 30);
        if (fundamental <= 0.0f)
            return r;
        for (int h = 2; h <= 10; ++h)
        {
            const double fh = (double) h * frequency;
            if (fh > nyquist)
                break;
            const float level = toneLevelAt (s, fh);
            r.rows.push_back (makeRow (h, fh, level, fundamental));
            sum += (double) level * level;
        }
        r.hasSignal = true;
        r.totalPercent = (float) (100.0 * std::sqrt (sum) / fundamental);
        return r;
    }

    // IMD: the sidebands lie f_low apart, around the high tone. A window wider than half that
    // spacing would count the high tone (or the next sideband) as a sideband, so each is measured
    // within half the spacing of its own frequency.
    const int spacing = std::max (1, (int) std::floor (0.5 * lowFrequency / s.binWidth));
    const float reference = referenceLevel (s, frequency, spacing);
    if (reference <= 0.0f)
        return r;
    for (int k = 1; k <= 4; ++k)
    {
        const double up = (double) frequency + k * (double) lowFrequency;
        const double low = (double) frequency - k * (double) lowFrequency;
        const float u = up < nyquist ? toneLevelAt (s, up, spacing) : 0.0f;
        // A lower sideband on top of the low tone (f = (k + 1) f_low) would read the low tone itself.
        const bool onLowTone = std::abs (low - lowFrequency) < 0.5 * lowFrequency;
        const float d = low > 20.0 && ! onLowTone ? toneLevelAt (s, low, spacing) : 0.0f;
        const float p = std::sqrt (u * u + d * d);
        r.rows.push_back (makeRow (k, up, p, reference));
        sum += (double) p * p;
    }
    r.hasSignal = true;
    r.totalPercent = (float) (100.0 * std::sqrt (sum) / reference);
    return r;
}

juce::String toneDistortionSummary (ToneMode mode, const ToneDistortionReading& reading)
{
    const juce::String name = mode == ToneMode::imd ? "IMD(SMPTE) = " : "THD = ";
    if (! reading.hasSignal)
        return name + "no signal";
    const float total = reading.totalPercent;
    return name + formatDecimals (total, 3) + "%  |  " + formatDecimals (20.0f * std::log10 (total / 100.0f + 1e-12f), 1) + " dB";
}
