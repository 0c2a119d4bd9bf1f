/*
 * Draws the chart from its own copy of the result: a log-log grid over 20 Hz..5 kHz and 0.01..100
 * %, then either the prompt or the measured data. setData, clear and setMeasuring only change that
 * state and ask for a repaint, and paint reads nothing else. excludedSpans groups the points the
 * summary leaves out into runs by reason. paint shades each run, splits every curve into steps
 * between counted points and steps that touch left-out ones, and names each reason once under the
 * legend. The shading goes first, then the curves, the noise floor and the legend, and the frame
 * is drawn last, on top of all of them.
 */
#include "panels/verify/DistortionChart.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>

void DistortionChart::setData (const DistortionResult& result)
{
    data = result;
    repaint();
}

void DistortionChart::clear()
{
    data = {};
    repaint();
}

void DistortionChart::setMeasuring (bool running)
{
    // Repainting only on a change makes repeated calls with the same state cost nothing.
    if (measuring == running)
        return;
    measuring = running;
    repaint();
}

juce::String DistortionChart::promptText() const
{
    return juce::String::fromUTF8 (measuring ? "스윕 측정 중입니다 — 끝나면 전 대역 왜율이 여기에 그려집니다."
                                             : "'Start Sweep'을 눌러 측정하세요 — 스윕 한 번으로 전 대역 왜율이 나옵니다.");
}

juce::Rectangle<float> DistortionChart::plotArea (int width, int height)
{
    // This leaves 46 px on each side for the percent labels, 14 px at the top, and 34 px at the
    // bottom for the frequency labels, with each size clamped at zero. For example, a 400x300
    // component gives a plot at (46, 14) that is 308 wide and 252 high.
    return { 46.0f, 14.0f, (float) std::max (width - 92, 0), (float) std::max (std::max (height - 28, 0) - 20, 0) };
}

std::vector<DistortionChart::ExcludedSpan> DistortionChart::excludedSpans (const DistortionResult& r)
{
    std::vector<ExcludedSpan> spans;
    // Only the length both arrays share is read, so points past the shorter array are never
    // shaded.
    const size_t n = std::min (r.freqs.size(), r.pointUse.size());
    for (size_t i = 0; i < n; ++i)
    {
        const auto why = r.pointUse[i];
        if (why == DistortionPointUse::summarised)
            continue;
        // A point extends the last run only when the point just before it had the same reason, so
        // a summarised point between two equal reasons splits them. For example, [weak, weak,
        // summarised, weak, X] gives weak f0..f1, then weak f3..f3, then X f4..f4.
        if (i > 0 && r.pointUse[i - 1] == why && ! spans.empty())
            spans.back().toHz = r.freqs[i];
        else
            spans.push_back ({ r.freqs[i], r.freqs[i], why });
    }
    return spans;
}

juce::String DistortionChart::exclusionText (DistortionPointUse why)
{
    return distortionExclusionText (why);
}

void DistortionChart::paint (juce::Graphics& g)
{
    const auto plot = plotArea (getWidth(), getHeight());
    const float left = plot.getX(), top = plot.getY(), width = plot.getWidth(), height = plot.getHeight();
    // A frequency outside 20 Hz..5 kHz is pinned to the plot's left or right edge instead of being
    // drawn outside it.
    const auto x = [&] (float f) { return left + width * ChartStyle::logFraction (juce::jlimit (20.0f, 5000.0f, f), 20.0f, 5000.0f); };
    // This is inverted because screen y grows downward: 100 % lands at the top, 0.01 % at the
    // bottom, and values outside that range are clamped.
    const auto y = [&] (float v) { return top + height - height * ChartStyle::logFraction (juce::jlimit (0.01f, 100.0f, v), 0.01f, 100.0f); };

    g.fillAll (juce::Colour (0xff121214));
    g.setFont (juce::Font (9.5f));

    static const std::pair<float, const char*> freqGrid[] = { { 20.0f, "20" }, { 30.0f, "30" }, { 50.0f, "50" }, { 100.0f, "100" },
                                                              { 200.0f, "200" }, { 300.0f, "300" }, { 500.0f, "500" }, { 1000.0f, "1k" },
                                                              { 2000.0f, "2k" }, { 3000.0f, "3k" }, { 5000.0f, "5k" } };
    for (const auto& [f, label] : freqGrid)
    {
        const int xi = (int) x (f);
        // Grid lines need a plot height, but the labels are drawn even when the plot is empty.
        if (height > 0.0f)
        {
            g.setColour (juce::Colour (0x5938383a));
            g.fillRect ((float) xi, top, 1.0f, height);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (label, xi - 18, (int) (top + height) + 3, 36, 14, juce::Justification::centred);
    }

    for (const float v : { 0.01f, 0.03f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f, 100.0f })
    {
        const int yi = (int) y (v);
        if (width > 0.0f)
        {
            // The 1 % line is drawn brighter than the other lines so it can serve as a reference.
            g.setColour (juce::Colour (v == 1.0f ? 0xb238383a : 0x4c38383a));
            g.fillRect (left, (float) yi, width, 1.0f);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        // Values from 1 % up are shown as whole numbers and smaller ones with two decimals, for
        // example "30%" and "0.03%".
        const juce::String label = v >= 1.0f ? juce::String ((int) v) + "%" : juce::String (v, 2) + "%";
        g.drawText (label, 0, yi - 7, (int) left - 5, 14, juce::Justification::centredRight);
    }

    if (! data.ok)
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (13.0f));
        g.drawText (promptText(), getLocalBounds(), juce::Justification::centred, true);
    }
    else
    {
        // The points the summary leaves out lie on a shaded stretch reaching half-way (in log f)
        // to their neighbours, so even a lone one shows.
        const auto spans = excludedSpans (data);
        const auto counted = [this] (size_t i) { return distortionPointJudged (data.pointUse, i); };
        for (const auto& span : spans)
        {
            // This lookup relies on freqs being ascending, since the span's ends are values copied
            // from it.
            const auto it = std::lower_bound (data.freqs.begin(), data.freqs.end(), span.fromHz);
            const auto first = (size_t) (it - data.freqs.begin());
            const auto last = (size_t) (std::upper_bound (data.freqs.begin(), data.freqs.end(), span.toHz) - data.freqs.begin()) - 1;
            // The point half-way in log frequency is the geometric mean; for example, a neighbour
            // at 100 Hz and a run starting at 400 Hz give 200 Hz. At either end of the array, the
            // stretch stops at the point itself.
            const float lo = first > 0 ? std::sqrt (data.freqs[first - 1] * span.fromHz) : span.fromHz;
            const float hi = last + 1 < data.freqs.size() ? std::sqrt (data.freqs[last + 1] * span.toHz) : span.toHz;
            // A minimum width of 2 px keeps a run squeezed against the 5 kHz edge visible.
            const float x0 = x (lo), x1 = std::max (x (hi), x0 + 2.0f);
            g.setColour (juce::Colour (0x16ffffff));
            g.fillRect (x0, top, x1 - x0, height);
        }

        struct Curve { const std::vector<float>* values; juce::uint32 colour; float thickness; };
        const Curve curves[] = { { &data.h5Pct, 0x8cffd60a, 1.2f }, { &data.h4Pct, 0x8cbf5af2, 1.2f },
                                 { &data.h3Pct, 0xffff9f0a, 1.6f }, { &data.h2Pct, 0xff64d2ff, 1.6f },
                                 { &data.rubBuzzPct, 0xffff453a, 2.0f }, { &data.thdPct, 0xff30d158, 2.6f } };
        for (const auto& c : curves)
        {
            // A curve whose length differs from freqs is skipped entirely.
            if (c.values->size() != data.freqs.size())
                continue;
            // A step between two points the summary reads is drawn in the curve's colour; one
            // that touches a point it leaves out in grey.
            // A read point with no step to another read point (between points left out) is a
            // dot in the curve's colour: the summary's worst value may be that point.
            juce::Path path, apart, lone;
            bool hasPrevious = false, previousJoined = false;
            juce::Point<float> previous;
            size_t previousIndex = 0;
            const auto addLone = [&] (juce::Point<float> p)
            {
                const float r = c.thickness + 0.8f;
                lone.addEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
            };
            for (size_t i = 0; i < data.freqs.size(); ++i)
            {
                const float v = (*c.values)[i];
                // Zero, negative and NaN values are skipped, and the next value drawn joins
                // straight to the last one drawn, across the gap.
                if (! (v > 0.0f))
                    continue;
                const juce::Point<float> p (x (data.freqs[i]), y (v));
                bool joined = false;
                if (hasPrevious)
                {
                    joined = counted (previousIndex) && counted (i);
                    auto& into = joined ? path : apart;
                    // A new subpath starts only when the pen is not already at the previous point,
                    // so consecutive steps of one kind form a single line.
                    if (into.isEmpty() || into.getCurrentPosition() != previous)
                        into.startNewSubPath (previous);
                    into.lineTo (p);
                    // The previous point becomes a dot when it is counted but neither of its steps
                    // joined two counted points.
                    if (! joined && ! previousJoined && counted (previousIndex))
                        addLone (previous);
                }
                hasPrevious = true;
                previous = p;
                previousIndex = i;
                previousJoined = joined;
            }
            // The last drawn point has no following step, so it gets the same dot check here.
            if (hasPrevious && ! previousJoined && counted (previousIndex))
                addLone (previous);
            const juce::PathStrokeType stroke (c.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
            // The grey steps are stroked first so that the coloured ones lie over them where they
            // meet.
            g.setColour (juce::Colour (excludedColour));
            g.strokePath (apart, stroke);
            g.setColour (juce::Colour (c.colour));
            g.strokePath (path, stroke);
            g.fillPath (lone);
        }

        if (data.noiseFloorPct > 0.0f)
        {
            g.setColour (juce::Colour (0x806e6e76));
            const float yn = y (data.noiseFloorPct);
            // The dashes are 4 px on and 4 px off across the plot's width.
            for (float xs = left; xs < left + width; xs += 8.0f)
                g.drawLine (xs, yn, xs + 4.0f, yn, 1.0f);
        }

        struct Entry { const char* name; juce::uint32 colour; };
        const Entry legend[] = { { "THD", 0xff30d158 }, { "H2", 0xff64d2ff }, { "H3", 0xffff9f0a },
                                 { "H4", 0xffbf5af2 }, { "H5", 0xffffd60a }, { "Rub&Buzz", 0xffff453a } };
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        float lx = left + 8.0f;
        for (const auto& e : legend)
        {
            g.setColour (juce::Colour (e.colour));
            g.fillRect (lx, top + 6.0f, 14.0f, 3.0f);
            g.drawText (e.name, (int) lx + 18, (int) top, 70, 14, juce::Justification::centredLeft);
            // The legend advances by an estimated text width of 9 px per character plus 32 px; for
            // example, "THD" moves the next entry 59 px to the right.
            lx += 9.0f * (float) juce::String (e.name).length() + 32.0f;
        }

        // Each reason for leaving points out, named under the legend.
        float ly = top + 20.0f;
        std::vector<DistortionPointUse> named;
        for (const auto& span : spans)
        {
            // Runs that share a reason produce only one legend line.
            if (std::find (named.begin(), named.end(), span.why) != named.end())
                continue;
            named.push_back (span.why);
            g.setColour (juce::Colour (excludedColour));
            g.fillRect (left + 8.0f, ly + 6.0f, 14.0f, 3.0f);
            g.setColour (juce::Colour (0xff9a9aa2));
            g.drawText (exclusionText (span.why), (int) left + 26, (int) ly, (int) std::max (0.0f, width - 34.0f), 14,
                        juce::Justification::centredLeft, true);
            ly += 14.0f;
        }
    }

    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (plot, 1.0f);
}
