#include "panels/timephase/SweepChart.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 backgroundColour = 0xff080e18;
constexpr juce::uint32 plotColour = 0xff06101e;
constexpr juce::uint32 gridColour = 0x14ffffff;
constexpr juce::uint32 gridStrongColour = 0x38ffffff;
constexpr juce::uint32 axisLabelColour = 0xff4a6a90;
constexpr juce::uint32 frameColour = 0xff1e3050;
constexpr juce::uint32 buttonTextColour = 0xffc0d0e8;
constexpr juce::uint32 buttonColour = 0x30ffffff;
constexpr juce::uint32 titleColour = 0xb2c0d0e8;
constexpr juce::uint32 hintColour = 0x4c4a6a90;

constexpr float maxHz = 25000.0f;
// A phase step larger than this between two points is a wrap, not a line to draw.
constexpr float phaseWrapDegrees = 160.0f;
constexpr float minHz = 10.0f;
// The magnitude view's usual dB range, and the deepest its held range goes: a stop band
// far below that is noise, and would squeeze every passband into a few pixels.
constexpr float usualBottomDb = -40.0f, usualTopDb = 20.0f, heldFloorDb = -100.0f;
// No measured response lies this far above its 1 kHz level; a value past it is no level.
constexpr float heldCeilingDb = 200.0f;

struct YLimits
{
    float span, lowest, highestMin, highestMax;
};

// Only phase wraps; other curves are drawn unbroken.
float wrapStepFor (SweepChart::Mode m)
{
    return m == SweepChart::Phase ? phaseWrapDegrees : std::numeric_limits<float>::infinity();
}

const char* const titles[] = { "Impulse", "Frequency", "Phase" };
juce::Font titleFont() { return juce::Font (10.0f); }
constexpr float titleRowHeight = 12.0f;
constexpr float noteGap = 10.0f;   // between a note and the title in one row
constexpr const char* hintText = "Wheel:zoom  Drag:pan  DblClick:reset";
constexpr float hintX = 92.0f;
juce::Font hintFont() { return juce::Font (7.5f); }

YLimits yLimitsFor (SweepChart::Mode m)
{
    switch (m)
    {
        case SweepChart::Frequency: return { 5.0f, -100.0f, 35.0f, 40.0f };
        case SweepChart::Phase:     return { 20.0f, -220.0f, 180.0f, 220.0f };
        case SweepChart::Impulse:   break;
    }
    return { 0.2f, -2.0f, 1.8f, 2.0f };
}
} // namespace

SweepChart::SweepChart()
{
    auto setUp = [this] (juce::TextButton& b, std::function<void()> onClick)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
        b.onClick = std::move (onClick);
        addAndMakeVisible (b);
    };
    setUp (zoomInX, [this] { zoomX (0.8f); });
    setUp (zoomOutX, [this] { zoomX (1.25f); });
    setUp (zoomInY, [this] { zoomY (0.8f); });
    setUp (zoomOutY, [this] { zoomY (1.25f); });
    resetView();
    measureTitle();
}

//==============================================================================
void SweepChart::setMode (Mode newMode)
{
    mode = newMode;
    measureTitle();
    for (const auto& entry : curves)
        reductions[entry.first] = ColumnCurve::reduce (entry.second.xs, entry.second.ys, wrapStepFor (mode));
    resetView();
    repaint();
}

void SweepChart::setNote (const juce::String& text)
{
    note = text;
    noteWidth = note.isEmpty() ? 0.0f : std::ceil (titleFont().getStringWidthFloat (note));
    repaint();
}

void SweepChart::clearCurves()
{
    curves.clear();
    reductions.clear();
    holdCurves();
    repaint();
}

void SweepChart::setCurve (const juce::String& id, const Curve& curve)
{
    curves[id] = curve;
    reductions[id] = ColumnCurve::reduce (curve.xs, curve.ys, wrapStepFor (mode));
    holdCurves();
    repaint();
}

void SweepChart::setCurves (const std::map<juce::String, Curve>& newCurves)
{
    curves = newCurves;
    reductions.clear();
    for (const auto& entry : curves)
        reductions[entry.first] = ColumnCurve::reduce (entry.second.xs, entry.second.ys, wrapStepFor (mode));
    holdCurves();
    repaint();
}

std::pair<float, float> SweepChart::heldRange() const
{
    std::vector<float> levels, depths;
    for (const auto& entry : curves)
    {
        const auto& c = entry.second;
        if (! c.visible)
            continue;
        for (size_t i = 0; i < std::min (c.xs.size(), c.ys.size()); ++i)
            if (c.xs[i] >= 20.0f && c.xs[i] <= 20000.0f)
            {
                levels.push_back (c.ys[i]);
                depths.push_back (-c.ys[i]);
            }
    }
    const float top = std::min (ChartStyle::dbTopHolding (levels, usualTopDb), heldCeilingDb);
    // The bottom held alike, in steps of 10 dB as the grid is drawn.
    const float bottom = 10.0f * std::floor (-ChartStyle::dbTopHolding (depths, -usualBottomDb) / 10.0f);
    return { std::max (bottom, heldFloorDb), top };
}

void SweepChart::holdCurves()
{
    if (mode != Frequency)
        return;
    const auto range = heldRange();
    if (range == held)
        return;
    held = range;
    yMin = held.first;
    yMax = held.second;
    clampView();
}

void SweepChart::setChannelVisible (const juce::String& id, bool visible)
{
    auto it = curves.find (id);
    if (it == curves.end())
        return;
    it->second.visible = visible;
    holdCurves();
    repaint();
}

void SweepChart::showTimeRange (float lo, float hi)
{
    if (mode != Impulse || (lo >= xMin && hi <= xMax))
        return;

    constexpr float halfDefaultSpan = 42.5f;
    const float c = (lo + hi) / 2.0f;
    const float h = std::max ((hi - lo) / 2.0f + halfDefaultSpan, halfDefaultSpan);
    xMin = c - h;
    xMax = c + h;
    clampView();
    repaint();
}

void SweepChart::resetView()
{
    switch (mode)
    {
        case Frequency:
            held = heldRange();
            xMin = 20.0f; xMax = 20000.0f; yMin = held.first; yMax = held.second;
            break;
        case Phase:     xMin = 20.0f; xMax = 20000.0f; yMin = -180.0f; yMax = 180.0f; break;
        case Impulse:   xMin = -5.0f; xMax = 80.0f;    yMin = -1.2f;   yMax = 1.2f;   break;
    }
}

juce::Rectangle<int> SweepChart::getPlotArea() const
{
    return { 44, 4, std::max (0, getWidth() - 48), std::max (0, getHeight() - 22) };
}

//==============================================================================
void SweepChart::zoomX (float f)
{
    if (mode == Impulse)
    {
        const float c = (xMin + xMax) / 2.0f;
        const float half = (xMax - xMin) * f / 2.0f;
        xMin = c - half;
        xMax = c + half;
    }
    else
    {
        const float g = std::sqrt (xMin * xMax);
        xMin = std::max (g / std::pow (g / xMin, f), minHz);
        xMax = std::min (g * std::pow (xMax / g, f), maxHz);
    }
    clampView();
    repaint();
}

void SweepChart::zoomY (float f)
{
    const float c = (yMin + yMax) / 2.0f;
    const float half = (yMax - yMin) * f / 2.0f;
    yMin = c - half;
    yMax = c + half;
    clampView();
    repaint();
}

void SweepChart::clampView()
{
    if (mode == Impulse)
    {
        if (xMax - xMin < 2.0f)
            xMax = xMin + 2.0f;
        xMin = juce::jlimit (-2000.0f, 9000.0f, xMin);
        xMax = xMax < xMin + 2.0f ? xMin + 2.0f : std::min (xMax, 10000.0f);
    }
    else
    {
        const float candidate = xMax < 1.05f * xMin ? 1.05f * xMin : xMax;
        xMin = juce::jlimit (minHz, 24000.0f, xMin);
        // The upper bound never passes 25 kHz, even if that leaves less than
        // the 1.05 ratio at the very top (24000..25000).
        xMax = std::min (std::max (candidate, 1.05f * xMin), maxHz);
    }

    auto lim = yLimitsFor (mode);
    if (mode == Frequency)
    {
        // The limits keep their distance from a held range that lies past the usual one.
        lim.highestMax = std::max (lim.highestMax, held.second + (lim.highestMax - usualTopDb));
        lim.highestMin = lim.highestMax - lim.span;
        lim.lowest = std::min (lim.lowest, held.first + (lim.lowest - usualBottomDb));
    }
    if (yMax - yMin < lim.span)
        yMax = yMin + lim.span;
    yMin = juce::jlimit (lim.lowest, lim.highestMin, yMin);
    yMax = yMax < yMin + lim.span ? yMin + lim.span : std::min (yMax, lim.highestMax);

    includeValue (yMin, yMax, 0.0f);
}

void SweepChart::includeValue (float& lo, float& hi, float v)
{
    if (v < lo)
    {
        hi = hi - lo + v;
        lo = v;
    }
    else if (v > hi)
    {
        lo = v - (hi - lo);
        hi = v;
    }
}

float SweepChart::xToPixel (float v, juce::Rectangle<int> a) const
{
    if (isLogX())
        return ChartStyle::clampPixel ((float) a.getX() + ChartStyle::logFraction (v, xMin, xMax) * (float) a.getWidth());
    return ChartStyle::clampPixel ((float) a.getX() + (v - xMin) / (xMax - xMin) * (float) a.getWidth());
}

float SweepChart::yToPixel (float v, juce::Rectangle<int> a) const
{
    return ChartStyle::clampPixel ((float) a.getY() + (float) a.getHeight() - (v - yMin) / (yMax - yMin) * (float) a.getHeight());
}

//==============================================================================
void SweepChart::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    dragStart = e.position;
    xMin0 = xMin;
    xMax0 = xMax;
    yMin0 = yMin;
    yMax0 = yMax;
}

void SweepChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    // A plot of no size gives no pixel scale to pan by.
    if (! dragging || plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return;

    const float w = (float) plot.getWidth();
    const float h = (float) plot.getHeight();
    const float dx = e.position.x - dragStart.x;
    const float dy = e.position.y - dragStart.y;

    if (mode == Impulse)
    {
        const float shift = (xMax0 - xMin0) / w * dx;
        xMin = xMin0 - shift;
        xMax = xMax0 - shift;
    }
    else
    {
        const float k = std::pow (xMax0 / xMin0, -dx / w);
        xMax = std::min (xMax0 * k, maxHz);
        xMin = std::max (xMin0 * k, minHz);
    }

    const float s = (yMax0 - yMin0) / h * dy;
    yMin = yMin0 + s;
    yMax = yMax0 + s;
    clampView();
    repaint();
}

void SweepChart::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void SweepChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
    repaint();
}

void SweepChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() <= 0)
        return;

    const float factor = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    const float a = (float) (e.getPosition().x - 44) / (float) plot.getWidth();

    if (mode == Impulse)
    {
        const float oldSpan = xMax - xMin;
        const float newSpan = oldSpan * factor;
        xMin = xMin + a * oldSpan - a * newSpan;
        xMax = xMin + newSpan;
    }
    else
    {
        const float p = xMin * std::pow (xMax / xMin, a);
        const float lo = std::max (p / std::pow (p / xMin, factor), minHz);
        const float hi = std::min (p * std::pow (xMax / p, factor), maxHz);
        xMin = lo;
        xMax = hi;
    }
    clampView();
    repaint();
}

//==============================================================================
void SweepChart::resized()
{
    const auto xButtons = xZoomArea (getPlotArea());
    zoomInX.setBounds (xButtons.withWidth (20));
    zoomOutX.setBounds (xButtons.withTrimmedLeft (22));
    zoomInY.setBounds (46, 6, 20, 16);
    zoomOutY.setBounds (68, 6, 20, 16);
}

void SweepChart::drawGrid (juce::Graphics& g, juce::Rectangle<int> p)
{
    const int bottom = p.getBottom();
    const juce::Font labelFont (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::plain);
    g.setFont (labelFont);

    // Kept inside the chart (the last one centred on the plot's right edge would reach past it).
    std::vector<ChartStyle::TextLabel> xLabels;
    auto drawXLabel = [&] (int column, const juce::String& text)
    {
        xLabels.push_back ({ text, juce::Rectangle<int> (column - 14, bottom + 2, 28, 14).toFloat() });
    };

    if (isLogX())
    {
        static constexpr float ticks[] = { 20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f,
                                           1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f };
        for (float f : ticks)
        {
            if (f < xMin || f > xMax)
                continue;
            const int column = (int) xToPixel (f, p);
            g.setColour (juce::Colour (f == 1000.0f ? gridStrongColour : gridColour));
            g.fillRect (column, 4, 1, bottom - 4);
            drawXLabel (column, f < 1000.0f ? juce::String ((int) f)
                                            : juce::String ((int) (f / 1000.0f)) + "K");
        }
    }
    else
    {
        const float span = xMax - xMin;
        const float step = span > 60.0f ? 20.0f : (span > 30.0f ? 10.0f : 5.0f);
        for (float t = std::ceil (xMin / step) * step; t <= xMax; t += step)
        {
            const int column = (int) xToPixel (t, p);
            g.setColour (juce::Colour (std::abs (t) < 0.01f ? gridStrongColour : gridColour));
            g.fillRect (column, 4, 1, bottom - 4);
            drawXLabel (column, juce::String ((int) t));
        }
    }
    g.setColour (juce::Colour (axisLabelColour));
    ChartStyle::drawLabels (g, ChartStyle::keptInside (labelFont, xLabels, getLocalBounds().toFloat(), 2.0f));

    const float yStep = mode == Impulse ? 0.5f : (mode == Frequency ? 10.0f : 45.0f);
    for (float v = yMin; v <= yMax + 0.001f; v += yStep)
    {
        const float r = yToPixel (v, p);
        if (r < 3.0f || r > (float) (p.getHeight() + 5))
            continue;
        const int row = (int) r;
        g.setColour (juce::Colour (std::abs (v) < 0.001f ? gridStrongColour : gridColour));
        g.fillRect (p.getX(), row, p.getWidth(), 1);
        g.setColour (juce::Colour (axisLabelColour));
        const auto text = mode == Frequency ? juce::String ((int) v) : juce::String (v, 1);
        g.drawText (text, 0, row - 7, 42, 14, juce::Justification::centredRight, true);
    }
}

void SweepChart::paint (juce::Graphics& g)
{
    const auto p = getPlotArea();

    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (plotColour));
    g.fillRect (p);

    drawGrid (g, p);

    g.setColour (juce::Colour (frameColour));
    g.drawRect (p, 1);

    g.saveState();
    g.reduceClipRegion (p);

    // The x value at each pixel column's left edge, for all curves alike.
    std::vector<float> columnEdges ((size_t) std::max (0, p.getWidth()) + 1);
    for (size_t k = 0; k < columnEdges.size(); ++k)
        columnEdges[k] = pixelToX ((float) p.getX() + (float) k, p);
    for (const auto& entry : curves)
        drawCurve (g, p, entry.second, reductions[entry.first], columnEdges);
    drawCurveNames (g, p);

    // Over the curves, which may run through the plot's top corner, on the plot's colour.
    // The note beside the title where the row has room, else under it.
    const auto title = titleBox (p);
    const auto titleRow = title.withHeight (titleRowHeight);
    const bool noteBelow = title.getHeight() > titleRowHeight;
    const auto noteBox = noteBelow ? title.withTrimmedTop (titleRowHeight) : titleRow.withWidth (noteWidth + 3.0f);
    g.setColour (juce::Colour (plotColour));
    g.fillRect (titleRow.withLeft (titleRow.getRight() - titleWidth - 3.0f));
    if (note.isNotEmpty())
        g.fillRect (noteBox.withLeft (noteBox.getRight() - noteWidth - 3.0f));
    g.setColour (juce::Colour (titleColour));
    g.setFont (titleFont());
    g.drawText (titles[(int) mode], titleRow, juce::Justification::centredRight, true);
    if (note.isNotEmpty())
        g.drawText (note, noteBox, juce::Justification::centredRight, true);

    g.setColour (juce::Colour (hintColour));
    g.setFont (hintFont());
    g.drawText (hintText, (int) hintX, 7, 240, 11, juce::Justification::centredLeft, true);

    g.restoreState();
}

//==============================================================================
void SweepChart::measureTitle()
{
    titleWidth = titleFont().getStringWidthFloat (titles[(int) mode]);
}

juce::Rectangle<float> SweepChart::titleBox (juce::Rectangle<int> p) const
{
    // Ends 2 px inside the plot's right edge, level with the hint and the Y buttons. A note
    // stands left of the title where the row leaves it clear of the hint (high above the
    // curves' passbands), else in the row under the title.
    const float right = (float) p.getRight() - 2.0f, top = (float) p.getY() + 3.0f;
    if (note.isEmpty())
        return { right - 78.0f, top, 78.0f, titleRowHeight };
    const float oneRow = noteWidth + 3.0f + noteGap + titleWidth + 3.0f;
    const float hintRight = hintX + std::ceil (hintFont().getStringWidthFloat (hintText));
    if (right - oneRow >= hintRight + noteGap)
        return { right - oneRow, top, oneRow, titleRowHeight };
    const float width = std::max (78.0f, noteWidth + 3.0f);
    return { right - width, top, width, 2.0f * titleRowHeight };
}

juce::Rectangle<int> SweepChart::xZoomArea (juce::Rectangle<int> p)
{
    return { p.getRight() - 44, p.getBottom() - 18, 42, 16 };
}

std::vector<SweepChart::NameTag> SweepChart::nameTags (juce::Rectangle<int> p) const
{
    // Names and their leader lines keep this far from the X zoom buttons, which lie in the plot.
    constexpr float gapToButtons = 4.0f;
    const auto xButtons = xZoomArea (p).toFloat().expanded (gapToButtons);
    // Each shown curve's name, wanted level with the curve's value at the right end of the view.
    std::vector<NameTag> tags;
    const juce::Font font (nameFontHeight);
    for (const auto& entry : curves)
    {
        const auto& c = entry.second;
        const size_t n = std::min (c.xs.size(), c.ys.size());
        if (! c.visible || c.label.isEmpty() || n < 2 || c.xs[n - 1] < xMin)
            continue;
        size_t last = n;
        while (last > 0 && ! (c.xs[last - 1] <= xMax))
            --last;
        if (last == 0)
            continue;
        const float value = c.ys[last - 1];
        juce::Point<float> anchor { (float) p.getRight() - 2.0f, juce::jlimit ((float) p.getY(), (float) p.getBottom(), yToPixel (value, p)) };
        // A curve that ends behind the buttons is pointed at just left of them.
        if (xButtons.contains (anchor))
            anchor.x = xButtons.getX();
        tags.push_back ({ c.label, c.colour, {}, anchor });
        tags.back().box.setWidth (std::ceil (font.getStringWidthFloat (c.label)) + 6.0f);
    }
    if (tags.empty())
        return tags;

    // The names stand in a column near the right end of the plot, left of the X zoom buttons,
    // above them and a clear gap below the title's row (so no name reads as part of the title),
    // spread apart so none lies on another; when the column is too short, in as many columns
    // (leftwards) as they need, each name in turn to the next column.
    constexpr float pitch = nameFontHeight + 3.0f, gapToCurves = 50.0f, columnGap = 6.0f, gapToTitle = 4.0f;
    const float top = titleBox (p).getBottom() + gapToTitle;
    const float bottom = std::min ((float) p.getBottom() - 2.0f, xButtons.getY());
    const int rows = (int) ((bottom - top) / pitch);
    if (rows < 1)
        return {};
    std::stable_sort (tags.begin(), tags.end(), [] (const NameTag& a, const NameTag& b) { return a.anchor.y < b.anchor.y; });
    const size_t columns = (tags.size() + (size_t) rows - 1) / (size_t) rows;

    std::vector<NameTag> placed;
    float right = (float) p.getRight() - gapToCurves;
    for (size_t col = 0; col < columns; ++col)
    {
        std::vector<size_t> members;
        std::vector<float> wanted;
        float width = 0.0f;
        for (size_t i = col; i < tags.size(); i += columns)
        {
            members.push_back (i);
            wanted.push_back (tags[i].anchor.y - pitch / 2.0f);
            width = std::max (width, tags[i].box.getWidth());
        }
        // A column that would reach past the plot's left part is left out.
        if (right - width < (float) p.getX() + 40.0f)
            break;
        const auto tops = ChartStyle::spreadApart (wanted, pitch, top, bottom);
        for (size_t k = 0; k < members.size(); ++k)
        {
            auto tag = tags[members[k]];
            tag.box = { right - width, tops[k], width, pitch - 1.0f };
            placed.push_back (tag);
        }
        right -= width + columnGap;
    }
    return placed;
}

void SweepChart::drawCurveNames (juce::Graphics& g, juce::Rectangle<int> p)
{
    const auto tags = nameTags (p);
    // Leader lines first, so no name is crossed by another's line.
    for (const auto& t : tags)
    {
        g.setColour (t.colour.withAlpha (0.6f));
        g.drawLine (t.box.getRight(), t.box.getCentreY(), t.anchor.x, t.anchor.y, 1.0f);
    }
    g.setFont (juce::Font (nameFontHeight));
    for (const auto& t : tags)
    {
        // On the plot's own colour, so no curve runs through a name.
        g.setColour (juce::Colour (plotColour));
        g.fillRoundedRectangle (t.box, 3.0f);
        g.setColour (t.colour.withAlpha ((juce::uint8) 0xe6));
        g.drawText (t.text, t.box.reduced (3.0f, 0.0f), juce::Justification::centredLeft, false);
    }
}

float SweepChart::pixelToX (float column, juce::Rectangle<int> a) const
{
    const float f = (column - (float) a.getX()) / (float) a.getWidth();
    return isLogX() ? xMin * std::pow (xMax / xMin, f) : xMin + f * (xMax - xMin);
}

void SweepChart::drawCurve (juce::Graphics& g, juce::Rectangle<int> p, const Curve& c,
                            const ColumnCurve::Reduction& reduction, const std::vector<float>& columnEdges)
{
    const size_t n = std::min (c.xs.size(), c.ys.size());
    if (! c.visible || n < 2 || p.getWidth() <= 0)
        return;

    const float bottom = (float) p.getBottom();
    // Points beyond the y range sit just outside the clip, so the line
    // leaves the plot at its edge instead of running far off and back.
    const auto rowOf = [this, p, bottom] (float v) { return juce::jlimit (2.0f, bottom + 2.0f, yToPixel (v, p)); };
    const auto xOf = [this, p] (float v) { return xToPixel (v, p); };

    g.setColour (c.colour);
    ColumnCurve::Style style;
    style.wrapStep = wrapStepFor (mode);
    ColumnCurve::draw (g, c.xs, c.ys, reduction, columnEdges, p.getX(), xOf, rowOf, style);
}
