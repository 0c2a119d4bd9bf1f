#include "core/SweepDistortion.h"

#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

std::vector<float> magnitudeSpectrum (const std::vector<float>& x, int centre, int half, int n)
{
    const int start = std::max (centre - half, 0);
    const int stop = (int) std::min ((int64_t) centre + half, (int64_t) x.size());
    const int d = stop - start;
    if (d <= 8 || n < 2 || (n & (n - 1)) != 0)
        return {};

    std::vector<float> buffer ((size_t) n * 2, 0.0f);
    const int count = std::min (n, d);
    const double step = 2.0 * juce::MathConstants<double>::pi / (d - 1);
    for (int i = 0; i < count; ++i)
        buffer[(size_t) i] = x[(size_t) (start + i)] * (float) (0.5 * (1.0 - std::cos (step * i)));

    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (n));
    fft.performRealOnlyForwardTransform (buffer.data(), true);

    std::vector<float> magnitudes ((size_t) (n / 2 + 1));
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = std::hypot (buffer[2 * k], buffer[2 * k + 1]);
    return magnitudes;
}

float spectrumPeakAt (const std::vector<float>& spectrum, double frequency, double binWidth)
{
    if (spectrum.size() < 2 || binWidth <= 0.0)
        return 0.0f;
    const double position = frequency / binWidth;
    // Tested in double first, so that no huge or NaN position is ever converted to an index.
    if (! (position >= 1.0) || position >= (double) (spectrum.size() - 1))
        return 0.0f;
    const auto i = (size_t) position;
    return std::max (spectrum[i], spectrum[i + 1]);
}

namespace
{
constexpr int highestHarmonic = 10;

// Distance in samples of harmonic k's response before the linear one, rounded half away from zero.
int harmonicOffset (int k, double L, double sr)
{
    return (int) std::lround (std::log ((double) k) * L * sr);
}

// Half-width of the analysis windows: 0.45 L ln 1.5 seconds within 2..30 ms, and never more than
// half the closest spacing between the responses read (orders 1 to 10), so that no window reaches
// into its neighbour's response.
int harmonicHalfWidth (double L, double sr)
{
    const double seconds = juce::jlimit (0.002, 0.03, 0.45 * L * std::log (1.5));
    int half = (int) (seconds * sr);

    int closest = harmonicOffset (2, L, sr);
    for (int k = 2; k < highestHarmonic; ++k)
        closest = std::min (closest, harmonicOffset (k + 1, L, sr) - harmonicOffset (k, L, sr));
    return std::min (half, closest / 2);
}

int analysisFftSize (int half)
{
    if (4 * half < 2)
        return 2048;
    return juce::jlimit (2048, 32768, velq::dsp::nextPowerOfTwo (4 * (int64_t) half));
}
} // namespace

DistortionResult analyseSweepDistortion (const DeconvolutionResult& d, const ExpSweep& sweep)
{
    DistortionResult result;
    if (! d.valid || d.impulse.empty())
        return result;

    const double sr = sweep.sampleRate;
    const double L = sweep.timeConstant();
    const int H = harmonicHalfWidth (L, sr);
    const int P = analysisFftSize (H);

    const auto main = magnitudeSpectrum (d.impulse, d.peakIndex, H, P);
    if (main.empty())
        return result;

    std::array<std::vector<float>, highestHarmonic + 1> harmonics;
    for (int k = 2; k <= highestHarmonic; ++k)
    {
        const int centre = d.peakIndex - harmonicOffset (k, L, sr);
        if (centre - H < 0)
            break;   // responses that would start before the impulse response count as 0 %
        harmonics[(size_t) k] = magnitudeSpectrum (d.impulse, centre, H, P);
    }

    const double B = sr / P;
    // The stretch L ln 12 before the peak, beyond every analysed harmonic: the measurement noise.
    const auto noise = magnitudeSpectrum (d.impulse, std::max (d.peakIndex - harmonicOffset (12, L, sr), H), H, P);

    const double fLow = std::max (1.2 * sweep.f1, 20.0);
    const double fHigh = std::min (sr / 2.0, sweep.f2);
    float G = 0.0f;
    for (int i = 0; i <= 200; ++i)
        G = std::max (G, spectrumPeakAt (main, fLow * std::pow (fHigh / fLow, i / 200.0), B));

    // The 5th harmonic stays below both the Nyquist frequency and f2.
    const double fTop = std::min (sr / 10.0, sweep.f2 / 5.0);
    if (fTop <= 1.05 * fLow)
        return result;

    const int S = std::max (8, (int) (12.0 * std::log2 (fTop / fLow)));
    double noiseSum = 0.0;
    int noiseCount = 0;

    for (int l = 0; l <= S; ++l)
    {
        const double f = fLow * std::pow (fTop / fLow, (double) l / S);
        const float E = spectrumPeakAt (main, f, B);
        if (E <= 1e-9f || E < 0.0178f * G)
            continue;
        if (! noise.empty() && E < 4.0f * spectrumPeakAt (noise, f, B))
            continue;

        // Harmonics at or above the Nyquist frequency do not exist in the recording: 0 %.
        const auto harmonicPercent = [&] (int k)
        {
            const auto& spectrum = harmonics[(size_t) k];
            if (spectrum.empty() || k * f >= sr / 2.0)
                return 0.0f;
            return spectrumPeakAt (spectrum, k * f, B) / E * 100.0f;
        };

        std::array<float, highestHarmonic + 1> h {};
        for (int k = 2; k <= highestHarmonic; ++k)
            h[(size_t) k] = harmonicPercent (k);

        const float thd = std::sqrt (h[2] * h[2] + h[3] * h[3] + h[4] * h[4] + h[5] * h[5]);
        const float rub = std::sqrt (h[6] * h[6] + h[7] * h[7] + h[8] * h[8] + h[9] * h[9] + h[10] * h[10]);

        if (! noise.empty())
        {
            noiseSum += spectrumPeakAt (noise, 3.0 * f, B) / E * 100.0;
            ++noiseCount;
        }

        const auto fHz = (float) f;
        if (result.firstHz == 0.0f)
            result.firstHz = fHz;
        result.lastHz = fHz;
        result.freqs.push_back (fHz);
        result.thdPct.push_back (thd);
        result.h2Pct.push_back (h[2]);
        result.h3Pct.push_back (h[3]);
        result.h4Pct.push_back (h[4]);
        result.h5Pct.push_back (h[5]);
        result.rubBuzzPct.push_back (rub);

        if (E >= 0.3162f * G)
        {
            if (result.representativeFromHz == 0.0f)
                result.representativeFromHz = fHz;
            if (thd > result.worstThdPct && thd <= 100.0f)
            {
                result.worstThdPct = thd;
                result.worstThdHz = fHz;
            }
            if (rub > result.worstRubPct && rub <= 100.0f)
            {
                result.worstRubPct = rub;
                result.worstRubHz = fHz;
            }
        }
    }

    result.noiseFloorPct = noiseCount > 0 ? (float) (noiseSum / noiseCount) : 0.0f;
    const auto kept = result.freqs.size();
    result.ok = kept > 4;
    result.tooFewPoints = kept < 5;
    return result;
}
