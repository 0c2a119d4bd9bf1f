#include "core/LevelHelpers.h"
#include "core/SpectrumAnalyser.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/SplMeasurement.h"
#include "panels/response/TargetCurves.h"
#include "support/CalibrationSounds.h"
#include "support/CallbackChecks.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using Scene = VirtualVehicle::Scene;

/** The screen on the engine, the engine (its own callback registered, as in the program) on
    the Virtual Vehicle with a manual clock. */
struct Rig
{
    explicit Rig (const Scene& scene, VirtualVehicleRig::Options options = {})
    {
        engine.initialiseDevice();
        rig = std::make_unique<VirtualVehicleRig> (engine.getDeviceManager(), scene, options);
        panel = std::make_unique<SPLPanel> (engine);
        panel->setSize (1176, 728);
    }

    ~Rig()
    {
        panel.reset();
        rig.reset();
        engine.shutdownDevice();
    }

    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
    std::unique_ptr<SPLPanel> panel;
};

/** A quiet cabin: no speakers, no noise, no tail; only what the test adds reaches the microphone. */
Scene emptyCabin()
{
    Scene s;
    s.noiseDbSpl = VirtualVehicle::noNoise;
    s.micDbfsAt94DbSpl = -26.0f;
    return s;
}

Scene withCalibrator (float dbSpl)
{
    auto s = emptyCabin();
    s.calibratorDbSpl = dbSpl;
    return s;
}

/** Renders a little more than the one-second level window, then runs one tick. */
void measureFor (Rig& r, double seconds = 1.2)
{
    r.rig->renderSeconds (seconds);
    r.panel->timerCallback();
}

/** The SPL the read-out shows. */
double shownSpl (SPLPanel& panel)
{
    return panel.getSplText().fromFirstOccurrenceOf ("SPL: ", false, false).getDoubleValue();
}

/** Calibrates the screen against a 94 dB SPL calibrator, as an installer would. */
void calibrateAt94 (Rig& r)
{
    r.rig->vehicle().setScene (withCalibrator (94.0f));
    if (! r.panel->isRunning())
        r.panel->toggleStart();
    measureFor (r);
    r.panel->getRefSplSlider().setValue (94.0, juce::sendNotificationSync);
    r.panel->calibrate();
}
} // namespace

//==============================================================================
TEST (SplMeasurement, SmoothingItems)
{
    const float expected[] = { 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f, 0.0f };
    for (int id = 0; id <= 6; ++id)
        EXPECT_FLOAT_EQ (SplMeasurement::smoothingOctavesForItem (id), expected[id]) << id;
}

TEST (SplMeasurement, DisplayedSpectrumBlendsOrIsReplaced)
{
    std::vector<float> displayed;
    SplMeasurement::blendIntoDisplayed (displayed, std::vector<float> (8, -10.0f), 48000.0, 0.0f, SplMeasurement::Basis::ratio);
    EXPECT_EQ (displayed, std::vector<float> (8, -10.0f));

    SplMeasurement::blendIntoDisplayed (displayed, std::vector<float> (8, -20.0f), 48000.0, 0.0f, SplMeasurement::Basis::ratio);
    for (float v : displayed)
        EXPECT_FLOAT_EQ (v, -12.0f);   // 0.8 old + 0.2 new

    // Another length (the transfer function's) replaces the old spectrum.
    SplMeasurement::blendIntoDisplayed (displayed, std::vector<float> (5, -3.0f), 48000.0, 0.0f, SplMeasurement::Basis::ratio);
    EXPECT_EQ (displayed, std::vector<float> (5, -3.0f));

    // The fresh spectrum is smoothed in frequency before it is blended: a ratio as its mean
    // over the band, a microphone's spectrum as the band's power.
    std::vector<float> spiky (64, 0.0f);
    spiky[40] = 20.0f;
    auto expected = spiky;
    smoothOctaveFraction (expected, 48000.0, 1.0f / 3.0f);
    std::vector<float> fresh;
    SplMeasurement::blendIntoDisplayed (fresh, spiky, 48000.0, 1.0f / 3.0f, SplMeasurement::Basis::ratio);
    EXPECT_EQ (fresh, expected);

    expected = spiky;
    std::vector<double> scratch;
    SpectrumAnalyser::toBandLevels (expected, 1.0f / 3.0f, scratch);
    fresh.clear();
    SplMeasurement::blendIntoDisplayed (fresh, spiky, 48000.0, 1.0f / 3.0f, SplMeasurement::Basis::power);
    EXPECT_EQ (fresh, expected);
}

TEST (SplMeasurement, TargetOverlayAndFunction)
{
    const std::vector<float> freqs { 100.0f, 1000.0f, 10000.0f }, levels { 4.0f, 2.0f, -6.0f };
    EXPECT_EQ (SplMeasurement::targetOverlay (freqs, levels, -30.0f), (std::vector<float> { -28.0f, -30.0f, -38.0f }));
    EXPECT_TRUE (SplMeasurement::targetOverlay (freqs, { 1.0f }, -30.0f).empty());
    EXPECT_TRUE (SplMeasurement::targetOverlay ({}, {}, -30.0f).empty());

    const auto applied = SplMeasurement::targetFunction (freqs, levels);
    EXPECT_FLOAT_EQ (applied (550.0f), 3.0f);
    EXPECT_FLOAT_EQ (applied (20000.0f), -6.0f);
    const auto fallback = SplMeasurement::targetFunction (freqs, { 1.0f, 2.0f });
    EXPECT_FLOAT_EQ (fallback (8000.0f), defaultLiveTarget (8000.0f));
}

TEST (SplMeasurement, Texts)
{
    EXPECT_EQ (SplMeasurement::splText (-35.04f, true, 120.0f), "SPL: 85.0 dBSPL  (-35.0 dBFS)");
    // Without a calibration the level is digital, whatever offset is left over.
    EXPECT_EQ (SplMeasurement::splText (-54.44f, false, 0.0f), "Mic: -54.4 dBFS  (uncalibrated)");
    EXPECT_EQ (SplMeasurement::splText (-54.44f, false, 120.0f), "Mic: -54.4 dBFS  (uncalibrated)");
    EXPECT_EQ (SplMeasurement::scoreText (true, 87.9f), "Harman Score: 87 / 100");
    EXPECT_EQ (SplMeasurement::scoreText (false, 100.0f), "Harman Score: --  (no signal)");
    EXPECT_TRUE (SplMeasurement::hasSignal (-80.0f));
    EXPECT_FALSE (SplMeasurement::hasSignal (-80.1f));
    EXPECT_FALSE (SplMeasurement::hasSignal (std::nanf ("")));
}

//==============================================================================
TEST (SPLPanel, CalibratedFromA94DbCalibratorAToneAt85DbReads85)
{
    Rig r (withCalibrator (94.0f));
    calibrateAt94 (r);
    EXPECT_NEAR (r.panel->getCalOffsetDb(), 94.0f + 26.0f, 0.05f);
    // The text says which level the offset was taken at.
    EXPECT_EQ (r.panel->getCalText(), "Cal offset: " + juce::String (r.panel->getCalOffsetDb(), 1) + " dB  (at "
                                           + juce::String (r.panel->getLastDbfs(), 1) + " dBFS)");
    EXPECT_NEAR (r.panel->getLastDbfs(), -26.0f, 0.1f);
    r.panel->setSize (1100 - 264, 700);   // the narrowest main window's screen
    EXPECT_TRUE (velq::test::labelTextFits (r.panel->getCalLabel()));

    r.rig->vehicle().setScene (withCalibrator (85.0f));
    measureFor (r);
    EXPECT_NEAR (shownSpl (*r.panel), 85.0, 0.3) << r.panel->getSplText();
    EXPECT_TRUE (r.panel->getSplText().startsWith ("SPL: 85.0 dBSPL")) << r.panel->getSplText();
}

TEST (SPLPanel, PinkNoiseAtAKnownSplReadsWithin1Db)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        float noiseDbSpl;      // the cabin's own pink noise
        bool speaker;          // the screen's pink noise through one flat speaker
        double levelPercent;
    } cases[] = {
        { "background noise 70 dB", 48000.0, 70.0f, false, 25.0 },
        { "background noise 55 dB at 44.1 kHz", 44100.0, 55.0f, false, 25.0 },
        { "the screen's noise, 50 %", 48000.0, VirtualVehicle::noNoise, true, 50.0 },
        { "the screen's noise, 80 %", 48000.0, VirtualVehicle::noNoise, true, 80.0 },
    };
    for (const auto& c : cases)
    {
        VirtualVehicleRig::Options options;
        options.sampleRate = c.sampleRate;
        Rig r (withCalibrator (94.0f), options);
        calibrateAt94 (r);

        auto scene = emptyCabin();
        scene.noiseDbSpl = c.noiseDbSpl;
        double expected = c.noiseDbSpl;
        if (c.speaker)
        {
            VirtualVehicle::Speaker sp;
            sp.output = 0;
            sp.splAtFullScaleDb = 94.0f;
            scene.speakers = { sp };
            // A full-scale sine (-3.01 dBFS RMS) reads splAtFullScaleDb.
            const double gain = std::pow (c.levelPercent / 100.0, 2.0);
            expected = sp.splAtFullScaleDb + AudioEngine::pinkNoiseReferenceRms() + 20.0 * std::log10 (gain)
                       + 20.0 * std::log10 (std::sqrt (2.0));
        }
        r.panel->getLevelSlider().setValue (c.levelPercent, juce::sendNotificationSync);
        r.rig->vehicle().setScene (scene);
        measureFor (r, 2.5);
        EXPECT_NEAR (shownSpl (*r.panel), expected, 1.0) << c.what << ": " << r.panel->getSplText();
    }
}

TEST (SPLPanel, SilenceScoresNoSignalAndCannotCalibrate)
{
    Rig r (emptyCabin());
    r.panel->setCalibration (112.5f, true);
    EXPECT_FALSE (r.panel->getGauge().scored) << "before Start nothing has been measured";
    r.panel->toggleStart();
    measureFor (r);
    for (int i = 0; i < 3; ++i)
        measureFor (r, 0.2);

    EXPECT_FALSE (r.panel->hasSignal());
    EXPECT_EQ (r.panel->getScoreText(), "Harman Score: --  (no signal)");
    EXPECT_EQ (r.panel->getGauge().score, 0.0f);
    EXPECT_FALSE (r.panel->getGauge().scored);

    // Before, the offset would have become 94 - (-200) dB.
    r.panel->calibrate();
    EXPECT_EQ (r.panel->getCalOffsetDb(), 112.5f);
    EXPECT_TRUE (r.panel->getCalText().contains ("too quiet")) << r.panel->getCalText();
    EXPECT_EQ (r.panel->getCalColour(), juce::Colour (0xffff453a));
}

TEST (SPLPanel, ADeviceThatStopsLeavesNoStaleReading)
{
    Rig r (withCalibrator (94.0f));
    r.panel->toggleStart();
    measureFor (r);
    ASSERT_EQ (r.panel->getSplText(), "Mic: -26.0 dBFS  (uncalibrated)");

    r.engine.getDeviceManager().closeAudioDevice();
    for (int i = 0; i < 5; ++i)
        r.panel->timerCallback();
    EXPECT_EQ (r.panel->getSplText(), "Mic: -- dBFS  (no input)");
    EXPECT_EQ (r.panel->getScoreText(), "Harman Score: --  (no signal)");
    EXPECT_EQ (r.panel->getGauge().score, 0.0f);
    r.panel->calibrate();
    EXPECT_EQ (r.panel->getCalOffsetDb(), 0.0f);
    EXPECT_TRUE (r.panel->getCalText().contains ("too quiet"));
}

TEST (SPLPanel, CalibrationNeedsASignalAboveMinus80Dbfs)
{
    // The microphone reads 94 dB SPL as -26 dBFS: 35 dB SPL is -85 dBFS, 50 dB SPL -70 dBFS.
    for (const auto& [calibratorSpl, accepted] : { std::pair (35.0f, false), std::pair (50.0f, true) })
    {
        Rig r (withCalibrator (calibratorSpl));
        r.panel->setCalibration (110.0f, true);
        r.panel->toggleStart();
        measureFor (r);
        r.panel->getRefSplSlider().setValue (50.0, juce::sendNotificationSync);   // the slider's lowest
        r.panel->calibrate();
        if (accepted)
        {
            EXPECT_NEAR (r.panel->getCalOffsetDb(), 50.0f + 70.0f, 0.05f);
        }
        else
        {
            EXPECT_EQ (r.panel->getCalOffsetDb(), 110.0f) << "the earlier offset stays";
            EXPECT_TRUE (r.panel->getCalText().contains ("too quiet")) << r.panel->getCalText();
        }
    }
}

// Calibrate takes the reference SPL only from a calibrator's tone: pink noise, cabin noise or
// music is refused with what was heard, and the earlier offset stays (pink noise at 65 dB once
// became the 114 dB reference, reading 48 dB high).
TEST (SPLPanel, CalibrateTakesOnlyACalibratorsTone)
{
    for (const auto& c : velq::test::notACalibratorCases())
    {
        SCOPED_TRACE (c.name);
        Rig r (c.scene);
        velq::test::MusicLike music;
        if (c.music)
            r.engine.getDeviceManager().addAudioCallback (&music);
        r.panel->setCalibration (112.5f, true);
        r.panel->toggleStart();
        measureFor (r);
        ASSERT_GE (r.panel->getLastDbfs(), -80.0f) << "loud enough for the level rule alone";
        r.panel->getRefSplSlider().setValue (114.0, juce::sendNotificationSync);
        r.panel->calibrate();

        EXPECT_EQ (r.panel->getCalOffsetDb(), 112.5f) << "the earlier offset stays";
        const auto text = r.panel->getCalText();
        velq::test::expectRefusal (text, c, " Previous calibration kept.");
        EXPECT_EQ (r.panel->getCalColour(), juce::Colour (0xffff453a));
        r.panel->deactivate();
        if (c.music)
            r.engine.getDeviceManager().removeAudioCallback (&music);
    }

    // A 114 dB calibrator on a microphone that reads 94 dB SPL as -26 dBFS.
    auto scene = velq::test::calibrationCabin();
    scene.calibratorDbSpl = 114.0f;
    Rig r (scene);
    r.panel->setCalibration (112.5f, true);
    r.panel->toggleStart();
    measureFor (r);
    r.panel->getRefSplSlider().setValue (114.0, juce::sendNotificationSync);
    r.panel->calibrate();
    EXPECT_NEAR (r.panel->getCalOffsetDb(), 120.0f, 0.1f);
    EXPECT_TRUE (r.panel->getCalText().startsWith ("Cal offset: 120.0 dB")) << r.panel->getCalText();
    EXPECT_EQ (r.panel->getCalColour(), juce::Colour (0xff30d158));
    measureFor (r, 0.2);
    EXPECT_NEAR (shownSpl (*r.panel), 114.0, 0.1) << r.panel->getSplText();
}

TEST (SPLPanel, CalibrateBeforeAnyReadingIsRefused)
{
    Rig r (withCalibrator (94.0f));
    r.panel->calibrate();
    EXPECT_EQ (r.panel->getCalOffsetDb(), 0.0f);
    EXPECT_TRUE (r.panel->getCalText().contains ("too quiet"));
}

TEST (SPLPanel, ScoreFollowsTheAppliedTarget)
{
    auto scene = emptyCabin();
    VirtualVehicle::Speaker sp;
    sp.output = 0;
    scene.speakers = { sp };
    Rig r (scene);
    r.panel->getLevelSlider().setValue (100.0, juce::sendNotificationSync);
    r.panel->toggleStart();
    for (int i = 0; i < 12; ++i)
        measureFor (r, 0.2);

    // The trace is the noise's band levels, flat through a flat speaker: a flat target scores
    // near 100, one falling 3 dB per octave (the noise's level per bin) clearly less.
    std::vector<float> freqs, tilt, flat;
    for (float f = 20.0f; f <= 20000.0f; f *= 1.05f)
    {
        freqs.push_back (f);
        tilt.push_back (-3.0f * std::log2 (f / 1000.0f));
        flat.push_back (0.0f);
    }
    r.panel->setTargetCurve (freqs, flat);
    measureFor (r, 0.2);
    ASSERT_TRUE (r.panel->hasSignal());
    const float matching = r.panel->getHarmanScore();
    EXPECT_GT (matching, 90.0f);
    EXPECT_EQ (r.panel->getGauge().score, matching);
    EXPECT_EQ (r.panel->getScoreText(), "Harman Score: " + juce::String ((int) matching) + " / 100");

    r.panel->setTargetCurve (freqs, tilt);
    measureFor (r, 0.2);
    EXPECT_LT (r.panel->getHarmanScore(), matching - 15.0f);

    // Until the user sets it, the target level follows the trace's third-octave level at 1 kHz
    // (the slider's step is 0.5 dB), its range grown to hold it.
    const auto& s = r.panel->getSmoothedSpectrum();
    const double at1k = bandAverageDb (s, 48000.0 * 0.5 / (double) s.size(), 1000.0f, 1.0f / 3.0f);
    ASSERT_LT (at1k, -20.0) << "a spectrum of the noise was read";
    const double level = r.panel->getTargetLevelSlider().getValue();
    EXPECT_NEAR (level, at1k, 0.25 + 1e-4);
    EXPECT_LE (r.panel->getTargetLevelSlider().getMinimum(), level);
    EXPECT_EQ (r.panel->getTargetLevelText(), "Target Lvl: " + juce::String (level, 1) + " dB");
}

// The default car read uncalibrated: its 1 kHz band lies far below the slider's usual floor;
// the automatic target level still sits on it, so the overlay is drawn on the curve.
TEST (SPLPanel, AutomaticTargetLevelSitsOnTheMeasuredLevelBeyondTheSlidersUsualRange)
{
    Rig r (VirtualVehicle::Scene::defaultCar());
    std::vector<float> freqs { 20.0f, 1000.0f, 20000.0f }, flat { 0.0f, 0.0f, 0.0f };
    r.panel->setTargetCurve (freqs, flat);
    r.panel->toggleStart();
    measureFor (r);
    ASSERT_TRUE (r.panel->hasSignal());

    const auto& s = r.panel->getSmoothedSpectrum();
    ASSERT_FALSE (s.empty());
    const float at1k = bandAverageDb (s, 48000.0 * 0.5 / (double) s.size(), 1000.0f, 1.0f / 3.0f);
    ASSERT_LT (at1k, -60.0f) << "the case: below the slider's usual floor";
    auto& slider = r.panel->getTargetLevelSlider();
    EXPECT_NEAR (slider.getValue(), at1k, 1.5);
    EXPECT_LE (slider.getMinimum(), slider.getValue());
    EXPECT_EQ (r.panel->getTargetLevelText(), "Target Lvl: " + juce::String (slider.getValue(), 1) + " dB");

    // The overlay passes 1 kHz at that level.
    const auto& target = r.panel->getDisplay().getTargetLevels();
    ASSERT_EQ (target.size(), freqs.size());
    EXPECT_NEAR (target[1], slider.getValue(), 1.0e-4);

    // The user can still move it anywhere in the grown range, and the automatic level is not redone.
    // (An automatic level that already sits on the floor is moved to the top: a move that changes nothing is none.)
    slider.setValue (slider.getValue() == slider.getMinimum() ? slider.getMaximum() : slider.getMinimum(), juce::sendNotificationSync);
    const double chosen = slider.getValue();
    measureFor (r, 0.4);
    EXPECT_EQ (slider.getValue(), chosen);
}

// The default car under pink noise scores alike in the default view and in "Transfer Fn" (the
// default view rated the noise's fall per bin: 46 against 75), for the flat and the "Harman
// In-Car" curves; in both views the target is drawn through the trace's level at 1 kHz.
TEST (SPLPanel, BothViewsScoreTheSameCarAlikeWithTheTargetOnTheTrace)
{
    const auto grid = targetCurveGrid();
    for (const auto curve : { TargetCurveId::flat, TargetCurveId::harmanInCar })
    {
        SCOPED_TRACE ((int) curve);
        Rig r (VirtualVehicle::Scene::defaultCar());
        r.panel->setTargetCurve (grid, computeTargetCurve ((int) curve, 0.0f, grid, {}, {}));
        r.panel->toggleStart();

        std::array<float, 2> scores {};
        for (const bool transfer : { false, true })
        {
            if (transfer)
                velq::test::click (r.panel->getTransferButton());
            for (int i = 0; i < 20; ++i)   // four seconds: the blend and the transfer average settle
            {
                if (transfer)
                    ASSERT_TRUE (velq::test::waitUntil ([&] { return r.engine.transferEngine->hasNewResults(); },
                                                        [&] { r.rig->renderSeconds (0.05); }));
                measureFor (r, 0.2);
            }
            ASSERT_TRUE (r.panel->hasSignal());
            scores[transfer ? 1 : 0] = r.panel->getHarmanScore();

            const auto& trace = r.panel->getSmoothedSpectrum();
            const float at1k = SplMeasurement::levelAt1kHz (trace, 48000.0);
            const auto& drawn = r.panel->getDisplay().getTargetLevels();
            ASSERT_EQ (drawn.size(), grid.size());
            const float shape1k = interpolateTable (grid, computeTargetCurve ((int) curve, 0.0f, grid, {}, {}), 1000.0f);
            EXPECT_NEAR (interpolateTable (grid, drawn, 1000.0f) - shape1k, at1k, 0.5) << "transfer " << transfer;
        }
        EXPECT_NEAR (scores[0], scores[1], 5.0f);
    }
}

TEST (SPLPanel, TransferModeShowsThePathsGainAgainstTheNoise)
{
    auto scene = emptyCabin();
    VirtualVehicle::Speaker sp;
    sp.output = 0;
    sp.splAtFullScaleDb = 94.0f;
    scene.speakers = { sp };
    Rig r (scene);
    velq::test::click (r.panel->getTransferButton());
    r.panel->toggleStart();
    ASSERT_TRUE (r.engine.isCaptureAcquired());

    // The transfer function's worker publishes on its own thread.
    ASSERT_TRUE (velq::test::waitUntil ([&] { return r.engine.transferEngine->hasNewResults(); },
                                        [&] { r.rig->renderSeconds (0.05); }));
    r.panel->timerCallback();

    // A full-scale sine reads 94 dB SPL, -26 dBFS RMS on the microphone: a gain of
    // -26 + 3.01 dB from the generated noise to the input, flat.
    const auto& s = r.panel->getSmoothedSpectrum();
    ASSERT_GT (s.size(), 100u);
    const double binWidth = 48000.0 * 0.5 / (double) s.size();
    for (float f : { 200.0f, 1000.0f, 5000.0f })
        EXPECT_NEAR (s[(size_t) (f / binWidth)], -26.0 + 3.01, 1.0) << f;
    EXPECT_TRUE (r.panel->hasSignal());
    r.panel->deactivate();
    EXPECT_FALSE (r.engine.isCaptureAcquired());
}

TEST (SPLPanel, RunningSwitchesTheEngineAndStopRestoresIt)
{
    Rig r (emptyCabin());
    EXPECT_FLOAT_EQ (r.engine.getOutputGain(), 0.0625f);   // 25 % at construction
    EXPECT_EQ (r.panel->getLevelText(), formatLevelPercent (25.0));

    r.engine.setEq31Enabled (true);
    r.panel->toggleStart();
    EXPECT_TRUE (r.engine.isPlaying());
    EXPECT_EQ (r.engine.getMode(), AudioEngine::modePinkNoise);
    EXPECT_FALSE (r.engine.isEq31Enabled());
    EXPECT_FALSE (r.engine.isCrossoverEnabled());
    EXPECT_EQ (r.panel->getStartButton().getButtonText(), "Stop");

    velq::test::click (r.panel->getTransferButton());
    EXPECT_TRUE (r.engine.isCaptureAcquired());

    r.panel->deactivate();
    EXPECT_FALSE (r.engine.isPlaying());
    EXPECT_FALSE (r.engine.isCaptureAcquired());
    EXPECT_TRUE (r.engine.isEq31Enabled());
    EXPECT_FALSE (r.engine.isCrossoverEnabled());
    EXPECT_EQ (r.panel->getStartButton().getButtonText(), "Start");
    r.panel->deactivate();   // idle: nothing
    EXPECT_TRUE (r.engine.isEq31Enabled());

    r.panel->getLevelSlider().setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (r.engine.getOutputGain(), 0.0025f);
}

TEST (SPLPanel, CalibrationFromTheReferenceLevelScreen)
{
    Rig r (emptyCabin());
    r.panel->setCalibration (118.25f, true);
    EXPECT_EQ (r.panel->getCalOffsetDb(), 118.25f);
    EXPECT_EQ (r.panel->getCalText(), "Cal offset: 118.3 dB  (Reference Level)");
    EXPECT_EQ (r.panel->getCalColour(), juce::Colour (0xff30d158));

    r.panel->setCalibration (118.25f, false);
    EXPECT_EQ (r.panel->getCalOffsetDb(), 0.0f);
    EXPECT_EQ (r.panel->getCalText(), "Not calibrated");
}

TEST (SPLPanel, TheAudioCallbackAllocatesNothing)
{
    Rig r (withCalibrator (94.0f));
    r.panel->toggleStart();
    std::vector<std::vector<float>> outputs (2, std::vector<float> (8192, 1.0f));
    EXPECT_EQ (velq::test::allocationsInCallback (*r.panel, outputs), 0);
    for (const auto& o : outputs)
        for (float v : o)
            ASSERT_EQ (v, 0.0f);
    r.panel->deactivate();
}

TEST (SPLPanel, LayoutKeepsTheDialOnTheChartAndNoneWithoutOne)
{
    Rig r (emptyCabin());
    r.panel->setSize (1176, 728);
    const auto chart = r.panel->getDisplay().getBounds();
    const auto dial = r.panel->getGauge().getBounds();
    EXPECT_EQ (chart.getY(), 6 + 38 + 30 + 4);
    EXPECT_EQ (dial.getWidth(), 2 * 644 / 5);   // the chart is 644 high
    EXPECT_EQ (dial.getX(), 1176 - 16 - dial.getWidth());
    EXPECT_EQ (dial.getY(), chart.getY() + 10);

    r.panel->setSize (1176, 60);
    EXPECT_TRUE (r.panel->getGauge().getBounds().isEmpty());
    const auto image = velq::test::render (*r.panel);   // nothing to draw, nothing to divide by
    EXPECT_EQ (image.getWidth(), 1176);
}
