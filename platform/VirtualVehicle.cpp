#include "platform/VirtualVehicle.h"

#include "core/DspCommon.h"
#include "core/PinkNoiseFilter.h"
#include "core/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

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
    Non-uniformly partitioned overlap-save convolution, one path per speaker: the start of every
    response in partitions of the block's size, its later parts in partitions eight times as large
    (computed eight times less often), each size summed over the paths in the frequency domain.
    A part of size P starts at least P minus the smallest partition into the response, so each is
    ready when the microphone needs it: the latency is the uniform convolution's. */
struct VirtualVehicle::Acoustics
{
    // One partition size: its parts start `offset` samples into every path's response.
    struct Level
    {
        int size = 0, offset = 0, numSlots = 1, bins = 0, slotPos = 0;
        const RealFft* fft = nullptr;
        std::unique_ptr<RealFft::RealBuffer> time;        // 2 size samples
        std::unique_ptr<RealFft::ComplexBuffer> spectrum; // bins
        std::vector<float> accRe, accIm;
    };

    // One path's parts of one size, and its frequency-domain delay line for them.
    struct Parts
    {
        int count = 0;
        std::vector<float> irRe, irIm;                    // count x bins, scaled by 1 / (2 size)
        std::vector<float> inRe, inIm;                    // numSlots x bins
    };

    struct Path
    {
        int output = 0;
        bool linear = true;
        float gain1 = 1.0f, gain2 = 0.0f, gain3 = 0.0f;   // y = gain1 x + gain2 dcblock(x^2) + gain3 x^3
        float dcX1 = 0.0f, dcY1 = 0.0f;
        int silentSamples = 0;                            // zeros in a row at the end of the line (capped)
        std::vector<float> line;                          // the distorted output, each sample written twice
        std::vector<Parts> parts;                         // one per level
    };

    Acoustics (const Scene& scene, double fs, int block)
        : blockSize (block),
          partition (largestPowerOfTwoDividing (block))
    {
        const int hidden = juce::jlimit (0, maxHiddenLatency, scene.converterLatencySamples);
        const int transport = 2 * block;   // one block out, one block in
        micOffset = transport + hidden - sincHalfLength;
        loopOffset = transport + hidden;
        micRing.assign ((size_t) (micOffset + 2 * block), 0.0f);
        loopRing.assign ((size_t) (loopOffset + 2 * block), 0.0f);
        loopbackOutput = scene.loopbackOutput >= 0 && scene.loopbackOutput < numOutputs ? scene.loopbackOutput : -1;
        dcCoeff = (float) (1.0 - juce::MathConstants<double>::twoPi * dcBlockHz / fs);

        struct Response
        {
            int output;
            std::vector<double> h;
            float harmonic2Percent, harmonic3Percent;
        };
        std::vector<Response> responses;

        benchOn = scene.impedanceBench.enabled;
        loopbackOutput = benchOn ? -1 : loopbackOutput;
        if (benchOn && scene.impedanceBench.output >= 0 && scene.impedanceBench.output < numOutputs)
        {
            // The convolution carries the voltage across the reference, the loopback the drive.
            responses.push_back ({ scene.impedanceBench.output, benchReferenceResponse (scene.impedanceBench, fs), 0.0f, 0.0f });
            loopbackOutput = scene.impedanceBench.output;
        }

        juce::Random tailRandom (scene.seed);
        for (const auto& sp : scene.speakers)
        {
            if (sp.output < 0 || sp.output >= numOutputs || benchOn)
                continue;
            responses.push_back ({ sp.output, speakerResponse (sp, scene, fs, tailRandom), sp.harmonic2Percent, sp.harmonic3Percent });
        }

        size_t longest = 1;
        for (const auto& r : responses)
            longest = std::max (longest, r.h.size());
        layOutLevels ((int) longest);

        for (const auto& r : responses)
            addPath (r.output, r.h, r.harmonic2Percent, r.harmonic3Percent);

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

    // Seven parts per size, each size eight times the last, the largest taking the rest.
    // The part of size 8P starts 7P in, at least 8P less the smallest partition.
    void layOutLevels (int longest)
    {
        int size = partition, offset = 0;
        for (;;)
        {
            Level l;
            l.size = size;
            l.offset = offset;
            l.bins = size + 1;
            const int rest = longest - offset;
            const bool last = size * partsPerLevel > maxLevelSize || rest <= (partsPerLevel - 1) * size;
            l.numSlots = last ? std::max (1, (rest + size - 1) / size) : partsPerLevel - 1;
            l.fft = &RealFft::ofOrder (velq::dsp::orderOf (2 * size));
            l.time = std::make_unique<RealFft::RealBuffer> ((size_t) (2 * size));
            l.spectrum = std::make_unique<RealFft::ComplexBuffer> ((size_t) l.bins);
            l.accRe.assign ((size_t) l.bins, 0.0f);
            l.accIm.assign ((size_t) l.bins, 0.0f);
            levels.push_back (std::move (l));
            if (last)
                break;
            offset += (partsPerLevel - 1) * size;
            size *= partsPerLevel;
        }

        const auto& last = levels.back();
        lineSize = 2 * last.size;
        restSamples = last.offset + last.numSlots * last.size + 2 * last.size;
        outRing.assign ((size_t) velq::dsp::nextPowerOfTwo ((juce::int64) (last.offset + 2 * last.size + 2 * partition)), 0.0f);
        outMask = (juce::int64) outRing.size() - 1;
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
        p.silentSamples = restSamples;
        p.line.assign ((size_t) (2 * lineSize), 0.0f);

        for (auto& l : levels)
        {
            Parts parts;
            const int rest = (int) h.size() - l.offset;
            parts.count = juce::jlimit (0, l.numSlots, (rest + l.size - 1) / l.size);
            parts.irRe.assign ((size_t) (parts.count * l.bins), 0.0f);
            parts.irIm.assign ((size_t) (parts.count * l.bins), 0.0f);
            parts.inRe.assign ((size_t) (l.numSlots * l.bins), 0.0f);
            parts.inIm.assign ((size_t) (l.numSlots * l.bins), 0.0f);

            // The inverse transform is unscaled: the parts carry its 1 / (2 size).
            const float scale = 1.0f / (float) (2 * l.size);
            for (int part = 0; part < parts.count; ++part)
            {
                float* t = l.time->data();
                std::fill (t, t + 2 * l.size, 0.0f);
                for (int i = 0; i < l.size; ++i)
                {
                    const auto idx = (size_t) (l.offset + part * l.size + i);
                    if (idx < h.size())
                        t[i] = (float) h[idx];
                }
                l.fft->forward (t, l.spectrum->data());
                for (int k = 0; k < l.bins; ++k)
                {
                    parts.irRe[(size_t) (part * l.bins + k)] = scale * l.spectrum->data()[k].real();
                    parts.irIm[(size_t) (part * l.bins + k)] = scale * l.spectrum->data()[k].imag();
                }
            }
            p.parts.push_back (std::move (parts));
        }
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
            const juce::int64 now = time + start;
            bool atRest = true;
            for (auto& p : paths)
            {
                pushPartition (p, outputs[p.output] != nullptr ? outputs[p.output] + start : nullptr);
                atRest = atRest && p.silentSamples >= restSamples;
            }
            linePos = (linePos + partition) % lineSize;

            if (! atRest)
            {
                // Each size runs when a part of it has just filled, counted from the last rest.
                const juce::int64 filled = now + partition - phaseOrigin;
                for (auto& l : levels)
                    if (filled % l.size == 0)
                        runLevel (l, (size_t) (&l - levels.data()), now + partition);
            }

            for (int i = 0; i < partition; ++i)
            {
                const auto o = (size_t) ((now + i) & outMask);
                micRing[(size_t) ((now + i + micOffset) % (juce::int64) micRing.size())] = outRing[o];
                outRing[o] = 0.0f;
            }

            if (atRest)
                comeToRest (now + partition);
        }

        time += n;
    }

    // With every line silent for longer than any response, nothing played can still be heard:
    // clearing what rounding left and restarting the partitions' phase lets the next sound
    // render exactly as on a fresh device.
    void comeToRest (juce::int64 next) noexcept
    {
        if (! restCleared)
        {
            for (auto& p : paths)
                for (auto& parts : p.parts)
                {
                    std::fill (parts.inRe.begin(), parts.inRe.end(), 0.0f);
                    std::fill (parts.inIm.begin(), parts.inIm.end(), 0.0f);
                }
            std::fill (outRing.begin(), outRing.end(), 0.0f);
            restCleared = true;
        }
        for (auto& l : levels)
            l.slotPos = 0;
        phaseOrigin = next;
    }

    // Transforms the newest 2 size samples of every path into the level's current slot, and adds
    // the level's parts of every path to the output from `end - size + offset` on.
    void runLevel (Level& l, size_t index, juce::int64 end) noexcept
    {
        bool anySound = false;
        for (auto& p : paths)
        {
            auto& parts = p.parts[index];
            if (parts.count == 0)
                continue;
            float* xr = parts.inRe.data() + l.slotPos * l.bins;
            float* xi = parts.inIm.data() + l.slotPos * l.bins;
            if (p.silentSamples >= 2 * l.size)
            {
                std::fill (xr, xr + l.bins, 0.0f);
                std::fill (xi, xi + l.bins, 0.0f);
            }
            else
            {
                const float* window = p.line.data() + linePos + lineSize - 2 * l.size;
                std::copy (window, window + 2 * l.size, l.time->data());
                l.fft->forward (l.time->data(), l.spectrum->data());
                const auto* s = l.spectrum->data();
                for (int k = 0; k < l.bins; ++k)
                {
                    xr[k] = s[k].real();
                    xi[k] = s[k].imag();
                }
            }
            // Every slot in use holds only zeros once the line has been silent this long.
            anySound = anySound || p.silentSamples < (parts.count + 1) * l.size;
        }

        if (anySound)
        {
            std::fill (l.accRe.begin(), l.accRe.end(), 0.0f);
            std::fill (l.accIm.begin(), l.accIm.end(), 0.0f);
            for (auto& p : paths)
            {
                auto& parts = p.parts[index];
                if (parts.count == 0 || p.silentSamples >= (parts.count + 1) * l.size)
                    continue;

                for (int part = 0; part < parts.count; ++part)
                {
                    const int slot = (l.slotPos - part + l.numSlots) % l.numSlots;
                    const float* xr = parts.inRe.data() + slot * l.bins;
                    const float* xi = parts.inIm.data() + slot * l.bins;
                    const float* hr = parts.irRe.data() + part * l.bins;
                    const float* hi = parts.irIm.data() + part * l.bins;
                    float* ar = l.accRe.data();
                    float* ai = l.accIm.data();
                    for (int k = 0; k < l.bins; ++k)
                    {
                        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
                        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
                    }
                }
            }

            auto* s = l.spectrum->data();
            for (int k = 0; k < l.bins; ++k)
                s[k] = { l.accRe[(size_t) k], l.accIm[(size_t) k] };
            l.fft->inverse (s, l.time->data());

            const float* y = l.time->data() + l.size;
            const juce::int64 first = end - l.size + l.offset;
            for (int i = 0; i < l.size; ++i)
                outRing[(size_t) ((first + i) & outMask)] += y[i];
            restCleared = false;
        }
        l.slotPos = (l.slotPos + 1) % l.numSlots;
    }

    // Distorts one partition of an output into the path's line.
    void pushPartition (Path& p, const float* x) noexcept
    {
        float* cur = p.line.data() + linePos;
        // Silence into a distortion whose DC blocker has come to rest gives exact zeros.
        const auto silentAtRest = [&p, x, this]
        {
            return ! p.linear && p.dcX1 == 0.0f && p.dcY1 == 0.0f
                   && std::all_of (x, x + partition, [] (float v) { return v == 0.0f; });
        };
        if (x == nullptr || silentAtRest())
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
        std::copy (cur, cur + partition, cur + lineSize);

        p.silentSamples = std::all_of (cur, cur + partition, [] (float v) { return v == 0.0f; })
                            ? std::min (p.silentSamples + partition, restSamples) : 0;
    }

    static constexpr int partsPerLevel = 8;
    static constexpr int maxLevelSize = 4096;

    const int blockSize, partition;
    std::vector<Level> levels;
    std::vector<Path> paths;
    int lineSize = 0, linePos = 0, restSamples = 0;
    std::vector<float> outRing;                 // the microphone's speaker sum, by the time it is played
    juce::int64 outMask = 0, phaseOrigin = 0;
    bool restCleared = true;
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
    // The channels an installer switches on for this car, speaker by speaker (output order).
    const char* const channelIds[] = { "fl_tw", "fl_mw", "fr_tw", "fr_mw", "ce_wf", "sub_c", "rl_wf", "rr_wf" };
    for (size_t i = 0; i < s.speakers.size(); ++i)
        s.speakers[i].channelId = channelIds[i];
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
    : scene (initialScene), latencyReported (initialScene.latencyReported)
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
    latencyReported.store (newScene.latencyReported);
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
