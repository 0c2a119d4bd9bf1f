#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panels/timephase/ScopeDisplay.h"

namespace
{
// 480 x 316 gives a 400 x 280 plot: 40 px per horizontal and 35 px per vertical division.
constexpr int width = 480, height = 316;
const juce::Rectangle<int> plot { 40, 8, 400, 280 };

std::vector<juce::Point<float>> pathPoints (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

juce::MouseEvent mouseAt (juce::Component& c, float x)
{
    const juce::Point<float> pos { x, 100.0f };
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false };
}

juce::Colour pixelAt (ScopeDisplay& d, int x, int y)
{
    return d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}
} // namespace

TEST (ScopeDisplay, PlotAreaLeavesRoomForLabelsAndMarkers)
{
    EXPECT_EQ (ScopeDisplay::getPlotArea (width, height), plot);
    EXPECT_EQ (ScopeDisplay::getPlotArea (50, 20), juce::Rectangle<int> (40, 8, 0, 0));
}

TEST (ScopeDisplay, ValueRowsFollowVoltsPerDivisionAndPosition)
{
    struct Case { float v, d, p, expectedY; };
    // Centre row 148; eight divisions of D span the 280 px height.
    const Case cases[] = {
        { 0.0f, 0.5f, 0.0f, 148.0f },
        { 2.0f, 0.5f, 0.0f, 8.0f },     // four divisions up: the top edge
        { -2.0f, 0.5f, 0.0f, 288.0f },  // the bottom edge
        { 0.0f, 0.5f, 1.0f, 78.0f },    // position 1.0 moves zero up two divisions
        { 1.0f, 0.5f, 1.0f, 8.0f },
        { 0.1f, 0.05f, 0.0f, 78.0f },
        { -3.0f, 2.0f, 0.0f, 200.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ScopeDisplay::valueToY (c.v, c.d, c.p, plot), c.expectedY, 1e-4) << c.v << " " << c.d << " " << c.p;
}

TEST (ScopeDisplay, TracePathsAreDecimatedToAboutTwelveHundredPoints)
{
    struct Case { int n, points; };
    const Case cases[] = { { 1, 1 }, { 1200, 1200 }, { 2399, 2399 }, { 2400, 1200 }, { 96000, 1200 }, { 200000, 1205 } }; // 200000: every 166th
    for (const auto& c : cases)
    {
        const std::vector<float> window (static_cast<size_t> (c.n), 0.0f);
        const auto points = pathPoints (ScopeDisplay::buildTracePath (window, plot, 0.5f, 0.0f));
        ASSERT_EQ (static_cast<int> (points.size()), c.points) << c.n;
        EXPECT_FLOAT_EQ (points.front().x, 40.0f);
        // Sample i sits at 40 + i / N * w: the last one short of the right edge.
        const int step = std::max (1, c.n / 1200);
        EXPECT_NEAR (points.back().x, 40.0f + static_cast<float> ((c.n - 1) / step * step) / static_cast<float> (c.n) * 400.0f, 1e-3);
    }
    EXPECT_TRUE (ScopeDisplay::buildTracePath ({}, plot, 0.5f, 0.0f).isEmpty());
}

TEST (ScopeDisplay, SamplesBeyondThePlotRunAlongTheFrame)
{
    const auto points = pathPoints (ScopeDisplay::buildTracePath ({ 10.0f, -10.0f, 1.0f }, plot, 0.5f, 0.0f));
    ASSERT_EQ (points.size(), 3u);
    EXPECT_FLOAT_EQ (points[0].y, 6.0f);
    EXPECT_FLOAT_EQ (points[1].y, 290.0f);
    EXPECT_FLOAT_EQ (points[2].y, 78.0f);
}

TEST (ScopeDisplay, HistoriesKeepTheLastFourWindows)
{
    ScopeDisplay d;
    for (int i = 0; i < 6; ++i)
        d.pushTraces (std::vector<float> (10, static_cast<float> (i)), std::vector<float> (10, -static_cast<float> (i)));

    ASSERT_EQ (d.ch1History.size(), 4u);
    ASSERT_EQ (d.ch2History.size(), 4u);
    EXPECT_EQ (d.ch1History.front()[0], 2.0f);
    EXPECT_EQ (d.ch1History.back()[0], 5.0f);
    EXPECT_TRUE (d.mathHistory.empty()); // math is off

    d.pushTraces ({ 1.0f }, {}); // an empty CH2 window adds nothing to its history
    EXPECT_EQ (d.ch2History.back()[0], -5.0f);
    EXPECT_EQ (d.ch1History.back()[0], 1.0f);
}

TEST (ScopeDisplay, MathWindowsByMode)
{
    struct Case { int mode; std::vector<float> expected; };
    const std::vector<float> a { 1.0f, -2.0f, 0.5f }, b { 3.0f, 0.5f, -0.5f };
    const Case cases[] = { { 0, { -2.0f, -2.5f, 1.0f } }, { 1, { 4.0f, -1.5f, 0.0f } },
                           { 2, { 3.0f, -1.0f, -0.25f } }, { 7, { 3.0f, -1.0f, -0.25f } } };
    for (const auto& c : cases)
    {
        ScopeDisplay d;
        d.mathOn = true;
        d.mathMode = c.mode;
        d.pushTraces (a, b);
        ASSERT_EQ (d.mathHistory.size(), 1u) << c.mode;
        EXPECT_EQ (d.mathHistory.back(), c.expected) << c.mode;

        // Windows of different lengths add no math window.
        d.pushTraces (a, { 1.0f, 2.0f });
        EXPECT_EQ (d.mathHistory.size(), 1u);
    }
}

TEST (ScopeDisplay, ClearAndPersistenceKeepSnapshotsAndSettings)
{
    ScopeDisplay d;
    d.mathOn = true;
    d.ch1VoltsPerDiv = 0.2f;
    d.pushTraces ({ 1.0f }, { 2.0f });
    d.setSnapshots ({ { { 1.0f }, { 2.0f }, 0xfff59e0b } });

    d.setPersistence (true);
    EXPECT_EQ (d.ch1History.size(), 1u);
    d.setPersistence (false); // switching off empties the traces at once
    EXPECT_TRUE (d.ch1History.empty());
    EXPECT_TRUE (d.ch2History.empty());
    EXPECT_TRUE (d.mathHistory.empty());
    EXPECT_EQ (d.snapshots.size(), 1u);
    EXPECT_EQ (d.ch1VoltsPerDiv, 0.2f);
}

TEST (ScopeDisplay, CursorsDragOnlyWhenOnAndStayInsideThePlot)
{
    ScopeDisplay d;
    d.setSize (width, height);

    d.mouseDown (mouseAt (d, 100.0f));
    d.mouseDrag (mouseAt (d, 300.0f));
    EXPECT_EQ (d.dragCursor, -1);
    EXPECT_EQ (d.cursorX1, 0.25f);
    EXPECT_EQ (d.cursorX2, 0.75f);

    d.cursorsOn = true;
    // Cursor columns at 140 and 340: a press at 150 picks the first.
    d.mouseDown (mouseAt (d, 150.0f));
    EXPECT_EQ (d.dragCursor, 0);
    EXPECT_EQ (d.cursorX1, 0.25f); // a press alone moves nothing
    d.mouseDrag (mouseAt (d, -50.0f));
    EXPECT_EQ (d.cursorX1, 0.0f);
    d.mouseDrag (mouseAt (d, 240.0f));
    EXPECT_FLOAT_EQ (d.cursorX1, 0.5f);

    // Now at 240 and 340: a press at 290 is a tie and picks the second.
    d.mouseDown (mouseAt (d, 290.0f));
    EXPECT_EQ (d.dragCursor, 1);
    d.mouseDrag (mouseAt (d, 1000.0f));
    EXPECT_EQ (d.cursorX2, 1.0f);
    EXPECT_FLOAT_EQ (d.cursorX1, 0.5f);
}

TEST (ScopeDisplay, WheelMovesOnlyTheDrawnTriggerLine)
{
    ScopeDisplay d;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 4.0f;
    d.mouseWheelMove (mouseAt (d, 0.0f), wheel);
    EXPECT_FLOAT_EQ (d.triggerLevel, 0.2f);
    wheel.deltaY = -100.0f;
    d.mouseWheelMove (mouseAt (d, 0.0f), wheel);
    EXPECT_FLOAT_EQ (d.triggerLevel, -1.0f);
}

TEST (ScopeDisplay, TracesAndSnapshotsAreDrawnAtTheirRows)
{
    ScopeDisplay d;
    d.setSize (width, height);
    d.pushTraces (std::vector<float> (400, 1.0f), std::vector<float> (400, -1.0f));
    d.setSnapshots ({ { std::vector<float> (400, 1.5f), {}, 0xff34d399 } });

    // CH1 at 1.0 -> row 78, CH2 at -1.0 -> row 218, the snapshot at 1.5 -> row 43 (all at 0.5 per division).
    const auto ch1 = pixelAt (d, 200, 78);
    const auto ch2 = pixelAt (d, 200, 218);
    const auto snap = pixelAt (d, 200, 43);
    EXPECT_GT (ch1.getBlue(), 200);
    EXPECT_LT (ch1.getRed(), 150);
    EXPECT_GT (ch2.getRed(), 200);
    EXPECT_LT (ch2.getBlue(), 80);
    EXPECT_GT (snap.getGreen(), 120);
    EXPECT_LT (snap.getRed(), 100);

    // Away from every trace the plot background shows.
    EXPECT_LT (pixelAt (d, 203, 150).getBrightness(), 0.2f);

    d.ch1On = false;
    EXPECT_LT (pixelAt (d, 200, 78).getBlue(), 100);
}

TEST (ScopeDisplay, WithoutPersistenceOnlyTheNewestWindowShows)
{
    for (const bool persist : { false, true })
    {
        ScopeDisplay d;
        d.setSize (width, height);
        d.ch2On = false;
        d.setPersistence (persist);
        // An older window at 0.95 (row 81.5), the newest at -0.95 (row 214.5); column 203 and
        // both rows lie off the grid lines.
        d.pushTraces (std::vector<float> (400, 0.95f), {});
        d.pushTraces (std::vector<float> (400, -0.95f), {});

        EXPECT_GT (pixelAt (d, 203, 214).getBlue(), 200) << persist;
        const auto older = pixelAt (d, 203, 81);
        if (persist)
        {
            // Faded: a quarter of the trace colour over the plot.
            EXPECT_GT (older.getBlue(), 50);
            EXPECT_LT (older.getBlue(), 150);
        }
        else
        {
            EXPECT_LT (older.getBlue(), 40);
        }
    }
}

TEST (ScopeDisplay, LongWindowsKeepEverySpike)
{
    // 96,000 samples over 400 columns: a one-sample spike between the decimation steps still shows.
    ScopeDisplay d;
    d.setSize (width, height);
    std::vector<float> window (96000, 0.0f);
    window[12345] = 1.0f;   // x = 40 + 12345 / 96000 * 400 = 91.4, up to row 78
    d.pushTraces (window, {});

    EXPECT_GT (pixelAt (d, 91, 90).getBlue(), 200);
    EXPECT_GT (pixelAt (d, 91, 80).getBlue(), 200);
    EXPECT_LT (pixelAt (d, 123, 90).getBlue(), 40);
}

TEST (ScopeDisplay, IsOpaqueAndKeepsItsGridWhenResized)
{
    ScopeDisplay d;
    EXPECT_TRUE (d.isOpaque());
    for (const int w : { width, 880 })
    {
        d.setSize (w, height);
        const auto plotArea = d.getPlotArea();
        // The centre column of the plot carries the axis, the component's left edge the background.
        const auto axis = pixelAt (d, plotArea.getCentreX(), 20);
        EXPECT_GT (axis.getBrightness(), pixelAt (d, plotArea.getCentreX() + 3, 20).getBrightness()) << w;
        EXPECT_EQ (pixelAt (d, 2, 2), juce::Colour (0xff000000)) << w;
    }
}
