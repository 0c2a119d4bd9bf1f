/*
 * Drives the crossover setup screen through its own controls, the way an installer would, and
 * checks what it stores for each channel, what it shows and what it reports. A fixture builds the
 * panel against a real audio engine at the main window's size and records every response hand-off
 * through onResponseChanged. Clicks go through triggerClick and then runPendingMessages, because
 * some actions, such as deleting a band row, are posted to the message loop rather than done
 * inside the click. The tests cover channel selection and visibility, corner sliders and combo
 * boxes, parametric band rows, the drawn curve and its scale, and which playback the pink-noise
 * preview starts and stops.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/AudioEngine.h"
#include "panels/setup/XoverPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/SliderDriving.h"

namespace
{
using velq::test::runPendingMessages;
using velq::test::textBoxText;
using velq::test::typeInto;
using Ids = std::set<juce::String>;

/** The crossover screen at the size the main window gives every screen, recording what it hands on. */
struct XoverPanelTest : ::testing::Test
{
    // Declared before the panel, so it is constructed first and destroyed last; the preview test
    // shows that destroying a panel still stops playback through its engine.
    AudioEngine engine;
    XoverPanel panel { engine };
    // Counts calls to onResponseChanged; the vectors from the last call are kept below so tests
    // can compare them with the display's trace.
    int handOffs = 0;
    std::vector<float> handedFrequencies, handedLevels;

    void SetUp() override
    {
        // The tests' layout numbers are worked from 1176 by 728, for example the channel column's
        // 728 - 12 px of height.
        panel.setSize (1176, 728);
        // Installed after construction, so nothing the panel does while being built is counted;
        // the first test relies on handOffs still being 0.
        panel.onResponseChanged = [this] (const std::vector<float>& f, const std::vector<float>& l)
        {
            ++handOffs;
            handedFrequencies = f;
            handedLevels = l;
        };
    }

    // Delivers messages still queued at the end of a test while the panel exists, so a posted
    // delete or rebuild runs against live components.
    void TearDown() override { runPendingMessages(); }

    void clickChannel (const juce::String& id)
    {
        // Looks the button up by id, so tests do not depend on button order; an unknown id makes
        // the ASSERT return from this helper with a failure.
        auto* b = panel.findChannelButton (id);
        ASSERT_NE (b, nullptr) << id;
        b->triggerClick();
        // Pumps the loop so that whatever the click posted, such as rebuilding rows for the new
        // channel, is done before the caller checks.
        runPendingMessages();
    }

    static void click (juce::Button& b)
    {
        b.triggerClick();
        runPendingMessages();
    }

    /** Where a channel button is on the screen (it sits in the channel column's scrolled list). */
    juce::Rectangle<int> onPanel (const juce::String& id)
    {
        auto* b = panel.findChannelButton (id);
        // Buttons sit inside the viewport's content component, so their bounds are converted from
        // their parent's coordinates to the panel's.
        return panel.getLocalArea (b->getParentComponent(), b->getBounds());
    }

    // at() throws on a bad index, so a missing row fails the test instead of reading past the
    // vector.
    XoverPanel::PeqRow& row (size_t i) { return *panel.getPeqRows().at (i); }

    /** Adds a band through the screen and gives it values through its row's sliders. */
    void addBand (float hz, float db, float q)
    {
        // The helper takes the new row to be the last one; each setValue notifies synchronously,
        // so the band is stored in the current channel before the next line runs.
        click (panel.getAddBandButton());
        auto& r = row (panel.getPeqRows().size() - 1);
        r.freqSlider.setValue (hz, juce::sendNotificationSync);
        r.gainSlider.setValue (db, juce::sendNotificationSync);
        r.qSlider.setValue (q, juce::sendNotificationSync);
    }

    // Uses ids, not indices: for slope, ids 1, 2 and 3 give 12, 24 and 48 dB/oct, and type id n
    // stores family n - 1, as the combo test shows.
    void selectItem (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    /** What the filter controls show: both labels, then slope and family of each filter. */
    std::vector<juce::String> controls()
    {
        // The order matters because tests compare the whole vector with defaultControls or with a
        // literal list.
        return { panel.getHpfLabel().getText(), panel.getLpfLabel().getText(),
                 panel.getHpfSlopeBox().getText(), panel.getHpfTypeBox().getText(),
                 panel.getLpfSlopeBox().getText(), panel.getLpfTypeBox().getText() };
    }

    // A fresh or reset channel: both corners at 0, shown as OFF, and 24 dB/oct Linkwitz-Riley on
    // each filter.
    const std::vector<juce::String> defaultControls { "HPF: OFF", "LPF: OFF", "24 dB/oct", "Linkwitz-Riley",
                                                      "24 dB/oct", "Linkwitz-Riley" };

    std::vector<juce::String> visibleButtons() const
    {
        std::vector<juce::String> labels;
        // Walks the buttons in their fixed order, so visible channels come out in button order
        // whatever order the enabled set was given in.
        for (auto& b : panel.getChannelButtons())
            if (b->isVisible())
                labels.push_back (b->getButtonText());
        return labels;
    }
};

XoverPanel::Settings sampleSettings()
{
    // Fields in declaration order: high-pass at 500 Hz, 12 dB/oct, family 2; low-pass at 2000 Hz,
    // 48 dB/oct, family 1; then two bands as frequency, gain and Q. The switching test reaches the
    // same values through the controls.
    return { 500.0f, 12, 2, 2000.0f, 48, 1, { { 250.0f, -3.0f, 2.0f }, { 3150.0f, 4.5f, 0.7f } } };
}
} // namespace

TEST_F (XoverPanelTest, StartsOnTheFirstTweeterWithBothFiltersOffAndAFlatCurve)
{
    // Nineteen channels; the first is selected, and every channel starts at the default Settings.
    ASSERT_EQ (panel.getChannelButtons().size(), 19u);
    const char* labels[] = { "FL Tweet", "FL Mid", "FL MidW", "FL Woof", "FR Tweet", "FR Mid", "FR MidW", "FR Woof",
                             "RL Tweet", "RL Mid", "RL Woof", "RR Tweet", "RR Mid", "RR Woof",
                             "Sub L", "Sub C", "Sub R", "Ctr Tweet", "Ctr Woof" };
    for (size_t i = 0; i < 19; ++i)
    {
        EXPECT_EQ (panel.getChannelButtons()[i]->getButtonText(), labels[i]);
        EXPECT_EQ (panel.getChannelButtons()[i]->getToggleState(), i == 0);
        // The test takes xoverChannelList to be in button order, so index i names the channel of
        // button i.
        EXPECT_EQ (panel.getSettings (xoverChannelList[i].id), XoverPanel::Settings());
    }
    EXPECT_EQ (panel.getCurrentChannel(), "fl_tw");
    EXPECT_EQ (controls(), defaultControls);
    // The three entries are 12, 24 and 48 dB/oct, mapped by id.
    EXPECT_EQ (panel.getHpfSlopeBox().getNumItems(), 3) << "no 36 dB/oct";
    EXPECT_TRUE (panel.getPeqRows().empty());
    EXPECT_EQ (panel.countCrossoverChannels(), 0);
    EXPECT_FALSE (panel.isPreviewOn());
    EXPECT_EQ (panel.getPreviewButton().getButtonText(), "Preview");
    EXPECT_EQ (handOffs, 0) << "nothing handed on before the shell listens";

    const auto& trace = panel.getDisplay().getTrace (0);
    EXPECT_EQ (trace.name, "Filter Response");
    EXPECT_EQ (trace.colour, juce::Colour (0xff0a84ff));
    // 8193 points, the same grid the response test checks in the hand-off; a flat curve is exactly
    // 0 dB at every point.
    ASSERT_EQ (trace.magnitudesDb.size(), 8193u);
    for (float db : trace.magnitudesDb)
        ASSERT_EQ (db, 0.0f);
}

TEST_F (XoverPanelTest, EnabledChannelsLimitTheButtonsAndMoveTheCurrentChannelOnlyWhenItIsHidden)
{
    clickChannel ("fr_mr");
    // An empty enabled set means no limit rather than no channels, so the current channel stays
    // where it is.
    panel.setEnabledChannels ({});
    EXPECT_EQ (visibleButtons().size(), 19u) << "an empty set shows every channel";
    EXPECT_EQ (panel.getCurrentChannel(), "fr_mr");

    panel.setEnabledChannels ({ "ce_wf", "fr_mr" });
    EXPECT_EQ (visibleButtons(), (std::vector<juce::String> { "FR Mid", "Ctr Woof" }));
    EXPECT_EQ (panel.getCurrentChannel(), "fr_mr") << "kept though not the first visible";

    clickChannel ("fl_tw");
    // This set hides fl_tw, so the selection moves to the first visible button.
    panel.setEnabledChannels ({ "sub_c", "sub_l" });
    EXPECT_EQ (visibleButtons(), (std::vector<juce::String> { "Sub L", "Sub C" }));
    EXPECT_EQ (panel.getCurrentChannel(), "sub_l") << "the first in button order, not in set order";
    EXPECT_TRUE (panel.findChannelButton ("sub_l")->getToggleState());
    EXPECT_FALSE (panel.findChannelButton ("fl_tw")->getToggleState());

    // Two visible buttons stacked from the top of the column, each in its slot less 1.
    const int slot = std::max (24, (728 - 12) / 2);
    // Worked numbers: the column is 728 - 12 = 716 px high, and two visible buttons get 358 px
    // slots each, above the 24 px minimum. Each button starts 1 px inside the viewport at x 6, so
    // it is 138 px wide and 356 px high.
    EXPECT_EQ (onPanel ("sub_l"), juce::Rectangle<int> (7, 7, 138, slot - 2));
    EXPECT_EQ (onPanel ("sub_c"), juce::Rectangle<int> (7, 7 + slot, 138, slot - 2));
    EXPECT_FALSE (panel.getChannelViewport().getVerticalScrollBar().isVisible());
}

// A window too low for 19 buttons of 24 px: the column scrolls instead of squeezing the last
// buttons to nothing, and scrolled down it shows the last channel whole.
TEST_F (XoverPanelTest, AColumnTooLowForEveryChannelScrolls)
{
    for (const int height : { 728, 460, 300 })
    {
        SCOPED_TRACE (height);
        panel.setSize (1176, height);
        auto& viewport = panel.getChannelViewport();
        // 19 buttons at 24 px need 456 px. The 716 px column at height 728 fits them; 448 px at
        // height 460 and 288 px at height 300 do not.
        const bool needsScrolling = 19 * 24 > height - 12;
        EXPECT_EQ (viewport.getVerticalScrollBar().isVisible(), needsScrolling);
        EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (6, 6, 140, height - 12));

        int bottom = 0;
        for (const auto& b : panel.getChannelButtons())
        {
            // 22 px is the 24 px minimum slot less one pixel at the top and one at the bottom.
            EXPECT_GE (b->getHeight(), 22) << b->getButtonText();
            EXPECT_GE (b->getY(), bottom) << b->getButtonText() << " overlaps the one above";
            // getMaximumVisibleWidth leaves out the scroll bar, so the buttons must narrow when it
            // appears.
            EXPECT_LE (b->getRight(), viewport.getMaximumVisibleWidth()) << b->getButtonText() << " under the scroll bar";
            bottom = b->getBottom();
        }
        EXPECT_LE (bottom, viewport.getViewedComponent()->getHeight());

        auto& last = *panel.findChannelButton ("ce_wf");
        // A position at the content's full height scrolls as far down as the view goes.
        viewport.setViewPosition (0, viewport.getViewedComponent()->getHeight());
        EXPECT_TRUE (viewport.getViewArea().contains (last.getBounds())) << viewport.getViewArea().toString();
    }
}

TEST_F (XoverPanelTest, CornerSlidersShowTheirValuesWithinTheirRanges)
{
    auto& hpf = panel.getHpfSlider();
    auto& lpf = panel.getLpfSlider();
    const struct { juce::Slider* slider; double set; double kept; const char* text; } cases[] = {
        { &hpf, 80.0, 80.0, "HPF: 80 Hz" },
        { &hpf, 0.0, 0.0, "HPF: OFF" },
        { &hpf, 3000.0, 3000.0, "HPF: 3000 Hz" },   // a tweeter's high-pass
        { &hpf, 30000.0, 20000.0, "HPF: 20000 Hz" },
        { &lpf, 1234.0, 1234.0, "LPF: 1234 Hz" },   // the 1 Hz grid
        { &lpf, 30000.0, 20000.0, "LPF: 20000 Hz" },
        { &lpf, 0.0, 0.0, "LPF: OFF" },
    };
    for (const auto& c : cases)
    {
        // 30000 is above the 20000 Hz top, so the slider keeps 20000; 0 is the OFF position below
        // the 20 Hz end.
        c.slider->setValue (c.set, juce::sendNotificationSync);   // as a drag delivers it
        EXPECT_EQ (c.slider->getValue(), c.kept) << c.text;
        EXPECT_EQ ((c.slider == &hpf ? panel.getHpfLabel() : panel.getLpfLabel()).getText(), c.text);
    }
    hpf.setValue (120.0, juce::sendNotificationSync);
    // Moving a corner writes straight into the current channel's settings, and a non-zero
    // high-pass makes fl_tw count as a crossover channel.
    EXPECT_EQ (panel.getSettings ("fl_tw").hpfHz, 120.0f);
    EXPECT_EQ (panel.countCrossoverChannels(), 1);
}

TEST_F (XoverPanelTest, CombosWriteSlopeAndFamilyOfTheCurrentChannel)
{
    selectItem (panel.getHpfSlopeBox(), 3);
    selectItem (panel.getHpfTypeBox(), 2);
    selectItem (panel.getLpfSlopeBox(), 1);
    selectItem (panel.getLpfTypeBox(), 3);
    // Read back from storage, not from the widgets: slope id 3 gives 48, type id 2 gives 1, slope
    // id 1 gives 12 and type id 3 gives 2.
    const auto s = panel.getSettings ("fl_tw");
    EXPECT_EQ (s.hpfSlope, 48);
    EXPECT_EQ (s.hpfType, 1);
    EXPECT_EQ (s.lpfSlope, 12);
    EXPECT_EQ (s.lpfType, 2);
    // Only the current channel is written.
    EXPECT_EQ (panel.getSettings ("fl_mr"), XoverPanel::Settings());
}

TEST_F (XoverPanelTest, ChannelSwitchingKeepsEachChannelsOwnSettings)
{
    // fl_tw through the controls; fr_wf a low-pass only.
    panel.getHpfSlider().setValue (500.0, juce::sendNotificationSync);
    panel.getLpfSlider().setValue (2000.0, juce::sendNotificationSync);
    selectItem (panel.getHpfSlopeBox(), 1);
    selectItem (panel.getHpfTypeBox(), 3);
    selectItem (panel.getLpfSlopeBox(), 3);
    selectItem (panel.getLpfTypeBox(), 2);
    addBand (250.0f, -3.0f, 2.0f);
    addBand (3150.0f, 4.5f, 0.7f);
    EXPECT_EQ (panel.getSettings ("fl_tw"), sampleSettings());

    clickChannel ("fr_wf");
    // Settings are kept per channel, so fr_wf shows its own defaults and no band rows, not
    // fl_tw's.
    EXPECT_EQ (panel.getLpfLabel().getText(), "LPF: OFF") << "a channel without a low-pass";
    EXPECT_EQ (panel.getHpfSlopeBox().getText(), "24 dB/oct");
    EXPECT_TRUE (panel.getPeqRows().empty());
    panel.getLpfSlider().setValue (80.0, juce::sendNotificationSync);

    // Two rounds show that loading one channel's values into the controls writes nothing back to
    // either channel.
    for (int round = 0; round < 2; ++round)
    {
        clickChannel ("fl_tw");
        EXPECT_EQ (panel.getSettings ("fl_tw"), sampleSettings());
        EXPECT_EQ (controls(), (std::vector<juce::String> { "HPF: 500 Hz", "LPF: 2000 Hz", "12 dB/oct", "Bessel",
                                                            "48 dB/oct", "Butterworth" }));
        ASSERT_EQ (panel.getPeqRows().size(), 2u);
        EXPECT_EQ (row (1).freqSlider.getValue(), 3150.0);
        // Gain and Q pass through float storage and double sliders, so they are compared within
        // float precision; the frequency lands exactly.
        EXPECT_FLOAT_EQ ((float) row (1).gainSlider.getValue(), 4.5f);
        EXPECT_FLOAT_EQ ((float) row (1).qSlider.getValue(), 0.7f);

        clickChannel ("fr_wf");
        EXPECT_EQ (panel.getLpfLabel().getText(), "LPF: 80 Hz");
        EXPECT_EQ (panel.getHpfLabel().getText(), "HPF: OFF");
        EXPECT_TRUE (panel.getPeqRows().empty());
    }
    EXPECT_EQ (panel.getSettings ("fr_wf").lpfHz, 80.0f);
    // fl_tw has both corners set and fr_wf has a low-pass, so two channels count.
    EXPECT_EQ (panel.countCrossoverChannels(), 2);
}

TEST_F (XoverPanelTest, AChannelMadeInactiveKeepsItsSettingsWhenActiveAgain)
{
    panel.getHpfSlider().setValue (90.0, juce::sendNotificationSync);
    addBand (60.0f, 6.0f, 4.0f);
    const auto before = panel.getSettings ("fl_tw");

    panel.setEnabledChannels ({ "sub_l" });
    EXPECT_EQ (panel.getCurrentChannel(), "sub_l");
    EXPECT_FALSE (panel.findChannelButton ("fl_tw")->isVisible());
    // Visibility only limits which buttons show; the count runs over the stored settings.
    EXPECT_EQ (panel.countCrossoverChannels(), 1) << "a hidden channel still counts";
    // Written to sub_l, which became the current channel when fl_tw was hidden.
    panel.getLpfSlider().setValue (120.0, juce::sendNotificationSync);

    panel.setEnabledChannels ({ "fl_tw", "sub_l" });
    // sub_l is still visible, so showing fl_tw again does not move the selection.
    EXPECT_EQ (panel.getCurrentChannel(), "sub_l");
    clickChannel ("fl_tw");
    EXPECT_EQ (panel.getSettings ("fl_tw"), before);
    EXPECT_EQ (panel.getHpfLabel().getText(), "HPF: 90 Hz");
    ASSERT_EQ (panel.getPeqRows().size(), 1u);
    EXPECT_EQ (row (0).freqSlider.getValue(), 60.0);
    EXPECT_EQ (panel.getSettings ("sub_l").lpfHz, 120.0f);
}

TEST_F (XoverPanelTest, ResetRestoresTheDefaultsOfTheCurrentChannelOnly)
{
    clickChannel ("fr_tw");
    panel.getHpfSlider().setValue (300.0, juce::sendNotificationSync);
    clickChannel ("fl_tw");
    panel.getHpfSlider().setValue (700.0, juce::sendNotificationSync);
    panel.getLpfSlider().setValue (9000.0, juce::sendNotificationSync);
    selectItem (panel.getHpfSlopeBox(), 3);
    selectItem (panel.getLpfTypeBox(), 3);
    addBand (500.0f, 2.0f, 1.0f);

    // Reset writes the defaults for the current channel, refreshes controls and rows, and redraws
    // the curve flat; fr_tw's 300 Hz high-pass from earlier must survive.
    click (panel.getResetButton());
    EXPECT_EQ (panel.getSettings ("fl_tw"), XoverPanel::Settings());
    EXPECT_EQ (panel.getHpfSlider().getValue(), 0.0);
    EXPECT_EQ (panel.getLpfSlider().getValue(), 0.0);
    EXPECT_EQ (controls(), defaultControls);
    EXPECT_TRUE (panel.getPeqRows().empty());
    EXPECT_EQ (panel.getSettings ("fr_tw").hpfHz, 300.0f);
    for (float db : panel.getDisplay().getTrace (0).magnitudesDb)
        ASSERT_EQ (db, 0.0f);
}

TEST_F (XoverPanelTest, RemovingTheMiddleOfThreeBandsRenumbersTheRowsAfterTheClick)
{
    addBand (100.0f, 1.0f, 1.0f);
    addBand (1000.0f, 2.0f, 2.0f);
    addBand (5000.0f, -3.0f, 3.0f);

    row (1).removeButton.triggerClick();
    EXPECT_EQ (panel.getPeqRows().size(), 3u) << "the row is not deleted inside its own click";
    runPendingMessages();

    ASSERT_EQ (panel.getPeqRows().size(), 2u);
    // The remaining rows are numbered again from 1 in order, so the 5000 Hz band becomes PEQ2.
    EXPECT_EQ (row (0).label.getText(), "PEQ1");
    EXPECT_EQ (row (1).label.getText(), "PEQ2");
    EXPECT_EQ (row (1).freqSlider.getValue(), 5000.0);
    EXPECT_FLOAT_EQ ((float) row (1).gainSlider.getValue(), -3.0f);
    const auto bands = panel.getSettings ("fl_tw").bands;
    ASSERT_EQ (bands.size(), 2u);
    EXPECT_EQ (bands[0].freqHz, 100.0f);
    EXPECT_EQ (bands[1].freqHz, 5000.0f);
    // Worked numbers: a 2 px top margin plus 26 px for each of the two remaining rows gives 54; a
    // row sits at y 2 with height 24.
    EXPECT_EQ (panel.getRowContent().getHeight(), 2 + 26 * 2);
}

// A delete click waits for the message loop; whatever rebuilt the rows meanwhile (another
// channel, a second click on the same row) makes it a no-op rather than deleting the
// wrong band.
TEST_F (XoverPanelTest, ADeleteClickSurvivesTheRowsBeingRebuiltBeforeItRuns)
{
    addBand (100.0f, 1.0f, 1.0f);
    addBand (1000.0f, 2.0f, 2.0f);
    clickChannel ("fr_tw");
    addBand (2000.0f, -2.0f, 1.0f);

    // Row 0 is fr_tw's 2000 Hz band here. Its delete is queued, and the channel switch builds
    // fl_tw's rows before that delete runs.
    row (0).removeButton.triggerClick();     // fr_tw's only band ...
    panel.findChannelButton ("fl_tw")->triggerClick();   // ... but fl_tw's rows are built first
    runPendingMessages();
    // The queued delete found its row gone and did nothing, so neither channel lost a band.
    EXPECT_EQ (panel.getSettings ("fl_tw").bands.size(), 2u);
    EXPECT_EQ (panel.getSettings ("fr_tw").bands.size(), 1u);

    row (0).removeButton.triggerClick();
    // The second click on the same row is queued before the first has run; only one delete takes
    // effect, and it removes the 100 Hz band.
    row (0).removeButton.triggerClick();     // a double click on the same row
    runPendingMessages();
    const auto bands = panel.getSettings ("fl_tw").bands;
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].freqHz, 1000.0f);
}

TEST_F (XoverPanelTest, ABandRowsTextBoxesAcceptTypedValuesWithinTheirRanges)
{
    click (panel.getAddBandButton());
    // A new band starts at 1000 Hz, 0 dB and Q 1.
    EXPECT_EQ (panel.getSettings ("fl_tw").bands.at (0), (XoverPanel::Band { 1000.0f, 0.0f, 1.0f }));
    ASSERT_EQ (panel.getPeqRows().size(), 1u);
    EXPECT_EQ (row (0).label.getText(), "PEQ1");

    typeInto (row (0).freqSlider, "5000");
    typeInto (row (0).gainSlider, "50");
    typeInto (row (0).qSlider, "0.05");
    // Typed values outside a range are clamped: a gain of 50 becomes the 12 dB top, and a Q of
    // 0.05 becomes the 0.3 floor.
    EXPECT_EQ (panel.getSettings ("fl_tw").bands.at (0), (XoverPanel::Band { 5000.0f, 12.0f, 0.3f }));

    // The frequency track is skewed so that 1 kHz sits in its middle.
    EXPECT_NEAR (row (0).freqSlider.valueToProportionOfLength (1000.0), 0.5, 1.0e-9);
}

TEST_F (XoverPanelTest, ABandRowKeepsItsValuesForTextThatIsNoNumberAndLimitsHugeOnes)
{
    addBand (2000.0f, 3.0f, 2.0f);
    const XoverPanel::Band typed { 2000.0f, 3.0f, 2.0f };
    struct Case { const char* text; XoverPanel::Band expected; };
    // Text that does not read as a number leaves all three values as they are; -1e9 and the large
    // values clamp to each slider's ends, 20 to 20000 Hz, -12 to 12 dB and Q 0.3 to 10. Here "1,5"
    // is refused, though the corner sliders read a comma as a decimal point.
    const Case cases[] = {
        { "abc", typed },
        { "", typed },
        { "1,5", typed },
        { "-1e9", { 20.0f, -12.0f, 0.3f } },
        { "99999", { 20000.0f, 12.0f, 10.0f } },
        { "1e5", { 20000.0f, 12.0f, 10.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& r = row (0);
        for (auto* slider : { &r.freqSlider, &r.gainSlider, &r.qSlider })
        {
            // Each slider is set back to the band's values first, so every case starts from the
            // same 2000 Hz, 3 dB, Q 2 band, whatever the last case left.
            slider->setValue (slider == &r.freqSlider ? 2000.0 : (slider == &r.gainSlider ? 3.0 : 2.0), juce::sendNotificationSync);
            typeInto (*slider, c.text);
            // Even when the typed text is refused, the text box is drawn again from the value
            // rather than left showing the typed text.
            EXPECT_EQ (textBoxText (*slider), slider->getTextFromValue (slider->getValue())) << "the box shows the value";
        }
        EXPECT_EQ (panel.getSettings ("fl_tw").bands.at (0), c.expected);
    }
}

TEST_F (XoverPanelTest, BandRowsFollowTheLayoutWidth)
{
    addBand (100.0f, 1.0f, 1.0f);
    const int viewportWidth = panel.getViewport().getWidth();
    // The full-size viewport must be wider than 544 px for the checks below to show rows
    // stretching with it.
    ASSERT_GT (viewportWidth, 544);
    EXPECT_EQ (panel.getRowContent().getWidth(), viewportWidth);
    EXPECT_EQ (row (0).getBounds(), juce::Rectangle<int> (2, 2, viewportWidth - 4, 24));
    EXPECT_EQ (panel.getViewport().getHeight(), 116);

    panel.setSize (700, 500);
    // At 700 px wide the row content stays at 544 px, the same floor the first check puts the
    // full-size viewport above; the row keeps its 2 px margin on each side.
    EXPECT_EQ (panel.getRowContent().getWidth(), 544);
    EXPECT_EQ (row (0).getWidth(), 540);
}

TEST_F (XoverPanelTest, EveryChangeHandsOnTheGridAndTheDrawnCurve)
{
    panel.getHpfSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (handOffs, 1);
    // Worked numbers: bin k lies at k × 2.9296875 Hz, so bin 10 is about 29.3 Hz, bin 341 about
    // 999 Hz, and bin 8192 exactly 24000 Hz. These products are exact in float, so EXPECT_EQ is
    // used.
    ASSERT_EQ (handedFrequencies.size(), 8193u);
    ASSERT_EQ (handedLevels.size(), 8193u);
    for (int k : { 0, 1, 341, 8192 })
        EXPECT_EQ (handedFrequencies[(size_t) k], (float) k * 2.9296875f);
    EXPECT_EQ (handedLevels[0], 0.0f);
    // The hand-off carries the same vectors the display draws, so whatever listens gets exactly
    // the drawn curve.
    EXPECT_EQ (handedLevels, panel.getDisplay().getTrace (0).magnitudesDb);
    EXPECT_EQ (handedFrequencies, panel.getDisplay().getTrace (0).frequencies);
    EXPECT_LT (handedLevels[10], -20.0f);   // 29 Hz under a 100 Hz high-pass

    selectItem (panel.getHpfTypeBox(), 2);
    click (panel.getAddBandButton());
    row (0).gainSlider.setValue (3.0, juce::sendNotificationSync);
    clickChannel ("fr_tw");
    // Five hand-offs: the slider, the type box, the added band, its gain, and the switch to fr_tw,
    // whose flat default curve is the last one handed on.
    EXPECT_EQ (handOffs, 5);
    for (float db : handedLevels)
        ASSERT_EQ (db, 0.0f);
}

TEST_F (XoverPanelTest, PreviewStartsPinkNoiseOnlyWhenTheEngineIsIdleAndStopsOnlyWhatItStarted)
{
    auto& preview = panel.getPreviewButton();
    // With the engine idle, the preview starts pink noise itself and enables the engine's
    // crossover, so this playback is its own.
    click (preview);
    EXPECT_TRUE (panel.isPreviewOn());
    EXPECT_TRUE (preview.getToggleState());
    EXPECT_EQ (preview.getButtonText(), "Preview: ON");
    EXPECT_TRUE (engine.isCrossoverEnabled());
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (engine.getMode(), AudioEngine::modePinkNoise);

    // Stops the playback the preview started and disables the crossover.
    panel.deactivate();   // leaving the screen
    EXPECT_FALSE (panel.isPreviewOn());
    EXPECT_FALSE (preview.getToggleState());
    EXPECT_EQ (preview.getButtonText(), "Preview");
    EXPECT_FALSE (engine.isCrossoverEnabled());
    EXPECT_FALSE (engine.isPlaying());
    panel.deactivate();   // not running: nothing
    EXPECT_FALSE (engine.isPlaying());

    // Another screen's playback: used as it is, and left running.
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    // The engine is already playing, so the preview only switches the crossover on; turning it off
    // leaves that playback running, since the preview did not start it.
    click (preview);
    EXPECT_TRUE (engine.isCrossoverEnabled());
    click (preview);
    EXPECT_FALSE (panel.isPreviewOn());
    EXPECT_FALSE (engine.isCrossoverEnabled());
    EXPECT_TRUE (engine.isPlaying());
    engine.stop();

    // A screen that goes away while previewing leaves no filter and no noise behind.
    {
        // A second panel on the same engine; destroying it while it previews must stop the noise
        // it started and disable the crossover.
        XoverPanel other (engine);
        click (other.getPreviewButton());
        EXPECT_TRUE (engine.isPlaying());
    }
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.isCrossoverEnabled());
}

TEST_F (XoverPanelTest, EveryCornerTheGuideAsksForCanBeSetExactlyByKeysFineDragOrTyping)
{
    // A tweeter's high-pass (2.5-3.5 kHz), a sub's and a midwoofer's low-pass (60-80 Hz,
    // 300-500 Hz), both ends of the range, and odd values between grid lines of the old track.
    const double corners[] = { 2500, 2501, 3000, 3499, 3500, 60, 61, 72, 80, 300, 437, 500, 20, 21, 19999, 20000 };

    for (auto* slider : { &panel.getHpfSlider(), &panel.getLpfSlider() })
    {
        const bool high = slider == &panel.getHpfSlider();
        auto& label = high ? panel.getHpfLabel() : panel.getLpfLabel();
        const juce::String prefix (high ? "HPF: " : "LPF: ");
        // reachByKeys needs keyboard focus to step the slider.
        EXPECT_TRUE (slider->getWantsKeyboardFocus()) << prefix;

        for (const auto hz : corners)
        {
            // The corners are whole numbers, so the label shows them without decimals.
            const auto expectedText = prefix + juce::String ((int) hz) + " Hz";

            // Each method starts from OFF and so has to reach the corner from the bottom of the
            // track.
            slider->setValue (0.0, juce::sendNotificationSync);
            EXPECT_EQ (velq::test::reachByKeys (*slider, hz), hz) << prefix << "keys";
            EXPECT_EQ (label.getText(), expectedText);

            slider->setValue (0.0, juce::sendNotificationSync);
            EXPECT_EQ (velq::test::reachByFineDrag (*slider, hz, 1.0), hz) << prefix << "drag";
            EXPECT_EQ (label.getText(), expectedText);

            slider->setValue (0.0, juce::sendNotificationSync);
            velq::test::typeIntoLabel (label, juce::String ((int) hz));
            EXPECT_EQ (slider->getValue(), hz) << prefix << "typed";
            EXPECT_EQ (label.getText(), expectedText);

            const auto s = panel.getSettings ("fl_tw");
            // Every way of setting the corner ends in the same value stored for fl_tw.
            EXPECT_EQ (high ? s.hpfHz : s.lpfHz, (float) hz) << prefix << hz;
        }
    }
}

TEST_F (XoverPanelTest, CornerTrackIsLogarithmicWithOffAtTheBottom)
{
    auto& lpf = panel.getLpfSlider();
    const auto left = lpf.getPositionOfValue (20.0), right = lpf.getPositionOfValue (20000.0);
    // The track needs enough pixels for the one-pixel tolerance below to mean anything.
    ASSERT_GT (right - left, 100.0f);
    // Each decade takes a third of the track beyond OFF.
    EXPECT_NEAR (lpf.getPositionOfValue (200.0) - left, (right - left) / 3.0f, 1.0f);
    // 20 to 20000 Hz spans three decades, so 200 Hz sits a third of the way from the 20 Hz end and
    // 2000 Hz two thirds; OFF lies left of 20 Hz.
    EXPECT_NEAR (lpf.getPositionOfValue (2000.0) - left, 2.0f * (right - left) / 3.0f, 1.0f);
    EXPECT_LT (lpf.getPositionOfValue (0.0), left);

    // Two pixels from OFF is no longer 300 Hz, nor one wheel notch 590 Hz.
    EXPECT_LT (lpf.proportionOfLengthToValue (lpf.valueToProportionOfLength (20.0) + 2.0 / (right - left)), 25.0);
    // Worked numbers: one notch of 0.2 moves a twelfth of an octave, so 80 × 2^(1/12) ≈ 84.8
    // rounds on the 1 Hz grid to 85; going back down, 85 × 2^(-1/12) ≈ 80.2 rounds to 80.
    lpf.setValue (80.0, juce::sendNotificationSync);
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.2f;
    lpf.mouseWheelMove (velq::test::mouseEventAt (lpf, { 10.0f, 10.0f }), notch);
    EXPECT_EQ (lpf.getValue(), 85.0);   // a twelfth of an octave
    notch.deltaY = -0.2f;
    lpf.mouseWheelMove (velq::test::mouseEventAt (lpf, { 10.0f, 10.0f }), notch);
    EXPECT_EQ (lpf.getValue(), 80.0);

    // From 20 Hz one step down is OFF, from OFF one step up is 20 Hz.
    lpf.setValue (20.0, juce::sendNotificationSync);
    // A step down from 20 Hz lands on OFF instead of stopping at the 20 Hz end.
    velq::test::pressKey (lpf, juce::KeyPress::downKey);
    EXPECT_EQ (panel.getLpfLabel().getText(), "LPF: OFF");
    velq::test::pressKey (lpf, juce::KeyPress::upKey);
    EXPECT_EQ (panel.getLpfLabel().getText(), "LPF: 20 Hz");
}

TEST (FrequencySlider, TypedTextsReadAsTheInstallerMeansThem)
{
    struct Case { const char* text; std::optional<double> hz; };
    const Case cases[] = {
        { "2500", 2500.0 }, { "2.5k", 2500.0 }, { "2,5 kHz", 2500.0 }, { " 80 Hz ", 80.0 }, { "HPF: 80 Hz", 80.0 },
        { "OFF", 0.0 }, { "off", 0.0 }, { "0", 0.0 }, { "-40", 0.0 }, { "5", 20.0 }, { "30000", 20000.0 },
        { "72.4", 72.0 }, { "abc", std::nullopt }, { "", std::nullopt }, { "k", std::nullopt }, { ".", std::nullopt },
    };
    // Worked cases: "2.5k" and "2,5 kHz" both read as 2500, with the comma as decimal point and k
    // as a thousand. 0 and below read as OFF, 5 is raised to 20 Hz, 30000 is limited to 20000, and
    // 72.4 rounds to 72. Text without digits gives no value.
    for (const auto& c : cases)
        EXPECT_EQ (FrequencySlider::parseTyped (c.text), c.hz) << c.text;
}

TEST_F (XoverPanelTest, ATypedTextThatIsNoNumberKeepsTheCorner)
{
    panel.getHpfSlider().setValue (3000.0, juce::sendNotificationSync);
    // parseTyped gives no value for "abc", so the corner and its label stay at 3000 Hz.
    velq::test::typeIntoLabel (panel.getHpfLabel(), "abc");
    EXPECT_EQ (panel.getHpfSlider().getValue(), 3000.0);
    EXPECT_EQ (panel.getHpfLabel().getText(), "HPF: 3000 Hz");
    EXPECT_EQ (panel.getSettings ("fl_tw").hpfHz, 3000.0f);
}

// Every boost the bands can make is drawn inside the chart: a +12 dB band (or two overlapping)
// keeps its peak below the plot's top edge instead of a plateau on it, and a curve within the
// usual scale keeps that scale.
TEST_F (XoverPanelTest, TheChartsScaleHoldsEveryBoostOfTheBands)
{
    struct Case { const char* name; std::vector<XoverPanel::Band> bands; float usualTop; };
    const Case cases[] = {
        { "flat", {}, 10.0f },
        { "+6 dB", { { 1000.0f, 6.0f, 2.0f } }, 10.0f },
        { "+12 dB", { { 1000.0f, 12.0f, 2.0f } }, 15.0f },
        { "two +12 dB on each other", { { 1000.0f, 12.0f, 1.0f }, { 1100.0f, 12.0f, 1.0f } }, 0.0f },
        { "-12 dB", { { 200.0f, -12.0f, 4.0f } }, 10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reset clears the last case's bands, so each case is measured on its own.
        click (panel.getResetButton());
        for (const auto& b : c.bands)
            addBand (b.freqHz, b.gainDb, b.q);
        const auto& display = panel.getDisplay();
        const auto& trace = display.getTrace (0);
        ASSERT_FALSE (trace.magnitudesDb.empty());
        // The highest point of the curve is the peak the scale must hold.
        const float highest = *std::max_element (trace.magnitudesDb.begin(), trace.magnitudesDb.end());
        const auto plot = display.getPlotArea();
        // The peak lies inside the plot, clear of its top edge.
        EXPECT_GT (display.yForLevel (highest), plot.getY() + 1.0f) << highest << " dB";
        // The view's top level must be at or above the peak; a single +12 dB band raises it from
        // the usual 10 dB to 15 dB.
        EXPECT_GE (display.getView().dbMax, highest);
        // A usualTop of 0 marks the overlapping case, whose top only has to hold the peak, not
        // equal a fixed value.
        if (c.usualTop > 0.0f)
        {
            EXPECT_EQ (display.getView().dbMax, c.usualTop);
        }
    }
}
