#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "core/charts/ChartStyle.h"
#include "panels/timephase/SweepChart.h"
#include "app/VelqLookAndFeel.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"

namespace
{
// 648 x 322 gives a plot of 600 x 300 pixels at (44, 4).
struct SweepChartTest : ::testing::Test
{
    SweepChart chart;
    void SetUp() override { chart.setSize (648, 322); }

    juce::MouseEvent event (juce::Point<float> pos) { return velq::test::mouseEventAt (chart, pos); }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        chart.mouseDown (event (from));
        chart.mouseDrag (event (to));
        chart.mouseUp (event (to));
    }

    void wheel (float x, float deltaY)
    {
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        chart.mouseWheelMove (event ({ x, 100.0f }), w);
    }

    void click (const juce::String& text)
    {
        for (auto* c : chart.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == text)
                return b->onClick();
        FAIL() << "no button " << text;
    }

    void expectView (float xMin, float xMax, float yMin, float yMax, float tol = 1e-3f)
    {
        const auto v = chart.getView();
        EXPECT_NEAR (v.xMin, xMin, tol);
        EXPECT_NEAR (v.xMax, xMax, tol);
        EXPECT_NEAR (v.yMin, yMin, tol);
        EXPECT_NEAR (v.yMax, yMax, tol);
    }
};
} // namespace

TEST_F (SweepChartTest, EachModeHasItsDefaultViewAndDoubleClickRestoresIt)
{
    struct Case { SweepChart::Mode mode; float x0, x1, y0, y1; };
    const Case cases[] = {
        { SweepChart::Impulse, -5.0f, 80.0f, -1.2f, 1.2f },
        { SweepChart::Frequency, 20.0f, 20000.0f, -40.0f, 20.0f },
        { SweepChart::Phase, 20.0f, 20000.0f, -180.0f, 180.0f },
    };
    expectView (-5.0f, 80.0f, -1.2f, 1.2f);
    for (const auto& c : cases)
    {
        chart.setMode (c.mode);
        expectView (c.x0, c.x1, c.y0, c.y1);
        click ("X+");
        click ("Y-");
        chart.mouseDoubleClick (event ({ 100, 100 }));
        expectView (c.x0, c.x1, c.y0, c.y1);
    }
}

TEST_F (SweepChartTest, ZoomButtonsScaleAboutTheCentre)
{
    chart.setMode (SweepChart::Frequency);
    click ("Y+");
    expectView (20.0f, 20000.0f, -34.0f, 14.0f);

    // X zoom on the log axis keeps the geometric centre (632.5 Hz).
    click ("X+");
    const float g = std::sqrt (20.0f * 20000.0f);
    const auto v = chart.getView();
    EXPECT_NEAR (v.xMin, g / std::pow (g / 20.0f, 0.8f), 0.01f);
    EXPECT_NEAR (v.xMax, g * std::pow (20000.0f / g, 0.8f), 1.0f);

    chart.setMode (SweepChart::Impulse);
    click ("X-");
    expectView (37.5f - 85.0f * 1.25f / 2.0f, 37.5f + 85.0f * 1.25f / 2.0f, -1.2f, 1.2f);
}

TEST_F (SweepChartTest, PanningIsClampedToTheModeLimits)
{
    chart.setMode (SweepChart::Frequency);
    // Dragging down by 250 px moves the magnitude view up by 50 dB: 10..70 before
    // clamping, then yMax is capped at 40 and the range moved to contain 0.
    drag ({ 300, 100 }, { 300, 350 });
    expectView (20.0f, 20000.0f, 0.0f, 30.0f);

    // A pan to the left by one decade per 200 px: the upper bound stops at 25 kHz
    // while the lower one keeps moving.
    chart.resetView();
    drag ({ 400, 100 }, { 200, 100 });
    auto v = chart.getView();
    EXPECT_NEAR (v.xMin, 200.0f, 0.05f);
    EXPECT_FLOAT_EQ (v.xMax, 25000.0f);

    // Pushing the whole view past 24 kHz ends at 24000..25000.
    drag ({ 600, 100 }, { 0, 100 });
    v = chart.getView();
    EXPECT_FLOAT_EQ (v.xMin, 24000.0f);
    EXPECT_FLOAT_EQ (v.xMax, 25000.0f);

    // The impulse axis never starts below -2000 ms; an upper bound pushed
    // below that is raised to keep the 2 ms minimum span.
    chart.setMode (SweepChart::Impulse);
    for (int i = 0; i < 40; ++i)
        drag ({ 0, 100 }, { 600, 100 });
    v = chart.getView();
    EXPECT_FLOAT_EQ (v.xMin, -2000.0f);
    EXPECT_FLOAT_EQ (v.xMax, -1998.0f);
}

TEST_F (SweepChartTest, WheelZoomsTheTimeAxisAboutThePointer)
{
    struct Case { float deltaY; float factor; };
    for (const auto& c : { Case { 1.0f, 0.82f }, Case { -1.0f, 1.22f }, Case { 0.0f, 1.22f } })
    {
        chart.resetView();
        // Pointer at the plot's left edge: xMin stays, the span scales.
        wheel (44.0f, c.deltaY);
        expectView (-5.0f, -5.0f + 85.0f * c.factor, -1.2f, 1.2f);
    }

    // Pointer in the middle of the plot keeps the middle time under it.
    chart.resetView();
    wheel (344.0f, 1.0f);
    const auto v = chart.getView();
    EXPECT_NEAR ((v.xMin + v.xMax) / 2.0f, 37.5f, 1e-3f);
}

TEST_F (SweepChartTest, ShowTimeRangeMovesOnlyWhenTheSpanIsNotVisible)
{
    struct Case { float lo, hi, x0, x1; };
    const Case cases[] = {
        { 10.0f, 12.0f, -5.0f, 80.0f },
        { 150.0f, 160.0f, 107.5f, 202.5f },
        { 150.0f, 150.0f, 107.5f, 192.5f },
        { 0.0f, 300.0f, -42.5f, 342.5f },
    };
    for (const auto& c : cases)
    {
        chart.resetView();
        chart.showTimeRange (c.lo, c.hi);
        expectView (c.x0, c.x1, -1.2f, 1.2f);
    }

    chart.setMode (SweepChart::Frequency);
    chart.showTimeRange (150.0f, 160.0f);
    expectView (20.0f, 20000.0f, -40.0f, 20.0f);
}

TEST_F (SweepChartTest, SetChannelVisibleTouchesOnlyExistingCurves)
{
    chart.setCurve ("fl_tw", { { 0.0f, 1.0f }, { 0.0f, 1.0f }, juce::Colours::red, "FL", true });
    chart.setChannelVisible ("fr_tw", false);
    EXPECT_EQ (chart.getCurves().size(), 1u);
    chart.setChannelVisible ("fl_tw", false);
    EXPECT_FALSE (chart.getCurves().at ("fl_tw").visible);
    chart.clearCurves();
    EXPECT_TRUE (chart.getCurves().empty());
}

namespace
{
/** A curve on 10 Hz .. 24 kHz, a point every 1/24 octave, 0 dB at 1 kHz as the screen draws it. */
SweepChart::Curve curveOf (std::function<float (float)> levelAt, bool visible = true)
{
    SweepChart::Curve c { {}, {}, juce::Colours::white, "c", visible };
    for (float f = 10.0f; f < 24000.0f; f *= std::pow (2.0f, 1.0f / 24.0f))
    {
        c.xs.push_back (f);
        c.ys.push_back (levelAt (f));
    }
    return c;
}
} // namespace

TEST_F (SweepChartTest, TheMagnitudeRangeHoldsEveryShownCurveAndTheZoomStartsFromIt)
{
    chart.setMode (SweepChart::Frequency);
    // A subwoofer 50 dB above its 1 kHz level in its passband and falling 12 dB per octave;
    // a tweeter falling 24 dB per octave below 2 kHz from +6 dB.
    const auto sub = curveOf ([] (float f) { return std::min (50.0f, -12.0f * std::log2 (f / 1000.0f)); });
    const auto tweeter = curveOf ([] (float f) { return 6.0f + 24.0f * std::min (0.0f, std::log2 (f / 2000.0f)); });
    struct Case { const char* name; std::map<juce::String, SweepChart::Curve> curves; float bottom, top; };
    const Case cases[] = {
        { "none", {}, -40.0f, 20.0f },
        { "tweeter only", { { "tw", tweeter } }, -100.0f, 20.0f },
        { "subwoofer only", { { "sub", sub } }, -60.0f, 55.0f },
        { "both", { { "sub", sub }, { "tw", tweeter } }, -100.0f, 55.0f },
        { "subwoofer hidden", { { "sub", curveOf ([] (float f) { return std::min (50.0f, -12.0f * std::log2 (f / 1000.0f)); }, false) } },
          -40.0f, 20.0f },
        { "no level", { { "x", curveOf ([] (float f) { return f > 100.0f ? 1.0e20f : 0.0f; }) } }, -40.0f, 200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chart.setCurves (c.curves);
        expectView (20.0f, 20000.0f, c.bottom, c.top);
    }

    // Every point from 20 Hz to 20 kHz lies in the view, down to the held floor of -100 dB.
    chart.setCurves ({ { "sub", sub }, { "tw", tweeter } });
    const auto v = chart.getView();
    for (const auto* c : { &sub, &tweeter })
        for (size_t i = 0; i < c->xs.size(); ++i)
            if (c->xs[i] >= 20.0f && c->xs[i] <= 20000.0f)
            {
                EXPECT_LE (c->ys[i], v.yMax) << c->xs[i];
                EXPECT_GE (std::max (c->ys[i], -100.0f), v.yMin) << c->xs[i];
            }

    // Y- and Y+ scale the held range about its centre, past the usual +40 dB limit.
    click ("Y-");
    expectView (20.0f, 20000.0f, -22.5f - 77.5f * 1.25f, -22.5f + 77.5f * 1.25f);
    chart.mouseDoubleClick (event ({ 100, 100 }));
    click ("Y+");
    expectView (20.0f, 20000.0f, -22.5f - 77.5f * 0.8f, -22.5f + 77.5f * 0.8f);

    // A zoom the curves still fit is kept when they are handed over again.
    chart.setCurves ({ { "sub", sub }, { "tw", tweeter } });
    expectView (20.0f, 20000.0f, -22.5f - 77.5f * 0.8f, -22.5f + 77.5f * 0.8f);

    // Hiding the subwoofer gives the range that holds the tweeter alone.
    chart.setChannelVisible ("sub", false);
    expectView (20.0f, 20000.0f, -100.0f, 20.0f);
}

namespace
{
int countColourPixels (const juce::Image& img, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (velq::test::near (img.getPixelAt (x, y), colour, 40))
                ++count;
        }
    return count;
}
} // namespace

TEST_F (SweepChartTest, PhaseWrapsAndShortCurvesDrawNoLine)
{
    chart.setMode (SweepChart::Phase);
    const auto plot = chart.getPlotArea();
    // The middle third of the plot, between 100 Hz and 4 kHz on the log axis.
    const juce::Rectangle<int> middle (plot.getX() + 200, plot.getY() + 10, 200, plot.getHeight() - 20);
    const auto green = juce::Colour (0xff00ff00);

    struct Case { std::vector<float> xs, ys; bool line; };
    const Case cases[] = {
        { { 40.0f, 10000.0f }, { 170.0f, 20.0f }, true },     // a 150 degree step is joined
        { { 40.0f, 10000.0f }, { 170.0f, -170.0f }, false },  // a wrap is not
        { { 40.0f }, { 10.0f }, false },                      // one point draws nothing
        { { 40.0f, 10000.0f }, { 10.0f }, false },            // the common length is 1
    };
    for (const auto& c : cases)
    {
        chart.clearCurves();
        chart.setCurve ("x", { c.xs, c.ys, green, {}, true });
        const auto img = velq::test::render (chart);
        EXPECT_EQ (countColourPixels (img, middle, green) > 0, c.line) << c.ys.front();
    }
}

// Curves from any data are drawn with pixel positions that fit an int: far-off,
// huge and NaN values are held at the chart's bounds instead.
TEST (ChartPixels, ClampPixelHoldsAnyValueToADrawableRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        { 12.5f, 12.5f }, { -3.0f, -3.0f }, { 3.0e38f, 1.0e6f }, { -3.0e38f, -1.0e6f },
        { inf, 1.0e6f }, { -inf, -1.0e6f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (ChartStyle::clampPixel (in), out) << in;
}

TEST_F (SweepChartTest, ExtremeCurveValuesPaintWithinThePlot)
{
    for (const auto mode : { SweepChart::Impulse, SweepChart::Frequency, SweepChart::Phase })
    {
        chart.setMode (mode);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        chart.setCurve ("x", { { 1.0f, 100.0f, 3.0e38f, 1000.0f, 20000.0f, 30.0f, 40.0f },
                               { 3.0e38f, -3.0e38f, nan, 1.0e20f, -1.0e20f, 0.0f, 0.5f },
                               juce::Colours::white, "label", true });
        juce::Image image (juce::Image::RGB, chart.getWidth(), chart.getHeight(), true);
        juce::Graphics g (image);
        chart.paint (g);
        // The curve reached the plot (its last, ordinary points at least): some pixel inside it is white.
        bool drawn = false;
        for (int y = 4; y < 304 && ! drawn; ++y)
            for (int x = 44; x < 644 && ! drawn; ++x)
                drawn = image.getPixelAt (x, y).getBrightness() > 0.9f;
        EXPECT_TRUE (drawn) << "mode " << (int) mode;
    }
}

namespace
{
// The chart as stroked through every point (Béziers leaving and reaching each point flat,
// strokes broken at phase wraps), drawn by the test over an empty chart.
juce::Image everyPointDrawing (SweepChart& empty, const SweepChart::Curve& c)
{
    auto image = empty.createComponentSnapshot (empty.getLocalBounds(), false);
    juce::Graphics g (image);
    const auto p = empty.getPlotArea();
    g.reduceClipRegion (p);
    const auto v = empty.getView();
    const bool logX = empty.getMode() != SweepChart::Impulse;
    const auto at = [&] (size_t i)
    {
        const float f = logX ? std::log10 (c.xs[i] / v.xMin) / std::log10 (v.xMax / v.xMin) : (c.xs[i] - v.xMin) / (v.xMax - v.xMin);
        const float y = (float) p.getBottom() - (c.ys[i] - v.yMin) / (v.yMax - v.yMin) * (float) p.getHeight();
        return juce::Point<float> ((float) p.getX() + f * (float) p.getWidth(), juce::jlimit (2.0f, (float) p.getBottom() + 2.0f, y));
    };
    g.setColour (c.colour);
    juce::Path path;
    path.startNewSubPath (at (0));
    for (size_t i = 1; i < c.xs.size(); ++i)
    {
        const auto a = at (i - 1), b = at (i);
        if (empty.getMode() == SweepChart::Phase && std::abs (c.ys[i] - c.ys[i - 1]) > 160.0f)
        {
            g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            path.clear();
            path.startNewSubPath (b);
            continue;
        }
        const float m = (a.x + b.x) / 2.0f;
        path.cubicTo (m, a.y, m, b.y, b.x, b.y);
    }
    g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}

// Pixels where a drawing differs clearly from the empty chart.
std::vector<bool> inkOf (const juce::Image& drawing, const juce::Image& empty)
{
    std::vector<bool> ink ((size_t) (drawing.getWidth() * drawing.getHeight()));
    for (int y = 0; y < drawing.getHeight(); ++y)
        for (int x = 0; x < drawing.getWidth(); ++x)
        {
            const auto a = drawing.getPixelAt (x, y), b = empty.getPixelAt (x, y);
            ink[(size_t) (y * drawing.getWidth() + x)] = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                                                         + std::abs (a.getBlue() - b.getBlue()) > 60;
        }
    return ink;
}

// Share of the inked pixels of 'a' with no inked pixel of 'b' within two pixels.
double strayShare (const std::vector<bool>& a, const std::vector<bool>& b, int w, int h)
{
    int inked = 0, stray = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! a[(size_t) (y * w + x)])
                continue;
            ++inked;
            bool near = false;
            for (int dy = -2; dy <= 2 && ! near; ++dy)
                for (int dx = -2; dx <= 2 && ! near; ++dx)
                {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < w && v < h && b[(size_t) (v * w + u)];
                }
            stray += near ? 0 : 1;
        }
    return inked > 0 ? (double) stray / inked : 1.0;
}
} // namespace

TEST_F (SweepChartTest, DenseCurvesLookAsIfEveryPointWereStroked)
{
    juce::Random random (5);
    struct Case { SweepChart::Mode mode; float x0, x1; float (*y) (float x, float noise); };
    const Case cases[] = {
        { SweepChart::Frequency, 10.0f, 24000.0f, [] (float x, float n) { return -6.0f * std::log2 (1.0f + x / 2000.0f) + 3.0f * n; } },
        { SweepChart::Phase, 10.0f, 24000.0f, [] (float x, float n) { return std::remainder (x * 0.05f + 60.0f * n, 360.0f); } },
        { SweepChart::Impulse, -10.0f, 120.0f, [] (float x, float n) { return std::exp (-std::abs (x) / 10.0f) * n; } },
    };
    for (const auto& c : cases)
    {
        SweepChart::Curve curve { {}, {}, juce::Colour (0xff00ffc8), {}, true };
        const int n = 150000;
        for (int i = 0; i < n; ++i)
        {
            const float x = c.mode == SweepChart::Impulse ? c.x0 + (c.x1 - c.x0) * (float) i / n
                                                          : c.x0 * std::pow (c.x1 / c.x0, (float) i / n);
            curve.xs.push_back (x);
            curve.ys.push_back (c.y (x, random.nextFloat() - 0.5f));
        }
        chart.setMode (c.mode);
        const auto empty = chart.createComponentSnapshot (chart.getLocalBounds(), false);
        const auto reference = everyPointDrawing (chart, curve);
        chart.setCurve ("fl_tw", curve);
        const auto drawn = chart.createComponentSnapshot (chart.getLocalBounds(), false);
        chart.clearCurves();

        const auto a = inkOf (drawn, empty), b = inkOf (reference, empty);
        EXPECT_LT (strayShare (a, b, drawn.getWidth(), drawn.getHeight()), 0.01) << (int) c.mode;
        EXPECT_LT (strayShare (b, a, drawn.getWidth(), drawn.getHeight()), 0.01) << (int) c.mode;
    }
}

// Channel names stand at the curves' right ends: however many curves end at one level, and at
// every chart size the screen gives, no name lies on another, on a zoom button or outside the
// plot, and each has a leader line to its curve's end.
TEST (SweepChartNames, NamesOfCurvesEndingTogetherStandApartAtEverySize)
{
    VelqLookAndFeel lnf;
    const char* const names[] = { "FL Tweeter", "FL Midwoofer", "FR Tweeter", "FR Midwoofer", "Center Woofer", "Sub Center",
                                  "RL Woofer", "RR Woofer", "FL Midrange", "FR Midrange", "Center Tweeter", "RL Tweeter",
                                  "RR Tweeter", "RL Midrange", "RR Midrange", "FL Woofer", "FR Woofer", "Sub Left", "Sub Right" };
    for (const size_t count : { (size_t) 2, (size_t) 8, std::size (names) })
        for (const auto mode : { SweepChart::Impulse, SweepChart::Frequency })
            for (const auto& [w, h] : { std::pair<int, int> { 560, 150 }, { 760, 178 }, { 960, 230 }, { 1400, 300 } })
            {
                SweepChart chart;
                chart.setLookAndFeel (&lnf);
                chart.setMode (mode);
                chart.setSize (w, h);
                for (size_t i = 0; i < count; ++i)
                {
                    SweepChart::Curve c { {}, {}, juce::Colour (0xff00ffc8), names[i], true };
                    for (float x = 1.0f; x <= 25000.0f; x *= 1.05f)
                    {
                        c.xs.push_back (mode == SweepChart::Impulse ? x / 250.0f - 5.0f : x);
                        c.ys.push_back (0.0f);   // all end on one level
                    }
                    chart.setCurve (names[i], c);
                }
                const auto where = juce::String (count) + " curves, mode " + juce::String ((int) mode) + ", " + juce::String (w) + "x"
                                 + juce::String (h);
                const auto found = velq::test::LayoutAudit::run (chart);
                EXPECT_TRUE (found.empty()) << where << ": " << found.front();

                const auto plot = chart.getPlotArea();
                const auto tags = chart.nameTags (plot);
                EXPECT_EQ (tags.size(), count) << where;
                for (size_t i = 0; i < tags.size(); ++i)
                {
                    EXPECT_TRUE (plot.toFloat().contains (tags[i].box)) << where << " " << tags[i].text;
                    const auto v = chart.getView();   // the curves end at 0
                    EXPECT_NEAR (tags[i].anchor.y, (float) plot.getY() + (float) plot.getHeight() * v.yMax / (v.yMax - v.yMin), 1.5f) << where;
                    for (size_t j = i + 1; j < tags.size(); ++j)
                        EXPECT_FALSE (tags[i].box.intersects (tags[j].box)) << where << " " << tags[i].text << " / " << tags[j].text;
                }
                chart.setLookAndFeel (nullptr);
            }
}
