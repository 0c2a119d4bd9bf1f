/*
 * Tests the audio device screen against a simulated vehicle and against fake device types. Helpers
 * find a selector channel list by the text of its attached label, tick or untick rows as the
 * return key would, and build channel bitmasks. The tests check that the screen keeps every
 * vehicle output and input open, and that loopback calibration and per-speaker delays measure
 * correctly after channels are chosen on the selector. They also check that the loopback monitor
 * reads a known sine level on its own device or the engine's, that the impedance bench toggle
 * feeds the impedance screen, and that monitoring allocates nothing while audio renders.
 */
#include <gtest/gtest.h>

#include "../timephase/SweepPanelTestRig.h"
#include "panels/setup/DevicePanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "support/FakeAudioDevice.h"
#include "support/AllocationCounter.h"
#include "support/PanelOnVirtualVehicle.h"
#include "support/SpeakerArrival.h"

#include <cmath>

namespace
{
using Scene = VirtualVehicle::Scene;
using velq::test::runPendingMessages;

/** The selector's channel list labelled with this text ("Active input channels:", ...). */
juce::ListBox* channelList (juce::Component& root, const juce::String& labelText)
{
    // Searches depth-first through the whole component tree and returns the first match, or
    // nullptr when no label with this text has a list attached.
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == labelText)
            if (auto* list = dynamic_cast<juce::ListBox*> (label->getAttachedComponent()))
                return list;
        if (auto* found = channelList (*child, labelText))
            return found;
    }
    return nullptr;
}

/** Ticks or unticks a channel in a selector list, as pressing return on its row does. */
void flipChannel (juce::ListBox& list, int row)
{
    // Drains the queue afterwards so the device manager's change notices reach the screen before
    // the caller checks channels.
    list.getModel()->returnKeyPressed (row);
    runPendingMessages();
}

// Sets one bit per listed channel index; for example bits ({ 1 }) enables only the second channel.
juce::BigInteger bits (std::initializer_list<int> set)
{
    juce::BigInteger b;
    for (int i : set)
        b.setBit (i);
    return b;
}

// Sets bits 0 to n - 1; firstBits (8) enables all eight vehicle outputs.
juce::BigInteger firstBits (int n)
{
    juce::BigInteger b;
    b.setRange (0, n, true);
    return b;
}

/** A sine of an amplitude, numSamples long. */
std::vector<float> sine (float amplitude, double hz, double fs, int numSamples)
{
    // Sample i is amplitude * sin (2 pi hz i / fs), starting at zero phase.
    std::vector<float> s ((size_t) numSamples);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / fs);
    return s;
}

/** "Calibrate Loopback" on Time Alignment with the default car: the calibration holds the
    loopback's round trip (two blocks and the converters). */
void calibrateLoopbackOfTheDefaultCar (SweepPanelRig& r)
{
    r.selectOutput (-1);
    r.measure (loopbackChannelId);
    const auto scene = Scene::defaultCar();
    // The expected round trip is two blocks plus the converter latency in samples, turned into
    // milliseconds at the rig's rate.
    const double loopMs = (2 * r.rig.blockSize() + scene.converterLatencySamples) * 1000.0 / r.rig.sampleRate();
    // A fatal assertion here returns only from this helper, so callers that must stop wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << r.panel->getStatusText();
    EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, loopMs, 0.001);
}

/** Plain click on a button, run through the message queue as a user's would be. */
void click (juce::Button& b)
{
    // triggerClick is handled through the message queue, so the drain makes the click take effect
    // before the next check.
    b.triggerClick();
    runPendingMessages();
}
} // namespace

//==============================================================================
TEST (DevicePanel, VirtualVehicleShowsAndKeepsAllEightOutputsAndBothInputs)
{
    velq::test::PanelOnVirtualVehicle<DevicePanel> r;
    auto& engine = r.engine;
    auto& rig = r.rig;
    auto& panel = *r.panel;
    auto& dm = engine.getDeviceManager();

    auto* outputs = channelList (panel.getSelector(), "Active output channels:");
    auto* inputs = channelList (panel.getSelector(), "Active input channels:");
    ASSERT_NE (outputs, nullptr);
    ASSERT_NE (inputs, nullptr);
    EXPECT_EQ (outputs->getModel()->getNumRows(), VirtualVehicle::numOutputs);
    EXPECT_EQ (inputs->getModel()->getNumRows(), VirtualVehicle::numInputs);

    // A channel taken off by hand stays off; ticking it again gives all eight back
    // (a two-channel cap would drop another one instead).
    flipChannel (*outputs, 0);
    // The XOR clears bit 0, leaving outputs 2 to 8 enabled in the device manager's setup.
    EXPECT_EQ (dm.getAudioDeviceSetup().outputChannels, firstBits (8) ^ bits ({ 0 }));
    EXPECT_EQ (rig.device().getActiveOutputChannels().countNumberOfSetBits(), 7);
    flipChannel (*outputs, 0);
    EXPECT_EQ (rig.device().getActiveOutputChannels(), firstBits (8));

    // Choosing the device again asks for the default channel counts, as the
    // selector's device box does; the screen keeps the whole car.
    auto setup = dm.getAudioDeviceSetup();
    // Asking for default channel counts is the request that could shrink the channel set; the
    // checks below show the screen keeps all eight outputs and both inputs.
    setup.useDefaultOutputChannels = setup.useDefaultInputChannels = true;
    setup.sampleRate = 44100.0;
    // setAudioDeviceSetup returns an empty error string on success.
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    runPendingMessages();
    EXPECT_EQ (rig.device().getActiveOutputChannels(), firstBits (8));
    EXPECT_EQ (rig.device().getActiveInputChannels(), firstBits (2));
    EXPECT_EQ (rig.sampleRate(), 44100.0) << "the chosen rate stays";
}

TEST (DevicePanel, LoopbackCalibrationThroughTheSelectorThenEveryDefaultSpeaker)
{
    SweepPanelRig r;
    DevicePanel panel (r.engine);
    panel.setSize (1176, 728);
    auto* inputs = channelList (panel.getSelector(), "Active input channels:");
    ASSERT_NE (inputs, nullptr);

    // "Loopback" alone: it becomes the screens' input 1, which the calibration records.
    flipChannel (*inputs, 0);
    ASSERT_EQ (r.rig.device().getActiveInputChannels(), bits ({ 1 }));
    ASSERT_NO_FATAL_FAILURE (calibrateLoopbackOfTheDefaultCar (r));
    const auto scene = Scene::defaultCar();

    // Ticking row 0 again restores both inputs before the speakers are measured.
    flipChannel (*inputs, 0);
    ASSERT_EQ (r.rig.device().getActiveInputChannels(), firstBits (2));

    for (const auto& sp : scene.speakers)
    {
        const juce::String id = channelOfOutput[sp.output];
        r.selectOutput (sp.output);
        r.measure (id);
        const auto& results = r.panel->getResults().results();
        const auto it = results.find (id);
        ASSERT_NE (it, results.end()) << id << ": " << r.panel->getStatusText();

        // As on the time-alignment screen's own tests: a cabin mode inside the
        // subwoofer's narrow band flattens its peak, which the sweep's band edges move.
        const bool flatPeak = ! sp.resonances.empty() && sp.lowPassHz > 0.0f && sp.lowPassHz < 200.0f;
        // The expected delay is the direct acoustic path plus the lag of the passband peak at the
        // rig's rate.
        EXPECT_NEAR (it->second.delayMs,
                     velq::test::directMs (sp) + velq::test::passbandPeakLagMs (sp, r.rig.sampleRate()),
                     flatPeak ? 0.15 : 0.02) << id;
    }
}

// The help on the Virtual Vehicle is followed as written: with "Mic" and "Loopback" both open,
// "Calibrate Loopback" records the loopback; the help asks for no channel to be unticked.
TEST (DevicePanel, VirtualVehicleHelpCalibratesTheLoopbackWithBothInputsOpen)
{
    SweepPanelRig r;
    DevicePanel panel (r.engine);
    panel.setSize (1176, 728);
    const auto help = panel.getInfoText();
    EXPECT_TRUE (help.contains ("\"Calibrate Loopback\" on Time Alignment")) << help;
    EXPECT_FALSE (help.containsIgnoreCase ("untick")) << help;

    // Both inputs are still open here; the calibration must succeed without either being unticked.
    ASSERT_EQ (r.rig.device().getActiveInputChannels(), firstBits (2));
    calibrateLoopbackOfTheDefaultCar (r);
}

TEST (DevicePanel, LoopbackMonitorReadsAKnownLevelOnTheLoopbackInput)
{
    velq::test::PanelOnVirtualVehicle<DevicePanel> r;
    auto& rig = r.rig;
    auto& panel = *r.panel;

    // The monitor stays disabled until the loopback toggle is on.
    EXPECT_FALSE (panel.getMonitorButton().isEnabled());
    EXPECT_EQ (panel.getLevelText(), "Loopback: -- dBFS");
    click (panel.getLoopbackToggle());
    ASSERT_TRUE (panel.getMonitorButton().isEnabled());
    panel.getChannelBox().setSelectedId (2, juce::sendNotificationSync);   // the loopback input

    // The placeholder and the engine's own device both measure the main device.
    for (const int deviceItem : { 1, 2 })
    {
        SCOPED_TRACE (panel.getLoopbackDeviceBox().getItemText (deviceItem - 1));
        ASSERT_EQ (panel.getLoopbackDeviceBox().getItemText (1), VirtualVehicleDevice::deviceName);
        panel.getLoopbackDeviceBox().setSelectedId (deviceItem, juce::sendNotificationSync);
        click (panel.getMonitorButton());
        ASSERT_TRUE (panel.isMonitoring());
        EXPECT_FALSE (panel.usesOwnDeviceManager());
        // The monitor's own manager opens nothing while it reuses the engine's device.
        EXPECT_EQ (panel.getLoopbackDeviceManager().getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (panel.getMonitorButton().getButtonText(), "Stop Monitor");

        // The loopback carries output 1: a sine of amplitude 0.5 reads 20 log10 (0.5 / sqrt 2).
        const double fs = rig.sampleRate();
        // Plays one and a half seconds of a 997 Hz sine and records the same length, enough for
        // the meter to settle.
        rig.playAndRecord ({ sine (0.5f, 997.0, fs, (int) (1.5 * fs)) }, (int) (1.5 * fs));
        // 0.5 / sqrt 2 is about 0.3536, so the expected level is about -9.03 dBFS.
        const double expected = 20.0 * std::log10 (0.5 / std::sqrt (2.0));
        EXPECT_NEAR (panel.getMonitorLevelDb(), expected, 0.2);
        // Calling the timer directly refreshes the label, which shows the level to one decimal
        // place.
        panel.timerCallback();
        EXPECT_EQ (panel.getLevelText(), "Loopback: " + juce::String (panel.getMonitorLevelDb(), 1) + " dBFS");

        panel.deactivate();
        EXPECT_FALSE (panel.isMonitoring());
        EXPECT_EQ (panel.getMonitorButton().getButtonText(), "Monitor Loopback");
    }
}

TEST (DevicePanel, MonitorOnAnotherDeviceOpensItOrSaysItFailed)
{
    AudioEngine engine;
    auto& dm = engine.getDeviceManager();
    // Dead Loopback is also passed as the fake type's second list; the test expects opening it to
    // fail.
    const juce::StringArray mainNames { "Interface A", "Dead Loopback", "Gone Loopback", "Loopback B" };
    auto ownedType = std::make_unique<velq::test::FakeAudioDeviceType> ("Test Interfaces", mainNames,
                                                                        juce::StringArray { "Dead Loopback" });
    // The reference is kept before the unique_ptr moves into the device manager, which then owns
    // the type, so the device list can be changed later.
    auto& mainType = *ownedType;
    dm.addAudioDeviceType (std::move (ownedType));

    DevicePanel panel (engine);
    panel.setSize (1176, 728);
    EXPECT_EQ (panel.getLoopbackDeviceBox().getNumItems(), 1) << "no device open: the placeholder only";

    // The monitor's own manager knows every device but "Gone Loopback".
    panel.getLoopbackDeviceManager().addAudioDeviceType (std::make_unique<velq::test::FakeAudioDeviceType> (
        "Test Interfaces", juce::StringArray { "Interface A", "Dead Loopback", "Loopback B" }, juce::StringArray { "Dead Loopback" }));

    dm.setCurrentAudioDeviceType ("Test Interfaces", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "Interface A";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels = setup.outputChannels = firstBits (2);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    runPendingMessages();

    auto& box = panel.getLoopbackDeviceBox();
    // Five items: the placeholder and then the four device names at item indexes 1 to 4.
    ASSERT_EQ (box.getNumItems(), 5) << "the list follows the devices";
    for (int i = 0; i < mainNames.size(); ++i)
        EXPECT_EQ (box.getItemText (i + 1), mainNames[i]);
    EXPECT_FALSE (panel.getImpedanceBenchToggle().isVisible()) << "the bench belongs to the Virtual Vehicle";
    click (panel.getLoopbackToggle());

    for (const juce::String name : { "Dead Loopback", "Gone Loopback" })
    {
        SCOPED_TRACE (name);
        // Item ids are 1-based and id 1 is the placeholder, so a name at index k has id k + 2;
        // Dead Loopback is id 3.
        box.setSelectedId (mainNames.indexOf (name) + 2, juce::sendNotificationSync);
        click (panel.getMonitorButton());
        EXPECT_EQ (panel.getLevelText(), "Loopback: failed to open " + name);
        EXPECT_EQ (panel.getLevelColour(), juce::Colour (warningStatusColour));
        EXPECT_FALSE (panel.isMonitoring());
        EXPECT_FALSE (panel.getMonitorButton().getToggleState());
        EXPECT_EQ (panel.getMonitorButton().getButtonText(), "Monitor Loopback");
        // A failed open leaves the monitor's manager with no device at all.
        EXPECT_EQ (panel.getLoopbackDeviceManager().getCurrentAudioDevice(), nullptr)
            << "no other device is left open in its place";
    }

    box.setSelectedId (mainNames.indexOf ("Loopback B") + 2, juce::sendNotificationSync);
    click (panel.getMonitorButton());
    ASSERT_TRUE (panel.isMonitoring()) << panel.getLevelText();
    EXPECT_TRUE (panel.usesOwnDeviceManager());
    auto* loopback = dynamic_cast<velq::test::FakeAudioDevice*> (panel.getLoopbackDeviceManager().getCurrentAudioDevice());
    ASSERT_NE (loopback, nullptr);
    EXPECT_EQ (loopback->getName(), "Loopback B");

    panel.getChannelBox().setSelectedId (2, juce::sendNotificationSync);
    loopback->renderBlocks (200, 0.25f);
    // 0.25 / sqrt 2 is about 0.1768, which gives about -15.05 dBFS.
    EXPECT_NEAR (panel.getMonitorLevelDb(), 20.0 * std::log10 (0.25 / std::sqrt (2.0)), 0.05);
    panel.timerCallback();
    EXPECT_TRUE (panel.getLevelText().endsWith (" dBFS")) << panel.getLevelText();
    EXPECT_EQ (panel.getLevelColour(), juce::Colour (0xff0a84ff)) << "a level in the monitor's blue";

    // Leaving the screen closes the monitor's device; the engine's stays open.
    panel.deactivate();
    EXPECT_EQ (panel.getLoopbackDeviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (dm.getCurrentAudioDevice()->getName(), "Interface A");

    // A device plugged in later joins the list; the chosen one stays chosen.
    mainType.setDeviceNames ({ "Interface A", "Dead Loopback", "Gone Loopback", "Loopback B", "USB Loopback" });
    runPendingMessages();
    ASSERT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getItemText (5), "USB Loopback");
    EXPECT_EQ (box.getText(), "Loopback B");
}

TEST (DevicePanel, ImpedanceBenchToggleLetsTheImpedanceScreenMeasureTheSimulatedCar)
{
    velq::test::PanelOnVirtualVehicle<DevicePanel> r;
    auto& engine = r.engine;
    auto& rig = r.rig;
    auto& panel = *r.panel;
    auto& bench = panel.getImpedanceBenchToggle();
    ASSERT_TRUE (bench.isVisible());
    EXPECT_FALSE (bench.getToggleState());

    click (bench);
    const auto scene = rig.vehicle().getScene();
    ASSERT_TRUE (scene.impedanceBench.enabled);
    // Turning on the bench changes only that part of the scene; the speakers and converter latency
    // stay as in the default car.
    EXPECT_EQ (scene.speakers.size(), Scene::defaultCar().speakers.size()) << "the rest of the scene is kept";
    EXPECT_EQ (scene.converterLatencySamples, Scene::defaultCar().converterLatencySamples);

    ImpedancePanel impedance (engine);
    impedance.setSize (1176, 728);
    impedance.startMeasurement();
    // Timer ticks every 0.2 s of audio, at least one block apart; for example 48 kHz with
    // 512-sample blocks gives 18.75, truncated to 18.
    const int blocksPerTick = std::max (1, (int) (0.2 * rig.sampleRate() / rig.blockSize()));
    // Stops as soon as the measurement finishes, and after at most 600 blocks.
    for (int i = 0; i < 600 && impedance.isMeasuring(); ++i)
    {
        rig.renderBlocks (1);
        if ((i + 1) % blocksPerTick == 0)
            impedance.timerCallback();
    }
    runPendingMessages();
    EXPECT_EQ (impedance.getStatusText(), "Done");
    ASSERT_TRUE (impedance.getReadout().valid);
    // The measured resonance must fall within 2% of the bench's resonance frequency.
    EXPECT_NEAR (impedance.getReadout().resonanceHz, scene.impedanceBench.fsHz, 0.02 * scene.impedanceBench.fsHz);

    click (bench);
    EXPECT_FALSE (rig.vehicle().getScene().impedanceBench.enabled);
}

TEST (DevicePanel, MonitorAllocatesNothingOnTheAudioThread)
{
    velq::test::PanelOnVirtualVehicle<DevicePanel> r;
    r.panel->startMonitor();
    ASSERT_TRUE (r.panel->isMonitoring());
    // Only allocations made during rendering are counted; starting the monitor above may allocate.
    ScopedAllocationCounter allocations;
    r.rig.renderSeconds (1.0);
    EXPECT_EQ (allocations.count(), 0);
}
