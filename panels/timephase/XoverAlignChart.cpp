/*
 * Draws dB curves on a log-frequency chart, with a highlighted frequency band and a legend.
 * setData stores the curves and sets the top of the dB scale. setBand sets the band's edges. paint
 * draws, in order, the band, the frequency and dB grids, then either the curves with their legend
 * or a centred hint when there are none. Every element is placed through xOf and yOf, which map
 * hertz and dB into plotArea using the shared topDb and spanDb.
 */
#include "panels/timephase/XoverAlignChart.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
// The plot's top-left corner; plotArea leaves 88 px of width and 48 px of height around it for the
// axis labels and legend.
constexpr float plotLeft = 44.0f, plotTop = 14.0f;
constexpr float minHz = 20.0f, maxHz = 20000.0f;

const juce::Colour background (0xff121214);
const juce::Colour accent (0xff0a84ff);
const juce::Colour hairline (0xff38383a);
const juce::Colour labelColour (0xff6e6e76);
}

//==============================================================================
void XoverAlignChart::setData (std::vector<Curve> newCurves)
{
    curves = std::move (newCurves);
    // Only points that have both an x and a y, and fall inside the plotted frequency range, count
    // toward the scale, so points off the chart cannot move its top.
    std::vector<float> levels;
    for (const auto& c : curves)
        for (size_t i = 0; i < std::min (c.xs.size(), c.ys.size()); ++i)
            if (c.xs[i] >= minHz && c.xs[i] <= maxHz)
                levels.push_back (c.ys[i]);
    // yOf and the dB grid loop both read topDb, so it is set from the kept levels and usualTopDb
    // before the repaint.
    topDb = ChartStyle::dbTopHolding (levels, usualTopDb);
    repaint();
}

void XoverAlignChart::setBand (float lo, float hi)
{
    bandLo = lo;
    bandHi = hi;
    repaint();
}

juce::Rectangle<float> XoverAlignChart::plotArea() const
{
    // Both sizes floor at 0, so a very small component gives an empty plot area rather than a
    // negative one.
    const float w = (float) std::max (0, getWidth() - 88);
    const float h = (float) std::max (0, std::max (0, getHeight() - 28) - 20);
    return { plotLeft, plotTop, w, h };
}

float XoverAlignChart::xOf (float hz) const
{
    const auto p = plotArea();
    // Frequencies outside 20 Hz to 20 kHz are clamped, so they pin to the edge; for example, 10 Hz
    // draws at the left edge.
    const float f = juce::jlimit (minHz, maxHz, hz);
    return ChartStyle::clampPixel (p.getX() + p.getWidth() * ChartStyle::logFraction (f, minHz, maxHz));
}

float XoverAlignChart::yOf (float db) const
{
    const auto p = plotArea();
    const float bottomDb = topDb - spanDb;
    // topDb maps to the plot's top and topDb - spanDb to its bottom; levels beyond either end are
    // clamped to that edge.
    return ChartStyle::clampPixel (p.getY() + p.getHeight() * (topDb - juce::jlimit (bottomDb, topDb, db)) / spanDb);
}

//==============================================================================
void XoverAlignChart::paint (juce::Graphics& g)
{
    const auto p = plotArea();
    g.fillAll (background);

    // The band is drawn only when it is non-empty and starts above 0 Hz, so a bandLo of 0 hides
    // it.
    if (bandLo < bandHi && bandLo > 0.0f)
    {
        g.setColour (accent.withAlpha (0.1f));
        const float left = xOf (bandLo);
        g.fillRect (left, p.getY(), xOf (bandHi) - left, p.getHeight());
    }

    g.setFont (juce::Font (9.5f, juce::Font::plain));

    const int plotBottom = (int) p.getBottom();
    for (const float hz : ChartStyle::majorGridFrequencies())
    {
        const int column = (int) xOf (hz);
        g.setColour (hairline.withAlpha (0.35f));
        g.fillRect ((float) column, p.getY(), 1.0f, p.getHeight());
        g.setColour (labelColour);
        g.drawText (ChartStyle::frequencyGridLabel (hz), column - 18, plotBottom + 3, 36, 14, juce::Justification::centred, true);
    }

    // Lines run every 10 dB from the multiple of 10 at or below topDb down to the bottom; topDb 15
    // starts at 10, and -5 starts at -10.
    for (int d = 10 * (int) std::floor (topDb / 10.0f); (float) d >= topDb - spanDb; d -= 10)
    {
        const int row = (int) yOf ((float) d);
        g.setColour (hairline.withAlpha (d == 0 ? 0.7f : 0.3f));
        g.fillRect (p.getX(), (float) row, p.getWidth(), 1.0f);
        g.setColour (labelColour);
        g.drawText (juce::String (d), 0, row - 7, 39, 14, juce::Justification::centredRight, true);
    }

    if (curves.empty())
    {
        g.setColour (labelColour);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 ("Time Alignment에서 두 채널 이상 측정한 뒤 여기서 합산을 확인하세요."),
                    getLocalBounds(), juce::Justification::centred, true);
    }
    else
    {
        for (const auto& c : curves)
        {
            // A curve with mismatched lengths or fewer than two points is not drawn, but it still
            // gets a legend entry.
            if (c.xs.size() != c.ys.size() || c.xs.size() < 2)
                continue;
            juce::Path path;
            path.startNewSubPath (xOf (c.xs[0]), yOf (c.ys[0]));
            for (size_t i = 1; i < c.xs.size(); ++i)
                path.lineTo (xOf (c.xs[i]), yOf (c.ys[i]));
            g.setColour (c.colour);
            g.strokePath (path, juce::PathStrokeType (c.width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }

        // Every curve gets an entry, drawn or not, so a missing one is noticed.
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        float x = 52.0f;
        for (const auto& c : curves)
        {
            g.setColour (c.colour);
            g.fillRect (x, 20.0f, 14.0f, 3.0f);
            g.drawText (c.label, (int) x + 18, 14, 130, 14, juce::Justification::centredLeft, true);
            // Each entry's width is estimated as 8 px per character plus 34 px for the swatch and
            // the gap.
            x += 8.0f * (float) c.label.length() + 34.0f;
        }
    }

    g.setColour (hairline.withAlpha (0.6f));
    g.drawRect (p, 1.0f);
}
