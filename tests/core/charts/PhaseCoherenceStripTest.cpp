/*
 * Checks how a PhaseCoherenceStrip lays out and paints its phase panel and, when shown, the
 * coherence panel below it: the panel rectangles for a size, the fill, margins and grid lines, the
 * yellow phase curve and green coherence fill, and what setData, clear and the y mappings do at
 * their edges. Strip sizes one strip before its panels are read; xOf restates the strip's log
 * frequency axis so curve columns can be found, and anyTinted searches a rectangle for a colour.
 */
#include <gtest/gtest.h>

#include "core/charts/PhaseCoherenceStrip.h"
#include "tests/core/charts/ChartTestUtils.h"

#include <cmath>

using namespace ChartTest;

namespace
{
// Panel fill; margins and the gap between the panels stay black.
const juce::Colour plotFill { 0xff121214 };
// Phase curve colour.
const juce::Colour yellow { 0xffffd60a };
// Coherence colour, for line and fill.
const juce::Colour green { 0xff34d399 };

struct Strip
{
    Strip (int w, int h) { strip.setSize (w, h); }
    PhaseCoherenceStrip strip;
};

// x of a frequency in a panel, by the strip's log formula.
float xOf (juce::Rectangle<int> panel, float hz)
{
    // Fraction of the way from 20 Hz to 20 kHz on a log scale, clamped to the panel: 632.5 Hz, the
    // geometric middle, gives t = 0.5.
    const auto t = (std::log10 (hz) - std::log10 (20.0f)) / (std::log10 (20000.0f) - std::log10 (20.0f));
    return (float) panel.getX() + (float) panel.getWidth() * juce::jlimit (0.0f, 1.0f, t);
}

// Stops at the first pixel that shows the paint at least 0.3 of the way from the background.
bool anyTinted (const juce::Image& img, juce::Rectangle<int> area, juce::Colour paint, juce::Colour background)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (tinted (img.getPixelAt (x, y), paint, background, 0.3f))
                return true;
    return false;
}
} // namespace

TEST (PhaseCoherenceStrip, PanelLayout)
{
    // At 200 x 120 with coherence, panels start at x 42 and lose 46 px of width, 154; the phase
    // panel holds rows 2 to 57, coherence rows 72 to 117; without coherence the phase panel takes
    // the height less 18 px, 102.
    struct Case { int w, h; bool coherence; juce::Rectangle<int> phase, coh; };
    const Case cases[] = {
        { 200, 120, true,  { 42, 2, 154, 56 },  { 42, 72, 154, 46 } },
        { 200, 120, false, { 42, 2, 154, 102 }, {} },
        { 800, 161, true,  { 42, 2, 754, 76 },  { 42, 93, 754, 66 } },   // odd height: halves truncated
        { 40, 10,   true,  { 42, 2, 0, 1 },     { 42, 8, 0, 0 } },       // too small: no negative sizes
        { 40, 10,   false, { 42, 2, 0, 0 },     {} },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.w) + "x" + juce::String (k.h) + (k.coherence ? " both" : " phase"));
        Strip s (k.w, k.h);
        s.strip.setShowCoherence (k.coherence);
        EXPECT_EQ (s.strip.getPhasePanel(), k.phase);
        EXPECT_EQ (s.strip.getCoherencePanel(), k.coh);
        // Each layout is also painted, down to zero-sized panels, and must run through.
        render (s.strip);
    }
}

TEST (PhaseCoherenceStrip, PanelRectanglesAreFilledAndTheGapStaysDark)
{
    Strip s (200, 120);
    const auto img = render (s.strip);

    // Away from grid lines: plot colour inside each panel, black in the margin and gap.
    const int x = 50;
    EXPECT_TRUE (near (img.getPixelAt (x, 10), plotFill, 0));
    EXPECT_TRUE (near (img.getPixelAt (x, 56), plotFill, 0));
    EXPECT_TRUE (near (img.getPixelAt (x, 80), plotFill, 0));
    EXPECT_TRUE (near (img.getPixelAt (x, 116), plotFill, 0));
    // Row 0 is the top margin, 63 the gap between the panels, 119 the bottom margin, and x 198 the
    // right margin past the panels' end at 196.
    EXPECT_EQ (img.getPixelAt (x, 0).getARGB(), 0xff000000u);
    EXPECT_EQ (img.getPixelAt (x, 63).getARGB(), 0xff000000u);
    EXPECT_EQ (img.getPixelAt (x, 119).getARGB(), 0xff000000u);
    EXPECT_EQ (img.getPixelAt (198, 30).getARGB(), 0xff000000u);

    // Panel outlines on the top edges, over the +180 degree and coherence 1.0 grid lines.
    const auto outline = velq::test::blendOver (velq::test::blendOver (plotFill, juce::Colour (0x14ffffffu)), juce::Colour (0x9938383au));
    EXPECT_TRUE (near (img.getPixelAt (x, 2), outline, 3));
    EXPECT_TRUE (near (img.getPixelAt (x, 72), outline, 3));

    // 0 degree line brighter than the +90 one; empty strip: no curve.
    const auto zeroY = (int) s.strip.yForPhase (0.0f), ninetyY = (int) s.strip.yForPhase (90.0f);
    EXPECT_TRUE (near (img.getPixelAt (x, zeroY), velq::test::blendOver (plotFill, juce::Colour (0x28ffffffu)), 2));
    EXPECT_TRUE (near (img.getPixelAt (x, ninetyY), velq::test::blendOver (plotFill, juce::Colour (0x14ffffffu)), 2));
    // reduced (1) leaves the panel outlines out of the search.
    EXPECT_FALSE (anyTinted (img, s.strip.getPhasePanel().reduced (1), yellow, plotFill));
    EXPECT_FALSE (anyTinted (img, s.strip.getCoherencePanel().reduced (1), green, plotFill));
}

TEST (PhaseCoherenceStrip, SampleRateFallsBackTo48k)
{
    PhaseCoherenceStrip strip;
    // A rate of zero or below is replaced by 48 kHz.
    for (const double rate : { 0.0, -44100.0 })
    {
        strip.setData ({ 1, 2 }, {}, rate);
        EXPECT_EQ (strip.getSampleRate(), 48000.0);
    }
    // A positive rate is kept, and coherence is stored as given.
    strip.setData ({ 1, 2 }, { 0.5f }, 96000.0);
    EXPECT_EQ (strip.getSampleRate(), 96000.0);
    EXPECT_EQ (strip.getCoherence(), std::vector<float> { 0.5f });
    // clear empties both curves.
    strip.clear();
    EXPECT_TRUE (strip.getPhase().empty());
    EXPECT_TRUE (strip.getCoherence().empty());
}

TEST (PhaseCoherenceStrip, PhaseCurveStartsAtTheFirstBinFrom20Hz)
{
    Strip s (800, 160);
    // 8193 bins at 48 kHz: bin 1 at 2.93 Hz is skipped; bin 7 (20.5 Hz) is the first drawn.
    s.strip.setData (std::vector<float> (8193, 0.0f), {}, 48000.0);
    const auto img = render (s.strip);
    const auto panel = s.strip.getPhasePanel();
    const auto y = (int) std::round (s.strip.yForPhase (0.0f));

    // Bin i lies at i * rate / (2 * bins); these asserts keep bin 7 the first at or above 20 Hz
    // and bin 6 below it.
    const auto firstBinHz = 7.0f * 48000.0f / (2.0f * 8193.0f);
    ASSERT_GE (firstBinHz, 20.0f);
    ASSERT_LT (6.0f * 48000.0f / (2.0f * 8193.0f), 20.0f);

    const auto xStart = xOf (panel, firstBinHz);
    // Both 3 px into the curve from its first point and at 1 kHz, the 0 degree row shows yellow.
    EXPECT_TRUE (tinted (img.getPixelAt ((int) xStart + 3, y), yellow, plotFill, 0.5f));
    EXPECT_TRUE (tinted (img.getPixelAt ((int) xOf (panel, 1000), y), yellow, plotFill, 0.5f));
    // Left of the first point even a faint trace of yellow fails.
    for (int x = panel.getX() + 1; x < (int) xStart - 1; ++x)
        EXPECT_FALSE (tinted (img.getPixelAt (x, y), yellow, plotFill, 0.2f)) << x;
}

TEST (PhaseCoherenceStrip, PhaseIsNotWrappedAndCoherenceIsLimited)
{
    Strip s (800, 160);
    const auto phasePanel = s.strip.getPhasePanel();
    const auto cohPanel = s.strip.getCoherencePanel();

    // Phase maps linearly from -180 at the bottom to +180 at the top without a clamp: 270 lies
    // (270 + 180) / 360 = 1.25 heights above the bottom, a quarter height over the panel.
    EXPECT_FLOAT_EQ (s.strip.yForPhase (-180.0f), (float) phasePanel.getBottom());
    EXPECT_FLOAT_EQ (s.strip.yForPhase (180.0f), (float) phasePanel.getY());
    EXPECT_FLOAT_EQ (s.strip.yForPhase (270.0f), (float) phasePanel.getBottom() - 1.25f * (float) phasePanel.getHeight());
    // Coherence maps 0 to the bottom and 1 to the top and is clamped, so 1.3 and -0.2 land on the
    // edges.
    EXPECT_FLOAT_EQ (s.strip.yForCoherence (1.3f), (float) cohPanel.getY());
    EXPECT_FLOAT_EQ (s.strip.yForCoherence (-0.2f), (float) cohPanel.getBottom());

    // Coherence 1.3 fills its panel to the top; -0.2 fills nothing.
    struct Case { float value; bool filled; };
    for (const auto& k : { Case { 1.3f, true }, Case { -0.2f, false } })
    {
        // Phase is empty, so only coherence is drawn.
        s.strip.setData ({}, std::vector<float> (4097, k.value), 48000.0);
        const auto img = render (s.strip);
        const auto x = (int) xOf (cohPanel, 700);
        // The fill is translucent green over the plot colour.
        const auto fillColour = velq::test::blendOver (plotFill, juce::Colour (0x5934d399u));
        // Near the panel's top and bottom at 700 Hz: filled over the whole height at 1.3, absent
        // at -0.2.
        EXPECT_EQ (near (img.getPixelAt (x, cohPanel.getY() + 3), fillColour, 3), k.filled) << k.value;
        EXPECT_EQ (near (img.getPixelAt (x, cohPanel.getBottom() - 3), fillColour, 3), k.filled) << k.value;
    }
}

TEST (PhaseCoherenceStrip, OneValueCurvesDrawNothing)
{
    Strip s (800, 160);
    // One phase value and one coherence value make no line.
    s.strip.setData ({ 45.0f }, { 0.9f }, 48000.0);
    const auto img = render (s.strip);
    EXPECT_FALSE (anyTinted (img, s.strip.getPhasePanel().reduced (1), yellow, plotFill));
    EXPECT_FALSE (anyTinted (img, s.strip.getCoherencePanel().reduced (1), green, plotFill));
}

TEST (PhaseCoherenceStrip, HiddenCoherenceGivesThePhasePanelTheHeight)
{
    Strip s (800, 160);
    s.strip.setData (std::vector<float> (4097, 90.0f), std::vector<float> (4097, 1.0f), 48000.0);
    s.strip.setShowCoherence (false);
    // The phase panel takes the coherence panel's room: 160 - 18 = 142 rows.
    EXPECT_EQ (s.strip.getPhasePanel(), juce::Rectangle<int> (42, 2, 754, 142));

    const auto img = render (s.strip);
    // No coherence fill anywhere; the yellow curve at +90 degrees.
    EXPECT_FALSE (anyTinted (img, { 0, 0, 800, 160 }, green, plotFill));
    // At 300 Hz the yellow rows lie within 1.5 px of the +90 degree row, so the curve is flat
    // there.
    const auto rows = tintedRows (img, (int) xOf (s.strip.getPhasePanel(), 300), 0, 159, yellow, plotFill, 0.5f);
    ASSERT_FALSE (rows.empty());
    EXPECT_LE (std::abs ((float) rows.front() - s.strip.yForPhase (90)), 1.5f);
    EXPECT_LE (std::abs ((float) rows.back() - s.strip.yForPhase (90)), 1.5f);

    // Frequency labels sit in the 16 pixels below the panel: some light text there.
    int textPixels = 0;
    // Rows 146 to 157 lie below the panel, which ends at 144, across its width.
    for (int y = 146; y < 158; ++y)
        for (int x = 42; x < 796; ++x)
            textPixels += img.getPixelAt (x, y).getBrightness() > 0.2f ? 1 : 0;
    EXPECT_GT (textPixels, 20);
}
