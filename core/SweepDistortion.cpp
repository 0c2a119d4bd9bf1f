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
constexpr int noiseOrder = 12;   // the noise stretch lies where a 12th harmonic would
constexpr int noiseSlot = highestHarmonic + 1;

// Distance in samples of harmonic k's response before the linear one, rounded half away from zero.
// Capped so that a degenerate sweep (f2 barely above f1) never overflows an int.
int harmonicOffset (int k, double L, double sr)
{
    return (int) std::lround (std::min (1.0e9, std::log ((double) k) * L * sr));
}

// The standard half-width of the analysis windows: 0.45 L ln 1.5 seconds within 2..30 ms.
int standardHalfWidth (double L, double sr)
{
    return (int) (juce::jlimit (0.002, 0.03, 0.45 * L * std::log (1.5)) * sr);
}

int analysisFftSize (int half)
{
    if (4 * half < 2)
        return 2048;
    return juce::jlimit (2048, 32768, velq::dsp::nextPowerOfTwo (4 * (int64_t) half));
}
} // namespace

// Every order starts from half the gap to each neighbour; then, the THD orders first, each grows
// into what its neighbours leave free, up to the standard width. A long sweep keeps the standard
// window for every order; a short one narrows only where the responses crowd (the high orders).
std::array<int, 12> sweepAnalysisHalfWidths (const ExpSweep& sweep)
{
    const double L = sweep.timeConstant();
    const double sr = sweep.sampleRate;
    std::array<int, noiseSlot + 1> half {};
    if (! (L > 0.0 && sr > 0.0 && L * sr < 1.0e9))
        return half;
    const int standard = standardHalfWidth (L, sr);
    std::array<int, noiseSlot + 1> centre {};   // offset before the linear response
    for (int k = 1; k <= highestHarmonic; ++k)
        centre[(size_t) k] = harmonicOffset (k, L, sr);
    centre[noiseSlot] = harmonicOffset (noiseOrder, L, sr);
    const auto gap = [&] (int a, int b) { return std::max (0, centre[(size_t) b] - centre[(size_t) a]); };

    half[1] = standard;
    for (int k = 2; k <= noiseSlot; ++k)
    {
        half[(size_t) k] = std::min (standard, gap (k - 1, k) / 2);
        if (k < noiseSlot)
            half[(size_t) k] = std::min (half[(size_t) k], gap (k, k + 1) / 2);
    }

    const auto grow = [&] (int k)
    {
        int room = std::min (standard, gap (k - 1, k) - half[(size_t) (k - 1)]);
        if (k < noiseSlot)
            room = std::min (room, gap (k, k + 1) - half[(size_t) (k + 1)]);
        half[(size_t) k] = std::max (half[(size_t) k], room);
    };
    for (int k = 2; k <= noiseSlot; ++k)
        grow (k);
    return half;
}

DistortionResult analyseSweepDistortion (const DeconvolutionResult& d, const ExpSweep& sweep)
{
    DistortionResult result;
    if (! d.valid || d.impulse.empty())
        return result;

    const double sr = sweep.sampleRate;
    const double L = sweep.timeConstant();
    const auto halfWidth = sweepAnalysisHalfWidths (sweep);
    if (halfWidth[1] <= 0)
        return result;
    // One transform size for all orders (the standard window's), so all share one bin grid.
    const int P = analysisFftSize (halfWidth[1]);

    const auto main = magnitudeSpectrum (d.impulse, d.peakIndex, halfWidth[1], P);
    if (main.empty())
        return result;

    std::array<std::vector<float>, highestHarmonic + 1> harmonics;
    for (int k = 2; k <= highestHarmonic; ++k)
    {
        const int centre = d.peakIndex - harmonicOffset (k, L, sr);
        const int H = halfWidth[(size_t) k];
        if (centre - H < 0)
            break;   // responses that would start before the impulse response count as 0 %
        harmonics[(size_t) k] = magnitudeSpectrum (d.impulse, centre, H, P);
    }

    const double B = sr / P;
    // The stretch L ln 12 before the peak, beyond every analysed harmonic: the measurement noise.
    const int noiseHalf = halfWidth[noiseSlot];
    const auto noise = magnitudeSpectrum (d.impulse, std::max (d.peakIndex - harmonicOffset (noiseOrder, L, sr), noiseHalf),
                                          noiseHalf, P);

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
    // Rounded down a little, so that a grid point at the fade's end counts as past it.
    const double fullLevelHz = 0.999 * sweep.f1 * std::exp2 (sweep.startFadeOctaves);
    double noiseSum = 0.0;
    int noiseCount = 0;

    for (int l = 0; l <= S; ++l)
    {
        const double f = fLow * std::pow (fTop / fLow, (double) l / S);
        const float E = spectrumPeakAt (main, f, B);
        // Written so that a level made non-finite by a broken recording is skipped too.
        if (! (E > 1e-9f) || E < 0.0178f * G)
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
        if (! std::isfinite (thd) || ! std::isfinite (rub))
            continue;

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

        // The summary values come only from where the sweep played at full level.
        if (E >= 0.3162f * G && f >= fullLevelHz)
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
