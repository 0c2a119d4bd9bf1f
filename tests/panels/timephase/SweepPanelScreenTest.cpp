#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/timephase/SweepPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"

#include <algorithm>
#include <cmath>

namespace
{
using velq::test::runPendingMessages;

SweepPanel::ExportRecord record (const juce::String& id, float delayMs)
{
    SweepPanel::ExportRecord e;
    e.id = id;
    e.sampleRate = 48000.0;
    e.delayMs = delayMs;
    e.snrDb = 50.0f;
    e.ir.assign (600, 0.0f);
    e.ir[240] = 1.0f;   // the peak, 5 ms into the window
    e.ir[239] = -0.3f;
    e.ir[241] = -0.3f;
    for (int k = 0; k < 1025; ++k)
    {
        e.magDb.push_back ((k % 2) == 0 ? 1.0f : -1.0f);
        e.phaseDeg.push_back ((float) ((k * 7) % 360 - 180));
    }
    return e;
}

/** The time-alignment screen with imported results and no device. */
struct SweepPanelScreen : ::testing::Test
{
    AudioEngine engine;
    SweepPanel panel { engine };

    void SetUp() override
    {
        panel.setSize (1230, 700);
        panel.importResults ({ record ("fl_tw", 3.0f), record ("fr_tw", 5.0f) });
    }

    juce::Component& channelList()
    {
        for (auto* c : panel.getChildren())
            if (auto* v = dynamic_cast<juce::Viewport*> (c))
                return *v->getViewedComponent();
        throw std::logic_error ("no channel list");
    }

    /** The row whose name label reads the channel's display name. */
    juce::Component* row (const juce::String& id)
    {
        for (auto* r : channelList().getChildren())
            for (auto* c : r->getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (c); l != nullptr && l->getText() == SweepResults::displayName (id))
                    return r;
        return nullptr;
    }

    static juce::TextButton* button (juce::Component& parent, const juce::String& text)
    {
        for (auto* c : parent.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    /** The row's show button (its text is "Show" or "Hide"). */
    juce::TextButton& showButton (const juce::String& id)
    {
        auto* r = row (id);
        auto* b = button (*r, "Show");
        return *(b != nullptr ? b : button (*r, "Hide"));
    }

    juce::Slider& zeroOffset()
    {
        for (auto* c : panel.getChildren())
            if (auto* s = dynamic_cast<juce::Slider*> (c))
                return *s;
        throw std::logic_error ("no slider");
    }

    juce::ComboBox& smoothing()
    {
        for (auto* c : panel.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (c); box != nullptr && box->getItemText (0) == "1/48 oct")
                return *box;
        throw std::logic_error ("no smoothing combo");
    }

    bool shownOnCharts (const juce::String& id)
    {
        const bool impulse = panel.getImpulseChart().getCurves().at (id).visible;
        EXPECT_EQ (panel.getFrequencyChart().getCurves().at (id).visible, impulse);
        EXPECT_EQ (panel.getPhaseChart().getCurves().at (id).visible, impulse);
        EXPECT_EQ (panel.getResults().results().at (id).visible, impulse);
        return impulse;
    }
};
} // namespace

TEST_F (SweepPanelScreen, ChannelRowsFollowTheEnabledSetInTableOrder)
{
    // Rows of two lines, 40 px apart, and the All ON / All OFF line.
    EXPECT_EQ (channelList().getHeight(), 19 * 40 + 4 + 30);

    panel.setEnabledChannels ({});
    EXPECT_EQ (channelList().getHeight(), 34);
    EXPECT_EQ (channelList().getNumChildComponents(), 2);
    EXPECT_NE (button (channelList(), "All ON"), nullptr);
    EXPECT_NE (button (channelList(), "All OFF"), nullptr);

    // The measured fl_tw loses its row but keeps its table line and curves.
    panel.setEnabledChannels ({ "fr_tw", "ce_tw" });
    ASSERT_NE (row ("ce_tw"), nullptr);
    ASSERT_NE (row ("fr_tw"), nullptr);
    EXPECT_EQ (row ("fl_tw"), nullptr);
    EXPECT_LT (row ("ce_tw")->getY(), row ("fr_tw")->getY());
    EXPECT_EQ (panel.getTableRows().size(), 2u);
    EXPECT_EQ (panel.getImpulseChart().getCurves().count ("fl_tw"), 1u);
}

TEST_F (SweepPanelScreen, ShowButtonsAndAllOnOff)
{
    auto& show = showButton ("fl_tw");
    EXPECT_EQ (show.getButtonText(), "Show");
    EXPECT_TRUE (show.getToggleState());

    show.onClick();
    EXPECT_EQ (show.getButtonText(), "Hide");
    EXPECT_FALSE (shownOnCharts ("fl_tw"));
    EXPECT_TRUE (shownOnCharts ("fr_tw"));
    show.onClick();
    EXPECT_EQ (show.getButtonText(), "Show");
    EXPECT_TRUE (shownOnCharts ("fl_tw"));

    // "All OFF" in the list hides everything and leaves the texts as they were.
    button (channelList(), "All OFF")->onClick();
    runPendingMessages();
    EXPECT_FALSE (shownOnCharts ("fl_tw"));
    EXPECT_FALSE (shownOnCharts ("fr_tw"));
    EXPECT_FALSE (show.getToggleState());
    EXPECT_EQ (show.getButtonText(), "Show");

    // The next click on a row shows that channel again.
    show.onClick();
    EXPECT_TRUE (shownOnCharts ("fl_tw"));
    EXPECT_EQ (show.getButtonText(), "Show");

    button (channelList(), "All ON")->onClick();
    runPendingMessages();
    EXPECT_TRUE (shownOnCharts ("fr_tw"));
    EXPECT_TRUE (showButton ("fr_tw").getToggleState());
}

TEST_F (SweepPanelScreen, ZeroOffsetAutoPutsTheEarliestPeakAtZero)
{
    auto peakTime = [this] (const juce::String& id)
    {
        const auto& c = panel.getImpulseChart().getCurves().at (id);
        return c.xs[240];
    };
    EXPECT_FLOAT_EQ (peakTime ("fl_tw"), 3.0f);
    EXPECT_FLOAT_EQ (peakTime ("fr_tw"), 5.0f);

    button (panel, "Auto")->onClick();
    EXPECT_DOUBLE_EQ (zeroOffset().getValue(), 3.0);
    EXPECT_FLOAT_EQ (peakTime ("fl_tw"), 0.0f);
    EXPECT_FLOAT_EQ (peakTime ("fr_tw"), 2.0f);

    button (panel, "0")->onClick();
    EXPECT_FLOAT_EQ (peakTime ("fr_tw"), 5.0f);
    runPendingMessages();
}

TEST_F (SweepPanelScreen, SmoothingChoiceRedrawsTheDisplayCurvesOnly)
{
    const auto& raw = panel.getResults().results().at ("fl_tw").rawMagnitude;
    auto shown = [this] { return panel.getFrequencyChart().getCurves().at ("fl_tw").ys; };
    // The chart draws the curve about the channel's passband level: the unsmoothed one moved by
    // one level throughout.
    const auto isRawMoved = [&raw] (const std::vector<float>& ys)
    {
        if (ys.size() + 1 != raw.size())
            return false;
        for (size_t k = 0; k < ys.size(); ++k)
            if (std::abs ((ys[k] - raw[k + 1]) - (ys[0] - raw[1])) > 1.0e-4f)
                return false;
        return true;
    };
    EXPECT_FALSE (isRawMoved (shown()));   // 1/6 octave at first

    const auto advice = panel.getAdviceText();
    smoothing().setSelectedId (6, juce::sendNotificationSync);   // "None"
    EXPECT_TRUE (isRawMoved (shown()));
    EXPECT_EQ (panel.getAdviceText(), advice);

    // Frequencies: bin k of n values at k * fs / 2 / n.
    const auto& xs = panel.getFrequencyChart().getCurves().at ("fl_tw").xs;
    EXPECT_FLOAT_EQ (xs[0], (float) (48000.0 * 0.5 / 1025.0));
}

TEST_F (SweepPanelScreen, ResetClearsResultsButKeepsTheCalibrationAndChoices)
{
    const auto loopbackText = panel.getLoopbackText();
    button (panel, "Auto")->onClick();
    button (panel, "Reset")->onClick();

    EXPECT_TRUE (panel.getResults().results().empty());
    EXPECT_TRUE (panel.getTableRows().empty());
    EXPECT_TRUE (panel.getAdviceText().isEmpty());
    EXPECT_TRUE (panel.getImpulseChart().getCurves().empty());
    EXPECT_TRUE (panel.getPhaseChart().getCurves().empty());
    EXPECT_EQ (panel.getRowStatusText ("fl_tw"), "Idle");
    EXPECT_EQ (panel.getLoopbackText(), loopbackText);
    EXPECT_DOUBLE_EQ (zeroOffset().getValue(), 3.0);
    EXPECT_TRUE (panel.exportResults().empty());
    runPendingMessages();
}

TEST_F (SweepPanelScreen, RendersWithResults)
{
    const auto image = velq::test::render (panel);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1230);
    // The screen background at a corner, a drawn table and charts elsewhere.
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff080e18u);
    int differentPixels = 0;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            differentPixels += image.getPixelAt (x, y).getARGB() != 0xff080e18u ? 1 : 0;
    EXPECT_GT (differentPixels, 1000);
}

// At the main window's default panel size every measured channel's row of the table shows
// whole (all five columns, eight rows) and the whole advice is in a box that scrolls and copies.
TEST_F (SweepPanelScreen, EveryMeasuredChannelAndTheWholeAdviceAreReadableAtTheDefaultSize)
{
    const char* ids[] = { "fl_tw", "fr_tw", "fl_mw", "fr_mw", "ce_tw", "sub_c", "rl_wf", "rr_wf" };
    std::vector<SweepPanel::ExportRecord> records;
    float delay = 1.0f;
    for (auto* id : ids)
        records.push_back (record (id, delay += 0.7f));
    panel.importResults (records);
    panel.setSize (1176, 728);

    auto* table = velq::test::childOfType<juce::TableListBox> (panel);
    auto* advice = velq::test::childOfType<juce::TextEditor> (panel);
    ASSERT_NE (table, nullptr);
    ASSERT_NE (advice, nullptr);
    auto& header = table->getHeader();
    EXPECT_LE (header.getColumnPosition (header.getNumColumns (true) - 1).getRight(), table->getVisibleRowWidth());
    EXPECT_GE (table->getHeight() - header.getHeight(), 8 * table->getRowHeight());
    EXPECT_TRUE (velq::test::LayoutAudit::run (panel).empty()) << velq::test::LayoutAudit::run (panel).front();

    ASSERT_EQ (panel.getTableRows().size(), 8u);
    const auto lines = juce::StringArray::fromLines (panel.getAdviceText());
    EXPECT_EQ (lines.size(), 8);
    EXPECT_EQ (advice->getText(), panel.getAdviceText());
    EXPECT_TRUE (advice->isReadOnly());
    advice->selectAll();
    EXPECT_EQ (advice->getHighlightedText(), panel.getAdviceText());
}

// The line that names the channel being measured is empty when nothing is measured, after Reset too.
TEST_F (SweepPanelScreen, TheMeasuringLineIsEmptyWhenNothingIsMeasured)
{
    EXPECT_TRUE (panel.getMeasuringText().isEmpty());
    button (panel, "Reset")->onClick();
    EXPECT_TRUE (panel.getMeasuringText().isEmpty());
    EXPECT_TRUE (panel.getStatusText().isEmpty());
}

// What the screen shows belongs to the results it holds: a later load replaces an earlier
// load's message, and each channel row shows its loaded result or nothing.
TEST_F (SweepPanelScreen, ALaterLoadReplacesWhatAnEarlierOneShowed)
{
    auto unusable = record ("fr_tw", 5.0f);
    unusable.sampleRate = 0.0;
    panel.importResults ({ record ("fl_tw", 3.0f), unusable });
    EXPECT_TRUE (panel.getStatusText().startsWith ("Skipped fr_tw: ")) << panel.getStatusText();
    EXPECT_EQ (panel.getRowStatusText ("fl_tw"), "3.00ms / SNR 50.0dB");
    EXPECT_EQ (panel.getRowStatusText ("fr_tw"), "Idle");

    panel.importResults ({ record ("fr_tw", 5.0f) });
    EXPECT_EQ (panel.getStatusText(), "Loaded 1 measured channel");
    EXPECT_EQ (panel.getRowStatusText ("fl_tw"), "Idle");
    EXPECT_EQ (panel.getRowStatusText ("fr_tw"), "5.00ms / SNR 50.0dB");

    panel.importResults ({});
    EXPECT_TRUE (panel.getStatusText().isEmpty()) << panel.getStatusText();
    EXPECT_EQ (panel.getRowStatusText ("fr_tw"), "Idle");
    EXPECT_TRUE (panel.getTableRows().empty());
}

// At the panel sizes the main window gives on a 1366 x 768 and a 1280 x 720 display, every cell
// of the table reads whole: a row measured on "Out: All" and one on another timing basis carry
// their marks ("3.25ms(All)", "비교 불가 (All)", "4.56ms*", "비교 불가 *") in place of a delay.
TEST_F (SweepPanelScreen, EveryCellOfTheTableReadsWholeOnSmallDisplays)
{
    using Latency = SweepPanel::ExportRecord::Latency;
    const auto make = [] (const char* id, float delayMs, int output, Latency latency)
    {
        auto r = record (id, delayMs);
        r.outputIndex = output;
        r.latency = latency;
        return r;
    };
    constexpr int all = SweepPanel::ExportRecord::allOutputs;
    auto unsure = make ("fr_mw", 4.13f, 3, Latency::loopback);
    unsure.polarityCertain = false;
    // The longest channel name, a polarity it cannot judge and a two-digit delay on all outputs.
    panel.importResults ({ make ("fl_tw", 2.48f, 0, Latency::loopback), make ("fl_mw", 3.25f, all, Latency::loopback),
                           make ("rl_wf", 12.34f, all, Latency::loopback), make ("fr_tw", 4.56f, 2, Latency::driver), unsure,
                           make ("ce_tw", 3.08f, 4, Latency::loopback), make ("sub_c", 17.71f, 5, Latency::loopback) });
    const auto& rows = panel.getTableRows();
    ASSERT_EQ (rows.size(), 7u);
    const auto markedAll = std::count_if (rows.begin(), rows.end(), [] (const SweepPanel::TableRow& r)
                                          { return r.vsRefText == juce::String::fromUTF8 ("비교 불가 (All)"); });
    const auto markedOther = std::count_if (rows.begin(), rows.end(), [] (const SweepPanel::TableRow& r)
                                            { return r.vsRefText == juce::String::fromUTF8 ("비교 불가 *"); });
    EXPECT_EQ (markedAll, 2);
    EXPECT_EQ (markedOther, 1);

    for (const auto& [w, h] : { std::pair (1098, 562), std::pair (1012, 514) })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        panel.setSize (w, h);
        auto* table = velq::test::childOfType<juce::TableListBox> (panel);
        ASSERT_NE (table, nullptr);
        auto& header = table->getHeader();
        // The table's cells draw at 10 points with 4 pixels of margin at each side.
        const juce::Font font (10.0f);
        for (const auto& r : rows)
        {
            const juce::String cells[] = { r.name, r.delayText, r.vsRefText, r.snrText, r.polarityText };
            for (int column = 1; column <= 5; ++column)
                EXPECT_LE (font.getStringWidthFloat (cells[column - 1]) + 8.0f, (float) header.getColumnWidth (column))
                    << "column " << column << ": " << cells[column - 1];
        }
    }
}

// With AUTO's step bar taking 64 pixels of the panel at 1366x768 and 1280x720, and eight channels
// measured, the advice box still shows five lines at least: the list and the table scroll first.
TEST_F (SweepPanelScreen, TheAdviceKeepsFiveLinesWithAutosBar)
{
    std::vector<SweepPanel::ExportRecord> records;
    float delay = 0.5f;
    for (const char* id : { "fl_tw", "fl_mw", "fr_tw", "fr_mw", "ce_wf", "sub_c", "rl_wf", "rr_wf" })
        records.push_back (record (id, delay += 0.7f));
    panel.importResults (records);
    ASSERT_GE (juce::StringArray::fromLines (panel.getAdviceText().trim()).size(), 5) << panel.getAdviceText();
    for (const auto& [w, h] : { std::pair (1098, 562 - 64), std::pair (1012, 514 - 64) })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        panel.setSize (w, h);
        juce::TextEditor* advice = nullptr;
        for (auto* c : panel.getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*> (c); e != nullptr && e->getText() == panel.getAdviceText())
                advice = e;
        ASSERT_NE (advice, nullptr);
        EXPECT_GE ((float) advice->getHeight(), advice->getFont().getHeight() * 5.0f + (float) (2 * advice->getTopIndent()));
        EXPECT_LE (advice->getBottom(), panel.getHeight());
        auto* table = velq::test::childOfType<juce::TableListBox> (panel);
        ASSERT_NE (table, nullptr);
        EXPECT_LE (table->getBottom(), advice->getY());
    }
}

// A record loaded without its noise estimate gets one from its impulse when it is loaded; the
// record itself stays as the file holds it (a save writes no estimate it did not have, and the
// loaded job reads as saved). One with an estimate keeps its own; one whose impulse cannot give
// it stays without.
TEST (SweepPanelLoad, ARecordWithoutANoiseEstimateGetsOneFromItsImpulse)
{
    constexpr double rate = 48000.0;
    auto stored = record ("fl_tw", 2.0f);
    stored.magDb.assign (8193, 0.0f);
    stored.phaseDeg.assign (8193, 0.0f);
    stored.ir.assign (2400, 0.0f);
    juce::Random random (7);
    for (size_t i = 0; i < stored.ir.size(); ++i)
        stored.ir[i] = (i >= 240 ? (float) std::exp (-(double) (i - 240) / 20.0) : 0.0f) + 0.001f * (random.nextFloat() - 0.5f);
    const auto fromImpulse = noiseOfStoredImpulse (stored.ir, stored.magDb, rate);
    ASSERT_EQ (fromImpulse.size(), stored.magDb.size());

    auto ownEstimate = stored;
    ownEstimate.noiseDb.assign (8193, -70.0f);
    auto shortImpulse = stored;
    shortImpulse.ir.resize (32);
    struct Case { const char* what; SweepPanel::ExportRecord in; std::vector<float> noise; };
    for (const auto& c : { Case { "no estimate", stored, fromImpulse }, Case { "its own estimate", ownEstimate, ownEstimate.noiseDb },
                           Case { "an impulse too short to read", shortImpulse, {} } })
    {
        SCOPED_TRACE (c.what);
        AudioEngine engine;
        SweepPanel panel { engine };
        ASSERT_TRUE (panel.importResults ({ c.in }).isEmpty());
        EXPECT_EQ (panel.getResults().results().at ("fl_tw").noise(), c.noise);
        ASSERT_EQ (panel.exportResults().size(), 1u);
        EXPECT_EQ (panel.exportResults().at (0).noiseDb, c.in.noiseDb);
    }
}
