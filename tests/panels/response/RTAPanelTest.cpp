/*
 * Checks the RTA screen against its own engine with no audio device, driving it through the probe
 * the way a user would. The checks cover the initial choices, play and stop in both modes, the
 * capture count, mode changes, layout at two sizes, calibration and its labels, the NC curve and
 * octave bands, reset view, the target curve, the audio callback's silence and lack of allocation,
 * and cleanup on destruction. The fixture's hear() is the only route for test audio: it calls the
 * audio callback directly and then ticks the timer. That tick is what carries analysis onto the
 * chart.
 */
#include "panels/response/RTAPanel.h"
#include "panels/response/RTAPanelProbe.h"
#include "support/AllocationCounter.h"
#include "support/GuiTestHelpers.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velq::test::runPendingMessages;

/** The RTA screen at the size the main window gives every screen, on an engine without a device. */
struct RTAPanelTest : ::testing::Test
{
    // Members are built top to bottom, so the engine must come before the panel that takes it, and
    // the panel before the probe that holds it.
    AudioEngine engine;
    RTAPanel panel { engine };
    RTAPanelProbe probe { panel };

    // Every bound asserted in the layout test assumes this size.
    void SetUp() override { panel.setSize (1176, 728); }

    /** Feeds the screen's audio callback one analyser's worth of input 0, then ticks. */
    void hear (const std::vector<float>& input)
    {
        // The output buffer matches the input's length, so the callback has real memory to
        // silence.
        std::vector<float> out ((size_t) input.size());
        const float* ins[1] = { input.data() };
        float* outs[1] = { out.data() };
        // One input and one output channel, with a default-constructed context.
        panel.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, (int) input.size(), {});
        // Without this tick the chart and labels would not show the new analysis.
        panel.timerCallback();
    }

    std::vector<juce::String> itemTexts (juce::ComboBox& box)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.push_back (box.getItemText (i));
        return texts;
    }
};
} // namespace

TEST_F (RTAPanelTest, StartsIdleInRtaModeWithItsChoices)
{
    EXPECT_EQ (itemTexts (probe.modeBox()), (std::vector<juce::String> { "RTA", "Transfer Function" }));
    EXPECT_EQ (itemTexts (probe.smoothingBox()), (std::vector<juce::String> { "1/3 Oct", "1/6 Oct", "1/12 Oct", "1/24 Oct", "Full FFT" }));
    EXPECT_EQ (itemTexts (probe.rangeBox()),
               (std::vector<juce::String> { "-90 ~ +15 dB", "-60 ~ +10 dB", "-80 ~ +10 dB", "-40 ~ +10 dB", "-120 ~ +15 dB",
                                            "0 ~ 110 dBSPL", "20 ~ 100 dBSPL", "30 ~ 90 dBSPL", "40 ~ 130 dBSPL" }));
    EXPECT_EQ (itemTexts (probe.averagingBox()), (std::vector<juce::String> { "1s", "2s", "5s", "10s", "30s", "60s", "Continuous" }));
    const auto nc = itemTexts (probe.ncBox());
    // "NC: Off" followed by eleven ratings from NC-15 to NC-65, 5 apart.
    ASSERT_EQ (nc.size(), 12u);
    EXPECT_EQ (nc.front(), "NC: Off");
    EXPECT_EQ (nc[1], "NC-15");
    EXPECT_EQ (nc.back(), "NC-65");

    EXPECT_EQ (probe.modeBox().getSelectedId(), 1);
    // Item 3 is "1/12 Oct", and the analysis holds it as a width of 1/12 octave.
    EXPECT_EQ (probe.smoothingBox().getSelectedId(), 3);
    EXPECT_FLOAT_EQ (panel.getAnalysis().smoothingOctaves, 1.0f / 12.0f);
    EXPECT_EQ (probe.rangeBox().getSelectedId(), 1);
    // Item 3 is "5s", which gives 150 frames, that is 30 frames per second.
    EXPECT_EQ (probe.averagingBox().getSelectedId(), 3);
    EXPECT_EQ (panel.getAnalysis().getMaxAverageFrames(), 150);
    EXPECT_EQ (probe.playButton().getButtonText(), "Play");
    EXPECT_EQ (probe.calLabel().getText(), "Not calibrated  (dBFS)");
    EXPECT_EQ (probe.calLabel().findColour (juce::Label::textColourId), juce::Colour (0xff6e6e76));
    EXPECT_EQ (probe.ncLabel().getText(), "Measured NC: --");
    EXPECT_FALSE (probe.phaseStrip().isVisible());
    EXPECT_EQ (probe.display().getView().dbMin, -90.0f);
    EXPECT_EQ (probe.display().getView().dbMax, 15.0f);

    // The reference-level label is written only after queued messages run, so it is read after
    // running them.
    runPendingMessages();
    EXPECT_EQ (probe.refSplLabel().getText(), "Ref SPL: 94.0 dBSPL");
    probe.refSplSlider().setValue (100.5, juce::sendNotificationSync);
    EXPECT_EQ (probe.refSplLabel().getText(), "Ref SPL: 100.5 dBSPL");

    struct Pick { int id; int frames; };
    // At 30 frames per second, "1s" gives 30 and "60s" gives 1800, while "Continuous" gives
    // 100000. The last pick puts back the default "5s".
    for (const auto& p : { Pick { 1, 30 }, Pick { 6, 1800 }, Pick { 7, 100000 }, Pick { 3, 150 } })
    {
        probe.choose (probe.averagingBox(), p.id);
        EXPECT_EQ (panel.getAnalysis().getMaxAverageFrames(), p.frames) << p.id;
    }
    // Item 5, "Full FFT", sets the width to zero octaves, that is, no smoothing.
    probe.choose (probe.smoothingBox(), 5);
    EXPECT_EQ (panel.getAnalysis().smoothingOctaves, 0.0f);
}

TEST_F (RTAPanelTest, PlayTwiceReturnsToIdleInEitherMode)
{
    probe.click (probe.playButton());
    EXPECT_TRUE (panel.isRunning());
    EXPECT_EQ (probe.playButton().getButtonText(), "Stop");
    EXPECT_TRUE (probe.playButton().getToggleState());
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_FALSE (engine.isPlaying()) << "RTA mode plays nothing";
    probe.click (probe.playButton());
    EXPECT_FALSE (panel.isRunning());
    EXPECT_EQ (probe.playButton().getButtonText(), "Play");
    EXPECT_FALSE (probe.playButton().getToggleState());
    EXPECT_FALSE (panel.isTimerRunning());

    // Transfer mode with another screen's capture already held: the count comes back to it.
    engine.acquireCapture();
    probe.choose (probe.modeBox(), 2);
    probe.click (probe.playButton());
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (engine.getMode(), AudioEngine::modePinkNoise);
    probe.click (probe.playButton());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_TRUE (engine.isCaptureAcquired());
    engine.releaseCapture();
    EXPECT_FALSE (engine.isCaptureAcquired());
    EXPECT_FALSE (engine.transferEngine->captureEnabled.load());
}

// Changing the mode stops the run (by the mode it started in), empties the chart and the phase
// strip, swaps the mode's controls and does not start again.
TEST_F (RTAPanelTest, ModeChangeStopsClearsAndSwapsTheControls)
{
    probe.choose (probe.modeBox(), 2);
    probe.click (probe.playButton());
    ASSERT_TRUE (engine.isPlaying());
    // Put data into the chart and the strip so the clearing on a mode change can be seen.
    probe.display().setTrace (0, std::vector<float> (100, -20.0f), juce::Colours::white, "H1 Magnitude");
    probe.phaseStrip().setData (std::vector<float> (100, 10.0f), std::vector<float> (100, 1.0f), 48000.0);
    for (auto* c : probe.rtaOnlyControls())
        EXPECT_FALSE (c->isVisible());
    EXPECT_TRUE (probe.phaseStrip().isVisible());

    probe.choose (probe.modeBox(), 1);
    EXPECT_FALSE (panel.isRunning());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.isCaptureAcquired());
    EXPECT_FALSE (panel.isTransferMode());
    // Every trace slot is emptied, not only the live one.
    for (int slot = 0; slot < SpectrumDisplay::numTraces; ++slot)
        EXPECT_TRUE (probe.display().getTrace (slot).magnitudesDb.empty()) << slot;
    EXPECT_TRUE (probe.phaseStrip().getPhase().empty());
    for (auto* c : probe.rtaOnlyControls())
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (probe.phaseStrip().isVisible());
}

TEST_F (RTAPanelTest, LayoutFollowsTheMode)
{
    // Fixed bounds for the 1176 × 728 screen. In RTA mode the chart starts at y 82, below the
    // second control row.
    EXPECT_EQ (probe.playButton().getBounds(), juce::Rectangle<int> (8, 8, 76, 34));
    EXPECT_EQ (probe.modeBox().getBounds(), juce::Rectangle<int> (88, 8, 126, 34));
    EXPECT_EQ (probe.resetViewButton().getBounds(), juce::Rectangle<int> (6 + 942 + 2, 8, 86, 34));
    EXPECT_EQ (probe.refSplSlider().getBounds(), juce::Rectangle<int> (8, 50, 106, 26));
    EXPECT_EQ (probe.ncLabel().getBounds(), juce::Rectangle<int> (6 + 684 + 2, 50, 126, 26));
    EXPECT_EQ (probe.display().getBounds(), juce::Rectangle<int> (6, 82, 1164, 640));

    probe.choose (probe.modeBox(), 2);
    // Transfer mode drops the second row, so the chart moves up to y 48 and shrinks to 560. The
    // strip then sits at 612 (48 + 560 + 4) and ends at 722, the same bottom as the RTA chart (82
    // + 640).
    EXPECT_EQ (probe.display().getBounds(), juce::Rectangle<int> (6, 48, 1164, 560));
    // The phase strip's row under the chart, its panel spanning the chart's plot.
    const auto& strip = probe.phaseStrip();
    EXPECT_EQ (strip.getY(), 612);
    EXPECT_EQ (strip.getHeight(), 110);
    // Both rectangles are brought into panel coordinates as floats before their edges are
    // compared.
    const auto plot = probe.display().getPlotArea() + probe.display().getPosition().toFloat();
    const auto phasePanel = (strip.getPhasePanel() + strip.getPosition()).toFloat();
    EXPECT_EQ (phasePanel.getX(), plot.getX());
    EXPECT_EQ (phasePanel.getRight(), plot.getRight());

    // A panel narrower than the first row: slots end at its edge, never below zero.
    panel.setSize (300, 60);
    EXPECT_EQ (probe.resetViewButton().getWidth(), 0);
    EXPECT_GE (probe.display().getHeight(), 0);
}

TEST_F (RTAPanelTest, CalibrationLabelsAndRangeFollowTheCalibration)
{
    // "-60 ~ +10 dB" is a dBFS range, so calibrating replaces it with item 7, "20 ~ 100 dBSPL".
    // The box changes only after queued messages run.
    probe.choose (probe.rangeBox(), 2);   // "-60 ~ +10 dB"
    panel.setCalibration (true, 120.5f);
    EXPECT_EQ (probe.calibrateButton().getButtonText(), "Clear Cal");
    EXPECT_EQ (probe.calLabel().getText(), "Cal offset: 120.5 dB  (dBSPL)");
    EXPECT_EQ (probe.calLabel().findColour (juce::Label::textColourId), juce::Colour (0xff30d158));
    runPendingMessages();
    EXPECT_EQ (probe.rangeBox().getSelectedId(), 7);
    EXPECT_EQ (probe.display().getView().dbMin, 20.0f);
    EXPECT_EQ (probe.display().getView().dbMax, 100.0f);

    // Item 6 is already a dBSPL range, so a new calibration keeps it.
    probe.choose (probe.rangeBox(), 6);   // an SPL range stays while calibrated
    panel.setCalibration (true, 100.0f);
    runPendingMessages();
    EXPECT_EQ (probe.rangeBox().getSelectedId(), 6);

    // Calibrate while calibrated clears, even with nothing running.
    probe.click (probe.calibrateButton());
    EXPECT_FALSE (panel.getAnalysis().isCalibrated());
    EXPECT_EQ (panel.getAnalysis().getCalOffsetDb(), 0.0f);
    EXPECT_EQ (probe.calibrateButton().getButtonText(), "Calibrate");
    EXPECT_EQ (probe.calLabel().getText(), "Not calibrated  (dBFS)");
    runPendingMessages();
    // Clearing the calibration returns to the default dBFS range, item 1, which is "-90 ~ +15 dB".
    EXPECT_EQ (probe.rangeBox().getSelectedId(), 1);
    EXPECT_EQ (probe.display().getView().dbMin, -90.0f);

    // Nothing running: no level to calibrate against.
    probe.click (probe.calibrateButton());
    EXPECT_FALSE (panel.getAnalysis().isCalibrated());
    EXPECT_EQ (probe.calLabel().getText(), "Play a reference signal first (no input level)");
    EXPECT_EQ (probe.calLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff9f0a));
}

// Calibrate turns the broadband level of what the microphone hears into the slider's SPL;
// silence (below -80 dBFS) is refused.
TEST_F (RTAPanelTest, CalibrateAgainstTheMicrophoneLevel)
{
    probe.click (probe.playButton());
    // Running, but the input is pure silence, which is below the level that calibration accepts.
    hear (std::vector<float> (16384, 0.0f));
    probe.click (probe.calibrateButton());
    EXPECT_FALSE (panel.getAnalysis().isCalibrated());
    EXPECT_EQ (probe.calLabel().getText(), "Play a reference signal first (no input level)");

    // A sine of RMS -26.5 dBFS, away from the bins' centres.
    const double amplitude = std::sqrt (2.0) * std::pow (10.0, -26.5 / 20.0);
    hear (velq::test::sineWave (16384, 997.3, 48000.0, amplitude));
    // A frequency of 997.3 Hz lies between bins, and the broadband reading still gives the sine's
    // RMS.
    EXPECT_NEAR (panel.getAnalysis().getLastDbfs(), -26.5f, 0.01f);
    probe.refSplSlider().setValue (94.0, juce::sendNotificationSync);
    probe.click (probe.calibrateButton());
    ASSERT_TRUE (panel.getAnalysis().isCalibrated());
    // The offset is the slider's SPL minus the measured level: 94 − (−26.5) = 120.5 dB.
    EXPECT_NEAR (panel.getAnalysis().getCalOffsetDb(), 120.5f, 0.01f);
    // The text says which level the offset was taken at: a calibration on quiet background
    // noise shows as such.
    EXPECT_EQ (probe.calLabel().getText(), "Cal offset: 120.5 dB  (dBSPL, at -26.5 dBFS)");
    // The label has to fit in full even at the narrowest width it is given.
    panel.setSize (1100 - 264, 700);   // the narrowest main window's screen
    EXPECT_TRUE (velq::test::labelTextFits (probe.calLabel())) << probe.calLabel().getWidth();

    // From the reference-level screen it stays the plain offset.
    panel.setCalibration (true, 118.0f);
    EXPECT_EQ (probe.calLabel().getText(), "Cal offset: 118.0 dB  (dBSPL)");
}

TEST_F (RTAPanelTest, NoiseCriterionCurveAndResetView)
{
    // Item 7 is the sixth rating after Off: 15 + 5 × 5 gives NC-40.
    probe.choose (probe.ncBox(), 7);   // NC-40
    // Slot 1 holds the NC curve, one point per octave centre from 63 Hz to 8 kHz, drawn as a line
    // with no bars and no fill.
    const auto& curve = probe.display().getTrace (1);
    EXPECT_EQ (curve.name, "NC-40");
    EXPECT_EQ (curve.colour, juce::Colour (0xfff87171));
    EXPECT_TRUE (curve.noBars);
    EXPECT_FALSE (curve.filled);
    EXPECT_EQ (curve.frequencies, (std::vector<float> { 63, 125, 250, 500, 1000, 2000, 4000, 8000 }));
    EXPECT_EQ (curve.magnitudesDb, (std::vector<float> { 64, 56, 50, 45, 41, 39, 38, 37 }));
    // Item 1, "NC: Off", empties slot 1.
    probe.choose (probe.ncBox(), 1);
    EXPECT_TRUE (probe.display().getTrace (1).magnitudesDb.empty());

    // Reset View returns to the chosen range, which holds the trace.
    probe.choose (probe.rangeBox(), 7);
    probe.display().setFreqRange (100.0f, 1000.0f);
    probe.display().setDbRange (-40.0f, 0.0f);
    probe.click (probe.resetViewButton());
    // Reset View restores the full 20 Hz to 20 kHz span and the chosen range's levels, and leaves
    // the selection as it was.
    EXPECT_EQ (probe.display().getView().freqMin, 20.0f);
    EXPECT_EQ (probe.display().getView().freqMax, 20000.0f);
    EXPECT_EQ (probe.display().getView().dbMin, 20.0f);
    EXPECT_EQ (probe.display().getView().dbMax, 100.0f);
    EXPECT_EQ (probe.rangeBox().getSelectedId(), 7);
}

// Without an NC curve the label reads "--" and the bands go; with one but no calibration the
// bands still show, in dBFS, and the label asks for a calibration.
TEST_F (RTAPanelTest, TickDrawsTheLiveTraceAndTheBands)
{
    // Slot 0 is the live trace, filled, and equal to the analysis's current spectrum.
    probe.click (probe.playButton());
    hear (velq::test::sineWave (16384, 1000.0, 48000.0, 0.5));
    const auto& live = probe.display().getTrace (0);
    EXPECT_EQ (live.name, "RTA");
    EXPECT_TRUE (live.filled);
    EXPECT_EQ (live.colour, juce::Colour (0xff64d2ff));
    EXPECT_EQ (live.magnitudesDb, panel.getAnalysis().getCurrentSpectrum());
    EXPECT_EQ (probe.ncLabel().getText(), "Measured NC: --");
    // Slot 5, the measured octave bands, stays empty while no NC curve is chosen.
    EXPECT_TRUE (probe.display().getTrace (5).magnitudesDb.empty());

    // Item 2, NC-15, turns on the octave bands.
    probe.choose (probe.ncBox(), 2);
    hear (velq::test::sineWave (16384, 1000.0, 48000.0, 0.5));
    EXPECT_EQ (probe.ncLabel().getText(), "Measured: -- (calibrate first)");
    const auto& bands = probe.display().getTrace (5);
    EXPECT_EQ (bands.name, "Measured (oct)");
    // Band 4 holds 1 kHz. A sine of amplitude 0.5 has an RMS of about 0.354, which reads about
    // −9.0 dBFS when uncalibrated.
    EXPECT_NEAR (bands.magnitudesDb[4], 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.01f);

    // A tick with nothing new from the microphone draws nothing new.
    probe.display().clearTrace (0);
    panel.timerCallback();
    EXPECT_TRUE (probe.display().getTrace (0).magnitudesDb.empty());
}

TEST_F (RTAPanelTest, TargetCurveGoesToTheChart)
{
    // The target's points reach the chart unchanged and in order.
    panel.setTargetCurve ({ 20.0f, 1000.0f, 20000.0f }, { 3.0f, 0.0f, -6.0f });
    EXPECT_EQ (probe.display().getTargetFrequencies(), (std::vector<float> { 20.0f, 1000.0f, 20000.0f }));
    EXPECT_EQ (probe.display().getTargetLevels(), (std::vector<float> { 3.0f, 0.0f, -6.0f }));
}

// The audio callback silences every output, feeds input 0 to the engine's analyser and
// allocates nothing, whatever the channels present.
TEST_F (RTAPanelTest, AudioCallbackSilencesOutputsAndFeedsInputZero)
{
    const int n = 16384;
    std::vector<float> in (n, 0.25f), out1 (n, 1.0f), out2 (n, 1.0f);
    // A null input pointer and a null output pointer in the middle of the set test that missing
    // channels are skipped.
    const float* ins[2] = { in.data(), nullptr };
    float* outs[3] = { out1.data(), nullptr, out2.data() };
    std::vector<float> spectrum;

    {
        ScopedAllocationCounter counter;
        // First there are no input channels at all, then one channel whose pointer is null, so
        // input 0 never arrives.
        panel.audioDeviceIOCallbackWithContext (ins, 0, outs, 3, n, {});
        panel.audioDeviceIOCallbackWithContext (ins + 1, 1, outs, 3, n, {});
        EXPECT_EQ (counter.count(), 0);
    }
    // Outputs are still zeroed, checked both mid-buffer and at the last sample.
    EXPECT_FALSE (engine.inputAnalyser->getLatest (spectrum)) << "no input 0, nothing analysed";
    EXPECT_EQ (out1[100], 0.0f);
    EXPECT_EQ (out2[n - 1], 0.0f);

    {
        ScopedAllocationCounter counter;
        // With two inputs and a real pointer first, input 0 reaches the analyser, still with no
        // allocation.
        panel.audioDeviceIOCallbackWithContext (ins, 2, outs, 3, n, {});
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_TRUE (engine.inputAnalyser->getLatest (spectrum));
}

// Destroying a panel that is still running in transfer mode must stop its playback and release its
// capture.
TEST (RTAPanelLifetime, DestroyingARunningScreenStopsWhatItStarted)
{
    AudioEngine engine;
    {
        RTAPanel panel (engine);
        RTAPanelProbe probe (panel);
        probe.choose (probe.modeBox(), 2);
        probe.click (probe.playButton());
        ASSERT_TRUE (engine.isPlaying());
        ASSERT_TRUE (engine.isCaptureAcquired());
    }
    // After the scope ends, the engine is silent and uncaptured.
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.isCaptureAcquired());
}
