#pragma once

#include "core/AudioEngine.h"
#include "panels/timephase/SweepPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/VirtualVehicleRig.h"

/** Drives a time-alignment screen on a Virtual Vehicle rig, wherever the screen lives
    (its own rig below, or inside a main component). */
namespace SweepDriver
{
/** The channel the default car's speaker on each output belongs to. */
inline const char* const channelOfOutput[] = { "fl_tw", "fl_mw", "fr_tw", "fr_mw", "ce_wf", "sub_c", "rl_wf", "rr_wf" };

/** The first combo box among the screen's children whose first item reads text. */
inline juce::ComboBox& comboWithFirstItem (juce::Component& panel, const juce::String& text)
{
    for (auto* c : panel.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (c); box != nullptr && box->getItemText (0) == text)
            return *box;
    ADD_FAILURE() << "no combo starting with " << text;
    static juce::ComboBox none;
    return none;
}

/** -1 for "Out: All", else the 0-based output. */
inline void selectOutput (SweepPanel& panel, int output)
{
    comboWithFirstItem (panel, "Out: All").setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
}

/** Opens the device with only the given 0-based input, so that it is the
    screen's input 0 (input 1 carries the loopback wire). */
inline void useOnlyInput (juce::AudioDeviceManager& dm, int input)
{
    auto setup = dm.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (input);
    const auto error = dm.setAudioDeviceSetup (setup, true);
    EXPECT_TRUE (error.isEmpty()) << error;
}

/** Starts a measurement and renders until it ends (at most maxSeconds of audio),
    then runs the posted hand-over and analysis. */
inline void measure (SweepPanel& panel, VirtualVehicleRig& rig, const juce::String& id, double maxSeconds = 8.0)
{
    panel.startMeasurement (id);
    const int maxBlocks = (int) std::ceil (maxSeconds * rig.sampleRate() / rig.blockSize());
    for (int i = 0; i < maxBlocks && panel.isMeasuring(); ++i)
        rig.renderBlocks (1);
    velq::test::runPendingMessages();
}

/** Calibrates on the loopback input with the sweep on every output, then
    returns to the microphone. */
inline void calibrateLoopback (SweepPanel& panel, VirtualVehicleRig& rig)
{
    selectOutput (panel, -1);
    useOnlyInput (rig.deviceManager(), 1);
    measure (panel, rig, loopbackChannelId);
    useOnlyInput (rig.deviceManager(), 0);
}
} // namespace SweepDriver

using SweepDriver::channelOfOutput;

/** The time-alignment screen on the engine's device manager, switched to the
    Virtual Vehicle on a manual clock. */
struct SweepPanelRig
{
    using Scene = VirtualVehicle::Scene;

    explicit SweepPanelRig (const Scene& scene = Scene::defaultCar(), VirtualVehicleRig::Options options = {})
        : rig (engine.getDeviceManager(), scene, options), panel (std::make_unique<SweepPanel> (engine))
    {
        panel->setSize (1230, 700);
    }

    ~SweepPanelRig() { panel.reset(); }

    /** Runs every message posted so far (the panel's hand-over and analysis among them). */
    static void pumpMessages() { velq::test::runPendingMessages(); }

    juce::ComboBox& comboWithFirstItem (const juce::String& text) { return SweepDriver::comboWithFirstItem (*panel, text); }

    /** -1 for "Out: All", else the 0-based output. */
    void selectOutput (int output) { SweepDriver::selectOutput (*panel, output); }

    /** Item id of the length combo: 1 = 0.5 s, 2 = 1 s, 3 = 2 s, 4 = 4 s. */
    void selectLength (int itemId)
    {
        comboWithFirstItem ("0.5 sec").setSelectedId (itemId, juce::sendNotificationSync);
    }

    void useOnlyInput (int input) { SweepDriver::useOnlyInput (engine.getDeviceManager(), input); }

    void measure (const juce::String& id, double maxSeconds = 8.0) { SweepDriver::measure (*panel, rig, id, maxSeconds); }

    void calibrateLoopback() { SweepDriver::calibrateLoopback (*panel, rig); }

    AudioEngine engine;
    VirtualVehicleRig rig;
    std::unique_ptr<SweepPanel> panel;
};
