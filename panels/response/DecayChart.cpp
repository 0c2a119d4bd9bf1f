/*
 * Draws a decay curve in dB over time in ms on an inset plot, with a dB and time grid, dashed
 * lines and their labels. setCurve and setLine store the data and ask for a repaint. paint fills
 * the background, draws the grid, then the curve reduced to one column per pixel, then each
 * visible line dashed, and finally the labels placed by lineLabelBoxes. msToX and dbToY map values
 * into plotArea and clamp at its edges. The per-sample times and the curve's reduction are worked
 * out once in setCurve, so paint only builds column edges for the current width.
 */
#include "panels/response/DecayChart.h"

#include "core/charts/ChartStyle.h"

#include <cmath>
#include <limits>

void DecayChart::setCurve (const std::vector<float>& curveDb, double rate)
{
    curve = curveDb;
    // Each sample's time follows from the rate: at 48000 Hz, sample 480 sits at 10 ms.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    curveMs.resize (curve.size());
    for (size_t i = 0; i < curve.size(); ++i)
        curveMs[i] = (float) (i * 1000.0 / sampleRate);
    // Worked out here, once per curve, rather than on every paint.
    reduction = ColumnCurve::reduce (curveMs, curve, std::numeric_limits<float>::infinity());
    if (! curve.empty())
        visibleMs = std::max ((float) (curve.size() * 1000.0 / sampleRate), 50.0f);
    repaint();
}

void DecayChart::setLine (int index, const Line& line)
{
    // Only three lines exist, so any other index is dropped.
    if (index < 0 || index > 2)
        return;
    lines[(size_t) index] = line;
    repaint();
}

std::vector<std::pair<int, juce::Rectangle<float>>> DecayChart::lineLabelBoxes() const
{
    std::vector<std::pair<int, juce::Rectangle<float>>> boxes;
    std::vector<ChartStyle::TextLabel> placed;
    const auto font = lineLabelFont();
    const auto width = (float) getWidth(), height = (float) getHeight();

    for (int i = 0; i < (int) lines.size(); ++i)
    {
        const auto& line = lines[(size_t) i];
        if (! line.visible)
            continue;

        // The end point is cut to whole pixels, and its y is clamped like the curve's.
        const auto endX = (float) (int) msToX (line.endMs), endY = (float) (int) ChartStyle::clampPixel (dbToY (line.endDb));
        // Capped at 60 px, the width of the label's box.
        const auto textWidth = std::min (60.0f, std::ceil (font.getStringWidthFloat (line.label)) + 1.0f);
        auto x = endX + 4.0f;
        // A label that would run past the right edge goes to the left of the end point instead,
        // but never left of 0.
        if (x + textWidth > width)
            x = std::max (0.0f, endX - 4.0f - textWidth);

        // Where the end points (nearly) meet, the row below or above that holds it clear.
        const ChartStyle::TextLabel first { line.label, { x, endY - 7.0f, 60.0f, 14.0f }, juce::Justification::centredLeft };
        auto label = first;
        // Each shift is taken from the first box, not added up: one row down, one up, two down,
        // two up. A shift that would leave the chart falls back to the first box. After the last
        // shift, the label is kept without another check.
        for (const float shift : { 14.0f, -14.0f, 28.0f, -28.0f })
        {
            if (! ChartStyle::inkCollides (font, label, placed, 1.0f))
                break;
            label.box = first.box.translated (0.0f, shift);
            if (label.box.getY() < 0.0f || label.box.getBottom() > height)
                label.box = first.box;
        }

        placed.push_back (label);
        boxes.emplace_back (i, label.box);
    }

    return boxes;
}

float DecayChart::timeStepMs() const noexcept
{
    // For example, a 1500 ms span gives a 100 ms step (16 ticks), and 3000 ms gives 500 ms.
    return visibleMs > 2000.0f ? 500.0f : visibleMs > 500.0f ? 100.0f : 50.0f;
}

juce::Rectangle<float> DecayChart::plotArea() const noexcept
{
    // The 52 px on the left hold the 48 px dB labels, and the 28 px below hold the time labels.
    // Both sizes stop at 0 on a tiny component.
    return { 52.0f, 8.0f, (float) std::max (0, getWidth() - 60), (float) std::max (0, getHeight() - 36) };
}

float DecayChart::msToX (float ms) const noexcept
{
    const auto plot = plotArea();
    // With a zero span everything maps to the left edge. Times past the span sit on the right
    // edge.
    const float f = visibleMs > 0.0f ? juce::jlimit (0.0f, 1.0f, ms / visibleMs) : 0.0f;
    return plot.getX() + plot.getWidth() * f;
}

float DecayChart::dbToY (float db) const noexcept
{
    const auto plot = plotArea();
    // With the floor at -80 and the top at 5, -40 dB lands 40/85 (about 0.47) of the height up
    // from the bottom.
    return plot.getBottom() - plot.getHeight() * juce::jlimit (0.0f, 1.0f, (db - floorDb) / (topDb - floorDb));
}

void DecayChart::drawGrid (juce::Graphics& g) const
{
    const auto plot = plotArea();
    g.setFont (ChartStyle::monoFont (9.5f));

    // The grid starts at the first multiple of 10 at or above the floor: -80, -70 … 0. The 0 dB
    // line is drawn brighter.
    for (float level = std::ceil (floorDb / 10.0f) * 10.0f; level <= topDb; level += 10.0f)
    {
        const int y = (int) dbToY (level);
        if (plot.getWidth() > 0.0f)
        {
            g.setColour (juce::Colour (level == 0.0f ? 0x30ffffffu : 0x18ffffffu));
            g.fillRect (plot.getX(), (float) y, plot.getWidth(), 1.0f);
        }
        g.setColour (ChartStyle::dimText);
        g.drawText (juce::String ((int) level) + " dB", 0, y - 7, 48, 14, juce::Justification::centredRight);
    }

    const float step = timeStepMs();
    std::vector<ChartStyle::TextLabel> times;
    // A tick lands at the span's end only when the span is a whole number of steps.
    for (float t = 0.0f; t <= visibleMs; t += step)
    {
        const float x = msToX (t);
        if (plot.getHeight() > 0.0f)
        {
            g.setColour (juce::Colour (0x18ffffffu));
            g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
        }
        times.push_back ({ juce::String ((int) t), juce::Rectangle<int> ((int) x - 18, (int) plot.getBottom() + 2, 36, 14).toFloat() });
    }
    // The last time stands at the plot's right edge: kept inside the chart.
    g.setColour (ChartStyle::dimText);
    ChartStyle::drawLabels (g, ChartStyle::keptInside (g.getCurrentFont(), times, getLocalBounds().toFloat(), 2.0f));
}

void DecayChart::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto plot = plotArea();
    g.setColour (juce::Colour (0xff121214));
    g.fillRect (plot);

    drawGrid (g);

    const int pw = (int) plot.getWidth();
    if (curve.size() >= 2 && pw > 0)
    {
        // One column per pixel (up to 144,000 values for 1.5 s at 96 kHz): the cost follows the
        // chart's width. Values past the visible span fall on its last column.
        std::vector<float> columnEdges ((size_t) pw + 1);
        // For example, a 1000 ms span over 500 px gives an edge every 2 ms.
        for (int k = 0; k <= pw; ++k)
            columnEdges[(size_t) k] = visibleMs * (float) k / (float) pw;
        // The open ends catch any time before 0 or past the span.
        columnEdges.front() = -std::numeric_limits<float>::infinity();
        columnEdges.back() = std::numeric_limits<float>::infinity();

        ColumnCurve::Style style;
        style.stroke = juce::PathStrokeType (2.0f);
        style.curvedJoins = false;
        g.setColour (juce::Colour (0xff64d2ff));
        ColumnCurve::draw (g, curveMs, curve, reduction, columnEdges, (int) plot.getX(),
                           [this] (float ms) { return msToX (ms); },
                           [this] (float db) { return ChartStyle::clampPixel (dbToY (db)); }, style);
    }

    for (const auto& line : lines)
    {
        if (! line.visible)
            continue;
        const juce::Point<float> a (msToX (line.startMs), dbToY (line.startDb));
        const juce::Point<float> b (msToX (line.endMs), dbToY (line.endDb));
        juce::Path segment;
        segment.startNewSubPath (a);
        segment.lineTo (b);
        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        // The segment is stroked as 5 px dashes with 4 px gaps, and the result is filled.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, segment, dashes, 2);
        g.setColour (line.colour);
        g.fillPath (dashed);
    }

    g.setFont (lineLabelFont());
    // Labels are drawn after all lines, so they sit on top of them.
    for (const auto& [index, box] : lineLabelBoxes())
    {
        const auto& line = lines[(size_t) index];
        g.setColour (line.colour);
        g.drawText (line.label, box, juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (0xff38383a));
    // The border is drawn last, over the ends of the curve and grid.
    g.drawRect (plot, 1.0f);
}
