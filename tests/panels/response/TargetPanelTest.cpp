/*
 * Tests the target-curve panel. Each test builds the panel on its own audio engine at the main
 * window's size, then changes the curve or the tilt through the panel's controls. It checks the
 * 301-point curve, the labels, the layout, the Apply callback and the rendered pixels against
 * closed-form values. Controls are set with synchronous notification, so the curve is already
 * recomputed when the call returns. Button clicks are posted, so each click is followed by
 * runPendingMessages before its effects are checked.
 */
#include <gtest/gtest.h>

#include "core/LevelHelpers.h"
#include "core/AudioEngine.h"
#include "panels/response/TargetCurves.h"
#include "panels/response/TargetPanel.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/charts/ChartTestUtils.h"

#include <algorithm>
#include <cmath>

namespace
{
using velq::test::runPendingMessages;

// The dashed target line is found by pixels tinted towards this colour over the chart's plot fill.
const juce::Colour targetColour { 0xffff9f0a };
const juce::Colour plotFill { 0xff121214 };

/** The target screen at the size the main window gives every screen. */
struct TargetPanelTest : ::testing::Test
{
    // Declared before the panel, because members are built in declaration order and the panel is
    // constructed from this engine.
    AudioEngine engine;
    TargetPanel panel { engine };

    // Every test starts at this size, so the layout test's expected bounds and the rendered images
    // depend on it.
    void SetUp() override { panel.setSize (1176, 728); }

    void choose (TargetCurveId id) { panel.getCurveBox().setSelectedId ((int) id, juce::sendNotificationSync); }

    /** Whether the painted panel shows the dashed target near (hz, db) on its chart. */
    bool targetShownNear (float hz, float db)
    {
        // The chart maps hz and db in its own coordinates, so its origin is added to reach a pixel
        // of the whole panel's image.
        const auto image = velq::test::render (panel);
        const auto& chart = panel.getDisplay();
        const int x = chart.getX() + (int) std::round (chart.xForFrequency (hz));
        const int y = chart.getY() + (int) std::round (chart.yForLevel (db));
        // Searching 13 columns and 7 rows still finds the line when the exact point falls in a gap
        // between dashes.
        for (int px = x - 6; px <= x + 6; ++px)   // a dash gap is at most a few pixels wide
            if (! ChartTest::tintedRows (image, px, y - 3, y + 3, targetColour, plotFill, 0.5f).empty())
                return true;
        return false;
    }
};
} // namespace

TEST_F (TargetPanelTest, StartsOnTheDefaultCurveWithoutTilt)
{
    auto& box = panel.getCurveBox();
    // The box lists the curves in the same order and with the same ids as targetCurveNames.
    ASSERT_EQ (box.getNumItems(), 11);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (box.getItemId (i), (int) targetCurveNames[i].id);
        EXPECT_EQ (box.getItemText (i), targetCurveNames[i].text);
    }
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (panel.getTiltLabel().getText(), "Tilt: 0.0 dB/oct");
    EXPECT_EQ (panel.getTiltSlider().getMinimum(), -3.0);
    EXPECT_EQ (panel.getTiltSlider().getMaximum(), 3.0);
    EXPECT_EQ (panel.getTiltSlider().getInterval(), 0.1);
    EXPECT_TRUE (panel.getStatusLabel().getText().isEmpty());
    EXPECT_FALSE (panel.getCustomEditor().isVisible());
    EXPECT_FALSE (panel.getCustomResetButton().isVisible());
    EXPECT_EQ (panel.getDisplay().getHomeView().dbMin, -20.0f);
    EXPECT_EQ (panel.getDisplay().getHomeView().dbMax, 20.0f);

    const auto& curve = panel.getCurveDb();
    // The grid runs from 20 Hz to 20 kHz at 100 points a decade: 3 decades × 100 + 1 = 301. Index
    // 200 is 20 × 10^2 = 2 kHz.
    ASSERT_EQ (curve.size(), 301u);
    ASSERT_EQ (panel.getGridFrequencies().size(), 301u);
    EXPECT_NEAR (curve.front(), 3.43f, 0.005f);
    EXPECT_NEAR (curve.back(), -9.0f, 0.001f);
    EXPECT_NEAR (curve[200], 0.0f, 1e-6f) << "2 kHz";
}

TEST_F (TargetPanelTest, TiltSliderRelabelsAndTiltsTheCurve)
{
    choose (TargetCurveId::flat);
    panel.getTiltSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (panel.getTiltLabel().getText(), "Tilt: 1.0 dB/oct");
    // The pivot is 1 kHz, so 1 dB/oct gives log2(20/1000) ≈ -5.64 dB at 20 Hz and log2(20000/1000)
    // ≈ 4.32 dB at 20 kHz.
    EXPECT_NEAR (panel.getCurveDb().front(), -5.64f, 0.005f);
    EXPECT_NEAR (panel.getCurveDb().back(), 4.32f, 0.005f);

    panel.getTiltSlider().setValue (-2.3, juce::sendNotificationSync);
    EXPECT_EQ (panel.getTiltLabel().getText(), "Tilt: -2.3 dB/oct");
    EXPECT_NEAR (panel.getCurveDb()[200], -2.3 * std::log2 (2.0), 1e-3) << "2 kHz is one octave above the pivot";
}

TEST_F (TargetPanelTest, ApplyHandsOnTheGridAndTheCurrentCurve)
{
    choose (TargetCurveId::houseCurve);
    panel.getTiltSlider().setValue (0.5, juce::sendNotificationSync);

    std::vector<float> frequencies, levels;
    int calls = 0;
    // Records what the callback receives and how often, so the test can check that each click
    // calls it once.
    panel.onApply = [&] (const std::vector<float>& f, const std::vector<float>& l)
    {
        frequencies = f;
        levels = l;
        ++calls;
    };
    panel.getApplyButton().triggerClick();
    runPendingMessages();

    ASSERT_EQ (calls, 1);
    ASSERT_EQ (frequencies.size(), 301u);
    ASSERT_EQ (levels.size(), 301u);
    EXPECT_NEAR (frequencies.front(), 20.0f, 1e-4f);
    EXPECT_NEAR (frequencies.back(), 20000.0f, 0.05f);
    // House curve (-1 dB/oct above 500 Hz) with +0.5 dB/oct about 1 kHz: -0.5 dB/oct above 500 Hz.
    EXPECT_NEAR (levels.back(), -std::log2 (40.0) + 0.5 * std::log2 (20.0), 1e-3);
    // Below 500 Hz only the tilt acts: 0.5 × log2(0.02) ≈ -2.82 dB. At 20 kHz the house slope
    // gives -log2(40) ≈ -5.32 dB and the tilt +0.5 × log2(20) ≈ 2.16 dB, about -3.16 dB in all.
    EXPECT_NEAR (levels.front(), 0.5 * std::log2 (0.02), 1e-3);
    EXPECT_EQ (panel.getStatusLabel().getText(), "Curve applied to RTA and Live EQ");

    // Applying again hands on the same curve again.
    panel.getApplyButton().triggerClick();
    runPendingMessages();
    EXPECT_EQ (calls, 2);
    // Applying leaves the curve as it was; the callback gets exactly the panel's current levels.
    EXPECT_EQ (levels, panel.getCurveDb());
}

TEST_F (TargetPanelTest, ApplyWithoutReceiversStillReports)
{
    // onApply is never set here, yet the status still reports the curve as applied.
    panel.getApplyButton().triggerClick();
    runPendingMessages();
    EXPECT_EQ (panel.getStatusLabel().getText(), "Curve applied to RTA and Live EQ");
}

TEST_F (TargetPanelTest, CustomCurveFollowsTheEditorAndKeepsItsPointsWhileHidden)
{
    choose (TargetCurveId::custom);
    ASSERT_TRUE (panel.getCustomEditor().isVisible());
    for (float level : panel.getCurveDb())
        EXPECT_EQ (level, 0.0f) << "all points at 0: flat";

    // An upward drag on the 1 kHz column, as the user would raise it.
    auto& editor = panel.getCustomEditor();
    // The drag starts on band 17 at 0 dB. Band 17 is the 1 kHz column, which the bell check below
    // uses as its centre.
    const juce::Point<float> start { editor.xForBand (17), editor.yForGain (0.0f) };
    editor.mouseDown (velq::test::mouseEventAt (editor, start));
    editor.mouseDrag (velq::test::mouseEvent (editor, start.translated (0.0f, -40.0f), start));
    const float peak = editor.gains[17];
    ASSERT_GT (peak, 3.0f);

    const auto& grid = panel.getGridFrequencies();
    for (size_t i = 0; i < grid.size(); ++i)
    {
        const double f = grid[i];
        // A smooth bell over the neighbouring centres (3u^2 - 2u^3 along ln f), as drawn.
        double u = 0.0;
        if (f > 800.0 && f <= 1000.0)
            u = std::log (f / 800.0) / std::log (1000.0 / 800.0);
        else if (f > 1000.0 && f < 1250.0)
            u = std::log (1250.0 / f) / std::log (1250.0 / 1000.0);
        // At 1 kHz u is 1, so the level equals the peak. Outside 800–1250 Hz u stays 0, so the
        // level must be exactly flat.
        EXPECT_NEAR (panel.getCurveDb()[i], peak * u * u * (3.0 - 2.0 * u), 1e-3) << f;
    }

    // A formula curve hides the editor; coming back brings the point back.
    choose (TargetCurveId::flat);
    EXPECT_FALSE (editor.isVisible());
    EXPECT_FALSE (panel.getCustomResetButton().isVisible());
    // Index 170 is 20 × 10^1.7 ≈ 1002 Hz, next to the raised point.
    EXPECT_EQ (panel.getCurveDb()[170], 0.0f);
    choose (TargetCurveId::custom);
    // The editor's gains survive being hidden, so returning to custom restores the raised point
    // exactly.
    EXPECT_EQ (editor.gains[17], peak);
    EXPECT_GT (panel.getCurveDb()[170], 0.9f * peak) << "about 1 kHz";

    panel.getCustomResetButton().triggerClick();
    runPendingMessages();
    EXPECT_EQ (editor.gains[17], 0.0f);
    EXPECT_EQ (panel.getCurveDb()[170], 0.0f);
}

TEST_F (TargetPanelTest, UnknownSelectionKeepsTheLastCurve)
{
    choose (TargetCurveId::vShape);
    const auto before = panel.getCurveDb();
    // Id 0 selects no item, and the panel keeps the curve it had.
    panel.getCurveBox().setSelectedId (0, juce::sendNotificationSync);   // nothing selected
    EXPECT_EQ (panel.getCurveDb(), before);
}

TEST_F (TargetPanelTest, LayoutWithAndWithoutTheEditor)
{
    struct Case { const juce::Component* c; juce::Rectangle<int> bounds; };
    // Top-row controls sit side by side from x = 8: 8 + 200 = 208, + 140 = 348, + 120 = 468, + 110
    // = 578. The status fills the row to 4 px short of 1168. The chart takes the rest with a 6 px
    // margin.
    const Case top[] = {
        { &panel.getCurveBox(),    { 8, 8, 200, 34 } },
        { &panel.getTiltSlider(),  { 208, 8, 140, 34 } },
        { &panel.getTiltLabel(),   { 348, 8, 120, 34 } },
        { &panel.getApplyButton(), { 468, 8, 110, 34 } },
        { &panel.getStatusLabel(), { 578, 8, 1168 - 578 - 4, 34 } },
        { &panel.getDisplay(),     { 6, 44, 1164, 728 - 6 - 44 } },
    };
    for (const auto& c : top)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();

    choose (TargetCurveId::custom);
    // With the editor shown, the reset button sits above it. The editor spans y 72 to 238, and the
    // chart starts 4 px lower at 242.
    EXPECT_EQ (panel.getCustomResetButton().getBounds(), juce::Rectangle<int> (8, 50, 76, 18));
    EXPECT_EQ (panel.getCustomEditor().getBounds(), juce::Rectangle<int> (6, 48 + 22 + 2, 1164, 190 - 24));
    EXPECT_EQ (panel.getDisplay().getBounds(), juce::Rectangle<int> (6, 48 + 190 + 4, 1164, 728 - 6 - 242));

    // A tiny panel never gets negative sizes.
    panel.setSize (20, 30);
    for (auto* child : panel.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (TargetPanelTest, PaintsTheTargetOnItsChart)
{
    const auto image = velq::test::render (panel);
    EXPECT_TRUE (velq::test::near (image.getPixelAt (3, 3), juce::Colours::black));

    // The default curve passes 0 dB at 500 Hz and about -3 dB at 10 kHz, and nowhere near +8 dB at
    // 500 Hz.
    EXPECT_TRUE (targetShownNear (500.0f, 0.0f));
    EXPECT_TRUE (targetShownNear (10000.0f, -3.0f));
    EXPECT_FALSE (targetShownNear (500.0f, 8.0f));

    choose (TargetCurveId::flat);
    panel.getTiltSlider().setValue (3.0, juce::sendNotificationSync);
    // A 3 dB/oct tilt about 1 kHz gives 3 × log2(4) = 6 dB at 4 kHz.
    EXPECT_TRUE (targetShownNear (4000.0f, 6.0f));
    EXPECT_FALSE (targetShownNear (4000.0f, 0.0f));

    choose (TargetCurveId::custom);
    const auto withEditor = velq::test::render (panel);
    const auto editorArea = panel.getCustomEditor().getBounds();
    int lit = 0;
    // Samples every seventh column along the editor's middle row and counts those brighter than
    // near-black.
    for (int x = editorArea.getX(); x < editorArea.getRight(); x += 7)
        lit += withEditor.getPixelAt (x, editorArea.getCentreY()).getBrightness() > 0.05f ? 1 : 0;
    EXPECT_GT (lit, 0) << "the editor draws inside its area";
}

// The curve applied (handed on, and drawn on the lower chart) is the curve the editor draws: read
// from the editor's pixels column by column, it matches the applied levels at each column's
// frequency, for a point raised to +6.5 dB at 1 kHz and one lowered to -12 dB at 100 Hz.
TEST_F (TargetPanelTest, TheCurveAppliedIsTheCurveTheEditorDraws)
{
    choose (TargetCurveId::custom);
    auto& editor = panel.getCustomEditor();
    auto gains = editor.gains;
    gains[17] = 6.5f;
    gains[7] = -12.0f;
    editor.setGains (gains);
    panel.recompute();
    std::vector<float> appliedFreqs, appliedDb;
    panel.onApply = [&] (const std::vector<float>& f, const std::vector<float>& l) { appliedFreqs = f; appliedDb = l; };
    panel.getApplyButton().triggerClick();
    runPendingMessages();
    // The levels handed on are the same vector the lower chart draws as its target.
    ASSERT_EQ (appliedDb, panel.getDisplay().getTargetLevels());
    ASSERT_EQ (appliedFreqs.size(), appliedDb.size());

    // The applied levels between their grid points (100 a decade, linear in log f there).
    const auto applied = [&] (float hz)
    {
        // lower_bound finds the first grid frequency not below hz. Values outside the grid take
        // the end levels. Inside, the level is interpolated linearly in ln f between points j - 1
        // and j, so a point halfway in log frequency reads the mean of the two.
        const auto it = std::lower_bound (appliedFreqs.begin(), appliedFreqs.end(), hz);
        if (it == appliedFreqs.begin()) return appliedDb.front();
        if (it == appliedFreqs.end()) return appliedDb.back();
        const auto j = (size_t) (it - appliedFreqs.begin());
        const float t = std::log (hz / appliedFreqs[j - 1]) / std::log (appliedFreqs[j] / appliedFreqs[j - 1]);
        return appliedDb[j - 1] + t * (appliedDb[j] - appliedDb[j - 1]);
    };

    const auto image = velq::test::render (editor);
    const float h = (float) editor.getHeight(), maxDb = editor.getMaxDb();
    int compared = 0;
    // Only columns between the first and last band centres are read, where the editor draws the
    // curve.
    for (int x = (int) editor.xForBand (0); x < (int) editor.xForBand (editor.getBandCount() - 1); ++x)
    {
        // The points' markers cover their centres.
        bool nearCentre = false;
        // Columns within 8 px of a band centre are skipped, because the point markers hide the
        // curve line there.
        for (int b = 0; b < editor.getBandCount(); ++b)
            nearCentre = nearCentre || std::abs ((float) x + 0.5f - editor.xForBand (b)) < 8.0f;
        if (nearCentre)
            continue;
        const float expected = applied (editor.frequencyAtX ((float) x + 0.5f));
        const int y = (int) editor.yForGain (expected);
        // Rows within 15 px of where the expected level should be drawn, tinted towards the
        // curve's blue over the plot fill.
        const auto rows = ChartTest::tintedRows (image, x, y - 15, y + 15, juce::Colour (0xff0a84ff), plotFill, 0.6f);
        ASSERT_FALSE (rows.empty()) << "no curve near " << expected << " dB at x " << x;
        float mean = 0.0f;
        for (int r : rows)
            mean += (float) r + 0.5f;
        mean /= (float) rows.size();
        // Inverts a mapping with a 12 px margin at top and bottom: row 12 is +maxDb and row h - 12
        // is -maxDb. A mean row at h / 2 gives (h/2 - 12) / (h - 24) = 0.5, which reads 0 dB.
        const float drawnDb = maxDb - (mean - 12.0f) / (h - 24.0f) * 2.0f * maxDb;
        EXPECT_NEAR (drawnDb, expected, 0.35f) << editor.frequencyAtX ((float) x + 0.5f) << " Hz";
        ++compared;
    }
    // Guards against the marker skip or a narrow editor leaving too few columns for the comparison
    // to mean anything.
    EXPECT_GT (compared, 300);
}
