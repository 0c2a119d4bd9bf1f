#include <gtest/gtest.h>

#include "panels/response/RTAPanelProbe.h"
#include "panels/response/SPLPanel.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "panels/setup/SoundMeterPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"
#include "support/PinkNoiseLevels.h"
#include "support/SoundMeterReadings.h"
#include "support/VirtualVehicleRig.h"

#include <cmath>

namespace
{
using velq::test::click;
using velq::test::runPendingMessages;

struct MainCalibration : velq::test::MainOnOwnSettings
{
    // Calibrate Mic on Reference Level with the monitor running for a second; its status line.
    juce::String calibrateOnReferenceLevel (VirtualVehicleRig& rig)
    {
        main.showPanel ("reflevel");
        ReferenceLevelPanelProbe reference (*dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")));
        click (reference.monitorButton());
        rig.renderSeconds (1.0);
        click (reference.calibrateButton());
        return reference.status();
    }
};
} // namespace

// The README's way to a calibrated sound meter on the simulated car: the Device screen's
// calibrator on the microphone, Calibrate Mic on Reference Level, the calibrator off again,
// and the meter reads the car's background noise (40 dB SPL of pink noise, A weighted).
TEST_F (MainCalibration, TheDeviceScreensCalibratorCalibratesTheSoundMeterInTheRunningProgram)
{
    const auto scene = VirtualVehicle::Scene::defaultCar();
    ASSERT_EQ (scene.calibratorDbSpl, 0.0f);
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);
    runPendingMessages();

    main.showPanel ("device");
    auto& device = *dynamic_cast<DevicePanel*> (main.findPanel ("device"));
    auto& calibrator = device.getCalibratorToggle();
    auto& level = device.getCalibratorLevelBox();
    ASSERT_TRUE (device.isVisible() && calibrator.isVisible());
    ASSERT_TRUE (level.isVisible() && ! level.getBounds().isEmpty());
    EXPECT_FALSE (calibrator.getToggleState());
    ASSERT_EQ (level.getNumItems(), 2);
    EXPECT_EQ (level.getItemText (0), "94 dB SPL");
    EXPECT_EQ (level.getItemText (1), "114 dB SPL");
    EXPECT_FALSE (calibrator.getBounds().intersects (device.getImpedanceBenchToggle().getBounds()));

    for (const int id : { 2, 1 })
    {
        const float spl = id == 1 ? 94.0f : 114.0f;
        SCOPED_TRACE (spl);
        level.setSelectedId (id, juce::sendNotificationSync);
        if (! calibrator.getToggleState())
            click (calibrator);
        EXPECT_EQ (rig.vehicle().getScene().calibratorDbSpl, spl);
        EXPECT_EQ (rig.vehicle().getScene().speakers.size(), scene.speakers.size()) << "the rest of the scene is kept";

        main.showPanel ("reflevel");
        ReferenceLevelPanelProbe reference (*dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")));
        reference.sourceBox().setSelectedId (id, juce::sendNotificationSync);
        click (reference.monitorButton());
        rig.renderSeconds (1.0);
        click (reference.calibrateButton());
        EXPECT_EQ (reference.status(), "Microphone calibrated against a " + juce::String (spl, 1) + " dB SPL reference.");
        EXPECT_NEAR (settings.micCalOffset.load(), 94.0f - scene.micDbfsAt94DbSpl, 0.1f);
        main.showPanel ("device");
    }

    click (calibrator);
    EXPECT_EQ (rig.vehicle().getScene().calibratorDbSpl, 0.0f);

    // The sound meter over a few seconds: the power mean of its readings.
    main.showPanel ("soundmeter");
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    ASSERT_TRUE (meter.isRunning());
    rig.renderSeconds (0.5);
    const double reading = velq::test::soundMeterPowerMeanDb (meter, rig);
    EXPECT_TRUE (meter.getLevelText().endsWith (" dB(A)")) << meter.getLevelText();
    const double expected = scene.noiseDbSpl + velq::test::weightedPinkOffsetDb (1, rig.sampleRate());
    EXPECT_NEAR (expected, 35.9, 0.05) << "the README's figure";
    EXPECT_NEAR (reading, expected, 1.0);
}

// Without the calibrator the simulated car's microphone hears only its cabin: no calibration.
TEST_F (MainCalibration, CalibrateMicOnTheCabinAloneStoresNothing)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    runPendingMessages();
    const auto status = calibrateOnReferenceLevel (rig);
    EXPECT_TRUE (status.startsWith ("Not calibrated: ")) << status;
    EXPECT_FALSE (settings.micCalibrated.load());
    EXPECT_EQ (settings.micCalOffset.load(), 0.0f);
}

// A calibration made on the microphone's input is not applied on another: with the loopback as
// input 1, SPL, RTA, Sound Meter and AUTO read uncalibrated and say the calibration belongs to
// another device; back on the microphone's input it applies again everywhere.
TEST_F (MainCalibration, ACalibrationOfAnotherInputIsNotAppliedAndTheScreensSaySo)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    scene.calibratorDbSpl = 94.0f;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);
    runPendingMessages();
    const auto status = calibrateOnReferenceLevel (rig);
    ASSERT_TRUE (settings.micCalibrated.load()) << status;
    const float offset = settings.micCalOffset.load();

    auto& spl = *dynamic_cast<SPLPanel*> (main.findPanel ("spl"));
    RTAPanelProbe rta (*dynamic_cast<RTAPanel*> (main.findPanel ("rta")));
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    const auto& referenceStep = AutoFlow::steps()[(size_t) AutoFlow::findStep ("reflevel")];

    auto& dm = main.getAudioEngine().getDeviceManager();
    const auto original = dm.getAudioDeviceSetup();
    for (const bool onItsInput : { false, true })
    {
        SCOPED_TRACE (onItsInput ? "the microphone's input" : "the loopback as input 1");
        auto setup = original;
        if (! onItsInput)
        {
            setup.inputChannels.clear();
            setup.inputChannels.setBit (1);
        }
        ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
        runPendingMessages();

        const juce::String note = "the mic calibration belongs to another device";
        EXPECT_EQ (spl.getCalText().contains (note), ! onItsInput) << spl.getCalText();
        EXPECT_EQ (spl.getCalText().startsWith ("Cal offset: "), onItsInput) << spl.getCalText();
        EXPECT_EQ (rta.calLabel().getText().contains (note), ! onItsInput) << rta.calLabel().getText();
        EXPECT_EQ (rta.calLabel().getText().startsWith ("Cal offset: "), onItsInput) << rta.calLabel().getText();
        EXPECT_EQ (meter.isCalibrated(), onItsInput);

        const auto snapshot = main.buildAutoSnapshot();
        EXPECT_EQ (snapshot.micCalibrated, onItsInput);
        EXPECT_FLOAT_EQ (snapshot.micCalOffset, onItsInput ? offset : 0.0f);
        const auto verdict = AutoFlow::evaluate (referenceStep, snapshot);
        EXPECT_EQ (verdict.state, onItsInput ? AutoFlow::Verdict::pass : AutoFlow::Verdict::warning) << verdict.headline;
        EXPECT_EQ (verdict.headline.contains (juce::String::fromUTF8 ("다른 장치")), ! onItsInput) << verdict.headline;
    }
}
