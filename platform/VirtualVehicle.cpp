#include "platform/VirtualVehicle.h"

#include "core/DspCommon.h"
#include "core/PinkNoiseFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Half-length of the windowed-sinc fractional delay. Every path carries this many
// samples of bulk delay so the sinc's leading half is never cut off; the delay line
// after the convolution takes it back out.
constexpr int sincHalfLength = 64;
constexpr double kaiserBeta = 9.0;          // about -90 dB stop band: exact phase up to 0.47 fs
constexpr double tailPreDelaySeconds = 0.003;
constexpr double filterSettleSeconds = 0.15;
constexpr double maxReverbSeconds = 5.0;
constexpr int maxPartition = 512;
constexpr double dcBlockHz = 5.0;
constexpr int maxHiddenLatency = 1 << 20;

// Band-limited impulse at fractional position x = 0, Kaiser-windowed over +-sincHalfLength.
double windowedSinc (double x)
{
    const double r = x / sincHalfLength;
    if (std::abs (r) >= 1.0)
        return 0.0;
    const double sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x)
                                                          / (juce::MathConstants<double>::pi * x);
    static const double i0Beta = velq::dsp::besselI0 (kaiserBeta);
    return sinc * velq::dsp::besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / i0Beta;
}

// Second-order Butterworth section (bilinear, pre-warped at the corner) run over x in place.
void butterworthInPlace (std::vector<double>& x, double cornerHz, double sampleRate, bool highPass)
{
    const double w0 = juce::MathConstants<double>::twoPi * cornerHz / sampleRate;
    const double c = std::cos (w0);
    const double a = std::sin (w0) / juce::MathConstants<double>::sqrt2;   // sin(w0) / (2 Q), Q = 1/sqrt 2
    const double a0 = 1.0 + a;
    const double b0 = (highPass ? (1.0 + c) : (1.0 - c)) * 0.5 / a0;
    const double b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
    const double b2 = b0;
    const double a1 = -2.0 * c / a0;
    const double a2 = (1.0 - a) / a0;

    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto& s : x)
    {
        const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = s; y2 = y1; y1 = y;
        s = y;
    }
}

// RBJ peaking section run over x in place.
void peakingInPlace (std::vector<double>& x, const VirtualVehicle::Resonance& r, double sampleRate)
{
    const double a = std::pow (10.0, r.gainDb / 40.0);
    const double w0 = juce::MathConstants<double>::twoPi * r.frequencyHz / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * r.q);
    const double a0 = 1.0 + alpha / a;
    const double b0 = (1.0 + alpha * a) / a0;
    const double b1 = -2.0 * c / a0;
    const double b2 = (1.0 - alpha * a) / a0;
    const double a1 = b1;
    const double a2 = (1.0 - alpha / a) / a0;

    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto& s : x)
    {
        const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = s; y2 = y1; y1 = y;
        s = y;
    }
}

bool isUsable (const VirtualVehicle::Resonance& r, double fs)
{
    return std::isfinite (r.gainDb) && r.gainDb != 0.0f && std::abs (r.gainDb) <= 60.0f
        && r.frequencyHz > 0.0f && r.frequencyHz < 0.49 * fs && r.q > 0.0f && std::isfinite (r.q);
}

// Samples until a resonance's ringing has died down by 100 dB (its poles' radius is
// sqrt (a2)), capped at maxLength.
int ringingLength (const VirtualVehicle::Resonance& r, double fs, int maxLength)
{
    const double a = std::pow (10.0, r.gainDb / 40.0);
    const double alpha = std::sin (juce::MathConstants<double>::twoPi * r.frequencyHz / fs) / (2.0 * r.q);
    const double radiusSquared = std::abs ((1.0 - alpha / a) / (1.0 + alpha / a));
    if (radiusSquared <= 0.0)
        return 0;
    const double length = 2.0 * std::log (1.0e-5) / std::log (radiusSquared);
    return length >= maxLength || ! std::isfinite (length) ? maxLength : (int) std::ceil (length);
}

double gaussian (juce::Random& rng)
{
    const double u1 = 1.0 - rng.nextDouble();   // (0, 1]
    const double u2 = rng.nextDouble();
    return std::sqrt (-2.0 * std::log (u1)) * std::cos (juce::MathConstants<double>::twoPi * u2);
}

// Impulse response of one speaker's acoustic path (without distortion), starting
// sincHalfLength samples early.
std::vector<double> speakerResponse (const VirtualVehicle::Speaker& sp, const VirtualVehicle::Scene& scene,
                                     double fs, juce::Random& rng)
{
    const double arrival = sincHalfLength + std::max (0.0, sp.distanceMetres) / VirtualVehicle::speedOfSound * fs;
    const double t60 = juce::jlimit (0.0, maxReverbSeconds, (double) scene.reverbTimeSeconds);
    const bool hasHighPass = sp.highPassHz > 0.0f && sp.highPassHz < 0.49 * fs;
    const bool hasLowPass = sp.lowPassHz > 0.0f && sp.lowPassHz < 0.49 * fs;

    const int preDelay = (int) std::round (tailPreDelaySeconds * fs);
    const int tailLength = t60 > 0.0 ? (int) std::ceil (1.5 * t60 * fs) : 0;
    int settle = (hasHighPass || hasLowPass) ? (int) std::round (filterSettleSeconds * fs) : 0;
    for (const auto& r : sp.resonances)
        if (isUsable (r, fs))
            settle = std::max (settle, ringingLength (r, fs, (int) (maxReverbSeconds * fs)));
    const int directEnd = (int) std::ceil (arrival) + sincHalfLength;
    const int length = directEnd + std::max (tailLength > 0 ? preDelay + tailLength : 0, settle) + 1;

    std::vector<double> h ((size_t) length, 0.0);
    double directEnergy = 0.0;
    for (int m = (int) std::ceil (arrival) - sincHalfLength; m <= directEnd && m < length; ++m)
    {
        if (m < 0)
            continue;
        h[(size_t) m] = windowedSinc ((double) m - arrival);
        directEnergy += h[(size_t) m] * h[(size_t) m];
    }

    if (tailLength > 0)
    {
        // Exponentially decaying noise: amplitude falls 60 dB over T60, energy scaled
        // to the set ratio against the direct sound.
        std::vector<double> tail ((size_t) tailLength);
        double tailEnergy = 0.0;
        const double decayPerSample = std::log (1000.0) / (t60 * fs);
        for (int i = 0; i < tailLength; ++i)
        {
            tail[(size_t) i] = gaussian (rng) * std::exp (-decayPerSample * i);
            tailEnergy += tail[(size_t) i] * tail[(size_t) i];
        }

        const double scale = std::sqrt (directEnergy * std::pow (10.0, scene.reverbLevelDb / 10.0) / tailEnergy);
        const int onset = (int) std::ceil (arrival) + preDelay;
        for (int i = 0; i < tailLength && onset + i < length; ++i)
            h[(size_t) (onset + i)] += scale * tail[(size_t) i];
    }

    if (hasHighPass)
        butterworthInPlace (h, sp.highPassHz, fs, true);
    if (hasLowPass)
        butterworthInPlace (h, sp.lowPassHz, fs, false);
    for (const auto& r : sp.resonances)
        if (isUsable (r, fs))
            peakingInPlace (h, r, fs);

    // A full-scale sine (RMS 1/sqrt 2) reads the set SPL on the microphone.
    const double micRmsAtFullScale = std::pow (10.0, (scene.micDbfsAt94DbSpl + sp.splAtFullScaleDb - 94.0) / 20.0);
    const double gain = juce::MathConstants<double>::sqrt2 * micRmsAtFullScale * (sp.inverted ? -1.0 : 1.0);
    for (auto& s : h)
        s *= gain;
    return h;
}

// RMS of the pink filter's output for white input uniform in [-1, 1).
double pinkNoiseRms()
{
    static const double rms = []
    {
        PinkNoiseFilter f;
        double energy = 0.0;
        for (int i = 0; i < 100000; ++i)
        {
            const double y = f.next (i == 0 ? 1.0 : 0.0);
            energy += y * y;
        }
        return std::sqrt (energy / 3.0);
    }();
    return rms;
}

//==============================================================================
// The impedance bench.
constexpr double maxBenchSeconds = 5.0;

bool positiveFinite (double x) { return std::isfinite (x) && x > 0.0; }

// The bench speaker's impedance at hz, ohms; a parameter out of range leaves out the part it describes.
std::complex<double> benchImpedance (const VirtualVehicle::ImpedanceBench& b, double hz)
{
    const double re = positiveFinite (b.reOhms) ? b.reOhms : 0.0;
    const double le = positiveFinite (b.leHenries) ? b.leHenries : 0.0;
    std::complex<double> z (re, juce::MathConstants<double>::twoPi * hz * le);
    if (hz > 0.0 && positiveFinite (b.fsHz) && positiveFinite (b.qms) && positiveFinite (b.qes))
        z += re * b.qms / b.qes / std::complex<double> (1.0, b.qms * (hz / b.fsHz - b.fsHz / hz));
    return z;
}

// Impulse response from the drive to the voltage across the reference resistor, Rref / (Z + Rref),
// starting sincHalfLength samples early: the band-limited response sampled from the closed form,
// its leading ripple faded in over those samples.
std::vector<double> benchReferenceResponse (const VirtualVehicle::ImpedanceBench& b, double fs)
{
    const double r = positiveFinite (b.refOhms) ? b.refOhms : 0.0;

    // The resonance decays by one neper in Qms / (pi fs) seconds, the coil in Le / (Re + Rref);
    // 18 nepers take both below -150 dB.
    double decaySeconds = 0.0;
    if (positiveFinite (b.fsHz) && positiveFinite (b.qms))
        decaySeconds = b.qms / (juce::MathConstants<double>::pi * b.fsHz);
    if (positiveFinite (b.leHenries))
        decaySeconds = std::max (decaySeconds, b.leHenries / std::max (1.0e-3, r + std::max (0.0, b.reOhms)));
    const double tailSeconds = juce::jlimit (0.02, maxBenchSeconds, 18.0 * decaySeconds);
    const int length = sincHalfLength + (int) std::ceil (tailSeconds * fs);

    const int m = velq::dsp::nextPowerOfTwo (2 * (juce::int64) length);
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (m));
    std::vector<float> buffer ((size_t) (2 * m), 0.0f);
    for (int k = 0; k <= m / 2; ++k)
    {
        const double hz = k * fs / m;
        const auto sum = benchImpedance (b, hz) + r;
        const auto h = std::abs (sum) > 0.0 ? r / sum : std::complex<double> (0.0);
        const auto early = h * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * sincHalfLength / m);
        buffer[(size_t) (2 * k)] = (float) early.real();
        buffer[(size_t) (2 * k + 1)] = (float) early.imag();
    }
    fft.performRealOnlyInverseTransform (buffer.data());

    std::vector<double> h (buffer.begin(), buffer.begin() + length);
    for (int i = 0; i < sincHalfLength; ++i)
    {
        const double x = (double) (i - sincHalfLength) / sincHalfLength;   // the rising half of a Kaiser window
        h[(size_t) i] *= velq::dsp::besselI0 (kaiserBeta * std::sqrt (1.0 - x * x)) / velq::dsp::besselI0 (kaiserBeta);
    }
    return h;
}

int largestPowerOfTwoDividing (int n)
{
    int p = 1;
    while (p < maxPartition && n % (p * 2) == 0)
        p *= 2;
    return p;
}
} // namespace

//==============================================================================
/** Everything the rendering thread touches, built for one scene, sample rate and block size.
    Uniformly partitioned overlap-save convolution, one path per speaker, summed in the
    frequency domain into the microphone. */
struct VirtualVehicle::Acoustics
{
    struct Path
    {
        int output = 0;
        bool linear = true;
        float gain1 = 1.0f, gain2 = 0.0f, gain3 = 0.0f;   // y = gain1 x + gain2 dcblock(x^2) + gain3 x^3
        float dcX1 = 0.0f, dcY1 = 0.0f;
        int numParts = 0;
        int silentParts = 0;                              // partitions in a row that were all zero
        std::vector<float> history;                       // previous and current partition
        std::vector<float> irRe, irIm;                     // numParts x bins
        std::vector<float> inRe, inIm;                     // frequency-domain delay line, P x bins
    };

    Acoustics (const Scene& scene, double fs, int block)
        : blockSize (block),
          partition (largestPowerOfTwoDividing (block)),
          fftSize (2 * partition),
          bins (partition + 1),
          fft (velq::dsp::orderOf (2 * partition))
    {
        const int hidden = juce::jlimit (0, maxHiddenLatency, scene.converterLatencySamples);
        const int transport = 2 * block;   // one block out, one block in
        micOffset = transport + hidden - sincHalfLength;
        loopOffset = transport + hidden;
        micRing.assign ((size_t) (micOffset + 2 * block), 0.0f);
        loopRing.assign ((size_t) (loopOffset + 2 * block), 0.0f);
        loopbackOutput = scene.loopbackOutput >= 0 && scene.loopbackOutput < numOutputs ? scene.loopbackOutput : -1;

        fftBuffer.assign ((size_t) (2 * fftSize), 0.0f);
        accRe.assign ((size_t) bins, 0.0f);
        accIm.assign ((size_t) bins, 0.0f);
        dcCoeff = (float) (1.0 - juce::MathConstants<double>::twoPi * dcBlockHz / fs);

        benchOn = scene.impedanceBench.enabled;
        loopbackOutput = benchOn ? -1 : loopbackOutput;
        if (benchOn && scene.impedanceBench.output >= 0 && scene.impedanceBench.output < numOutputs)
        {
            // The convolution carries the voltage across the reference, the loopback the drive.
            addPath (scene.impedanceBench.output, benchReferenceResponse (scene.impedanceBench, fs), 0.0f, 0.0f);
            loopbackOutput = scene.impedanceBench.output;
        }

        juce::Random tailRandom (scene.seed);
        for (const auto& sp : scene.speakers)
        {
            if (sp.output < 0 || sp.output >= numOutputs || benchOn)
                continue;
            const auto h = speakerResponse (sp, scene, fs, tailRandom);

            addPath (sp.output, h, sp.harmonic2Percent, sp.harmonic3Percent);
        }

        for (auto& p : paths)
        {
            p.inRe.assign ((size_t) (numSlots * bins), 0.0f);
            p.inIm.assign ((size_t) (numSlots * bins), 0.0f);
        }

        noiseRandom.setSeed (scene.seed * 7919 + 17);
        benchNoiseRandom.setSeed (scene.seed * 7919 + 29);
        if (scene.noiseDbSpl > noNoise)
            noiseGain = (float) (std::pow (10.0, (scene.micDbfsAt94DbSpl + scene.noiseDbSpl - 94.0) / 20.0) / pinkNoiseRms());

        // A calibrator's tone reads its SPL through the microphone's sensitivity (RMS).
        if (scene.calibratorDbSpl > 0.0f && std::isfinite (scene.calibratorDbSpl))
        {
            calibratorAmplitude = juce::MathConstants<double>::sqrt2
                                  * std::pow (10.0, (scene.micDbfsAt94DbSpl + scene.calibratorDbSpl - 94.0) / 20.0);
            calibratorStep = juce::MathConstants<double>::twoPi * calibratorHz / fs;
        }
    }

    // Filters an output through h (sincHalfLength samples early) into the microphone sum,
    // with the driver's second and third harmonic in percent of a full-scale sine.
    void addPath (int output, const std::vector<double>& h, float harmonic2Percent, float harmonic3Percent)
    {
        Path p;
        p.output = output;
        const float h2 = std::max (0.0f, harmonic2Percent) / 100.0f;
        const float h3 = std::max (0.0f, harmonic3Percent) / 100.0f;
        // A full-scale sine keeps a unit fundamental and gets exactly h2 and h3.
        p.linear = h2 == 0.0f && h3 == 0.0f;
        p.gain1 = 1.0f + 3.0f * h3;
        p.gain2 = 2.0f * h2;
        p.gain3 = -4.0f * h3;
        p.numParts = ((int) h.size() + partition - 1) / partition;
        p.history.assign ((size_t) fftSize, 0.0f);
        p.irRe.assign ((size_t) (p.numParts * bins), 0.0f);
        p.irIm.assign ((size_t) (p.numParts * bins), 0.0f);

        for (int part = 0; part < p.numParts; ++part)
        {
            std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
            for (int i = 0; i < partition; ++i)
            {
                const auto idx = (size_t) (part * partition + i);
                if (idx < h.size())
                    fftBuffer[(size_t) i] = (float) h[idx];
            }
            fft.performRealOnlyForwardTransform (fftBuffer.data(), true);
            for (int k = 0; k < bins; ++k)
            {
                p.irRe[(size_t) (part * bins + k)] = fftBuffer[(size_t) (2 * k)];
                p.irIm[(size_t) (part * bins + k)] = fftBuffer[(size_t) (2 * k + 1)];
            }
        }
        numSlots = std::max (numSlots, p.numParts);
        paths.push_back (std::move (p));
    }

    void capture (float* const* inputs, int n) noexcept
    {
        if (benchOn)
            return captureBench (inputs, n);

        float* mic = inputs[0];
        float* loop = numInputs > 1 ? inputs[1] : nullptr;
        for (int j = 0; j < n; ++j)
        {
            const auto m = (size_t) ((time + j) % (juce::int64) micRing.size());
            const auto l = (size_t) ((time + j) % (juce::int64) loopRing.size());
            float ambient = 0.0f;   // what the microphone hears besides the speakers
            if (noiseGain > 0.0f)
                ambient = (float) (noiseGain * pink.next (whiteNoiseSample (noiseRandom)));
            if (calibratorAmplitude > 0.0)
            {
                ambient += (float) (calibratorAmplitude * std::sin (calibratorPhase));
                calibratorPhase += calibratorStep;
                if (calibratorPhase >= juce::MathConstants<double>::twoPi)
                    calibratorPhase -= juce::MathConstants<double>::twoPi;
            }
            if (mic != nullptr)
                mic[j] = micRing[m] + ambient;
            if (loop != nullptr)
                loop[j] = loopRing[l];
            micRing[m] = 0.0f;
            loopRing[l] = 0.0f;
        }
    }

    // The bench: the drive less the voltage across the reference is the voltage across the
    // speaker. Each line input gets noise of its own at the level the microphone would read.
    void captureBench (float* const* inputs, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const auto m = (size_t) ((time + j) % (juce::int64) micRing.size());
            const auto l = (size_t) ((time + j) % (juce::int64) loopRing.size());
            float noise1 = 0.0f, noise2 = 0.0f;
            if (noiseGain > 0.0f)
            {
                noise1 = noiseGain * pink.next (2.0 * noiseRandom.nextDouble() - 1.0);
                noise2 = noiseGain * benchPink.next (2.0 * benchNoiseRandom.nextDouble() - 1.0);
            }
            if (inputs[0] != nullptr)
                inputs[0][j] = loopRing[l] - micRing[m] + noise1;
            if (inputs[1] != nullptr)
                inputs[1][j] = micRing[m] + noise2;
            micRing[m] = 0.0f;
            loopRing[l] = 0.0f;
        }
    }

    void play (const float* const* outputs, int n) noexcept
    {
        if (loopbackOutput >= 0)
            for (int j = 0; j < n; ++j)
            {
                const auto l = (size_t) ((time + j + loopOffset) % (juce::int64) loopRing.size());
                loopRing[l] = outputs[loopbackOutput] != nullptr ? outputs[loopbackOutput][j] : 0.0f;
            }

        for (int start = 0; start < n; start += partition)
        {
            if (paths.empty())
                break;

            bool anySound = false;
            for (auto& p : paths)
            {
                pushPartition (p, outputs[p.output] != nullptr ? outputs[p.output] + start : nullptr);
                anySound = anySound || sounds (p);
            }

            // Silent speakers add exact zeros: skipping them changes no sample.
            if (! anySound)
            {
                slotPos = (slotPos + 1) % numSlots;
                for (int i = 0; i < partition; ++i)
                    micRing[(size_t) ((time + start + i + micOffset) % (juce::int64) micRing.size())] = 0.0f;
                continue;
            }

            std::fill (accRe.begin(), accRe.end(), 0.0f);
            std::fill (accIm.begin(), accIm.end(), 0.0f);
            for (auto& p : paths)
            {
                if (! sounds (p))
                    continue;

                for (int part = 0; part < p.numParts; ++part)
                {
                    const int slot = (slotPos - part + numSlots) % numSlots;
                    const float* xr = p.inRe.data() + slot * bins;
                    const float* xi = p.inIm.data() + slot * bins;
                    const float* hr = p.irRe.data() + part * bins;
                    const float* hi = p.irIm.data() + part * bins;
                    float* ar = accRe.data();
                    float* ai = accIm.data();
                    for (int k = 0; k < bins; ++k)
                    {
                        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
                        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
                    }
                }
            }
            slotPos = (slotPos + 1) % numSlots;

            for (int k = 0; k < bins; ++k)
            {
                fftBuffer[(size_t) (2 * k)] = accRe[(size_t) k];
                fftBuffer[(size_t) (2 * k + 1)] = accIm[(size_t) k];
            }
            fft.performRealOnlyInverseTransform (fftBuffer.data());

            for (int i = 0; i < partition; ++i)
            {
                const auto m = (size_t) ((time + start + i + micOffset) % (juce::int64) micRing.size());
                micRing[m] = fftBuffer[(size_t) (partition + i)];
            }
        }

        time += n;
    }

    // Whether any slot of the path's delay line still holds sound: a slot is zero once
    // its partition and the one before were silent.
    static bool sounds (const Path& p) noexcept { return p.silentParts < p.numParts + 1; }

    // Distorts one partition of an output into the path's history and transforms it
    // into the current slot of the delay line.
    void pushPartition (Path& p, const float* x) noexcept
    {
        std::copy (p.history.begin() + partition, p.history.end(), p.history.begin());
        float* cur = p.history.data() + partition;
        if (x == nullptr)
            std::fill (cur, cur + partition, 0.0f);
        else if (p.linear)
            std::copy (x, x + partition, cur);
        else
            for (int i = 0; i < partition; ++i)
            {
                // The square term's DC would pass no cone: block it.
                const float sq = x[i] * x[i];
                float dc = sq - p.dcX1 + dcCoeff * p.dcY1;
                // In silence the decay would end in denormals that never reach zero.
                if (sq == 0.0f && std::abs (dc) < 1.0e-20f)
                    dc = 0.0f;
                p.dcX1 = sq;
                p.dcY1 = dc;
                cur[i] = p.gain1 * x[i] + p.gain2 * dc + p.gain3 * x[i] * x[i] * x[i];
            }

        float* xr = p.inRe.data() + slotPos * bins;
        float* xi = p.inIm.data() + slotPos * bins;
        p.silentParts = std::all_of (cur, cur + partition, [] (float v) { return v == 0.0f; })
                          ? std::min (p.silentParts + 1, p.numParts + 2) : 0;
        if (p.silentParts >= 2)
        {
            // Both halves of the history are zero: so is their transform.
            std::fill (xr, xr + bins, 0.0f);
            std::fill (xi, xi + bins, 0.0f);
            return;
        }

        std::copy (p.history.begin(), p.history.end(), fftBuffer.begin());
        std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (fftBuffer.data(), true);
        for (int k = 0; k < bins; ++k)
        {
            xr[k] = fftBuffer[(size_t) (2 * k)];
            xi[k] = fftBuffer[(size_t) (2 * k + 1)];
        }
    }

    const int blockSize, partition, fftSize, bins;
    juce::dsp::FFT fft;
    std::vector<Path> paths;
    int numSlots = 1, slotPos = 0;
    std::vector<float> fftBuffer, accRe, accIm;
    std::vector<float> micRing, loopRing;
    int micOffset = 0, loopOffset = 0, loopbackOutput = -1;
    float dcCoeff = 0.0f;
    juce::Random noiseRandom;
    PinkNoiseFilter pink;
    float noiseGain = 0.0f;
    static constexpr double calibratorHz = 1000.0;
    double calibratorAmplitude = 0.0, calibratorStep = 0.0, calibratorPhase = 0.0;
    juce::int64 time = 0;

    bool benchOn = false;
    juce::Random benchNoiseRandom;
    PinkNoiseFilter benchPink;
};

//==============================================================================
VirtualVehicle::Scene VirtualVehicle::Scene::defaultCar()
{
    Scene s;
    //            out  dist   SPL    inv    HP      LP       H2     H3
    s.speakers = { { 0, 0.85, 95.0f, false, 2500.0f, 0.0f,    0.3f, 0.2f },   // front-left tweeter
                   { 1, 0.95, 96.0f, false, 50.0f,   3500.0f, 0.8f, 0.5f },   // front-left midwoofer
                   { 2, 1.30, 95.0f, false, 2500.0f, 0.0f,    0.3f, 0.2f },   // front-right tweeter
                   { 3, 1.40, 96.0f, true,  50.0f,   3500.0f, 0.8f, 0.5f },   // front-right midwoofer, wired inverted
                   { 4, 1.05, 94.5f, false, 150.0f,  12000.0f, 0.5f, 0.3f },  // centre
                   { 5, 2.10, 97.0f, false, 25.0f,   90.0f,   2.0f, 1.0f },   // subwoofer
                   { 6, 1.25, 94.0f, false, 80.0f,   16000.0f, 0.6f, 0.4f },  // rear-left
                   { 7, 1.55, 94.0f, false, 80.0f,   16000.0f, 0.6f, 0.4f } }; // rear-right
    // A cabin mode that the subwoofer and the front midwoofers excite.
    const Resonance cabinMode { 72.0f, 6.0f, 4.0f };
    for (const int out : { 1, 3, 5 })
        s.speakers[(size_t) out].resonances = { cabinMode };
    s.reverbTimeSeconds = 0.12f;
    s.reverbLevelDb = -10.0f;
    s.noiseDbSpl = 40.0f;
    s.micDbfsAt94DbSpl = -26.0f;
    s.converterLatencySamples = 37;
    s.loopbackOutput = 0;
    s.seed = 20240101;
    return s;
}

//==============================================================================
VirtualVehicle::VirtualVehicle (const Scene& initialScene)
    : scene (initialScene)
{
}

VirtualVehicle::~VirtualVehicle()
{
    delete active;
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
}

void VirtualVehicle::setScene (const Scene& newScene)
{
    std::lock_guard<std::mutex> lock (sceneMutex);
    scene = newScene;
    auto* built = new Acoustics (scene, sampleRate, blockSize);
    freeRetired();
    delete pending.exchange (built);
}

VirtualVehicle::Scene VirtualVehicle::getScene() const
{
    std::lock_guard<std::mutex> lock (sceneMutex);
    return scene;
}

void VirtualVehicle::prepare (double newSampleRate, int newBlockSize)
{
    std::lock_guard<std::mutex> lock (sceneMutex);
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = std::max (1, newBlockSize);
    delete pending.exchange (nullptr);
    freeRetired();
    delete active;
    active = new Acoustics (scene, sampleRate, blockSize);
}

void VirtualVehicle::freeRetired()
{
    delete retired.exchange (nullptr);
}

void VirtualVehicle::adoptPendingAcoustics() noexcept
{
    // The old acoustics go back to the setter's thread to be freed; until it has
    // taken them, a newer scene waits.
    if (retired.load() != nullptr || pending.load() == nullptr)
        return;
    if (auto* next = pending.exchange (nullptr))
    {
        retired.store (active);
        active = next;
    }
}

void VirtualVehicle::capture (float* const* inputs, int numSamples) noexcept
{
    adoptPendingAcoustics();
    if (active == nullptr || numSamples != active->blockSize)
    {
        jassert (active == nullptr || numSamples == active->blockSize);
        for (int i = 0; i < numInputs; ++i)
            if (inputs[i] != nullptr)
                juce::FloatVectorOperations::clear (inputs[i], numSamples);
        return;
    }
    active->capture (inputs, numSamples);
}

void VirtualVehicle::play (const float* const* outputs, int numSamples) noexcept
{
    if (active != nullptr && numSamples == active->blockSize)
        active->play (outputs, numSamples);
}
