#include <gtest/gtest.h>

#include "SweepPanelTestRig.h"
#include "app/VelqLookAndFeel.h"
#include "core/DspCommon.h"
#include "support/LayoutAudit.h"
#include "support/SpeakerArrival.h"

#include <algorithm>

namespace
{
using namespace velq::test;
using Scene = VirtualVehicle::Scene;

/** Opens exactly the given 0-based inputs (0: "Mic", 1: "Loopback"). */
void openInputs (juce::AudioDeviceManager& dm, std::initializer_list<int> inputs)
{
    auto setup = dm.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    for (int i : inputs)
        setup.inputChannels.setBit (i);
    const auto error = dm.setAudioDeviceSetup (setup, true);
    EXPECT_TRUE (error.isEmpty()) << error;
}

/** The wire's delay: the device's transport both ways and the converters' hidden latency. */
double wireMs (SweepPanelRig& r, const Scene& scene)
{
    return (r.rig.reportedLatency() + scene.converterLatencySamples) * 1000.0 / r.rig.sampleRate();
}

const SweepResults::ChannelResult* resultOf (SweepPanelRig& r, const juce::String& id)
{
    const auto& map = r.panel->getResults().results();
    auto it = map.find (id);
    return it == map.end() ? nullptr : &it->second;
}

/** Hidden converter latency that makes the device's round trip roundTripMs. */
int hiddenLatencyFor (double roundTripMs, const VirtualVehicleRig::Options& o)
{
    return (int) std::lround (roundTripMs * o.sampleRate / 1000.0) - 2 * o.blockSize;
}
} // namespace

// On the default set-up the microphone is input 1 and the loopback input 2. The calibration
// takes only the wire: on the loopback input whenever it is open, exactly; the microphone alone
// hears each speaker, or all of them at once, and is refused with what it heard and what to
// do, the calibration before it kept. The refusal reads whole on the screen.
TEST (SweepPanelLoopback, TheCalibrationTakesOnlyAWire)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> inputs;
        int output;          // -1: "Out: All"
        const char* status;  // empty: the wire is calibrated
    };
    const char* refused = "Not a wire: input 1 \"Mic\" heard ";
    const Case cases[] = {
        { "both inputs, all outputs", { 0, 1 }, -1, "" },
        { "both inputs, the wired output", { 0, 1 }, 0, "" },
        { "both inputs, an output not wired",
          { 0, 1 }, 7, "No signal on the loopback input with the sweep on Out 8 only -- choose the output wired to the input (or Out: All) and calibrate again" },
        { "microphone alone, all outputs", { 0 }, -1, refused },
        { "microphone alone, Out 1", { 0 }, 0, refused },
        { "microphone alone, Out 2", { 0 }, 1, refused },
        { "microphone alone, Out 3", { 0 }, 2, refused },
        { "microphone alone, Out 4", { 0 }, 3, refused },
        { "microphone alone, Out 5", { 0 }, 4, refused },
        // The subwoofer's arrival rings at the bottom of the sweep's band, before it as after it.
        { "microphone alone, Out 6", { 0 }, 5, "Loopback impulse too weak to trust (SNR " },
        { "microphone alone, Out 7", { 0 }, 6, refused },
        { "microphone alone, Out 8", { 0 }, 7, refused },
        { "loopback alone, all outputs", { 1 }, -1, "" },
        { "loopback alone, the wired output", { 1 }, 0, "" },
    };

    const auto scene = Scene::defaultCar();
    SweepPanelRig r (scene);
    VelqLookAndFeel look;
    r.panel->setLookAndFeel (&look);
    const double wire = wireMs (r, scene);
    bool calibrated = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        openInputs (r.engine.getDeviceManager(), c.inputs);
        r.selectOutput (c.output);
        const auto labelBefore = r.panel->getLoopbackText();
        r.measure (loopbackChannelId);

        const juce::String expected (c.status);
        const auto status = r.panel->getStatusText();
        if (expected.isEmpty())
        {
            ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << status;
            EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, wire, 0.001) << status;
            EXPECT_EQ (status, "Calibration complete: " + juce::String (wire, 3) + "ms");
            calibrated = true;
            continue;
        }

        EXPECT_TRUE (status.startsWith (expected)) << status;
        EXPECT_EQ (r.panel->getLoopbackCalibration().calibrated, calibrated);
        if (calibrated)
        {
            EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, wire, 0.001);
        }
        EXPECT_EQ (r.panel->getLoopbackText(), labelBefore);
        if (expected == refused)
        {
            // Every speaker plays on "Out: All": the microphone hears several arrivals.
            if (c.output < 0)
            {
                EXPECT_TRUE (status.contains (" arrivals within ")) << status;
            }
            EXPECT_TRUE (status.endsWith ("open only the input wired to the output")) << status;
        }
        else if (c.inputs.size() == 1)
        {
            EXPECT_TRUE (status.endsWith ("dB, input 1 \"Mic\") -- wire an output straight to an input and open only that one")) << status;
        }
        // Whole at the main window's default panel size and at its smallest.
        for (const auto size : { juce::Point<int> (1176, 728), juce::Point<int> (836, 528) })
        {
            r.panel->setSize (size.x, size.y);
            const auto problems = LayoutAudit::run (*r.panel);
            EXPECT_TRUE (problems.empty()) << size.toString() << ": " << problems.front();
        }
    }
    r.panel->setLookAndFeel (nullptr);
}

// A device with a long round trip: the wire and a speaker 2.65 m away are measured as long as
// they arrive up to the latest arrival measured (350 ms after the sweep's start); later ones
// are refused as late, with their time.
TEST (SweepPanelLoopback, LateArrivalsAreMeasuredUpToTheLatestAndRefusedWithTheirTimeAfterIt)
{
    const double roundTrips[] = { 250.0, 290.0, 300.0, 330.0, 345.0, 360.0, 420.0, 560.0 };
    const double latestMs = SweepResults::latestArrivalMs;
    for (const double roundTrip : roundTrips)
    {
        SCOPED_TRACE (juce::String (roundTrip) + " ms round trip");
        const VirtualVehicleRig::Options options;
        auto scene = Scene::defaultCar();
        scene.converterLatencySamples = hiddenLatencyFor (roundTrip, options);
        auto& tweeter = scene.speakers[0];
        tweeter.distanceMetres = 2.65;
        SweepPanelRig r (scene, options);
        const double acousticMs = directMs (tweeter) + passbandPeakLagMs (tweeter, options.sampleRate);

        r.calibrateLoopback();
        const auto calibration = r.panel->getStatusText();
        if (roundTrip <= latestMs - 1.0)
        {
            ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << calibration;
            EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, roundTrip, 0.001);
        }
        else
        {
            EXPECT_FALSE (r.panel->getLoopbackCalibration().calibrated);
            EXPECT_TRUE (calibration.startsWith ("Arrival " + juce::String (roundTrip, 1) + "ms after the sweep start: too late (up to "))
                << calibration;
        }

        r.selectOutput (0);
        r.measure ("fl_tw");
        const auto status = r.panel->getStatusText();
        const double arrival = roundTrip + acousticMs;
        if (arrival <= latestMs - 1.0)
        {
            const auto* res = resultOf (r, "fl_tw");
            ASSERT_NE (res, nullptr) << status;
            EXPECT_NEAR (res->delayMs, acousticMs, 0.02);
        }
        else
        {
            EXPECT_EQ (resultOf (r, "fl_tw"), nullptr);
            EXPECT_TRUE (status.startsWith ("Arrival ")) << status;
            EXPECT_NEAR (status.fromFirstOccurrenceOf ("Arrival ", false, false).getDoubleValue(), arrival, 0.1) << status;
            const auto latest = status.fromFirstOccurrenceOf ("(up to ", false, false).getDoubleValue();
            EXPECT_NEAR (latest, latestMs, 0.5) << status;
            EXPECT_EQ (r.panel->getRowStatusText ("fl_tw"), "Failed");

            // It reads whole at the main window's smallest panel size.
            VelqLookAndFeel look;
            r.panel->setLookAndFeel (&look);
            r.panel->setSize (836, 528);
            const auto problems = LayoutAudit::run (*r.panel);
            EXPECT_TRUE (problems.empty()) << problems.front();
            r.panel->setLookAndFeel (nullptr);
        }
    }
}

// A calibration made after channels were measured corrects their delays everywhere at once:
// the channel list, the table and the impulse chart, also after the list is rebuilt.
TEST (SweepPanelLoopback, ACalibrationCorrectsTheChannelListWithTheTable)
{
    const auto scene = Scene::defaultCar();
    SweepPanelRig r (scene);
    r.useOnlyInput (0);
    for (const int output : { 0, 5 })
    {
        r.selectOutput (output);
        r.measure (channelOfOutput[output]);
    }
    const auto before = r.panel->getRowStatusText ("sub_c");
    ASSERT_TRUE (before.endsWith ("dB")) << before;

    r.calibrateLoopback();
    ASSERT_TRUE (r.panel->getStatusText().endsWith ("(2 measured channels corrected)")) << r.panel->getStatusText();
    EXPECT_NE (r.panel->getRowStatusText ("sub_c"), before);

    const auto check = [&r]
    {
        ASSERT_EQ (r.panel->getTableRows().size(), 2u);
        for (const auto& row : r.panel->getTableRows())
        {
            const auto& res = r.panel->getResults().results().at (row.id);
            EXPECT_EQ (row.delayText, juce::String (res.delayMs, 2) + "ms") << row.id;
            EXPECT_EQ (r.panel->getRowStatusText (row.id), row.delayText + " / SNR " + row.snrText + "dB") << row.id;

            // The chart draws the arrival at the delay.
            const auto& curve = r.panel->getImpulseChart().getCurves().at (row.id);
            const auto arrival = velq::dsp::findPeak (res.ir.data(), (int) res.ir.size());
            EXPECT_NEAR (curve.xs[(size_t) arrival.index], res.delayMs, 0.03) << row.id;
        }
    };
    check();
    r.panel->setEnabledChannels ({ "fl_tw", "sub_c", "ce_wf" });
    check();
    EXPECT_EQ (r.panel->getRowStatusText ("ce_wf"), "Idle");
}

// A calibration holds for the set-up it was made on: at another buffer size the round trip is
// another, so a channel is measured on the driver's latency, its status and the label say the
// buffer differs, and beside a channel measured on the calibration it is marked and gets no
// delay to enter. Back on the calibration's buffer size it is used again; a calibration made on
// the new buffer size corrects only what was measured on that one.
TEST (SweepPanelLoopback, ACalibrationIsUsedOnlyAtTheBufferSizeItWasMadeAt)
{
    const auto scene = Scene::defaultCar();
    SweepPanelRig r (scene);
    const auto setBuffer = [&r] (int samples)
    {
        auto setup = r.engine.getDeviceManager().getAudioDeviceSetup();
        setup.bufferSize = samples;
        const auto error = r.engine.getDeviceManager().setAudioDeviceSetup (setup, true);
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_EQ (r.rig.blockSize(), samples);
        runPendingMessages();
    };
    const auto acousticMs = [&] (int output)
    {
        const auto& sp = scene.speakers[(size_t) output];
        return directMs (sp) + passbandPeakLagMs (sp, r.rig.sampleRate());
    };
    const double hiddenMs = scene.converterLatencySamples * 1000.0 / r.rig.sampleRate();

    r.calibrateLoopback();
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << r.panel->getStatusText();
    EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, (2 * 512 + scene.converterLatencySamples) * 1000.0 / 48000.0, 0.001);
    r.selectOutput (1);
    r.measure ("fl_mw");
    ASSERT_NE (resultOf (r, "fl_mw"), nullptr) << r.panel->getStatusText();
    EXPECT_NEAR (resultOf (r, "fl_mw")->delayMs, acousticMs (1), 0.02);

    setBuffer (2048);
    const juce::String notUsed = "calibration at a 512-sample buffer not used at 2048 samples";
    EXPECT_EQ (r.panel->getLoopbackText(), "Loopback: " + notUsed + " (using driver latency) -- calibrate again");
    EXPECT_EQ (r.panel->getLoopbackColour(), juce::Colour (warningStatusColour));

    r.selectOutput (0);
    r.measure ("fl_tw");
    const auto* tweeter = resultOf (r, "fl_tw");
    ASSERT_NE (tweeter, nullptr) << r.panel->getStatusText();
    // The driver's basis: the flight plus the converters' unreported latency, never 64 ms more.
    EXPECT_NEAR (tweeter->delayMs, acousticMs (0) + hiddenMs, 0.02);
    EXPECT_EQ (tweeter->latency, SweepResults::ChannelResult::Latency::driver);
    EXPECT_EQ (r.panel->getStatusText(), "Done: fl_tw (" + juce::String (tweeter->delayMs, 2) + "ms, driver latency)");
    const auto advice = r.panel->getAdviceText();
    EXPECT_TRUE (advice.contains ("FL Tweeter: no delay to enter (* another timing basis)\n")) << advice;
    EXPECT_TRUE (advice.endsWith ("* without the loopback calibration (measure again): FL Tweeter")) << advice;
    EXPECT_FALSE (advice.contains ("add +")) << advice;
    EXPECT_FALSE (advice.contains ("is furthest")) << advice;

    // Back at 512 samples the calibration is used again, and the tweeter reads its flight.
    setBuffer (512);
    EXPECT_TRUE (r.panel->getLoopbackText().endsWith ("ms (calibrated)")) << r.panel->getLoopbackText();
    r.measure ("fl_tw");
    EXPECT_NEAR (resultOf (r, "fl_tw")->delayMs, acousticMs (0), 0.02);
    EXPECT_EQ (r.panel->getStatusText(), "Done: fl_tw (" + juce::String (resultOf (r, "fl_tw")->delayMs, 2) + "ms)");
    // Both on the calibration: the nearer tweeter waits for the midwoofer.
    EXPECT_TRUE (r.panel->getAdviceText().startsWith ("FL Tweeter: add +" + juce::String (resultOf (r, "fl_mw")->delayMs - resultOf (r, "fl_tw")->delayMs, 2)
                                                      + "ms DSP delay\n(FL Midwoofer is furthest -- leave it at 0ms)"))
        << r.panel->getAdviceText();

    // A calibration at 1024 samples corrects a channel measured at 1024, not those at 512.
    setBuffer (1024);
    r.selectOutput (2);
    r.measure ("fr_tw");
    ASSERT_NE (resultOf (r, "fr_tw"), nullptr) << r.panel->getStatusText();
    EXPECT_NEAR (resultOf (r, "fr_tw")->delayMs, acousticMs (2) + hiddenMs, 0.02);
    const float flMw = resultOf (r, "fl_mw")->delayMs, flTw = resultOf (r, "fl_tw")->delayMs;
    r.calibrateLoopback();
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << r.panel->getStatusText();
    EXPECT_TRUE (r.panel->getStatusText().endsWith ("(1 measured channel corrected)")) << r.panel->getStatusText();
    EXPECT_NEAR (resultOf (r, "fr_tw")->delayMs, acousticMs (2), 0.02);
    EXPECT_EQ (resultOf (r, "fl_mw")->delayMs, flMw);
    EXPECT_EQ (resultOf (r, "fl_tw")->delayMs, flTw);
}
