#include "panels/verify/ImpedanceAnalysis.h"

#include "core/DspCommon.h"
#include "core/NumberText.h"

#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>

namespace ImpedanceAnalysis
{
namespace
{
// A deconvolved sweep stands at least this far (amplitude, 20 dB) above the rest of the
// impulse; noise alone reaches about 5 times its RMS over a quarter of a million samples.
constexpr double minimumPeakToRms = 10.0;
constexpr double impulsePreSeconds = 0.005;
constexpr double impulsePostSeconds = 0.25;

constexpr float smoothingOctaves = 1.0f / 12.0f;
constexpr float crossingSearchOctaves = 1.0f / 6.0f;
constexpr float crossingLimitHz = 2000.0f;
constexpr float fallbackLimitHz = 500.0f;

// A loudspeaker is a passive load of a fraction of an ohm (a 1-ohm subwoofer's voice coil)
// to some hundred ohms (a strong resonance): its voltage never leads or lags the current by
// more than 90 degrees. What fails this over much of the band (a microphone against a
// loopback, say) is no impedance.
constexpr float plausibleMinOhms = 0.25f;
constexpr float plausibleMaxOhms = 1000.0f;
constexpr float plausibleMaxPhaseDeg = 95.0f;
constexpr float plausibleShare = 0.85f;
constexpr float plausibilityPointsPerOctave = 12.0f;

// First index whose frequency is at least hz.
size_t firstAtOrAbove (const std::vector<float>& f, float hz)
{
    return (size_t) (std::lower_bound (f.begin(), f.end(), hz) - f.begin());
}

// Index of the largest value in v[from, to); from when the range is empty.
size_t argMax (const std::vector<float>& v, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}
} // namespace

Curve impedanceCurve (const float* speaker, const float* reference, int n, double sampleRate, float refOhms)
{
    Curve c;
    if (n <= 0 || ! (sampleRate > 0.0))
        return c;

    const int b = velq::dsp::nextPowerOfTwo (2 * (int64_t) n);
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (b));
    std::vector<float> v1 ((size_t) (2 * b), 0.0f), v2 ((size_t) (2 * b), 0.0f);
    std::copy_n (speaker, n, v1.begin());
    std::copy_n (reference, n, v2.begin());
    fft.performRealOnlyForwardTransform (v1.data());
    fft.performRealOnlyForwardTransform (v2.data());

    const float binWidth = (float) (sampleRate / b);
    for (int j = 1; j <= b / 2; ++j)
    {
        const float f = (float) j * binWidth;
        if (f < lowestHz)
            continue;
        if (f > highestHz)
            break;
        const float re1 = v1[(size_t) (2 * j)], im1 = v1[(size_t) (2 * j + 1)];
        const float re2 = v2[(size_t) (2 * j)], im2 = v2[(size_t) (2 * j + 1)];
        const float magnitude = (std::sqrt (re1 * re1 + im1 * im1) + 1e-12f) / (std::sqrt (re2 * re2 + im2 * im2) + 1e-12f) * refOhms;
        const float phase = std::atan2 (im1 * re2 - re1 * im2, re1 * re2 + im1 * im2) * 180.0f / 3.1415927f;
        c.frequencies.push_back (f);
        c.magnitudes.push_back (magnitude);
        c.phases.push_back (phase);
    }
    return c;
}

bool carriesSweep (const std::vector<float>& recording, const ExpSweep& sweep)
{
    if (sweep.sweep.empty() || recording.empty())
        return false;

    std::vector<float> padded;
    const auto* rec = &recording;
    if (recording.size() < sweep.sweep.size())
    {
        padded = recording;
        padded.resize (sweep.sweep.size(), 0.0f);
        rec = &padded;
    }

    const auto d = deconvolveSweep (*rec, sweep);
    if (! d.valid)
        return false;

    const auto& h = d.impulse;
    const double peak = std::abs ((double) h[(size_t) d.peakIndex]);
    if (! (peak > 0.0) || ! std::isfinite (peak))
        return false;

    const auto from = (int64_t) d.peakIndex - (int64_t) (impulsePreSeconds * sweep.sampleRate);
    const auto to = (int64_t) d.peakIndex + (int64_t) (impulsePostSeconds * sweep.sampleRate);
    double energy = 0.0;
    int64_t count = 0;
    for (int64_t i = 0; i < (int64_t) h.size(); ++i)
    {
        if (i >= from && i < to)
            continue;
        energy += (double) h[(size_t) i] * h[(size_t) i];
        ++count;
    }
    return count == 0 || peak >= minimumPeakToRms * std::sqrt (energy / (double) count);
}

namespace
{
/** |Z| and phase (radians) of a curve, each the complex mean of Z over 1/12 octave around
    its bin; n values. */
void smoothCurve (const Curve& c, size_t n, std::vector<float>& mag, std::vector<float>& phase)
{
    // Z as a complex value, summed so that any fractional-octave mean is one difference.
    std::vector<double> sumRe (n + 1, 0.0), sumIm (n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        auto z = std::polar ((double) c.magnitudes[i], (double) c.phases[i] * juce::MathConstants<double>::pi / 180.0);
        if (! std::isfinite (z.real()) || ! std::isfinite (z.imag()))
            z = {};
        sumRe[i + 1] = sumRe[i] + z.real();
        sumIm[i + 1] = sumIm[i] + z.imag();
    }

    const auto& f = c.frequencies;
    mag.assign (n, 0.0f);
    phase.assign (n, 0.0f);
    const float halfWidth = std::pow (2.0f, 0.5f * smoothingOctaves);
    size_t lo = 0, hi = 0;
    for (size_t i = 0; i < n; ++i)
    {
        while (lo < i && f[lo] < f[i] / halfWidth)
            ++lo;
        hi = std::max (hi, i + 1);
        while (hi < n && f[hi] <= f[i] * halfWidth)
            ++hi;
        const std::complex<double> mean ((sumRe[hi] - sumRe[lo]) / (double) (hi - lo),
                                         (sumIm[hi] - sumIm[lo]) / (double) (hi - lo));
        mag[i] = (float) std::abs (mean);
        phase[i] = (float) std::arg (mean);
    }
}
} // namespace

Readout readCurve (const Curve& c)
{
    Readout r;
    const size_t n = std::min ({ c.frequencies.size(), c.magnitudes.size(), c.phases.size() });
    if (n == 0)
        return r;

    const auto& f = c.frequencies;
    std::vector<float> mag, phase;
    smoothCurve (c, n, mag, phase);

    // The resonance: where the phase falls from inductive to capacitive, the largest |Z|
    // near it wins; noise near the minimum can make crossings too, but lower ones.
    const float reach = std::pow (2.0f, crossingSearchOctaves);
    const auto near = [&] (size_t i, size_t& from, size_t& to)
    {
        from = firstAtOrAbove (f, f[i] / reach);
        to = std::min (n, firstAtOrAbove (f, f[i] * reach * 1.0001f));
    };

    std::optional<size_t> best;
    size_t from = 0, to = 0;
    for (size_t i = 1; i < n && f[i] <= crossingLimitHz; ++i)
    {
        if (! (phase[i - 1] > 0.0f && phase[i] <= 0.0f))
            continue;
        near (i, from, to);
        const size_t k = argMax (mag, from, to);
        if (! best || mag[k] > mag[*best])
            best = k;
    }

    // A large inductance can keep the phase above zero: then the largest peak that stands
    // above everything within 1/6 octave of it (the band's ends are no peaks).
    if (! best)
    {
        std::optional<size_t> peak;
        for (size_t i = 1; i + 1 < n && f[i] <= crossingLimitHz; ++i)
        {
            if (! (mag[i] > mag[i - 1] && mag[i] >= mag[i + 1]) || (peak && mag[i] <= mag[*peak]))
                continue;
            near (i, from, to);
            if (from > 0 && to < n && argMax (mag, from, to) == i)
                peak = i;
        }
        best = peak;
    }

    // Nothing peaks at all: the largest value low down.
    if (! best)
        best = argMax (mag, 0, std::max ((size_t) 1, std::min (n, firstAtOrAbove (f, fallbackLimitHz * 1.0001f))));

    r.valid = true;
    r.resonanceHz = f[*best];
    r.minimumOhms = *std::min_element (mag.begin(), mag.end());
    return r;
}
Result analyse (const std::vector<float>& speaker, const std::vector<float>& reference,
                const ExpSweep& sweep, float refOhms)
{
    Result r;
    const bool onSpeaker = carriesSweep (speaker, sweep);
    const bool onReference = carriesSweep (reference, sweep);
    if (! onSpeaker || ! onReference)
    {
        r.verdict = onSpeaker ? Verdict::noReferenceSignal : onReference ? Verdict::noSpeakerSignal : Verdict::noSignal;
        return r;
    }

    const int n = (int) std::min (speaker.size(), reference.size());
    r.curve = impedanceCurve (speaker.data(), reference.data(), n, sweep.sampleRate, refOhms);
    if (r.curve.frequencies.empty())
    {
        r.verdict = Verdict::tooShort;
        return r;
    }
    // Up to where the sweep got before the recording ended (Stop pressed half-way).
    const double seconds = (double) n / sweep.sampleRate;
    const float topHz = (float) std::min (sweep.f2, sweep.f1 * std::exp (seconds / sweep.timeConstant()));
    if (! isPlausibleImpedance (r.curve, topHz))
    {
        r = {};
        r.verdict = Verdict::notAnImpedance;
        return r;
    }
    r.readout = readCurve (r.curve);
    r.verdict = Verdict::ok;
    return r;
}

bool isPlausibleImpedance (const Curve& c, float topHz)
{
    const size_t n = std::min ({ c.frequencies.size(), c.magnitudes.size(), c.phases.size() });
    if (n == 0)
        return false;

    std::vector<float> mag, phase;
    smoothCurve (c, n, mag, phase);

    const auto& f = c.frequencies;
    const float top = std::min (topHz, f[n - 1]);
    int points = 0, plausible = 0;
    for (float hz = std::max (lowestHz, f[0]); hz <= top; hz *= std::pow (2.0f, 1.0f / plausibilityPointsPerOctave))
    {
        const size_t k = std::min (n - 1, firstAtOrAbove (f, hz));
        const float phaseDeg = phase[k] * 180.0f / juce::MathConstants<float>::pi;
        ++points;
        if (mag[k] >= plausibleMinOhms && mag[k] <= plausibleMaxOhms && std::abs (phaseDeg) <= plausibleMaxPhaseDeg)
            ++plausible;
    }
    return points > 0 && (float) plausible >= plausibleShare * (float) points;
}

juce::String describe (Verdict v)
{
    switch (v)
    {
        case Verdict::noSignal:          return "No input signal recorded -- check the input device and channels";
        case Verdict::noSpeakerSignal:   return "No sweep on CH1 -- connect CH1 across the speaker";
        case Verdict::noReferenceSignal: return "No sweep on CH2 -- connect CH2 across R_ref";
        case Verdict::tooShort:          return "Recording too short -- measure again";
        case Verdict::notAnImpedance:    return "No impedance could be measured -- CH1 must be across the speaker, CH2 across R_ref";
        case Verdict::ok:                break;
    }
    return {};
}

juce::String describeResult (Verdict v)
{
    switch (v)
    {
        case Verdict::noSpeakerSignal:   return "No speaker signal -- cannot compute impedance";
        case Verdict::noReferenceSignal: return "No reference signal -- cannot compute impedance";
        case Verdict::notAnImpedance:    return "What was recorded is no speaker's impedance -- no Fs or Z_min";
        case Verdict::noSignal:
        case Verdict::tooShort:
        case Verdict::ok:                break;
    }
    return {};
}

juce::String formatReadout (const Readout& r)
{
    return "Fs = " + formatDecimals (r.resonanceHz, 1) + " Hz  |  Z_min = " + formatDecimals (r.minimumOhms, 1) + " Ohm";
}
} // namespace ImpedanceAnalysis
