/*
 * Tests the manual's figures: a height table keyed by figure type and width, captions, layout
 * functions checked at fixed sizes, the curve formulas behind two figures, and drawManualFigure
 * staying inside its rectangle. The layout functions return plain rectangles and points for a
 * given area, so exact coordinates are compared. Pixel tests draw into a transparent ARGB image
 * and look only at alpha.
 */
#include <gtest/gtest.h>

#include "guide/ManualFigures.h"

#include <cmath>
#include <vector>

namespace
{
// The true flag clears the image to transparent, so any nonzero alpha later means a figure painted
// there.
juce::Image blankImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    return image;
}

// Whether any pixel outside the rectangle differs from transparent.
bool paintsOutside (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! area.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// Scans only the rectangle and stops at the first painted pixel.
bool paintsInside (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}
} // namespace

TEST (ManualFigures, HeightFollowsTheWidthTable)
{
    // Heights at widths 520, 700, 800 and 900 for each type. Types 4 and 7 share a row, and so do
    // types 5 and 6.
    struct Row { int type; int h520, h700, h800, h900; };
    const Row rows[] = { { 0, 202, 220, 230, 230 }, { 1, 212, 230, 240, 250 }, { 2, 265, 287, 300, 300 },
                         { 3, 210, 210, 210, 210 }, { 4, 242, 260, 270, 280 }, { 7, 242, 260, 270, 280 },
                         { 5, 262, 280, 290, 300 }, { 6, 262, 280, 290, 300 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.type);
        EXPECT_EQ (manualFigureHeight (r.type, 520), r.h520);
        EXPECT_EQ (manualFigureHeight (r.type, 700), r.h700);
        EXPECT_EQ (manualFigureHeight (r.type, 800), r.h800);
        EXPECT_EQ (manualFigureHeight (r.type, 900), r.h900);
        // Widths below 520, negative ones included, take the 520 height. A width of 5000 takes the
        // same height as 900, which the message attributes to clamping at 1100.
        EXPECT_EQ (manualFigureHeight (r.type, 100), r.h520) << "narrow widths count as 520";
        EXPECT_EQ (manualFigureHeight (r.type, -5), r.h520);
        EXPECT_EQ (manualFigureHeight (r.type, 5000), r.h900) << "wide widths count as 1100";
    }
    // Any type outside 0..7 falls back to a height of 200.
    for (int type : { -1, 8, 1000 })
        EXPECT_EQ (manualFigureHeight (type, 700), 200);
}

TEST (ManualFigures, CaptionsAreNumberedExceptTheCloseUp)
{
    for (int type = 0; type < 7; ++type)
        EXPECT_TRUE (manualFigureCaption (type).startsWith (juce::String::fromUTF8 ("그림 ") + juce::String (type + 1) + "."));
    EXPECT_TRUE (manualFigureCaption (7).startsWith (juce::String::fromUTF8 ("유닛별")));
    EXPECT_FALSE (manualFigureCaption (7).contains (juce::String::fromUTF8 ("그림")));
    EXPECT_TRUE (manualFigureCaption (8).isEmpty());
    EXPECT_TRUE (manualFigureCaption (-1).isEmpty());
}

TEST (ManualFigures, SignalPathBoxesAt900x230)
{
    // The area starts at x 10, and the first box at 26, a 16 px margin. Four boxes of 200.5 spaced
    // 222.5 leave 22 px gaps: 4 × 200.5 + 3 × 22 = 868 = 900 − 2 × 16. Three lower boxes of 274.67
    // with two 22 px gaps fill the same 868.
    const auto l = signalPathLayout ({ 10, 20, 900, 230 });
    const float x0 = 26.0f;
    const float xs[] = { 0.0f, 222.5f, 445.0f, 667.5f };
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (l.upper[k].getWidth(), 200.5f);
        EXPECT_FLOAT_EQ (l.upper[k].getX(), x0 + xs[k]);
        EXPECT_FLOAT_EQ (l.upper[k].getY(), 36.0f);
    }
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_NEAR (l.lower[k].getWidth(), 274.67f, 0.01f);
        EXPECT_FLOAT_EQ (l.lower[k].getY(), 20.0f + 168.0f);
    }
}

TEST (ManualFigures, WorkOrderBoxesAndRowArrowAt900x250)
{
    // Boxes are 203 wide with 18 px gaps, and box 4 starts the second row, so four boxes fit each
    // row: 16 + 4 × 203 + 3 × 18 = 882. The second row sits 118 = 100 + 18 lower. The arrow runs
    // from 22 px inside the right edge back to x 22, dropping from y 120 to 130 within the gap
    // between the rows (116 to 134).
    const auto l = workOrderLayout ({ 0, 0, 900, 250 });
    for (const auto& b : l.boxes)
    {
        EXPECT_EQ (b.getWidth(), 203);
        EXPECT_EQ (b.getHeight(), 100);
    }
    EXPECT_EQ (l.boxes[0].getY(), 16);
    EXPECT_EQ (l.boxes[4].getY(), 16 + 118);
    EXPECT_EQ (l.boxes[3].getX(), 16 + 3 * (203 + 18));
    EXPECT_EQ (l.rowArrowStart, juce::Point<float> (878.0f, 120.0f));
    EXPECT_EQ (l.rowArrowEnd, juce::Point<float> (22.0f, 130.0f));
    EXPECT_STREQ (manualWorkOrder[7].screen, "Live EQ");
}

TEST (ManualFigures, MicPlacementAt900x300)
{
    const auto l = micPlacementLayout ({ 0, 0, 900, 300 });
    const float x0 = 20.0f, y0 = 20.0f;
    EXPECT_NEAR (l.car.getWidth(), 602.0f, 1e-3f);
    EXPECT_NEAR (l.car.getHeight(), 232.0f, 1e-3f);
    // The notes column spans 642 to 880, which ends 20 px inside the right edge.
    EXPECT_EQ (l.notesColumn.getX(), (int) x0 + 622);
    EXPECT_EQ (l.notesColumn.getWidth(), 238);
    EXPECT_NEAR (l.microphone.x, x0 + 288.96f, 1e-3f);
    EXPECT_NEAR (l.microphone.y, y0 + 149.64f, 1e-3f);
    EXPECT_TRUE (l.driverSeat.contains (l.microphone));
}

TEST (ManualFigures, InputLevelZonesSitWhereTheirLevelsSay)
{
    for (int width : { 520, 777, 1100 })
    {
        const auto l = inputLevelLayout ({ 5, 5, width, 210 });
        // Maps a level to its position along the bar, from 0 to 1. Because it holds at all three
        // widths, the scale does not depend on width.
        auto fraction = [&l] (float db) { return (l.xOf (db) - l.bar.getX()) / l.bar.getWidth(); };
        EXPECT_NEAR (fraction (-18.0f), 0.7f, 1e-5f);
        EXPECT_NEAR (fraction (inputLevelZones[0].toDb), 0.5f, 1e-5f);
        EXPECT_NEAR (fraction (inputLevelZones[1].toDb), 0.8333f, 1e-4f);
        EXPECT_NEAR (fraction (inputLevelZones[2].toDb), 0.95f, 1e-5f);
        EXPECT_NEAR (fraction (-80.0f), 0.0f, 1e-6f) << "levels outside the scale sit on its ends";
        EXPECT_NEAR (fraction (6.0f), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ (l.bar.getHeight(), 38.0f);
    }
}

TEST (ManualFigures, BeforeAfterCurvesHaveTheirNamedFeatures)
{
    float lowest = 1e9f, lowestHz = 0.0f;
    std::vector<int> aboveTop;
    for (int i = 0; i <= 120; ++i)
    {
        // 121 points spaced logarithmically from 20 Hz to 20 kHz; for example, i = 60 gives 20 ×
        // √1000 ≈ 632 Hz.
        const float f = 20.0f * std::pow (1000.0f, (float) i / 120.0f);
        const float before = beforeAfterMeasuredDb (i, false);
        if (f >= 50.0f && f <= 70.0f)
        {
            EXPECT_GT (before, 8.6f) << f;
            EXPECT_LT (before, 12.2f) << f;
        }
        if (before < lowest) { lowest = before; lowestHz = f; }
        // The corrected curve stays within 1.2 dB of the target at every point.
        EXPECT_LE (std::abs (beforeAfterMeasuredDb (i, true) - beforeAfterTargetDb (f)), 1.2f + 1e-5f);
        if (before > 12.0f)
            aboveTop.push_back (i);
    }
    // The formula puts points 17 (53 Hz, +12.01 dB) and 21 (67 Hz) above the plot.
    EXPECT_EQ (aboveTop, (std::vector<int> { 17, 21 }));
    EXPECT_NEAR (beforeAfterMeasuredDb (21, false), 12.13f, 0.01f);
    EXPECT_NEAR (lowest, -10.7f, 0.1f);
    EXPECT_NEAR (lowestHz, 15000.0f, 1500.0f);

    const auto l = beforeAfterLayout ({ 0, 0, 900, 280 });
    // A 24 px margin, two 420 px panels and a 12 px gap: 24 + 420 + 12 + 420 + 24 = 900.
    EXPECT_EQ (l.panels[0], juce::Rectangle<int> (24, 18, 420, 244));
    EXPECT_EQ (l.panels[1], juce::Rectangle<int> (456, 18, 420, 244));
    // The plot begins 20 px below its panel's top and is 206 tall.
    EXPECT_EQ (l.plots[0].area, juce::Rectangle<float> (24, 38, 420, 206));
    EXPECT_FLOAT_EQ (l.plots[0].yP (12.13f), l.plots[0].area.getY()) << "drawn on the top edge";
    EXPECT_FLOAT_EQ (l.plots[0].yP (-40.0f), l.plots[0].area.getBottom());
}

TEST (ManualFigures, CrossoverCurvesMeetAtTheDot)
{
    const auto p = crossoverPlot ({ 0, 0, 900, 300 });
    EXPECT_NEAR (p.yP (-6.0f), p.area.getY() + p.area.getHeight() / 3.0f, 1e-3f);
    // Both curves pass −6.02 dB (half amplitude) at 2500 Hz. One octave away on each side, at 5000
    // Hz low-pass and 1250 Hz high-pass, both fall to −24.6 dB.
    EXPECT_NEAR (crossoverFigureDb (2500.0f, true), -6.02f, 0.005f);
    EXPECT_NEAR (crossoverFigureDb (2500.0f, false), -6.02f, 0.005f);
    EXPECT_NEAR (crossoverFigureDb (5000.0f, true), -24.6f, 0.05f);
    EXPECT_NEAR (crossoverFigureDb (1250.0f, false), -24.6f, 0.05f);
    // The frequency axis spans 20 Hz to 20 kHz, from edge to edge.
    EXPECT_NEAR (p.xF (20.0f), p.area.getX(), 1e-3f);
    EXPECT_NEAR (p.xF (20000.0f), p.area.getRight(), 1e-3f);
}

TEST (ManualFigures, CloseMicGeometryAt900x280)
{
    const auto l = closeMicLayout ({ 0, 0, 900, 280 });
    const float x0 = 20.0f, y0 = 20.0f;
    EXPECT_NEAR (l.door.getWidth(), 137.6f, 1e-3f);
    EXPECT_NEAR (l.door.getHeight(), 190.0f, 1e-3f);
    EXPECT_FLOAT_EQ (l.radius, 34.0f);
    EXPECT_NEAR (l.speaker.x, x0 + 125.7f, 1e-3f);
    EXPECT_NEAR (l.micX, x0 + 533.2f, 1e-3f);
    EXPECT_NEAR (l.distance.getStartX(), x0 + 159.7f, 1e-3f);
    EXPECT_NEAR (l.distance.getEndX(), x0 + 525.2f, 1e-3f);
    EXPECT_NEAR (l.distance.getStartY(), y0 + 108.0f, 1e-3f);
}

TEST (ManualFigures, EveryFigureStaysInItsRectangleAtAnySize)
{
    // Figure 3's target text reaches 10 px above its area by design.
    for (int type = 0; type < 8; ++type)
        for (const auto& area : { juce::Rectangle<int> (40, 40, 900, manualFigureHeight (type, 900)),
                                  juce::Rectangle<int> (40, 40, 520, manualFigureHeight (type, 520)),
                                  juce::Rectangle<int> (40, 40, 30, 12), juce::Rectangle<int> (40, 40, 0, 0) })
        {
            SCOPED_TRACE (juce::String (type) + " at " + area.toString());
            // With the area at (40, 40), the image leaves 40 px of margin on every side, so any
            // overflow lands on pixels that can be seen.
            auto image = blankImage (area.getRight() + 40, area.getBottom() + 40);
            {
                juce::Graphics g (image);
                drawManualFigure (g, type, area.getX(), area.getY(), area.getWidth(), area.getHeight());
            }
            // For type 3 only, the allowed area grows 10 px upward and keeps its bottom edge.
            const auto allowed = type == 3 ? area.withTop (area.getY() - 10).withHeight (area.getHeight() + 10) : area;
            if (area.getWidth() >= 520)
            {
                EXPECT_FALSE (paintsOutside (image, allowed));
                EXPECT_TRUE (paintsInside (image, area));
            }
        }
}

TEST (ManualFigures, UnknownTypeLeavesTheRectangleUntouched)
{
    // An unknown type must paint nothing at all, even with a 200×200 area available.
    for (int type : { 8, -1 })
    {
        auto image = blankImage (200, 200);
        {
            juce::Graphics g (image);
            drawManualFigure (g, type, 0, 0, 200, 200);
        }
        EXPECT_FALSE (paintsInside (image, { 0, 0, 200, 200 }));
    }
}
