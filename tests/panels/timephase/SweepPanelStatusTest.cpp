#include <gtest/gtest.h>

#include "SweepPanelTestRig.h"
#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"
#include "support/FakeAudioDevice.h"
#include "support/LayoutAudit.h"

#include <functional>
#include <limits>

namespace
{
using namespace velq::test;
using Scene = VirtualVehicle::Scene;

const juce::Colour statusGreen (0xff34d399), plainText (0xffc0d0e8), loopbackBlue (0xff60a5fa), warning (warningStatusColour);

void setRate (juce::AudioDeviceManager& dm, double rate)
{
    auto setup = dm.getAudioDeviceSetup();
    setup.sampleRate = rate;
    const auto error = dm.setAudioDeviceSetup (setup, true);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (dm.getCurrentAudioDevice()->getCurrentSampleRate(), rate);
}

/** Opens "Interface A" of a device type for tests, added to the manager the first time. */
void openOtherInterface (juce::AudioDeviceManager& dm)
{
    bool known = false;
    for (auto* type : dm.getAvailableDeviceTypes())
        known = known || type->getTypeName() == "Test Interfaces";
    if (! known)
        dm.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> ("Test Interfaces", juce::StringArray { "Interface A" }));
    dm.setCurrentAudioDeviceType ("Test Interfaces", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "Interface A";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.setRange (0, 2, true);
    const auto error = dm.setAudioDeviceSetup (setup, true);
    ASSERT_TRUE (error.isEmpty()) << error;
}

/** Every text reads whole at the main window's default panel size and at its smallest. */
void expectReadable (SweepPanel& panel)
{
    VelqLookAndFeel look;
    panel.setLookAndFeel (&look);
    const auto before = panel.getBounds();
    for (const auto size : { juce::Point<int> (1176, 728), juce::Point<int> (836, 528) })
    {
        panel.setSize (size.x, size.y);
        const auto problems = LayoutAudit::run (panel);
        EXPECT_TRUE (problems.empty()) << size.toString() << ": " << problems.front();
    }
    panel.setBounds (before);
    panel.setLookAndFeel (nullptr);
}
} // namespace

// The calibration is used only at its own rate on its own device. The label says so wherever
// the device runs otherwise, in the warning colour, and says it is used again once the device
// is back: it follows each change as it happens, also while the screen is hidden.
TEST (SweepPanelStatus, TheLoopbackLabelSaysWhereTheCalibrationIsNotUsed)
{
    const auto scene = Scene::defaultCar();
    SweepPanelRig r (scene);
    auto& dm = r.engine.getDeviceManager();
    EXPECT_EQ (r.panel->getLoopbackText(), "Loopback: not calibrated (using driver latency)");
    EXPECT_EQ (r.panel->getLoopbackColour(), loopbackBlue);

    r.calibrateLoopback();
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << r.panel->getStatusText();
    const auto calibrated = "Loopback: " + juce::String (r.panel->getLoopbackCalibration().ms, 3) + "ms (calibrated)";
    const juce::String recalibrate = " (using driver latency) -- calibrate again";

    struct Case
    {
        const char* what;
        std::function<void()> change;
        juce::String label;
        juce::Colour colour;
        bool hidden = false;   // the change happens while the screen is not shown
    };
    const Case cases[] = {
        { "at the calibration's rate and device", [] {}, calibrated, loopbackBlue },
        { "another rate", [&] { setRate (dm, 96000.0); },
          "Loopback: 48 kHz calibration not used at 96 kHz" + recalibrate, warning },
        { "a third rate, while hidden", [&] { setRate (dm, 44100.0); },
          "Loopback: 48 kHz calibration not used at 44.1 kHz" + recalibrate, warning, true },
        { "back at the calibration's rate", [&] { setRate (dm, 48000.0); }, calibrated, loopbackBlue },
        { "another device", [&] { openOtherInterface (dm); },
          "Loopback: calibration of \"Virtual Vehicle\" not used on \"Interface A\"" + recalibrate, warning },
        { "back on the calibration's device", [&] { ASSERT_TRUE (openVirtualVehicle (dm, scene, {}, true).isEmpty()); },
          calibrated, loopbackBlue, true },
        { "no device open", [&] { dm.closeAudioDevice(); },
          "Loopback: calibration of \"Virtual Vehicle\" at 48 kHz not used -- no device open", warning },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.hidden)
            r.panel->setVisible (false);
        c.change();
        runPendingMessages();
        r.panel->setVisible (true);
        EXPECT_EQ (r.panel->getLoopbackText(), c.label);
        EXPECT_EQ (r.panel->getLoopbackColour(), c.colour);
        expectReadable (*r.panel);
    }
    EXPECT_NEAR (r.panel->getLoopbackCalibration().setup.sampleRate, 48000.0, 0.0);
}

// Successes in the screen's green; progress and a stop, which are no result, in its ordinary
// text colour; every refusal and failure in the warning colour, however its text starts.
TEST (SweepPanelStatus, RefusalsAndFailuresTakeTheWarningColour)
{
    struct Case
    {
        const char* what;
        std::function<void (SweepPanelRig&)> act;
        const char* statusStart;
        juce::Colour colour;
    };
    const auto useInput = [] (SweepPanelRig& r, int input) { r.useOnlyInput (input); };
    const Case cases[] = {
        { "the wire calibrated", [&] (SweepPanelRig& r) { useInput (r, 1); r.selectOutput (-1); r.measure (loopbackChannelId); },
          "Calibration complete: ", statusGreen },
        { "the microphone refused as a wire", [&] (SweepPanelRig& r) { useInput (r, 0); r.selectOutput (0); r.measure (loopbackChannelId); },
          "Not a wire: input 1 \"Mic\" heard ", warning },
        { "the subwoofer refused as too weak", [&] (SweepPanelRig& r) { useInput (r, 0); r.selectOutput (5); r.measure (loopbackChannelId); },
          "Loopback impulse too weak to trust (SNR ", warning },
        { "a channel measured", [&] (SweepPanelRig& r) { useInput (r, 0); r.selectOutput (0); r.measure ("fl_tw"); },
          "Done: fl_tw (", statusGreen },
        { "a measurement running", [] (SweepPanelRig& r) { r.panel->startMeasurement ("fl_tw"); },
          "Measuring: fl_tw", plainText },
        { "stopped", [] (SweepPanelRig& r) { r.panel->deactivate(); }, "Stopped", plainText },
        { "a channel without an arrival", [&] (SweepPanelRig& r) { r.selectOutput (7); r.measure ("fl_tw"); },
          "No sweep found in the recording", warning },
        { "no device open", [] (SweepPanelRig& r) { r.engine.getDeviceManager().closeAudioDevice(); r.panel->startMeasurement ("fl_tw"); },
          "No audio device open", warning },
    };

    auto scene = Scene::defaultCar();
    scene.speakers.pop_back();   // nothing on output 8
    SweepPanelRig r (scene);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act (r);
        EXPECT_TRUE (r.panel->getStatusText().startsWith (c.statusStart)) << r.panel->getStatusText();
        EXPECT_EQ (r.panel->getStatusColour(), c.colour) << r.panel->getStatusText();
    }
}

// A load that skips records says so in the warning colour; a clean one in green.
TEST (SweepPanelStatus, ALoadThatSkipsRecordsWarns)
{
    AudioEngine engine;
    SweepPanel panel (engine);
    SweepPanel::ExportRecord bad;
    bad.id = "fl_tw";
    bad.sampleRate = 48000.0;
    bad.delayMs = std::numeric_limits<float>::quiet_NaN();
    const auto message = panel.importResults ({ bad });
    ASSERT_TRUE (message.isNotEmpty());
    EXPECT_EQ (panel.getStatusText(), message);
    EXPECT_EQ (panel.getStatusColour(), warning);

    SweepPanel::ExportRecord good;
    good.id = "fl_tw";
    good.sampleRate = 48000.0;
    good.delayMs = 2.5f;
    good.snrDb = 40.0f;
    good.ir.assign (600, 0.0f);
    good.ir[240] = 1.0f;
    good.magDb.assign (1025, 0.0f);
    good.phaseDeg.assign (1025, 0.0f);
    ASSERT_TRUE (panel.importResults ({ good }).isEmpty()) << panel.getStatusText();
    EXPECT_EQ (panel.getStatusText(), "Loaded 1 measured channel");
    EXPECT_EQ (panel.getStatusColour(), statusGreen);
}

// A load that skips a hundred thousand records shows their count and the first five on one
// short status line, not a line for each.
TEST (SweepPanelStatus, ALoadOfManySkippedRecordsShowsTheirCountAndTheFirstFew)
{
    AudioEngine engine;
    SweepPanel panel (engine);
    std::vector<SweepPanel::ExportRecord> records (100000);
    for (size_t i = 0; i < records.size(); ++i)
        records[i].id = "ch" + juce::String ((int) i);

    const auto message = panel.importResults (records);
    EXPECT_EQ (panel.getStatusText(), message);
    EXPECT_EQ (panel.getStatusColour(), warning);
    juce::StringArray parts;
    parts.addTokens (message, ";", {});
    ASSERT_EQ (parts.size(), 6) << message.substring (0, 2000);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (parts[i].trim(), "Skipped ch" + juce::String (i) + ": its magnitude and phase curves are empty");
    EXPECT_EQ (parts[5].trim(), juce::String::fromUTF8 ("… and 99995 more (100000 in all)"));
    EXPECT_TRUE (panel.exportResults().empty());
}

// The status line stands clear of the channel list under it at every size, so a row scrolled
// half out of the list never reads as part of the status.
TEST (SweepPanelStatus, TheStatusLineStandsApartFromTheChannelList)
{
    AudioEngine engine;
    SweepPanel panel (engine);
    panel.startMeasurement ("fl_tw");   // no device open: a refusal on the status line
    const auto status = panel.getStatusText();
    for (const auto size : { juce::Point<int> (1176, 728), juce::Point<int> (1032, 560), juce::Point<int> (836, 528) })
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);
        const juce::Component* statusLine = nullptr;
        const juce::Component* list = nullptr;
        for (auto* c : panel.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == status && status.isNotEmpty())
                statusLine = label;
            if (dynamic_cast<juce::Viewport*> (c) != nullptr && list == nullptr)
                list = c;
        }
        ASSERT_NE (statusLine, nullptr);
        ASSERT_NE (list, nullptr);
        EXPECT_GE (list->getY() - statusLine->getBottom(), 4) << statusLine->getBounds().toString() << " over " << list->getBounds().toString();
    }
}
