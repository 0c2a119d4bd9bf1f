#include "panels/response/HarmanGaugeComponent.h"

#include "support/GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using velq::test::blendOver;
using velq::test::near;

const juce::Colour red (0xffff453a), orange (0xffff9f0a), green (0xff30d158);
const juce::Colour faceOnBlack = blendOver (juce::Colours::black, juce::Colour (0xeb2c2c2e));

juce::Image paintGauge (float score, int w = 200, int h = 200, bool scored = true)
{
    HarmanGaugeComponent gauge;
    gauge.setSize (w, h);
    gauge.score = score;
    gauge.scored = scored;
    return velq::test::render (gauge);
}

juce::Colour pixel (const juce::Image& image, double x, double y)
{
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}
} // namespace

TEST (HarmanGaugeComponent, NeedlePointsAlongTheScaleInTheColourOfTheScore)
{
    // Unit direction (x right, y down) the needle points in, and its colour.
    const double d = std::sqrt (0.5);
    struct Case { float score; double dx, dy; juce::Colour colour; } cases[] = {
        { 0.0f, d, d, red },        // 4:30
        { -20.0f, d, d, red },      // clamped to 0
        { 40.0f, -0.891, 0.454, red },   // 243 degrees; exactly 40 is red
        { 50.0f, -1.0, 0.0, orange },    // 9 o'clock
        { 70.0f, -0.588, -0.809, orange },   // 324 degrees; exactly 70 is orange
        { 70.5f, -0.569, -0.823, green },
        { 100.0f, d, -d, green },   // 1:30
        { 150.0f, d, -d, green },   // clamped to 100
    };
    for (const auto& c : cases)
    {
        const auto image = paintGauge (c.score);
        const double along = 0.5 * 68.0;   // R = 0.34 x 200
        EXPECT_TRUE (near (pixel (image, 100 + along * c.dx, 100 + along * c.dy), c.colour, 8)) << c.score;
        EXPECT_TRUE (near (pixel (image, 100 - along * c.dx, 100 - along * c.dy), faceOnBlack, 3)) << c.score;
        EXPECT_TRUE (near (pixel (image, 100, 100), c.colour, 8)) << c.score;   // the hub's inner disc
    }
}

// No score (no signal): no needle anywhere, a grey hub, and a number area that differs
// from any score's.
TEST (HarmanGaugeComponent, WithoutAScoreNoNeedlePoints)
{
    const auto none = paintGauge (50.0f, 200, 200, false);
    const double along = 0.5 * 68.0;
    for (const double angle : { 0.0, 3.142, 3.927, 4.712, 5.498 })   // not down: the number is there
        EXPECT_TRUE (near (pixel (none, 100 + along * std::cos (angle), 100 + along * std::sin (angle)), faceOnBlack, 3))
            << angle;
    EXPECT_TRUE (near (pixel (none, 100, 100), juce::Colour (0xff6e6e76), 8));

    // Where the number goes (inside the scale's arcs): grey text ("--"), none of a score's colour.
    const juce::Rectangle<int> numberBox (70, 110, 60, 30);
    int grey = 0, coloured = 0;
    for (int y = numberBox.getY(); y < numberBox.getBottom(); ++y)
        for (int x = numberBox.getX(); x < numberBox.getRight(); ++x)
        {
            const auto p = none.getPixelAt (x, y);
            grey += near (p, juce::Colour (0xff6e6e76), 12) ? 1 : 0;
            coloured += (near (p, orange, 40) || near (p, red, 40) || near (p, green, 40)) ? 1 : 0;
        }
    EXPECT_GT (grey, 20);
    EXPECT_EQ (coloured, 0);
}

TEST (HarmanGaugeComponent, ScaleArcsLieAtTheirRadiusAndLeaveTheRightQuarterOpen)
{
    const auto image = paintGauge (0.0f);
    // 200 x 200: R = 68, arcs at 58.48 with thickness 9.52, scale angle 135 + 270 x v / 100 degrees.
    auto at = [&] (double value, double radius)
    {
        const double a = juce::degreesToRadians (135.0 + 2.7 * value);
        return pixel (image, 100.0 + radius * std::sin (a), 100.0 - radius * std::cos (a));
    };
    struct Case { double value; juce::Colour colour; } cases[] = { { 30, red }, { 55, orange }, { 85, green } };
    for (const auto& c : cases)
    {
        const auto expected = blendOver (faceOnBlack, c.colour.withAlpha (0.85f));
        for (const double radius : { 55.0, 58.48, 62.0 })
            EXPECT_TRUE (near (at (c.value, radius), expected, 3)) << c.value << " at " << radius;
        EXPECT_TRUE (near (at (c.value, 50.0), faceOnBlack, 3)) << c.value;   // inside the arc
        EXPECT_TRUE (near (at (c.value, 65.5), faceOnBlack, 3)) << c.value;   // outside it, on the face
    }

    // 3 o'clock: no scale on the face, and nothing drawn beyond the shadow disc (R + 8).
    EXPECT_TRUE (near (pixel (image, 158.48, 100), faceOnBlack, 3));
    EXPECT_EQ (pixel (image, 180, 100), juce::Colours::black);
    EXPECT_EQ (pixel (image, 2, 2), juce::Colours::black);
    EXPECT_EQ (pixel (image, 197, 197), juce::Colours::black);
    EXPECT_FALSE (HarmanGaugeComponent().isOpaque());
}

TEST (HarmanGaugeComponent, NumberShowsTheUnclampedScoreWhereTheNeedleClamps)
{
    // 150 and 100 (and -20 and 0) draw the same needle; only the number's box differs.
    // The box: x = cx - R .. cx + R, y = cy + 0.12 R .. cy + 0.62 R.
    const juce::Rectangle<int> numberBox (32, 108, 136, 34);
    for (const auto& pair : { std::pair<float, float> { 150.0f, 100.0f }, { -20.0f, 0.0f }, { 70.9f, 70.0f } })
    {
        const auto a = paintGauge (pair.first), b = paintGauge (pair.second);
        int differentInside = 0, differentOutside = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++(numberBox.contains (x, y) ? differentInside : differentOutside);
        const bool sameNumber = pair.first == 70.9f;   // both print "70"; only the colour changes
        EXPECT_GT (differentInside, 0) << pair.first;
        EXPECT_EQ (differentOutside == 0, ! sameNumber) << pair.first;
    }
}

TEST (HarmanGaugeComponent, ANonSquareGaugeIsCentredAndSizedFromItsSmallerSide)
{
    // 300 x 150: centre (150, 75), R = 51; score 50 points straight left.
    const auto image = paintGauge (50.0f, 300, 150);
    EXPECT_TRUE (near (pixel (image, 150 - 25.5, 75), orange, 8));
    EXPECT_TRUE (near (pixel (image, 150 + 25.5, 75), faceOnBlack, 3));
    EXPECT_EQ (pixel (image, 85, 75), juce::Colours::black);    // beyond R + 8 = 59
    EXPECT_EQ (pixel (image, 150, 2), juce::Colours::black);

    // Degenerate sizes and values paint without trouble.
    for (const float score : { std::nanf (""), 1.0e30f, -1.0e30f })
        paintGauge (score, 1, 1), paintGauge (score, 0, 40), paintGauge (score, 40, 40);
}

namespace
{
// The gauge over a busy chart-like background (stripes of several colours and levels), painted
// the way the screen paints it and directly without its kept images.
struct GaugeFrames
{
    juce::Image kept, direct;
};

GaugeFrames paintBothWays (HarmanGaugeComponent& gauge)
{
    auto background = [&gauge]
    {
        juce::Image image (juce::Image::RGB, gauge.getWidth(), gauge.getHeight(), true);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3)));
        return image;
    };
    GaugeFrames frames { background(), background() };
    {
        juce::Graphics g (frames.kept);
        gauge.paintEntireComponent (g, true);
    }
    {
        juce::Graphics g (frames.direct);
        gauge.paintUncached (g);
    }
    return frames;
}

// Largest difference of any channel at any pixel.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()) });
        }
    return most;
}
} // namespace

TEST (HarmanGaugeComponent, KeptImagesDrawWhatDirectDrawingDraws)
{
    // One gauge through a screen's life: the same size again, a new score, a new number and
    // colour, no score, a number seen before, other sizes, and a number kept at another size.
    // Each frame must match direct drawing, whatever was kept.
    struct Frame { int w, h; float score; bool scored; } frames[] = {
        { 190, 190, 62.4f, true }, { 190, 190, 62.4f, true }, { 190, 190, 62.9f, true }, { 190, 190, 85.0f, true },
        { 190, 190, 85.0f, false }, { 190, 190, 62.0f, true }, { 190, 190, 85.5f, true }, { 110, 110, 12.0f, true },
        { 110, 110, 85.0f, true }, { 300, 150, 50.0f, true }, { 190, 190, 150.0f, true }, { 190, 190, 62.0f, true },
    };
    HarmanGaugeComponent gauge;
    for (const auto& f : frames)
    {
        gauge.setSize (f.w, f.h);
        gauge.score = f.score;
        gauge.scored = f.scored;
        const auto both = paintBothWays (gauge);
        // The layers are blended once more on their way to the screen: a few steps of rounding at
        // most, where a stale layer (an old number, colour or size) differs by far more.
        EXPECT_LE (largestDifference (both.kept, both.direct), 3) << f.w << "x" << f.h << " " << f.score << " " << f.scored;
    }
}
