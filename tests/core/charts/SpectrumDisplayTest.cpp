/*
 * Checks SpectrumDisplay, a chart of level in dB over log frequency: its starting and home views
 * and the setters that move them, the curve slots and the peak hold fed from slot 0, how lines,
 * bars, the dashed target curve and the cursor readout are painted, how drag, wheel and double
 * click move the view within fixed limits, when it asks to repaint and which area, and where its
 * axis texts go. Chart gives an 800 x 400 chart; xOf and yOf restate its mappings for a view so
 * rows and columns are predicted apart from it. Repaint checks attach a CachedComponentImage that
 * counts or collects the chart's invalidations.
 */
#include <gtest/gtest.h>

#include "core/charts/SpectrumDisplay.h"
#include "tests/core/charts/ChartTestUtils.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ChartTest;

namespace
{
// Plot background; outside the plot the chart paints black.
const juce::Colour plotFill { 0xff121214 };
const juce::Colour red { 0xffff0000 };
const juce::Colour blue { 0xff0000ff };

// An 800 x 400 chart: plot (52, 10, 696, 352), bottom 362.
constexpr int W = 800, H = 400;
// The plot is inset 52 px left and right, 10 px at the top and 38 px at the bottom: 696 x 352,
// bottom row 362.
constexpr float plotLeft = 52, plotTop = 10, plotWidth = W - 104, plotHeight = H - 48, plotBottom = plotTop + plotHeight;

// Positions by the chart's formulas for a given view.
float xOf (float hz, float fMin = 20, float fMax = 20000)
{
    // Log position in the view: at home, 632.5 Hz, the geometric middle of 20 Hz and 20 kHz, gives
    // 52 + 348 = 400.
    return plotLeft + plotWidth * (std::log10 (hz) - std::log10 (fMin)) / (std::log10 (fMax) - std::log10 (fMin));
}

float yOf (float db, float dbMin = -90, float dbMax = 15)
{
    // Linear from dbMin at the bottom to dbMax at the top: at home 0 dB gives 362 - 352 * 90 / 105
    // = 60.3.
    return plotBottom - plotHeight * (db - dbMin) / (dbMax - dbMin);
}

struct Chart
{
    Chart() { chart.setSize (W, H); }
    SpectrumDisplay chart;
};

std::vector<float> flat (size_t n, float db) { return std::vector<float> (n, db); }

// Every rule the view must keep, with a little tolerance for float rounding; the top bound is the
// chart's current ceiling, which setDbRange can raise.
void expectViewValid (const SpectrumDisplay& c)
{
    const auto v = c.getView();
    EXPECT_GE (v.freqMin, SpectrumDisplay::lowestFrequency * 0.999f);
    EXPECT_LE (v.freqMax, SpectrumDisplay::highestFrequency * 1.001f);
    EXPECT_GE (v.freqMax / v.freqMin, SpectrumDisplay::minFreqRatio * 0.999f);
    EXPECT_GE (v.dbMin, SpectrumDisplay::lowestDb - 0.001f);
    EXPECT_LE (v.dbMax, c.getDbCeiling() + 0.001f);
    EXPECT_GE (v.dbMax - v.dbMin, SpectrumDisplay::minDbSpan * 0.999f);
}
} // namespace

TEST (SpectrumDisplay, NewChartShowsTheGridOnly)
{
    Chart c;
    const auto v = c.chart.getView();
    // The view starts at 20 Hz to 20 kHz and -90 to 15 dB.
    EXPECT_EQ (v.freqMin, 20.0f);
    EXPECT_EQ (v.freqMax, 20000.0f);
    EXPECT_EQ (v.dbMin, -90.0f);
    EXPECT_EQ (v.dbMax, 15.0f);
    EXPECT_EQ (c.chart.getPlotArea(), juce::Rectangle<float> (plotLeft, plotTop, plotWidth, plotHeight));

    const auto img = render (c.chart);
    // Column 300 falls between the 200 Hz line at 284 and the 300 Hz line at 325; the assert keeps
    // it at least 3 px from each.
    const int sampleX = 300; // between grid columns
    ASSERT_FALSE (std::abs (sampleX - xOf (200)) < 3 || std::abs (sampleX - xOf (300)) < 3);

    // dB lines every 10 dB up to 10, the 0 dB line brighter (-90 is the border row).
    for (int db = -80; db <= 10; db += 10)
    {
        // Each line is a single row: 3 rows below it the plain fill shows.
        const auto y = (int) yOf ((float) db);
        const auto expected = velq::test::blendOver (plotFill, juce::Colour (db == 0 ? 0x30ffffffu : 0x18ffffffu));
        EXPECT_TRUE (near (img.getPixelAt (sampleX, y), expected)) << db << " dB at row " << y;
        EXPECT_TRUE (near (img.getPixelAt (sampleX, y + 3), plotFill)) << db;
    }

    // Labelled and minor frequency lines.
    const int sampleY = (int) yOf (-85);
    // 50 Hz and the decades are brighter than the lines between them.
    for (float hz : { 50.0f, 100.0f, 1000.0f, 10000.0f })
        EXPECT_TRUE (near (img.getPixelAt ((int) xOf (hz), sampleY), velq::test::blendOver (plotFill, juce::Colour (0x20ffffffu)))) << hz;
    for (float hz : { 30.0f, 400.0f, 7000.0f })
        EXPECT_TRUE (near (img.getPixelAt ((int) xOf (hz), sampleY), velq::test::blendOver (plotFill, juce::Colour (0x0dffffffu)))) << hz;

    // Outside the plot: black; no curve anywhere in the plot.
    EXPECT_EQ (img.getPixelAt (400, 4).getARGB(), 0xff000000u);
    EXPECT_EQ (img.getPixelAt (W - 20, 200).getARGB(), 0xff000000u);
    for (int x = 60; x < 740; x += 37)
        EXPECT_TRUE (tintedRows (img, x, (int) plotTop + 1, (int) plotBottom - 1, red, plotFill).empty());
}

TEST (SpectrumDisplay, DbRangeSetsHomeAndCeiling)
{
    struct Case { float lo, hi, ceiling; };
    // The ceiling is 30 dB or the range's top if higher: 20 leaves 30, 40 raises it to 40. The
    // bottom goes into the view, the top into the home view.
    for (const auto& k : { Case { -20, 20, 30 }, Case { -60, 40, 40 }, Case { -120, 30, 30 } })
    {
        SpectrumDisplay chart;
        chart.setDbRange (k.lo, k.hi);
        EXPECT_EQ (chart.getDbCeiling(), k.ceiling);
        EXPECT_EQ (chart.getView().dbMin, k.lo);
        EXPECT_EQ (chart.getHomeView().dbMax, k.hi);
    }

    SpectrumDisplay chart;
    chart.setDbRange (10, -10);        // inverted: ignored
    chart.setDbRange (5, 5);           // empty: ignored
    chart.setFreqRange (0, 1000);      // no log scale below 0 Hz: ignored
    chart.setFreqRange (1000, 500);
    // After the four refused calls, view and ceiling are still the defaults.
    EXPECT_EQ (chart.getView().dbMin, -90.0f);
    EXPECT_EQ (chart.getView().freqMin, 20.0f);
    EXPECT_EQ (chart.getDbCeiling(), 30.0f);
}

TEST (SpectrumDisplay, IndexOutsideTheSlotsChangesNothing)
{
    SpectrumDisplay chart;
    // -1 and 6 lie just outside the slots; setting, plotting at frequencies and clearing there are
    // all ignored.
    for (int index : { -1, 6 })
    {
        chart.setTrace (index, flat (10, 1), red, "x");
        chart.setTraceXY (index, { 100 }, { 1 }, red, "x");
        chart.clearTrace (index);
    }
    for (int i = 0; i < SpectrumDisplay::numTraces; ++i)
        EXPECT_TRUE (chart.getTrace (i).magnitudesDb.empty());
}

TEST (SpectrumDisplay, PeakHoldFollowsSlotZeroOnly)
{
    SpectrumDisplay chart;
    chart.peakHoldEnabled = true;
    chart.resetPeakHold();
    // Reset before any frame leaves the hold empty, since it has no length yet.
    EXPECT_TRUE (chart.getPeakHold().empty());

    // Two frames whose peaks fall on different bins.
    std::vector<float> first (8193), second (8193);
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i]  = -60.0f + (float) (i % 13);
        second[i] = -60.0f + (float) (i % 7);
    }

    chart.setTrace (0, first, red, "a");
    // The first frame becomes the hold as it is.
    EXPECT_EQ (chart.getPeakHold(), first);

    chart.setTrace (0, second, red, "a");
    // Each bin keeps the higher of the two frames.
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ (chart.getPeakHold()[i], std::max (first[i], second[i]));

    // Frames into slots 1 to 5, and a curve at frequencies into slot 0, leave the hold as it was.
    for (int slot = 1; slot < 6; ++slot)
        chart.setTrace (slot, flat (8193, 50), red, "b");
    chart.setTraceXY (0, { 100, 200 }, { 50, 50 }, red, "c");
    EXPECT_EQ (chart.getPeakHold()[0], std::max (first[0], second[0]));

    chart.setTrace (0, flat (100, -70), red, "a"); // another length restarts from -200
    EXPECT_EQ (chart.getPeakHold(), flat (100, -70));

    chart.resetPeakHold();
    // Reset keeps the current length, 100, filled with -200.
    EXPECT_EQ (chart.getPeakHold(), flat (100, -200));

    chart.peakHoldEnabled = false;
    // With the hold off, new frames no longer raise it.
    chart.setTrace (0, flat (100, 0), red, "a");
    EXPECT_EQ (chart.getPeakHold(), flat (100, -200));
}

TEST (SpectrumDisplay, PerBinCurveIsDrawnAtItsLevelBetween20HzAnd24kHz)
{
    Chart c;
    // The view opens to 15 Hz to 25 kHz, wider than the per-bin curve reaches.
    c.chart.setFreqRange (15, 25000);
    c.chart.setTrace (0, flat (8193, -30), red, "flat");
    const auto img = render (c.chart);

    auto xAt = [] (float hz) { return (int) xOf (hz, 15, 25000); };
    const auto y = yOf (-30);

    // The flat -30 dB line shows within 2 px of its row from 25 Hz to 23 kHz.
    for (float hz : { 25.0f, 100.0f, 1000.0f, 10000.0f, 23000.0f })
    {
        const auto rows = tintedRows (img, xAt (hz), 0, H - 1, red, plotFill);
        ASSERT_FALSE (rows.empty()) << hz;
        EXPECT_LE (std::abs (rows.front() - y), 2.0f) << hz;
        EXPECT_LE (std::abs (rows.back() - y), 2.0f) << hz;
    }

    // The view reaches 15 Hz and 25 kHz, the per-bin curve does not.
    for (float hz : { 16.0f, 18.0f, 24800.0f })
        EXPECT_TRUE (tintedRows (img, xAt (hz), 0, H - 1, red, plotFill, 0.2f).empty()) << hz;

    // A curve with frequencies follows the view down to 15 Hz.
    c.chart.clearTraces();
    // A curve with its own frequencies, all below 20 Hz.
    c.chart.setTraceXY (1, { 15.5f, 17.0f, 19.0f }, { -30, -30, -30 }, blue, "xy");
    const auto xyImg = render (c.chart);
    // At 17 Hz it is drawn, where the per-bin curve was not.
    EXPECT_FALSE (tintedRows (xyImg, xAt (17), 0, H - 1, blue, plotFill).empty());
}

// A peak three bins wide (a tone's main lobe at full resolution) is drawn at its height
// wherever it lies, though the curve's points lie up to 40 bins apart (each shows the highest
// level of its stretch of the axis) or, low down, several points share a bin: the line's top
// edge lies between half a dB below the peak and its own half width (with a pixel of
// antialiasing) above it. The peak hold, fed by the same curve, and a bar holding the peak in
// bar mode (however far from the bar's centre it lies) likewise.
TEST (SpectrumDisplay, ANarrowPeakOfAPerBinCurveIsDrawnAtItsHeight)
{
    // Peak hold colour.
    const juce::Colour holdColour { 0xffff453a };
    // Peaks on, beside and between the curve's points, from 40.7 Hz up to 12345 Hz.
    for (const float hz : { 1000.0f, 1003.0f, 1006.0f, 3311.0f, 12345.0f, 150.0f, 151.5f, 40.7f })
    {
        Chart c;
        auto levels = flat (8193, -80);
        // Bins lie 48000 / 16386 = 2.93 Hz apart; 1000 Hz is nearest bin 341.
        const auto bin = (size_t) std::lround (hz / (48000.0 / (2.0 * 8193)));
        // A three-bin peak, -20 dB with -21 dB either side, on a -80 dB floor.
        levels[bin - 1] = levels[bin + 1] = -21.0f;
        levels[bin] = -20.0f;
        c.chart.setTrace (0, levels, red, "tone");
        const auto lineImg = render (c.chart);
        c.chart.peakHoldEnabled = true;
        // With the hold on, the tone feeds it; the quiet frame then drops the line to -85 dB while
        // the hold keeps the tone.
        c.chart.setTrace (0, levels, red, "tone");
        c.chart.setTrace (0, flat (8193, -85), red, "quiet");
        const auto holdImg = render (c.chart);
        Chart bars;
        // A separate chart, so its bars come from the tone alone.
        bars.chart.barMode = true;
        bars.chart.setTrace (0, levels, red, "tone");
        const auto barImg = render (bars.chart);

        struct Drawn { const juce::Image& img; juce::Colour colour; float halfWidth; const char* what; };
        for (const auto& d : { Drawn { lineImg, red, 1.0f, "line" }, Drawn { holdImg, holdColour, 0.6f, "peak hold" },
                               Drawn { barImg, red, 0.5f, "bar" } })
        {
            // Topmost row of the colour over the 9 columns around the peak, starting below the
            // image.
            float top = (float) H;
            for (int x = (int) xOf (hz) - 4; x <= (int) xOf (hz) + 4; ++x)
            {
                const auto rows = tintedRows (d.img, x, 0, H - 1, d.colour, plotFill);
                if (! rows.empty())
                    top = std::min (top, (float) rows.front());
            }
            // For the line, half width 1: yOf (-20.5) = 129.0, so the top must reach row 128.5 or
            // above; yOf (-20) = 127.3, so it may not rise above 126.3.
            EXPECT_LE (top, yOf (-20.5f) - d.halfWidth + 0.5f) << hz << " Hz, " << d.what << ": drawn lower than the peak";
            EXPECT_GE (top, yOf (-20.0f) - d.halfWidth - 1.0f) << hz << " Hz, " << d.what << ": drawn above the peak";
        }
    }
}

TEST (SpectrumDisplay, LevelsAreLimitedAndLinesStayNearThePlot)
{
    struct Case { float level; float expectedY; };
    const Case cases[] = {
        { 50.0f,   plotTop - 2 },      // counts as the ceiling (30 dB), above the view: limited
        { -300.0f, plotBottom + 2 },   // counts as -200 dB
        { std::numeric_limits<float>::quiet_NaN(), plotBottom + 2 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.level);
        Chart c;
        c.chart.setTrace (2, flat (4097, k.level), red, "x");
        const auto img = render (c.chart);
        // Rows 8 and 364 lie outside the plot, on black, so the curve is sought against black as
        // well as the plot colour.
        const auto rows = tintedRows (img, (int) xOf (1000), 0, H - 1, red, juce::Colours::black, 0.25f);
        const auto rowsInPlot = tintedRows (img, (int) xOf (1000), 0, H - 1, red, plotFill, 0.25f);
        // At least one of the two searches must find the curve.
        ASSERT_FALSE (rows.empty() && rowsInPlot.empty());
        for (auto r : rows)        EXPECT_LE (std::abs (r - k.expectedY), 2.0f);
        for (auto r : rowsInPlot)  EXPECT_LE (std::abs (r - k.expectedY), 2.0f);
    }

    // With the view raised to the ceiling, +50 dB is drawn at 30 dB.
    Chart c;
    // Raising the top to 40 dB raises the ceiling with it, so +50 is held at 40, the plot's top
    // row.
    c.chart.setDbRange (-60, 40);
    c.chart.setTrace (0, flat (4097, 50), red, "x");
    EXPECT_EQ (c.chart.getDbCeiling(), 40.0f);
    const auto img = render (c.chart);
    const auto rows = tintedRows (img, (int) xOf (1000), 0, H - 1, red, plotFill);
    ASSERT_FALSE (rows.empty());
    EXPECT_LE (std::abs (rows.front() - yOf (40, -60, 40)), 2.0f);
}

TEST (SpectrumDisplay, BarsStayInsideThePlotAndNoBarsSlotsStayLines)
{
    Chart c;
    c.chart.barMode = true;
    // Every bin at +50 dB, held at the ceiling, above the view.
    c.chart.setTrace (0, flat (8193, 50), red, "loud");
    auto img = render (c.chart);

    // Bars rise to the plot top and never above it.
    const auto x = (int) xOf (1000) + 2;
    // Above plotTop nothing of the bar shows against the black margin.
    EXPECT_TRUE (tintedRows (img, x, 0, (int) plotTop - 1, red, juce::Colours::black, 0.2f).empty());
    EXPECT_FALSE (tintedRows (img, x, (int) plotTop + 2, (int) plotBottom - 2, red, plotFill).empty());

    // At most 60 bars: count runs of bar outline along a row inside them.
    c.chart.setTrace (0, flat (8193, -30), red, "bars");
    img = render (c.chart);
    // -60 dB crosses every -30 dB bar.
    const auto row = (int) yOf (-60);
    int bars = 0;
    bool inGap = true;
    // Each step from gap to outline counts once; a bar gives two such steps.
    for (int px = (int) plotLeft; px < (int) (plotLeft + plotWidth); ++px)
    {
        const auto pixel = img.getPixelAt (px, row);
        const bool solid = pixel.getRed() > 200 && pixel.getGreen() < 60; // the outline, not the fill
        if (solid && inGap) ++bars;
        inGap = ! solid;
    }
    EXPECT_GT (bars, 30);
    EXPECT_LE (bars, 60 * 2); // each bar has two vertical edges

    // A noBars slot still draws a line: nothing filled below its level.
    c.chart.clearTraces();
    // Slot 1 flagged noBars while barMode stays on.
    c.chart.setTrace (1, flat (8193, -30), blue, "line", false, true);
    img = render (c.chart);
    const auto rows = tintedRows (img, (int) xOf (1000), 0, H - 1, blue, plotFill);
    ASSERT_FALSE (rows.empty());
    // Its blue rows span at most 4 px: a line, not a bar filled down to the bottom.
    EXPECT_LE (rows.back() - rows.front(), 4);
}

TEST (SpectrumDisplay, TargetCurveIsDashedAndPeakHoldShowsTheMaximum)
{
    Chart c;
    // Points past both ends of the view, at -10 dB throughout.
    c.chart.setTargetCurve ({ 10, 20, 20000, 30000 }, { -10, -10, -10, -10 });
    const auto target = juce::Colour (0xffff9f0a);
    auto img = render (c.chart);

    const auto row = (int) std::round (yOf (-10));
    int lit = 0, total = 0;
    // A column from 40 Hz to 10 kHz counts as lit when the target colour shows within 2 rows of
    // -10 dB.
    for (int px = (int) xOf (40); px < (int) xOf (10000); ++px, ++total)
    {
        const auto column = tintedRows (img, px, row - 2, row + 2, target, plotFill, 0.5f);
        lit += column.empty() ? 0 : 1;
    }
    const auto share = (float) lit / (float) total;
    EXPECT_GT (share, 0.45f); // 6 on, 4 off, round caps widen the dashes a little
    EXPECT_LT (share, 0.90f);

    Chart p;
    p.chart.peakHoldEnabled = true;
    p.chart.setTrace (0, flat (8193, -20), blue, "live");
    // The frame drops to -50 while the hold keeps -20.
    p.chart.setTrace (0, flat (8193, -50), blue, "live");
    img = render (p.chart);
    const auto peakColour = juce::Colour (0xffff453a);
    const auto rows = tintedRows (img, (int) xOf (500), 0, H - 1, peakColour, plotFill, 0.5f);
    ASSERT_FALSE (rows.empty());
    // The hold shows in its own colour at -20, the live line in blue at -50.
    EXPECT_LE (std::abs (rows.front() - yOf (-20)), 2.0f);
    const auto lineRows = tintedRows (img, (int) xOf (500), 0, H - 1, blue, plotFill);
    ASSERT_FALSE (lineRows.empty());
    EXPECT_LE (std::abs (lineRows.front() - yOf (-50)), 2.0f);
}

TEST (SpectrumDisplay, DragPansWithThePointer)
{
    Chart c;
    // Sets the home view too: the double click below returns here.
    c.chart.setFreqRange (100, 5000);
    const juce::Point<float> press { 300, 200 };
    c.chart.mouseDown (mouseAt (c.chart, press));
    // 100 px left and 35.2 px down, measured from the press.
    c.chart.mouseDrag (mouseEvent (c.chart, press + juce::Point<float> (-100, 35.2f), press));

    // Content follows the pointer: g = 50^(100 / width), dB shift = 105 / height * dy.
    const auto g = std::pow (50.0f, 100.0f / plotWidth);
    const auto shift = 105.0f / plotHeight * 35.2f;
    auto v = c.chart.getView();
    EXPECT_NEAR (v.freqMin, 100.0f * g, 1e-3f);
    EXPECT_NEAR (v.freqMax, 5000.0f * g, 0.05f);
    EXPECT_NEAR (v.dbMin, -90.0f + shift, 1e-3f);
    EXPECT_NEAR (v.dbMax, 15.0f + shift, 1e-3f);

    // Into a limit: each bound is limited on its own, so the range narrows.
    c.chart.mouseDrag (mouseEvent (c.chart, press + juce::Point<float> (-400, 0), press));
    v = c.chart.getView();
    EXPECT_NEAR (v.freqMin, 100.0f * std::pow (50.0f, 400.0f / plotWidth), 1e-2f);
    EXPECT_FLOAT_EQ (v.freqMax, 25000.0f);

    // Double click restores the home view.
    c.chart.mouseDoubleClick (mouseAt (c.chart, press));
    const auto home = c.chart.getView();
    EXPECT_EQ (home.freqMin, 100.0f);
    EXPECT_EQ (home.freqMax, 5000.0f);
    EXPECT_EQ (home.dbMin, -90.0f);
    EXPECT_EQ (home.dbMax, 15.0f);
}

TEST (SpectrumDisplay, DragIntoTheLimitsNeverCollapsesOrInvertsTheView)
{
    // Far past every limit on each axis and on both at once, plus one ordinary drag.
    const juce::Point<float> drags[] = { { 5000, 0 }, { -5000, 0 }, { 0, 9000 }, { 0, -9000 },
                                         { 5000, 9000 }, { -5000, -9000 }, { 350, 180 } };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.toString());
        Chart c;
        const juce::Point<float> press { 400, 200 };
        c.chart.mouseDown (mouseAt (c.chart, press));
        c.chart.mouseDrag (mouseEvent (c.chart, press + d, press));
        expectViewValid (c.chart);
        // Painting the limited view must run through.
        render (c.chart);
    }
}

TEST (SpectrumDisplay, WheelZoomsAboutThePointerInsideThePlotOnly)
{
    Chart c;
    const juce::Point<float> pointer { 420, 150 };
    // Frequency and level under the pointer before any zoom.
    const auto fa = c.chart.frequencyAtX (pointer.x);
    const auto a = c.chart.levelAtY (pointer.y);

    // Frequency zoom in (0.8) keeps the frequency under the pointer in place.
    c.chart.mouseWheelMove (mouseAt (c.chart, pointer), wheel (1.0f));
    auto v = c.chart.getView();
    // One step in shrinks the log span to 0.8 of itself about fa: freqMin = fa / (fa / 20)^0.8,
    // freqMax = fa * (20000 / fa)^0.8; the dB axis stays.
    EXPECT_NEAR (v.freqMin, fa / std::pow (fa / 20.0f, 0.8f), 1e-3f);
    EXPECT_NEAR (v.freqMax, fa * std::pow (20000.0f / fa, 0.8f), 0.5f);
    EXPECT_NEAR (c.chart.frequencyAtX (pointer.x), fa, fa * 1e-4f);
    EXPECT_EQ (v.dbMin, -90.0f);

    // A delta of exactly 0 zooms out; zooming out stops at 15 Hz and 25 kHz.
    for (int i = 0; i < 20; ++i)
        c.chart.mouseWheelMove (mouseAt (c.chart, pointer), wheel (0.0f));
    v = c.chart.getView();
    EXPECT_FLOAT_EQ (v.freqMin, 15.0f);
    EXPECT_FLOAT_EQ (v.freqMax, 25000.0f);

    // Ctrl zooms the dB axis about the level under the pointer.
    Chart d;
    // With ctrl one step shrinks the dB span to 0.85 of itself about the level a; frequencies
    // stay.
    d.chart.mouseWheelMove (mouseAt (d.chart, pointer, juce::ModifierKeys::ctrlModifier), wheel (1.0f));
    v = d.chart.getView();
    EXPECT_NEAR (v.dbMax, a + (15.0f - a) * 0.85f, 1e-3f);
    EXPECT_NEAR (v.dbMin, a - (a + 90.0f) * 0.85f, 1e-3f);
    EXPECT_EQ (v.freqMin, 20.0f);

    // Outside the plot, on the axis labels included, nothing changes.
    Chart e;
    // Left of the plot, below it, right of it and above it.
    for (const juce::Point<float> p : { juce::Point<float> (20, 100), juce::Point<float> (400, H - 20.0f),
                                        juce::Point<float> (W - 30.0f, 100), juce::Point<float> (400, 5) })
        e.chart.mouseWheelMove (mouseAt (e.chart, p), wheel (1.0f));
    v = e.chart.getView();
    EXPECT_EQ (v.freqMin, 20.0f);
    EXPECT_EQ (v.dbMax, 15.0f);
}

TEST (SpectrumDisplay, EndlessZoomInKeepsAMinimumSpan)
{
    Chart c;
    // 300 steps in on the frequency axis, then 300 on the dB axis, at the same point.
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) })
        for (int i = 0; i < 300; ++i)
            c.chart.mouseWheelMove (mouseAt (c.chart, { 700, 300 }, mods), wheel (1.0f));
    expectViewValid (c.chart);
    // Each span ends at its minimum.
    EXPECT_NEAR (c.chart.getView().freqMax / c.chart.getView().freqMin, SpectrumDisplay::minFreqRatio, 1e-3f);
    EXPECT_NEAR (c.chart.getView().dbMax - c.chart.getView().dbMin, SpectrumDisplay::minDbSpan, 1e-3f);
    render (c.chart);

    // (1, 1) is outside the plot, where the wheel is ignored, yet the double click still restores
    // home.
    c.chart.mouseDoubleClick (mouseAt (c.chart, { 1, 1 }));
    EXPECT_EQ (c.chart.getView().freqMin, c.chart.getHomeView().freqMin);
    EXPECT_EQ (c.chart.getView().dbMax, c.chart.getHomeView().dbMax);
}

TEST (SpectrumDisplay, MinimumSpanRepair)
{
    struct Case { float lo, hi, expectLo, expectHi; };
    const Case cases[] = {
        { 10, 20, 10, 20 },          // wide enough: untouched
        { 10, 10, 9.5f, 10.5f },     // collapsed: widened about the middle
        { 12, 8, 9.5f, 10.5f },      // inverted: repaired about the middle
        { -200, -200, -200, -199 },  // at the floor
        { 30, 30, 29, 30 },          // at the ceiling
    };
    for (const auto& k : cases)
    {
        auto lo = k.lo, hi = k.hi;
        // Arguments: bounds, minimum span, floor, ceiling. A short or inverted span is widened
        // about its middle, 10 to 9.5 and 10.5; at the floor or ceiling it grows inward instead,
        // -200 to -199 and 29 to 30.
        SpectrumDisplay::keepMinimumSpan (lo, hi, 1.0f, -200.0f, 30.0f);
        EXPECT_FLOAT_EQ (lo, k.expectLo);
        EXPECT_FLOAT_EQ (hi, k.expectHi);
    }
}

TEST (SpectrumDisplay, ZeroSizePlotDrawsNothingAndIgnoresTheMouse)
{
    SpectrumDisplay chart;
    // 104 x 48 is exactly the margins, so the plot has no width or height.
    chart.setSize (104, 48);
    chart.setTrace (0, flat (8193, -20), red, "x");
    chart.setTargetCurve ({ 100, 1000 }, { 0, 0 });
    chart.barMode = true;

    const auto img = render (chart);
    // Every pixel is opaque black: no trace, target, bar or grid.
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            ASSERT_EQ (img.getPixelAt (x, y).getARGB(), 0xff000000u) << x << "," << y;

    chart.mouseDown (mouseAt (chart, { 52, 10 }));
    chart.mouseDrag (mouseEvent (chart, { 90, 40 }, { 52, 10 }));
    chart.mouseWheelMove (mouseAt (chart, { 52, 10 }), wheel (1.0f));
    // Press, drag and wheel all fall on the empty plot, and the view keeps its defaults.
    EXPECT_EQ (chart.getView().freqMin, 20.0f);
    EXPECT_EQ (chart.getView().dbMin, -90.0f);
}

TEST (SpectrumDisplay, OnePointCurvesDrawWithoutReadingPastTheirEnd)
{
    Chart c;
    c.chart.peakHoldEnabled = true;
    // A per-bin curve of one value, with the hold on so the hold holds one value too.
    c.chart.setTrace (0, { -30.0f }, red, "one bin");
    c.chart.setTraceXY (1, { 1000.0f }, { -40.0f }, blue, "one point");
    auto img = render (c.chart);

    // One bin is a flat line at its level; the peak hold keeps it too.
    const auto rows = tintedRows (img, (int) xOf (200), 0, H - 1, red, plotFill);
    ASSERT_FALSE (rows.empty());
    EXPECT_LE (std::abs (rows.front() - yOf (-30)), 2.0f);

    // As a bar, the lone point gets a visible bar around its frequency.
    c.chart.barMode = true;
    c.chart.clearTrace (0);
    img = render (c.chart);
    // At 1 kHz, rows from 3 px below -40 dB to 2 px above the bottom show blue: the bar fills down
    // from the point's level.
    EXPECT_FALSE (tintedRows (img, (int) xOf (1000), (int) yOf (-40) + 3, (int) plotBottom - 2, blue, plotFill, 0.3f).empty());
}

TEST (SpectrumDisplay, ReadoutFollowsTheCursorUntilPressed)
{
    struct Case { juce::Point<float> cursor; float boxX; };
    // The 160 px box starts 8 px right of the cursor: 300 + 8 = 308. From 700 it would end at 868,
    // past the plot's right edge at 748, so it goes left of the cursor: 700 - 8 - 160 = 532.
    const Case cases[] = { { { 300, 200 }, 308 }, { { 700, 200 }, 532 } };
    // Translucent box colour over the plot.
    const auto boxColour = velq::test::blendOver (plotFill, juce::Colour (0xe61c1c1eu));

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.cursor.toString());
        Chart c;
        c.chart.mouseMove (mouseAt (c.chart, k.cursor));
        auto img = render (c.chart);

        // Inside the 160 x 18 box, away from its text and rounded corners.
        const auto boxTop = k.cursor.y - 22;
        EXPECT_TRUE (near (img.getPixelAt ((int) k.boxX + 4, (int) boxTop + 9), boxColour, 3));
        EXPECT_TRUE (near (img.getPixelAt ((int) k.boxX + 156, (int) boxTop + 9), boxColour, 3));
        // 3 px left of the box the plot colour shows, so the box begins where computed.
        EXPECT_TRUE (near (img.getPixelAt ((int) k.boxX - 3, (int) boxTop + 9), plotFill, 3));

        // After a press the readout is gone.
        c.chart.mouseDown (mouseAt (c.chart, k.cursor));
        img = render (c.chart);
        EXPECT_TRUE (near (img.getPixelAt ((int) k.boxX + 4, (int) boxTop + 9), plotFill, 3));
    }
}

namespace
{
// Counts the repaints asked of the component it is attached to (the chart owns it).
struct RepaintCounter : juce::CachedComponentImage
{
    // Bound to the test's counter, which must outlive this object.
    int& count;
    explicit RepaintCounter (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
};
} // namespace

TEST (SpectrumDisplay, RedrawsOnlyWhenSomethingDrawnChanged)
{
    const std::vector<float> freqs { 100, 1000, 10000 }, levels { -20, -30, -40 };
    const struct
    {
        const char* what;
        std::function<void (SpectrumDisplay&)> change;
    } cases[] = {
        { "a per-bin curve",          [] (SpectrumDisplay& c) { c.setTrace (1, flat (512, -40), red, "a"); } },
        { "a new frame on curve 0",   [] (SpectrumDisplay& c) { c.setTrace (0, flat (512, -40), red, "a"); } },
        { "a curve at frequencies",   [&] (SpectrumDisplay& c) { c.setTraceXY (2, freqs, levels, blue, "b"); } },
        { "a target curve",           [&] (SpectrumDisplay& c) { c.setTargetCurve (freqs, levels); } },
        { "one curve cleared",        [] (SpectrumDisplay& c) { c.clearTrace (2); } },
        { "every curve cleared",      [] (SpectrumDisplay& c) { c.clearTraces(); } },
        { "peak hold reset",          [] (SpectrumDisplay& c) { c.resetPeakHold(); } },
        { "bar mode switched",        [] (SpectrumDisplay& c) { c.barMode = ! c.barMode; } },
        { "peak hold switched",       [] (SpectrumDisplay& c) { c.peakHoldEnabled = ! c.peakHoldEnabled; } },
        { "another sample rate",      [] (SpectrumDisplay& c) { c.sampleRate = 44100.0; } },
    };

    Chart c;
    int repaints = 0;
    // Every repaint the chart asks for now reaches this counter.
    c.chart.setCachedComponentImage (new RepaintCounter (repaints));
    // A hidden JUCE component drops repaint requests, so the chart is made visible.
    c.chart.setVisible (true);
    // Settles whatever construction left to draw.
    c.chart.refresh();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Settles the previous case before counting starts.
        c.chart.refresh();
        repaints = 0;
        c.chart.refresh();
        EXPECT_EQ (repaints, 0) << "nothing changed, yet the chart was redrawn";

        k.change (c.chart);
        c.chart.refresh();
        // Exactly one repaint per change, whether the setter asked or the next refresh did.
        EXPECT_EQ (repaints, 1);
        c.chart.refresh();
        EXPECT_EQ (repaints, 1) << "redrawn again without a change";
    }
    // Detaching deletes the counter while the int it refers to still exists.
    c.chart.setCachedComponentImage (nullptr);
}

// New data asks for its repaint in the call that stores it, not at a later look of the chart's
// own: a screen that repaints something over the chart in the same tick (the Live EQ's gauge)
// gets both painted in one frame of the window.
TEST (SpectrumDisplay, NewDataAsksForItsRepaintAtOnce)
{
    const std::vector<float> freqs { 100, 1000, 10000 }, levels { -20, -30, -40 };
    const struct
    {
        const char* what;
        std::function<void (SpectrumDisplay&)> store;
    } cases[] = {
        { "a per-bin curve",        [] (SpectrumDisplay& c) { c.setTrace (1, flat (512, -40), red, "a"); } },
        { "a curve at frequencies", [&] (SpectrumDisplay& c) { c.setTraceXY (2, freqs, levels, blue, "b"); } },
        { "a target curve",         [&] (SpectrumDisplay& c) { c.setTargetCurve (freqs, levels); } },
        { "one curve cleared",      [] (SpectrumDisplay& c) { c.clearTrace (1); } },
        { "peak hold reset",        [] (SpectrumDisplay& c) { c.resetPeakHold(); } },
    };

    Chart c;
    int repaints = 0;
    c.chart.setCachedComponentImage (new RepaintCounter (repaints));
    c.chart.setVisible (true);
    c.chart.refresh();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        repaints = 0;
        k.store (c.chart);
        // The store itself asks, before any refresh.
        EXPECT_EQ (repaints, 1);
        c.chart.refresh();
        EXPECT_EQ (repaints, 1) << "asked again for what was asked already";
    }
    c.chart.setCachedComponentImage (nullptr);
}

TEST (SpectrumDisplay, PaintsEveryPixelOpaqueAsItClaims)
{
    Chart c;
    // A filled curve in slot 0, drawn as bars.
    c.chart.setTrace (0, flat (512, -40), red, "a", true);
    c.chart.barMode = true;
    ASSERT_TRUE (c.chart.isOpaque());
    for (const juce::Point<int> size : { juce::Point<int> (W, H), juce::Point<int> (60, 30) })
    {
        // Full size, and a size below the margins where the plot is empty.
        c.chart.setSize (size.x, size.y);
        // Cleared to transparent, so any pixel the chart leaves unpainted keeps alpha 0 and is
        // counted.
        juce::Image image (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics g (image);
            c.chart.paintEntireComponent (g, true);
        }
        int seeThrough = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                seeThrough += image.getPixelAt (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (seeThrough, 0) << size.x << " x " << size.y;
    }
}

// The grid is kept between paints: a new range, a drag or a new size must still move it.
TEST (SpectrumDisplay, GridFollowsEveryChangeOfViewAndSize)
{
    const auto zeroLine = velq::test::blendOver (plotFill, juce::Colour (0x30ffffffu));
    // 0 dB row for a view and height: 10 + (h - 48) * dbMax / (dbMax - dbMin). Home gives 60; -100
    // to 20 gives 68; -85 to 20 gives 77; home at 300 px gives 46.
    const auto zeroRow = [] (float dbMin, float dbMax, int h) { return (int) (10.0f + (float) (h - 48) * dbMax / (dbMax - dbMin)); };

    struct Case { const char* name; std::function<void (SpectrumDisplay&)> change; float dbMin, dbMax; int h; };
    const Case cases[] = {
        { "new range", [] (SpectrumDisplay& c) { c.setDbRange (-100.0f, 20.0f); }, -100.0f, 20.0f, H },
        { "drag down by 5 dB", [] (SpectrumDisplay& c)
          {
              // 352 * 5 / 105 = 16.8 px down, 5 dB, raising both bounds.
              const auto from = juce::Point<float> (300.0f, 200.0f), to = from.translated (0.0f, plotHeight * 5.0f / 105.0f);
              c.mouseDown (mouseEvent (c, from, from));
              c.mouseDrag (mouseEvent (c, to, from));
          }, -85.0f, 20.0f, H },
        { "new size", [] (SpectrumDisplay& c) { c.setSize (W, 300); }, -90.0f, 15.0f, 300 },
    };
    for (const auto& k : cases)
    {
        Chart c;
        const int before = zeroRow (-90.0f, 15.0f, H);
        // A first paint lays out the grid at home.
        ASSERT_TRUE (near (render (c.chart).getPixelAt (300, before), zeroLine)) << k.name;

        k.change (c.chart);
        const auto img = render (c.chart);
        const int after = zeroRow (k.dbMin, k.dbMax, k.h);
        // The line must move more than 3 px for the check to tell the old row from the new.
        ASSERT_GT (std::abs (after - before), 3) << k.name;
        EXPECT_TRUE (near (img.getPixelAt (300, after), zeroLine)) << k.name << " row " << after;
        // The old row now shows plain fill, so the kept grid was rebuilt.
        EXPECT_TRUE (near (img.getPixelAt (300, before), plotFill)) << k.name << " row " << before;
    }
}

TEST (SpectrumDisplay, AxisTextsNeverTouchAtAnySizeOrView)
{
    // Sizes from the level-match strip to a full-screen chart, views from home to zoomed.
    struct Case { int w, h; SpectrumDisplay::View view; };
    const Case cases[] = {
        { 800, 400, { 20, 20000, -90, 15 } },   // the unit "Hz" used to sit on "20k", "dB" on "10 dB"
        { 800, 400, { 20, 20000, -60, 10 } },   // a top value right at the top of the plot
        { 1176, 120, { 20, 20000, -90, 15 } },  // a strip: 10 dB lines 6.9 px apart
        { 300, 200, { 20, 20000, -90, 15 } },   // narrow: 10k and 20k crowd together
        { 640, 260, { 15, 25000, -200, 30 } },
        { 900, 300, { 80, 400, -12, 3 } },
    };
    // Font the labels are measured in; textInk gives a label's inked rectangle in it.
    const auto font = SpectrumDisplay::axisFont();

    for (const auto& c : cases)
    {
        SpectrumDisplay chart;
        chart.setSize (c.w, c.h);
        chart.setFreqRange (c.view.freqMin, c.view.freqMax);
        chart.setDbRange (c.view.dbMin, c.view.dbMax);
        // The labels as laid out for this size and view, without painting.
        const auto labels = chart.axisLabels();
        const auto where = juce::String (c.w) + "x" + juce::String (c.h) + " " + juce::String (c.view.dbMin) + ".." + juce::String (c.view.dbMax);

        for (size_t i = 0; i < labels.size(); ++i)
        {
            const auto ink = ChartStyle::textInk (font, labels[i]);
            // Every text's ink lies inside the component.
            EXPECT_GE (ink.getX(), 0.0f) << labels[i].text << " " << where;
            EXPECT_LE (ink.getRight(), (float) c.w) << labels[i].text << " " << where;
            EXPECT_GE (ink.getY(), 0.0f) << labels[i].text << " " << where;
            EXPECT_LE (ink.getBottom(), (float) c.h) << labels[i].text << " " << where;
            // Whole texts: none is squeezed into an ellipsis.
            EXPECT_GE (labels[i].box.getWidth(), font.getStringWidthFloat (labels[i].text)) << labels[i].text << " " << where;

            // No two texts' ink overlaps.
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (ink.intersects (ChartStyle::textInk (font, labels[j])))
                    << labels[i].text << " / " << labels[j].text << " " << where;
        }

        const auto has = [&] (const juce::String& t)
        { return std::any_of (labels.begin(), labels.end(), [&] (const auto& l) { return l.text == t; }); };
        // The unit label is kept in every case.
        EXPECT_TRUE (has ("Hz")) << where;
        // Every lowest and highest in-view frequency is still named, and 0 dB keeps its value.
        if (c.view.freqMin <= 20 && c.view.freqMax >= 20000)
        {
            EXPECT_TRUE (has ("20")) << where;
            EXPECT_TRUE (has ("20k")) << where;
        }
        if (c.view.dbMin <= 0 && c.view.dbMax >= 0)
        {
            EXPECT_TRUE (has ("0 dB")) << where;
        }
    }
}

TEST (SpectrumDisplay, AxisTextsArePaintedWhereTheyAreLaidOut)
{
    Chart c;
    const auto img = render (c.chart);
    const auto labels = c.chart.axisLabels();
    const auto font = SpectrumDisplay::axisFont();

    // Texts at the axes' edges: the unit, the top frequency, the top dB line and the bottom one.
    for (const juce::String text : { "Hz", "20k", "10 dB", "-90 dB" })
    {
        const auto it = std::find_if (labels.begin(), labels.end(), [&] (const auto& l) { return l.text == text; });
        ASSERT_NE (it, labels.end()) << text;
        const auto ink = ChartStyle::textInk (font, *it).toNearestInt();
        int lit = 0;
        for (int y = ink.getY(); y < ink.getBottom(); ++y)
            for (int x = ink.getX(); x < ink.getRight(); ++x)
                lit += tinted (img.getPixelAt (x, y), juce::Colour (0xff6e6e76), juce::Colours::black) ? 1 : 0;
        EXPECT_GT (lit, 4) << text;
    }
}

namespace
{
// Collects the areas the chart asks to have redrawn.
struct RepaintAreas : juce::CachedComponentImage
{
    // Filled from the chart's invalidations; owner supplies the bounds for a whole-component
    // request.
    juce::RectangleList<int>& areas;
    const juce::Component& owner;
    RepaintAreas (juce::RectangleList<int>& a, const juce::Component& c) : areas (a), owner (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add (owner.getLocalBounds()); return false; }
    bool invalidate (const juce::Rectangle<int>& r) override { areas.add (r); return false; }
    void releaseResources() override {}
};

// Calls paint alone into a transparent image: the chart's own drawing, without children.
juce::Image paintChart (SpectrumDisplay& chart)
{
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    juce::Graphics g (image);
    chart.paint (g);
    return image;
}
} // namespace

// New curves redraw only the plot, not the axis labels around it: whatever a change alters on
// screen lies inside the area the chart asks to redraw.
TEST (SpectrumDisplay, ANewFrameRedrawsEveryPixelItChanges)
{
    // Frequencies across the home view, for the curve at frequencies.
    const std::vector<float> freqs { 20, 200, 2000, 20000 };
    const struct
    {
        const char* what;
        std::function<void (SpectrumDisplay&)> change;
    } cases[] = {
        { "a filled curve far beyond the range", [] (SpectrumDisplay& c) { c.setTrace (0, flat (8193, 500), red, "a", true); } },
        { "a curve far below it",                [] (SpectrumDisplay& c) { c.setTrace (1, flat (8193, -500), blue, "b"); } },
        { "a curve at frequencies",              [&] (SpectrumDisplay& c) { c.setTraceXY (2, freqs, { 10, -80, 14, -90 }, blue, "c"); } },
        { "bars",                                [] (SpectrumDisplay& c) { c.barMode = true; } },
        { "peak hold",                           [] (SpectrumDisplay& c) { c.peakHoldEnabled = true; c.setTrace (0, flat (8193, 0), red, "a", true); } },
        { "every curve cleared",                 [] (SpectrumDisplay& c) { c.clearTraces(); } },
    };

    Chart c;
    c.chart.setVisible (true);
    // Starting state: a filled -30 dB curve in slot 0, already refreshed.
    c.chart.setTrace (0, flat (8193, -30), red, "a", true);
    c.chart.refresh();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Painted before the change, to compare pixel by pixel.
        const auto before = paintChart (c.chart);
        juce::RectangleList<int> areas;
        c.chart.setCachedComponentImage (new RepaintAreas (areas, c.chart));
        areas.clear();   // attaching it asks for a whole redraw of its own
        k.change (c.chart);
        c.chart.refresh();
        // Detached before painting again, so the after image does not feed the collector.
        c.chart.setCachedComponentImage (nullptr);
        const auto after = paintChart (c.chart);

        ASSERT_FALSE (areas.isEmpty());
        // (10, 200) lies in the dB label column left of the plot; no requested area may cover it.
        EXPECT_FALSE (areas.containsPoint ({ 10, H / 2 })) << "the dB labels were redrawn";
        int changed = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    // Only the first stray pixel is reported, while outside counts them all.
                    if (! areas.containsPoint ({ x, y }) && outside++ == 0)
                        ADD_FAILURE() << "first changed pixel outside the redrawn area: " << x << ", " << y;
                }
        // Each change alters something on screen, so the area check means something.
        EXPECT_GT (changed, 0);
        EXPECT_EQ (outside, 0);
    }
}
