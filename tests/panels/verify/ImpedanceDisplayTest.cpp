#include <gtest/gtest.h>

#include "core/charts/ChartStyle.h"
#include "panels/verify/ImpedanceDisplay.h"
#include "support/LayoutAudit.h"
#include "tests/core/charts/ChartTestUtils.h"

#include <cmath>
#include <limits>

using namespace ChartTest;

namespace
{
const juce::Colour plotFill { 0xff121214 };
const juce::Colour magnitudeColour { 0xff64d2ff };
const juce::Colour phaseColour { 0xffffd60a };

// A 700 x 344 chart: plot (50, 24, 600, 286), bottom 310, middle 167.
constexpr int W = 700, H = 344;
constexpr float plotWidth = 600, plotHeight = 286, middle = 167;

float xOf (float hz) { return 50.0f + plotWidth * std::log10 (hz / 20.0f) / 3.0f; }

bool anyTintedInColumn (const juce::Image& image, int x, juce::Colour paint, int y0, int y1)
{
    for (int y = std::max (0, y0); y <= std::min (image.getHeight() - 1, y1); ++y)
        if (tinted (image.getPixelAt (x, y), paint, plotFill))
            return true;
    return false;
}
} // namespace

TEST (ImpedanceDisplay, OhmAxisHasAboutEightStepsAndIsBoundedForAnyCurve)
{
    struct Case { float largest; float top; int step; };
    const Case cases[] = { { 20.0f, 32.0f, 4 }, { 100.0f, 110.0f, 12 }, { 0.0f, 32.0f, 4 }, { 35.2f, 38.72f, 4 } };
    for (const auto& c : cases)
    {
        const auto axis = ImpedanceDisplay::ohmAxisFor (c.largest);
        EXPECT_FLOAT_EQ (axis.top, c.top) << c.largest;
        EXPECT_EQ (axis.step, c.step) << c.largest;
    }

    // A channel without signal reads up to 10^12 ohms; the axis neither overflows nor
    // grows a grid of millions of lines.
    for (const float hostile : { 1.0e12f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), -5.0f })
    {
        const auto axis = ImpedanceDisplay::ohmAxisFor (hostile);
        EXPECT_TRUE (std::isfinite (axis.top)) << hostile;
        EXPECT_LE (axis.top, 1.1e6f) << hostile;
        EXPECT_GE (axis.step, 4) << hostile;
        EXPECT_LE (axis.top / (float) axis.step, 9.0f) << hostile;
    }
}

TEST (ImpedanceDisplay, DrawsMagnitudeAndPhaseWhereTheScalesPutThem)
{
    ImpedanceDisplay chart;
    chart.setSize (W, H);
    // 10 ohms and +45 degrees everywhere: Z_top 32, so |Z| sits at 310 - 286 * 10 / 32;
    // the phase at 167 - 45 / 90 * 0.45 * 286.
    std::vector<float> f, z, p;
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.01f)
    {
        f.push_back (hz);
        z.push_back (10.0f);
        p.push_back (45.0f);
    }
    chart.setData (f, z, p);
    const auto image = render (chart);

    const int x = (int) xOf (1000.0f);
    const int yZ = (int) (310.0f - plotHeight * 10.0f / 32.0f);
    const int yPhase = (int) (middle - 0.5f * 0.45f * plotHeight);
    EXPECT_TRUE (anyTintedInColumn (image, x, magnitudeColour, yZ - 1, yZ + 1));
    EXPECT_FALSE (anyTintedInColumn (image, x, magnitudeColour, yZ - 20, yZ - 5));
    EXPECT_TRUE (anyTintedInColumn (image, x, phaseColour, yPhase - 1, yPhase + 1));
}

TEST (ImpedanceDisplay, HostileValuesAreLeftOutOrKeptInsideThePlot)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; int w, h; std::vector<float> f, z, p; };
    const Case cases[] = {
        { "10^12 ohms", W, H, { 20.0f, 100.0f, 1000.0f, 20000.0f }, { 4.0f, 1.0e12f, 4.0f, 4.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } },
        { "not numbers", W, H, { 20.0f, nan, 1000.0f, 20000.0f, inf }, { nan, 4.0f, inf, 4.0f, 4.0f }, { nan, inf, 1.0e30f, -1.0e30f, 0.0f } },
        { "largest float", W, H, { 20.0f, 20000.0f }, { std::numeric_limits<float>::max(), 4.0f }, {} },
        { "tiny component", 60, 12, { 20.0f, 20000.0f }, { 1.0e12f, 4.0f }, { 10.0f, 10.0f } },
        { "one point", W, H, { 55.0f }, { 35.0f }, { 0.0f } },
    };
    for (const auto& c : cases)
    {
        ImpedanceDisplay chart;
        chart.setSize (c.w, c.h);
        chart.setData (c.f, c.z, c.p);
        const auto image = render (chart);   // must neither hang on the grid nor crash
        EXPECT_EQ (image.getWidth(), c.w) << c.name;
    }

    // The finite part of a curve with one huge value still draws, along the bottom.
    ImpedanceDisplay chart;
    chart.setSize (W, H);
    chart.setData ({ 20.0f, 100.0f, 1000.0f, 20000.0f }, { 4.0f, 1.0e12f, 4.0f, 4.0f }, {});
    EXPECT_TRUE (anyTintedInColumn (render (chart), (int) xOf (5000.0f), magnitudeColour, 300, 312));
}

TEST (ImpedanceDisplay, EmptyChartAsksForAMeasurement)
{
    ImpedanceDisplay chart;
    chart.setSize (W, H);
    const auto image = render (chart);

    bool text = false, curve = false;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const auto px = image.getPixelAt (x, y);
            text = text || (std::abs (y - H / 2) < 10 && tinted (px, juce::Colour (0xff6e6e76), plotFill, 0.6f));
            curve = curve || tinted (px, magnitudeColour, plotFill);
        }
    EXPECT_TRUE (text);
    EXPECT_FALSE (curve);
}

// A full measurement (every 0.18 Hz bin from 20 Hz to 20 kHz) with a ripple, a resonance,
// one-bin spikes up and down: each pixel column still shows its points' highest and lowest
// value, and nothing beyond the points near it.
TEST (ImpedanceDisplay, DenseCurveKeepsEachColumnsHighestAndLowestValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr size_t n = 109117;
    std::vector<float> f (n), wiggle (n), none (n, nan);
    juce::Random random (7);
    for (size_t i = 0; i < n; ++i)
    {
        f[i] = 20.0f + 19980.0f * (float) i / (float) n;
        const float resonance = 14.0f / (1.0f + std::pow (std::log (f[i] / 55.0f) * 5.0f, 2.0f));
        wiggle[i] = 6.0f + resonance + 1.5f * random.nextFloat();
    }
    const size_t up = n / 4, down = (n * 3) / 5;
    wiggle[up] = 28.0f;
    wiggle[down] = 1.0f;

    // Magnitude: 32 ohms at the top. Phase (degrees): 167 - deg / 90 * 0.45 * 286.
    struct Case { const char* name; bool phase; juce::Colour colour; };
    const Case cases[] = { { "magnitude", false, magnitudeColour }, { "phase", true, phaseColour } };
    for (const auto& c : cases)
    {
        std::vector<float> values = wiggle;
        if (c.phase)
            for (auto& v : values)
                v = 4.0f * v - 60.0f;   // -56 .. +52 degrees, spikes at +52 and -56
        const auto rowOf = [&] (float v)
        {
            return c.phase ? middle - v / 90.0f * 0.45f * plotHeight : 310.0f - plotHeight * v / 32.0f;
        };

        ImpedanceDisplay chart;
        chart.setSize (W, H);
        if (c.phase)
            chart.setData (f, none, values);
        else
            chart.setData (f, values, {});
        const auto image = render (chart);

        // Each column's highest and lowest row from the points themselves.
        std::vector<float> top (W, 1.0e9f), bottom (W, -1.0e9f);
        for (size_t i = 0; i < n; ++i)
        {
            const int x = (int) std::floor (xOf (f[i]));
            if (x < 50 || x >= 650)
                continue;
            top[(size_t) x] = std::min (top[(size_t) x], rowOf (values[i]));
            bottom[(size_t) x] = std::max (bottom[(size_t) x], rowOf (values[i]));
        }
        // From 2 px above the plot, where the curves are held (the axis titles above are in their colours).
        const auto paintedRows = [&] (int x) { return tintedRows (image, x, 22, H - 1, c.colour, plotFill); };

        int checked = 0;
        for (int x = 52; x < 648; ++x)
        {
            if (top[(size_t) x] > bottom[(size_t) x])
                continue;   // no point in this column
            // Points at a column's very end may be drawn one column on.
            auto rows = paintedRows (x);
            const auto next = paintedRows (x + 1);
            ASSERT_FALSE (rows.empty() && next.empty()) << c.name << " x " << x;
            const int reachedTop = std::min (rows.empty() ? H : rows.front(), next.empty() ? H : next.front());
            const int reachedBottom = std::max (rows.empty() ? -1 : rows.back(), next.empty() ? -1 : next.back());
            EXPECT_LE ((float) reachedTop, top[(size_t) x] + 1.0f) << c.name << " x " << x;
            EXPECT_GE ((float) reachedBottom, bottom[(size_t) x] - 1.0f) << c.name << " x " << x;

            // Nothing drawn beyond the points of this column and its neighbours.
            float nearTop = top[(size_t) x], nearBottom = bottom[(size_t) x];
            for (int d = -2; d <= 2; ++d)
            {
                nearTop = std::min (nearTop, top[(size_t) (x + d)]);
                nearBottom = std::max (nearBottom, bottom[(size_t) (x + d)]);
            }
            if (! rows.empty())
            {
                EXPECT_GE ((float) rows.front(), nearTop - 2.0f) << c.name << " x " << x;
                EXPECT_LE ((float) rows.back(), nearBottom + 2.0f) << c.name << " x " << x;
            }
            ++checked;
        }
        EXPECT_GT (checked, 550) << c.name;

        // The one-bin spikes are drawn to their tips.
        for (const size_t spike : { up, down })
        {
            const int x = (int) std::floor (xOf (f[spike]));
            const int tip = (int) rowOf (values[spike]);
            bool found = false;
            for (int dx = 0; dx <= 1; ++dx)
                for (const int row : paintedRows (x + dx))
                    found = found || std::abs (row - tip) <= 1;
            EXPECT_TRUE (found) << c.name << " spike at " << f[spike] << " Hz";
        }
    }
}

TEST (ImpedanceDisplay, OhmAxisWritesTheOhmSignInAFontThatHasIt)
{
    // "8O" read as 80 ohms: the unit is the ohm sign, and the axis font draws it (a font
    // without the glyph would print the same blank box as a private-use character).
    EXPECT_EQ (ImpedanceDisplay::ohmSign(), juce::String::charToString ((juce::juce_wchar) 0x2126));

    const auto glyphOf = [] (const juce::Font& font, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        return glyphs.isEmpty() ? -1 : glyphs.getFirst();
    };
    for (const auto& font : { ChartStyle::monoFont (8.5f), juce::Font ("NanumGothic", 12.0f, juce::Font::plain) })
    {
        const int ohm = glyphOf (font, 0x2126), missing = glyphOf (font, 0xe000);
        EXPECT_GT (ohm, 0) << font.getTypefaceName();
        EXPECT_NE (ohm, missing) << font.getTypefaceName();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (ohm, outline);
        EXPECT_FALSE (outline.isEmpty()) << font.getTypefaceName();
    }
}

// "8" followed by a small ohm sign read as "80": the ticks carry plain numbers in a font of
// 10 px or more, and each axis names its unit once, in a title; nothing runs into anything
// at the sizes the screen gives the chart.
TEST (ImpedanceDisplay, TicksArePlainNumbersAndEachAxisNamesItsUnitOnce)
{
    std::vector<float> f, z, p;
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.02f)
    {
        f.push_back (hz);
        z.push_back (6.0f + 20.0f / (1.0f + std::pow (std::log (hz / 55.0f) * 4.0f, 2.0f)));
        p.push_back (60.0f * std::sin (std::log (hz / 55.0f)));
    }
    const auto ohm = ImpedanceDisplay::ohmSign(), degree = juce::String::charToString ((juce::juce_wchar) 0xb0);
    for (const auto& [w, h] : { std::pair<int, int> { 820, 300 }, { 1000, 330 }, { W, H }, { 1640, 640 } })
    {
        ImpedanceDisplay chart;
        chart.setSize (w, h);
        chart.setData (f, z, p);
        const auto where = juce::String (w) + "x" + juce::String (h);

        velq::test::PaintRecorder painted;
        painted.paintTree (chart);
        juce::StringArray titles, numbers;
        for (const auto& text : painted.texts)
        {
            const auto s = painted.textOf (text);
            if (s.containsAnyOf ("0123456789") && ! s.contains ("("))
            {
                numbers.add (s);
                EXPECT_TRUE (s.containsOnly ("-0123456789k")) << where << ": \"" << s << "\"";
                EXPECT_GE (text.fontHeight, 10.0f) << where << ": \"" << s << "\"";
            }
            else
                titles.add (s);
        }
        EXPECT_EQ (titles.joinIntoString ("|"), "Impedance (" + ohm + ")|Phase (" + degree + ")") << where;
        for (const auto* tick : { "0", "4", "8", "16", "32", "-90", "-45", "45", "90", "20", "1k", "20k" })
            EXPECT_TRUE (numbers.contains (tick)) << where << ": no tick " << tick << " in " << numbers.joinIntoString (" ");

        const auto found = velq::test::LayoutAudit::run (chart);
        EXPECT_TRUE (found.empty()) << where << ": " << found.front();
    }
}
