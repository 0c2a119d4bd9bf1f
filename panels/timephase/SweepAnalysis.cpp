#include "panels/timephase/SweepAnalysis.h"

#include "core/LevelHelpers.h"
#include "core/DspCommon.h"
#include "core/MicCalibration.h"

#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <cmath>
#include <numeric>

DeviceSetup setupOf (juce::AudioIODevice& device)
{
    return { device.getName(), device.getCurrentSampleRate(),
             DeviceSetup::kept (device.getCurrentBufferSizeSamples(), DeviceSetup::leastBufferSize),
             DeviceSetup::kept (device.getInputLatencyInSamples(), DeviceSetup::leastLatency),
             DeviceSetup::kept (device.getOutputLatencyInSamples(), DeviceSetup::leastLatency) };
}

float latencyCorrectionMs (const LoopbackCalibration& cal, const DeviceSetup& now)
{
    if (cal.appliesTo (now))
        return cal.ms;
    const int reported = std::max (0, now.inputLatency) + std::max (0, now.outputLatency);
    return now.sampleRate > 0.0 ? (float) ((double) reported * 1000.0 / now.sampleRate) : 0.0f;
}

namespace
{
// 48000 reads "48 kHz", 44100 "44.1 kHz".
juce::String kiloHertz (double rate)
{
    auto text = juce::String (rate / 1000.0, 3);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

// "512 + 512 samples": input and output latency as the driver reports them.
juce::String reportedLatency (const DeviceSetup& s)
{
    return juce::String (s.inputLatency) + " + " + juce::String (s.outputLatency);
}

// What one set-up's driver does not report and the other's does (all it does not report when
// `other` is null), in words: "buffer size", "latency", "input latency", "output latency"; with
// `reported`, "reported latency" and the like; joined by `joiner`.
juce::String unreported (const DeviceSetup& s, const DeviceSetup* other, bool reported, const char* joiner)
{
    const auto lacks = [other] (int mine, int theirs, int least)
    {
        return DeviceSetup::kept (mine, least) == DeviceSetup::notKnown
            && (other == nullptr || DeviceSetup::kept (theirs, least) != DeviceSetup::notKnown);
    };
    const bool buffer = lacks (s.bufferSize, other != nullptr ? other->bufferSize : 0, DeviceSetup::leastBufferSize);
    const bool in = lacks (s.inputLatency, other != nullptr ? other->inputLatency : 0, DeviceSetup::leastLatency);
    const bool out = lacks (s.outputLatency, other != nullptr ? other->outputLatency : 0, DeviceSetup::leastLatency);
    juce::StringArray words;
    if (buffer)
        words.add ("buffer size");
    const juce::String prefix = reported ? "reported " : "";
    if (in && out)
        words.add (prefix + "latency");
    else if (in || out)
        words.add (prefix + (in ? "input latency" : "output latency"));
    return words.joinIntoString (joiner);
}
} // namespace

LoopbackCalibration calibrationAfterLoad (const LoopbackCalibration& run, const LoopbackCalibration& file, const DeviceSetup& now)
{
    if (run.appliesTo (now) || ! file.calibrated)
        return run;
    return file.appliesTo (now) || ! run.calibrated ? file : run;
}

juce::String calibrationNotUsedText (const LoopbackCalibration& cal, const DeviceSetup& now)
{
    using Difference = LoopbackCalibration::Difference;
    switch (cal.differenceFrom (now))
    {
        case Difference::device:
            return "calibration of \"" + cal.setup.deviceName + "\" not used on \"" + now.deviceName + "\"";
        case Difference::sampleRate:
            return kiloHertz (cal.setup.sampleRate) + " calibration not used at " + kiloHertz (now.sampleRate);
        case Difference::bufferSize:
            return "calibration at a " + juce::String (cal.setup.bufferSize) + "-sample buffer not used at "
                 + juce::String (now.bufferSize) + " samples";
        case Difference::latency:
            return "calibration at a reported latency of " + reportedLatency (cal.setup) + " samples not used at "
                 + reportedLatency (now);
        case Difference::setupNotKnown:
        {
            const auto lacking = unreported (cal.setup, &now, true, " and ");
            if (lacking.isNotEmpty())
                return "calibration kept without its " + lacking + " not used";
            return "calibration not used where the driver reports no " + unreported (now, &cal.setup, false, " or ");
        }
        case Difference::none:
        case Difference::notCalibrated:
            break;
    }
    return {};
}

LoopbackState describeLoopback (const LoopbackCalibration& cal, const DeviceSetup& now)
{
    if (! cal.calibrated)
        return { "Loopback: not calibrated (using driver latency)", false };
    if (cal.appliesTo (now))
    {
        // Made on this very set-up, as far as its driver tells: that much is said.
        const auto unknown = unreported (now, nullptr, false, " or ");
        return { "Loopback: " + juce::String (cal.ms, 3) + "ms (calibrated"
                     + (unknown.isEmpty() ? juce::String() : "; the driver reports no " + unknown) + ")", false };
    }
    if (now.deviceName.isEmpty() || ! (now.sampleRate > 0.0))
        return { "Loopback: calibration of \"" + cal.setup.deviceName + "\" at " + kiloHertz (cal.setup.sampleRate)
                     + " not used -- no device open", true };
    return { "Loopback: " + calibrationNotUsedText (cal, now) + " (using driver latency) -- calibrate again", true };
}

juce::String describeVerdict (const SweepAnalysis& a)
{
    switch (a.verdict)
    {
        case SweepAnalysis::Verdict::tooShort: return "Recording incomplete -- measure again";
        case SweepAnalysis::Verdict::silent:   return "No input signal recorded -- check the input device and channels";
        case SweepAnalysis::Verdict::noSweep:  return "No sweep found in the recording (SNR " + juce::String (a.result.snrDb, 1)
                                                    + "dB, noise alone reaches " + juce::String (SweepAnalysis::noiseOnlySnrDb, 1)
                                                    + "dB) -- check the output channel, cables and levels";
        case SweepAnalysis::Verdict::late:     return "Arrival " + juce::String (a.rawMs, 1) + "ms after the sweep start: too late (up to "
                                                    + juce::String (a.latestMs, 1) + "ms) -- lower the device's latency (buffer size) on the Device screen";
        case SweepAnalysis::Verdict::ok:       break;
    }
    return {};
}

namespace
{
int samplesOf (double seconds, double rate)
{
    return (int) (seconds * rate);
}

// Points per sample at which the polarity window is read.
constexpr int polarityOversampling = 8;

// Polarity of the arrival at position 'at' (samples into r.ir) of signed height k, and one minus
// the largest lobe of the other sign near it relative to it, read on the band-limited response.
// After the arrival a driver's own high-pass swings to the other sign (its response has no DC);
// such a lobe makes the reading doubtful only as it nears the height at which it would count as
// the arrival itself (1 / arrivalFraction times k), so it is weighed by arrivalFraction.
void readPolarity (SweepResults::ChannelResult& r, double at, float k, double fs)
{
    const int n = (int) r.ir.size();
    const int q = (int) std::lround (at);
    const int first = std::max (0, q - samplesOf (0.001, fs));
    const int last = std::max (first, std::min (q + samplesOf (0.002, fs), n) - 1);
    std::vector<float> y;
    velq::dsp::upsample (r.ir.data(), n, first, last, polarityOversampling, y);

    const bool positive = k > 0.0f;
    float opp = 0.0f;
    for (size_t i = 0; i < y.size(); ++i)
        if ((y[i] > 0.0f) != positive)
        {
            const bool before = (double) first + (double) i / polarityOversampling < at;
            opp = std::max (opp, std::abs (y[i]) * (before ? 1.0f : velq::dsp::arrivalFraction));
        }
    r.polarityPositive = k >= 0.0f;
    r.polarityConfidence = std::abs (k) > 1e-12f ? std::max (0.0f, 1.0f - opp / std::abs (k)) : 0.0f;
}

// Magnitude (dB) and phase (degrees) of bins 0..m/2 of an m-point transform of w.
void readSpectrum (const std::vector<float>& w, int m, std::vector<float>& mag, std::vector<float>& phase)
{
    std::vector<float> buffer ((size_t) m * 2, 0.0f);
    std::copy_n (w.begin(), std::min ((int) w.size(), m), buffer.begin());
    velq::dsp::fftOfOrder (velq::dsp::orderOf (m)).performRealOnlyForwardTransform (buffer.data(), false);

    const int half = m / 2;
    mag.resize ((size_t) half + 1);
    phase.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const float re = buffer[(size_t) k * 2];
        const float im = buffer[(size_t) k * 2 + 1];
        mag[(size_t) k] = 20.0f * std::log10 (std::sqrt (re * re + im * im) + 1e-10f);
        phase[(size_t) k] = std::atan2 (im, re) * 180.0f / juce::MathConstants<float>::pi;
    }
}
// What the recording's noise alone reads on the arrival's spectrum, in dB on its scale before
// normalisation (power, read as readSpectrum reads the window of `windowEnergy`, the sum of
// its squared weights): the deconvolved response's noise where it holds nothing else, its
// power per bin per sample (Hann-tapered periodograms of its stretches) times that energy,
// smoothed over a third of an octave (a noise floor is a level; one reading of it scatters).
// Empty where there is no stretch to read it from.
std::vector<float> readNoise (const std::vector<float>& h, int m, const std::vector<NoiseStretch::Span>& stretches,
                              double windowEnergy)
{
    std::vector<double> power;
    double taperEnergy = 0.0;
    std::vector<float> stretch, mag, phase;
    for (const auto& s : stretches)
    {
        const int length = s.end - s.start;
        stretch.assign (h.begin() + s.start, h.begin() + s.end);
        for (int i = 0; i < length; ++i)
        {
            const double taper = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i + 0.5) / length);
            stretch[(size_t) i] *= (float) taper;
            taperEnergy += taper * taper;
        }
        readSpectrum (stretch, m, mag, phase);
        power.resize (mag.size(), 0.0);
        for (size_t k = 0; k < mag.size(); ++k)
            power[k] += std::pow (10.0, (double) mag[k] / 10.0);
    }
    if (power.empty() || ! (taperEnergy > 0.0))
        return {};
    std::vector<float> noise (power.size());
    for (size_t k = 0; k < power.size(); ++k)
        noise[k] = (float) (10.0 * std::log10 (power[k] / taperEnergy * windowEnergy + 1.0e-30));
    SweepResults::smoothMagnitude (noise, 1.0f / 3.0f);
    return noise;
}
} // namespace

std::vector<float> noiseOfStoredImpulse (const std::vector<float>& ir, const std::vector<float>& magnitudeDb, double fs)
{
    const int n = (int) ir.size();
    const int bins = (int) magnitudeDb.size();
    const int m = 2 * (bins - 1);
    if (! (fs > 0.0) || n < 64 || bins < 4 || m < n
        || ! std::all_of (ir.begin(), ir.end(), [] (float x) { return std::isfinite (x); }))
        return {};
    // The window the magnitude was read through, and its spectrum on the impulse's scale.
    const int pre = samplesOf (SweepResults::windowBeforeMs / 1000.0, fs);
    const int post = samplesOf (SweepResults::windowAfterMs / 1000.0, fs);
    std::vector<float> weights ((size_t) n, 1.0f);
    velq::dsp::fadeEnds (weights.data(), n, std::min (n / 8, pre), std::min (n / 4, post / 4));
    double windowEnergy = 0.0;
    auto w = ir;
    for (int i = 0; i < n; ++i)
    {
        w[(size_t) i] *= weights[(size_t) i];
        windowEnergy += (double) weights[(size_t) i] * weights[(size_t) i];
    }
    std::vector<float> spectrum, phase;
    readSpectrum (w, m, spectrum, phase);
    // The second half of the window after the peak, read as two halves: noise reads alike in
    // both, while a decay (a cabin mode, a low-frequency speaker's ringing) falls from one to
    // the next. Where the later half lies decayFallDb under the earlier (over an octave, so the
    // noise's own scatter does not count), the stretch holds the decay and the noise lies under
    // the later half: that is read. Elsewhere both halves are.
    const int peak = (int) (std::max_element (ir.begin(), ir.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - ir.begin());
    const int from = peak + (n - peak) / 2, middle = from + (n - from) / 2;
    if (n - middle < 64)
        return {};
    auto noise = readNoise (ir, m, { { from, middle }, { middle, n } }, windowEnergy);
    auto earlier = readNoise (ir, m, { { from, middle } }, windowEnergy);
    const auto later = readNoise (ir, m, { { middle, n } }, windowEnergy);
    if (earlier.size() != noise.size() || later.size() != noise.size())
        return {};
    auto laterOverAnOctave = later;
    SweepResults::smoothMagnitude (earlier, 1.0f);
    SweepResults::smoothMagnitude (laterOverAnOctave, 1.0f);
    constexpr float decayFallDb = 6.0f;
    for (size_t k = 0; k < noise.size(); ++k)
        if (earlier[k] - laterOverAnOctave[k] > decayFallDb)
            noise[k] = std::min (noise[k], later[k]);
    if (noise.size() != magnitudeDb.size())
        return {};
    // On the magnitude's scale: what it holds beyond the impulse's own spectrum (the microphone's
    // correction, the level at 1 kHz) is added alike. A stretch that short reads the bass's noise
    // from few bins, some dB low at times: the estimate is taken storedNoiseMarginDb higher.
    constexpr float storedNoiseMarginDb = 3.0f;
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] += magnitudeDb[k] - spectrum[k] + storedNoiseMarginDb;
    if (! std::all_of (noise.begin(), noise.end(), [] (float x) { return std::isfinite (x); }))
        return {};
    return noise;
}

SweepAnalysis analyseSweepRecording (const std::vector<float>& recording, const ExpSweep& sweep,
                                     float latencyCorrection, bool isLoopback)
{
    SweepAnalysis a;
    const double fs = sweep.sampleRate;
    const int sweepLength = (int) sweep.sweep.size();
    if (recording.size() < sweep.sweep.size() || fs <= 0.0)
        return a;

    const auto loudest = std::accumulate (recording.begin(), recording.end(), 0.0f,
                                          [] (float m, float x) { return std::max (m, std::abs (x)); });
    if (! (loudest >= SweepAnalysis::silenceLevel))
    {
        a.verdict = SweepAnalysis::Verdict::silent;
        return a;
    }

    const auto d = deconvolveSweep (recording, sweep);
    if (! d.valid)
        return a;

    const auto& h = d.impulse;
    const int m = (int) h.size();
    const int t = d.peakIndex;
    const float p = d.peakPosition;
    a.rawMs = (float) (((double) p - (double) (std::max (sweepLength, 1) - 1)) * 1000.0 / fs);
    const int recorded = (int) recording.size();

    auto& r = a.result;
    r.sampleRate = fs;
    const int pre = samplesOf (SweepResults::windowBeforeMs / 1000.0, fs);
    const int post = samplesOf (SweepResults::windowAfterMs / 1000.0, fs);
    // The tail is made for arrivals up to latestArrivalMs. The recording can run on by up to a
    // block, but a later arrival found there is late all the same: its delay would be one no
    // session load takes back.
    a.latestMs = std::min ((float) SweepResults::latestArrivalMs,
                           (float) ((double) (recorded - post - (std::max (sweepLength, 1) - 1)) * 1000.0 / fs));

    const int start = std::max (0, t - pre);
    const int end = std::min (t + post, m);
    r.ir.assign (h.begin() + start, h.begin() + end);
    const int n = end - start;

    readPolarity (r, (double) p - start, d.peakValue, fs);

    const float peak = velq::dsp::normaliseToPeak (r.ir.data(), n);

    r.delayMs = a.rawMs - latencyCorrection;

    r.snrDb = arrivalSnrDb (h, t, d.peakValue, sweep);

    // A causal arrival lies between the sweep's zero-delay position and the end of the
    // recording, so that the noise it is measured against was recorded (past the recording's
    // end the deconvolved noise fades, and noise alone would score high); a peak elsewhere, or
    // one no higher above the noise than noise alone reaches, is no sweep. One whose window
    // runs past the recording's end is late.
    if (t < sweepLength - 1 || t >= recorded || r.snrDb < SweepAnalysis::minChannelSnrDb)
    {
        a.verdict = SweepAnalysis::Verdict::noSweep;
        return a;
    }
    if (t + post > recorded || a.rawMs > (float) SweepResults::latestArrivalMs)
    {
        a.verdict = SweepAnalysis::Verdict::late;
        return a;
    }
    if (isLoopback)
        a.wire = checkLoopbackWire (d, sweep);

    // Faded copy for the spectrum; the stored response keeps no fades.
    auto w = r.ir;
    velq::dsp::fadeEnds (w.data(), n, std::min (n / 8, pre), std::min (n / 4, post / 4));

    std::vector<float> magnitude, phase;
    readSpectrum (w, m, magnitude, phase);
    compensatePhaseDelay (phase, fs, ((double) p - start) * 1000.0 / fs);
    MicCalibration::getInstance().applyToSpectrum (magnitude, fs);

    // The noise the reading carries: the recording's own, as read through the same window.
    std::vector<float> weights ((size_t) n, 1.0f);
    velq::dsp::fadeEnds (weights.data(), n, std::min (n / 8, pre), std::min (n / 4, post / 4));
    double windowEnergy = 0.0;
    for (const float x : weights)
        windowEnergy += (double) x * x;
    auto noise = readNoise (h, m, noiseAroundArrival (h, t, start, end, recorded, sweep), windowEnergy);
    if (! noise.empty())
    {
        MicCalibration::getInstance().applyToSpectrum (noise, fs);
        for (auto& v : noise)
            v -= 20.0f * std::log10 (peak);
    }

    const int bins = m / 2 + 1;
    const int kref = juce::jlimit (0, m / 2, (int) (1000.0 / (fs * 0.5 / bins)));
    const float ref = magnitude[(size_t) kref];
    for (auto& v : magnitude)
        v -= ref;
    for (auto& v : noise)
        v -= ref;
    // The spectrum was taken of the impulse scaled to peak 1; both normalisations are
    // kept, less the deconvolution's own gain (fs / (4 f1 ln(f2 / f1)) for this inverse
    // filter, whatever the sweep length), so that curve + offset is the path's gain and
    // channels can be summed at their measured levels even across sample rates.
    const double deconvolutionGain = fs / (4.0 * sweep.f1 * std::log (sweep.f2 / sweep.f1));
    r.normOffsetDb = ref + 20.0f * std::log10 (peak) - (float) (20.0 * std::log10 (deconvolutionGain));

    r.rawMagnitude = std::move (magnitude);
    r.rawNoise = std::move (noise);
    r.rawPhase = std::move (phase);
    r.visible = true;
    a.verdict = SweepAnalysis::Verdict::ok;
    return a;
}
