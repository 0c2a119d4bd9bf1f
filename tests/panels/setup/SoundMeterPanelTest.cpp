#include "panels/setup/SoundMeterPanel.h"
#include "core/MicCalibration.h"
#include "panels/verify/VerifyTestRig.h"
#include "support/AllocationCounter.h"
#include "support/CalibrationSounds.h"
#include "support/OutputChoiceCases.h"
#include "support/PinkNoiseLevels.h"
#include "support/Polling.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <complex>

struct SoundMeterPanelProbe
{
    // The screen as the user sees it: shown (hidden, it keeps only its level reading).
    explicit SoundMeterPanelProbe (SoundMeterPanel& p) : panel (p) { panel.setVisible (true); }

    void setWeighting (int id) { panel.weightingBox.setSelectedId (id, juce::sendNotificationSync); }
    void setOutput (int id) { panel.outputBox.setSelectedId (id, juce::sendNotificationSync); }
    void setGenerator (bool on)
    {
        panel.generatorSwitch.setToggleState (on, juce::dontSendNotification);
        panel.generatorSwitch.onClick();
    }
    bool generatorSwitchedOn() const { return panel.generatorSwitch.getToggleState(); }
    juce::String outputNotice() const { return panel.outputNoticeLabel.getText(); }
    juce::Label& calibrationNotice() { return panel.calibrationNoticeLabel; }
    void setReference (bool on)
    {
        if (panel.referenceOn.load() != on)
            velq::test::click (panel.referenceSwitch);
    }
    void setSmoothing (int id) { panel.smoothingBox.setSelectedId (id, juce::sendNotificationSync); }
    void setPower (int id) { panel.powerBox.setSelectedId (id, juce::sendNotificationSync); }
    void setAveraging (int mode, int amount)
    {
        panel.averagingModeBox.setSelectedId (mode, juce::sendNotificationSync);
        panel.averagingAmountBox.setSelectedId (amount, juce::sendNotificationSync);
    }
    juce::Component& sourceRows() { return panel.sourceRowsContent; }
    void setLatest (DisplayedResult d) { panel.latest = std::move (d); }
    juce::Label& gainLabel() { return panel.gainLabel; }
    juce::Label& offsetLabel() { return panel.offsetLabel; }
    float magnitudeOffsetDb() const { return panel.magnitudeOffsetDb; }
    float referenceGainDb() const { return panel.referenceGainDb; }
    juce::TextButton& gainPlus() { return panel.gainPlus; }
    float referenceGain() const { return panel.referenceGain.load(); }
    juce::ComboBox& layoutBox() { return panel.layoutBox; }
    juce::TextButton& delayButton() { return panel.delayButton; }
    juce::Label& delayDifference() { return panel.delayDifferenceLabel; }

    SoundMeterPanel& panel;
};

namespace
{
using velq::test::weightedPinkOffsetDb;
using Rig = velq::test::PanelOnVehicle<SoundMeterPanel, SoundMeterPanelProbe>;

/** The default car with its speakers silent, and optionally a calibrator on the microphone. */
VirtualVehicle::Scene quietCar (float noiseDbSpl, float calibratorDbSpl = 0.0f)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    scene.noiseDbSpl = noiseDbSpl;
    scene.calibratorDbSpl = calibratorDbSpl;
    return scene;
}

/** Power average of the readings of n ticks, each after 66 ms of audio. */
float averageReading (Rig& t, int ticks)
{
    double power = 0.0;
    for (int i = 0; i < ticks; ++i)
    {
        t.rig.renderSeconds (0.066);
        t.panel->timerCallback();
        power += std::pow (10.0, t.panel->currentSpl() / 10.0);
    }
    return (float) (10.0 * std::log10 (power / ticks));
}
} // namespace

// The default car's background noise reads its set level after calibration: Z within 1 dB, A
// and C within 1 dB of the analytic weighting of its pink spectrum.
TEST (SoundMeterPanelTest, BackgroundNoiseOfTheCarReadsItsLevelAfterCalibration)
{
    for (const double fs : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        Rig t (quietCar (40.0f, 94.0f), { fs, 512, 2, 8 });
        ASSERT_TRUE (t.panel->isRunning());

        // A calibrator of 94 dB SPL on the microphone, then "calibrate...".
        t.rig.renderSeconds (0.5);
        t.panel->timerCallback();
        t.panel->calibrate();
        t.rig.renderSeconds (0.1);
        t.panel->timerCallback();
        EXPECT_NEAR (t.panel->currentSpl(), 94.0f, 0.05f);
        t.panel->calibrate();   // twice with the same sound: still 94
        t.panel->timerCallback();
        EXPECT_NEAR (t.panel->currentSpl(), 94.0f, 0.05f);

        t.rig.vehicle().setScene (quietCar (40.0f));
        t.rig.renderSeconds (1.0);
        for (const int w : { 1, 2, 3 })
        {
            t.probe.setWeighting (w);
            t.rig.renderSeconds (0.5);
            const double expected = 40.0 + (w == 1 ? 0.0 : weightedPinkOffsetDb (w - 1, fs));
            EXPECT_NEAR (averageReading (t, 150), expected, 1.0) << "weighting id " << w;
        }
        EXPECT_TRUE (t.panel->getLevelText().endsWith (" dB(C)")) << t.panel->getLevelText();
    }
}

// "calibrate..." takes 94 dB only from a calibrator's tone: pink noise, cabin noise or music is
// refused with what was heard, and the earlier offset stays (cabin noise once became 94 dB).
TEST (SoundMeterPanelTest, CalibrateTakesOnlyACalibratorsTone)
{
    for (const auto& c : velq::test::notACalibratorCases())
    {
        SCOPED_TRACE (c.name);
        Rig t (c.scene, { 48000.0, 512, 2, 8 });
        velq::test::MusicLike music;
        if (c.music)
            t.engine.getDeviceManager().addAudioCallback (&music);
        t.panel->setCalibrationOffset (118.0f, true);
        t.rig.renderSeconds (0.5);
        t.panel->timerCallback();
        ASSERT_GE (t.panel->currentSpl() - 118.0f, -80.0f) << "loud enough for the level rule alone";
        t.panel->calibrate();

        EXPECT_EQ (t.panel->getMagnitudeOffsetDb(), 118.0f) << "the earlier offset stays";
        EXPECT_TRUE (t.panel->isCalibrated());
        const auto text = t.probe.calibrationNotice().getText();
        velq::test::expectRefusal (text, c, " Previous calibration kept.");
        EXPECT_GT (t.probe.calibrationNotice().getHeight(), 0) << "the notice shows";
        if (c.music)
            t.engine.getDeviceManager().removeAudioCallback (&music);
    }

    // A 94 dB calibrator on a microphone that reads 94 dB SPL as -26 dBFS, in every weighting.
    for (const int w : { 1, 2, 3 })
    {
        SCOPED_TRACE (w);
        auto scene = velq::test::calibrationCabin();
        scene.calibratorDbSpl = 94.0f;
        Rig t (scene, { 48000.0, 512, 2, 8 });
        t.probe.setWeighting (w);
        t.rig.renderSeconds (0.5);
        t.panel->timerCallback();
        t.panel->calibrate();
        EXPECT_NEAR (t.panel->getMagnitudeOffsetDb(), 120.0f, 0.1f) << t.probe.calibrationNotice().getText();
        t.rig.renderSeconds (0.1);
        t.panel->timerCallback();
        EXPECT_NEAR (t.panel->currentSpl(), 94.0f, 0.1f);
    }
}

// A 1 kHz calibrator at 94 dB SPL reads 94.0 with every weighting, the offset coming from the
// microphone's sensitivity as the reference-level screen hands it over.
TEST (SoundMeterPanelTest, CalibratorReadsNinetyFourInEveryWeighting)
{
    for (const double fs : { 48000.0, 44100.0, 96000.0 })
    {
        auto scene = quietCar (VirtualVehicle::noNoise, 94.0f);
        Rig t (scene, { fs, 512, 2, 8 });
        t.panel->setCalibrationOffset (94.0f - scene.micDbfsAt94DbSpl, true);
        EXPECT_EQ (t.panel->getMagnitudeOffsetDb(), 94.0f - scene.micDbfsAt94DbSpl);
        for (const int w : { 1, 2, 3 })
        {
            t.probe.setWeighting (w);
            t.rig.renderSeconds (1.0);
            t.panel->timerCallback();
            EXPECT_NEAR (t.panel->currentSpl(), 94.0f, 0.1f) << fs << " Hz, weighting id " << w;
        }
        t.panel->setCalibrationOffset (50.0f, false);
        t.panel->timerCallback();
        EXPECT_NEAR (t.panel->currentSpl(), scene.micDbfsAt94DbSpl, 0.1f);
    }
}

namespace
{
/** Plays a sine on output 1 besides whatever else plays. */
struct ToneOnFirstOutput : juce::AudioIODeviceCallback
{
    explicit ToneOnFirstOutput (double f) : frequency (f) {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOuts; ++c)
            if (outs[c] != nullptr)
                juce::FloatVectorOperations::clear (outs[c], n);
        for (int i = 0; i < n; ++i, ++position)
            outs[0][i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * frequency * (double) position / rate);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* d) override { rate = d->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    double frequency, rate = 48000.0;
    juce::int64 position = 0;
};

/** One full-range speaker on output 1, in a cabin without reverb or noise. */
VirtualVehicle::Scene oneSpeaker (float highPassHz, float lowPassHz, double distance, float noiseDbSpl = VirtualVehicle::noNoise)
{
    VirtualVehicle::Scene scene;
    VirtualVehicle::Speaker sp;
    sp.output = 0;
    sp.distanceMetres = distance;
    sp.splAtFullScaleDb = 90.0f;
    sp.highPassHz = highPassHz;
    sp.lowPassHz = lowPassHz;
    scene.speakers.push_back (sp);
    scene.noiseDbSpl = noiseDbSpl;
    scene.converterLatencySamples = 37;
    scene.loopbackOutput = 0;
    return scene;
}
} // namespace

// 100 Hz reads 19.1 dB lower with A than flat (class 1: within 1.5 dB; here within 0.2 of the
// analogue weighting), and 0.3 dB lower with C.
TEST (SoundMeterPanelTest, HundredHertzIsWeightedDownByTheStandardAmount)
{
    for (const double fs : { 48000.0, 44100.0 })
    {
        Rig t (oneSpeaker (0.0f, 0.0f, 1.0), { fs, 512, 2, 8 });
        ToneOnFirstOutput tone (100.0);
        t.rig.deviceManager().addAudioCallback (&tone);
        float readings[3];
        for (const int w : { 1, 2, 3 })
        {
            t.probe.setWeighting (w);
            t.rig.renderSeconds (1.0);
            t.panel->timerCallback();
            readings[w - 1] = t.panel->currentSpl();
        }
        t.rig.deviceManager().removeAudioCallback (&tone);
        EXPECT_NEAR (readings[1] - readings[0], -19.1f, 1.5f) << fs;
        EXPECT_NEAR (readings[1] - readings[0], analogueWeightingDb (1, 100.0), 0.2) << fs;
        EXPECT_NEAR (readings[2] - readings[0], analogueWeightingDb (2, 100.0), 0.2) << fs;
    }
}

namespace
{
/** Renders and ticks until the screen shows a measurement (at most `seconds` of audio). */
bool measureUntilResult (Rig& t, double seconds)
{
    const int blocks = (int) (seconds * t.rig.sampleRate() / t.rig.blockSize());
    for (int b = 0; b < blocks; b += 8)
    {
        t.rig.renderBlocks (8);
        auto& tf = t.panel->getTransferEngine();
        if (! velq::test::waitUntil ([&tf] { return tf.hasCaughtUp(); }))
            return false;
        t.panel->timerCallback();
        if (! t.panel->getLatestResult().impulse.empty())
            return true;
    }
    return false;
}

/** Renders and ticks for a while, the worker keeping up. */
void measureFor (Rig& t, double seconds)
{
    const int blocks = (int) (seconds * t.rig.sampleRate() / t.rig.blockSize());
    auto& tf = t.panel->getTransferEngine();
    for (int b = 0; b < blocks; b += 8)
    {
        t.rig.renderBlocks (8);
        ASSERT_TRUE (velq::test::waitUntil ([&tf] { return tf.hasCaughtUp(); }));
        t.panel->timerCallback();
    }
}

/** |H| of the vehicle's speaker passband (second-order Butterworth sections of the RBJ form). */
double butterworthGain (double f, double fc, double fs, bool highPass)
{
    const double w0 = 2.0 * 3.14159265358979323846 * fc / fs;
    const double c = std::cos (w0), a = std::sin (w0) / std::sqrt (2.0);
    const double b0 = (highPass ? (1.0 + c) : (1.0 - c)) * 0.5, b1 = highPass ? -(1.0 + c) : (1.0 - c);
    const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * f / fs);
    return std::abs ((b0 + b1 * z1 + b0 * z1 * z1) / ((1.0 + a) - 2.0 * c * z1 + (1.0 - a) * z1 * z1));
}
} // namespace

// Reference = the loopback of output 1, measured = the microphone: the speaker's band-pass within
// 1 dB where the coherence is above 0.9, and the delay reference at the acoustic path delay.
TEST (SoundMeterPanelTest, DualChannelMeasuresTheSpeakerPathAgainstTheLoopback)
{
    for (const double fs : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        const double distance = 1.5;
        const float hp = 120.0f, lp = 18000.0f;
        Rig t (oneSpeaker (hp, lp, distance, 30.0f), { fs, 512, 2, 8 });
        ASSERT_FALSE (MicCalibration::getInstance().isLoaded());
        t.probe.setOutput (2);       // "Out: 1"
        t.probe.setReference (true); // R:2, the loopback
        t.probe.setPower (5);        // frames of 65536: the skirts of the band-pass without window bias
        t.probe.setGenerator (true);
        ASSERT_TRUE (measureUntilResult (t, 40.0));
        measureFor (t, 40.0);   // some fifty frames in the average

        const auto& r = t.panel->getLatestResult();
        const auto& scene = t.rig.vehicle().getScene();
        const double gainDb = 20.0 * std::log10 (std::sqrt (2.0))
                              + scene.micDbfsAt94DbSpl + scene.speakers[0].splAtFullScaleDb - 94.0;
        const int bins = (int) r.magnitudeDb.size();
        ASSERT_EQ (r.coherence.size(), r.magnitudeDb.size());
        int compared = 0;
        for (int k = 1; k < bins; ++k)
        {
            const double f = k * (fs / 2.0) / bins;
            if (f < 20.0 || f > 20000.0 || r.coherence[(size_t) k] <= 0.9f)
                continue;
            const double expected = gainDb + 20.0 * std::log10 (butterworthGain (f, hp, fs, true) * butterworthGain (f, lp, fs, false));
            EXPECT_NEAR (r.magnitudeDb[(size_t) k], expected, 1.0) << f << " Hz";
            ++compared;
        }
        EXPECT_GT (compared, bins / 2);

        t.panel->toggleDelayReference();
        const double pathSamples = distance / VirtualVehicle::speedOfSound * fs;
        EXPECT_NEAR (t.panel->getDelayReferenceMs() * fs / 1000.0, pathSamples, 1.0);
        EXPECT_EQ (t.probe.delayDifference().getText(), "+0.00ms");
        EXPECT_TRUE (t.probe.delayButton().getButtonText().endsWith ("ms"));
    }
}

// After the microphone calibration (+120 dB) the speaker's response is drawn inside the Magnitude
// chart, where it is drawn uncalibrated: the offset raises the axis, not the curve. Y- then
// reaches past the uncalibrated +40 dB ceiling.
TEST (SoundMeterPanelTest, CalibrationOffsetKeepsTheMagnitudeCurveInsideItsChart)
{
    Rig t (oneSpeaker (120.0f, 18000.0f, 1.5, 30.0f), { 48000.0, 512, 2, 8 });
    t.panel->setSize (1176, 728);
    t.probe.setOutput (2);
    t.probe.setReference (true);
    t.probe.setGenerator (true);
    auto& chart = t.panel->getChart (2);
    ASSERT_EQ (chart.type, SMChartType::Magnitude);

    const auto drawnInside = [&chart] (const std::vector<float>& curve)
    {
        const auto plot = chart.plotArea();
        const int bins = (int) curve.size();
        int inside = 0, counted = 0;
        for (int k = 1; k < bins; ++k)
        {
            const double f = k * 24000.0 / bins;
            if (f < 200.0 || f > 15000.0)
                continue;
            const float y = chart.yForValue (curve[(size_t) k]);
            inside += y > (float) plot.getY() && y < (float) plot.getBottom() ? 1 : 0;
            ++counted;
        }
        return counted > 0 ? (double) inside / counted : 0.0;
    };

    for (const float offset : { 120.0f, 0.0f })
    {
        SCOPED_TRACE (offset);
        if (offset != 0.0f)
            t.panel->setCalibrationOffset (offset, true);
        else
            t.probe.offsetLabel().setText ("0", juce::sendNotificationSync);
        ASSERT_TRUE (measureUntilResult (t, 20.0));
        measureFor (t, 1.0);
        const auto& live = chart.getLiveSeries().data;
        ASSERT_FALSE (live.empty());
        EXPECT_GT (drawnInside (live), 0.95);
        EXPECT_NEAR (chart.viewYMax, 15.0f + offset, 1e-3);
    }

    t.panel->setCalibrationOffset (120.0f, true);
    for (int i = 0; i < 10; ++i)
        chart.zoomY (1.25f);
    EXPECT_GT (chart.viewYMax, 40.0f + 100.0f);
}

// With the generator off nothing reaches the analyser, and the Ref button does not change that.
TEST (SoundMeterPanelTest, GeneratorOffFeedsNoTransferFunction)
{
    Rig t (oneSpeaker (0.0f, 0.0f, 1.0, 40.0f));
    t.probe.setReference (true);
    EXPECT_FALSE (measureUntilResult (t, 6.0));
    EXPECT_FALSE (t.panel->getTransferEngine().hasNewResults());
    EXPECT_FALSE (t.panel->getAveragedSpectrum().empty());   // the spectrum goes on
}

// A measurement of silence (no microphone signal) shows no curve and no delay.
TEST (SoundMeterPanelTest, SilenceGivesNoCurve)
{
    Rig t (oneSpeaker (0.0f, 0.0f, 1.0), { 48000.0, 512, 2, 8 });
    t.probe.setOutput (9);   // "Out: 8": nothing is connected there
    t.probe.setGenerator (true);
    EXPECT_FALSE (measureUntilResult (t, 6.0));
    TransferFunctionEngine::Results published;
    t.panel->getTransferEngine().getResults (published);
    EXPECT_TRUE (published.valid);   // the analyser did publish: silence
    EXPECT_TRUE (t.panel->getLatestResult().magnitudeDb.empty());
    EXPECT_EQ (t.probe.delayButton().getButtonText(), "---.--ms");
    EXPECT_TRUE (t.panel->getChart (0).getLiveSeries().data.empty());   // the impulse chart draws nothing
    t.panel->storeMeasurement();
    EXPECT_TRUE (t.panel->getStoredTraces().empty());
}

namespace
{
/** Another screen's callback that feeds the engine's input analyser with a pure tone. */
struct OtherFeeder : juce::AudioIODeviceCallback
{
    explicit OtherFeeder (AudioEngine& e) : engine (e) {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // Silent: a callback fills its outputs, or the device plays what its buffer held.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill (outputs[c], outputs[c] + n, 0.0f);
        float block[4096];
        for (int i = 0; i < n && i < 4096; ++i, ++position)
            block[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979323846 * 1000.0 * (double) position / 48000.0);
        engine.inputAnalyser->pushSamples (block, std::min (n, 4096));
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    AudioEngine& engine;
    juce::int64 position = 0;
};
} // namespace

// The screen measures from its construction, but leaves the input analyser to another screen that
// feeds it: the analyser then holds that screen's tone alone, without the microphone's noise.
TEST (SoundMeterPanelTest, LeavesTheInputAnalyserToAnotherFeeder)
{
    Rig t (quietCar (80.0f));
    std::vector<float> spectrum;
    t.rig.renderSeconds (0.5);
    ASSERT_TRUE (t.engine.inputAnalyser->getLatest (spectrum));
    const int bin10k = (int) std::lround (10000.0 / (48000.0 / 2.0) * ((int) spectrum.size() - 1));
    EXPECT_GT (spectrum[(size_t) bin10k], -110.0f);   // the car's noise

    OtherFeeder other (t.engine);
    t.engine.addInputAnalyserFeeder();
    t.rig.deviceManager().addAudioCallback (&other);
    t.engine.inputAnalyser->reset();
    t.rig.renderSeconds (1.0);
    ASSERT_TRUE (t.engine.inputAnalyser->getLatest (spectrum));
    EXPECT_LT (spectrum[(size_t) bin10k], -110.0f);
    EXPECT_GT (spectrum[(size_t) std::lround (1000.0 / 24000.0 * ((int) spectrum.size() - 1))], -20.0f);

    t.rig.deviceManager().removeAudioCallback (&other);
    t.engine.removeInputAnalyserFeeder();
    t.rig.renderSeconds (0.5);
    ASSERT_TRUE (t.engine.inputAnalyser->getLatest (spectrum));
    EXPECT_GT (spectrum[(size_t) bin10k], -110.0f);

    // Stopped, it is no feeder any more: the engine feeds the analyser again when it plays.
    EXPECT_EQ (t.engine.getInputAnalyserFeederCount(), 1);
    t.panel->deactivate();
    t.panel->deactivate();
    EXPECT_EQ (t.engine.getInputAnalyserFeederCount(), 0);
    EXPECT_FALSE (t.panel->isRunning());
}

// Thirty simulated minutes at 48 kHz with the generator and both feeds: the audio path allocates
// nothing, and what the screen keeps stays bounded.
TEST (SoundMeterPanelTest, ThirtyMinutesKeepMemoryFlat)
{
    Rig t (oneSpeaker (80.0f, 16000.0f, 1.2, 30.0f));
    t.probe.setGenerator (true);
    t.probe.setAveraging (2, 4);   // FIFO 32
    t.panel->getChart (0).getTypeBox().setSelectedId (7, juce::sendNotificationSync);   // a spectrogram

    long allocations = 0;
    for (int second = 0; second < 30 * 60; ++second)
    {
        {
            ScopedAllocationCounter counter;
            t.rig.renderSeconds (1.0);
            allocations += counter.count();
        }
        t.panel->timerCallback();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ ((int) t.panel->getChart (0).getSpectrogramColumns().size(), SMChart::maxSpectrogramColumns);
    EXPECT_FALSE (t.panel->getLatestResult().impulse.empty());
}

// Behind another screen the meter goes on reading the level (the noise check needs it), but
// the spectrum and its charts wait until the screen is shown again, and then start afresh.
TEST (SoundMeterPanelTest, HiddenScreenKeepsTheLevelAndLeavesTheSpectrum)
{
    Rig t (quietCar (60.0f));
    t.panel->getChart (0).getTypeBox().setSelectedId (7, juce::sendNotificationSync);   // a spectrogram
    for (int i = 0; i < 20; ++i)
    {
        t.rig.renderSeconds (0.066);
        t.panel->timerCallback();
    }
    const auto shownSpectrum = t.panel->getAveragedSpectrum();
    const auto columns = t.panel->getChart (0).getSpectrogramColumns().size();
    ASSERT_FALSE (shownSpectrum.empty());
    ASSERT_GT (columns, 0u);

    EXPECT_EQ (t.panel->getTimerInterval(), SoundMeterPanel::tickMs);
    t.panel->setVisible (false);
    EXPECT_EQ (t.panel->getTimerInterval(), SoundMeterPanel::hiddenTickMs);
    t.panel->restartLevelAverage();
    for (int i = 0; i < 20; ++i)
    {
        t.rig.renderSeconds (0.066);
        t.panel->timerCallback();
    }
    EXPECT_GT (t.panel->averagedLevel().seconds, 1.0) << "the level is read while hidden";
    EXPECT_EQ (t.panel->getAveragedSpectrum(), shownSpectrum);
    EXPECT_EQ (t.panel->getChart (0).getSpectrogramColumns().size(), columns);

    // The read-out follows the level again as soon as it shows, before the next tick.
    const auto hiddenText = t.panel->getLevelText();
    t.panel->setCalibrationOffset (40.0f, true);
    t.rig.renderSeconds (0.066);
    t.panel->timerCallback();
    EXPECT_EQ (t.panel->getLevelText(), hiddenText);
    t.panel->setVisible (true);
    EXPECT_NEAR (t.panel->getLevelText().getFloatValue(), t.panel->currentSpl(), 0.051f) << t.panel->getLevelText();
    EXPECT_NE (t.panel->getLevelText(), hiddenText);
    EXPECT_EQ (t.panel->getTimerInterval(), SoundMeterPanel::tickMs);
    t.rig.renderSeconds (0.066);
    t.panel->timerCallback();
    // Afresh: the average is the newest spectrum alone, nothing of what came before hiding.
    std::vector<float> newest;
    ASSERT_TRUE (t.engine.inputAnalyser->getLatest (newest));
    MicCalibration::getInstance().applyToSpectrum (newest, 48000.0);
    EXPECT_EQ (t.panel->getAveragedSpectrum(), newest);
    EXPECT_EQ (t.panel->getChart (0).getSpectrogramColumns().size(), columns + 1);
}

//==============================================================================
namespace
{
/** A displayed result as the timer would keep it, with a given delay. */
DisplayedResult someResult (float delayMs)
{
    DisplayedResult d;
    d.impulse = { 0.0f, 1.0f, 0.5f, 0.0f };
    d.magnitudeDb = std::vector<float> (64, -3.0f);
    d.phaseDeg = std::vector<float> (64, 10.0f);
    d.coherence = std::vector<float> (64, 1.0f);
    d.groupDelayMs = std::vector<float> (64, 0.1f);
    d.delayMs = delayMs;
    d.peakIndex = 1.0f;
    return d;
}

/** Child i of a source row (0 swatch, 1 visibility, 2 name, 3 delay, 4 delete). */
template <class T>
T* rowPart (juce::Component& rows, int row, int part)
{
    auto* r = rows.getChildComponent (row);
    return r == nullptr ? nullptr : dynamic_cast<T*> (r->getChildComponent (part));
}
} // namespace

// STORE names stay unique after deletions; the row buttons act after their handler returned.
TEST (SoundMeterPanelTest, StoredTracesNamesColoursAndRows)
{
    Rig t (quietCar (40.0f));
    t.panel->storeMeasurement();   // nothing measured yet
    EXPECT_TRUE (t.panel->getStoredTraces().empty());

    for (int i = 0; i < 3; ++i)
    {
        t.probe.setLatest (someResult (1.0f + (float) i));
        t.panel->storeMeasurement();
    }
    const auto& traces = t.panel->getStoredTraces();
    ASSERT_EQ (traces.size(), 3u);
    const juce::uint32 colours[] = { 0xfffbbf24, 0xff34d399, 0xfff87171 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (traces[i].name, "Stored " + juce::String ((int) i + 1));
        EXPECT_EQ (traces[i].colour, colours[i]);
    }
    EXPECT_EQ (t.panel->getChart (0).getStoredSeries().size(), 3u);
    EXPECT_TRUE (t.panel->getChart (0).getStoredSeries().at ("Stored 2").isImpulse);
    EXPECT_EQ (t.probe.sourceRows().getNumChildComponents(), 4);
    EXPECT_EQ (rowPart<juce::Label> (t.probe.sourceRows(), 2, 3)->getText(), "2.00ms");

    // Deleting "Stored 1" through its row: posted, so the button outlives its own handler.
    auto* remove = rowPart<juce::TextButton> (t.probe.sourceRows(), 1, 4);
    ASSERT_NE (remove, nullptr);
    velq::test::click (*remove);
    EXPECT_EQ (traces.size(), 3u);
    velq::test::runPendingMessages();
    ASSERT_EQ (traces.size(), 2u);
    EXPECT_EQ (traces[0].name, "Stored 2");
    EXPECT_EQ (t.panel->getChart (1).getStoredSeries().count ("Stored 1"), 0u);

    // The next press gets a name of its own and the fourth colour.
    t.panel->storeMeasurement();
    ASSERT_EQ (traces.size(), 3u);
    EXPECT_EQ (traces[2].name, "Stored 4");
    EXPECT_EQ (traces[2].colour, 0xffa78bfau);
    EXPECT_EQ (t.panel->getChart (2).getStoredSeries().size(), 3u);

    // Ten clicks on a swatch run once through the row palette.
    for (int i = 0; i < 10; ++i)
    {
        auto* swatch = rowPart<juce::TextButton> (t.probe.sourceRows(), 1, 0);
        ASSERT_NE (swatch, nullptr);
        velq::test::click (*swatch);
        velq::test::runPendingMessages();
        EXPECT_EQ (traces[0].colour, SoundMeterPanel::rowPalette[(size_t) ((i + 2) % 10)]) << i;
    }
    EXPECT_EQ (t.panel->getChart (0).getStoredSeries().at ("Stored 2").colour, traces[0].colour);

    // The live row's swatch and delete do nothing; its "M" hides the live curve everywhere.
    velq::test::click (*rowPart<juce::TextButton> (t.probe.sourceRows(), 0, 0));
    velq::test::click (*rowPart<juce::TextButton> (t.probe.sourceRows(), 0, 4));
    velq::test::runPendingMessages();
    EXPECT_EQ (traces.size(), 3u);
    velq::test::click (*rowPart<juce::TextButton> (t.probe.sourceRows(), 0, 1));

    // A stored row's "S" hides its series; an index that no longer exists does nothing.
    velq::test::click (*rowPart<juce::TextButton> (t.probe.sourceRows(), 2, 1));
    EXPECT_FALSE (traces[1].visible);
    EXPECT_FALSE (t.panel->getChart (0).getStoredSeries().at ("Stored 3").visible);
    t.panel->deleteStored (7);
    t.panel->cycleStoredColour (-1);
    EXPECT_EQ (traces.size(), 3u);
}

TEST (SoundMeterPanelTest, DelayReferenceAndDifferenceColours)
{
    Rig t (quietCar (40.0f));
    t.probe.setLatest (someResult (2.0f));
    t.panel->toggleDelayReference();
    EXPECT_EQ (t.panel->getDelayReferenceMs(), 2.0f);
    EXPECT_EQ (t.panel->getChart (0).getReferenceDelay(), 2.0f);
    t.panel->toggleDelayReference();
    EXPECT_EQ (t.panel->getDelayReferenceMs(), -1.0f);
    EXPECT_EQ (t.probe.delayDifference().getText(), "---");

    EXPECT_EQ (delayDifferenceColour (0.05f), 0xff34d399u);
    EXPECT_EQ (delayDifferenceColour (1.0f), 0xfffbbf24u);
    EXPECT_EQ (delayDifferenceColour (-0.5f), 0xfff87171u);
}

TEST (SoundMeterPanelTest, ControlsAndLayout)
{
    Rig t (quietCar (40.0f));
    t.panel->timerCallback();
    // Not calibrated: the reading is digital.
    EXPECT_TRUE (t.panel->getLevelText().endsWith (" dBFS(A)")) << t.panel->getLevelText();

    // The reference gain is limited to +-40 dB.
    t.probe.gainLabel().setText ("50dB", juce::sendNotificationSync);
    EXPECT_EQ (t.probe.gainLabel().getText(), "40.00dB");
    EXPECT_NEAR (t.probe.referenceGain(), 100.0f, 1e-3f);
    t.probe.gainLabel().setText ("-200", juce::sendNotificationSync);
    EXPECT_EQ (t.probe.gainLabel().getText(), "-40.00dB");

    t.panel->setSize (1200, 700);
    t.probe.layoutBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (t.panel->getChart (0).isVisible());
    EXPECT_FALSE (t.panel->getChart (1).isVisible());
    EXPECT_EQ (t.panel->getChart (0).getHeight(), 700 - 56);
    EXPECT_EQ (t.panel->getChart (0).getWidth(), 1200 - 170);
    t.probe.layoutBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (t.panel->getChart (1).isVisible());
    EXPECT_FALSE (t.panel->getChart (2).isVisible());

    t.panel->setSize (150, 400);
    EXPECT_EQ (t.panel->getChart (0).getWidth(), 0);
}


TEST (SoundMeterPanelTest, TypedOffsetsThatAreNoNumberKeepTheirValuesAndHugeOnesAreLimited)
{
    Rig t (quietCar (40.0f));
    t.panel->setCalibrationOffset (3.0f, true);
    t.probe.gainLabel().setText ("6", juce::sendNotificationSync);
    ASSERT_EQ (t.probe.magnitudeOffsetDb(), 3.0f);
    ASSERT_EQ (t.probe.referenceGainDb(), 6.0f);

    for (const char* text : { "abc", "", "dB", "-", "1,5dB", "12abc" })
    {
        SCOPED_TRACE (juce::String ("\"") + text + "\"");
        t.probe.offsetLabel().setText (text, juce::sendNotificationSync);
        EXPECT_EQ (t.probe.magnitudeOffsetDb(), 3.0f);
        EXPECT_EQ (t.probe.offsetLabel().getText(), "3.00dB") << "the previous value is shown again";
        t.probe.gainLabel().setText (text, juce::sendNotificationSync);
        EXPECT_EQ (t.probe.referenceGainDb(), 6.0f);
        EXPECT_EQ (t.probe.gainLabel().getText(), "6.00dB");
        EXPECT_NEAR (t.probe.referenceGain(), std::pow (10.0f, 6.0f / 20.0f), 1e-5f);
    }

    struct Case { const char* text; float offset, gain; };
    const Case cases[] = { { "-1e9", -200.0f, -40.0f }, { "99999", 200.0f, 40.0f }, { "-2.5 dB", -2.5f, -2.5f },
                           { "1e999", 200.0f, 40.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        t.probe.offsetLabel().setText (c.text, juce::sendNotificationSync);
        EXPECT_EQ (t.probe.magnitudeOffsetDb(), c.offset);
        t.probe.gainLabel().setText (c.text, juce::sendNotificationSync);
        EXPECT_EQ (t.probe.referenceGainDb(), c.gain);
        EXPECT_TRUE (std::isfinite (t.probe.referenceGain()));
    }
}

// "Out: N" is the device's output N whatever else is enabled; a generator on an output that is
// not enabled is switched off with the reason, and another output never plays in its place.
TEST (SoundMeterPanelTest, OutNIsTheDevicesOutputNWhateverElseIsEnabled)
{
    using velq::test::OutputChoiceCase;
    velq::test::forEachOutputChoice ([] (const OutputChoiceCase& c)
    {
        Rig t (velq::test::speakerOnOut2Only(), velq::test::optionsFor (c));
        t.probe.setOutput (velq::test::outputItemId (c));
        t.probe.setGenerator (true);
        t.rig.renderSeconds (0.5);
        const float level = averageReading (t, 8);
        const bool refused = c.outcome == OutputChoiceCase::Outcome::refused;
        EXPECT_EQ (t.probe.generatorSwitchedOn(), ! refused);
        EXPECT_EQ (t.probe.outputNotice(), refused ? velq::test::notEnabledText (c.chosen) : juce::String());
        if (c.outcome == OutputChoiceCase::Outcome::heard)
        {
            EXPECT_GT (level, -70.0f);
        }
        else
        {
            EXPECT_LT (level, -90.0f);
        }
    });
}

// The generator's output switched off on the Device screen while it plays: nothing plays on any
// other output, and the screen says so at its next reading, or as it is shown again after the
// meter was stopped behind another screen, without the switch or box touched.
TEST (SoundMeterPanelTest, GeneratorWhoseOutputIsDisabledWhilePlayingStopsAndSaysSo)
{
    struct Case { const char* name; int firstOutput, numOutputs; bool stoppedBehindAnotherScreen; };
    const Case cases[] = { { "Out 1 left on", 0, 1, false },
                           { "Out 3 on after it", 2, 6, false },
                           { "Out 1 left on, the meter stopped and shown again", 0, 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig t (velq::test::speakerOnOut2Only());
        t.probe.setOutput (3);   // "Out: 2"
        t.probe.setGenerator (true);
        t.rig.renderSeconds (0.5);
        ASSERT_GT (averageReading (t, 4), -70.0f);

        // The Device screen in front: the meter hidden (and, leaving, stopped).
        if (c.stoppedBehindAnotherScreen)
        {
            t.panel->setVisible (false);
            t.panel->stop();
        }
        auto& dm = t.engine.getDeviceManager();
        auto setup = dm.getAudioDeviceSetup();
        setup.outputChannels.clear();
        setup.outputChannels.setRange (c.firstOutput, c.numOutputs, true);
        ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());

        if (c.stoppedBehindAnotherScreen)
        {
            t.panel->setVisible (true);
        }
        else
        {
            t.rig.renderSeconds (0.066);
            t.panel->timerCallback();
        }
        EXPECT_FALSE (t.probe.generatorSwitchedOn());
        EXPECT_EQ (t.probe.outputNotice(), velq::test::notEnabledText (1));
        if (c.stoppedBehindAnotherScreen)
            t.panel->start();
        t.rig.renderSeconds (0.5);
        EXPECT_LT (averageReading (t, 8), -90.0f);
        EXPECT_EQ (t.probe.outputNotice(), velq::test::notEnabledText (1));

        // Enabled again, the notice goes; the generator waits for the user.
        setup.outputChannels.setRange (0, 8, true);
        ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
        t.rig.renderSeconds (0.066);
        t.panel->timerCallback();
        EXPECT_EQ (t.probe.outputNotice(), juce::String());
        EXPECT_FALSE (t.probe.generatorSwitchedOn());
    }
}

// The generator's output switched off on the Device screen while it plays (the screen runs on
// behind the others): the generator stops with the reason on the Sound Meter's next tick, rather
// than staying switched on over silence.
TEST (SoundMeterPanelTest, AGeneratorWhoseOutputIsSwitchedOffMeanwhileStopsAndSaysWhy)
{
    Rig t (velq::test::speakerOnOut2Only(), { 48000.0, 512, 2, 8 });
    t.probe.setOutput (3);   // "Out: 2"
    t.probe.setGenerator (true);
    t.rig.renderSeconds (0.5);
    EXPECT_GT (averageReading (t, 8), -70.0f);

    auto& devices = t.engine.getDeviceManager();
    auto setup = devices.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setBit (1, false);
    const auto error = devices.setAudioDeviceSetup (setup, true);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_FALSE (devices.getCurrentAudioDevice()->getActiveOutputChannels()[1]);

    t.panel->timerCallback();
    EXPECT_FALSE (t.probe.generatorSwitchedOn());
    EXPECT_EQ (t.probe.outputNotice(), velq::test::notEnabledText (1));
}
