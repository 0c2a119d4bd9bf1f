#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/verify/ImpedancePanel.h"
#include "support/AllocationCounter.h"
#include "support/GuiTestHelpers.h"
#include "support/ThieleSmall.h"
#include "support/VirtualVehicleRig.h"

#include <complex>

namespace
{
using Scene = VirtualVehicle::Scene;
using Bench = VirtualVehicle::ImpedanceBench;

/** The impedance screen on the engine's device manager, switched to the Virtual Vehicle
    on a manual clock; the screen's 200 ms timer is driven by the rendered audio. */
struct ImpedanceRig
{
    explicit ImpedanceRig (const Scene& scene, VirtualVehicleRig::Options options = {})
        : rig (engine.getDeviceManager(), scene, options), panel (std::make_unique<ImpedancePanel> (engine))
    {
        panel->setSize (1230, 700);
    }

    ~ImpedanceRig() { panel.reset(); }

    /** Renders blocks, ticking the timer every 200 ms of audio, until the measurement ends
        (at most maxSeconds of audio); then runs the posted analysis. */
    void render (double maxSeconds = 6.0)
    {
        const int blocksPerTick = std::max (1, (int) (0.2 * rig.sampleRate() / rig.blockSize()));
        const int maxBlocks = (int) std::ceil (maxSeconds * rig.sampleRate() / rig.blockSize());
        for (int i = 0; i < maxBlocks && panel->isMeasuring(); ++i)
        {
            rig.renderBlocks (1);
            if ((i + 1) % blocksPerTick == 0)
                panel->timerCallback();
        }
        velq::test::runPendingMessages();
    }

    void measure (double maxSeconds = 6.0)
    {
        panel->startMeasurement();
        render (maxSeconds);
    }

    void setReference (double ohms) { panel->getReferenceSlider().setValue (ohms, juce::sendNotificationSync); }

    /** |Z| and phase of the shown curve at the bin nearest f. */
    std::pair<double, double> at (double f) const
    {
        const auto& c = panel->getChart();
        const auto& fr = c.getFrequencies();
        const auto k = (size_t) (std::lower_bound (fr.begin(), fr.end(), (float) f) - fr.begin());
        return { c.getMagnitudes().at (k), c.getPhases().at (k) };
    }

    AudioEngine engine;
    VirtualVehicleRig rig;
    std::unique_ptr<ImpedancePanel> panel;
};

Scene benchScene (Bench b)
{
    Scene s = Scene::defaultCar();   // its background noise reaches both lines
    b.enabled = true;
    s.impedanceBench = b;
    return s;
}

double degrees (double radians) { return radians * 180.0 / 3.141592653589793; }
} // namespace

//==============================================================================
TEST (ImpedancePanel, MeasuresTheBenchSpeakerAgainstTheClosedForm)
{
    const Bench b;   // Re 3.2, Le 0.5 mH, fs 55, Qms 5, Qes 0.5, Rref 10
    ASSERT_EQ (b.reOhms, 3.2);
    ASSERT_EQ (b.leHenries, 0.0005);
    ASSERT_EQ (b.fsHz, 55.0);
    ASSERT_EQ (b.refOhms, 10.0);

    for (const double fs : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        ImpedanceRig r (benchScene (b), { fs, 512, 2, 8 });
        r.measure();

        EXPECT_EQ (r.panel->getStatusText(), "Done");
        const auto& readout = r.panel->getReadout();
        ASSERT_TRUE (readout.valid);
        EXPECT_EQ (r.panel->getResultText(), ImpedanceAnalysis::formatReadout (readout));
        EXPECT_NEAR (readout.resonanceHz, 55.0, 0.02 * 55.0);
        EXPECT_NEAR (r.at (readout.resonanceHz).first, 35.2, 0.03 * 35.2);
        EXPECT_NEAR (r.at (1000.0).first, std::abs (velq::test::thieleSmallZ (b, 1000.0)), 0.03 * std::abs (velq::test::thieleSmallZ (b, 1000.0)));

        // Phase within 5 degrees wherever |Z| is above 2 ohms (here, the whole band).
        const auto& c = r.panel->getChart();
        int checked = 0;
        double worst = 0.0;
        for (size_t i = 0; i < c.getFrequencies().size(); ++i)
        {
            const auto z = velq::test::thieleSmallZ (b, c.getFrequencies()[i]);
            if (std::abs (z) <= 2.0)
                continue;
            worst = std::max (worst, std::abs (c.getPhases()[i] - degrees (std::arg (z))));
            ++checked;
        }
        EXPECT_GT (checked, 100000);
        EXPECT_LT (worst, 5.0);
        EXPECT_TRUE (r.panel->getMeasureButton().isEnabled());
        EXPECT_FALSE (r.panel->getStopButton().isEnabled());
    }
}

TEST (ImpedancePanel, LargeInductanceStillReportsTheResonance)
{
    Bench b;
    b.leHenries = 0.002;
    ImpedanceRig r (benchScene (b));
    r.measure();

    ASSERT_EQ (r.panel->getStatusText(), "Done");
    const float fsRead = r.panel->getReadout().resonanceHz;
    EXPECT_GT (r.at (19990.0).first, r.at (fsRead).first) << "the trap: the top of the band is the global maximum";
    EXPECT_NEAR (fsRead, 55.0, 0.02 * 55.0);
}

TEST (ImpedancePanel, ReferenceSetLowerThanTheBenchScalesImpedance)
{
    const Bench b;   // 10 ohms on the bench
    ImpedanceRig r (benchScene (b));
    r.setReference (8.0);
    EXPECT_EQ (r.panel->getReferenceText(), "R_ref: 8.0 Ohm");
    r.measure();

    ASSERT_EQ (r.panel->getStatusText(), "Done");
    for (const double f : { 30.0, 55.0, 200.0, 1000.0, 10000.0 })
    {
        const double expected = 0.8 * std::abs (velq::test::thieleSmallZ (b, f));
        EXPECT_NEAR (r.at (f).first, expected, 0.03 * expected) << f;
    }
    EXPECT_NEAR (r.panel->getReadout().resonanceHz, 55.0, 0.02 * 55.0);

    // Changed afterwards, R_ref waits for the next analysis; leaving the screen runs it.
    const double before = r.at (1000.0).first;
    r.setReference (4.0);
    EXPECT_EQ (r.at (1000.0).first, before);
    r.panel->deactivate();
    velq::test::runPendingMessages();
    EXPECT_NEAR (r.at (1000.0).first, before / 2.0, 1.0e-3 * before);
}

TEST (ImpedancePanel, SilentOrMissingInputEndsWithATextAndNoCurve)
{
    Scene noLoopback = Scene::defaultCar();   // bench off: CH2 is the loopback, here unwired
    noLoopback.loopbackOutput = -1;
    Bench shorted;                            // no resistor: nothing across CH2 but its noise
    shorted.refOhms = 0.0;
    Scene silentCar = Scene::defaultCar();
    silentCar.speakers.clear();
    silentCar.noiseDbSpl = VirtualVehicle::noNoise;

    struct Case { const char* name; Scene scene; int inputs; const char* status; const char* result; };
    const Case cases[] = {
        { "CH2 unwired", noLoopback, 2, "No sweep on CH2 -- connect CH2 across R_ref", "No reference signal -- cannot compute impedance" },
        { "R_ref shorted", benchScene (shorted), 2, "No sweep on CH2 -- connect CH2 across R_ref", "No reference signal -- cannot compute impedance" },
        { "CH1 silent", silentCar, 2, "No sweep on CH1 -- connect CH1 across the speaker", "No speaker signal -- cannot compute impedance" },
        { "one input", benchScene ({}), 1, "Needs 2 input channels: CH1 = speaker, CH2 = across R_ref", "No reference channel -- cannot compute impedance" },
        { "no input", benchScene ({}), 0, "No input signal recorded -- check the input device and channels", "" },
        // Bench off: the microphone and the loopback both carry the sweep, but their ratio is
        // a cabin's response, not a speaker's impedance.
        { "microphone and loopback", Scene::defaultCar(), 2,
          "No impedance could be measured -- CH1 must be across the speaker, CH2 across R_ref",
          "What was recorded is no speaker's impedance -- no Fs or Z_min" },
    };
    for (const auto& c : cases)
    {
        ImpedanceRig r (c.scene, { 48000.0, 512, c.inputs, 8 });
        r.measure();
        EXPECT_FALSE (r.panel->isMeasuring()) << c.name;
        EXPECT_EQ (r.panel->getStatusText(), c.status) << c.name;
        EXPECT_EQ (r.panel->getResultText(), c.result) << c.name;
        EXPECT_TRUE (r.panel->getChart().getFrequencies().empty()) << c.name;
        EXPECT_FALSE (r.panel->getReadout().valid) << c.name;
    }
}

// The status line in its usual grey while measuring and when done; every refusal and failure
// in the warning colour.
TEST (ImpedancePanel, RefusalsAndFailuresTakeTheWarningColour)
{
    const juce::Colour grey (0xff6e6e76), warning (warningStatusColour);
    Scene noLoopback = Scene::defaultCar();
    noLoopback.loopbackOutput = -1;
    struct Case { const char* name; Scene scene; int inputs; bool closeDevice; const char* status; juce::Colour colour; };
    const Case cases[] = {
        { "measured", benchScene ({}), 2, false, "Done", grey },
        { "CH2 unwired", noLoopback, 2, false, "No sweep on CH2", warning },
        { "one input", benchScene ({}), 1, false, "Needs 2 input channels", warning },
        { "no input", benchScene ({}), 0, false, "No input signal recorded", warning },
        { "no device", benchScene ({}), 2, true, "No audio device open", warning },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImpedanceRig r (c.scene, { 48000.0, 512, c.inputs, 8 });
        EXPECT_EQ (r.panel->getStatusColour(), grey);
        if (c.closeDevice)
            r.engine.getDeviceManager().closeAudioDevice();
        r.panel->startMeasurement();
        if (r.panel->isMeasuring())
        {
            EXPECT_EQ (r.panel->getStatusText(), "Measuring impedance...");
            EXPECT_EQ (r.panel->getStatusColour(), grey);
            r.render();
        }
        EXPECT_TRUE (r.panel->getStatusText().startsWith (c.status)) << r.panel->getStatusText();
        EXPECT_EQ (r.panel->getStatusColour(), c.colour) << r.panel->getStatusText();
    }
}

TEST (ImpedancePanel, AudioThreadNeverAllocatesWhileMeasuring)
{
    ImpedanceRig r (benchScene ({}));
    r.panel->startMeasurement();
    {
        ScopedAllocationCounter allocations;
        r.rig.renderSeconds (2.5);   // past the target: the extra blocks are dropped, not appended
        EXPECT_EQ (allocations.count(), 0);
    }
    r.render();
    EXPECT_EQ (r.panel->getStatusText(), "Done");
}

TEST (ImpedancePanel, DeviceThatStopsEndsTheMeasurement)
{
    ImpedanceRig r (benchScene ({}));
    r.panel->startMeasurement();
    r.rig.renderSeconds (0.5);
    r.engine.getDeviceManager().closeAudioDevice();
    r.panel->timerCallback();

    EXPECT_FALSE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getStatusText(), "Audio device stopped -- measurement ended");

    r.panel->startMeasurement();
    EXPECT_FALSE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getStatusText(), "No audio device open -- choose one on the Device screen");
}

// A sweep stopped half way (by Stop or by leaving the screen) leaves the earlier curve, readout and
// recording: R_ref changed afterwards is applied to the earlier recording, never to a part of a
// sweep. With nothing measured before, nothing is shown. A recording already complete is finished.
TEST (ImpedancePanel, StopHalfWayLeavesTheEarlierResultAndSaysSo)
{
    struct Case { const char* what; bool measuredBefore; bool leave; double seconds; const char* status; };
    const Case cases[] = {
        { "Stop over a result", true, false, 1.2, "Stopped before the sweep ended -- the earlier result stays" },
        { "leaving over a result", true, true, 0.4, "Stopped before the sweep ended -- the earlier result stays" },
        { "Stop with nothing measured", false, false, 1.2, "Stopped before the sweep ended -- nothing measured" },
        { "Stop once the recording is complete", false, false, 2.4, "Done" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ImpedanceRig r (benchScene ({}));
        if (c.measuredBefore)
        {
            r.measure();
            ASSERT_EQ (r.panel->getStatusText(), "Done");
        }
        const auto frequencies = r.panel->getChart().getFrequencies();
        const auto magnitudes = r.panel->getChart().getMagnitudes();
        const auto resultText = r.panel->getResultText();
        const auto resonance = r.panel->getReadout().resonanceHz;

        r.panel->startMeasurement();
        r.rig.renderSeconds (c.seconds);
        if (c.leave)
            r.panel->deactivate();
        else
        {
            r.panel->getStopButton().triggerClick();
            velq::test::runPendingMessages();   // the click, as the button posts it
        }
        EXPECT_FALSE (r.panel->isMeasuring());
        r.rig.renderSeconds (1.0);
        velq::test::runPendingMessages();
        EXPECT_EQ (r.panel->getStatusText(), c.status);
        EXPECT_TRUE (r.panel->getMeasureButton().isEnabled());
        if (juce::String (c.status) == "Done")
        {
            EXPECT_NEAR (r.panel->getReadout().resonanceHz, 55.0, 0.02 * 55.0);
            continue;
        }
        EXPECT_EQ (r.panel->getChart().getFrequencies(), frequencies);
        EXPECT_EQ (r.panel->getChart().getMagnitudes(), magnitudes);
        EXPECT_EQ (r.panel->getResultText(), resultText);
        EXPECT_EQ (r.panel->getReadout().resonanceHz, resonance);
        if (! c.measuredBefore)
            continue;

        // A new R_ref takes the earlier, whole recording when the screen is left.
        r.setReference (5.0);
        r.panel->deactivate();
        velq::test::runPendingMessages();
        EXPECT_EQ (r.panel->getStatusText(), "Done");
        EXPECT_NEAR (r.panel->getReadout().resonanceHz, 55.0, 0.02 * 55.0);
        EXPECT_NEAR (r.at (1000.0).first, magnitudes[(size_t) (std::lower_bound (frequencies.begin(), frequencies.end(), 1000.0f)
                                                              - frequencies.begin())] / 2.0, 0.01 * r.at (1000.0).first);
    }
}

TEST (ImpedancePanel, PostedAnalysisOfAnOlderRecordingChangesNothing)
{
    ImpedanceRig r (benchScene ({}));
    r.panel->startMeasurement();
    r.rig.renderSeconds (2.4);
    r.panel->finishMeasurement();   // posts the analysis
    r.panel->startMeasurement();    // a new measurement before it ran
    velq::test::runPendingMessages();
    EXPECT_TRUE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getStatusText(), "Measuring impedance...");
    EXPECT_TRUE (r.panel->getChart().getFrequencies().empty());

    // Posted, then the screen is gone: the analysis finds no screen (the sanitizer checks).
    r.rig.renderSeconds (2.4);
    r.panel->finishMeasurement();
    r.panel.reset();
    velq::test::runPendingMessages();
}

TEST (ImpedancePanel, LeavingBeforeAnyMeasurementSaysNothingWasRecorded)
{
    ImpedanceRig r (benchScene ({}));
    r.panel->deactivate();
    velq::test::runPendingMessages();
    EXPECT_EQ (r.panel->getStatusText(), "No input signal recorded -- check the input device and channels");
    EXPECT_TRUE (r.panel->getChart().getFrequencies().empty());
}

// The device's own thread plays and records while the message side polls, as in the program.
TEST (ImpedancePanel, MeasuresOnTheRealTimeClock)
{
    ImpedanceRig r (benchScene ({}), { 48000.0, 256, 2, 8 });
    auto& dm = r.engine.getDeviceManager();
    dm.closeAudioDevice();
    VirtualVehicleDeviceType::find (dm)->setManualClock (false);
    dm.restartLastAudioDevice();
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
    ASSERT_FALSE (dynamic_cast<VirtualVehicleDevice&> (*dm.getCurrentAudioDevice()).hasManualClock());

    r.panel->startMeasurement();
    velq::test::waitUntil ([&] { return ! r.panel->isMeasuring(); }, [&] { r.panel->timerCallback(); });
    velq::test::runPendingMessages();

    EXPECT_FALSE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getStatusText(), "Done");
    EXPECT_NEAR (r.panel->getReadout().resonanceHz, 55.0, 0.02 * 55.0);
    dm.closeAudioDevice();
}

TEST (ImpedancePanel, LeavingAgainAfterTheAnalysisRunsNoOther)
{
    ImpedanceRig r (benchScene ({}));
    r.measure();
    ASSERT_EQ (r.panel->getStatusText(), "Done");
    const auto frequencies = r.panel->getChart().getFrequencies();

    for (int visit = 0; visit < 3; ++visit)
    {
        r.panel->deactivate();
        EXPECT_EQ (r.panel->getStatusText(), "Done") << "an analysis was posted again";
        velq::test::runPendingMessages();
        EXPECT_EQ (r.panel->getChart().getFrequencies(), frequencies);
    }
}
