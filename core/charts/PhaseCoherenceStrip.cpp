/*
 * Draws a phase curve in degrees and, when shown, a coherence curve in a panel below it, both over
 * a 20 Hz to 20 kHz logarithmic axis. setData and clear only store the vectors and repaint; paint
 * recomputes both panels from the current size on each call. curvePoints turns each value's bin
 * index into Hz and xForFrequency turns Hz into x, after which paint strokes the phase and fills
 * the coherence. boundsWithPanelsAt lets an owner place the strip so its panels span the same x
 * range as the plot of a chart above it.
 */
#include "core/charts/PhaseCoherenceStrip.h"
#include "core/charts/SpectrumDisplay.h"

#include "core/charts/ChartStyle.h"

#include <cmath>

PhaseCoherenceStrip::PhaseCoherenceStrip() = default;
PhaseCoherenceStrip::~PhaseCoherenceStrip() = default;

void PhaseCoherenceStrip::setData (const std::vector<float>& phaseDegrees, const std::vector<float>& coherenceValues,
                                   double rate)
{
    phaseDeg = phaseDegrees;
    coherence = coherenceValues;
    // A rate of 0 or below becomes 48000, so curvePoints never works with a zero or negative bin
    // width.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    repaint();
}

void PhaseCoherenceStrip::clear()
{
    phaseDeg.clear();
    coherence.clear();
    repaint();
}

void PhaseCoherenceStrip::setShowCoherence (bool show)
{
    showCoherence = show;
    // Panels are derived from the size at each paint, so the switch takes effect on the repaint
    // that follows.
    resized();
    repaint();
}

//==============================================================================
juce::Rectangle<int> PhaseCoherenceStrip::boundsWithPanelsAt (juce::Rectangle<int> row, int left, int right) noexcept
{
    // The strip starts panelLeft before left so its panels begin exactly at left, and ends
    // panelRightMargin past right. With left 52 and right 500 it spans 10 to 504, giving panels
    // 494 - 42 - 4 = 448 px wide, which is 500 - 52. jmax stops the width going negative when
    // right is left of left.
    return row.withLeft (left - panelLeft).withRight (juce::jmax (left - panelLeft, right + panelRightMargin));
}

juce::Rectangle<int> PhaseCoherenceStrip::boundsWithPanelsAt (juce::Rectangle<int> row, const SpectrumDisplay& chartAbove) noexcept
{
    // The plot area is in the chart's own pixels; adding the chart's position moves it into the
    // parent's frame, the same one row is in, rounded outward to whole pixels.
    const auto plot = chartAbove.getPlotArea().getSmallestIntegerContainer() + chartAbove.getPosition();
    return boundsWithPanelsAt (row, plot.getX(), plot.getRight());
}

juce::Rectangle<int> PhaseCoherenceStrip::getPhasePanel() const noexcept
{
    const auto w = juce::jmax (0, getWidth() - panelLeft - panelRightMargin), h = getHeight();

    // Without coherence the phase panel takes all but 18 px at the bottom, where the frequency
    // labels go.
    if (! showCoherence)
        return { panelLeft, 2, w, juce::jmax (0, h - 18) };

    // Strip height 120: phase panel from y 2, 56 px high, bottom at 58.
    return { panelLeft, 2, w, juce::jmax (0, juce::jmin (juce::jmax (0, h - 4), h / 2 - 4)) };
}

juce::Rectangle<int> PhaseCoherenceStrip::getCoherencePanel() const noexcept
{
    if (! showCoherence)
        return {};

    const auto w = juce::jmax (0, getWidth() - panelLeft - panelRightMargin), h = getHeight();
    // With h 120, hc is 46, so the panel runs from 72 to 118, leaving a 14 px gap under the phase
    // panel for the frequency labels.
    const auto hc = juce::jmax (0, juce::jmin (juce::jmax (0, h - 4), h / 2 - 14));
    return { panelLeft, h - 2 - hc, w, hc };
}

float PhaseCoherenceStrip::xForFrequency (juce::Rectangle<int> panel, float hz) const noexcept
{
    // 0 Hz and below go to the panel's left edge instead of into a logarithm.
    if (hz <= 0.0f)
        return (float) panel.getX();

    const auto t = ChartStyle::logFraction (hz, freqMin, freqMax);
    // Limiting t pins frequencies outside freqMin..freqMax to the panel's edges.
    return (float) panel.getX() + (float) panel.getWidth() * juce::jlimit (0.0f, 1.0f, t);
}

float PhaseCoherenceStrip::yForPhase (float degrees) const noexcept
{
    const auto panel = getPhasePanel();
    // With the panel at y 2 and 56 px high: -180 at 58, 0 at 30, +180 at 2; phases beyond ±180
    // land outside the panel.
    return (float) panel.getBottom() - (degrees + 180.0f) / 360.0f * (float) panel.getHeight();
}

float PhaseCoherenceStrip::yForCoherence (float value) const noexcept
{
    const auto panel = getCoherencePanel();
    // jlimit would pass a NaN through, so NaN is mapped to 0 first and every coherence y stays
    // inside the panel.
    const auto c = std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
    return (float) panel.getBottom() - (float) panel.getHeight() * c;
}

std::vector<juce::Point<float>> PhaseCoherenceStrip::curvePoints (const std::vector<float>& values,
                                                                  juce::Rectangle<int> panel, bool isPhase) const
{
    std::vector<juce::Point<float>> points;
    const auto n = values.size();

    // One value has no spacing to place it by; an empty panel has no room.
    if (n < 2 || panel.isEmpty())
        return points;

    // 1024 values at 48000 Hz give 23.4375 Hz per bin: bin 0 (0 Hz) is skipped, bin 1 at about
    // 23.4 Hz is the first point, and bins from 854 up lie above 20 kHz and are dropped.
    const double binHz = sampleRate / (2.0 * (double) n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto hz = (float) ((double) i * binHz);

        if (hz < freqMin || hz > freqMax)
            continue;

        const auto y = isPhase ? yForPhase (values[i]) : yForCoherence (values[i]);

        // Phase y is not limited, so a NaN or infinite phase gives a non-finite y; those points
        // are left out and the line joins their neighbours.
        if (std::isfinite (y))
            points.push_back ({ xForFrequency (panel, hz), y });
    }

    return points;
}

//==============================================================================
void PhaseCoherenceStrip::drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<int> panel, bool withLabels,
                                             float labelTop) const
{
    const auto font = ChartStyle::monoFont (8.5f);
    g.setFont (font);

    std::vector<ChartStyle::TextLabel> labels;
    for (auto hz : ChartStyle::majorGridFrequencies())
    {
        if (hz < freqMin || hz > freqMax)
            continue;

        const auto x = (float) (int) xForFrequency (panel, hz);

        // A panel with no height still gets its labels, just no lines.
        if (panel.getHeight() > 0)
        {
            g.setColour (juce::Colour (0x14ffffffu));
            g.fillRect (x, (float) panel.getY(), 1.0f, (float) panel.getHeight());
        }

        if (withLabels)
            labels.push_back ({ ChartStyle::frequencyGridLabel (hz), { x - 16.0f, labelTop, 32.0f, 12.0f } });
    }
    // The last one stands on the panel's right edge: kept inside the strip.
    g.setColour (ChartStyle::dimText);
    ChartStyle::drawLabels (g, ChartStyle::keptInside (font, labels, getLocalBounds().toFloat(), 2.0f));

    g.setColour (ChartStyle::plotOutline);
    g.drawRect (panel, 1);
}

void PhaseCoherenceStrip::paint (juce::Graphics& g)
{
    const auto phasePanel = getPhasePanel();
    const auto coherencePanel = getCoherencePanel();

    g.fillAll (ChartStyle::background);
    g.setColour (ChartStyle::plotFill);
    g.fillRect (phasePanel);

    if (showCoherence)
        g.fillRect (coherencePanel);

    const auto labelFont = ChartStyle::monoFont (8.5f);
    g.setFont (labelFont);

    std::vector<ChartStyle::TextLabel> degreeLabels;
    for (const auto degrees : { -180, -90, 0, 90, 180 })
    {
        // The 0 degree line is drawn brighter than the other four.
        const auto y = (float) (int) yForPhase ((float) degrees);

        if (phasePanel.getWidth() > 0)
        {
            g.setColour (juce::Colour (degrees == 0 ? 0x28ffffffu : 0x14ffffffu));
            g.fillRect ((float) phasePanel.getX(), y, (float) phasePanel.getWidth(), 1.0f);
        }

        // Right-justified in a 38 px column, which fits inside the 42 px left of the panels.
        degreeLabels.push_back ({ juce::String (degrees), { 0.0f, y - 6.0f, 38.0f, 12.0f }, juce::Justification::centredRight });
    }
    // 180 stands on the panel's top edge: kept inside the strip.
    g.setColour (ChartStyle::dimText);
    ChartStyle::drawLabels (g, ChartStyle::keptInside (labelFont, degreeLabels, getLocalBounds().toFloat(), 1.0f));

    // With both panels the frequency labels sit in the gap under the phase
    // panel; below the coherence panel they would fall outside the strip.
    drawFrequencyGrid (g, phasePanel, true, (float) phasePanel.getBottom() + 2.0f);

    const auto phasePoints = curvePoints (phaseDeg, phasePanel, true);

    if (! phasePoints.empty())
    {
        juce::Path path;
        path.startNewSubPath (phasePoints.front());

        for (size_t i = 1; i < phasePoints.size(); ++i)
            path.lineTo (phasePoints[i]);

        g.setColour (juce::Colour (0xffffd60au));
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    const auto titleFont = juce::Font (9.5f, juce::Font::bold);
    // Both titles end at w + 38 (for coherence, 42 + w - 64 + 60), which is 4 px inside the
    // panel's right edge at 42 + w.
    const auto w = (float) phasePanel.getWidth();

    if (showCoherence)
    {
        g.setFont (ChartStyle::monoFont (8.5f));

        for (const auto value : { 0.0f, 0.5f, 1.0f })
        {
            const auto y = (float) (int) yForCoherence (value);
            g.setColour (juce::Colour (0x14ffffffu));
            g.fillRect ((float) coherencePanel.getX(), y, (float) coherencePanel.getWidth(), 1.0f);
            g.setColour (ChartStyle::dimText);
            g.drawText (juce::String (value, 1), juce::Rectangle<float> (0.0f, y - 6.0f, 38.0f, 12.0f),
                        juce::Justification::centredRight, true);
        }

        if (! coherencePanel.isEmpty())
        {
            const float dashes[] = { 4.0f, 3.0f };
            const auto y = yForCoherence (0.7f);
            g.setColour (juce::Colour (0x80f87171u));
            g.drawDashedLine ({ (float) coherencePanel.getX(), y, (float) coherencePanel.getRight(), y }, dashes, 2, 1.0f);
        }

        // Lines only here; this panel's frequency labels were already placed under the phase
        // panel.
        drawFrequencyGrid (g, coherencePanel, false, 0.0f);

        const auto points = curvePoints (coherence, coherencePanel, false);

        if (! points.empty())
        {
            const auto bottom = (float) coherencePanel.getBottom();
            juce::Path area;
            // Starting and ending on the panel bottom makes the fill cover everything under the
            // coherence curve.
            area.startNewSubPath (points.front().x, bottom);

            for (const auto& p : points)
                area.lineTo (p);

            area.lineTo (points.back().x, bottom);
            area.closeSubPath();
            g.setColour (juce::Colour (0x5934d399u));
            g.fillPath (area);
        }

        g.setFont (titleFont);
        g.setColour (ChartStyle::secondaryText);
        g.drawText ("Phase", juce::Rectangle<float> (w - 2.0f, 4.0f, 40.0f, 12.0f), juce::Justification::centredRight, true);
        g.drawText ("Coherence", juce::Rectangle<float> (42.0f + w - 64.0f, (float) coherencePanel.getY() + 2.0f, 60.0f, 12.0f),
                    juce::Justification::centredRight, true);
        // Returning here keeps the single-panel title below from being drawn a second time.
        return;
    }

    g.setFont (titleFont);
    g.setColour (ChartStyle::secondaryText);
    g.drawText ("Phase", juce::Rectangle<float> (w - 2.0f, 4.0f, 40.0f, 12.0f), juce::Justification::centredRight, true);
}
