#include "panels/verify/DistortionChart.h"
#include "panels/verify/THDBarDisplay.h"
#include "support/GuiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using velq::test::near;
using velq::test::render;

const juce::Colour chartBackground (0xff121214);

int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tol = 6)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tol) ? 1 : 0;
    return count;
}

HarmonicRow row (int order, float levelDb)
{
    return { order, 1000.0f * order, std::pow (10.0f, levelDb / 20.0f), levelDb, 100.0f * std::pow (10.0f, levelDb / 20.0f) };
}

/** Where a distortion chart with this plot area draws pct % at hz. */
juce::Point<int> distortionChartPoint (juce::Rectangle<float> plot, float hz, float pct)
{
    const float fx = std::log (hz / 20.0f) / std::log (5000.0f / 20.0f);
    const float fy = std::log (pct / 0.01f) / std::log (100.0f / 0.01f);
    return { (int) (plot.getX() + plot.getWidth() * fx), (int) (plot.getBottom() - plot.getHeight() * fy) };
}
} // namespace

TEST (THDBarDisplayTest, BarHeightsFollowTheLevelInDecibels)
{
    // 416 x 216: W = 400, H = 200, title 24, labels 16, bars up to c = 160 px above the base line at y = 192.
    THDBarDisplay bars;
    bars.setSize (416, 216);
    bars.setData ({ row (2, 0.0f), row (3, -40.0f), row (4, -240.0f) }, 1.0f, "THD", "H");
    const auto image = render (bars);

    // Bar i is centred at (i + 1) W / 4 + 8.
    const auto heightOf = [&] (int i)
    {
        const int x = (i + 1) * 400 / 4 + 8;
        int h = 0;
        for (int y = 191; y > 0 && near (image.getPixelAt (x, y), THDBarDisplay::barColour (i)); --y)
            ++h;
        return h;
    };
    EXPECT_NEAR (heightOf (0), 160 * 0.85, 1.5);   // 0 dB fills 85 %
    EXPECT_NEAR (heightOf (1), 160 * 0.5 * 0.85, 1.5);
    EXPECT_NEAR (heightOf (2), 2, 1);              // a row at -240 dB keeps the 2-pixel minimum

    EXPECT_EQ (THDBarDisplay::barColour (9), THDBarDisplay::barColour (0));
    EXPECT_NE (THDBarDisplay::barColour (8), THDBarDisplay::barColour (0));
}

TEST (THDBarDisplayTest, EmptyChartShowsOnlyItsPrompt)
{
    THDBarDisplay bars;
    bars.setSize (400, 200);
    bars.setData ({}, 0.0f, "IMD", "IM");
    const auto image = render (bars);
    // Background and the grey prompt only: no border, no bar colour anywhere.
    EXPECT_TRUE (near (image.getPixelAt (1, 1), chartBackground));
    EXPECT_EQ (countNear (image, THDBarDisplay::barColour (0), image.getBounds()), 0);
    EXPECT_GT (countNear (image, juce::Colour (0xff6e6e76), image.getBounds(), 40), 0);
}

TEST (DistortionChartTest, CurvesOnlyForAValidResultAndMatchingLists)
{
    DistortionResult r;
    for (int i = 0; i < 40; ++i)
    {
        r.freqs.push_back (30.0f * std::pow (1.12f, (float) i));
        r.thdPct.push_back (1.0f);
        r.h2Pct.push_back (0.3f);
        r.h3Pct.push_back (3.0f);
        r.h4Pct.push_back (0.0f);
        r.h5Pct.push_back (0.0f);
        r.rubBuzzPct.push_back (0.1f);
    }
    r.h2Pct.pop_back();   // one short: not drawn

    DistortionChart chart;
    chart.setSize (600, 320);
    const auto plot = DistortionChart::plotArea (600, 320).toNearestInt();
    // Rows of the plot away from the legend at its top.
    const auto curves = plot.withTrimmedTop (30).reduced (2);
    const juce::Colour thd (0xff30d158), h2 (0xff64d2ff), h3 (0xffff9f0a);

    r.ok = false;
    chart.setData (r);
    auto image = render (chart);
    EXPECT_EQ (countNear (image, thd, image.getBounds()), 0);
    EXPECT_EQ (countNear (image, h3, image.getBounds()), 0);

    r.ok = true;
    chart.setData (r);
    image = render (chart);
    EXPECT_GT (countNear (image, thd, curves), 50);
    EXPECT_GT (countNear (image, h3, curves), 50);
    EXPECT_EQ (countNear (image, h2, curves), 0);

    // The 1 % line: y = top + height / 2 on the 0.01 .. 100 % axis.
    const int y1 = (int) (plot.getY() + plot.getHeight() * 0.5f);
    EXPECT_GT (countNear (image, thd, { plot.getX() + 40, y1 - 2, 60, 5 }), 5);

    chart.clear();
    EXPECT_FALSE (chart.getData().ok);
    image = render (chart);
    EXPECT_EQ (countNear (image, thd, image.getBounds()), 0);
}

// A THD spike where the fundamental is more than 10 dB down (left out of the summary) is drawn
// apart, grey on a shaded stretch, and named; the points the summary reads keep their colour.
// Points still in the sweep's fade-in are named with their own reason.
TEST (DistortionChartTest, PointsTheSummaryLeavesOutAreDrawnApartAndNamed)
{
    DistortionResult r;
    r.ok = true;
    for (int i = 0; i < 60; ++i)
    {
        r.freqs.push_back (20.0f * std::pow (2.0f, (float) i / 12.0f));
        const bool notch = i >= 50 && i <= 52;   // about 1.6 to 1.8 kHz
        r.thdPct.push_back (notch ? 2.6f : 0.3f);
        for (auto* v : { &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct })
            v->push_back (0.0f);
        r.pointUse.push_back (i < 2 ? DistortionPointUse::fadingIn
                              : notch ? DistortionPointUse::weakFundamental : DistortionPointUse::summarised);
    }

    const auto spans = DistortionChart::excludedSpans (r);
    ASSERT_EQ (spans.size(), 2u);
    EXPECT_EQ (spans[0].why, DistortionPointUse::fadingIn);
    EXPECT_EQ (spans[1].why, DistortionPointUse::weakFundamental);
    EXPECT_FLOAT_EQ (spans[1].fromHz, r.freqs[50]);
    EXPECT_FLOAT_EQ (spans[1].toHz, r.freqs[52]);
    EXPECT_EQ (DistortionChart::exclusionText (DistortionPointUse::weakFundamental),
               juce::String::fromUTF8 ("제외: 기본파가 10 dB 이상 낮음"));
    EXPECT_NE (DistortionChart::exclusionText (DistortionPointUse::fadingIn),
               DistortionChart::exclusionText (DistortionPointUse::weakFundamental));

    DistortionChart chart;
    chart.setSize (800, 360);
    chart.setData (r);
    const auto plot = DistortionChart::plotArea (800, 360);
    const auto at = [&plot] (float hz, float pct) { return distortionChartPoint (plot, hz, pct); };
    const juce::Colour thd (0xff30d158), grey (DistortionChart::excludedColour), named (0xff9a9aa2);
    const auto box = [] (juce::Point<int> p) { return juce::Rectangle<int> (p.x - 3, p.y - 3, 7, 7); };

    auto image = render (chart);
    const auto spike = at (r.freqs[51], 2.6f), plain = at (r.freqs[30], 0.3f);
    EXPECT_EQ (countNear (image, thd, box (spike), 40), 0) << "the spike is not drawn as a THD the summary reads";
    EXPECT_GT (countNear (image, grey, box (spike), 12), 3);
    EXPECT_GT (countNear (image, thd, box (plain), 40), 3);
    const juce::Rectangle<int> legendBelow ((int) plot.getX(), (int) plot.getY() + 18, (int) plot.getWidth(), 32);
    EXPECT_GT (countNear (image, named, legendBelow, 40), 20) << "the reasons are named";

    // Every point read by the summary: nothing drawn apart, nothing named.
    std::fill (r.pointUse.begin(), r.pointUse.end(), DistortionPointUse::summarised);
    chart.setData (r);
    image = render (chart);
    EXPECT_GT (countNear (image, thd, box (spike), 40), 3);
    EXPECT_EQ (countNear (image, named, legendBelow, 40), 0);
}

// A point the summary reads between two it leaves out (a short dip of the fundamental on each
// side) has no step to another read point: it still shows in its curve's colour at its value,
// since the summary's worst THD may be that very point.
TEST (DistortionChartTest, AJudgedPointBetweenPointsLeftOutShowsInItsColour)
{
    DistortionResult r;
    r.ok = true;
    for (int i = 0; i < 60; ++i)
    {
        r.freqs.push_back (20.0f * std::pow (2.0f, (float) i / 12.0f));
        const bool apart = i == 48 || i == 50;
        r.thdPct.push_back (i == 49 ? 0.47f : apart ? 0.45f : 0.2f);
        for (auto* v : { &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct })
            v->push_back (0.0f);
        r.pointUse.push_back (i < 40 || apart ? DistortionPointUse::weakFundamental : DistortionPointUse::summarised);
    }

    DistortionChart chart;
    chart.setSize (800, 360);
    chart.setData (r);
    const auto plot = DistortionChart::plotArea (800, 360);
    const auto at = [&plot] (float hz, float pct) { return distortionChartPoint (plot, hz, pct); };
    const juce::Colour thd (0xff30d158);
    const auto box = [] (juce::Point<int> p) { return juce::Rectangle<int> (p.x - 3, p.y - 3, 7, 7); };

    const auto image = render (chart);
    EXPECT_GT (countNear (image, thd, box (at (r.freqs[49], 0.47f)), 40), 3) << "the lone judged point";
    EXPECT_GT (countNear (image, thd, box (at (r.freqs[55], 0.2f)), 40), 3);
    EXPECT_EQ (countNear (image, thd, box (at (r.freqs[30], 0.2f)), 40), 0) << "a point left out keeps no colour";
}
