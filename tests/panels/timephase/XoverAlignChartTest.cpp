/*
 * Checks XoverAlignChart's geometry, painting and data handling by sizing one chart to 600 x 300,
 * rendering it to an image and probing single pixels with near() and blendOver(). The axis test
 * pins the mapping every later probe relies on: plotArea(), xOf() for log frequency and yOf() for
 * level. The other tests set a band or curves through setBand() and setData() and check the
 * rendered shading, dB range, clipping and legend positions.
 */
#include <gtest/gtest.h>

#include "panels/timephase/XoverAlignChart.h"
#include "support/GuiTestHelpers.h"

#include <cmath>

using velq::test::blendOver;
using velq::test::near;
using velq::test::render;

namespace
{
// Expected fill outside the plot's drawn elements; grid lines are checked as hairline blended over
// it at different alphas.
const juce::Colour background (0xff121214);
const juce::Colour hairline (0xff38383a);

// Plot area of a 600 x 300 chart: x 44..556, y 14..266; level rows every 42 px from y 14.
struct XoverAlignChartTest : ::testing::Test
{
    XoverAlignChart chart;
    // Every test depends on this size; the pixel coordinates below assume it.
    XoverAlignChartTest() { chart.setSize (600, 300); }

    // Builds a Curve in field order (xs, ys, colour, label, stroke width); the label is read as
    // UTF-8 so non-ASCII names survive.
    XoverAlignChart::Curve curve (std::vector<float> xs, std::vector<float> ys, juce::uint32 colour,
                                  const char* label, float width = 3.0f)
    {
        return { std::move (xs), std::move (ys), juce::Colour (colour), juce::String::fromUTF8 (label), width };
    }
};
}

TEST_F (XoverAlignChartTest, AxesMapLogFrequencyAndLevelOntoThePlot)
{
    EXPECT_EQ (chart.plotArea(), juce::Rectangle<float> (44.0f, 14.0f, 512.0f, 252.0f));
    struct Case { float hz, x; };
    // 632.456 Hz is the geometric mean of 20 and 20000, so on a log axis it lands mid-plot: 44 +
    // 512 / 2 = 300; out-of-range frequencies clamp to the edges.
    for (const auto& c : { Case { 20.0f, 44.0f }, Case { 20000.0f, 556.0f }, Case { 632.456f, 300.0f },
                           Case { 5.0f, 44.0f }, Case { 48000.0f, 556.0f } })
        EXPECT_NEAR (chart.xOf (c.hz), c.x, 0.01f) << c.hz;
    struct Level { float db, y; };
    // Default range -50..10 dB over 252 px is 4.2 px per dB, so 0 dB sits 10 * 4.2 = 42 px below
    // the top at y 56; 40 and -90 clamp.
    for (const auto& c : { Level { 10.0f, 14.0f }, Level { -50.0f, 266.0f }, Level { 0.0f, 56.0f },
                           Level { 40.0f, 14.0f }, Level { -90.0f, 266.0f } })
        EXPECT_NEAR (chart.yOf (c.db), c.y, 0.01f) << c.db;

    XoverAlignChart small;
    small.setSize (50, 20);
    // The margins (88 px across, 48 px down) exceed this size, so the plot collapses to zero
    // rather than going negative.
    EXPECT_EQ (small.plotArea().getWidth(), 0.0f);
    EXPECT_EQ (small.plotArea().getHeight(), 0.0f);
}

TEST_F (XoverAlignChartTest, FreshChartShowsGridFrameAndEmptyText)
{
    const auto image = render (chart);
    EXPECT_EQ (image.getPixelAt (140, 75), background) << "no band";
    // Column 555 is the frame's right edge; the 0 dB row is drawn stronger than the other level
    // rows.
    EXPECT_TRUE (near (image.getPixelAt (555, 100), blendOver (background, hairline.withAlpha ((juce::uint8) 153))));
    EXPECT_TRUE (near (image.getPixelAt (300, 56), blendOver (background, hairline.withAlpha ((juce::uint8) 179))))
        << "0 dB row";
    EXPECT_TRUE (near (image.getPixelAt (300, 98), blendOver (background, hairline.withAlpha ((juce::uint8) 77))))
        << "-10 dB row";

    bool textSeen = false;
    // Looks for the grey empty-state text anywhere in a band of rows around the vertical middle,
    // so its exact width doesn't matter.
    for (int x = 0; x < 600 && ! textSeen; ++x)
        for (int y = 140; y < 160 && ! textSeen; ++y)
            textSeen = near (image.getPixelAt (x, y), juce::Colour (0xff6e6e76), 12);
    EXPECT_TRUE (textSeen);
}

TEST_F (XoverAlignChartTest, BandIsDrawnOnlyWhenItIsOne)
{
    const auto tint = blendOver (background, juce::Colour (0xff0a84ff).withAlpha ((juce::uint8) 26));
    struct Case { float lo, hi; bool drawn; };
    // Only a band with a positive low edge below its high edge is shaded; a zero edge, an empty
    // band or a reversed one leave 300 Hz untinted.
    for (const auto& c : { Case { 100.0f, 1000.0f, true }, Case { 0.0f, 1000.0f, false }, Case { 1000.0f, 1000.0f, false },
                           Case { 2000.0f, 1000.0f, false } })
    {
        chart.setBand (c.lo, c.hi);
        const auto image = render (chart);
        const auto pixel = image.getPixelAt ((int) chart.xOf (300.0f), 75);
        EXPECT_EQ (near (pixel, tint, 1), c.drawn) << c.lo << ".." << c.hi;
        // Right of 2000 Hz no case shades, so this column stays plain background.
        EXPECT_EQ (image.getPixelAt ((int) chart.xOf (2000.0f) + 5, 75), background);
    }

    // The data leave the band alone.
    chart.setBand (100.0f, 1000.0f);
    chart.setData ({});
    EXPECT_EQ (chart.getBandLo(), 100.0f);
    EXPECT_EQ (chart.getBandHi(), 1000.0f);
}

// A curve above +10 dB moves the top up to hold it (a sum of two speakers above the level the
// time-alignment screen shows them at is drawn where it is); below the 60 dB span a curve runs
// along the bottom edge, where stop bands end.
TEST_F (XoverAlignChartTest, TopHoldsTheLoudestCurveAndQuietOnesRunAlongTheBottom)
{
    struct Case { float loudDb, topDb; };
    for (const auto& c : { Case { 7.9f, 10.0f }, Case { 11.4f, 15.0f }, Case { 30.0f, 35.0f } })
    {
        SCOPED_TRACE (c.loudDb);
        std::vector<XoverAlignChart::Curve> curves;
        curves.push_back (curve ({ 20.0f, 20000.0f }, { c.loudDb, c.loudDb }, 0xffff0000, "loud", 6.0f));
        curves.push_back (curve ({ 20.0f, 20000.0f }, { -80.0f, -80.0f }, 0xff00ff00, "quiet", 6.0f));
        curves.push_back (curve ({ 5.0f, 1000.0f, 40000.0f }, { 0.0f, 0.0f }, 0xff0000ff, "broken"));
        chart.setData (std::move (curves));
        // The span stays 60 dB while the top rises: 7.9 keeps the default top of 10, 11.4 raises
        // it to 15, and 30 to 35.
        EXPECT_EQ (chart.dbRange(), std::make_pair (c.topDb - 60.0f, c.topDb));
        const auto image = render (chart);

        // The loud curve on its own row, inside the plot; the quiet one's 6 px stroke centred on
        // the bottom edge (y 266); the frame lies on the edge rows.
        const float loudRow = 14.0f + 252.0f * (c.topDb - c.loudDb) / 60.0f;
        // For 7.9 dB the row is 14 + 252 * 2.1 / 60 = 22.82, clear of the top edge so the probe
        // doesn't land on the frame.
        EXPECT_GT (loudRow, 14.0f + 2.0f);
        EXPECT_TRUE (near (image.getPixelAt (300, (int) std::round (loudRow)), juce::Colour (0xffff0000), 8)) << loudRow;
        // Row 268 lies inside the lower half of the 6 px stroke, just below the frame row at 266.
        EXPECT_TRUE (near (image.getPixelAt (300, 268), juce::Colour (0xff00ff00), 8));
        EXPECT_FALSE (near (image.getPixelAt (300, (int) chart.yOf (0.0f)), juce::Colour (0xff0000ff), 60)) << "xs and ys differ: not drawn";
        // Legend swatches advance by characters * 8 + 34: 52, then +66 for "loud" and +74 for
        // "quiet".
        EXPECT_TRUE (near (image.getPixelAt (52 + 66 + 74 + 1, 21), juce::Colour (0xff0000ff), 2)) << "... but listed";
    }

    // Without curves the usual range comes back.
    chart.setData ({});
    EXPECT_EQ (chart.dbRange(), std::make_pair (-50.0f, 10.0f));
}

TEST_F (XoverAlignChartTest, LegendAdvancesByCharacters)
{
    // Undrawable curves keep the plot clear; swatches at 52, 52 + 10 * 8 + 34, then + 2 * 8 + 34.
    std::vector<XoverAlignChart::Curve> curves;
    curves.push_back (curve ({ 1.0f }, { 0.0f }, 0xffff0000, "FL Tweeter"));
    curves.push_back (curve ({ 1.0f }, { 0.0f }, 0xff00ff00, "합산"));
    curves.push_back (curve ({ 1.0f }, { 0.0f }, 0xff0000ff, "X"));
    chart.setData (std::move (curves));
    const auto image = render (chart);

    struct Swatch { int x; juce::uint32 colour; };
    // "FL Tweeter" has 10 characters, giving 166; the two-character Korean label adds 2 * 8 + 34
    // to reach 216, counting characters, not UTF-8 bytes.
    for (const auto& s : { Swatch { 52, 0xffff0000 }, Swatch { 166, 0xff00ff00 }, Swatch { 216, 0xff0000ff } })
    {
        EXPECT_TRUE (near (image.getPixelAt (s.x + 1, 21), juce::Colour (s.colour), 2)) << s.x;
        EXPECT_TRUE (near (image.getPixelAt (s.x + 12, 21), juce::Colour (s.colour), 2)) << s.x;
        // Two pixels left of each swatch must not carry its colour, so the swatch starts where the
        // legend arithmetic says.
        EXPECT_FALSE (near (image.getPixelAt (s.x - 2, 21), juce::Colour (s.colour), 60)) << s.x;
    }
}
