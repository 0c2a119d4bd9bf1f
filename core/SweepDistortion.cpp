#include "core/SweepDistortion.h"

#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

bool distortionPointJudged (const std::vector<DistortionPointUse>& pointUse, size_t i)
{
    return i >= pointUse.size() || pointUse[i] == DistortionPointUse::summarised;
}

juce::String distortionExclusionText (DistortionPointUse why)
{
    switch (why)
    {
        case DistortionPointUse::weakFundamental: return juce::String::fromUTF8 ("제외: 기본파가 10 dB 이상 낮음");
        case DistortionPointUse::fadingIn:        return juce::String::fromUTF8 ("제외: 스윕이 페이드 인하는 구간");
        case DistortionPointUse::summarised:      break;
    }
    return {};
}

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

namespace
{
// The level at a frequency read from the two bins around it: the larger of them, or between
// them; 0 outside the spectrum.
float spectrumAt (const std::vector<float>& spectrum, double frequency, double binWidth, bool interpolate)
{
    if (spectrum.size() < 2 || binWidth <= 0.0)
        return 0.0f;
    const double position = frequency / binWidth;
    // Tested in double first, so that no huge or NaN position is ever converted to an index.
    if (! (position >= 1.0) || position >= (double) (spectrum.size() - 1))
        return 0.0f;
    const auto i = (size_t) position;
    if (! interpolate)
        return std::max (spectrum[i], spectrum[i + 1]);
    const auto t = (float) (position - (double) i);
    return spectrum[i] + t * (spectrum[i + 1] - spectrum[i]);
}
} // namespace

float spectrumPeakAt (const std::vector<float>& spectrum, double frequency, double binWidth)
{
    return spectrumAt (spectrum, frequency, binWidth, false);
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
    // At least the window itself, so a long low-frequency window is never cut.
    const int cap = std::max (32768, velq::dsp::nextPowerOfTwo (2 * (int64_t) half));
    return juce::jlimit (2048, cap, velq::dsp::nextPowerOfTwo (4 * (int64_t) half));
}

// The low-frequency windows grow with the sweep's time constant up to this.
constexpr double maxLowFrequencyHalfSeconds = 0.1;
// Below the frequency at which the standard window spans this many periods, the low-frequency
// windows read the point; no point is read where even they span fewer than minPeriods.
constexpr double standardPeriods = 6.0;
constexpr double minPeriods = 2.0;
} // namespace

namespace
{
// Every order starts from half the gap to each neighbour; then, the THD orders first, each grows
// into what its neighbours leave free, up to 'widest'. A long sweep keeps the widest window for
// every order; a short one narrows only where the responses crowd (the high orders).
std::array<int, 12> halfWidthsUpTo (const ExpSweep& sweep, int widest)
{
    const double L = sweep.timeConstant();
    const double sr = sweep.sampleRate;
    std::array<int, noiseSlot + 1> half {};
    if (! (L > 0.0 && sr > 0.0 && L * sr < 1.0e9))
        return half;
    const int standard = widest;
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

// The spectra of the linear response, of harmonics 2 to 10 and of the noise stretch, read through
// one set of windows on one transform size.
struct OrderSpectra
{
    std::array<std::vector<float>, highestHarmonic + 1> order;   // 1: linear, 2..10: harmonics
    std::vector<float> noise;        // the stretch L ln 12 before the linear response
    std::vector<float> noiseAfter;   // the stretch as far after it
    double noiseBeforeFromHz = 0.0;  // lowest frequency the stretch before the response holds
    double binWidth = 0.0;
    float noiseScale = 1.0f;         // steady noise in the linear response's window against the noise window's
    bool interpolate = false;        // read between bins rather than the larger of the two

    // The noise at f. The stretch before the response holds what the recording carried at f while
    // the sweep played f / 12; below 12 f1 that was before the recording began (silence, not the
    // noise), and the stretch after the response, where the recording carries noise at every low
    // frequency, stands in for it.
    const std::vector<float>& noiseFor (double f) const
    {
        return f >= noiseBeforeFromHz || noiseAfter.empty() ? noise : noiseAfter;
    }

    // A level at frequency f. The larger of two bins over-reads a steep response (a high-pass
    // below its corner rises as f^2: 3 % at 25 Hz on a 1.5 Hz grid), so the long windows read
    // between the bins; 0 outside the spectrum, as spectrumPeakAt.
    float at (const std::vector<float>& spectrum, double f) const
    {
        return spectrumAt (spectrum, f, binWidth, interpolate);
    }
};

// Magnitudes of x[centre - rise, centre + flat + fall) weighted by a window that rises as half a
// Hann window over 'rise' samples, stays at 1 for 'flat' and falls as half a Hann window over
// 'fall', zero-padded to n points. Empty when the segment is cut by either end of x.
std::vector<float> taperedSpectrum (const std::vector<float>& x, int centre, int rise, int flat, int fall, int n)
{
    const int64_t start = (int64_t) centre - rise;
    const int64_t length = (int64_t) rise + flat + fall;
    if (start < 0 || start + length > (int64_t) x.size() || length <= 8 || length > n || rise < 1 || fall < 1)
        return {};

    std::vector<float> buffer ((size_t) n * 2, 0.0f);
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < (int) length; ++i)
    {
        double w = 1.0;
        if (i < rise)
            w = 0.5 * (1.0 - std::cos (pi * i / rise));
        else if (i >= rise + flat)
            w = 0.5 * (1.0 + std::cos (pi * (i - rise - flat) / fall));
        buffer[(size_t) i] = x[(size_t) (start + i)] * (float) w;
    }
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (n));
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    std::vector<float> magnitudes ((size_t) (n / 2 + 1));
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = std::hypot (buffer[2 * k], buffer[2 * k + 1]);
    return magnitudes;
}

// 'mainTail' above 0: the linear response's window stays flat for that many samples after the
// peak before it falls, so the response's own late low frequencies (the group delay of a
// speaker's high-pass, some 10 ms at its corner) count in full.
OrderSpectra readOrders (const DeconvolutionResult& d, const ExpSweep& sweep, const std::array<int, 12>& halfWidth,
                         int mainTail = 0)
{
    const double sr = sweep.sampleRate;
    const double L = sweep.timeConstant();
    OrderSpectra s;
    const int P = analysisFftSize (halfWidth[1] + mainTail);
    s.binWidth = sr / P;
    s.order[1] = mainTail > 0 ? taperedSpectrum (d.impulse, d.peakIndex, halfWidth[1], mainTail, halfWidth[1], P)
                              : magnitudeSpectrum (d.impulse, d.peakIndex, halfWidth[1], P);
    if (s.order[1].empty())
        return s;
    for (int k = 2; k <= highestHarmonic; ++k)
    {
        const int centre = d.peakIndex - harmonicOffset (k, L, sr);
        const int H = halfWidth[(size_t) k];
        if (centre - H < 0)
            break;   // responses that would start before the impulse response count as 0 %
        s.order[(size_t) k] = magnitudeSpectrum (d.impulse, centre, H, P);
    }
    // The stretch L ln 12 before the peak, beyond every analysed harmonic: the measurement noise.
    const int noiseHalf = halfWidth[noiseSlot];
    s.noise = magnitudeSpectrum (d.impulse, std::max (d.peakIndex - harmonicOffset (noiseOrder, L, sr), noiseHalf),
                                 noiseHalf, P);
    s.noiseAfter = magnitudeSpectrum (d.impulse, d.peakIndex + harmonicOffset (noiseOrder, L, sr), noiseHalf, P);
    s.noiseBeforeFromHz = noiseOrder * sweep.f1 * std::exp ((double) noiseHalf / (sr * L));
    if (mainTail > 0 && noiseHalf > 0)
    {
        // Steady noise reads as the root of the window's energy: 3/8 of a Hann window's length,
        // plus the flat stretch.
        s.noiseScale = (float) std::sqrt ((0.75 * halfWidth[1] + mainTail) / (0.75 * noiseHalf));
        s.interpolate = true;
    }
    return s;
}
} // namespace

std::array<int, 12> sweepAnalysisHalfWidths (const ExpSweep& sweep)
{
    const double L = sweep.timeConstant();
    if (! (L > 0.0 && sweep.sampleRate > 0.0 && L * sweep.sampleRate < 1.0e9))
        return {};
    return halfWidthsUpTo (sweep, standardHalfWidth (L, sweep.sampleRate));
}

std::array<int, 12> sweepAnalysisLowFrequencyHalfWidths (const ExpSweep& sweep)
{
    const double L = sweep.timeConstant();
    if (! (L > 0.0 && sweep.sampleRate > 0.0 && L * sweep.sampleRate < 1.0e9))
        return {};
    const double seconds = juce::jlimit (0.002, maxLowFrequencyHalfSeconds, 0.45 * L * std::log (1.5));
    return halfWidthsUpTo (sweep, std::max (standardHalfWidth (L, sweep.sampleRate), (int) (seconds * sweep.sampleRate)));
}

DistortionResult analyseSweepDistortion (const DeconvolutionResult& d, const ExpSweep& sweep)
{
    DistortionResult result;
    if (! d.valid || d.impulse.empty())
        return result;

    const double sr = sweep.sampleRate;
    const auto halfWidth = sweepAnalysisHalfWidths (sweep);
    if (halfWidth[1] <= 0)
        return result;
    const auto standard = readOrders (d, sweep, halfWidth);
    if (standard.order[1].empty())
        return result;

    // A window of 2 H samples holds 2 H f / sr periods of f. At the bottom of the band the
    // standard window holds too few: a 60 ms Hann window smears every level over +-33 Hz, so
    // at 20 Hz it reads the sweep's fade and the linear response's low skirts as harmonics
    // (several percent on a linear system). The lowest frequencies are read through the longest
    // windows the spacing of the harmonic responses allows, and none where even those hold
    // fewer than two periods (a fast sweep leaves its responses too close for that).
    const auto lowHalfWidth = sweepAnalysisLowFrequencyHalfWidths (sweep);
    const bool hasLowWindows = lowHalfWidth[1] > halfWidth[1];
    const auto low = hasLowWindows ? readOrders (d, sweep, lowHalfWidth, lowHalfWidth[1]) : OrderSpectra {};
    const double lowBelowHz = hasLowWindows && ! low.order[1].empty() ? standardPeriods * sr / (2.0 * halfWidth[1]) : 0.0;
    const auto& widest = lowBelowHz > 0.0 ? lowHalfWidth : halfWidth;
    const double resolvedFromHz = minPeriods * sr / (2.0 * std::min (widest[1], std::max (widest[2], 1)));

    const auto& main = standard.order[1];
    const double B = standard.binWidth;
    const double fLow = std::max ({ 1.2 * sweep.f1, 20.0, resolvedFromHz });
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
        // Every point passes the standard windows' gates; one read through the long windows
        // passes theirs as well (they gather more noise against the response).
        const auto passes = [&] (const OrderSpectra& spectra, float level)
        {
            // Written so that a level made non-finite by a broken recording is skipped too.
            if (! (level > 1e-9f) || level < 0.0178f * G)
                return false;
            return spectra.noise.empty() || level >= 4.0f * spectra.noiseScale * spectrumPeakAt (spectra.noiseFor (f), f, spectra.binWidth);
        };
        const auto& spectra = f < lowBelowHz ? low : standard;
        const float E = spectra.at (spectra.order[1], f);
        const float standardE = spectrumPeakAt (main, f, B);
        if (! passes (standard, standardE) || (&spectra == &low && ! passes (low, E)))
            continue;

        // Harmonics at or above the Nyquist frequency do not exist in the recording: 0 %.
        const auto harmonicPercent = [&] (int k)
        {
            const auto& spectrum = spectra.order[(size_t) k];
            if (spectrum.empty() || k * f >= sr / 2.0)
                return 0.0f;
            return spectra.at (spectrum, k * f) / E * 100.0f;
        };

        std::array<float, highestHarmonic + 1> h {};
        for (int k = 2; k <= highestHarmonic; ++k)
            h[(size_t) k] = harmonicPercent (k);

        const float thd = std::sqrt (h[2] * h[2] + h[3] * h[3] + h[4] * h[4] + h[5] * h[5]);
        const float rub = std::sqrt (h[6] * h[6] + h[7] * h[7] + h[8] * h[8] + h[9] * h[9] + h[10] * h[10]);
        if (! std::isfinite (thd) || ! std::isfinite (rub))
            continue;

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
        const auto use = f < fullLevelHz ? DistortionPointUse::fadingIn
                         : E < 0.3162f * G ? DistortionPointUse::weakFundamental
                                           : DistortionPointUse::summarised;
        result.pointUse.push_back (use);
        if (use == DistortionPointUse::summarised)
        {
            // The floor is read where the verdict is: a point left out (a weak fundamental, the
            // fade) holds the noise against a small fundamental and would raise it. It stays
            // that of the standard windows at every point, so it keeps one meaning over the band
            // (a longer window gathers more noise against a compact response).
            if (! standard.noise.empty() && standardE > 1e-9f)
            {
                noiseSum += spectrumPeakAt (standard.noiseFor (3.0 * f), 3.0 * f, B) / standardE * 100.0;
                ++noiseCount;
            }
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
