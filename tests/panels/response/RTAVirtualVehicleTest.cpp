#include "core/PinkNoiseFilter.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/RTAPanelProbe.h"
#include "support/CalibrationSounds.h"
#include "support/VirtualVehicleRig.h"
#include "support/Polling.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Pink noise on one output from a callback of the test's own, as an installer plays a
    reference from another source while the analyser listens. */
struct PinkSource : juce::AudioIODeviceCallback
{
    PinkSource (int outputIndex, juce::int64 seed) : output (outputIndex), random (seed) {}

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOuts; ++c)
            if (outs[c] != nullptr)
                std::fill (outs[c], outs[c] + n, 0.0f);
        if (output < numOuts && outs[output] != nullptr)
            renderPinkNoise (random, pink, outs[output], n, 1.0f);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    int output;
    juce::Random random;
    PinkNoiseFilter pink;
};

VirtualVehicle::Scene emptyCabin (float micDbfsAt94)
{
    VirtualVehicle::Scene scene;
    scene.micDbfsAt94DbSpl = micDbfsAt94;
    return scene;
}

VirtualVehicle::Speaker fullRange (double distanceMetres)
{
    VirtualVehicle::Speaker s;
    s.output = 0;
    s.distanceMetres = distanceMetres;
    return s;
}

/** The RTA screen on the engine, the engine on the Virtual Vehicle with a manual clock. */
struct RTAOnVehicle
{
    RTAOnVehicle (const VirtualVehicle::Scene& scene, VirtualVehicleRig::Options options)
    {
        engine.initialiseDevice();
        rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, scene, options);
        blocksPerTick = std::max (1, (int) std::lround (0.033 * options.sampleRate / options.blockSize));
    }

    ~RTAOnVehicle()
    {
        panel.reset();
        if (source != nullptr)
            engine.deviceManager.removeAudioCallback (source.get());
        rig.reset();
        engine.shutdownDevice();
    }

    void playPink (int output)
    {
        source = std::make_unique<PinkSource> (output, 20240101);
        engine.deviceManager.addAudioCallback (source.get());
    }

    /** n ticks of 33 ms of audio each, as the screen's timer would see them. */
    void tick (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            rig->renderBlocks (blocksPerTick);
            panel->timerCallback();
        }
    }

    int ticksFor (double seconds) const { return (int) std::ceil (seconds / 0.033); }

    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
    std::unique_ptr<RTAPanel> panel = std::make_unique<RTAPanel> (engine);
    RTAPanelProbe probe { *panel };
    std::unique_ptr<PinkSource> source;
    int blocksPerTick = 3;
};

/** Magnitude response of the RBJ peaking section the cabin runs for a resonance. */
double peakingPower (const VirtualVehicle::Resonance& r, double f, double fs)
{
    const double a = std::pow (10.0, r.gainDb / 40.0);
    const double w0 = 2.0 * pi * r.frequencyHz / fs;
    const double alpha = std::sin (w0) / (2.0 * r.q);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z1 * z1;
    const auto den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z1 * z1;
    return std::norm (num / den);
}

/** Mean of a per-bin curve's dB values over the bins of one octave around f. */
double octaveMeanDb (const std::vector<float>& db, double binHz, double f)
{
    const int lo = (int) std::ceil (f / std::sqrt (2.0) / binHz), hi = (int) std::floor (f * std::sqrt (2.0) / binHz);
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += db[(size_t) k];
    return sum / (hi - lo + 1);
}
} // namespace

// A full-range speaker with a +6 dB, Q 4 resonance at 200 Hz, pink noise played from outside:
// the averaged trace peaks at 200 Hz within one smoothing band, and its height above the
// neighbouring octaves is the analytic one (the section's response under pink noise, smoothed
// over the same bins as the screen) within 1 dB.
TEST (RTAOnVirtualVehicle, AveragedSpectrumShowsAResonanceAtItsFrequencyAndHeight)
{
    struct Case { double fs; int block; int smoothingId; float width; };
    const Case cases[] = { { 48000.0, 512, 3, 1.0f / 12.0f }, { 44100.0, 256, 2, 1.0f / 6.0f } };
    const VirtualVehicle::Resonance resonance { 200.0f, 6.0f, 4.0f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, smoothing " << c.width);
        auto scene = emptyCabin (-26.0f);
        scene.speakers = { fullRange (1.1) };
        scene.speakers[0].resonances = { resonance };
        RTAOnVehicle t (scene, { c.fs, c.block, 2, 8 });
        t.probe.choose (t.probe.smoothingBox(), c.smoothingId);
        t.probe.choose (t.probe.averagingBox(), 7);   // "Continuous"
        t.probe.click (t.probe.averageButton());
        t.playPink (0);
        t.probe.click (t.probe.playButton());
        ASSERT_TRUE (t.panel->isRunning());
        EXPECT_EQ (t.panel->getSampleRate(), c.fs);

        t.tick (t.ticksFor (20.0));
        const auto& avg = t.probe.display().getTrace (2);
        ASSERT_EQ (avg.name, "Avg");
        const auto& db = avg.magnitudesDb;
        ASSERT_EQ (db.size(), 8193u);
        const int n = (int) db.size();
        const double binHz = c.fs / (2.0 * n);

        // Where it peaks.
        int peak = (int) (141.0 / binHz);
        for (int k = peak; k <= (int) (283.0 / binHz); ++k)
            if (db[(size_t) k] > db[(size_t) peak])
                peak = k;
        EXPECT_LE (std::abs (std::log2 (peak * binHz / 200.0)), c.width) << "peak at " << peak * binHz << " Hz";

        // How high, against the mean of the octaves around 100 and 400 Hz, measured and analytic
        // alike: the band's power, bin k counting with its share of [k - 0.5, k + 0.5].
        std::vector<float> expected ((size_t) n, -200.0f);
        const double down = std::pow (2.0, -c.width / 2.0), up = std::pow (2.0, c.width / 2.0);
        for (int i = 1; i < n; ++i)
        {
            const double a = down * i, b = up * i;
            double sum = 0.0;
            for (int k = std::max (1, (int) std::floor (a + 0.5)); k <= std::min (n - 1, (int) std::floor (b + 0.5)); ++k)
            {
                const double share = std::min (b, k + 0.5) - std::max (a, k - 0.5);
                sum += std::max (0.0, share) * peakingPower (resonance, k * binHz, c.fs) / (k * binHz);   // pink: 1/f
            }
            expected[(size_t) i] = (float) (10.0 * std::log10 (sum));
        }
        const int at200 = (int) std::lround (200.0 / binHz);
        const auto height = [&] (const std::vector<float>& curve)
        {
            return curve[(size_t) at200] - 0.5 * (octaveMeanDb (curve, binHz, 100.0) + octaveMeanDb (curve, binHz, 400.0));
        };
        EXPECT_NEAR (height (db), height (expected), 1.0);
    }
}

// A 1 kHz calibrator on the microphone: with the offset that the microphone's sensitivity
// gives (as the reference-level screen hands it on), the 1 kHz band reads the calibrator's
// SPL; and Calibrate against the calibrator's SPL finds that offset.
TEST (RTAOnVirtualVehicle, CalibratorReadsItsLevelOnTheCalibratedScale)
{
    struct Case { double fs; int block; float sensitivity, calibrator; };
    const Case cases[] = { { 48000.0, 512, -26.0f, 94.0f }, { 44100.0, 256, -35.0f, 104.0f }, { 96000.0, 1024, -20.5f, 94.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.sensitivity << " dBFS at 94 dB SPL, calibrator " << c.calibrator);
        auto scene = emptyCabin (c.sensitivity);
        scene.calibratorDbSpl = c.calibrator;
        RTAOnVehicle t (scene, { c.fs, c.block, 2, 8 });
        t.probe.choose (t.probe.ncBox(), 7);   // shows the measured octave bands
        t.panel->setCalibration (true, 94.0f - c.sensitivity);
        t.probe.click (t.probe.playButton());
        t.tick (t.ticksFor (1.0));

        EXPECT_NEAR (t.panel->getAnalysis().getBands()[4], c.calibrator, 0.5f);
        const auto& bands = t.probe.display().getTrace (5);
        ASSERT_EQ (bands.name, "Measured (oct)");
        ASSERT_EQ (bands.frequencies.size(), 8u);
        EXPECT_EQ (bands.frequencies[4], 1000.0f);
        EXPECT_NEAR (bands.magnitudesDb[4], c.calibrator, 0.5f);

        // Calibrate from scratch: the reference slider at the calibrator's level.
        t.probe.click (t.probe.calibrateButton());   // "Clear Cal"
        ASSERT_FALSE (t.panel->getAnalysis().isCalibrated());
        t.probe.refSplSlider().setValue (c.calibrator, juce::sendNotificationSync);
        t.tick (2);
        t.probe.click (t.probe.calibrateButton());
        ASSERT_TRUE (t.panel->getAnalysis().isCalibrated());
        EXPECT_NEAR (t.panel->getAnalysis().getCalOffsetDb(), 94.0f - c.sensitivity, 0.5f);
        t.tick (2);
        EXPECT_NEAR (t.panel->getAnalysis().getBands()[4], c.calibrator, 0.5f);
    }
}

// Calibrate takes the reference SPL only from a calibrator's tone: pink noise, cabin noise or
// music is refused with what was heard, and the screen stays uncalibrated.
TEST (RTAOnVirtualVehicle, CalibrateTakesOnlyACalibratorsTone)
{
    for (const auto& c : velq::test::notACalibratorCases())
    {
        SCOPED_TRACE (c.name);
        RTAOnVehicle t (c.scene, { 48000.0, 512, 2, 8 });
        velq::test::MusicLike music;
        if (c.music)
            t.engine.deviceManager.addAudioCallback (&music);
        t.probe.click (t.probe.playButton());
        t.tick (t.ticksFor (1.0));
        ASSERT_GE (t.panel->getAnalysis().getLastDbfs(), -80.0f) << "loud enough for the level rule alone";
        t.probe.refSplSlider().setValue (114.0, juce::sendNotificationSync);
        t.probe.click (t.probe.calibrateButton());

        EXPECT_FALSE (t.panel->getAnalysis().isCalibrated());
        const auto text = t.probe.calLabel().getText();
        velq::test::expectRefusal (text, c, " Still uncalibrated.");
        EXPECT_EQ (t.probe.calibrateButton().getButtonText(), "Calibrate");
        t.probe.click (t.probe.playButton());
        if (c.music)
            t.engine.deviceManager.removeAudioCallback (&music);
    }

    auto scene = velq::test::calibrationCabin();
    scene.calibratorDbSpl = 114.0f;
    RTAOnVehicle t (scene, { 48000.0, 512, 2, 8 });
    t.probe.click (t.probe.playButton());
    t.tick (t.ticksFor (1.0));
    t.probe.refSplSlider().setValue (114.0, juce::sendNotificationSync);
    t.probe.click (t.probe.calibrateButton());
    ASSERT_TRUE (t.panel->getAnalysis().isCalibrated()) << t.probe.calLabel().getText();
    EXPECT_NEAR (t.panel->getAnalysis().getCalOffsetDb(), 120.0f, 0.1f);
}

// The calibrated trace reads band levels: the calibrator's tone reads its SPL within 0.5 dB at
// every smoothing and unsmoothed (a mean over the band read 100.5 dB at 1/12 and 95 dB at 1/3
// octave for a 114 dB tone); the label names the calibration's reference and the range holds it.
TEST (RTAOnVirtualVehicle, ACalibratorReadsItsLevelAtEverySmoothing)
{
    struct Case { double fs; int block; float calibrator; };
    const Case cases[] = { { 48000.0, 512, 94.0f }, { 48000.0, 512, 114.0f }, { 44100.0, 256, 114.0f } };
    for (const auto& c : cases)
    {
        auto scene = emptyCabin (-26.0f);
        scene.calibratorDbSpl = c.calibrator;
        RTAOnVehicle t (scene, { c.fs, c.block, 2, 8 });
        t.panel->setCalibration (true, 94.0f + 26.0f, c.calibrator);
        EXPECT_EQ (t.probe.refSplLabel().getText(), "Ref SPL: " + juce::String (c.calibrator, 1) + " dBSPL");
        const auto view = t.probe.display().getView();
        EXPECT_LT (view.dbMin, c.calibrator);
        EXPECT_GE (view.dbMax, c.calibrator + 5.0f) << "the range holds the calibrator's level";

        t.probe.click (t.probe.playButton());
        for (int id = 1; id <= 5; ++id)
        {
            SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.calibrator << " dB, smoothing item " << id);
            t.probe.choose (t.probe.smoothingBox(), id);
            t.tick (t.ticksFor (0.5));
            const auto& trace = t.probe.display().getTrace (0).magnitudesDb;
            ASSERT_EQ (trace, t.panel->getAnalysis().getCurrentSpectrum());
            const double binHz = c.fs / (2.0 * (double) trace.size());
            const float highest = *std::max_element (trace.begin() + (long) (900.0 / binHz), trace.begin() + (long) (1100.0 / binHz));
            EXPECT_NEAR (highest, c.calibrator, 0.5f);
        }
    }
}

// Pink noise through a flat speaker reads flat in fractional-octave bands (a mean over the band
// fell 3 dB per octave): every third-octave level from 50 Hz to 10 kHz lies within 1 dB of the
// 1 kHz one, at each fractional-octave smoothing. The generator is pink within 0.06 dB from 10 Hz to
// 20 kHz (its closed form) and the path is flat there, so the average must be too: a mean of the
// dB values read a band of few bins low (a 1/24-octave band at 100 Hz, one bin, 2.5 dB low).
TEST (RTAOnVirtualVehicle, PinkNoiseReadsFlatInFractionalOctaveBands)
{
    auto scene = emptyCabin (-26.0f);
    scene.noiseDbSpl = VirtualVehicle::noNoise;
    scene.speakers = { fullRange (1.0) };
    RTAOnVehicle t (scene, { 48000.0, 512, 2, 8 });
    t.panel->setCalibration (true, 94.0f + 26.0f, 94.0f);
    t.probe.choose (t.probe.averagingBox(), 7);   // "Continuous"
    t.playPink (0);
    t.probe.click (t.probe.playButton());
    for (const int id : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (testing::Message() << "smoothing item " << id);
        t.probe.choose (t.probe.smoothingBox(), id);
        t.tick (t.ticksFor (0.5));
        t.probe.click (t.probe.averageButton());   // on: the average starts with this smoothing
        t.tick (t.ticksFor (10.0));
        const auto avg = t.panel->getAnalysis().getAverageSpectrum();
        t.probe.click (t.probe.averageButton());   // off
        ASSERT_EQ (avg.size(), 8193u);
        const double binHz = 48000.0 / (2.0 * 8193.0);
        // Power mean over a third of an octave of the band levels, so the narrow bands' own
        // scatter averages out as well.
        const auto third = [&] (double hz) { return bandAverageDb (avg, binHz, (float) hz, 1.0f / 3.0f); };
        const double at1k = third (1000.0);
        for (const double hz : { 50.0, 63.0, 100.0, 200.0, 400.0, 2000.0, 4000.0, 10000.0 })
            EXPECT_NEAR (third (hz), at1k, 1.0) << hz << " Hz";
    }
}

// A transfer function is a ratio: Transfer Function mode shows it on a relative range (its dB SPL
// ranges greyed out), and RTA mode goes back to a dB SPL range while calibrated.
TEST (RTAOnVirtualVehicle, TransferModeDrawsItsRatioOnARelativeRange)
{
    auto scene = emptyCabin (-26.0f);
    scene.speakers = { fullRange (1.0) };
    RTAOnVehicle t (scene, { 48000.0, 512, 2, 8 });
    t.panel->setCalibration (true, 120.0f, 114.0f);
    ASSERT_GE (t.probe.rangeBox().getSelectedId(), 6);

    t.probe.choose (t.probe.modeBox(), 2);
    EXPECT_LE (t.probe.rangeBox().getSelectedId(), 5);
    EXPECT_FALSE (t.probe.rangeBox().isItemEnabled (9));
    t.probe.click (t.probe.playButton());
    ASSERT_TRUE (velq::test::waitUntil ([&] { return t.engine.transferEngine->hasNewResults(); },
                                        [&] { t.rig->renderBlocks (4); }));
    t.panel->timerCallback();
    const auto& magnitude = t.panel->getAnalysis().getTransferMagnitude();
    ASSERT_FALSE (magnitude.empty());
    const auto view = t.probe.display().getView();
    const double binHz = 48000.0 / (2.0 * (double) magnitude.size());
    for (const double hz : { 200.0, 1000.0, 5000.0 })
    {
        const float level = magnitude[(size_t) (hz / binHz)];
        EXPECT_GT (level, view.dbMin + 10.0f) << hz;
        EXPECT_LT (level, view.dbMax) << hz;
    }
    t.probe.click (t.probe.playButton());

    t.probe.choose (t.probe.modeBox(), 1);
    EXPECT_GE (t.probe.rangeBox().getSelectedId(), 6);
    EXPECT_TRUE (t.probe.rangeBox().isItemEnabled (9));
    EXPECT_GE (t.probe.display().getView().dbMax, 119.0f);
}

namespace
{
// Power spectrum |H|^2 of the pink filter at a frequency, and the energy of its impulse
// response (its mean power over all frequencies), from the filter itself.
struct PinkShape
{
    PinkShape()
    {
        constexpr int order = 17;
        std::vector<float> h ((size_t) 2 << order, 0.0f);
        PinkNoiseFilter filter;
        for (int i = 0; i < (1 << order); ++i)
        {
            h[(size_t) i] = (float) filter.next (i == 0 ? 1.0 : 0.0);
            energy += (double) h[(size_t) i] * h[(size_t) i];
        }
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (h.data());
        magnitude.assign (h.begin(), h.begin() + (1 << (order - 1)) + 1);
        size = 1 << order;
    }

    double power (double f, double fs) const
    {
        const double p = f / fs * size;
        const auto k = (size_t) p;
        const double m = magnitude[k] + (magnitude[k + 1] - magnitude[k]) * (p - (double) k);
        return m * m;
    }

    std::vector<float> magnitude;
    double energy = 0.0;
    int size = 0;
};
} // namespace

// Steady pink background noise in a calibrated cabin: the octave bands read the noise's share
// in each band (from the noise's closed-form spectrum) within 1 dB, and the NC rating follows.
TEST (RTAOnVirtualVehicle, NoiseCriterionOfPinkBackgroundNoise)
{
    const PinkShape pink;
    struct Case { float noiseDbSpl; const char* rating; };
    for (const auto& c : { Case { 50.0f, "Measured: NC-45" }, Case { 40.0f, "Measured: NC-35" } })
    {
        SCOPED_TRACE (c.noiseDbSpl);
        const double fs = 48000.0;
        auto scene = emptyCabin (-26.0f);
        scene.noiseDbSpl = c.noiseDbSpl;
        RTAOnVehicle t (scene, { fs, 512, 2, 8 });
        t.probe.choose (t.probe.ncBox(), 2);
        t.panel->setCalibration (true, 94.0f + 26.0f);
        t.probe.click (t.probe.playButton());
        t.tick (t.ticksFor (0.5));

        std::array<double, 8> meanBands {};
        const int ticks = t.ticksFor (3.0);
        for (int i = 0; i < ticks; ++i)
        {
            t.tick (1);
            for (size_t b = 0; b < 8; ++b)
                meanBands[b] += t.panel->getAnalysis().getBands()[b] / ticks;
            ASSERT_EQ (t.probe.ncLabel().getText(), c.rating);
        }

        // Per bin (spacing fs / 2 / n), the analyser reads 2 R^2 |H(f)|^2 / (E N) of noise of
        // RMS R through a filter of energy E; R is the noise level on the calibrated scale.
        const int n = 8193, fftSize = 16384;
        const double w = fs * 0.5 / n;
        for (size_t b = 0; b < 8; ++b)
        {
            const double centre = RTAAnalysis::bandCentres[b];
            double sum = 0.0;
            for (int k = (int) (centre / std::sqrt (2.0) / w); k <= (int) (centre * std::sqrt (2.0) / w); ++k)
                sum += 2.0 * pink.power (k * w, fs) / (pink.energy * fftSize);
            EXPECT_NEAR (meanBands[b], c.noiseDbSpl + 10.0 * std::log10 (sum), 1.0) << centre << " Hz";
        }
    }
}

// Averaging over "1s" keeps the newest 30 live traces (their power mean), "Continuous" every one; the peak hold
// is the maximum of the live traces; a snapshot stays as it was taken.
TEST (RTAOnVirtualVehicle, AveragingPeakHoldAndSnapshotsFollowTheLiveTrace)
{
    auto scene = emptyCabin (-26.0f);
    scene.speakers = { fullRange (0.9) };
    scene.noiseDbSpl = 35.0f;
    RTAOnVehicle t (scene, { 48000.0, 512, 2, 8 });
    t.playPink (0);

    t.probe.click (t.probe.snapAButton());
    EXPECT_EQ (t.probe.ncLabel().getText(), "Press Play first -- nothing to snapshot");
    EXPECT_TRUE (t.probe.display().getTrace (3).magnitudesDb.empty());

    t.probe.choose (t.probe.averagingBox(), 1);   // "1s"
    EXPECT_EQ (t.panel->getAnalysis().getMaxAverageFrames(), 30);
    t.probe.click (t.probe.averageButton());
    t.probe.click (t.probe.peakHoldButton());
    t.probe.click (t.probe.playButton());
    t.tick (t.ticksFor (0.4));   // the analyser's first spectrum

    std::vector<std::vector<float>> live;
    for (int i = 0; i < 45; ++i)
    {
        t.tick (1);
        live.push_back (t.probe.display().getTrace (0).magnitudesDb);
    }
    ASSERT_EQ (live.back(), t.panel->getAnalysis().getCurrentSpectrum());
    EXPECT_EQ (t.panel->getAnalysis().getAverageCount(), 30);

    const auto& avg = t.probe.display().getTrace (2).magnitudesDb;
    const auto& peak = t.probe.display().getPeakHold();
    ASSERT_EQ (avg.size(), 8193u);
    for (const size_t k : { (size_t) 20, (size_t) 300, (size_t) 4000 })
    {
        double sum = 0.0;
        float highest = -200.0f;
        for (size_t i = 0; i < live.size(); ++i)
        {
            if (i >= live.size() - 30)
                sum += std::pow (10.0, live[i][k] / 10.0);
            highest = std::max (highest, live[i][k]);
        }
        EXPECT_NEAR (avg[k], 10.0 * std::log10 (sum / 30.0), 1.0e-3) << k;   // the power mean
        EXPECT_GE (peak[k], highest) << k;   // ticks before the recorded ones count too
    }

    // Snap A takes the average; it stays while the live trace moves on.
    t.probe.click (t.probe.snapAButton());
    const auto snapped = t.probe.snapshotA();
    EXPECT_EQ (snapped, avg);
    EXPECT_EQ (t.probe.display().getTrace (3).name, "Snap A");
    t.tick (10);
    EXPECT_EQ (t.probe.display().getTrace (3).magnitudesDb, snapped);
    EXPECT_NE (t.probe.display().getTrace (0).magnitudesDb, snapped);

    // Reset Peak empties the hold, which then follows the live trace again.
    t.probe.click (t.probe.resetPeakButton());
    EXPECT_EQ (t.probe.display().getPeakHold()[300], -200.0f);
    t.tick (1);
    EXPECT_EQ (t.probe.display().getPeakHold(), t.probe.display().getTrace (0).magnitudesDb);

    // "Continuous" averages every tick since it was chosen.
    t.probe.choose (t.probe.averagingBox(), 7);
    EXPECT_EQ (t.panel->getAnalysis().getMaxAverageFrames(), SpectrumAverage::continuousFrames);
    t.tick (100);
    EXPECT_EQ (t.panel->getAnalysis().getAverageCount(), 100);

    // Averaging off: the trace goes, the last average stays for Snap B.
    t.probe.click (t.probe.averageButton());
    EXPECT_TRUE (t.probe.display().getTrace (2).magnitudesDb.empty());
    const auto lastAverage = t.panel->getAnalysis().getAverageSpectrum();
    t.tick (3);
    t.probe.click (t.probe.snapBButton());
    EXPECT_EQ (t.probe.snapshotB(), lastAverage);
    EXPECT_EQ (t.probe.display().getTrace (4).name, "Snap B");
}

// Transfer mode on a speaker with a second-order high-pass at 500 Hz: the H1 magnitude follows
// the analytic Butterworth from 100 Hz to 10 kHz within 1 dB, its phase within 10 degrees
// where the coherence is above 0.9, and the delay is the path plus the device's latencies.
TEST (RTAOnVirtualVehicle, TransferModeShowsAHighPassAsTheAnalyticButterworth)
{
    struct Case { double fs; int block; double distance; int hidden; };
    const Case cases[] = { { 48000.0, 512, 1.3027, 37 }, { 44100.0, 256, 2.175, 11 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.distance << " m");
        auto scene = emptyCabin (-26.0f);
        scene.speakers = { fullRange (c.distance) };
        scene.speakers[0].highPassHz = 500.0f;
        scene.speakers[0].splAtFullScaleDb = 100.0f;
        scene.converterLatencySamples = c.hidden;
        RTAOnVehicle t (scene, { c.fs, c.block, 2, 8 });
        auto& tf = *t.engine.transferEngine;

        t.probe.choose (t.probe.modeBox(), 2);
        ASSERT_TRUE (t.panel->isTransferMode());
        t.probe.click (t.probe.playButton());
        ASSERT_TRUE (t.engine.isPlaying());
        ASSERT_TRUE (t.engine.isCaptureAcquired());

        // The worker takes a frame once it has 2^14 + 2^12 samples past the last one; bursts of
        // two hops give it exactly one frame each from the third on.
        const int burst = 8192;
        const auto firstFrame = tf.getFramesAnalysed();
        for (int b = 1; b <= 45; ++b)
        {
            t.rig->renderBlocks (burst / c.block);
            const auto due = firstFrame + (uint32_t) std::max (0, b - 2);
            velq::test::waitUntil ([&] { return tf.getFramesAnalysed() >= due; });
            ASSERT_GE (tf.getFramesAnalysed(), due);
            t.panel->timerCallback();
        }
        const auto& result = t.panel->getAnalysis().getTransferResults();
        ASSERT_TRUE (result.valid);

        const double expectedDelay = c.distance / VirtualVehicle::speedOfSound * c.fs + c.hidden + t.rig->reportedLatency();
        EXPECT_NEAR (result.delayMs * c.fs / 1000.0, expectedDelay, 1.0);

        const auto& magnitude = t.probe.display().getTrace (0);
        EXPECT_EQ (magnitude.name, "H1 Magnitude");
        const auto& phase = t.probe.phaseStrip().getPhase();
        const auto& coherence = t.probe.phaseStrip().getCoherence();
        ASSERT_EQ (phase.size(), magnitude.magnitudesDb.size());
        const int n = (int) phase.size();
        const double binHz = c.fs / (2.0 * n);
        const double passband = 20.0 * std::log10 (std::sqrt (2.0) * std::pow (10.0, (-26.0 + 100.0 - 94.0) / 20.0));

        int phaseChecked = 0;
        for (double f = 100.0; f <= 10000.0; f *= std::pow (2.0, 1.0 / 6.0))
        {
            const auto k = (size_t) std::lround (f / binHz);
            const double fk = (double) k * binHz;
            // H(s) = s^2 / (s^2 + sqrt 2 s + 1) at s = j f / fc.
            const std::complex<double> s (0.0, fk / 500.0);
            const auto h = s * s / (s * s + std::sqrt (2.0) * s + 1.0);
            EXPECT_NEAR (magnitude.magnitudesDb[k], passband + 20.0 * std::log10 (std::abs (h)), 1.0) << fk << " Hz";
            if (coherence[k] > 0.9f)
            {
                const double expected = std::arg (h) * 180.0 / pi;
                const double diff = std::remainder (phase[k] - expected, 360.0);
                EXPECT_LE (std::abs (diff), 10.0) << fk << " Hz: " << phase[k] << " against " << expected;
                ++phaseChecked;
            }
        }
        EXPECT_GT (phaseChecked, 30);

        t.probe.click (t.probe.playButton());
        EXPECT_FALSE (t.engine.isPlaying());
        EXPECT_FALSE (t.engine.isCaptureAcquired());
    }
}

// A device whose round trip is far longer than a frame's alignment used to reach (large
// buffers): the transfer mode still finds the delay to the sample and the speaker's
// response, flat within 1 dB of the analytic passband, with the coherence of an aligned frame.
TEST (RTAOnVirtualVehicle, TransferModeAlignsLongDeviceRoundTrips)
{
    struct Case { double fs; int block; double hiddenSeconds; };
    const Case cases[] = { { 48000.0, 1024, 0.1 }, { 48000.0, 1024, 0.25 }, { 96000.0, 512, 0.25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.hiddenSeconds << " s hidden");
        auto scene = emptyCabin (-26.0f);
        scene.speakers = { fullRange (1.3027) };
        scene.speakers[0].splAtFullScaleDb = 100.0f;
        scene.converterLatencySamples = (int) std::lround (c.hiddenSeconds * c.fs);
        RTAOnVehicle t (scene, { c.fs, c.block, 2, 8 });
        auto& tf = *t.engine.transferEngine;

        t.probe.choose (t.probe.modeBox(), 2);
        t.probe.click (t.probe.playButton());
        ASSERT_TRUE (t.engine.isCaptureAcquired());
        const auto& result = t.panel->getAnalysis().getTransferResults();
        for (int b = 0; b < 4000 && ! (result.valid && tf.getFramesAnalysed() > 40); ++b)
        {
            t.rig->renderBlocks (1);
            ASSERT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
            t.panel->timerCallback();
        }
        ASSERT_TRUE (result.valid);

        const double expectedDelay = 1.3027 / VirtualVehicle::speedOfSound * c.fs + scene.converterLatencySamples
                                     + t.rig->reportedLatency();
        EXPECT_NEAR (result.delayMs * c.fs / 1000.0, expectedDelay, 1.0);

        const double passband = 20.0 * std::log10 (std::sqrt (2.0) * std::pow (10.0, (-26.0 + 100.0 - 94.0) / 20.0));
        const int n = (int) result.magnitudeDb.size();
        const double binHz = c.fs / (2.0 * (n - 1));
        for (double f = 100.0; f <= 10000.0; f *= 2.0)
        {
            const auto k = (size_t) std::lround (f / binHz);
            EXPECT_NEAR (result.magnitudeDb[k], passband, 1.0) << f << " Hz";
            EXPECT_GT (result.coherence[k], 0.95f) << f << " Hz";
        }
    }
}
