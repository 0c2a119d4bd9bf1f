#include <gtest/gtest.h>

#include <vector>

#include "core/charts/ChartStyle.h"
#include "panels/response/DecayChart.h"

namespace
{
juce::Colour pixelAt (DecayChart& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}

bool isCurve (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 150; }

DecayChart::Line decayLine (float decayMs, juce::uint32 colour, const char* label)
{
    DecayChart::Line line;
    line.visible = true;
    line.endMs = decayMs;
    line.endDb = -60.0f;
    line.colour = juce::Colour (colour);
    line.label = label;
    return line;
}
} // namespace

TEST (DecayChart, CurveIsDrawnAtItsRowsAndKeepsANarrowDip)
{
    // 1.5 s at 96 kHz falling 50 dB per second, with one sample at -80 dB at 600 ms.
    constexpr double rate = 96000.0;
    std::vector<float> curve (144000);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = -50.0f * (float) ((double) i / rate);
    curve[57600] = -80.0f;

    DecayChart chart;
    chart.setSize (660, 236);   // a 600 x 200 plot from (52, 8)
    chart.setCurve (curve, rate);
    ASSERT_FLOAT_EQ (chart.getVisibleMs(), 1500.0f);

    for (const float ms : { 200.0f, 750.0f, 1300.0f })
    {
        const int x = (int) chart.msToX (ms);
        const int y = (int) chart.dbToY (-0.05f * ms);
        EXPECT_TRUE (isCurve (pixelAt (chart, x, y))) << ms;
        EXPECT_FALSE (isCurve (pixelAt (chart, x, y - 12))) << ms;
        EXPECT_FALSE (isCurve (pixelAt (chart, x, y + 12))) << ms;
    }

    // The one-sample dip reaches the floor in its pixel column.
    const int dipX = (int) chart.msToX (600.0f);
    EXPECT_TRUE (isCurve (pixelAt (chart, dipX, (int) chart.dbToY (-75.0f))));
    EXPECT_FALSE (isCurve (pixelAt (chart, dipX + 6, (int) chart.dbToY (-75.0f))));
}

TEST (DecayChart, LineLabelsNeverPrintOverEachOtherAndStayOnTheChart)
{
    // EDT, T20, T30 decay times (ms) on a 1000 ms axis; a time past the axis ends its line
    // on the right edge.
    struct Case { float edt, t20, t30; int w, h; };
    const Case cases[] = {
        { 400.0f, 520.0f, 521.0f, 900, 300 },   // T20 and T30 as good as equal: they used to share a spot
        { 520.0f, 520.0f, 520.0f, 900, 300 },
        { 1200.0f, 1400.0f, 1500.0f, 900, 300 }, // all past the axis: the labels used to run off the right
        { 300.0f, 305.0f, 310.0f, 400, 90 },
    };

    for (const auto& c : cases)
    {
        DecayChart chart;
        chart.setSize (c.w, c.h);
        chart.setLine (0, decayLine (c.edt, 0xffbf5af2, "EDT"));
        chart.setLine (1, decayLine (c.t20, 0xffffd60a, "T20"));
        chart.setLine (2, decayLine (c.t30, 0xffff9f0a, "T30"));

        const auto boxes = chart.lineLabelBoxes();
        ASSERT_EQ (boxes.size(), 3u);
        const auto font = DecayChart::lineLabelFont();
        std::vector<juce::Rectangle<float>> inks;
        for (const auto& [index, box] : boxes)
        {
            const ChartStyle::TextLabel label { chart.getLine (index).label, box, juce::Justification::centredLeft };
            const auto ink = ChartStyle::textInk (font, label);
            EXPECT_GE (ink.getX(), 0.0f) << label.text;
            EXPECT_LE (ink.getRight(), (float) c.w) << label.text << " at " << c.t20;
            EXPECT_GE (ink.getY(), 0.0f) << label.text;
            EXPECT_LE (ink.getBottom(), (float) c.h) << label.text;
            for (const auto& other : inks)
                EXPECT_FALSE (ink.intersects (other)) << label.text << " at " << c.t20 << " ms, " << c.w << "x" << c.h;
            inks.push_back (ink);
        }
    }
}

TEST (DecayChart, OnlyVisibleLinesGetLabels)
{
    DecayChart chart;
    chart.setSize (600, 240);
    chart.setLine (1, decayLine (500.0f, 0xffffd60a, "T20"));
    const auto boxes = chart.lineLabelBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].first, 1);
    // After the line's end, 4 px on, centred on it.
    EXPECT_FLOAT_EQ (boxes[0].second.getX(), (float) (int) chart.msToX (500.0f) + 4.0f);
    EXPECT_FLOAT_EQ (boxes[0].second.getCentreY(), (float) (int) chart.dbToY (-60.0f));
}
