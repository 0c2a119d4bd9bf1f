#pragma once

#include "core/AudioEngine.h"
#include "panels/timephase/SweepPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/VirtualVehicleRig.h"

/** The time-alignment screen's channel id of each default-car output. */
inline const char* const channelOfOutput[] = { "fl_tw", "fl_mw", "fr_tw", "fr_mw", "ce_wf", "sub_c", "rl_wf", "rr_wf" };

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

    juce::ComboBox& comboWithFirstItem (const juce::String& text)
    {
        for (auto* c : panel->getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (c); box != nullptr && box->getItemText (0) == text)
                return *box;
        ADD_FAILURE() << "no combo starting with " << text;
        static juce::ComboBox none;
        return none;
    }

    /** -1 for "Out: All", else the 0-based output. */
    void selectOutput (int output)
    {
        comboWithFirstItem ("Out: All").setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
    }

    /** Item id of the length combo: 1 = 0.5 s, 2 = 1 s, 3 = 2 s, 4 = 4 s. */
    void selectLength (int itemId)
    {
        comboWithFirstItem ("0.5 sec").setSelectedId (itemId, juce::sendNotificationSync);
    }

    /** Opens the device with only the given 0-based input, so that it is the
        screen's input 0 (input 1 carries the loopback wire). */
    void useOnlyInput (int input)
    {
        auto& dm = engine.getDeviceManager();
        auto setup = dm.getAudioDeviceSetup();
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (input);
        const auto error = dm.setAudioDeviceSetup (setup, true);
        EXPECT_TRUE (error.isEmpty()) << error;
    }

    /** Starts a measurement and renders until it ends (at most maxSeconds of audio),
        then runs the posted hand-over and analysis. */
    void measure (const juce::String& id, double maxSeconds = 8.0)
    {
        panel->startMeasurement (id);
        const int maxBlocks = (int) std::ceil (maxSeconds * rig.sampleRate() / rig.blockSize());
        for (int i = 0; i < maxBlocks && panel->isMeasuring(); ++i)
            rig.renderBlocks (1);
        pumpMessages();
    }

    /** Calibrates on the loopback input with the sweep on every output, then
        returns to the microphone. */
    void calibrateLoopback()
    {
        selectOutput (-1);
        useOnlyInput (1);
        measure (loopbackChannelId);
        useOnlyInput (0);
    }

    AudioEngine engine;
    VirtualVehicleRig rig;
    std::unique_ptr<SweepPanel> panel;
};
