/*
 * Tests the OscilloscopePanel the way its device and user would drive it: audio blocks enter
 * through the panel's device callback, a direct timerCallback call moves the queued samples into
 * the last windows, the readout and the display history, and the probe accessors read the result
 * back. The tests cover the generator standing in for missing inputs, the AUTO and SINGLE trigger
 * modes, start and stop, snapshot colours, the time-base table, control ranges and layout. Order
 * matters throughout: audio must run before timerCallback for a window to exist, and some combo
 * box changes only reach the panel's fields after pending messages are run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/ScopeTables.h"
#include "panels/timephase/OscilloscopePanelProbe.h"
#include "support/GuiTestHelpers.h"
#include "support/TestSignals.h"

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

// Inheriting the probe lets each test call its accessors unqualified; the probe base is built
// before engine and panel, which is why its constructor may only store the reference.
class OscilloscopePanelTest : public ::testing::Test, public OscilloscopePanelProbe
{
protected:
    OscilloscopePanelTest() : OscilloscopePanelProbe (panel) {}

    // Declared before panel because members initialise in declaration order and the panel is
    // constructed with this engine.
    AudioEngine engine;
    OscilloscopePanel panel { engine };

    OscilloscopePanel& p() { return panel; }

    /** Runs the audio callback over `total` samples in blocks, with the given
        inputs (null for a device without them); returns output channel 0 of the last block. */
    std::vector<float> runAudio (int numInputs, const std::vector<float>* in1, const std::vector<float>* in2,
                                 int total, int blockSize = 480, int numOutputs = 2)
    {
        // One buffer per output, each blockSize long, reused for every block.
        std::vector<std::vector<float>> outs (static_cast<size_t> (numOutputs), std::vector<float> (static_cast<size_t> (blockSize)));
        // Only whole blocks run, so a remainder of total is dropped; for example 48000 samples in
        // blocks of 480 gives 100 calls.
        for (int pos = 0; pos + blockSize <= total; pos += blockSize)
        {
            // Each input pointer advances by pos so the callback sees this block's slice, and
            // stays null where no vector was given.
            const float* inputs[2] = { in1 != nullptr ? in1->data() + pos : nullptr,
                                       in2 != nullptr ? in2->data() + pos : nullptr };
            std::vector<float*> outputs;
            for (auto& o : outs)
                outputs.push_back (o.data());
            panel.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs.data(), numOutputs, blockSize, {});
            // Every output buffer is compared with output 0 after each block, not only the last
            // one.
            for (auto& o : outs)
                EXPECT_EQ (o, outs[0]) << "every output carries the same signal";
        }
        // Only the last block's output comes back, so callers check the newest audio, not the
        // whole run.
        return outs[0];
    }

};

//==============================================================================
TEST_F (OscilloscopePanelTest, WithoutInputsTheGeneratorStandsInOnBothChannels)
{
    // The generator starts off, as the silence test below shows, so one click switches it on.
    click (generatorButton());
    EXPECT_EQ (generatorButton().getButtonText(), "Gen:ON");

    const auto out = runAudio (0, nullptr, nullptr, 48000);
    // Called directly so the test controls exactly when captured samples become a window.
    p().timerCallback();

    // 10 ms/div at 48 kHz: 4800 samples, ten periods of the 1 kHz sine.
    ASSERT_EQ (lastCh1().size(), 4800u);
    // With no inputs, CH2 shows the same generator samples as CH1.
    EXPECT_EQ (lastCh2(), lastCh1());
    // A 0.5 amplitude sine gives Vpp 2 x 0.5 = 1.000 and RMS 0.5 / sqrt 2 = 0.354.
    EXPECT_EQ (readout(), "CH1: Vpp=1.000  RMS=0.354  10.0ms/div");
    EXPECT_EQ (display().ch1History.size(), 1u);
    EXPECT_EQ (display().ch2History.size(), 1u);

    // The window starts on the rising zero crossing: at most one phase step (0.5 x 2 pi / 48) above 0.
    EXPECT_GE (lastCh1()[0], 0.0f);
    EXPECT_LT (lastCh1()[0], 0.5f * 2.0f * 3.1415927f / 48.0f);
    // Checks that the crossing is rising: the second sample sits above the first.
    EXPECT_GT (lastCh1()[1], lastCh1()[0]);

    // The outputs carry the same sine at amplitude 0.5.
    EXPECT_NEAR (*std::max_element (out.begin(), out.end()), 0.5f, 1e-3);
    EXPECT_NEAR (*std::min_element (out.begin(), out.end()), -0.5f, 1e-3);
}

TEST_F (OscilloscopePanelTest, DeliveredInputsAreShownInsteadOfTheGenerator)
{
    click (generatorButton());
    // Amplitudes of 0.3 and 0.1 make CH2 exactly one third of CH1 at each instant, which the loop
    // below relies on.
    const auto in1 = velq::test::sineWave (48000, 440.0, 48000.0, 0.3);
    const auto in2 = velq::test::sineWave (48000, 440.0, 48000.0, 0.1);

    const auto out = runAudio (2, &in1, &in2, 48000);
    p().timerCallback();

    ASSERT_EQ (lastCh1().size(), 4800u);
    ASSERT_EQ (lastCh2().size(), 4800u);
    // Vpp 2 x 0.3 = 0.600; RMS 0.3 / sqrt 2 = 0.2121, so only its first two decimals are checked.
    EXPECT_TRUE (readout().startsWith ("CH1: Vpp=0.600  RMS=0.21")) << readout();
    EXPECT_NEAR (*std::max_element (lastCh2().begin(), lastCh2().end()), 0.1f, 1e-3);
    // CH2 is cut from the same instants as CH1.
    for (size_t i = 0; i < lastCh1().size(); ++i)
        ASSERT_NEAR (lastCh2()[i], lastCh1()[i] / 3.0f, 1e-6);
    // The generator still plays.
    EXPECT_NEAR (*std::max_element (out.begin(), out.end()), 0.5f, 1e-3);
}

TEST_F (OscilloscopePanelTest, OneInputLeavesCh2ToTheGenerator)
{
    click (generatorButton());
    const auto in1 = velq::test::sineWave (48000, 440.0, 48000.0, 0.3);
    runAudio (1, &in1, nullptr, 48000);
    p().timerCallback();

    // CH1 takes the one delivered input (Vpp 2 x 0.3), while CH2 falls back to the generator's 0.5
    // sine (Vpp 1.0).
    EXPECT_NEAR (measureScopeWindow (lastCh1()).vpp, 0.6f, 1e-3);
    EXPECT_NEAR (measureScopeWindow (lastCh2()).vpp, 1.0f, 1e-3);
}

TEST_F (OscilloscopePanelTest, GeneratorOffSilencesTheOutputsAndFeedsNothing)
{
    // Ten blocks of 480 with the generator off; the last block must be all zeros.
    const auto out = runAudio (0, nullptr, nullptr, 4800);
    EXPECT_EQ (out, std::vector<float> (480, 0.0f));
    p().timerCallback();
    // With the generator off and no inputs nothing is captured, so window, readout and history all
    // stay empty.
    EXPECT_TRUE (lastCh1().empty());
    EXPECT_TRUE (readout().isEmpty());
    EXPECT_TRUE (display().ch1History.empty());

    // Switched off while running: silence from the next block on.
    click (generatorButton());
    runAudio (0, nullptr, nullptr, 4800);
    click (generatorButton());
    EXPECT_EQ (generatorButton().getButtonText(), "Gen:OFF");
    EXPECT_EQ (runAudio (0, nullptr, nullptr, 480), std::vector<float> (480, 0.0f));
}

TEST_F (OscilloscopePanelTest, LongBlocksRunInChunksWithoutChangingTheSignal)
{
    click (generatorButton());
    // A single 10000-sample block, far longer than the default 480.
    const auto out = runAudio (0, nullptr, nullptr, 10000, 10000);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.5 * std::sin (2.0 * pi * 1000.0 * static_cast<double> (i) / 48000.0), 1e-3) << i;
}

TEST_F (OscilloscopePanelTest, SingleFreezesUntilTheModeIsChosenAgain)
{
    // Item id 3 is the third item, "SINGLE", as the table test confirms.
    choose (triggerModeBox(), 3);
    const auto loud = velq::test::sineWave (9600, 500.0, 48000.0, 0.4);
    const auto quiet = velq::test::sineWave (9600, 500.0, 48000.0, 0.1);

    // 9600 samples hold two 10 ms windows of 4800 at 48 kHz.
    runAudio (1, &loud, nullptr, 9600);
    p().timerCallback();
    // Copied by value, because lastCh1 returns a reference that later ticks would change.
    const auto frozen = lastCh1();
    const auto frozenText = readout();
    // The loud sine's Vpp is 2 x 0.4 = 0.800.
    EXPECT_TRUE (frozenText.startsWith ("CH1: Vpp=0.800")) << frozenText;

    runAudio (1, &quiet, nullptr, 9600);
    p().timerCallback();
    p().timerCallback();
    EXPECT_EQ (lastCh1(), frozen);
    EXPECT_EQ (readout(), frozenText);
    // No new window is added to the history while frozen.
    EXPECT_EQ (display().ch1History.size(), 1u);

    // Re-selecting the same item sends no change: still frozen.
    choose (triggerModeBox(), 3);
    p().timerCallback();
    EXPECT_EQ (readout(), frozenText);

    // Another mode, then SINGLE again: one new window, then frozen again.
    choose (triggerModeBox(), 1);
    choose (triggerModeBox(), 3);
    p().timerCallback();
    EXPECT_TRUE (readout().startsWith ("CH1: Vpp=0.200")) << readout();
    runAudio (1, &loud, nullptr, 9600);
    p().timerCallback();
    // After that one window it is frozen again, so the loud input changes nothing, and the history
    // holds exactly two entries.
    EXPECT_TRUE (readout().startsWith ("CH1: Vpp=0.200")) << readout();
    EXPECT_EQ (display().ch1History.size(), 2u);
}

TEST_F (OscilloscopePanelTest, AutoFollowsTheNewestSignal)
{
    const auto loud = velq::test::sineWave (9600, 500.0, 48000.0, 0.4);
    const auto quiet = velq::test::sineWave (9600, 500.0, 48000.0, 0.1);
    runAudio (1, &loud, nullptr, 9600);
    p().timerCallback();
    EXPECT_TRUE (readout().startsWith ("CH1: Vpp=0.800")) << readout();

    // 0.1 s later the window already shows the new level, with 4 s of older samples queued.
    for (int i = 0; i < 20; ++i)
        runAudio (1, &loud, nullptr, 9600);
    runAudio (1, &quiet, nullptr, 9600);
    p().timerCallback();
    // The readout already shows the quiet level, so the trigger searched the newest samples rather
    // than the oldest queued ones.
    EXPECT_TRUE (readout().startsWith ("CH1: Vpp=0.200")) << readout();
}

TEST_F (OscilloscopePanelTest, StartAndStop)
{
    ASSERT_FALSE (p().isRunning());
    click (startButton());
    EXPECT_TRUE (p().isRunning());
    EXPECT_TRUE (p().isTimerRunning());
    // Running uses a 25 ms timer.
    EXPECT_EQ (p().getTimerInterval(), 25);
    EXPECT_EQ (startButton().getButtonText(), "Stop");
    EXPECT_TRUE (startButton().getToggleState());

    click (generatorButton());
    runAudio (0, nullptr, nullptr, 9600);
    p().timerCallback();
    ASSERT_FALSE (lastCh1().empty());
    const auto text = readout();

    click (startButton());
    EXPECT_FALSE (p().isRunning());
    EXPECT_FALSE (p().isTimerRunning());
    EXPECT_EQ (startButton().getButtonText(), "Start");
    EXPECT_FALSE (startButton().getToggleState());
    // Stopping clears the display history while leaving the last window and readout in place.
    EXPECT_TRUE (display().ch1History.empty());
    EXPECT_FALSE (lastCh1().empty()); // the last window and the readout stay
    EXPECT_EQ (readout(), text);

    p().deactivate(); // a second stop does nothing
    EXPECT_EQ (startButton().getButtonText(), "Start");
}

TEST_F (OscilloscopePanelTest, SnapshotsTakeThePaletteInTurn)
{
    click (snapButton()); // nothing shown yet: no snapshot, colour order unchanged
    EXPECT_EQ (snapshotCount(), 0);
    EXPECT_TRUE (display().snapshots.empty());

    click (generatorButton());
    runAudio (0, nullptr, nullptr, 9600);
    p().timerCallback();

    // Five snapshots with a four-colour palette, so the fifth wraps back to the first colour.
    for (int i = 0; i < 5; ++i)
        click (snapButton());
    ASSERT_EQ (display().snapshots.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (display().snapshots[i].colour, snapshotPalette[i % 4]) << i;
    EXPECT_EQ (display().snapshots[0].colour, 0xfff59e0bu);
    // The newest snapshot holds copies of the windows shown at the time it was taken.
    EXPECT_EQ (display().snapshots[4].ch1, lastCh1());
    EXPECT_EQ (display().snapshots[4].ch2, lastCh2());

    // Clearing also restarts the colour order, so the next snapshot takes the first colour again.
    click (clearSnapButton());
    EXPECT_TRUE (display().snapshots.empty());
    click (snapButton());
    EXPECT_EQ (display().snapshots.at (0).colour, 0xfff59e0bu);
}

//==============================================================================
TEST_F (OscilloscopePanelTest, TimeBaseButtonsStopAtTheEndsOfTheTable)
{
    // The default is the sixth table entry, 10 ms/div.
    ASSERT_EQ (timeDivIndex(), 5);
    ASSERT_EQ (timeDivMs(), 10.0f);

    click (timeDivUpButton());
    EXPECT_EQ (timeDivIndex(), 6);
    // Combo ids are the table index plus one.
    EXPECT_EQ (timeDivBox().getSelectedId(), 7);
    velq::test::runPendingMessages(); // the box's change handler runs asynchronously
    EXPECT_EQ (timeDivMs(), 20.0f);

    // Ten clicks up from index 6 stop at 9, the last of the ten entries.
    for (int i = 0; i < 10; ++i)
        click (timeDivUpButton());
    velq::test::runPendingMessages();
    EXPECT_EQ (timeDivIndex(), 9);
    EXPECT_EQ (timeDivMs(), 200.0f);

    // Twelve clicks down from 9 stop at index 0, 0.1 ms/div.
    for (int i = 0; i < 12; ++i)
        click (timeDivDownButton());
    velq::test::runPendingMessages();
    EXPECT_EQ (timeDivIndex(), 0);
    EXPECT_EQ (timeDivBox().getSelectedId(), 1);
    EXPECT_FLOAT_EQ (timeDivMs(), 0.1f);

    // At 100 us/div the window is 48 samples at 48 kHz.
    click (generatorButton());
    runAudio (0, nullptr, nullptr, 4800);
    p().timerCallback();
    // 0.1 ms x 10 divisions x 48 samples per ms gives 48 samples.
    EXPECT_EQ (lastCh1().size(), 48u);
    EXPECT_TRUE (readout().endsWith ("0.1ms/div")) << readout();
}

TEST_F (OscilloscopePanelTest, ControlTablesAndRanges)
{
    const char* timeTexts[] = { "100 us/div", "500 us/div", "1 ms/div", "2 ms/div", "5 ms/div",
                                "10 ms/div", "20 ms/div", "50 ms/div", "100 ms/div", "200 ms/div" };
    ASSERT_EQ (timeDivBox().getNumItems(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (timeDivBox().getItemText (i), timeTexts[i]);

    const char* voltTexts[] = { "0.05 V", "0.10 V", "0.20 V", "0.50 V", "1.00 V", "2.00 V" };
    for (auto* box : { &ch1VoltsBox(), &ch2VoltsBox() })
    {
        ASSERT_EQ (box->getNumItems(), 6);
        // Id 4 selects "0.50 V" on both channels by default.
        EXPECT_EQ (box->getSelectedId(), 4);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (box->getItemText (i), voltTexts[i]);
    }

    const char* waves[] = { "Sine", "Square", "Triangle", "Saw Up", "Saw Down",
                            "White Noise", "Pink Noise", "Mountain", "Ocean", "Volcano" };
    ASSERT_EQ (waveformBox().getNumItems(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (waveformBox().getItemText (i), waves[i]);
    // Index 2 is the item with id 3, which the handler test maps to mathMode 2.
    EXPECT_EQ (mathModeBox().getItemText (2), "CH1xCH2");
    EXPECT_EQ (triggerModeBox().getItemText (2), "SINGLE");

    struct Range { juce::Slider* slider; double lo, hi, step, value; };
    const Range ranges[] = { { &frequencySlider(), 20, 20000, 1, 1000 }, { &triggerLevelSlider(), -1, 1, 0.01, 0 },
                             { &ch1PositionSlider(), -2, 2, 0.01, 0 }, { &ch2PositionSlider(), -2, 2, 0.01, 0 } };
    for (const auto& r : ranges)
    {
        EXPECT_EQ (r.slider->getMinimum(), r.lo);
        EXPECT_EQ (r.slider->getMaximum(), r.hi);
        EXPECT_EQ (r.slider->getInterval(), r.step);
        EXPECT_EQ (r.slider->getValue(), r.value);
    }
    // 1000 Hz lies at the middle of the frequency slider's travel.
    EXPECT_NEAR (frequencySlider().proportionOfLengthToValue (0.5), 1000.0, 1e-6);
}

TEST_F (OscilloscopePanelTest, ControlHandlersReachGeneratorAndDisplay)
{
    // The label shows its initial text until the first slider notification, delivered as a pending
    // message, reformats it.
    EXPECT_EQ (frequencyLabel().getText(), "1000 Hz");
    velq::test::runPendingMessages(); // the initial move to 1000 Hz notifies once
    EXPECT_EQ (frequencyLabel().getText(), "1.0kHz");

    // A synchronous notification runs the handler before setValue returns, so the label and
    // generator can be checked at once.
    frequencySlider().setValue (440.0, juce::sendNotificationSync);
    EXPECT_EQ (frequencyLabel().getText(), "440Hz");
    EXPECT_EQ (generator().frequency.load(), 440.0f);
    frequencySlider().setValue (20000.0, juce::sendNotificationSync);
    EXPECT_EQ (frequencyLabel().getText(), "20.0kHz");

    // Id 4 is "Saw Up".
    choose (waveformBox(), 4);
    EXPECT_EQ (generator().waveform.load(), static_cast<int> (ScopeWaveform::sawUp));

    triggerLevelSlider().setValue (-1.0, juce::sendNotificationSync);
    EXPECT_EQ (triggerLabel().getText(), "T:-1.00");
    EXPECT_EQ (display().triggerLevel, -1.0f);
    triggerLevelSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (triggerLabel().getText(), "T:0.25");

    // Id 1 is 0.05 V and id 6 is 2.00 V.
    choose (ch1VoltsBox(), 1);
    EXPECT_EQ (display().ch1VoltsPerDiv, 0.05f);
    choose (ch2VoltsBox(), 6);
    EXPECT_EQ (display().ch2VoltsPerDiv, 2.0f);
    ch1PositionSlider().setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ (display().ch1Position, 1.5f);
    // The display keeps the zero-based index, so id 3 becomes mathMode 2.
    choose (mathModeBox(), 3);
    EXPECT_EQ (display().mathMode, 2);
}

TEST_F (OscilloscopePanelTest, LayoutRowsAndDisplay)
{
    p().setSize (1230, 780);
    // Row 2 needs 742 px: "Start" is its last cell, 76 px wide, reduced by 2.
    EXPECT_EQ (startButton().getBounds(), juce::Rectangle<int> (4 + 742 - 76 + 2, 4 + 36 + 2, 72, 32));
    EXPECT_EQ (frequencySlider().getBounds(), juce::Rectangle<int> (4 + 110 + 2, 4 + 72 + 2, 146, 32));
    // The two position sliders run in 20 px strips at the left and right edges, from y 114 down to
    // a 4 px bottom margin.
    EXPECT_EQ (ch1PositionSlider().getBounds(), juce::Rectangle<int> (4, 114, 20, 780 - 4 - 114));
    EXPECT_EQ (ch2PositionSlider().getBounds(), juce::Rectangle<int> (1230 - 24, 114, 20, 780 - 4 - 114));
    EXPECT_EQ (readoutLabel().getBounds(), juce::Rectangle<int> (24, 780 - 4 - 18, 1230 - 48, 18));
    // The display fills what remains between the strips above the 18 px readout: 780 - 4 - 18 -
    // 114 = 644 px tall.
    EXPECT_EQ (display().getBounds(), juce::Rectangle<int> (24, 114, 1230 - 48, 780 - 4 - 18 - 114));

    // A narrow panel shrinks and then drops the rightmost cells.
    p().setSize (400, 300);
    EXPECT_EQ (startButton().getWidth(), 0);
}
