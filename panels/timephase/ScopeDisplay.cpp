/*
 * Paints the oscilloscope screen from data that other code pushes in. pushTraces adds one window
 * per channel, and a CH1/CH2 math window when both have the same length, to histories capped at
 * maxHistory. paint then draws its layers in a fixed order: a cached background and grid, the
 * traces and snapshots, the trigger line, the zero markers, the cursors and the CH1 scale labels.
 * All vertical placement goes through valueToY, which maps eight divisions onto the plot height.
 * The mouse moves the two vertical cursors, and the wheel moves the trigger level stored here.
 */
#include "panels/timephase/ScopeDisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 backgroundColour = 0xff000000;
constexpr juce::uint32 plotColour = 0xff121214;
constexpr juce::uint32 minorGridColour = 0x10ffffff;
constexpr juce::uint32 majorGridColour = 0x20ffffff;
constexpr juce::uint32 axesColour = 0x40ffffff;
constexpr juce::uint32 frameColour = 0x9938383a;
constexpr juce::uint32 ch1Colour = 0xff64d2ff;
constexpr juce::uint32 ch2Colour = 0xffffd60a;
constexpr juce::uint32 mathColour = 0xffa78bfa;
constexpr juce::uint32 triggerLineColour = 0xaaf59e0b;
constexpr juce::uint32 triggerMarkerColour = 0xffff9f0a;
constexpr juce::uint32 cursorColour = 0x80ffffff;
constexpr juce::uint32 scaleLabelColour = 0xff6e6e76;

juce::Colour withOpacity (juce::uint32 argb, float opacity)
{
    // Only the alpha byte is replaced, and opacity is clamped to 0..1. Example: 0.25 gives alpha
    // 64.
    const int alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
    return juce::Colour ((argb & 0x00ffffffu) | (static_cast<juce::uint32> (alpha) << 24));
}

void pushWindow (std::deque<std::vector<float>>& history, std::vector<float> window)
{
    history.push_back (std::move (window));
    // The oldest windows are dropped first, so at most maxHistory windows remain.
    while (history.size() > static_cast<size_t> (ScopeDisplay::maxHistory))
        history.pop_front();
}

void fillTriangle (juce::Graphics& g, float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    g.fillPath (p);
}
} // namespace

ScopeDisplay::ScopeDisplay()
{
    // paint() covers every pixel.
    setOpaque (true);
}

ScopeDisplay::~ScopeDisplay() = default;

//==============================================================================
juce::Rectangle<int> ScopeDisplay::getPlotArea (int width, int height) noexcept
{
    // The plot leaves 40 px on each side for markers and labels, 8 px above and 28 px below.
    // Example: an 800 x 400 component gives {40, 8, 720, 364}.
    return { 40, 8, std::max (0, width - 80), std::max (0, height - 36) };
}

float ScopeDisplay::valueToY (float v, float voltsPerDiv, float position, juce::Rectangle<int> plot) noexcept
{
    const float cy = static_cast<float> (plot.getY() + plot.getHeight() / 2);
    // The plot height spans eight divisions, and position is added in the same units as v.
    // Example: a height of 400 at 0.5 per division gives 100 px per unit, so v = 1 lies 100 px, or
    // two divisions, above the centre.
    return cy - (position + v) * static_cast<float> (plot.getHeight()) / (voltsPerDiv * 8.0f);
}

juce::Path ScopeDisplay::buildTracePath (const std::vector<float>& window, juce::Rectangle<int> plot,
                                         float voltsPerDiv, float position)
{
    juce::Path path;
    const size_t n = window.size();
    if (n == 0)
        return path;

    // Every step-th sample is taken, so a window longer than pointsPerTrace is thinned to about
    // that many points, and a shorter window keeps every sample.
    const size_t step = std::max<size_t> (1, n / static_cast<size_t> (pointsPerTrace));
    const float left = static_cast<float> (plot.getX());
    const float width = static_cast<float> (plot.getWidth());
    // Points may reach 2 px past the plot before being clamped, so a clipped trace runs flat just
    // outside the frame.
    const float top = static_cast<float> (plot.getY() - 2);
    const float bottom = static_cast<float> (plot.getBottom() + 2);

    // Room for three entries for each point the loop adds.
    path.preallocateSpace (static_cast<int> (3 * (n / step + 1)));
    for (size_t i = 0; i < n; i += step)
    {
        const float x = left + static_cast<float> (i) / static_cast<float> (n) * width;
        const float y = std::clamp (valueToY (window[i], voltsPerDiv, position, plot), top, bottom);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

//==============================================================================
void ScopeDisplay::pushTraces (const std::vector<float>& ch1, const std::vector<float>& ch2)
{
    // An empty window leaves that channel's history as it was, so its last trace stays on screen.
    if (! ch1.empty())
        pushWindow (ch1History, ch1);
    if (! ch2.empty())
        pushWindow (ch2History, ch2);

    // The math window is built only when both windows have the same length. Mode 0 is CH1 - CH2,
    // mode 1 is the sum, and any other mode is the product.
    if (mathOn && ! ch1.empty() && ch1.size() == ch2.size())
    {
        std::vector<float> math (ch1.size());
        for (size_t i = 0; i < ch1.size(); ++i)
            math[i] = mathMode == 0 ? ch1[i] - ch2[i]
                    : mathMode == 1 ? ch1[i] + ch2[i]
                                    : ch1[i] * ch2[i];
        pushWindow (mathHistory, std::move (math));
    }

    repaint();
}

void ScopeDisplay::clear()
{
    // Snapshots are kept; only setSnapshots replaces them.
    ch1History.clear();
    ch2History.clear();
    mathHistory.clear();
    repaint();
}

void ScopeDisplay::setPersistence (bool shouldPersist)
{
    persistence = shouldPersist;
    // Turning persistence off drops the faded history as well, not just the way it is drawn.
    if (! shouldPersist)
        clear();
}

void ScopeDisplay::setSnapshots (const std::vector<Snapshot>& newSnapshots)
{
    // The display keeps its own copy, so the caller's vector may change afterwards.
    snapshots = newSnapshots;
    repaint();
}

//==============================================================================
void ScopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! cursorsOn)
        return;

    const auto plot = getPlotArea();
    const float w = static_cast<float> (plot.getWidth());
    const float x = e.position.x;
    // 40 is the plot's left edge from getPlotArea. Cursor positions are stored as fractions of the
    // plot width.
    const float toSecond = std::abs (x - (cursorX2 * w + 40.0f));
    const float toFirst = std::abs (x - (cursorX1 * w + 40.0f));
    // Picks the cursor nearer to the click. A tie goes to the second cursor.
    dragCursor = toSecond <= toFirst ? 1 : 0;
}

void ScopeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    if (! cursorsOn || dragCursor < 0 || plot.getWidth() <= 0)
        return;

    // Converts the pointer x to a fraction of the plot width, clamped so the cursor stays inside
    // the plot.
    const float v = std::clamp ((e.position.x - 40.0f) / static_cast<float> (plot.getWidth()), 0.0f, 1.0f);
    (dragCursor == 0 ? cursorX1 : cursorX2) = v;
    repaint();
}

void ScopeDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each unit of wheel delta moves the level by 0.05, within -1..1. The level is kept in this
    // component and drawn on the CH1 scale.
    triggerLevel = std::clamp (triggerLevel + 0.05f * wheel.deltaY, -1.0f, 1.0f);
    repaint();
}

//==============================================================================
void ScopeDisplay::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();

    // Each layer covers the ones before it, so the traces lie on the grid and the markers, cursors
    // and labels lie on the traces.
    drawBackground (g, plot);
    drawTraces (g, plot);
    drawTriggerLevel (g, plot);
    drawZeroMarkers (g, plot);
    drawCursors (g, plot);
    drawScaleLabels (g, plot);
}

void ScopeDisplay::drawBackground (juce::Graphics& g, juce::Rectangle<int> plot)
{
    // Drawn at the screen's pixel scale, so the cached lines stay as sharp as drawn ones.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;
    // The cache is rebuilt only when the physical size changes. Example: 800 x 400 at scale 2
    // gives a 1600 x 800 image. The plot area depends only on the component size, so it cannot go
    // stale while the size is unchanged.
    if (backgroundCache.getWidth() != w || backgroundCache.getHeight() != h)
    {
        backgroundCache = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics cached (backgroundCache);
        // Lets the grid be drawn in logical coordinates while filling the full-resolution image.
        cached.addTransform (juce::AffineTransform::scale ((float) w / (float) getWidth(), (float) h / (float) getHeight()));
        cached.fillAll (juce::Colour (backgroundColour));
        cached.setColour (juce::Colour (plotColour));
        cached.fillRect (plot);
        drawGrid (cached, plot);
    }
    g.drawImage (backgroundCache, getLocalBounds().toFloat());
}

void ScopeDisplay::drawGrid (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    const int x0 = plot.getX(), y0 = plot.getY(), w = plot.getWidth(), h = plot.getHeight();
    const float wf = static_cast<float> (w), hf = static_cast<float> (h);

    auto drawLines = [&] (juce::uint32 colour, int columns, int rows)
    {
        g.setColour (juce::Colour (colour));
        if (h > 0)
            for (int i = 1; i < columns; ++i)
                g.fillRect (static_cast<int> (static_cast<float> (i) * wf / static_cast<float> (columns) + static_cast<float> (x0)), y0, 1, h);
        if (w > 0)
            for (int i = 1; i < rows; ++i)
                g.fillRect (x0, static_cast<int> (static_cast<float> (i) * hf / static_cast<float> (rows) + static_cast<float> (y0)), w, 1);
    };

    // The major lines are the 10 horizontal by 8 vertical divisions. The minor lines split each
    // division into five in both directions.
    drawLines (minorGridColour, 50, 40);
    drawLines (majorGridColour, 10, 8);

    g.setColour (juce::Colour (axesColour));
    // Centre axes at half the plot, using integer division, matching the centre row in valueToY.
    g.fillRect (x0, y0 + h / 2, w, 1);
    g.fillRect (x0 + w / 2, y0, 1, h);

    g.setColour (juce::Colour (frameColour));
    g.drawRect (plot, 1);
}

void ScopeDisplay::drawWindow (juce::Graphics& g, juce::Rectangle<int> plot, const std::vector<float>& window,
                               float voltsPerDiv, float position, float thickness)
{
    const size_t n = window.size();
    const int w = plot.getWidth();
    if (n < 2 || w <= 0)
        return;

    // Sample i lies at x = left + i / n * w; pixel column k holds the samples from k n / w on.
    if (sampleIndices.size() != n)
    {
        // sampleIndices holds 0, 1, 2 and so on, and serves as the x values of the samples.
        sampleIndices.resize (n);
        for (size_t i = 0; i < n; ++i)
            sampleIndices[i] = static_cast<float> (i);
        // The column edges depend on n, so a new length also forces them to be rebuilt.
        columnEdges.clear();
    }
    if (columnEdges.size() != static_cast<size_t> (w) + 1)
    {
        columnEdges.resize (static_cast<size_t> (w) + 1);
        for (int k = 0; k <= w; ++k)
            columnEdges[static_cast<size_t> (k)] = static_cast<float> (static_cast<double> (k) * static_cast<double> (n) / w);
        // Infinite outer edges give every sample a column, even at the ends.
        columnEdges.front() = -std::numeric_limits<float>::infinity();
        columnEdges.back() = std::numeric_limits<float>::infinity();
    }

    const float left = static_cast<float> (plot.getX());
    const float xScale = static_cast<float> (w) / static_cast<float> (n);
    const float top = static_cast<float> (plot.getY() - 2);
    const float bottom = static_cast<float> (plot.getBottom() + 2);
    const auto xOf = [left, xScale] (float i) { return left + i * xScale; };
    const auto rowOf = [=] (float v) { return std::clamp (valueToY (v, voltsPerDiv, position, plot), top, bottom); };

    ColumnCurve::Style style;
    style.stroke = juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
    style.curvedJoins = false;
    // Reduced with an infinite tolerance and drawn against the column edges, with the same clamped
    // row mapping as buildTracePath.
    const auto reduction = ColumnCurve::reduce (sampleIndices, window, std::numeric_limits<float>::infinity());
    ColumnCurve::draw (g, sampleIndices, window, reduction, columnEdges, plot.getX(), xOf, rowOf, style);
}

void ScopeDisplay::drawTraces (juce::Graphics& g, juce::Rectangle<int> plot)
{
    struct Channel
    {
        const std::deque<std::vector<float>>& history;
        juce::uint32 colour;
        float voltsPerDiv, position;
        bool drawn;
    };

    const Channel channels[] = { { ch1History, ch1Colour, ch1VoltsPerDiv, ch1Position, ch1On },
                                 { ch2History, ch2Colour, ch2VoltsPerDiv, ch2Position, ch2On },
                                 { mathHistory, mathColour, mathVoltsPerDiv, 0.0f, mathOn } };

    // Drawn per pixel column, so the cost follows the plot's width, not the window's length.
    for (const auto& ch : channels)
    {
        if (! ch.drawn)
            continue;

        // Without persistence only the newest window shows; with it the older ones fade.
        const size_t n = ch.history.size();
        // max(n, 1) - 1 starts at the newest window, and at 0 for an empty history, where the loop
        // then does nothing.
        for (size_t i = persistence ? 0 : std::max<size_t> (n, 1) - 1; i < n; ++i)
        {
            const bool newest = i + 1 == n;
            // Older windows fade by age. Example: with four windows the opacities are 0.125, 0.25,
            // 0.375, and 1.0 for the newest, which is also drawn thicker.
            const float opacity = newest ? 1.0f : static_cast<float> (i + 1) / static_cast<float> (n) * 0.5f;
            g.setColour (withOpacity (ch.colour, opacity));
            drawWindow (g, plot, ch.history[i], ch.voltsPerDiv, ch.position, newest ? 2.0f : 1.0f);
        }
    }

    for (const auto& snap : snapshots)
    {
        if (snap.ch1.empty())
            continue;
        // Snapshots keep their own hue at a fixed alpha of 0xbf. They are drawn on the CH1 scale
        // whether or not CH1 is shown.
        g.setColour (juce::Colour ((snap.colour & 0x00ffffffu) | 0xbf000000u));
        drawWindow (g, plot, snap.ch1, ch1VoltsPerDiv, ch1Position, 1.5f);
    }
}

void ScopeDisplay::drawTriggerLevel (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    // Uses the CH1 scale and is clamped to the plot edges, unlike the traces, which may run 2 px
    // beyond them.
    const float t = std::clamp (valueToY (triggerLevel, ch1VoltsPerDiv, ch1Position, plot),
                                static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));
    if (plot.getWidth() > 0)
    {
        g.setColour (juce::Colour (triggerLineColour));
        g.fillRect (plot.getX(), static_cast<int> (t), plot.getWidth(), 1);
    }

    g.setColour (juce::Colour (triggerMarkerColour));
    // The marker sits in the left margin, and its tip reaches 8 px into the plot.
    fillTriangle (g, 38.0f, t - 5.0f, 38.0f, t + 5.0f, 48.0f, t);
}

void ScopeDisplay::drawZeroMarkers (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    if (ch1On)
        drawZeroMarker (g, plot, ch1VoltsPerDiv, ch1Position, ch1Colour);
    if (ch2On)
        drawZeroMarker (g, plot, ch2VoltsPerDiv, ch2Position, ch2Colour);
}

void ScopeDisplay::drawZeroMarker (juce::Graphics& g, juce::Rectangle<int> plot, float voltsPerDiv,
                                   float position, juce::uint32 colour) const
{
    const float z = std::clamp (valueToY (0.0f, voltsPerDiv, position, plot),
                                static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));
    const float right = static_cast<float> (plot.getRight());
    g.setColour (juce::Colour (colour));
    // The marker points left into the plot from just past its right edge, and is clamped so an
    // off-scale zero stays on the border.
    fillTriangle (g, right + 2.0f, z - 5.0f, right + 2.0f, z + 5.0f, right - 8.0f, z);
}

void ScopeDisplay::drawCursors (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    if (! cursorsOn)
        return;

    const float w = static_cast<float> (plot.getWidth());
    g.setColour (juce::Colour (cursorColour));
    for (float cx : { cursorX1, cursorX2 })
        g.fillRect (static_cast<int> (cx * w + 40.0f), plot.getY(), 1, plot.getHeight());
    for (float cy : { cursorY1, cursorY2 })
        g.fillRect (plot.getX(), static_cast<int> (valueToY (cy, ch1VoltsPerDiv, ch1Position, plot)), plot.getWidth(), 1);
}

void ScopeDisplay::drawScaleLabels (juce::Graphics& g, juce::Rectangle<int> plot) const
{
    g.setColour (juce::Colour (scaleLabelColour));
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain));

    for (int k = -4; k <= 4; ++k)
    {
        const float value = static_cast<float> (k) * ch1VoltsPerDiv;
        const float r = valueToY (value, ch1VoltsPerDiv, ch1Position, plot);
        // Labels whose division line falls outside the plot are skipped. Example: at 0.5 per
        // division with position 0.5, k = 4 maps to 2.5, which is 0.625 of the height above
        // centre, so it is skipped.
        if (r < static_cast<float> (plot.getY()) || r > static_cast<float> (plot.getBottom()))
            continue;
        // The text is right-aligned in the 38 px margin and centred on its division line, with two
        // decimals.
        g.drawText (juce::String (static_cast<double> (value), 2),
                    juce::Rectangle<int> (0, static_cast<int> (r) - 7, 38, 14),
                    juce::Justification::centredRight, true);
    }
}
