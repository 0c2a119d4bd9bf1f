/*
 * Draws one measurement chart whose type is picked in a combo box: an impulse on a linear time
 * axis, frequency curves on a log axis, or a scrolling spectrogram. A live series and any number
 * of stored series, keyed by string, are drawn over a grid. The spectrogram instead keeps a
 * bounded deque of banded columns. The view's four limits change through the zoom buttons, the
 * wheel, dragging and double click. Every change passes through clampView, and only the Magnitude
 * view shifts its y limits by the magnitude offset. xForValue and yForValue map values to pixels
 * for the curves and the grid.
 */
#include "panels/setup/SMChart.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour backgroundColour { 0xff07101c };
const juce::Colour plotColour { 0xff050d17 };
const juce::Colour frameColour { 0xff1a2e4a };
const juce::Colour gridColour { 0x12ffffff };
const juce::Colour gridHighlight { 0x35ffffff };
const juce::Colour labelColour { 0xff3d5978 };
const juce::Colour hintColour { 0x4c3d5978 };
const juce::Colour liveColour { 0xff4fc3f7 };

// Index i names SMChartType value i, because the constructor adds each name with id i + 1 and
// typeChosen subtracts 1.
const char* const typeNames[] = { "Impulse", "Magnitude", "Phase", "Coherence", "Group Delay", "Spectrum", "Spectrogram" };

// The starting view of each type: the x limits (ms for Impulse, Hz otherwise), the y limits, and
// the step paintGrid uses for y lines. A step of zero draws no y lines.
struct TypeView { float xMin, xMax, yMin, yMax, yStep; };
TypeView defaultView (SMChartType t)
{
    switch (t)
    {
        case SMChartType::Impulse:     return { -5.0f, 80.0f, -1.2f, 1.2f, 0.5f };
        case SMChartType::Phase:       return { 20.0f, 20000.0f, -180.0f, 180.0f, 45.0f };
        case SMChartType::Coherence:   return { 20.0f, 20000.0f, 0.0f, 1.0f, 0.2f };
        case SMChartType::GroupDelay:  return { 20.0f, 20000.0f, -20.0f, 20.0f, 5.0f };
        case SMChartType::Spectrogram: return { 20.0f, 20000.0f, -90.0f, 0.0f, 0.0f };
        case SMChartType::Magnitude:
        case SMChartType::Spectrum:
        default:                       return { 20.0f, 20000.0f, -80.0f, 15.0f, 10.0f };
    }
}

const float chartFrequencyTicks[] = { 20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f,
                                      2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f };
const float spectrogramFrequencyTicks[] = { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };

// 24 bands per octave over 20 Hz .. 20 kHz (24 log2 1000 = 239.18, in single precision).
const int numSpectrogramBands = (int) std::floor (24.0f * std::log2 (1000.0f));

// Room the spectrogram keeps right of its image for the colour scale and its labels.
constexpr int spectrogramScaleWidth = 34;

struct Stop { float position; juce::uint32 rgb; };
// Positions run from 0 to 1 and colours are RGB without alpha. spectrogramColour blends each pair
// of neighbouring stops.
const Stop colourStops[] = { { 0.0f, 0x000028 }, { 0.10f, 0x0000b4 }, { 0.28f, 0x00c8dc }, { 0.48f, 0x00c800 },
                             { 0.65f, 0xdcdc00 }, { 0.80f, 0xff6400 }, { 0.92f, 0xff0000 }, { 1.0f, 0xffffff } };

// Empty data, or data holding only zeros, NaNs and infinities, counts as silent.
bool isSilent (const std::vector<float>& data)
{
    for (const float v : data)
        if (v != 0.0f && std::isfinite (v))
            return false;
    return true;
}

juce::String twoDecimals (float v) { return juce::String (v, 2); }
} // namespace

//==============================================================================
juce::uint32 delayDifferenceColour (float d) noexcept
{
    // Returns one colour within 0.1 ms of the reference, a second for a later arrival (positive d)
    // and a third for an earlier one.
    return std::abs (d) < 0.1f ? 0xff34d399 : d > 0.0f ? 0xfffbbf24 : 0xfff87171;
}

// Clamps x to 0..1 and finds the first stop at or above it, then blends each 8-bit channel
// linearly from the stop before. For example, x = 0.05 lies halfway between the stops at 0.0 and
// 0.10, so t = 0.5 and each channel is the mean of theirs, truncated.
juce::uint32 spectrogramColour (float x) noexcept
{
    if (std::isnan (x))
        return 0xffffffff;
    x = juce::jlimit (0.0f, 1.0f, x);
    for (size_t i = 1; i < std::size (colourStops); ++i)
    {
        const auto& a = colourStops[i - 1];
        const auto& b = colourStops[i];
        if (x <= b.position)
        {
            const float t = (x - a.position) / (b.position - a.position);
            auto channel = [t] (juce::uint32 c0, juce::uint32 c1, int shift)
            {
                const float v0 = (float) ((c0 >> shift) & 0xff), v1 = (float) ((c1 >> shift) & 0xff);
                return (juce::uint32) (int) (v0 + (v1 - v0) * t) << shift;
            };
            return 0xff000000 | channel (a.rgb, b.rgb, 16) | channel (a.rgb, b.rgb, 8) | channel (a.rgb, b.rgb, 0);
        }
    }
    return 0xffffffff;
}

// Reduces a linear spectrum, whose bins span 0 to half the sample rate, to numSpectrogramBands
// log-spaced bands from 20 Hz to 20 kHz. Each band takes the highest bin level it covers, with a
// floor of -120. Spectra of 8 bins or fewer come back unchanged, and paintSpectrogram tells the
// two kinds apart by their length.
std::vector<float> spectrogramBands (const std::vector<float>& spectrum, double sampleRate)
{
    const int size = (int) spectrum.size();
    if (size == 0)
        return {};
    if (size <= 8)
        return spectrum;

    // For example, 48 kHz and 1024 bins give 23.4375 Hz per bin, so the first band, 20 to about
    // 20.6 Hz, reads bin 0 alone.
    const double binWidth = (sampleRate > 0.0 ? sampleRate : 48000.0) * 0.5 / size;
    const int n = numSpectrogramBands;
    std::vector<float> column ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double lo = 20.0 * std::pow (1000.0, (double) i / n);
        const double hi = 20.0 * std::pow (1000.0, (double) (i + 1) / n);
        // Both edges are clamped to the bins. Bands above the top bin repeat its level, and a band
        // narrower than a bin reads the bin it falls in.
        const int k0 = juce::jlimit (0, size - 1, (int) (lo / binWidth));
        const int k1 = juce::jlimit (0, size - 1, (int) (hi / binWidth));
        float level = -120.0f;
        for (int k = std::min (k0, k1); k <= std::max (k0, k1); ++k)
            level = std::max (level, spectrum[(size_t) k]);
        column[(size_t) i] = level;
    }
    return column;
}

//==============================================================================
SMChart::SMChart (SMChartType t) : type (t)
{
    // Ids run from 1 to 7 because a JUCE ComboBox id of 0 means that nothing is selected.
    for (int i = 0; i < 7; ++i)
        typeBox.addItem (typeNames[i], i + 1);
    // Selects the item without a notification, so typeChosen does not run during construction.
    typeBox.setSelectedId ((int) type + 1, juce::dontSendNotification);
    typeBox.onChange = [this] { typeChosen(); };
    resetView();
    setMouseCursor (juce::MouseCursor::CrosshairCursor);

    for (auto* b : { &xIn, &xOut, &yIn, &yOut })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0x30ffffff));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb8cce0));
        addAndMakeVisible (*b);
    }
    // The buttons scale the span by 0.8 and by its inverse 1.25, so zooming in and then out
    // restores the span before clampView acts.
    xIn.onClick = [this] { zoomX (0.8f); };
    xOut.onClick = [this] { zoomX (1.25f); };
    yIn.onClick = [this] { zoomY (0.8f); };
    yOut.onClick = [this] { zoomY (1.25f); };
    addAndMakeVisible (typeBox);
}

void SMChart::typeChosen()
{
    const int id = typeBox.getSelectedId();
    // Id 0 (nothing selected) or an id out of range leaves the type as it is.
    if (id < 1 || id > 7)
        return;
    type = (SMChartType) (id - 1);
    // A new type starts from its default view, with the magnitude offset added only when the new
    // type is Magnitude.
    resetView();
    repaint();
}

//==============================================================================
void SMChart::setLiveSeries (Series series)
{
    liveSeries = std::move (series);
    // hasLive stays true once a live series has arrived. Whether it is drawn is decided separately
    // by liveVisible.
    hasLive = true;
    repaint();
}

void SMChart::setLiveVisible (bool visible)
{
    liveVisible = visible;
    repaint();
}

void SMChart::setReferenceDelay (float ms)
{
    referenceDelayMs = ms;
    repaint();
}

void SMChart::setStoredSeries (const juce::String& key, Series series)
{
    // A key that is already present is replaced whole, including its colour and visibility.
    storedSeries[key] = std::move (series);
    repaint();
}

void SMChart::setStoredColour (const juce::String& key, juce::uint32 argb)
{
    // Unknown keys are ignored, so a colour can only be set after setStoredSeries has added the
    // key.
    auto it = storedSeries.find (key);
    if (it == storedSeries.end())
        return;
    it->second.colour = argb;
    repaint();
}

void SMChart::setStoredVisible (const juce::String& key, bool visible)
{
    auto it = storedSeries.find (key);
    if (it == storedSeries.end())
        return;
    it->second.visible = visible;
    repaint();
}

void SMChart::removeStoredSeries (const juce::String& key)
{
    storedSeries.erase (key);
    repaint();
}

void SMChart::pushSpectrogramColumn (const std::vector<float>& spectrum, double sampleRate)
{
    if (spectrum.empty())
        return;
    // Empty spectra add no column. Once maxSpectrogramColumns is passed, the oldest columns drop
    // from the front, so the picture scrolls.
    spectrogramColumns.push_back (spectrogramBands (spectrum, sampleRate));
    while ((int) spectrogramColumns.size() > maxSpectrogramColumns)
        spectrogramColumns.pop_front();
    repaint();
}

void SMChart::setMagnitudeOffset (float offsetDb)
{
    // A non-finite or unchanged offset does nothing.
    if (! std::isfinite (offsetDb) || offsetDb == magnitudeOffsetDb)
        return;
    // In the Magnitude view the y limits move by the change: an offset going from 0 to 94 dB turns
    // -80..15 into 14..109. Other views keep their limits, and the offset takes effect once
    // Magnitude is chosen.
    const float shift = type == SMChartType::Magnitude ? offsetDb - magnitudeOffsetDb : 0.0f;
    magnitudeOffsetDb = offsetDb;
    viewYMin += shift;
    viewYMax += shift;
    repaint();
}

float SMChart::axisOffset() const noexcept
{
    // Only the Magnitude view's y axis carries the offset.
    return type == SMChartType::Magnitude ? magnitudeOffsetDb : 0.0f;
}

//==============================================================================
void SMChart::resetView()
{
    const auto v = defaultView (type);
    viewXMin = v.xMin;
    viewXMax = v.xMax;
    viewYMin = v.yMin + axisOffset();
    viewYMax = v.yMax + axisOffset();
}

void SMChart::clampView()
{
    // The limits hold for the curve as measured; an offset moves them with the axis.
    const float offset = axisOffset();
    viewYMin -= offset;
    viewYMax -= offset;
    // In the Impulse view the span is at least 2 ms by 0.2. The x start stays within -2000..9000
    // ms with the end at most 10000, and the y start stays within -2..1.8 with the end at most 2.
    if (type == SMChartType::Impulse)
    {
        // Widening comes before the start is clamped, and the end is then checked again against
        // the clamped start. For example, 9500..9501 widens to 9500..9502, the start clamps to
        // 9000, and the end stays 9502.
        if (viewXMax - viewXMin < 2.0f)
            viewXMax = viewXMin + 2.0f;
        viewXMin = juce::jlimit (-2000.0f, 9000.0f, viewXMin);
        viewXMax = viewXMax < viewXMin + 2.0f ? viewXMin + 2.0f : std::min (viewXMax, 10000.0f);
        if (viewYMax - viewYMin < 0.2f)
            viewYMax = viewYMin + 0.2f;
        viewYMin = juce::jlimit (-2.0f, 1.8f, viewYMin);
        viewYMax = viewYMax < viewYMin + 0.2f ? viewYMin + 0.2f : std::min (viewYMax, 2.0f);
    }
    else
    {
        // On the log axis the minimum span is a ratio: the end stays at least 5% above the start.
        // The start stays within 10 Hz..24 kHz and the end at most 25 kHz.
        if (viewXMax < viewXMin * 1.05f)
            viewXMax = viewXMin * 1.05f;
        viewXMin = juce::jlimit (10.0f, 24000.0f, viewXMin);
        viewXMax = viewXMax < viewXMin * 1.05f ? viewXMin * 1.05f : std::min (viewXMax, 25000.0f);

        // These defaults serve Magnitude and Spectrum: at least 5 dB tall, the start within
        // -100..35 and the end at most 40. Phase, Coherence and GroupDelay replace them.
        float span = 5.0f, lo = -100.0f, hi = 35.0f, ceiling = 40.0f;
        if (type == SMChartType::Phase)           { span = 20.0f; lo = -220.0f; hi = 180.0f; ceiling = 220.0f; }
        else if (type == SMChartType::Coherence)  { span = 0.1f; lo = -0.05f; hi = 0.9f; ceiling = 1.05f; }
        else if (type == SMChartType::GroupDelay) { span = 2.0f; lo = -100.0f; hi = 98.0f; ceiling = 100.0f; }
        if (viewYMax - viewYMin < span)
            viewYMax = viewYMin + span;
        viewYMin = juce::jlimit (lo, hi, viewYMin);
        viewYMax = viewYMax < viewYMin + span ? viewYMin + span : std::min (viewYMax, ceiling);
    }

    // Every view but Coherence keeps its zero line in sight.
    if (type != SMChartType::Coherence)
    {
        // The span is kept and the view slides so that zero sits on its lower or upper edge. For
        // example, a 10..30 view becomes 0..20.
        const float s = viewYMax - viewYMin;
        if (viewYMin > 0.0f)
        {
            viewYMin = 0.0f;
            viewYMax = s;
        }
        else if (viewYMax < 0.0f)
        {
            viewYMin = -s;
            viewYMax = 0.0f;
        }
    }
    viewYMin += offset;
    viewYMax += offset;
}

void SMChart::zoomX (float f)
{
    if (type == SMChartType::Impulse)
    {
        // The Impulse view zooms linearly about the centre of the view.
        const float c = 0.5f * (viewXMin + viewXMax), h = 0.5f * (viewXMax - viewXMin) * f;
        viewXMin = c - h;
        viewXMax = c + h;
    }
    else
    {
        // The log axis zooms about the geometric centre g, raising each edge's ratio to g by f.
        // For example, 100..10000 has g = 1000, and f = 0.8 gives about 158..6310.
        const float g = std::sqrt (viewXMin * viewXMax);
        viewXMin = std::max (10.0f, g / std::pow (g / viewXMin, f));
        viewXMax = std::min (25000.0f, g * std::pow (viewXMax / g, f));
    }
    clampView();
    repaint();
}

void SMChart::zoomY (float f)
{
    // Zooms linearly about the vertical centre. The Magnitude offset needs no special case here
    // because clampView removes it and adds it back.
    const float c = 0.5f * (viewYMin + viewYMax), h = 0.5f * (viewYMax - viewYMin) * f;
    viewYMin = c - h;
    viewYMax = c + h;
    clampView();
    repaint();
}

//==============================================================================
juce::Rectangle<int> SMChart::plotArea() const noexcept
{
    // The plot is getWidth() - 48 wide and getHeight() - 44 tall, floored at zero. paint, the
    // mouse handlers and drawing all test for an empty plot.
    return { plotLeft, plotTop, std::max (0, getWidth() - 48), std::max (0, getHeight() - 44) };
}

float SMChart::xForValue (float v) const noexcept
{
    const float W = (float) plotArea().getWidth();
    // The Impulse view maps linearly. The other views map by the log of the ratio to viewXMin, so
    // each decade takes equal width: in a 20..20000 view 600 px wide, 632 Hz lands at plotLeft +
    // 300.
    if (type == SMChartType::Impulse)
        return plotLeft + (v - viewXMin) / (viewXMax - viewXMin) * W;
    return plotLeft + std::log10 (v / viewXMin) / std::log10 (viewXMax / viewXMin) * W;
}

float SMChart::yForValue (float v) const noexcept
{
    const float H = (float) plotArea().getHeight();
    // Screen y grows downwards, so viewYMax maps to plotTop and viewYMin maps to plotTop + H.
    return plotTop + H - (v - viewYMin) / (viewYMax - viewYMin) * H;
}

void SMChart::resized()
{
    const auto plot = plotArea();
    typeBox.setBounds (getWidth() - 118, 3, 116, 20);
    xIn.setBounds (plot.getWidth(), plot.getHeight() + 8, 20, 16);
    xOut.setBounds (plot.getWidth() + 22, plot.getHeight() + 8, 20, 16);
    yIn.setBounds (46, 28, 20, 16);
    yOut.setBounds (68, 28, 20, 16);
}

//==============================================================================
void SMChart::mouseDown (const juce::MouseEvent& e)
{
    // A press above plotTop, in the type box's strip, starts no pan. Otherwise the press point and
    // the view are kept, and each drag event recomputes the view from them instead of from the
    // previous event.
    panning = e.position.y >= (float) plotTop;
    if (! panning)
        return;
    pressX = e.position.x;
    pressY = e.position.y;
    pressXMin = viewXMin;
    pressXMax = viewXMax;
    pressYMin = viewYMin;
    pressYMax = viewYMax;
}

void SMChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    // An empty plot has no pixel scale to pan by.
    if (! panning || plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return;
    const float W = (float) plot.getWidth(), H = (float) plot.getHeight();
    const float dx = e.position.x - pressX, dy = e.position.y - pressY;
    if (type == SMChartType::Impulse)
    {
        // Both axes move the content with the pointer: dragging right shows earlier times, by the
        // dragged share of the plot width times the span.
        const float shift = -(pressXMax - pressXMin) / W * dx;
        viewXMin = pressXMin + shift;
        viewXMax = pressXMax + shift;
    }
    else
    {
        // On the log axis the ratio is raised to -dx / W, so dragging across the full width shifts
        // the view by its whole ratio.
        const float factor = std::pow (pressXMax / pressXMin, -dx / W);
        viewXMin = std::max (10.0f, pressXMin * factor);
        viewXMax = std::min (25000.0f, pressXMax * factor);
    }
    // The y shift carries no minus sign: dragging down raises viewYMin, so the curve follows the
    // pointer down.
    const float shiftY = (pressYMax - pressYMin) / H * dy;
    viewYMin = pressYMin + shiftY;
    viewYMax = pressYMax + shiftY;
    clampView();
    repaint();
}

void SMChart::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double clicks on the strip above the plot are ignored, the same as presses there.
    if (e.position.y < (float) plotTop)
        return;
    resetView();
    repaint();
}

void SMChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = plotArea();
    if (e.position.y < (float) plotTop || plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return;
    // Wheel up, a positive deltaY, zooms in by 0.82 and wheel down zooms out by 1.22. The value
    // under the pointer stays where it is, except for Ctrl in the Impulse view.
    const float f = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    const float W = (float) plot.getWidth(), H = (float) plot.getHeight();

    if (e.mods.isCtrlDown())
    {
        // Ctrl in the Impulse view zooms y about the view's centre instead of the pointer.
        if (type == SMChartType::Impulse)
            return zoomY (f);
        // v is the value at the pointer's height, and each edge moves toward or away from it by f.
        const float v = viewYMin + ((float) plotTop + H - e.position.y) / H * (viewYMax - viewYMin);
        viewYMax = v + (viewYMax - v) * f;
        viewYMin = v - (v - viewYMin) * f;
    }
    else if (type == SMChartType::Impulse)
    {
        const float t = viewXMin + (e.position.x - plotLeft) / W * (viewXMax - viewXMin);
        viewXMax = t + (viewXMax - t) * f;
        viewXMin = t - (t - viewXMin) * f;
    }
    else
    {
        // g is the frequency under the pointer on the log axis, and each edge's ratio to g is
        // raised to f.
        const float g = viewXMin * std::pow (viewXMax / viewXMin, (e.position.x - plotLeft) / W);
        viewXMin = std::max (10.0f, g / std::pow (g / viewXMin, f));
        viewXMax = std::min (25000.0f, g * std::pow (viewXMax / g, f));
    }
    clampView();
    repaint();
}

//==============================================================================
void SMChart::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto plot = plotArea();
    g.fillAll (backgroundColour);
    if (plot.isEmpty())
        return;

    // The spectrogram replaces the grid, frame, series and hint entirely.
    if (type == SMChartType::Spectrogram)
        return paintSpectrogram (g, plot);

    g.setColour (plotColour);
    g.fillRect (plot);
    paintGrid (g, plot);
    g.setColour (frameColour);
    g.drawRect (plot, 1);

    // Stored series are drawn first, with one shared alpha and a thinner line. The live series is
    // drawn last, on top.
    for (const auto& [key, series] : storedSeries)
        if (series.visible)
            drawSeries (g, series, plot, juce::Colour (series.colour).withAlpha ((juce::uint8) 0xd1), 1.6f);
    if (hasLive && liveVisible)
        drawSeries (g, liveSeries, plot, liveColour, 2.0f);

    g.setColour (hintColour);
    g.setFont (juce::Font (7.5f));
    g.drawText ("Wheel:zoom  Ctrl+Wheel:Y  Drag:pan  DblClick:reset", 92, 29, 280, 11, juce::Justification::centredLeft);
}

void SMChart::paintGrid (juce::Graphics& g, juce::Rectangle<int> plot)
{
    const int W = plot.getWidth(), H = plot.getHeight();
    const auto labelFont = ChartStyle::monoFont (8.0f);
    g.setFont (labelFont);

    std::vector<ChartStyle::TextLabel> xLabels;
    auto verticalLine = [&] (float x, bool highlight, const juce::String& label)
    {
        g.setColour (highlight ? gridHighlight : gridColour);
        g.drawVerticalLine ((int) x, (float) plotTop, (float) (plotTop + H));
        xLabels.push_back ({ label, juce::Rectangle<int> ((int) x - 14, H + 28, 28, 14).toFloat() });
    };

    if (type == SMChartType::Impulse)
    {
        const float span = viewXMax - viewXMin;
        // The time step grows with the span: a view 300 ms wide gets a line every 50 ms, and one
        // 30 ms wide gets a line every 5 ms.
        const float step = span > 200.0f ? 50.0f : span > 50.0f ? 10.0f : span > 20.0f ? 5.0f : 2.0f;
        for (float t = std::ceil (viewXMin / step) * step; t <= viewXMax + 0.001f; t += step)
        {
            const float x = xForValue (t);
            if (x < (float) plotLeft || x > (float) (plotLeft + W))
                continue;
            // The 0 ms line is highlighted.
            verticalLine (x, std::abs (t) < 0.01f, juce::String ((int) t));
        }
    }
    else
    {
        for (const float f : chartFrequencyTicks)
            if (f >= viewXMin && f <= viewXMax)
                verticalLine ((float) (int) xForValue (f), f == 1000.0f, ChartStyle::frequencyGridLabel (f).toUpperCase());
    }
    // The last one stands on the plot's right edge: kept inside the chart.
    g.setColour (labelColour);
    ChartStyle::drawLabels (g, ChartStyle::keptInside (labelFont, xLabels, getLocalBounds().toFloat(), 2.0f));

    // The y lines are counted from viewYMin itself. After a pan they sit at viewYMin plus whole
    // steps rather than at round values, and labels are truncated to int unless one decimal
    // applies.
    const float step = defaultView (type).yStep;
    const bool oneDecimal = type == SMChartType::Impulse || type == SMChartType::Coherence;
    for (float v = viewYMin; step > 0.0f && v <= viewYMax + 0.001f; v += step)
    {
        const float y = yForValue (v);
        // Lines up to one pixel past the plot edges are still drawn, so the edge values keep their
        // labels.
        if (y < (float) (plotTop - 1) || y > (float) (plotTop + 1 + H))
            continue;
        g.setColour (std::abs (v) < 0.001f ? gridHighlight : gridColour);
        if (W > 0)
            g.fillRect (plotLeft, (int) y, W, 1);
        g.setColour (labelColour);
        g.drawText (oneDecimal ? juce::String (v, 1) : juce::String ((int) v), 0, (int) y - 7, 42, 14,
                    juce::Justification::centredRight);
    }
}

void SMChart::drawSeries (juce::Graphics& g, const Series& s, juce::Rectangle<int> plot, juce::Colour colour, float thickness)
{
    const int size = (int) s.data.size();
    if (size < 2)
        return;
    if (type == SMChartType::Impulse && s.isImpulse)
        return drawImpulse (g, s, plot, colour, thickness);
    // A frequency curve has no place on the time axis of the Impulse view.
    if (type == SMChartType::Impulse)
        return;

    // Draws one point per pixel column, with frequencies spaced logarithmically across the view.
    // Each frequency becomes a fractional bin of a spectrum spanning 0 to half the series' sample
    // rate, read by linear interpolation. Points before bin 0 or past the last pair take the end
    // values.
    const int N = std::max (2, plot.getWidth());
    const float H = (float) plot.getHeight();
    const double binWidth = s.sampleRate * 0.5 / size;
    const bool phase = type == SMChartType::Phase;
    const float ratio = viewXMax / viewXMin;

    juce::Path path;
    float previous = 0.0f;
    g.setColour (colour);
    for (int i = 0; i <= N; ++i)
    {
        const double f = viewXMin * std::pow (ratio, (float) i / (float) N);
        const double pos = binWidth > 0.0 ? f / binWidth : 0.0;
        const int k = (int) std::floor (pos);
        float v;
        if (k < 0)
            v = s.data.front();
        else if (k + 1 >= size)
            v = s.data.back();
        else
        {
            const float w = (float) (pos - k);
            const float a = s.data[(size_t) k], b = s.data[(size_t) k + 1];
            if (phase)
            {
                // Phase is blended on the unit circle, so halfway between 170 and -170 degrees
                // reads 180 rather than 0.
                const float ra = juce::degreesToRadians (a), rb = juce::degreesToRadians (b);
                v = juce::radiansToDegrees (std::atan2 ((1.0f - w) * std::sin (ra) + w * std::sin (rb),
                                                        (1.0f - w) * std::cos (ra) + w * std::cos (rb)));
            }
            else
                v = a + (b - a) * w;
        }
        // Non-finite values are drawn at the bottom of the view.
        if (! std::isfinite (v))
            v = viewYMin;
        const float x = (float) (plotLeft + i);
        // y is clamped to 2 px beyond the plot, so an off-scale curve runs along the plot's edge.
        const float y = juce::jlimit ((float) plotTop - 2.0f, (float) plotTop + H + 2.0f, yForValue (v));
        if (i == 0)
            path.startNewSubPath (x, y);
        else if (phase && std::abs (v - previous) > 160.0f)
        {
            // A phase wrap: no vertical line across the chart.
            g.strokePath (path, juce::PathStrokeType (thickness));
            path.clear();
            path.startNewSubPath (x, y);
        }
        else
            path.lineTo (x, y);
        previous = v;
    }
    g.strokePath (path, juce::PathStrokeType (thickness));
}

void SMChart::drawImpulse (juce::Graphics& g, const Series& s, juce::Rectangle<int> plot, juce::Colour colour, float thickness)
{
    // A silent measurement has no peak and no arrival time: nothing to draw.
    if (isSilent (s.data) || ! (s.sampleRate > 0.0))
        return;

    const int size = (int) s.data.size();
    const int N = std::max (2, plot.getWidth());
    const float H = (float) plot.getHeight();
    // The time axis is relative to a reference: referenceDelayMs when it is zero or more,
    // otherwise the series' own delay, which puts that series' arrival at 0 ms.
    const float r = referenceDelayMs >= 0.0f ? referenceDelayMs : s.delayMs;
    const float ms = (float) (1000.0 / s.sampleRate);

    juce::Path path;
    for (int i = 0; i <= N; ++i)
    {
        const float t = viewXMin + (viewXMax - viewXMin) * (float) i / (float) N;
        // The sample at peakIndex is placed at delayMs, and the axis is shifted by r. For example,
        // delayMs 5, peakIndex 240 at 48 kHz and r = 5 give pos = 240 at t = 0, which is the peak.
        const float pos = (t + r - (s.delayMs - ms * s.peakIndex)) / ms;
        const int k = (int) std::floor (pos);
        // Times outside the data are drawn as 0.
        float v = 0.0f;
        if (k >= 0 && k + 1 < size)
        {
            const float w = pos - (float) k;
            v = s.data[(size_t) k] * (1.0f - w) + s.data[(size_t) k + 1] * w;
        }
        const float y = juce::jlimit ((float) plotTop - 2.0f, (float) plotTop + H + 2.0f, yForValue (v));
        if (i == 0)
            path.startNewSubPath ((float) (plotLeft + i), y);
        else
            path.lineTo ((float) (plotLeft + i), y);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness));

    // d is the arrival relative to the reference. When it falls in view, a marker is drawn at the
    // height of 1.0.
    const float d = s.delayMs - r;
    if (d >= viewXMin && d <= viewXMax)
    {
        const float x = xForValue (d), y = yForValue (1.0f);
        g.setColour (juce::Colour (0xfffbbf24));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);

        juce::String label;
        juce::Colour labelColourForDelay (0xfffbbf24);
        // Without a reference the label gives the absolute delay. With one, it gives the signed
        // difference, coloured by delayDifferenceColour.
        if (referenceDelayMs < 0.0f)
            label = twoDecimals (s.delayMs) + " ms";
        else
        {
            label = (d >= 0.0f ? "+" : "") + twoDecimals (d) + " ms";
            labelColourForDelay = juce::Colour (delayDifferenceColour (d));
        }
        g.setColour (labelColourForDelay);
        g.setFont (juce::Font (9.0f));
        g.drawText (label, (int) x + 6, (int) y - 10, 80, 14, juce::Justification::centredLeft);
    }

    // A dashed line marks 0 ms, the reference's time.
    if (0.0f >= viewXMin && 0.0f <= viewXMax)
    {
        const float x = xForValue (0.0f);
        const float dashes[] = { 4.0f, 3.0f };
        g.setColour (juce::Colour (0x665eead4));
        g.drawDashedLine ({ x, (float) plotTop, x, (float) plotTop + H }, dashes, 2, 1.0f);
    }
}

void SMChart::paintSpectrogram (juce::Graphics& g, juce::Rectangle<int> fullPlot)
{
    // The colour scale takes the right edge of the plot when there is room for it.
    auto plot = fullPlot;
    // At 68 px or less there is no room for the scale, and the image takes the whole plot.
    if (plot.getWidth() > 2 * spectrogramScaleWidth)
        plot.setWidth (plot.getWidth() - spectrogramScaleWidth);
    const int W = plot.getWidth(), H = plot.getHeight();

    g.setColour (juce::Colour (0xff020810));
    g.fillRect (plot);

    if (spectrogramColumns.empty())
    {
        g.setColour (juce::Colour (0x801a3060));
        g.setFont (juce::Font (12.0f));
        g.drawText ("Spectrogram  --  Start measurement", plot, juce::Justification::centred);
        return;
    }

    // The N columns run oldest at left to newest at right. The newest column's length m decides
    // how rows map to bands.
    const int N = (int) spectrogramColumns.size();
    const int m = (int) spectrogramColumns.back().size();
    // In this view the y limits are the dB range mapped to colour, and the x limits are the
    // frequencies shown from the bottom row up.
    const float range = viewYMax - viewYMin;
    const float logMin = std::log (viewXMin), logSpan = std::log (viewXMax / viewXMin);
    const float bandsPerLog = (float) numSpectrogramBands / std::log (1000.0f);

    // The band each row shows: banded columns by the frequency the row stands for in the view,
    // short raw columns by position.
    std::vector<int> rowBand ((size_t) H);
    for (int j = 0; j < H; ++j)
    {
        const float frac = 1.0f - (float) j / (float) H;
        int band;
        // For banded columns, the row's frequency on the view's log scale gives the band, counted
        // from 20 Hz. With view 20..20000 and H = 200, row 100 is about 632 Hz, which is band 119.
        if (m == numSpectrogramBands)
            band = (int) std::floor ((logMin + frac * logSpan - std::log (20.0f)) * bandsPerLog);
        else
            band = (int) std::floor ((float) m * frac);
        rowBand[(size_t) j] = juce::jlimit (0, m - 1, band);
    }

    // The image is rebuilt at the plot's size on every paint. BitmapData is scoped so that its
    // pixels are written back before drawImageAt.
    juce::Image image (juce::Image::ARGB, W, H, true);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int i = 0; i < W; ++i)
        {
            // Each pixel column shows the column at the same fraction of the history: 100 columns
            // on 400 pixels fill 4 pixels each.
            const int t = juce::jlimit (0, N - 1, (int) ((float) i / (float) W * (float) N));
            const auto& column = spectrogramColumns[(size_t) t];
            if (column.empty())
                continue;
            for (int j = 0; j < H; ++j)
            {
                // A column shorter than the newest is read at its own last band.
                const int band = std::min (rowBand[(size_t) j], (int) column.size() - 1);
                // The level becomes a fraction of the y range, and spectrogramColour clamps
                // anything outside 0..1.
                const float x = (column[(size_t) band] - viewYMin) / range;
                pixels.setPixelColour (i, j, juce::Colour (spectrogramColour (x)));
            }
        }
    }
    g.drawImageAt (image, plot.getX(), plot.getY());

    g.setFont (juce::Font (8.5f));
    for (const float f : spectrogramFrequencyTicks)
    {
        if (f < viewXMin || f > viewXMax)
            continue;
        // Tick rows use the same log mapping as the image rows.
        const int y = plotTop + H - (int) ((float) H * std::log (f / viewXMin) / logSpan);
        g.setColour (juce::Colour (0x22ffffff));
        if (W > 0)
            g.fillRect (plotLeft, y, W, 1);
        g.setColour (juce::Colour (0xff5a8aaa));
        g.drawText (ChartStyle::frequencyGridLabel (f), 0, y - 7, 42, 14, juce::Justification::centredRight);
    }

    const int scaleX = plotLeft + W + 2;
    for (int i = 0; i < H; ++i)
    {
        // Row i of the scale shows the fraction 1 - i / H, so the top shows viewYMax and the
        // bottom viewYMin, as its labels say.
        g.setColour (juce::Colour (spectrogramColour (1.0f - (float) i / (float) H)));
        g.fillRect (scaleX, plotTop + i, 6, 1);
    }
    g.setColour (juce::Colour (0xff6090b0));
    g.setFont (juce::Font (7.5f));
    g.drawText (juce::String ((int) viewYMax) + "dB", scaleX + 8, plotTop, 24, 10, juce::Justification::centredLeft);
    g.drawText (juce::String ((int) viewYMin) + "dB", scaleX + 8, plotTop + H - 10, 24, 10, juce::Justification::centredLeft);
}
