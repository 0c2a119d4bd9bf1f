#include "support/AllocationCounter.h"
#include "support/Polling.h"
#include "support/TestSignals.h"
#include "support/VirtualVehicleRig.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <set>
#include <thread>

namespace
{
using Scene = VirtualVehicle::Scene;
using Speaker = VirtualVehicle::Speaker;

double dbOf (double x) { return 20.0 * std::log10 (x); }

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// Noise with a flat spectrum between lo and hi Hz, RMS as given.
std::vector<float> bandLimitedNoise (int length, double fs, double lo, double hi, double wantedRms, int seed)
{
    const int order = juce::roundToInt (std::ceil (std::log2 ((double) length)));
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buf ((size_t) (2 * n), 0.0f);
    juce::Random r (seed);
    for (int k = 1; k < n / 2; ++k)
    {
        const double f = k * fs / n;
        if (f < lo || f > hi)
            continue;
        const double phase = juce::MathConstants<double>::twoPi * r.nextDouble();
        buf[(size_t) (2 * k)] = (float) std::cos (phase);
        buf[(size_t) (2 * k + 1)] = (float) std::sin (phase);
    }
    fft.performRealOnlyInverseTransform (buf.data());
    std::vector<float> x (buf.begin(), buf.begin() + length);
    const double scale = wantedRms / rms (x, 0, x.size());
    for (auto& v : x)
        v = (float) (v * scale);
    return x;
}

// Second-order Butterworth by the bilinear transform of the analogue prototype,
// pre-warped at the corner (textbook form, written independently of the device).
void butterworth (std::vector<double>& x, double fc, double fs, bool highPass)
{
    const double k = std::tan (juce::MathConstants<double>::pi * fc / fs);
    const double norm = 1.0 + std::sqrt (2.0) * k + k * k;
    const double b0 = (highPass ? 1.0 : k * k) / norm;
    const double b1 = (highPass ? -2.0 : 2.0) * b0;
    const double a1 = 2.0 * (k * k - 1.0) / norm;
    const double a2 = (1.0 - std::sqrt (2.0) * k + k * k) / norm;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto& s : x)
    {
        const double y = b0 * s + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = s; y2 = y1; y1 = y;
        s = y;
    }
}

// Peaking equaliser of the audio-EQ cookbook (gain g dB at f0, quality q), as coefficients.
struct PeakingSection
{
    PeakingSection (double f0, double g, double q, double fs)
    {
        const double a = std::pow (10.0, g / 40.0), w0 = 2.0 * M_PI * f0 / fs, alpha = std::sin (w0) / (2.0 * q);
        b = { 1.0 + alpha * a, -2.0 * std::cos (w0), 1.0 - alpha * a };
        den = { 1.0 + alpha / a, -2.0 * std::cos (w0), 1.0 - alpha / a };
    }

    // Level in dB at frequency f: |B(z) / A(z)| on the unit circle.
    double levelDb (double f, double fs) const
    {
        const auto z1 = std::polar (1.0, -2.0 * M_PI * f / fs), z2 = z1 * z1;
        return dbOf (std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (den[0] + den[1] * z1 + den[2] * z2)));
    }

    // Runs the difference equation over x in place.
    void apply (std::vector<double>& x) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& s : x)
        {
            const double y = (b[0] * s + b[1] * x1 + b[2] * x2 - den[1] * y1 - den[2] * y2) / den[0];
            x2 = x1; x1 = s; y2 = y1; y1 = y;
            s = y;
        }
    }

    std::array<double, 3> b, den;
};

struct Peak
{
    double lag;
    double value;
};

// Lag of the largest magnitude of the cross-correlation of a against b (a late by the
// lag), refined on the band-limited interpolation of the correlation.
Peak correlationPeak (const std::vector<float>& a, const std::vector<double>& b)
{
    const int order = juce::roundToInt (std::ceil (std::log2 ((double) (a.size() + b.size()))));
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> fa ((size_t) (2 * n), 0.0f), fb ((size_t) (2 * n), 0.0f);
    std::copy (a.begin(), a.end(), fa.begin());
    for (size_t i = 0; i < b.size(); ++i)
        fb[i] = (float) b[i];
    fft.performRealOnlyForwardTransform (fa.data(), true);
    fft.performRealOnlyForwardTransform (fb.data(), true);

    std::vector<std::complex<double>> cross ((size_t) (n / 2 + 1));
    std::vector<float> r ((size_t) (2 * n), 0.0f);
    for (int k = 0; k <= n / 2; ++k)
    {
        const std::complex<double> A (fa[(size_t) (2 * k)], fa[(size_t) (2 * k + 1)]);
        const std::complex<double> B (fb[(size_t) (2 * k)], fb[(size_t) (2 * k + 1)]);
        cross[(size_t) k] = A * std::conj (B);
        r[(size_t) (2 * k)] = (float) cross[(size_t) k].real();
        r[(size_t) (2 * k + 1)] = (float) cross[(size_t) k].imag();
    }
    fft.performRealOnlyInverseTransform (r.data());

    int best = 0;
    for (int i = 1; i < n / 2; ++i)
        if (std::abs (r[(size_t) i]) > std::abs (r[(size_t) best]))
            best = i;
    const double sign = r[(size_t) best] < 0.0f ? -1.0 : 1.0;

    const auto at = [&] (double tau)
    {
        const std::complex<double> step = std::polar (1.0, juce::MathConstants<double>::twoPi * tau / n);
        std::complex<double> rot (1.0, 0.0);
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k, rot *= step)
            sum += (k == 0 ? 1.0 : 2.0) * (cross[(size_t) k] * rot).real();
        return sign * sum / n;
    };

    // Golden-section search for the maximum within a sample of the integer peak.
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    double lo = best - 1.0, hi = best + 1.0;
    double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    double fc = at (c), fd = at (d);
    while (hi - lo > 1.0e-5)
    {
        if (fc > fd) { hi = d; d = c; fd = fc; c = hi - g * (hi - lo); fc = at (c); }
        else         { lo = c; c = d; fc = fd; d = lo + g * (hi - lo); fd = at (d); }
    }
    const double lag = (lo + hi) / 2.0;
    return { lag, sign * at (lag) };
}

Scene oneSpeaker (Speaker sp)
{
    Scene s;
    s.speakers = { sp };
    return s;
}

std::vector<std::vector<float>> onOutput (int output, std::vector<float> signal)
{
    std::vector<std::vector<float>> outs ((size_t) output + 1);
    outs[(size_t) output] = std::move (signal);
    return outs;
}
} // namespace

//==============================================================================
TEST (VirtualVehicleDevice, DescribesItselfAsTheDeviceTheScreensExpect)
{
    VirtualVehicleRig rig;
    auto& d = rig.device();

    EXPECT_EQ (d.getName(), "Virtual Vehicle");
    EXPECT_EQ (d.getTypeName(), "Virtual Vehicle");
    EXPECT_EQ (d.getOutputChannelNames(),
               juce::StringArray ({ "Out 1", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6", "Out 7", "Out 8" }));
    EXPECT_EQ (d.getInputChannelNames(), juce::StringArray ({ "Mic", "Loopback" }));
    EXPECT_EQ (d.getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));
    EXPECT_EQ (d.getAvailableBufferSizes().getFirst(), 64);
    EXPECT_EQ (d.getAvailableBufferSizes().getLast(), 2048);
    EXPECT_EQ (d.getDefaultBufferSize(), 512);
    EXPECT_GT (d.getInputLatencyInSamples(), 0);
    EXPECT_GT (d.getOutputLatencyInSamples(), 0);
    EXPECT_EQ (d.getActiveOutputChannels().countNumberOfSetBits(), 8);
    EXPECT_EQ (d.getActiveInputChannels().countNumberOfSetBits(), 2);
}

TEST (VirtualVehicleDevice, IsOfferedAfterTheFrameworkTypesAndOpensByDefaultWithoutHardware)
{
    juce::AudioDeviceManager manager;
    VirtualVehicleDeviceType::addTo (manager);

    const auto& types = manager.getAvailableDeviceTypes();
    ASSERT_FALSE (types.isEmpty());
    EXPECT_EQ (types.getLast()->getTypeName(), "Virtual Vehicle");
    for (auto* t : types)
    {
        if (t != types.getLast())
        {
            EXPECT_TRUE (t->getTypeName() == "ALSA" || t->getTypeName() == "JACK") << t->getTypeName();
        }
    }

    VirtualVehicleDeviceType::openDefaultDevice (manager, 2, 2);
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    if (device->getTypeName() != "Virtual Vehicle")
        GTEST_SKIP() << "a hardware device opened: " << device->getName();

    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), VirtualVehicle::numOutputs)
        << "every speaker of the simulated car can be measured";
    manager.closeAudioDevice();
}

// Each speaker of the default car, driven alone with band-limited noise: the cross-correlation
// of the microphone with the output (through the driver's own passband) peaks at the distance
// delay plus the hidden latency, past the reported transport latency. The diffuse tail, noise and
// distortion are left out here: a tail overlapping a band-limited arrival moves any single
// estimate, and each of them has a test of its own below.
TEST (VirtualVehicleDevice, EachDefaultSpeakerArrivesAtItsDistanceDelayPlusHiddenLatency)
{
    for (const double fs : { 48000.0, 44100.0 })
    {
        Scene scene = Scene::defaultCar();
        scene.reverbTimeSeconds = 0.0f;
        scene.noiseDbSpl = VirtualVehicle::noNoise;
        for (auto& sp : scene.speakers)
            sp.harmonic2Percent = sp.harmonic3Percent = 0.0f;

        VirtualVehicleRig rig (scene, { fs, 512, 2, 8 });
        const auto stimulus = bandLimitedNoise (1 << 16, fs, 20.0, 20000.0, 0.1, 7);
        const int recordLength = (int) stimulus.size() + (int) (0.4 * fs);

        for (const auto& sp : scene.speakers)
        {
            SCOPED_TRACE ("output " + std::to_string (sp.output + 1) + " at " + std::to_string (fs));
            const auto in = rig.playAndRecord (onOutput (sp.output, stimulus), recordLength);

            std::vector<double> reference (stimulus.begin(), stimulus.end());
            reference.resize ((size_t) recordLength, 0.0);
            if (sp.highPassHz > 0.0f)
                butterworth (reference, sp.highPassHz, fs, true);
            if (sp.lowPassHz > 0.0f && sp.lowPassHz < 0.49 * fs)
                butterworth (reference, sp.lowPassHz, fs, false);
            for (const auto& r : sp.resonances)   // the cabin mode
                PeakingSection (r.frequencyHz, r.gainDb, r.q, fs).apply (reference);

            const auto peak = correlationPeak (in[0], reference);
            const double expected = sp.distanceMetres / 343.0 * fs + scene.converterLatencySamples + rig.reportedLatency();
            EXPECT_NEAR (peak.lag, expected, 0.01);
            EXPECT_EQ (peak.value < 0.0, sp.inverted);
        }
    }
}

TEST (VirtualVehicleDevice, FractionalDelayIsExactAtEveryFraction)
{
    // Distances whose delays fall on a spread of sub-sample fractions at 96 kHz.
    const double fs = 96000.0;
    const auto stimulus = bandLimitedNoise (1 << 15, fs, 20.0, 20000.0, 0.1, 3);
    std::vector<double> reference (stimulus.begin(), stimulus.end());
    reference.resize (stimulus.size() + 4096, 0.0);

    for (const double fraction : { 0.0, 0.01, 0.25, 0.5, 0.77, 0.99 })
    {
        const double distance = (300.0 + fraction) / fs * 343.0;
        VirtualVehicleRig rig (oneSpeaker ({ 0, distance, 94.0f }), { fs, 256, 2, 8 });
        const auto in = rig.playAndRecord (onOutput (0, stimulus), (int) reference.size());
        const auto peak = correlationPeak (in[0], reference);
        EXPECT_NEAR (peak.lag, 300.0 + fraction + rig.reportedLatency(), 0.01) << fraction;
    }
}

TEST (VirtualVehicleDevice, LoopbackCarriesItsOutputLateByTransportAndHiddenLatency)
{
    struct Case { int loopbackOutput; int hidden; };
    for (const auto c : { Case { 0, 37 }, Case { 5, 0 }, Case { 7, 1000 }, Case { -1, 37 } })
    {
        Scene scene = Scene::defaultCar();
        scene.loopbackOutput = c.loopbackOutput;
        scene.converterLatencySamples = c.hidden;
        VirtualVehicleRig rig (scene, { 48000.0, 128, 2, 8 });

        const auto signal = bandLimitedNoise (4000, 48000.0, 20.0, 20000.0, 0.2, 11);
        std::vector<std::vector<float>> outs (8, signal);
        for (int o = 0; o < 8; ++o)
        {
            if (o != c.loopbackOutput)
                outs[(size_t) o].assign (signal.size(), 0.25f);   // something else on every other output
        }

        const auto in = rig.playAndRecord (outs, 8000);
        const int lag = rig.reportedLatency() + c.hidden;
        for (int i = 0; i < 8000; ++i)
        {
            const float expected = c.loopbackOutput >= 0 && i >= lag && i - lag < (int) signal.size()
                                       ? signal[(size_t) (i - lag)] : 0.0f;
            ASSERT_EQ (in[1][(size_t) i], expected) << "sample " << i << ", loopback " << c.loopbackOutput;
        }
    }
}

TEST (VirtualVehicleDevice, ToneReadsTheLevelItsSplAndTheMicSensitivityGive)
{
    struct Case { double fs; float spl; float sens; double amplitudeDb; float hp; float lp; double freq; double expectedFilterDb; };
    const Case cases[] = {
        { 48000.0, 94.0f, -26.0f, 0.0, 0, 0, 1000.0, 0.0 },
        { 48000.0, 100.0f, -26.0f, -20.0, 0, 0, 1000.0, 0.0 },
        { 44100.0, 90.0f, -40.0f, -6.0, 0, 0, 1000.0, 0.0 },
        { 96000.0, 105.0f, -10.0f, -12.0, 0, 0, 1000.0, 0.0 },
        // at a passband edge a Butterworth section is 3.01 dB down
        { 48000.0, 94.0f, -26.0f, 0.0, 1000.0f, 0, 1000.0, dbOf (std::sqrt (0.5)) },
        { 48000.0, 94.0f, -26.0f, 0.0, 0, 1000.0f, 1000.0, dbOf (std::sqrt (0.5)) },
    };

    for (const auto& c : cases)
    {
        Speaker sp { 2, 1.0, c.spl };
        sp.highPassHz = c.hp;
        sp.lowPassHz = c.lp;
        Scene scene = oneSpeaker (sp);
        scene.micDbfsAt94DbSpl = c.sens;
        VirtualVehicleRig rig (scene, { c.fs, 512, 2, 8 });

        const int length = (int) c.fs;
        const auto in = rig.playAndRecord (onOutput (2, velq::test::sineWave (length, c.freq, c.fs, std::pow (10.0, c.amplitudeDb / 20.0))), length);

        // A sine of peak A reads SPL + 20 log A; the microphone maps 94 dB SPL to its sensitivity.
        const double expected = c.sens + c.spl + c.amplitudeDb - 94.0 + c.expectedFilterDb;
        const auto from = (size_t) (0.5 * c.fs), to = from + (size_t) (0.4 * c.fs);   // whole cycles of 1 kHz
        EXPECT_NEAR (dbOf (rms (in[0], from, to)), expected, 0.02) << c.fs << " " << c.spl << " " << c.amplitudeDb;
    }
}

TEST (VirtualVehicleDevice, DistortionGivesTheSetHarmonicsAtFullScaleAndScalesWithLevel)
{
    const double fs = 48000.0, f = 1000.0;
    const double h2 = 0.01, h3 = 0.005;
    Speaker sp { 0, 1.0, 94.0f };
    sp.harmonic2Percent = (float) (h2 * 100.0);
    sp.harmonic3Percent = (float) (h3 * 100.0);

    for (const double a : { 1.0, 0.5, 0.1 })
    {
        VirtualVehicleRig rig (oneSpeaker (sp), { fs, 512, 2, 8 });
        const auto in = rig.playAndRecord (onOutput (0, velq::test::sineWave (96000, f, fs, a)), 96000);

        // Amplitude of harmonic k over one second (exactly 1000 cycles).
        const auto amplitude = [&] (int k)
        {
            std::complex<double> sum;
            for (int i = 0; i < 48000; ++i)
                sum += (double) in[0][(size_t) (48000 + i)] * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * f * i / fs);
            return 2.0 * std::abs (sum) / 48000.0;
        };

        // The driver is y = (1 + 3 h3) x + 2 h2 x^2 - 4 h3 x^3: for x = A sin, the fundamental is
        // (1 + 3 h3) A - 3 h3 A^3, the second harmonic h2 A^2 and the third h3 A^3.
        const double fundamental = (1.0 + 3.0 * h3) * a - 3.0 * h3 * a * a * a;
        const double a1 = amplitude (1);
        EXPECT_NEAR (amplitude (2) / a1, h2 * a * a / fundamental, 1.0e-5) << a;
        EXPECT_NEAR (amplitude (3) / a1, h3 * a * a * a / fundamental, 1.0e-5) << a;
    }
}

TEST (VirtualVehicleDevice, NoiseFloorReadsTheSetSplWithinOneDecibel)
{
    struct Case { float noiseSpl; float sens; };
    for (const auto c : { Case { 40.0f, -26.0f }, Case { 60.0f, -30.0f }, Case { 30.0f, -10.0f } })
    {
        Scene scene = Scene::defaultCar();
        scene.noiseDbSpl = c.noiseSpl;
        scene.micDbfsAt94DbSpl = c.sens;
        VirtualVehicleRig rig (scene);

        const auto in = rig.playAndRecord ({}, 3 * 48000);
        EXPECT_NEAR (dbOf (rms (in[0], 0, in[0].size())), c.sens + c.noiseSpl - 94.0, 1.0) << c.noiseSpl;
    }
}

TEST (VirtualVehicleDevice, DiffuseTailHasTheSetEnergyAndDecayTime)
{
    const double fs = 48000.0;
    for (const float t60 : { 0.12f, 0.4f })
    {
        Scene scene = oneSpeaker ({ 0, 1.0, 94.0f });
        scene.reverbTimeSeconds = t60;
        scene.reverbLevelDb = -10.0f;
        VirtualVehicleRig rig (scene);

        std::vector<float> impulse (1, 1.0f);
        const auto in = rig.playAndRecord (onOutput (0, impulse), (int) (2.0 * fs));
        const int arrival = juce::roundToInt (1.0 / 343.0 * fs) + rig.reportedLatency();

        // Direct sound: the band-limited impulse around its arrival; the tail starts later.
        double direct = 0.0, tail = 0.0;
        for (int i = 0; i < (int) in[0].size(); ++i)
        {
            const double e = (double) in[0][(size_t) i] * in[0][(size_t) i];
            (std::abs (i - arrival) <= 70 ? direct : tail) += e;
        }
        EXPECT_NEAR (10.0 * std::log10 (tail / direct), -10.0, 0.2) << t60;

        // Schroeder integration of the tail; the -5 to -25 dB slope gives T60.
        std::vector<double> energyLeft (in[0].size(), 0.0);
        double acc = 0.0;
        for (int i = (int) in[0].size(); --i > arrival + 70;)
            energyLeft[(size_t) i] = (acc += (double) in[0][(size_t) i] * in[0][(size_t) i]);
        const auto timeAt = [&] (double db)
        {
            for (int i = arrival + 71; i < (int) energyLeft.size(); ++i)
                if (10.0 * std::log10 (energyLeft[(size_t) i] / energyLeft[(size_t) (arrival + 71)]) <= db)
                    return i / fs;
            return 0.0;
        };
        EXPECT_NEAR ((timeAt (-25.0) - timeAt (-5.0)) * 3.0, t60, 0.05 * t60);
    }
}

TEST (VirtualVehicleDevice, NoiseAndTailAreDeterministicForTheSeed)
{
    const auto stimulus = bandLimitedNoise (20000, 48000.0, 20.0, 20000.0, 0.1, 5);
    const auto record = [&] (juce::int64 seed)
    {
        Scene scene = Scene::defaultCar();
        scene.seed = seed;
        VirtualVehicleRig rig (scene);
        return rig.playAndRecord (onOutput (1, stimulus), 30000)[0];
    };

    EXPECT_EQ (record (99), record (99));
    EXPECT_NE (record (99), record (100));
}

TEST (VirtualVehicleDevice, SceneCanBeReplacedWhileAnotherThreadRenders)
{
    VirtualVehicleRig rig;
    Scene a = Scene::defaultCar(), b = Scene::defaultCar();
    b.loopbackOutput = 3;
    b.reverbTimeSeconds = 0.3f;

    std::atomic<bool> done { false };
    std::thread setter ([&]
    {
        for (int i = 0; i < 40; ++i)
            rig.vehicle().setScene (i % 2 == 0 ? a : b);
        done = true;
    });
    while (! done)
        rig.renderBlocks (1);
    setter.join();

    // The last scene set (b: loopback on output 4) is the one that plays.
    rig.renderBlocks (2);
    std::vector<std::vector<float>> outs (8);
    outs[3].assign (4096, 0.5f);
    const auto in = rig.playAndRecord (outs, 4096);
    EXPECT_EQ (in[1][4000], 0.5f);
    EXPECT_EQ (rig.vehicle().getScene().loopbackOutput, 3);
}

TEST (VirtualVehicleDevice, AudioPathAllocatesNothingOnceStarted)
{
    for (const int block : { 64, 512, 2048 })
    {
        VirtualVehicle vehicle;
        vehicle.prepare (48000.0, block);
        juce::AudioBuffer<float> outs (VirtualVehicle::numOutputs, block), ins (VirtualVehicle::numInputs, block);
        for (int c = 0; c < VirtualVehicle::numOutputs; ++c)
            for (int i = 0; i < block; ++i)
                outs.setSample (c, i, 0.5f * std::sin (0.01f * (float) i));

        ScopedAllocationCounter allocations;
        for (int b = 0; b < 20; ++b)
        {
            vehicle.capture (ins.getArrayOfWritePointers(), block);
            vehicle.play (outs.getArrayOfReadPointers(), block);
        }
        EXPECT_EQ (allocations.count(), 0) << block;
    }
}

namespace
{
// The ids of this process's threads with the given name, from /proc (names are cut at 15
// bytes). A thread that has been joined can still be listed for a moment while the system
// takes it down (longer on a busy machine): a check that one is gone polls.
std::set<juce::String> threadsNamed (const juce::String& name)
{
    std::set<juce::String> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name.substring (0, 15))
            ids.insert (task.getFileName());
    return ids;
}
}

TEST (VirtualVehicleDevice, RealTimeClockRunsTheCallbackOnItsOwnThreadUntilClosed)
{
    // A clock of an earlier test may still be on its way out: only the one this test starts counts.
    const auto clocksBefore = threadsNamed ("Virtual Vehicle");

    struct Counter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            thread = juce::Thread::getCurrentThreadId();
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        std::atomic<int> blocks { 0 };
        std::atomic<juce::Thread::ThreadID> thread { nullptr };
    } counter;

    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<VirtualVehicleDeviceType>());
    manager.setCurrentAudioDeviceType (VirtualVehicleDeviceType::typeName, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = VirtualVehicleDevice::deviceName;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    manager.addAudioCallback (&counter);

    EXPECT_TRUE (velq::test::waitUntil ([&] { return counter.blocks >= 3; }));
    EXPECT_NE (counter.thread.load(), juce::Thread::getCurrentThreadId());
    std::set<juce::String> started;
    for (const auto& id : threadsNamed ("Virtual Vehicle"))
        if (clocksBefore.count (id) == 0)
            started.insert (id);
    ASSERT_EQ (started.size(), 1u) << "one clock thread";

    // Closing ends the clock's thread before it returns, so no block can follow; the system
    // lists the thread until it has taken it down.
    manager.closeAudioDevice();
    const int blocksAtClose = counter.blocks;
    EXPECT_TRUE (velq::test::waitUntil ([&] { return threadsNamed ("Virtual Vehicle").count (*started.begin()) == 0; }))
        << "the clock's thread outlived the close";
    EXPECT_EQ (counter.blocks, blocksAtClose);
    manager.removeAudioCallback (&counter);
}

//==============================================================================
namespace
{
// RMS level in dBFS of the microphone for a sine of amplitude a at f on one output, taken over
// the half second from 1 s (whole cycles of every frequency used here).
double sineLevelDb (const Scene& scene, int output, double f, double a, double fs)
{
    VirtualVehicleRig rig (scene, { fs, 512, 2, 8 });
    const int length = (int) (1.5 * fs);
    const auto in = rig.playAndRecord (onOutput (output, velq::test::sineWave (length, f, fs, a)), length);
    return dbOf (rms (in[0], (size_t) fs, (size_t) (1.5 * fs)));
}
} // namespace

TEST (VirtualVehicleDevice, ResonancesShapeTheSpeakerAsTheirPeakingSections)
{
    struct Case { double fs; float f, gainDb, q; };
    const Case cases[] = { { 48000.0, 72.0f, 6.0f, 4.0f }, { 44100.0, 1000.0f, -8.0f, 2.0f },
                           { 48000.0, 5000.0f, 3.0f, 10.0f }, { 96000.0, 200.0f, 12.0f, 0.7f } };
    for (const auto& c : cases)
    {
        Speaker sp { 3, 1.2, 97.0f };
        sp.resonances = { { c.f, c.gainDb, c.q } };
        const PeakingSection section (c.f, c.gainDb, c.q, c.fs);

        // A sine of amplitude 0.5 reads SPL - 6.02 dB through the sensitivity, plus the section's level.
        for (const double f : { c.f / 3.0, (double) c.f, 3.0 * c.f })
        {
            const double expected = -26.0 + 97.0 + dbOf (0.5) - 94.0 + section.levelDb (f, c.fs);
            EXPECT_NEAR (sineLevelDb (oneSpeaker (sp), 3, f, 0.5, c.fs), expected, 0.1) << c.f << " Hz section at " << f << " Hz";
        }
        EXPECT_NEAR (section.levelDb (c.f, c.fs), c.gainDb, 1e-9);
    }

    // Sections outside what the device can run leave the speaker as it was.
    const double plain = sineLevelDb (oneSpeaker ({ 0, 1.0, 94.0f }), 0, 1000.0, 1.0, 48000.0);
    EXPECT_NEAR (plain, -26.0, 0.02);
    const VirtualVehicle::Resonance unusable[] = { { 0.0f, 6.0f, 4.0f }, { 1000.0f, 6.0f, 0.0f }, { 30000.0f, 6.0f, 4.0f },
                                                   { 1000.0f, std::nanf (""), 4.0f }, { 1000.0f, 6.0f, -1.0f } };
    for (const auto& r : unusable)
    {
        Speaker sp { 0, 1.0, 94.0f };
        sp.resonances = { r };
        EXPECT_NEAR (sineLevelDb (oneSpeaker (sp), 0, 1000.0, 1.0, 48000.0), plain, 0.01) << r.frequencyHz << " " << r.q;
    }
}

TEST (VirtualVehicleDevice, DefaultCarHasASixDecibelCabinModeOnTheSubAndFrontMidwoofers)
{
    // The same car with and without its resonances (same tail, no noise): the ratio at the mode
    // is the section's gain; elsewhere and on the other speakers nothing changes.
    Scene withMode = Scene::defaultCar();
    withMode.noiseDbSpl = VirtualVehicle::noNoise;
    Scene without = withMode;
    float modeHz = 0.0f;
    for (auto& sp : without.speakers)
    {
        for (const auto& r : sp.resonances)
            modeHz = r.frequencyHz;
        sp.resonances.clear();
    }
    ASSERT_GE (modeHz, 60.0f);
    ASSERT_LE (modeHz, 120.0f);

    for (const int output : { 1, 3, 5 })
    {
        SCOPED_TRACE ("output " + std::to_string (output + 1));
        EXPECT_NEAR (sineLevelDb (withMode, output, modeHz, 0.5, 48000.0) - sineLevelDb (without, output, modeHz, 0.5, 48000.0),
                     6.0, 0.1);
    }
    for (const int output : { 0, 4, 6 })
        EXPECT_NEAR (sineLevelDb (withMode, output, 1000.0, 0.5, 48000.0), sineLevelDb (without, output, 1000.0, 0.5, 48000.0), 1e-3)
            << "output " << output + 1;
}

TEST (VirtualVehicleDevice, CalibratorPutsA1kHzToneAtItsSplOnTheMicrophone)
{
    struct Case { double fs; float calibratorSpl, sens; };
    for (const auto c : { Case { 48000.0, 94.0f, -26.0f }, Case { 44100.0, 114.0f, -26.0f },
                          Case { 48000.0, 94.0f, -40.0f }, Case { 96000.0, 104.0f, -10.0f } })
    {
        Scene scene;
        scene.micDbfsAt94DbSpl = c.sens;
        scene.calibratorDbSpl = c.calibratorSpl;
        VirtualVehicleRig rig (scene, { c.fs, 480, 2, 8 });
        const auto in = rig.playAndRecord ({}, (int) c.fs);

        // Half a second is 500 cycles of 1 kHz: the RMS, and the amplitude of the 1 kHz bin.
        const auto from = (size_t) (0.25 * c.fs), to = from + (size_t) (0.5 * c.fs);
        const double expected = c.sens + c.calibratorSpl - 94.0;
        EXPECT_NEAR (dbOf (rms (in[0], from, to)), expected, 0.05) << c.calibratorSpl << " at " << c.fs;
        std::complex<double> sum;
        for (size_t i = from; i < to; ++i)
            sum += (double) in[0][i] * std::polar (1.0, -2.0 * M_PI * 1000.0 * (double) i / c.fs);
        EXPECT_NEAR (dbOf (std::abs (sum) / (double) (to - from) * std::sqrt (2.0)), expected, 0.05);
        EXPECT_EQ (rms (in[1], 0, in[1].size()), 0.0);   // the loopback does not hear it
    }

    // On top of the default car (its noise lies 54 dB below); off by default.
    Scene car = Scene::defaultCar();
    EXPECT_EQ (car.calibratorDbSpl, 0.0f);
    const double quiet = dbOf (rms (VirtualVehicleRig (car).playAndRecord ({}, 48000)[0], 0, 48000));
    EXPECT_LT (quiet, -70.0);
    car.calibratorDbSpl = 94.0f;
    const auto in = VirtualVehicleRig (car).playAndRecord ({}, 48000);
    EXPECT_NEAR (dbOf (rms (in[0], 12000, 36000)), -26.0, 0.05);
}

TEST (VirtualVehicleDevice, ASoundAfterSilenceArrivesExactlyAsOnAFreshDevice)
{
    // A burst, then silence long enough for every speaker to come to rest: the microphone
    // then reads exact zeros, and a second burst meets nothing left of the first.
    Speaker linearSpeaker { 1, 1.2, 95.0f, false, 60.0f, 8000.0f, 0.0f, 0.0f };
    const struct
    {
        const char* what;
        Scene scene;
        int output;
    } cases[] = {
        { "a linear speaker",                                  oneSpeaker (linearSpeaker), 1 },
        { "the default car's distorting front-left midwoofer", Scene::defaultCar(),        1 },
    };
    const auto burst = bandLimitedNoise (6000, 48000.0, 20.0, 20000.0, 0.2, 3);

    for (auto k : cases)
    {
        SCOPED_TRACE (k.what);
        k.scene.noiseDbSpl = VirtualVehicle::noNoise;
        k.scene.reverbTimeSeconds = 0.3f;

        VirtualVehicleRig fresh (k.scene);
        const auto expected = fresh.playAndRecord (onOutput (k.output, burst), 40000)[0];
        ASSERT_GT (rms (expected, 0, expected.size()), 1.0e-3);

        VirtualVehicleRig played (k.scene);
        played.playAndRecord (onOutput (k.output, burst), 6000);
        played.renderSeconds (4.0);
        const auto rest = played.playAndRecord ({}, 4800)[0];
        EXPECT_EQ (std::count (rest.begin(), rest.end(), 0.0f), (long) rest.size()) << "the speaker never came to rest";

        const auto got = played.playAndRecord (onOutput (k.output, burst), 40000)[0];
        EXPECT_EQ (got, expected);
    }
}

namespace
{
// The microphone signal of a whole scene rendered block by block at one block size, with the
// transport latency (one block each way) taken out.
std::vector<float> micAtBlockSize (const VirtualVehicle::Scene& scene, int block, const std::vector<std::vector<float>>& outs,
                                   int length)
{
    VirtualVehicle vehicle (scene);
    vehicle.prepare (48000.0, block);
    juce::AudioBuffer<float> in (VirtualVehicle::numInputs, block), out (VirtualVehicle::numOutputs, block);
    std::vector<float> mic;
    for (int start = 0; (int) mic.size() < length + 2 * block; start += block)
    {
        out.clear();
        for (size_t c = 0; c < outs.size(); ++c)
            for (int i = 0; i < block && start + i < (int) outs[c].size(); ++i)
                out.setSample ((int) c, i, outs[c][(size_t) (start + i)]);
        vehicle.capture (in.getArrayOfWritePointers(), block);
        vehicle.play (out.getArrayOfReadPointers(), block);
        mic.insert (mic.end(), in.getReadPointer (0), in.getReadPointer (0) + block);
    }
    return { mic.begin() + 2 * block, mic.begin() + 2 * block + length };
}

/** The microphone at each of the block sizes matches the one at 512 samples within 1e-5 of its peak. */
void expectTheSameMicAtEveryBlockSize (const VirtualVehicle::Scene& scene, const std::vector<std::vector<float>>& outs,
                                       int length, std::initializer_list<int> blocks)
{
    const auto reference = micAtBlockSize (scene, 512, outs, length);
    float peak = 0.0f;
    for (auto v : reference)
        peak = std::max (peak, std::abs (v));
    ASSERT_GT (peak, 0.01f);

    for (const int block : blocks)
    {
        SCOPED_TRACE (block);
        const auto got = micAtBlockSize (scene, block, outs, length);
        float worst = 0.0f;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max (worst, std::abs (got[i] - reference[i]));
        EXPECT_LT (worst, 1.0e-5f * peak);
    }
}
} // namespace

TEST (VirtualVehicleDevice, MicrophoneIsTheSameAtEveryBlockSize)
{
    // The default car (without its background noise, which follows the capture clock) with
    // distinct noise on every output: small, large and odd blocks hear the same cabin.
    Scene car = Scene::defaultCar();
    car.noiseDbSpl = VirtualVehicle::noNoise;
    std::vector<std::vector<float>> outs;
    for (int c = 0; c < VirtualVehicle::numOutputs; ++c)
        outs.push_back (bandLimitedNoise (12000, 48000.0, 20.0, 20000.0, 0.2, 10 + c));
    constexpr int length = 24000;   // the sound and all of its tail

    expectTheSameMicAtEveryBlockSize (car, outs, length, { 64, 2048, 4096, 480, 441 });
}

TEST (VirtualVehicleDevice, SilentStretchesRenderTheSameAtEveryBlockSize)
{
    // The default car's distorting speakers fed sound broken by silences, some shorter than a
    // block and some long enough for the DC blocker to settle: whether a silent stretch falls
    // on whole partitions (skipped) or inside one (rendered sample by sample), the cabin is the same.
    Scene car = Scene::defaultCar();
    car.noiseDbSpl = VirtualVehicle::noNoise;
    std::vector<std::vector<float>> outs;
    for (int c = 0; c < VirtualVehicle::numOutputs; ++c)
    {
        auto x = bandLimitedNoise (30000, 48000.0, 20.0, 20000.0, 0.3, 40 + c);
        for (const auto& [from, to] : { std::pair { 1000, 1100 }, { 4000, 4700 }, { 8000, 20000 }, { 25000, 30000 } })
            std::fill (x.begin() + from, x.begin() + to, 0.0f);
        outs.push_back (std::move (x));
    }
    constexpr int length = 42000;

    expectTheSameMicAtEveryBlockSize (car, outs, length, { 64, 441, 480, 2048 });
}
