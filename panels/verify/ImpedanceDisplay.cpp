/*
 * Draws a measured impedance curve and its phase on one chart. setData keeps the raw vectors and
 * builds a DrawnCurve for each curve: the finite points plus their ColumnCurve reduction. It also
 * records the largest finite magnitude and then repaints. paint derives the ohm axis from that
 * maximum through ohmAxisFor and draws the titles, grids, phase scale and nominal lines. It then
 * passes each DrawnCurve to ColumnCurve::draw with per-column frequency edges and lambdas that map
 * values to pixels. With no frequencies it shows only a prompt and an outline.
 */
#include "panels/verify/ImpedanceDisplay.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Room above the plot for the two axis titles, and the grid labels' size (8 px let an ohm
// sign after "8" read as "80").
constexpr int plotLeft = 50, plotTop = 24;
constexpr float labelHeight = 11.0f, titleHeight = 12.0f;
// A curve read off a channel without signal can reach 10^12 ohms; the axis stops here.
constexpr float largestAxisOhms = 1.0e6f;

const juce::Colour gridColour { 0x15ffffff };
const juce::Colour nominalColour { 0x40ffffff };
const juce::Colour magnitudeColour { 0xff64d2ff };
const juce::Colour phaseColour { 0xb2ffd60a };
} // namespace

void ImpedanceDisplay::setData (const std::vector<float>& f, const std::vector<float>& m, const std::vector<float>& p)
{
    frequencies = f;
    magnitudes = m;
    phases = p;

    // The filtering and reduction happen here, once per new data set, so repaints reuse them.
    magnitudeCurve = drawnCurveOf (f, m);
    phaseCurve = drawnCurveOf (f, p);
    // Non-finite magnitudes are skipped. An empty or all-NaN curve leaves 0, which ohmAxisFor
    // turns into its smallest 32-ohm axis.
    largestMagnitude = 0.0f;
    for (const float z : m)
        if (std::isfinite (z))
            largestMagnitude = std::max (largestMagnitude, z);
    repaint();
}

ImpedanceDisplay::DrawnCurve ImpedanceDisplay::drawnCurveOf (const std::vector<float>& xs, const std::vector<float>& ys)
{
    // Points that are not numbers are left out.
    DrawnCurve c;
    // Only the shorter length is walked, so vectors of unequal size never index past either end.
    const size_t n = std::min (xs.size(), ys.size());
    c.xs.reserve (n);
    c.ys.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        // A point is dropped if either coordinate is not finite, so c.xs and c.ys stay paired and
        // of equal length.
        if (std::isfinite (xs[i]) && std::isfinite (ys[i]))
        {
            c.xs.push_back (xs[i]);
            c.ys.push_back (ys[i]);
        }
    }
    // The reduction is built from the kept points, so its indices refer to c.xs and c.ys, not to
    // the caller's vectors.
    c.reduction = ColumnCurve::reduce (c.xs, c.ys, std::numeric_limits<float>::infinity());
    return c;
}

ImpedanceDisplay::OhmAxis ImpedanceDisplay::ohmAxisFor (float largestOhms)
{
    OhmAxis axis;
    // A NaN or infinite input counts as 0, and anything above the 1 Mohm cap is cut to the cap.
    const float largest = std::isfinite (largestOhms) ? juce::jlimit (0.0f, largestAxisOhms, largestOhms) : 0.0f;
    // This gives 10 % headroom above the curve but never less than 32 ohms. For example, a peak of
    // 50 ohms gives a top of 55.
    axis.top = std::max (32.0f, 1.1f * largest);
    // The step keeps roughly eight grid lines at any scale. For top 55: 55/32 = 1.72, which rounds
    // to 2, so the step is 8. For top 32 it is 1, so the step is 4.
    axis.step = std::max (4, 4 * (int) std::round (axis.top / 32.0f));
    return axis;
}

void ImpedanceDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (ChartStyle::plotFill);

    // The width leaves 50 px on the left for ohm labels and 50 px on the right for the phase
    // scale. The height leaves 34 px below for frequency labels. Both are clamped to 0 on tiny
    // components.
    const int pw = std::max (0, w - 100);
    const int ph = std::max (0, h - 34 - plotTop);

    if (frequencies.empty())
    {
        g.setColour (ChartStyle::dimText);
        g.drawText ("Connect R_ref, then press Measure", getLocalBounds(), juce::Justification::centred, true);
        g.setColour (ChartStyle::plotOutline);
        g.drawRect (1, 1, std::max (0, w - 2), std::max (0, h - 2), 1);
        return;
    }

    const auto axis = ohmAxisFor (largestMagnitude);

    const float bottom = (float) (ph + plotTop);
    // The ohm axis is linear, with 0 at the plot bottom and axis.top at plotTop. With ph 200 and
    // top 55, 27.5 ohms lands 100 px above the bottom.
    const auto yOf = [&] (float z) { return bottom - (float) ph * z / axis.top; };
    const auto xOf = [&] (float f)
    {
        // Frequencies outside 20 Hz to 20 kHz are pinned to the plot's edges before the log
        // mapping.
        return ChartStyle::logFraction (juce::jlimit (20.0f, 20000.0f, f), 20.0f, 20000.0f) * (float) pw + (float) plotLeft;
    };

    // Plain numbers at the ticks; each axis names its unit once, in its curve's colour.
    g.setFont (juce::Font (titleHeight));
    g.setColour (magnitudeColour);
    g.drawText ("Impedance (" + ohmSign() + ")", 4, 4, std::max (0, w / 2 - 4), 16, juce::Justification::centredLeft, true);
    g.setColour (phaseColour);
    g.drawText ("Phase (" + juce::String::charToString ((juce::juce_wchar) 0xb0) + ")", w / 2, 4, std::max (0, w - w / 2 - 4), 16,
                juce::Justification::centredRight, true);

    g.setFont (ChartStyle::monoFont (labelHeight));
    // Labels and lines stop at axis.top. Each number is right-aligned in the 46 px left margin.
    for (int z = 0; (float) z <= axis.top && yOf ((float) z) >= (float) plotTop; z += axis.step)
    {
        const int y = (int) yOf ((float) z);
        if (pw > 0)
        {
            g.setColour (gridColour);
            g.fillRect (plotLeft, y, pw, 1);
        }
        g.setColour (ChartStyle::dimText);
        // A 14 px box starting at y - 7 centres the label on its grid line.
        g.drawText (juce::String (z), 0, y - 7, 46, 14, juce::Justification::centredRight, false);
    }

    for (const float hz : ChartStyle::majorGridFrequencies())
    {
        const int x = (int) xOf (hz);
        if (ph > 0)
        {
            g.setColour (gridColour);
            g.fillRect (x, plotTop, 1, ph);
        }
        g.setColour (ChartStyle::dimText);
        g.drawText (ChartStyle::frequencyGridLabel (hz), x - 14, ph + plotTop + 2, 28, 14, juce::Justification::centred, false);
    }

    const float middle = (float) (ph / 2 + plotTop);
    // Plus or minus 90 degrees sits 0.45 * ph from the middle. With ph 200, +90 lands 90 px above
    // the middle.
    const auto phaseY = [&] (float deg) { return middle - deg / 90.0f * 0.45f * (float) ph; };
    // The phase scale, where its 45-degree steps leave room for a label each.
    g.setColour (ChartStyle::dimText);
    for (const int deg : { -90, -45, 0, 45, 90 })
    {
        // The test does not depend on deg, so when ph is under about 62 px no phase label is drawn
        // at all.
        if (0.225f * (float) ph < 14.0f)
            break;
        const int y = (int) phaseY ((float) deg);
        g.drawText (juce::String (deg), plotLeft + pw + 4, y - 7, std::max (0, w - plotLeft - pw - 4), 14,
                    juce::Justification::centredLeft, false);
    }

    if (pw > 0)
    {
        g.setColour (nominalColour);
        // Only lines below the axis top are drawn. On the minimum 32-ohm axis all three appear.
        for (const float z : { 4.0f, 8.0f, 16.0f })
            if (z < axis.top)
                g.fillRect (plotLeft, (int) yOf (z), pw, 1);
    }

    // The frequency at each pixel column's left edge; points outside 20 Hz .. 20 kHz are drawn
    // at the plot's first or last column.
    std::vector<float> columnEdges ((size_t) pw + 1);
    // Edge k is at 20 * 1000^(k/pw), spanning 20 Hz to 20 kHz logarithmically. With pw 300, k 150
    // is about 632 Hz.
    for (size_t k = 0; k < columnEdges.size(); ++k)
        columnEdges[k] = 20.0f * std::pow (1000.0f, (float) k / (float) std::max (1, pw));
    if (pw > 0)
    {
        columnEdges.front() = -std::numeric_limits<float>::infinity();
        columnEdges.back() = std::numeric_limits<float>::infinity();
    }

    // The curves stay inside the plot's margins.
    const auto limitY = [ph] (float y) { return juce::jlimit ((float) plotTop - 2.0f, (float) (ph + plotTop + 2), y); };

    ColumnCurve::Style magnitudeStyle;
    magnitudeStyle.stroke = juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    magnitudeStyle.curvedJoins = false;
    g.setColour (magnitudeColour);
    // Magnitudes are capped at twice the axis top before mapping, so huge values from a silent
    // channel do not reach limitY as extreme coordinates.
    ColumnCurve::draw (g, magnitudeCurve.xs, magnitudeCurve.ys, magnitudeCurve.reduction, columnEdges, plotLeft, xOf,
                       [&] (float z) { return limitY (yOf (std::min (z, axis.top * 2.0f))); }, magnitudeStyle);

    ColumnCurve::Style phaseStyle;
    phaseStyle.stroke = juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    phaseStyle.curvedJoins = false;
    g.setColour (phaseColour);
    ColumnCurve::draw (g, phaseCurve.xs, phaseCurve.ys, phaseCurve.reduction, columnEdges, plotLeft, xOf,
                       [&] (float deg) { return limitY (phaseY (deg)); }, phaseStyle);

    g.setColour (ChartStyle::plotOutline);
    // The outline is drawn last so it sits over the curves' ends.
    g.drawRect (plotLeft, plotTop, pw, ph, 1);
}
