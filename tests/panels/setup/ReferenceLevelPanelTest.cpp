/*
 * Tests the reference-level setup screen end to end: each case builds the screen on a real
 * AudioEngine whose device is the Virtual Vehicle rig, drives it through its buttons, sliders and
 * combo box via ReferenceLevelPanelProbe, and then checks the engine, the settings object and the
 * settings file on disk. Audio advances only when a test calls renderSeconds or playAndRecord, and
 * read-outs refresh only when a test calls timerCallback itself, so every check sees a known
 * stretch of sound. Each fixture keeps its settings and calibration in a temporary folder, so
 * stored values, restarts and corrupt files can be tested without touching the user's own
 * settings. The tests rely on one fact of the simulated microphone: 94 dB SPL reads as -26 dBFS
 * RMS, so a correct calibration offset is 94 - (-26) = 120 dB.
 */
#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "panels/setup/LevelGuidance.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "session/SessionTestData.h"
#include "support/CallbackChecks.h"
#include "support/Fixtures.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"
#include "support/TestSignals.h"
#include "support/VirtualVehicleRig.h"
#include "tests/core/TempFolder.h"

#include <cmath>
#include <functional>
#include <optional>

namespace
{
using velq::test::rmsDb;

// The SPL the input read-out shows ("...    =  94.0 dB SPL..."), or none.
std::optional<double> shownSpl (const juce::String& readout)
{
    // Finds the value between the first "=  " and the following " dB SPL". For "... =  94.0 dB
    // SPL" the substring starting three characters after the match is "94.0 dB SPL", and cutting
    // at " dB SPL" leaves "94.0". A read-out without " dB SPL", as shown while uncalibrated, gives
    // no value, which lets tests check that raw dBFS is displayed.
    const auto i = readout.indexOf ("=  ");
    if (i < 0 || ! readout.contains (" dB SPL"))
        return std::nullopt;
    return readout.substring (i + 3).upToFirstOccurrenceOf (" dB SPL", false, false).getDoubleValue();
}

// The default car scene with a calibrator tone added at the given SPL; the gain-advice test passes
// 0 to mean no calibrator.
VirtualVehicle::Scene calibratorOn (float dbSpl)
{
    auto s = VirtualVehicle::Scene::defaultCar();
    s.calibratorDbSpl = dbSpl;
    return s;
}

// The screen on the engine, the engine on the Virtual Vehicle with a manual clock, and
// settings and a calibration of their own in a temporary folder.
class ReferenceLevelScreen : public ::testing::Test
{
protected:
    // Order matters: the device is opened before the rig attaches to the engine's device manager,
    // and the panel is built on the engine, settings and calibration that already exist. The probe
    // holds a reference to the panel, so it is created last. The handler records every calibration
    // change the panel reports, so tests can count them and see the last offset.
    void open (const VirtualVehicle::Scene& scene)
    {
        engine.initialiseDevice();
        rig = std::make_unique<VirtualVehicleRig> (engine.getDeviceManager(), scene);
        panel = std::make_unique<ReferenceLevelPanel> (engine, *settings, *calibration);
        panel->setSize (1180, 640);
        panel->setVisible (true);   // the screen as the user sees it
        probe = std::make_unique<ReferenceLevelPanelProbe> (*panel);
        panel->onCalibrationChanged = [this] (float offset, bool calibrated) { told.push_back ({ offset, calibrated }); };
    }

    // Tears down in reverse order: the probe before the panel it refers to, the panel before the
    // rig, and the rig before the device it runs on is shut down.
    void TearDown() override
    {
        probe.reset();
        panel.reset();
        rig.reset();
        engine.shutdownDevice();
    }

    // A fresh start of the program: the settings are read again from their file (and the
    // stored calibration file loaded, as the main window does first).
    void restart (bool loadStoredCalibration = false)
    {
        // The probe and panel refer to the calibration, and the calibration refers to the
        // settings, so all three are destroyed before the settings object is replaced by a fresh
        // read of the file. The restarted panel is neither sized nor shown here, and it has no
        // onCalibrationChanged handler, so nothing after a restart adds to told.
        probe.reset();
        panel.reset();
        calibration.reset();
        settings = std::make_unique<ReferenceLevels> (settingsFile);
        calibration = std::make_unique<MicCalibration> (*settings);
        if (loadStoredCalibration)
            calibration->loadFromSettings();
        panel = std::make_unique<ReferenceLevelPanel> (engine, *settings, *calibration);
        probe = std::make_unique<ReferenceLevelPanelProbe> (*panel);
    }

    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        // Creates any missing parent folders first, so names such as "stick/mic.txt" can be
        // written inside the temporary folder.
        auto f = temp.file (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    // The screen open on the 94 dB calibrator, the monitor running, and Calibrate Mic taken.
    void calibrateOnThe94DbCalibrator()
    {
        // The monitor has to be running and must hear a second of the tone before Calibrate Mic is
        // pressed; without the monitor the panel refuses, as the refusal test shows. ASSERT lets
        // callers stop with ASSERT_NO_FATAL_FAILURE when the calibration was not stored.
        open (calibratorOn (94.0f));
        clickButton (probe->monitorButton());
        rig->renderSeconds (1.0);
        clickButton (probe->calibrateButton());
        ASSERT_TRUE (settings->micCalibrated.load()) << probe->status();
    }

    // A second more of the 94 dB calibrator: the input read-out shows it at 94 dB SPL.
    void expectTheCalibratorReadAt94DbSpl()
    {
        // The extra second replaces the samples heard before any setup change, and the explicit
        // timerCallback refreshes the read-out text without waiting for a real timer. A tolerance
        // of 0.1 dB allows for the one-decimal display.
        rig->renderSeconds (1.0);
        panel->timerCallback();
        const auto spl = shownSpl (probe->inputText());
        ASSERT_TRUE (spl.has_value()) << probe->inputText();
        EXPECT_NEAR (*spl, 94.0, 0.1);
    }

    // One call of onCalibrationChanged: the offset passed and whether the mic counts as
    // calibrated.
    struct Told { float offset; bool calibrated; };

    // The declaration order matters, because members are built in that order: settingsFile needs
    // temp, settings needs settingsFile, and calibration needs settings.
    TempFolder temp;
    juce::File settingsFile = temp.file ("Velq/Velq Reference Levels.settings");
    std::unique_ptr<ReferenceLevels> settings = std::make_unique<ReferenceLevels> (settingsFile);
    std::unique_ptr<MicCalibration> calibration = std::make_unique<MicCalibration> (*settings);
    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
    std::unique_ptr<ReferenceLevelPanel> panel;
    std::unique_ptr<ReferenceLevelPanelProbe> probe;
    std::vector<Told> told;
};
} // namespace

// Source box ids 1 and 2 select the 94 and 114 dB calibrators, and the reference slider follows
// the choice. The same scene and offset rule must hold for both levels.
TEST_F (ReferenceLevelScreen, CalibratingAgainstTheCalibratorMakesItReadItsLevel)
{
    open (calibratorOn (94.0f));

    for (const float level : { 94.0f, 114.0f })
    {
        SCOPED_TRACE (level);
        rig->vehicle().setScene (calibratorOn (level));
        probe->sourceBox().setSelectedId (level == 94.0f ? 1 : 2, juce::sendNotificationSync);
        EXPECT_EQ (probe->micRefSlider().getValue(), level);

        clickButton (probe->monitorButton());
        ASSERT_TRUE (panel->isMonitorRunning());
        // The running monitor refreshes every 66 ms; once it is stopped, the screen falls back to
        // 250 ms, as checked at the end of the loop.
        EXPECT_EQ (probe->timerInterval(), 66);
        rig->renderSeconds (1.0);
        clickButton (probe->calibrateButton());
        EXPECT_EQ (probe->status(), "Microphone calibrated against a " + juce::String (level, 1) + " dB SPL reference.");

        // Later readings of the calibrator show its level.
        rig->renderSeconds (1.0);
        panel->timerCallback();
        const auto spl = shownSpl (probe->inputText());
        ASSERT_TRUE (spl.has_value()) << probe->inputText();
        EXPECT_NEAR (*spl, level, 0.1);
        // The offset adds directly to the raw RMS in dBFS: -26 + 120 = 94 for the lower
        // calibrator, and -6 + 120 = 114 for the louder one.
        EXPECT_NEAR (probe->monitor().rmsDb() + settings->micCalOffset.load(), level, 0.1);

        // The offset went to the other screens and into the settings file.
        ASSERT_FALSE (told.empty());
        EXPECT_TRUE (told.back().calibrated);
        EXPECT_EQ (told.back().offset, settings->micCalOffset.load());
        EXPECT_TRUE (settings->micCalibrated.load());
        // A second ReferenceLevels read from the same path shows what actually reached the disk,
        // not what is held in memory.
        ReferenceLevels reread (settingsFile);
        EXPECT_EQ (reread.micCalOffset.load(), settings->micCalOffset.load());
        EXPECT_TRUE (reread.micCalibrated.load());
        EXPECT_EQ (probe->calibrationText(), calibrationText (true, settings->micCalOffset.load()).text);

        clickButton (probe->monitorButton());
        EXPECT_FALSE (panel->isMonitorRunning());
        EXPECT_EQ (probe->timerInterval(), 250);
    }
    // The Virtual Vehicle's microphone reads 94 dB SPL as -26 dBFS.
    EXPECT_NEAR (settings->micCalOffset.load(), 120.0f, 0.1f);
}

// A calibration holds for the input it was made on. On another input or with no device open
// the screen does not call the microphone calibrated, reads raw dBFS and names whose calibration
// it is; back on its input it applies again, also after a restart.
TEST_F (ReferenceLevelScreen, ACalibrationAppliesOnlyOnTheInputItWasMadeOn)
{
    // The offset and the input it was made on (device type, device name and input 0) are stored
    // together. The later cases compare the screen's messages against madeOn.describe().
    ASSERT_NO_FATAL_FAILURE (calibrateOnThe94DbCalibrator());
    const float offset = settings->micCalOffset.load();
    const MicInputSetup madeOn { VirtualVehicleDeviceType::typeName, VirtualVehicleDevice::deviceName, 0 };
    EXPECT_EQ (ReferenceLevels (settingsFile).getMicCalSetup(), madeOn);

    auto& dm = engine.getDeviceManager();
    const auto original = dm.getAudioDeviceSetup();
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Each case moves the screen away from the input it calibrated on. The first keeps the device
    // open but takes only input channel 1, the loopback; the second closes the device altogether.
    const Case cases[] = {
        { "the loopback alone, as input 1", [&]
          {
              auto setup = original;
              setup.inputChannels.clear();
              setup.inputChannels.setBit (1);
              ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
          } },
        { "no device open", [&] { dm.closeAudioDevice(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        // Delivers queued messages before the read-out is refreshed, so the screen sees the new
        // device setup first.
        velq::test::runPendingMessages();
        panel->timerCallback();
        EXPECT_TRUE (probe->calibrationText().startsWith ("Not applied -- the mic calibration belongs to another device"))
            << probe->calibrationText();
        EXPECT_TRUE (probe->status().contains ("belongs to another device: " + madeOn.describe())) << probe->status();
        EXPECT_FALSE (shownSpl (probe->inputText()).has_value()) << probe->inputText();
        // Moving to another input leaves the stored calibrated flag set; only its use on the
        // screen is suspended.
        EXPECT_TRUE (settings->micCalibrated.load()) << "kept for the input it was made on";

        ASSERT_TRUE (dm.setAudioDeviceSetup (original, true).isEmpty());
        velq::test::runPendingMessages();
        panel->timerCallback();
        EXPECT_EQ (probe->calibrationText(), calibrationText (true, offset).text);
        EXPECT_FALSE (probe->status().contains ("another device")) << probe->status();
        // After the device has been reopened, the monitor may be stopped, so it is started again
        // only when needed, because a second click would toggle it off.
        if (! panel->isMonitorRunning())
            clickButton (probe->monitorButton());
        expectTheCalibratorReadAt94DbSpl();
    }

    // No stored calibration file is loaded here, so only the settings decide whether the reloaded
    // screen applies the offset on the original input.
    restart();
    EXPECT_EQ (probe->calibrationText(), calibrationText (true, offset).text);
}

// Settings written before the set-up was kept go on applying their offset, and the screen says
// the calibration's device is unknown.
TEST_F (ReferenceLevelScreen, AnOlderCalibrationAppliesAndSaysItsDeviceIsUnknown)
{
    // Writes settings that have the offset and the flag but no micCalDeviceType, micCalDevice or
    // micCalInput entries, as in files from before the input was stored. The offset must still
    // apply, and the calibrator then reads 94 dB SPL.
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"micCalOffset\" val=\"120.0\"/>\n"
                                  "  <VALUE name=\"micCalibrated\" val=\"1\"/>\n</PROPERTIES>\n");
    settings = std::make_unique<ReferenceLevels> (settingsFile);
    calibration = std::make_unique<MicCalibration> (*settings);
    open (calibratorOn (94.0f));
    EXPECT_TRUE (probe->calibrationText().startsWith (calibrationText (true, 120.0f).text)) << probe->calibrationText();
    EXPECT_TRUE (probe->calibrationText().contains ("the mic calibration's device is unknown")) << probe->calibrationText();
    EXPECT_TRUE (probe->status().contains ("device is unknown")) << probe->status();

    clickButton (probe->monitorButton());
    expectTheCalibratorReadAt94DbSpl();
}

// Two refusals are covered: calibrating with no monitor running, and calibrating on an input that
// is effectively silent. Neither may change the offset in memory or on disk, and neither may
// notify the other screens.
TEST_F (ReferenceLevelScreen, CalibrationWithoutUsableSignalIsRefusedAndTheEarlierOneStays)
{
    open (calibratorOn (94.0f));

    clickButton (probe->calibrateButton());
    EXPECT_EQ (probe->status(), "Start the mic monitor before calibrating.");
    EXPECT_FALSE (settings->micCalibrated.load());

    clickButton (probe->monitorButton());
    rig->renderSeconds (1.0);
    clickButton (probe->calibrateButton());
    const float earlier = settings->micCalOffset.load();
    ASSERT_TRUE (settings->micCalibrated.load());
    // Exactly one notification so far, so the refused attempt below can be checked by an unchanged
    // count.
    ASSERT_EQ (told.size(), 1u);

    // The microphone goes dead: no speakers, no noise, no calibrator.
    VirtualVehicle::Scene silent;
    // A default Scene with noise switched off leaves no speakers, noise or calibrator, so the
    // measured RMS falls below -80 dBFS, the quiet limit the refusal is checked against.
    silent.noiseDbSpl = VirtualVehicle::noNoise;
    rig->vehicle().setScene (silent);
    rig->renderSeconds (1.0);
    ASSERT_LT (probe->monitor().rmsDb(), -80.0f);

    clickButton (probe->calibrateButton());
    EXPECT_EQ (probe->status(), "Input too quiet to calibrate -- check the microphone and its gain.");
    EXPECT_EQ (settings->micCalOffset.load(), earlier);
    EXPECT_TRUE (settings->micCalibrated.load());
    EXPECT_EQ (ReferenceLevels (settingsFile).micCalOffset.load(), earlier);
    EXPECT_EQ (told.size(), 1u) << "a refused calibration tells nobody";

    panel->timerCallback();
    EXPECT_EQ (probe->inputGuidance(), "No usable input signal -- check the microphone, its cable and phantom power.");

    // Clear Cal resets the flag and the offset to 0 and reports both to the handler, so told grows
    // from 1 to 2.
    clickButton (probe->clearCalButton());
    EXPECT_FALSE (settings->micCalibrated.load());
    EXPECT_EQ (settings->micCalOffset.load(), 0.0f);
    ASSERT_EQ (told.size(), 2u);
    EXPECT_EQ (told.back().offset, 0.0f);
    EXPECT_FALSE (told.back().calibrated);
    EXPECT_EQ (probe->status(), "Microphone calibration cleared -- readings are raw dBFS again.");
}

// Calibrate Mic accepts only a calibrator's tone. Each case is loud enough to pass the level
// check, so any refusal must come from what the panel heard. The status says what that was and
// whether the previous calibration stays.
TEST_F (ReferenceLevelScreen, CalibrateMicTakesOnlyACalibratorsToneAndSaysWhatItHeardOtherwise)
{
    ASSERT_NO_FATAL_FAILURE (calibrateOnThe94DbCalibrator());
    const float earlier = settings->micCalOffset.load();
    EXPECT_NEAR (earlier, 120.0f, 0.1f);

    struct Case
    {
        const char* name;
        VirtualVehicle::Scene scene;
        bool referenceSignal;   // the screen's own pink noise plays
        juce::String heard;     // what the refusal says was heard
    };
    // Two cases are broadband only: cabin noise alone, and the screen's own pink noise. The third
    // places an 80 dB calibrator inside the pink noise, where the status reports on the 1000 Hz
    // tone instead of calling it broadband.
    const Case cases[] {
        { "cabin noise alone", VirtualVehicle::Scene::defaultCar(), false, "only broadband sound at " },
        { "the screen's pink noise", VirtualVehicle::Scene::defaultCar(), true, "only broadband sound at " },
        { "a calibrator buried in the pink noise", calibratorOn (80.0f), true, "the 1000 Hz tone stands " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig->vehicle().setScene (c.scene);
        if (c.referenceSignal)
            clickButton (probe->playRefButton());
        ASSERT_EQ (panel->isReferencePlaying(), c.referenceSignal);
        rig->renderSeconds (1.0);
        // Keeps the cases apart from the silence refusal: at -80 dBFS or above, the quiet check
        // alone would not refuse.
        ASSERT_GE (probe->monitor().rmsDb(), -80.0f) << "loud enough for the level rule alone";

        clickButton (probe->calibrateButton());
        EXPECT_TRUE (probe->status().startsWith ("Not calibrated: ")) << probe->status();
        EXPECT_TRUE (probe->status().contains (c.heard)) << probe->status();
        EXPECT_TRUE (probe->status().endsWith (" Previous calibration kept.")) << probe->status();
        // A width of 1100 - 264 = 836 px is also the narrowest width in the layout test. The
        // longest refusal text must fit the status label at that width before the normal size is
        // restored.
        panel->setSize (1100 - 264, 640);   // the narrowest main window's screen: the whole text shows
        EXPECT_TRUE (velq::test::labelTextFits (probe->statusLabel())) << probe->status();
        panel->setSize (1180, 640);
        EXPECT_EQ (settings->micCalOffset.load(), earlier);
        EXPECT_TRUE (settings->micCalibrated.load());
        EXPECT_EQ (ReferenceLevels (settingsFile).micCalOffset.load(), earlier);
        EXPECT_EQ (told.size(), 1u) << "a refused calibration tells nobody";

        // Stops the pink noise again, so the next case starts with the reference silent, as the
        // isReferencePlaying assertion requires.
        if (c.referenceSignal)
            clickButton (probe->playRefButton());
    }

    // Without an earlier calibration the refusal says the microphone stays uncalibrated.
    clickButton (probe->clearCalButton());
    // With no calibration left, refused cabin noise must end in "Still uncalibrated." instead of
    // keeping a previous calibration.
    rig->vehicle().setScene (VirtualVehicle::Scene::defaultCar());
    rig->renderSeconds (1.0);
    clickButton (probe->calibrateButton());
    EXPECT_TRUE (probe->status().endsWith (" Still uncalibrated.")) << probe->status();
    EXPECT_FALSE (settings->micCalibrated.load());
}

// The target input level is for the reference signal or pink noise: a calibrator's tone (10 to
// 30 dB away from them) gets no gain advice, only its level and where the gain is set; the
// reference signal gets the advice that brings it to the target.
TEST_F (ReferenceLevelScreen, InputGainAdviceComesOnlyFromTheSoundTheTargetIsFor)
{
    // Gain advice is only given for the sound the input target refers to. The two calibrators, 114
    // and 94 dB, get the tone's level and a pointer to the reference signal; the reference signal
    // gets a "Raise" or "Lower" by the gap.
    struct Case
    {
        const char* name;
        float calibratorDbSpl;   // 0: none
        bool referenceSignal;
        bool advice;
    };
    const Case cases[] {
        { "114 dB calibrator", 114.0f, false, false },
        { "94 dB calibrator", 94.0f, false, false },
        { "reference signal", 0.0f, true, true },
    };
    // Starts with no calibrator, so the monitor is running before the first case changes the
    // scene.
    open (calibratorOn (0.0f));
    clickButton (probe->monitorButton());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig->vehicle().setScene (calibratorOn (c.calibratorDbSpl));
        if (c.referenceSignal)
            clickButton (probe->playRefButton());
        rig->renderSeconds (1.0);
        panel->timerCallback();
        const float rms = probe->monitor().rmsDb();
        const auto text = probe->inputGuidance();
        if (c.advice)
        {
            // A positive gap means the input sits below its target, so the advice says Raise. For
            // a target of -18 and an RMS of -25.3, the expected text is "Raise the input gain by
            // 7.3".
            const float diff = settings->inputTargetDBFS.load() - rms;
            const juce::String head = juce::String (diff > 0.0f ? "Raise" : "Lower") + " the input gain by ";
            EXPECT_TRUE (text.startsWith (head)) << text;
            EXPECT_NEAR (text.fromFirstOccurrenceOf (head, false, false).getDoubleValue(), std::abs (diff), 0.06) << text;
        }
        else
        {
            EXPECT_FALSE (text.contains ("the input gain by")) << text;
            EXPECT_TRUE (text.startsWith ("Calibrator tone: 1000 Hz at ")) << text;
            EXPECT_NEAR (text.fromFirstOccurrenceOf (" Hz at ", false, false).getDoubleValue(), rms, 0.15) << text;
            EXPECT_TRUE (text.contains ("Set the input gain with the reference signal or pink noise playing.")) << text;
        }
        if (c.referenceSignal)
            clickButton (probe->playRefButton());
    }
}

TEST_F (ReferenceLevelScreen, ClipDetectionTripsAtFullScaleButNotThreeDecibelsBelow)
{
    // The microphone reads 94 dB SPL as -26 dBFS RMS: a sine at 120 - 3.01 dB SPL peaks at full scale.
    const float fullScaleSpl = 120.0f - 20.0f * std::log10 (std::sqrt (2.0f));
    open (calibratorOn (fullScaleSpl - 3.0f));

    clickButton (probe->monitorButton());
    rig->renderSeconds (1.0);
    panel->timerCallback();
    EXPECT_NEAR (probe->monitor().peakDb(), -3.0f, 0.01f);
    EXPECT_FALSE (probe->monitor().isClipped());
    EXPECT_FALSE (probe->inputText().contains ("CLIP"));

    rig->vehicle().setScene (calibratorOn (fullScaleSpl));
    // A fifth of a second at full scale is enough to trip the clip flag.
    rig->renderSeconds (0.2);
    panel->timerCallback();
    EXPECT_TRUE (probe->monitor().isClipped());
    EXPECT_TRUE (probe->inputText().endsWith ("    CLIP")) << probe->inputText();
    EXPECT_EQ (probe->inputGuidance(), "Input is clipping -- lower the interface's input gain, then restart the monitor.");

    // Only a restart of the monitor clears it.
    rig->vehicle().setScene (calibratorOn (fullScaleSpl - 3.0f));
    // The clip flag latches: a second of level 3 dB below full scale leaves it set. Stopping and
    // starting the monitor, two clicks, is what clears it.
    rig->renderSeconds (1.0);
    EXPECT_TRUE (probe->monitor().isClipped());
    clickButton (probe->monitorButton());
    clickButton (probe->monitorButton());
    rig->renderSeconds (1.0);
    EXPECT_FALSE (probe->monitor().isClipped());
}

TEST_F (ReferenceLevelScreen, TheCalibratorsSineReadsItsCrestThreeDecibelsAboveItsLevel)
{
    // 94 dB SPL reads -26 dBFS RMS on this microphone; a sine's crest lies 3.01 dB above.
    open (calibratorOn (94.0f));
    // The first six ticks, 0.6 s of audio, are skipped so the peak and RMS can settle. The last
    // four ticks must each show the peak 3.0103 dB above the RMS, and the read-out must give -26.0
    // and -23.0 dBFS.
    clickButton (probe->monitorButton());
    for (int tick = 0; tick < 10; ++tick)
    {
        rig->renderSeconds (0.1);
        panel->timerCallback();
        if (tick < 6)
            continue;
        EXPECT_NEAR (probe->monitor().peakDb(), probe->monitor().rmsDb() + 3.0103f, 0.05f);
        EXPECT_TRUE (probe->inputText().startsWith ("Input: -26.0 dBFS    peak -23.0 dBFS")) << probe->inputText();
    }
}

TEST_F (ReferenceLevelScreen, ReferenceSignalPlaysFlatAtTheOutputReferenceAndLeavesTheEngineAsItWas)
{
    // Routes output 1 back to input 2, so the recording holds what the engine played.
    VirtualVehicle::Scene loopback;   // input 2 carries output 1
    loopback.loopbackOutput = 0;
    open (loopback);

    // What another screen left behind must not matter.
    engine.setOutputGain (0.3f);
    // A gain of 0.3 and enabled EQ and crossover stand for state left by other screens. Playing
    // the reference must bypass all three and restore them when it stops.
    engine.setEq31Enabled (true);
    engine.setCrossoverEnabled (true);

    for (const float level : { -20.0f, -12.0f, -6.0f })
    {
        SCOPED_TRACE (level);
        probe->outputRefSlider().setValue (level, juce::sendNotificationSync);
        EXPECT_EQ (settings->outputRefDBFS.load(), level);

        // A fixed seed makes each level play the same noise stretch, so all three levels are
        // compared on the same material.
        engine.setNoiseSeed (1234);   // a repeatable stretch of noise
        clickButton (probe->playRefButton());
        ASSERT_TRUE (panel->isReferencePlaying());
        EXPECT_EQ (probe->playRefButton().getButtonText(), "Stop");
        EXPECT_TRUE (panel->isMonitorRunning()) << "the SPL read-out needs the microphone";
        EXPECT_EQ (probe->monitorButton().getButtonText(), "Start Mic Monitor");
        EXPECT_FALSE (engine.isEq31Enabled());
        EXPECT_FALSE (engine.isCrossoverEnabled());
        EXPECT_TRUE (engine.isPlaying());

        // The level over a long stretch, within the spread of pink noise's slow swings.
        rig->renderSeconds (0.1);
        // Records 8 * 48000 samples after a tenth of a second of lead-in and takes recorded
        // channel index 1, the loopback input. Pink noise drifts slowly, so a long recording and
        // 0.3 dB of tolerance keep the RMS near the slider level.
        const auto out = rig->playAndRecord ({}, 8 * 48000)[1];
        EXPECT_NEAR (rmsDb (out), level, 0.3);
        // The engine's gain while playing comes from referenceGain, given the slider level and the
        // RMS of the engine's pink noise.
        EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain (level, AudioEngine::pinkNoiseReferenceRms()));

        clickButton (probe->playRefButton());
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_FALSE (panel->isMonitorRunning());
        EXPECT_TRUE (engine.isEq31Enabled());
        EXPECT_TRUE (engine.isCrossoverEnabled());
        EXPECT_EQ (engine.getOutputGain(), 0.3f) << "a gain above 1 must not outlive the reference signal";
    }
}

TEST_F (ReferenceLevelScreen, MovingTheOutputLevelOrResettingWhilePlayingChangesWhatPlays)
{
    // Slider changes are applied to the engine gain only while the reference plays; otherwise they
    // are only stored. Reset and deactivate then take effect on what is actually playing.
    open (VirtualVehicle::Scene::defaultCar());
    const float pink = AudioEngine::pinkNoiseReferenceRms();

    probe->outputRefSlider().setValue (-30.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getOutputGain(), 1.0f) << "stopped: only stored";

    clickButton (probe->playRefButton());
    EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain (-30.0f, pink));
    probe->outputRefSlider().setValue (-10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain (-10.0f, pink));

    // Reset returns the output level to -20 dBFS and also applies that level to the reference that
    // is still playing.
    clickButton (probe->resetButton());
    EXPECT_EQ (probe->outputRefSlider().getValue(), -20.0);
    EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain (-20.0f, pink));
    EXPECT_EQ (probe->status(), "Reset to defaults.");

    // deactivate stops both the reference and the monitor and restores an output gain of 1.0.
    panel->deactivate();
    EXPECT_FALSE (panel->isReferencePlaying());
    EXPECT_FALSE (panel->isMonitorRunning());
    EXPECT_EQ (engine.getOutputGain(), 1.0f);
}

TEST_F (ReferenceLevelScreen, HeadUnitGuidanceFollowsTheMeasuredSpl)
{
    // The Virtual Vehicle's default car at full scale; the reference plays at -20 dBFS.
    open (VirtualVehicle::Scene::defaultCar());
    // Set directly on the settings, as if calibrated elsewhere: an offset of 120 matches this
    // microphone, since 94 dB SPL reads -26 dBFS.
    settings->micCalOffset = 120.0f;   // its microphone: 94 dB SPL reads -26 dBFS
    settings->micCalibrated = true;

    clickButton (probe->playRefButton());
    rig->renderSeconds (1.0);
    panel->timerCallback();

    // The measured SPL is the raw RMS plus the offset. It must exceed 60 dB, so the guidance
    // compares a real level and not an idle input.
    const float spl = probe->monitor().rmsDb() + 120.0f;
    EXPECT_GT (spl, 60.0f);
    // The status must equal what headUnitGuidance builds for a playing, calibrated reference at
    // -20 dBFS, with the measured RMS, an offset of 120 and an 85 dB target.
    EXPECT_EQ (probe->outputStatus(),
               headUnitGuidance (true, true, -20.0f, probe->monitor().rmsDb(), 120.0f, 85.0f).text);
    EXPECT_TRUE (probe->outputStatus().startsWith ("Playing at -20.0 dBFS   ->   measured ")) << probe->outputStatus();
}

// Every level control and the calibration are changed, and a restart must show them all again.
// After that, two corrupt files must each give all defaults: -20 dBFS output, 85 dB target, 94 dB
// calibrator (source id 1), -18 dBFS input target, and no calibration.
TEST_F (ReferenceLevelScreen, LevelsSurviveARestartAndACorruptFileGivesDefaults)
{
    open (calibratorOn (114.0f));
    probe->outputRefSlider().setValue (-12.5, juce::sendNotificationSync);
    probe->targetSplSlider().setValue (90.0, juce::sendNotificationSync);
    probe->sourceBox().setSelectedId (2, juce::sendNotificationSync);
    probe->inputTargetSlider().setValue (-24.0, juce::sendNotificationSync);
    clickButton (probe->monitorButton());
    rig->renderSeconds (1.0);
    clickButton (probe->calibrateButton());
    const float offset = settings->micCalOffset.load();
    clickButton (probe->monitorButton());

    restart();
    EXPECT_EQ (probe->outputRefSlider().getValue(), -12.5);
    EXPECT_EQ (probe->targetSplSlider().getValue(), 90.0);
    EXPECT_EQ (probe->micRefSlider().getValue(), 114.0);
    EXPECT_EQ (probe->sourceBox().getSelectedId(), 2);
    EXPECT_EQ (probe->inputTargetSlider().getValue(), -24.0);
    EXPECT_EQ (settings->micCalOffset.load(), offset);
    EXPECT_EQ (probe->calibrationText(), calibrationText (true, offset).text);

    // The file as an independent XML reader sees it.
    const auto read = velq::test::runTool (
        { "python3", "-c",
          "import sys, xml.etree.ElementTree as ET\n"
          "root = ET.parse(sys.argv[1]).getroot()\n"
          "print(root.tag)\n"
          "for v in root.findall('VALUE'): print(v.get('name') + '=' + v.get('val'))\n",
          settingsFile.getFullPathName() });
    // The script prints the root tag and then one name=val line per VALUE element. Ten lines are
    // the tag plus nine values, eight of them checked by name below.
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto lines = juce::StringArray::fromLines (read.output.trim());
    ASSERT_EQ (lines.size(), 10) << read.output;
    EXPECT_EQ (lines[0], "PROPERTIES");
    EXPECT_TRUE (lines.contains ("outputRefDBFS=-12.5")) << read.output;
    EXPECT_TRUE (lines.contains ("targetSPL=90.0")) << read.output;
    EXPECT_TRUE (lines.contains ("micRefSPL=114.0")) << read.output;
    EXPECT_TRUE (lines.contains ("inputTargetDBFS=-24.0")) << read.output;
    EXPECT_TRUE (lines.contains ("micCalibrated=1")) << read.output;
    // With the calibration, the input it was made on.
    EXPECT_TRUE (lines.contains ("micCalDeviceType=" + juce::String (VirtualVehicleDeviceType::typeName))) << read.output;
    // The calibration's input is written as the Virtual Vehicle device type and device name, with
    // input 0.
    EXPECT_TRUE (lines.contains ("micCalDevice=" + juce::String (VirtualVehicleDevice::deviceName))) << read.output;
    EXPECT_TRUE (lines.contains ("micCalInput=0")) << read.output;

    // One is XML cut off inside an attribute; the other is not XML at all. Each is written over
    // the settings file before a restart.
    for (const char* corrupt : { "<PROPERTIES><VALUE name=\"outputRefDBFS\" val=", "\x01\x02 not a settings file \xff" })
    {
        ASSERT_TRUE (settingsFile.replaceWithData (corrupt, strlen (corrupt)));
        restart();
        EXPECT_EQ (probe->outputRefSlider().getValue(), -20.0);
        EXPECT_EQ (probe->targetSplSlider().getValue(), 85.0);
        EXPECT_EQ (probe->micRefSlider().getValue(), 94.0);
        EXPECT_EQ (probe->sourceBox().getSelectedId(), 1);
        EXPECT_EQ (probe->inputTargetSlider().getValue(), -18.0);
        EXPECT_FALSE (settings->micCalibrated.load());
        EXPECT_EQ (probe->calibrationText(), "Not calibrated -- SPL readings stay raw dBFS.");
    }
}

// Source ids 1, 2 and 3 pair with 94 dB, 114 dB and Custom. A slider value matching no calibrator,
// such as 100, shows Custom; setting 94 selects id 1 again; choosing Custom leaves the slider
// where it is.
TEST_F (ReferenceLevelScreen, CalibratorChoiceAndSourceSliderFollowEachOther)
{
    open (VirtualVehicle::Scene::defaultCar());
    probe->sourceBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (probe->micRefSlider().getValue(), 114.0);
    // A choice in the combo box changes the slider and is also written to the settings file.
    EXPECT_EQ (ReferenceLevels (settingsFile).micRefSPL.load(), 114.0f);

    probe->micRefSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (probe->sourceBox().getSelectedId(), 3);
    probe->micRefSlider().setValue (94.0, juce::sendNotificationSync);
    EXPECT_EQ (probe->sourceBox().getSelectedId(), 1);
    probe->sourceBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (probe->micRefSlider().getValue(), 94.0) << "Custom changes nothing";
}

TEST_F (ReferenceLevelScreen, ResetClearsTheCalibrationButKeepsTheCalibrationFile)
{
    // Reset clears the level calibration and the target SPL but keeps the microphone's correction
    // file, both loaded and stored as a path.
    open (calibratorOn (94.0f));
    // A correction curve of four frequency and value pairs is enough for MicCalibration to accept
    // the file.
    const auto file = writeFile ("mic.txt", "20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n");
    panel->calibrationFileChosen (file);
    clickButton (probe->monitorButton());
    rig->renderSeconds (1.0);
    clickButton (probe->calibrateButton());
    probe->targetSplSlider().setValue (95.0, juce::sendNotificationSync);

    clickButton (probe->resetButton());
    EXPECT_FALSE (settings->micCalibrated.load());
    EXPECT_EQ (settings->micCalOffset.load(), 0.0f);
    EXPECT_EQ (probe->targetSplSlider().getValue(), 85.0);
    ASSERT_FALSE (told.empty());
    EXPECT_EQ (told.back().offset, 0.0f);
    EXPECT_FALSE (told.back().calibrated);
    EXPECT_TRUE (calibration->isLoaded());
    EXPECT_EQ (ReferenceLevels (settingsFile).getMicCalPath(), file.getFullPathName());
    EXPECT_EQ (ReferenceLevels (settingsFile).targetSPL.load(), 85.0f);
}

TEST_F (ReferenceLevelScreen, CalibrationFileLoadsAndAFailedLoadKeepsTheEarlierOneAndSaysWhy)
{
    // With no curve loaded, Remove is disabled and the file line shows the message for a missing
    // correction file.
    open (VirtualVehicle::Scene::defaultCar());
    EXPECT_FALSE (probe->removeCalButton().isEnabled());
    EXPECT_EQ (probe->calFileText(), juce::String::fromUTF8 ("없음 -- 마이크 자체의 주파수 특성이 측정값에 그대로 섞입니다."));

    // An empty File stands for a cancelled file chooser, and the status must keep its default
    // text.
    panel->calibrationFileChosen (juce::File());
    EXPECT_EQ (probe->status(), "Values are saved automatically and restored on the next start.") << "a cancelled chooser changes nothing";

    // A first line carrying the sensitivity factor precedes the curve; the displayed line ends in
    // its value, -1.250 dB.
    const auto good = writeFile ("umik.txt", "\"Sens Factor =-1.250dB\n20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n");
    panel->calibrationFileChosen (good);
    EXPECT_EQ (probe->status(), juce::String::fromUTF8 ("마이크 보정 파일을 적용했습니다: umik.txt"));
    EXPECT_TRUE (probe->removeCalButton().isEnabled());
    const auto loadedText = probe->calFileText();
    EXPECT_EQ (loadedText, "umik.txt   " + calibration->description() + juce::String::fromUTF8 ("  ·  감도 -1.250 dB"));

    struct Case { juce::File file; juce::String message; };
    // Contents without data, and a path that does not exist, each report their own MicCalibration
    // message. Each must leave the earlier curve loaded, displayed and stored as the path.
    const Case failures[] = {
        { writeFile ("notes.txt", "hello\nworld\n"), MicCalibration::noDataMessage() },
        { temp.file ("missing.cal"), MicCalibration::fileNotFoundMessage() },
    };
    for (const auto& c : failures)
    {
        panel->calibrationFileChosen (c.file);
        EXPECT_EQ (probe->status(), c.message);
        EXPECT_TRUE (calibration->isLoaded());
        EXPECT_EQ (calibration->fileName(), "umik.txt");
        EXPECT_EQ (probe->calFileText(), loadedText);
        EXPECT_EQ (ReferenceLevels (settingsFile).getMicCalPath(), good.getFullPathName());
    }

    // Removing the curve disables the button again and clears the stored path.
    clickButton (probe->removeCalButton());
    EXPECT_FALSE (calibration->isLoaded());
    EXPECT_FALSE (probe->removeCalButton().isEnabled());
    EXPECT_TRUE (ReferenceLevels (settingsFile).getMicCalPath().isEmpty());
    EXPECT_TRUE (probe->status().startsWith (juce::String::fromUTF8 ("마이크 보정 파일을 해제했습니다")));
}

TEST_F (ReferenceLevelScreen, AudioCallbackAllocatesNothingAndClearsItsOutputs)
{
    open (VirtualVehicle::Scene::defaultCar());
    clickButton (probe->monitorButton());

    // Both output buffers start at 1.0, so any sample the callback leaves uncleared shows up. Only
    // channel 0 is checked sample by sample.
    std::vector<std::vector<float>> outputs (2, std::vector<float> (8192, 1.0f));
    EXPECT_EQ (velq::test::allocationsInCallback (*panel, outputs), 0);
    for (const float s : outputs[0])
        ASSERT_EQ (s, 0.0f);
}

// The hint stands beside the button that plays the signal, whole, clear of the card's
// subtitle at every width the screen gets; a reset hides it with the level it lowers.
TEST_F (ReferenceLevelScreen, ClippingHintShowsAboveMinus12DbfsClearOfOtherTexts)
{
    // The clip hint is drawn with the program's look and feel so its orange can be counted in the
    // rendered image. The look and feel is detached before this function returns, because lnf is
    // destroyed first.
    open (VirtualVehicle::Scene::defaultCar());
    VelqLookAndFeel lnf;
    panel->setLookAndFeel (&lnf);
    auto& hint = probe->clipWarning();
    // Renders the panel and counts pixels within 40 of the theme orange, only inside the part of
    // the hint's bounds that lies on the panel.
    auto orangePixels = [this, &hint]
    {
        const auto image = velq::test::render (*panel);
        int n = 0;
        const auto area = hint.getBounds().getIntersection (panel->getLocalBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (velq::test::near (image.getPixelAt (x, y), juce::Colour (LevelColours::orange), 40))
                    ++n;
        return n;
    };
    // The hint has -12 dBFS as its limit: hidden at -12.0, shown at -11.5, because pink noise
    // peaks about 12 dB above its RMS.
    probe->outputRefSlider().setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FALSE (hint.isVisible());
    probe->outputRefSlider().setValue (-11.5, juce::sendNotificationSync);
    EXPECT_TRUE (hint.isVisible());
    EXPECT_EQ (hint.getText(), "Peaks may clip (pink noise peaks ~12 dB above RMS)");
    EXPECT_GT (orangePixels(), 20);
    EXPECT_EQ (hint.getY(), probe->playRefButton().getY());

    for (const auto& [w, h] : { std::pair<int, int> { 836, 528 }, { 1012, 514 }, { 1098, 562 }, { 1176, 728 }, { 1656, 908 } })
    {
        // Each pair is a width and height the screen can be given. The height is raised to
        // minimumHeight where needed, since a taller screen scrolls in the window. The failure
        // message calls found.front(), but gtest streams a message only when the check fails,
        // which means the list is then non-empty.
        panel->setSize (w, std::max (h, panel->minimumHeight (w)));   // the window scrolls a taller screen
        const auto found = velq::test::LayoutAudit::run (*panel);
        EXPECT_TRUE (found.empty()) << w << "x" << h << ": " << found.front();
    }

    // Calls the reset handler directly. Reset lowers the output level to -20 dBFS, below the
    // limit, so the hint must hide.
    probe->resetButton().onClick();
    EXPECT_FALSE (hint.isVisible());
    panel->setLookAndFeel (nullptr);
}

TEST_F (ReferenceLevelScreen, TypedOutputLevelThatIsNoNumberKeepsWhatPlaysAndWhatIsSaved)
{
    // The reference plays at -30 dBFS first, so a rejected entry can be checked against the gain
    // in use and against the saved file.
    open (VirtualVehicle::Scene::defaultCar());
    const float pink = AudioEngine::pinkNoiseReferenceRms();
    auto& slider = probe->outputRefSlider();
    slider.setValue (-30.0, juce::sendNotificationSync);
    clickButton (probe->playRefButton());
    ASSERT_TRUE (panel->isReferencePlaying());
    ASSERT_TRUE (settingsFile.existsAsFile());
    const auto saved = settingsFile.loadFileAsString();

    // Entries that are not plain numbers, among them empty, blank, a lone minus, a decimal comma,
    // trailing letters and hex, must each restore -30.0 dBFS in the text box without changing the
    // gain or rewriting the file.
    for (const char* text : { "abc", "", "  ", "-", "1,5", "-20abc", "0x10" })
    {
        SCOPED_TRACE (juce::String ("\"") + text + "\"");
        velq::test::typeInto (slider, text);
        EXPECT_EQ (slider.getValue(), -30.0);
        EXPECT_EQ (velq::test::textBoxText (slider), "-30.0 dBFS") << "the previous value is shown again";
        EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain (-30.0f, pink));
        EXPECT_EQ (settingsFile.loadFileAsString(), saved) << "nothing is saved";
    }

    // A number out of range goes to the nearer end, and that is what plays and is saved.
    struct Case { const char* text; double expected; };
    // Out-of-range numbers clamp to the -40 to -6 dBFS range: -1e9 and -50 go to -40, 99999 goes
    // to -6, and 1e999, which overflows to infinity, also goes to -6. "-25 dBFS" is accepted with
    // its suffix.
    for (const auto& c : { Case { "-1e9", -40.0 }, Case { "99999", -6.0 }, Case { "-25 dBFS", -25.0 },
                           Case { "1e999", -6.0 }, Case { "-50", -40.0 } })
    {
        SCOPED_TRACE (c.text);
        slider.setValue (-30.0, juce::sendNotificationSync);
        velq::test::typeInto (slider, c.text);
        EXPECT_EQ (slider.getValue(), c.expected);
        EXPECT_EQ (velq::test::textBoxText (slider), juce::String (c.expected, 1) + " dBFS");
        EXPECT_FLOAT_EQ (engine.getOutputGain(), referenceGain ((float) c.expected, pink));
        EXPECT_EQ (ReferenceLevels (settingsFile).outputRefDBFS.load(), (float) c.expected);
    }
}

// Each of the four fields starts at the rounded middle of its range. For the input target,
// round(-21.5) gives -22. After text that is no number, the value stays; -1e9 and 99999 clamp to
// the ends. Each loop ends at the top of its field, and the restart shows those values were saved.
TEST_F (ReferenceLevelScreen, EveryLevelFieldKeepsItsValueForTextThatIsNoNumberAndLimitsOthers)
{
    open (VirtualVehicle::Scene::defaultCar());
    struct Field { juce::Slider& slider; double lo, hi; };
    const Field fields[] = { { probe->outputRefSlider(), -40.0, -6.0 }, { probe->targetSplSlider(), 50.0, 110.0 },
                             { probe->micRefSlider(), 50.0, 130.0 }, { probe->inputTargetSlider(), -40.0, -3.0 } };
    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.slider.getTextValueSuffix() + " " + juce::String (f.lo));
        const double mid = std::round ((f.lo + f.hi) / 2.0);
        f.slider.setValue (mid, juce::sendNotificationSync);
        velq::test::typeInto (f.slider, "abc");
        EXPECT_EQ (f.slider.getValue(), mid);
        velq::test::typeInto (f.slider, "");
        EXPECT_EQ (f.slider.getValue(), mid);
        velq::test::typeInto (f.slider, "-1e9");
        EXPECT_EQ (f.slider.getValue(), f.lo);
        velq::test::typeInto (f.slider, "99999");
        EXPECT_EQ (f.slider.getValue(), f.hi);
    }
    restart();
    EXPECT_EQ (probe->outputRefSlider().getValue(), -6.0);
    EXPECT_EQ (probe->targetSplSlider().getValue(), 110.0);
    EXPECT_EQ (probe->micRefSlider().getValue(), 130.0);
    EXPECT_EQ (probe->inputTargetSlider().getValue(), -3.0);
}

// Dragging a level slider writes the settings file once, when the drag ends, not at every step.
TEST_F (ReferenceLevelScreen, ASliderDragWritesTheSettingsWhenItEnds)
{
    // Dragging the output slider updates the in-memory setting at every step, but writes the
    // settings file only at mouseUp. A value set without a drag is written at once.
    open (calibratorOn (94.0f));
    auto& slider = probe->outputRefSlider();
    ASSERT_GT (slider.getWidth(), 100);
    // Builds a mouse event on the slider at a given x, halfway up it, from the desktop's main
    // mouse source, so a drag can be replayed without a real pointer.
    const auto at = [&slider] (float x)
    {
        const juce::Point<float> pos { x, (float) slider.getHeight() / 2.0f };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &slider, &slider, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(),
                                 1, false);
    };
    const float before = ReferenceLevels (settingsFile).outputRefDBFS.load();

    // Presses at x = 20 and drags in 4 px steps up to x = 76. The slider is wider than 100 px, so
    // the value changes.
    slider.mouseDown (at (20.0f));
    for (float x = 24.0f; x < 80.0f; x += 4.0f)
        slider.mouseDrag (at (x));
    const float dragged = (float) slider.getValue();
    ASSERT_NE (dragged, before);
    EXPECT_EQ (settings->outputRefDBFS.load(), dragged);                      // in use at once
    EXPECT_EQ (ReferenceLevels (settingsFile).outputRefDBFS.load(), before);  // not written yet

    slider.mouseUp (at (80.0f));
    EXPECT_EQ (ReferenceLevels (settingsFile).outputRefDBFS.load(), dragged);

    // A value typed or set without a drag is written at once.
    probe->targetSplSlider().setValue (91.0, juce::sendNotificationSync);
    EXPECT_EQ (ReferenceLevels (settingsFile).targetSPL.load(), 91.0f);
}

TEST_F (ReferenceLevelScreen, ReadOutsTickWhileShownOrMonitoringAndRestWhileHiddenAndSilent)
{
    // Stopped and shown, the read-outs refresh every 250 ms; hidden with nothing playing, the
    // timer stops.
    open (VirtualVehicle::Scene::defaultCar());
    EXPECT_EQ (panel->getTimerInterval(), 250);
    panel->setVisible (false);
    EXPECT_FALSE (panel->isTimerRunning()) << "hidden, nothing to read";

    // A calibration made elsewhere while hidden shows as soon as the screen does.
    settings->micCalOffset = 120.0f;
    settings->micCalibrated = true;
    panel->setVisible (true);
    EXPECT_EQ (panel->getTimerInterval(), 250);
    EXPECT_EQ (probe->outputStatus(), headUnitGuidance (false, true, -20.0f, probe->monitor().rmsDb(), 120.0f, 85.0f).text);

    // The monitor needs its fast tick wherever the screen is; stopped, a hidden screen rests.
    panel->setVisible (false);
    EXPECT_FALSE (panel->isTimerRunning());
    // The monitor starts the 66 ms timer even while hidden, and deactivate stops it.
    clickButton (probe->monitorButton());
    EXPECT_EQ (panel->getTimerInterval(), 66);
    panel->deactivate();
    EXPECT_FALSE (panel->isTimerRunning());
}

// Settings files with values out of range, not finite, of absurd size or between the
// sliders' steps: every value is used exactly as its control shows it, and the reference
// signal plays at the level the output slider shows.
TEST_F (ReferenceLevelScreen, EveryStoredValueIsUsedAsTheScreenShowsIt)
{
    // Each fixture file holds values that are out of range, not finite, very long, or between
    // slider steps. The expected columns are the values in use after loading; every slider must
    // show exactly the value the settings hold, and the playing gain must follow the displayed
    // output level.
    struct Case { const char* fixture; float outputRef, target, micRef, offset; bool calibrated; float inputTarget; };
    const Case cases[] = {
        { "above_range",    -6.0f,  110.0f, 130.0f, 200.0f,  true,  -3.0f },
        { "below_range",    -40.0f, 50.0f,  50.0f,  -60.0f,  false, -40.0f },
        { "near_the_top",   -6.0f,  110.0f, 130.0f, 199.99f, true,  -3.0f },
        { "non_finite",     -6.0f,  50.0f,  94.0f,  200.0f,  false, -40.0f },
        { "huge_texts",     -6.0f,  110.0f, 50.0f,  0.0f,    false, -40.0f },
        { "between_steps",  -20.5f, 85.5f,  94.5f,  121.37f, true,  -18.0f },
    };

    open (VirtualVehicle::Scene::defaultCar());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        settingsFile.getParentDirectory().createDirectory();
        // Copies the fixture over the settings file, then restarts so the values are read from it.
        ASSERT_TRUE (velq::test::fixtureFile (juce::String ("settings/") + c.fixture + ".settings").copyFileTo (settingsFile));
        restart();

        const std::pair<juce::Slider*, float> shown[] = {
            { &probe->outputRefSlider(), settings->outputRefDBFS.load() },
            { &probe->targetSplSlider(), settings->targetSPL.load() },
            { &probe->micRefSlider(), settings->micRefSPL.load() },
            { &probe->inputTargetSlider(), settings->inputTargetDBFS.load() },
        };
        for (const auto& [slider, used] : shown)
            EXPECT_EQ (slider->getValue(), (double) used) << slider->getTextValueSuffix();

        EXPECT_FLOAT_EQ (settings->outputRefDBFS.load(), c.outputRef);
        EXPECT_FLOAT_EQ (settings->targetSPL.load(), c.target);
        EXPECT_FLOAT_EQ (settings->micRefSPL.load(), c.micRef);
        EXPECT_FLOAT_EQ (settings->inputTargetDBFS.load(), c.inputTarget);
        EXPECT_FLOAT_EQ (settings->micCalOffset.load(), c.offset);
        EXPECT_EQ (settings->micCalibrated.load(), c.calibrated);
        // Files written before the calibration's input was kept: its offset as before, its device unknown.
        EXPECT_TRUE (probe->calibrationText().startsWith (calibrationText (c.calibrated, c.offset).text)) << probe->calibrationText();
        EXPECT_EQ (probe->calibrationText().contains ("the mic calibration's device is unknown"), c.calibrated)
            << probe->calibrationText();

        // Plays and stops the reference, checking that the gain in use matches the slider's
        // displayed level and not some raw stored number.
        clickButton (probe->playRefButton());
        EXPECT_FLOAT_EQ (engine.getOutputGain(),
                         referenceGain ((float) probe->outputRefSlider().getValue(), AudioEngine::pinkNoiseReferenceRms()));
        clickButton (probe->playRefButton());
    }
}

// The stored calibration file is on a stick that is not plugged in at start: the screen
// says so, the path stays, and the curve loads once the file is back.
TEST_F (ReferenceLevelScreen, AMissingStoredCalibrationFileIsReportedAndLoadsWhenItIsBack)
{
    // Loading the curve stores its path in the settings. Deleting the "stick" folder then makes
    // the file missing, as with an unplugged stick, before the restart reads that path.
    const auto file = writeFile ("stick/mic.txt", "20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n");
    juce::String error;
    ASSERT_TRUE (calibration->loadFromFile (file, error));
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());

    // This restart loads the stored calibration first, before the panel is built.
    restart (true);
    const auto missing = MicCalibration::storedFileMissingMessage (file.getFullPathName());
    EXPECT_EQ (probe->status(), missing);
    EXPECT_TRUE (probe->calFileText().endsWith (file.getFullPathName())) << probe->calFileText();
    // The missing-file message is shown in orange, and the path stays, so Remove is still enabled.
    EXPECT_EQ (probe->statusLabel().findColour (juce::Label::textColourId), juce::Colour (LevelColours::orange));
    EXPECT_TRUE (probe->removeCalButton().isEnabled()) << "a stale path can be forgotten";
    EXPECT_FALSE (calibration->isLoaded());

    panel->timerCallback();
    EXPECT_EQ (probe->status(), missing) << "still missing";

    // The file is back, and the next tick loads it. The file line "100 2.0" gives a correction of
    // -2.0 at 100 Hz.
    writeFile ("stick/mic.txt", "20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n");
    panel->timerCallback();
    EXPECT_TRUE (calibration->isLoaded());
    EXPECT_FLOAT_EQ (calibration->correctionAt (100.0f), -2.0f);
    EXPECT_TRUE (probe->status().contains ("mic.txt")) << probe->status();
    EXPECT_NE (probe->status(), missing);
    EXPECT_TRUE (probe->calFileText().startsWith ("mic.txt")) << probe->calFileText();
    EXPECT_EQ (settings->getMicCalPath(), file.getFullPathName());
}

// A settings file that cannot be written is told in the language and words of the
// calibration file's message beside it, which meets the same failure when it stores the
// file's path: one screen, one language, the same cause in the same words.
TEST_F (ReferenceLevelScreen, ASettingsFailureReadsAsTheCalibrationFailureBesideIt)
{
    // A file stands where the settings' folder belongs: no write of them can succeed.
    ASSERT_TRUE (temp.file ("Velq").replaceWithText ("in the way"));
    // A plain file named Velq sits where the settings folder should be, so every save fails. The
    // settings and calibration are rebuilt on that path before the screen opens.
    settings = std::make_unique<ReferenceLevels> (settingsFile);
    calibration = std::make_unique<MicCalibration> (*settings);
    open (VirtualVehicle::Scene::defaultCar());

    // Changing the target SPL triggers a failed settings save. Choosing a calibration file
    // triggers a failed save of its path. Both resulting status texts are captured for comparison.
    probe->targetSplSlider().setValue (90.0, juce::sendNotificationSync);
    const auto settingsStatus = probe->status();
    panel->calibrationFileChosen (juce::File (VELQ_TEST_FIXTURES).getChildFile ("calibration/good_with_sens_factor.txt"));
    const auto calibrationStatus = probe->status();

    const auto failure = settings->getLastError();
    // The settings' last error starts with its localized failure text and the settings file path.
    // The slider's status adds a note that the value is kept only until exit. The calibration's
    // status ends with the same error, and neither status contains the English wording.
    ASSERT_TRUE (failure.startsWith (juce::String::fromUTF8 ("설정 파일을 저장하지 못했습니다: ") + settingsFile.getFullPathName()))
        << failure;
    EXPECT_EQ (settingsStatus, failure + juce::String::fromUTF8 (" 지금 값은 프로그램을 끝낼 때까지만 유지됩니다."));
    EXPECT_TRUE (calibrationStatus.endsWith (failure)) << calibrationStatus;
    for (const auto& status : { settingsStatus, calibrationStatus })
        EXPECT_FALSE (status.contains ("Could not") || status.contains ("settings file")) << status;
}
