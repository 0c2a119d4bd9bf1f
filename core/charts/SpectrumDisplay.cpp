#include "core/charts/SpectrumDisplay.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const float minorGridFrequencies[] = { 30, 40, 60, 70, 80, 150, 300, 400, 700, 800,
                                       1500, 3000, 4000, 7000, 8000, 15000 };

// Per-bin curves are only drawn where an analyser has meaningful bins.
constexpr float perBinLowest = 20.0f, perBinHighest = 24000.0f;

bool isValidIndex (int index) { return index >= 0 && index < SpectrumDisplay::numTraces; }

void forget (SpectrumDisplay::Trace& t)
{
    t.magnitudesDb.clear();
    t.frequencies.clear();
    t.visible = false;
}

// Position p of a frequency in bins of an n-value curve, limited before any
// integer conversion so huge or odd rates cannot overflow it.
double binPosition (float hz, double sampleRate, size_t n)
{
    const double binHz = sampleRate / (2.0 * (double) n);
    const double p = binHz > 0.0 ? (double) hz / binHz : 0.0;
    return juce::jlimit (0.0, (double) n, p);
}

// A per-bin curve drawn through one point per stretch of the axis (loHz to hiHz, about a pixel
// column or two): the curve's highest level in the stretch, that is its highest bin there or,
// between bins, the line between them at either end. A tone's peak, a bin or two wide, is
// then drawn at its height wherever the points fall, never lower.
float levelForPoint (const std::vector<float>& levels, double sampleRate, float loHz, float hiHz)
{
    const auto n = levels.size();
    if (n < 2)
        return levels[0];   // a one-value curve is flat

    const auto between = [&] (double p)
    {
        const auto k = juce::jlimit (0, (int) n - 2, (int) p);
        const auto q = (float) (p - (double) k);
        return (1.0f - q) * levels[(size_t) k] + q * levels[(size_t) k + 1];
    };
    const auto pLo = binPosition (loHz, sampleRate, n), pHi = binPosition (hiHz, sampleRate, n);
    auto level = std::max (between (pLo), between (pHi));
    const auto lo = (int) std::ceil (pLo), hi = juce::jmin ((int) n - 1, (int) pHi);
    if (hi >= lo)
        level = std::max (level, *std::max_element (levels.begin() + lo, levels.begin() + hi + 1));
    return level;
}

juce::String readoutText (float hz, float db)
{
    const auto frequency = hz < 1000.0f ? juce::String (juce::roundToInt (hz)) + " Hz"
                                        : juce::String (hz / 1000.0f, 2) + " kHz";
    return frequency + "  /  " + juce::String (db, 1) + " dB";
}
} // namespace

SpectrumDisplay::SpectrumDisplay()
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    // Nothing behind the chart needs repainting with it.
    setOpaque (true);
}

SpectrumDisplay::~SpectrumDisplay() = default;

//==============================================================================
void SpectrumDisplay::setTrace (int index, const std::vector<float>& magnitudesDb, juce::Colour colour,
                                const juce::String& name, bool filled, bool noBars)
{
    if (! isValidIndex (index))
        return;

    auto& t = traces[(size_t) index];
    t.magnitudesDb = magnitudesDb;
    t.frequencies.clear();
    t.colour = colour;
    t.name = name;
    t.filled = filled;
    t.noBars = noBars;
    t.visible = true;

    if (index == 0 && peakHoldEnabled)
    {
        if (peakHold.size() != magnitudesDb.size())
            peakHold.assign (magnitudesDb.size(), -200.0f);

        for (size_t i = 0; i < peakHold.size(); ++i)
            peakHold[i] = juce::jmax (peakHold[i], magnitudesDb[i]);
    }
    dataArrived();
}

void SpectrumDisplay::setTraceXY (int index, const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb,
                                  juce::Colour colour, const juce::String& name, bool filled, bool noBars)
{
    if (! isValidIndex (index))
        return;

    auto& t = traces[(size_t) index];
    t.magnitudesDb = magnitudesDb;
    t.frequencies = frequencies;
    t.colour = colour;
    t.name = name;
    t.filled = filled;
    t.noBars = noBars;
    t.visible = true;
    dataArrived();
}

void SpectrumDisplay::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    targetFreqs = frequencies;
    targetDb = levelsDb;
    hasTarget = true;
    dataArrived();
}

void SpectrumDisplay::clearTraces()
{
    for (auto& t : traces)
        forget (t);
    dataArrived();
}

void SpectrumDisplay::clearTrace (int index)
{
    if (! isValidIndex (index))
        return;

    forget (traces[(size_t) index]);
    dataArrived();
}

void SpectrumDisplay::resetPeakHold()
{
    std::fill (peakHold.begin(), peakHold.end(), -200.0f);
    dataArrived();
}

void SpectrumDisplay::setDbRange (float minDb, float maxDb)
{
    // An empty, inverted or non-finite range would leave no scale to draw on.
    if (! (std::isfinite (minDb) && std::isfinite (maxDb) && minDb < maxDb))
        return;

    home.dbMin = view.dbMin = minDb;
    home.dbMax = view.dbMax = maxDb;
    dbCeiling = juce::jmax (maxDb, 30.0f);
    repaint();
}

void SpectrumDisplay::setFreqRange (float minHz, float maxHz)
{
    if (! (std::isfinite (minHz) && std::isfinite (maxHz) && minHz > 0.0f && minHz < maxHz))
        return;

    home.freqMin = view.freqMin = minHz;
    home.freqMax = view.freqMax = maxHz;
    repaint();
}

//==============================================================================
juce::Rectangle<float> SpectrumDisplay::getPlotArea() const noexcept
{
    return { 52.0f, 10.0f, (float) juce::jmax (0, getWidth() - 104), (float) juce::jmax (0, getHeight() - 48) };
}

float SpectrumDisplay::xForFrequency (float hz) const noexcept
{
    const auto plot = getPlotArea();

    if (hz <= 0.0f)
        return plot.getX();

    const auto t = ChartStyle::logFraction (hz, view.freqMin, view.freqMax);
    return plot.getX() + plot.getWidth() * t;
}

float SpectrumDisplay::yForLevel (float db) const noexcept
{
    const auto plot = getPlotArea();
    return plot.getBottom() - plot.getHeight() * (db - view.dbMin) / (view.dbMax - view.dbMin);
}

float SpectrumDisplay::frequencyAtX (float x) const noexcept
{
    const auto plot = getPlotArea();

    if (plot.getWidth() <= 0.0f)
        return view.freqMin;

    return view.freqMin * std::pow (view.freqMax / view.freqMin, (x - plot.getX()) / plot.getWidth());
}

float SpectrumDisplay::levelAtY (float y) const noexcept
{
    const auto plot = getPlotArea();

    if (plot.getHeight() <= 0.0f)
        return view.dbMin;

    return view.dbMin + (plot.getBottom() - y) / plot.getHeight() * (view.dbMax - view.dbMin);
}

float SpectrumDisplay::limitLevel (float db) const noexcept
{
    return std::isnan (db) ? lowestDb : juce::jlimit (lowestDb, dbCeiling, db);
}

float SpectrumDisplay::limitedY (float db) const noexcept
{
    const auto plot = getPlotArea();
    const auto y = yForLevel (db);
    return std::isnan (y) ? plot.getBottom() + 2.0f : juce::jlimit (plot.getY() - 2.0f, plot.getBottom() + 2.0f, y);
}

void SpectrumDisplay::keepMinimumSpan (float& lo, float& hi, float minSpan, float floor, float ceiling) noexcept
{
    if (hi - lo >= minSpan)
        return;

    const auto mid = (lo + hi) * 0.5f;
    lo = mid - minSpan * 0.5f;
    hi = mid + minSpan * 0.5f;

    if (lo < floor)
    {
        lo = floor;
        hi = floor + minSpan;
    }
    else if (hi > ceiling)
    {
        hi = ceiling;
        lo = ceiling - minSpan;
    }
}

void SpectrumDisplay::keepViewValid() noexcept
{
    // Limiting each bound on its own can squeeze or cross the range at an edge;
    // keep a span so the axes never divide by zero or run backwards.
    if (! (view.freqMax >= view.freqMin * minFreqRatio))
    {
        auto lo = std::log10 (view.freqMin), hi = std::log10 (view.freqMax);
        keepMinimumSpan (lo, hi, std::log10 (minFreqRatio), std::log10 (lowestFrequency), std::log10 (highestFrequency));
        view.freqMin = std::pow (10.0f, lo);
        view.freqMax = std::pow (10.0f, hi);
    }

    keepMinimumSpan (view.dbMin, view.dbMax, minDbSpan, lowestDb, juce::jmax (dbCeiling, lowestDb + minDbSpan));
}

//==============================================================================
void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
    dragStartView = view;
    showReadout = false;
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    showReadout = false;
    const auto plot = getPlotArea();
    const auto dx = e.position.x - dragStart.x;
    const auto dy = e.position.y - dragStart.y;
    const auto& s = dragStartView;

    if (plot.getWidth() > 0.0f)
    {
        const auto g = std::pow (s.freqMax / s.freqMin, -dx / plot.getWidth());
        view.freqMin = juce::jmax (s.freqMin * g, lowestFrequency);
        view.freqMax = juce::jmin (s.freqMax * g, highestFrequency);
    }

    if (plot.getHeight() > 0.0f)
    {
        const auto r = (s.dbMax - s.dbMin) / plot.getHeight() * dy;
        view.dbMin = juce::jmax (s.dbMin + r, lowestDb);
        view.dbMax = juce::jmin (s.dbMax + r, dbCeiling);
    }

    keepViewValid();
    repaint();
}

void SpectrumDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    view = home;
    repaint();
}

void SpectrumDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea().toNearestInt();

    if (! plot.contains ((int) e.position.x, (int) e.position.y))
        return;

    if (e.mods.isCtrlDown())
    {
        const auto a = levelAtY (e.position.y);
        const auto factor = wheel.deltaY > 0.0f ? 0.85f : 1.18f;
        view.dbMax = juce::jmin (a + (view.dbMax - a) * factor, dbCeiling);
        view.dbMin = juce::jmax (a - (a - view.dbMin) * factor, lowestDb);
    }
    else
    {
        const auto fa = frequencyAtX (e.position.x);
        const auto factor = wheel.deltaY > 0.0f ? 0.8f : 1.25f;
        view.freqMin = juce::jmax (fa / std::pow (fa / view.freqMin, factor), lowestFrequency);
        view.freqMax = juce::jmin (fa * std::pow (view.freqMax / fa, factor), highestFrequency);
    }

    keepViewValid();
    repaint();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& e)
{
    cursor = e.position;
    showReadout = true;
    repaint();
}

void SpectrumDisplay::mouseExit (const juce::MouseEvent&)
{
    showReadout = false;
    repaint();
}

void SpectrumDisplay::dataArrived()
{
    dataChanged = true;
    refresh();
}

void SpectrumDisplay::refresh()
{
    // Redrawing unchanged curves at every frame would cost CPU for nothing.
    if (! dataChanged && barMode == drawnBarMode && peakHoldEnabled == drawnPeakHold
        && sampleRate == drawnSampleRate)
        return;

    dataChanged = false;
    drawnBarMode = barMode;
    drawnPeakHold = peakHoldEnabled;
    drawnSampleRate = sampleRate;
    // Curves reach at most 2 px past the plot, plus half their stroke; the axis labels around
    // it change only with the view.
    float widest = 2.0f;
    for (const auto& t : traces)
        widest = juce::jmax (widest, t.lineWidth);
    const int margin = 3 + (int) std::ceil (widest / 2.0f) + 1;
    repaint (getPlotArea().getSmallestIntegerContainer().expanded (margin).getIntersection (getLocalBounds()));
}

//==============================================================================
void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();

    // Nothing can be placed on a plot without area.
    if (plot.isEmpty())
    {
        g.fillAll (ChartStyle::background);
        return;
    }

    drawBackdrop (g, plot);
    drawTarget (g, plot);
    drawPeakHold (g, plot);

    for (int i = numTraces; --i >= 0;)
    {
        const auto& t = traces[(size_t) i];

        if (! t.visible || t.magnitudesDb.empty())
            continue;

        if (barMode && ! t.noBars)
            drawBars (g, t, plot);
        else
            drawLine (g, t, plot);
    }

    drawReadout (g, plot);

    g.setColour (ChartStyle::plotOutline);
    g.drawRect (plot, 1.0f);
}

void SpectrumDisplay::drawBackdrop (juce::Graphics& g, juce::Rectangle<float> plot)
{
    // Made at the screen's pixel scale so the labels stay sharp on a high-density display.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt ((float) getWidth() * scale), height = juce::roundToInt ((float) getHeight() * scale);

    if (backdrop.isNull() || backdrop.getWidth() != width || backdrop.getHeight() != height || backdropScale != scale
        || std::memcmp (&backdropView, &view, sizeof (View)) != 0)
    {
        // Without an alpha channel: it is painted opaque all over, and the framework copies an
        // opaque pixel as it is, where an ARGB one would be blended over the window's pixel.
        backdrop = juce::Image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
        backdropView = view;
        backdropScale = scale;

        juce::Graphics b (backdrop);
        b.addTransform (juce::AffineTransform::scale (scale));
        b.fillAll (ChartStyle::background);
        b.setColour (ChartStyle::plotFill);
        b.fillRect (plot);
        b.setFont (axisFont());
        drawGrid (b, plot);

        b.setColour (ChartStyle::dimText);
        ChartStyle::drawLabels (b, axisLabels());
    }

    if (scale != 1.0f)
    {
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
        return;
    }

    // Inside the plot the backdrop is one opaque colour and a few lines: drawing those costs
    // far less than blending the copy's pixels on every frame. The copy gives the rest.
    const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (plot.getX()), (int) std::ceil (plot.getY()),
                                                                  (int) std::floor (plot.getRight()), (int) std::floor (plot.getBottom()));
    {
        const juce::Graphics::ScopedSaveState outside (g);
        g.excludeClipRegion (inside);
        g.drawImageAt (backdrop, 0, 0);
    }
    const juce::Graphics::ScopedSaveState within (g);
    g.reduceClipRegion (inside);
    g.setColour (ChartStyle::plotFill);
    g.fillRect (inside);
    drawGrid (g, plot);
}

void SpectrumDisplay::drawGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // A few hundred lines at most, whatever range an owner sets.
    int lines = 0;

    for (auto db = std::ceil (view.dbMin / 10.0f) * 10.0f; db <= view.dbMax && lines < 400; db += 10.0f, ++lines)
    {
        const auto y = (float) (int) yForLevel (db);
        g.setColour (juce::Colour (db == 0.0f ? 0x30ffffffu : 0x18ffffffu));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
    }

    for (auto hz : ChartStyle::majorGridFrequencies())
    {
        if (hz < view.freqMin || hz > view.freqMax)
            continue;

        const auto x = (float) (int) xForFrequency (hz);
        g.setColour (juce::Colour (0x20ffffffu));
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
    }

    g.setColour (juce::Colour (0x0dffffffu));

    for (auto hz : minorGridFrequencies)
        if (hz >= view.freqMin && hz <= view.freqMax)
            g.fillRect ((float) (int) xForFrequency (hz), plot.getY(), 1.0f, plot.getHeight());
}

std::vector<ChartStyle::TextLabel> SpectrumDisplay::axisLabels() const
{
    using ChartStyle::TextLabel;
    std::vector<TextLabel> dbLabels, freqLabels, labels;
    const auto plot = getPlotArea();

    if (plot.isEmpty())
        return labels;

    const auto font = axisFont();
    constexpr float gap = 2.0f;

    // dB values every 10 dB, or every 20, 30 ... dB where the lines lie closer than a text
    // line; multiples of the spacing, so 0 dB keeps its value.
    const auto pixelsPer10Db = plot.getHeight() * 10.0f / (view.dbMax - view.dbMin);
    const auto every = (int) std::ceil ((font.getHeight() + gap) / juce::jmax (0.01f, pixelsPer10Db));
    int lines = 0;

    for (auto db = std::ceil (view.dbMin / 10.0f) * 10.0f; db <= view.dbMax && lines < 400; db += 10.0f, ++lines)
    {
        const auto tens = (int) std::lround (db / 10.0f);
        if (every > 1 && tens % every != 0)
            continue;

        const auto y = (float) (int) yForLevel (db);
        dbLabels.push_back ({ juce::String ((int) db) + " dB", { 0.0f, y - 7.0f, 48.0f, 14.0f },
                              juce::Justification::centredRight });
    }

    // Frequencies from the lowest up, each one that would touch the one before left out.
    for (auto hz : ChartStyle::majorGridFrequencies())
    {
        if (hz < view.freqMin || hz > view.freqMax)
            continue;

        const auto x = (float) (int) xForFrequency (hz);
        TextLabel label { ChartStyle::frequencyGridLabel (hz), { x - 18.0f, plot.getBottom() + 4.0f, 36.0f, 16.0f },
                          juce::Justification::centred };
        if (freqLabels.empty() || ! ChartStyle::inkCollides (font, label, { freqLabels.back() }, gap))
            freqLabels.push_back (label);
    }

    labels = dbLabels;
    labels.insert (labels.end(), freqLabels.begin(), freqLabels.end());

    // "Hz" under the plot's right end, or right after the last frequency where that holds one.
    TextLabel hz { "Hz", { plot.getRight() - 18.0f, plot.getBottom() + 4.0f, 24.0f, 14.0f }, juce::Justification::centred };
    if (ChartStyle::inkCollides (font, hz, labels, gap) && ! freqLabels.empty())
        hz = { "Hz", { ChartStyle::textInk (font, freqLabels.back()).getRight() + 4.0f, plot.getBottom() + 4.0f, 24.0f, 14.0f },
               juce::Justification::centredLeft };
    if (! ChartStyle::inkCollides (font, hz, labels, gap) && ChartStyle::textInk (font, hz).getRight() <= (float) getWidth())
        labels.push_back (hz);

    // "dB" at the top of the value column, or above the highest value where there is room.
    TextLabel db { "dB", { 0.0f, 10.0f, 48.0f, 14.0f }, juce::Justification::centredRight };
    if (ChartStyle::inkCollides (font, db, labels, gap) && ! dbLabels.empty())
    {
        const auto top = ChartStyle::textInk (font, dbLabels.back()).getY() - gap - 14.0f;
        db.box.setY (top);
    }
    if (db.box.getY() >= 0.0f && ! ChartStyle::inkCollides (font, db, labels, gap))
        labels.push_back (db);

    return labels;
}

void SpectrumDisplay::drawTarget (juce::Graphics& g, juce::Rectangle<float>) const
{
    if (! hasTarget)
        return;

    juce::Path path;
    bool started = false;
    const auto count = juce::jmin (targetFreqs.size(), targetDb.size());

    for (size_t i = 0; i < count; ++i)
    {
        const auto hz = targetFreqs[i];

        if (! (hz >= view.freqMin && hz <= view.freqMax))
            continue;

        const juce::Point<float> p { xForFrequency (hz), limitedY (targetDb[i]) };

        if (started)
            path.lineTo (p);
        else
            path.startNewSubPath (p);

        started = true;
    }

    if (! started)
        return;

    const float dashes[] = { 6.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createDashedStroke (dashed, path, dashes, 2);
    g.setColour (juce::Colour (0xe6ff9f0au));
    g.fillPath (dashed);
}

void SpectrumDisplay::drawPeakHold (juce::Graphics& g, juce::Rectangle<float>) const
{
    if (! peakHoldEnabled || peakHold.empty())
        return;

    juce::Path path;
    bool started = false;

    const auto halfStep = std::sqrt (std::pow (view.freqMax / view.freqMin, 1.0f / 399.0f));

    for (int i = 0; i < 400; ++i)
    {
        const auto hz = view.freqMin * std::pow (view.freqMax / view.freqMin, (float) i / 399.0f);

        if (hz < perBinLowest || hz > perBinHighest)
            continue;

        const juce::Point<float> p { xForFrequency (hz), limitedY (levelForPoint (peakHold, sampleRate, hz / halfStep, hz * halfStep)) };

        if (started)
            path.lineTo (p);
        else
            path.startNewSubPath (p);

        started = true;
    }

    // 400 points a few pixels apart: bevelled joins look the same as curved ones, at less cost,
    // and, unlike mitred ones, draw a one-point peak no higher than it is.
    g.setColour (juce::Colour (0xccff453au));
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));
}

void SpectrumDisplay::drawLine (juce::Graphics& g, const Trace& t, juce::Rectangle<float> plot) const
{
    std::vector<juce::Point<float>> points;
    const auto& levels = t.magnitudesDb;

    if (t.frequencies.empty())
    {
        points.reserve (600);

        const auto step = std::pow (view.freqMax / view.freqMin, 1.0f / 599.0f), halfStep = std::sqrt (step);

        for (int i = 0; i < 600; ++i)
        {
            const auto hz = view.freqMin * std::pow (view.freqMax / view.freqMin, (float) i / 599.0f);

            if (hz < perBinLowest || hz > perBinHighest)
                continue;

            const auto level = levelForPoint (levels, sampleRate, hz / halfStep, hz * halfStep);
            points.push_back ({ xForFrequency (hz), limitedY (limitLevel (level)) });
        }
    }
    else
    {
        const auto count = juce::jmin (t.frequencies.size(), levels.size());

        for (size_t i = 0; i < count; ++i)
        {
            const auto hz = t.frequencies[i];

            if (hz >= view.freqMin && hz <= view.freqMax)
                points.push_back ({ xForFrequency (hz), limitedY (limitLevel (levels[i])) });
        }
    }

    if (points.empty())
        return;

    // Points at most a few pixels apart (a per-bin curve's 600): straight segments with mitred
    // joins look the same as the smooth curve and stroke several times faster.
    const auto dense = points.size() > 2 && points.back().x - points.front().x <= 3.0f * (float) (points.size() - 1);
    juce::Path line;

    if (dense)
    {
        line.preallocateSpace ((int) points.size() * 3 + 3);
        line.startNewSubPath (points.front());

        for (size_t i = 1; i < points.size(); ++i)
            line.lineTo (points[i]);
    }
    else
    {
        line = ChartStyle::smoothPathThrough (points);
    }

    if (t.filled)
    {
        juce::Path area;
        area.startNewSubPath (points.front().x, plot.getBottom());

        for (const auto& p : points)
            area.lineTo (p);

        area.lineTo (points.back().x, plot.getBottom());
        area.closeSubPath();
        g.setColour (t.colour.withAlpha ((juce::uint8) 0x2e));
        g.fillPath (area);
    }

    // Bevelled joins: the smooth curve has no corners, so joining the short pieces the stroke
    // flattens it into with arcs would only add points; a mitre at a one-point peak (a tone at
    // full resolution) would reach several pixels above its level.
    g.setColour (t.colour);
    g.strokePath (line, juce::PathStrokeType (t.lineWidth, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));
}

void SpectrumDisplay::drawBars (juce::Graphics& g, const Trace& t, juce::Rectangle<float> plot) const
{
    const auto& levels = t.magnitudesDb;

    auto drawBar = [&] (float x0, float x1, float level)
    {
        const auto top = juce::jlimit (plot.getY(), plot.getBottom(), yForLevel (limitLevel (level)));

        if (! (plot.getBottom() - top > 0.0f))
            return;

        const juce::Rectangle<float> bar (x0, top, juce::jmax (1.0f, x1 - x0 - 1.0f), plot.getBottom() - top);
        g.setColour (t.colour.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (bar);
        g.setColour (t.colour);
        g.drawRect (bar, 1.0f);
    };

    if (t.frequencies.empty())
    {
        const auto ratio = view.freqMax / view.freqMin;

        for (int i = 0; i < 60; ++i)
        {
            const auto lo = view.freqMin * std::pow (ratio, (float) i / 60.0f);
            const auto hi = view.freqMin * std::pow (ratio, (float) (i + 1) / 60.0f);
            const auto centre = std::sqrt (lo * hi);

            if (centre < perBinLowest || centre > perBinHighest)
                continue;

            // The bar stands as high as the curve reaches in its stretch: a tone's narrow peak
            // beside the bar's centre is not lost.
            drawBar (xForFrequency (lo), xForFrequency (hi), levelForPoint (levels, sampleRate, lo, hi));
        }

        return;
    }

    const auto count = (int) juce::jmin (t.frequencies.size(), levels.size());
    const auto& f = t.frequencies;
    auto lnAt = [&] (int i) { return std::log (f[(size_t) i]); };
    auto usable = [&] (int i) { return i >= 0 && i < count && f[(size_t) i] > 0.0f; };

    for (int i = 0; i < count; ++i)
    {
        const auto hz = f[(size_t) i];

        if (! (hz >= view.freqMin && hz <= view.freqMax))
            continue;

        // Edges halfway (in ln f) to the neighbours; an end point reaches one
        // whole step outwards, and a point with no usable neighbour spans a
        // third of an octave.
        const auto here = lnAt (i);
        const auto thirdOctave = std::log (2.0f) / 3.0f;
        const auto stepBelow = usable (i - 1) ? here - lnAt (i - 1) : (usable (i + 1) ? lnAt (i + 1) - here : thirdOctave);
        const auto stepAbove = usable (i + 1) ? lnAt (i + 1) - here : stepBelow;
        const auto left  = usable (i - 1) ? here - stepBelow * 0.5f : here - stepBelow;
        const auto right = usable (i + 1) ? here + stepAbove * 0.5f : here + stepAbove;

        const auto x0 = juce::jlimit (plot.getX(), plot.getRight(), xForFrequency (std::exp (left)));
        const auto x1 = juce::jlimit (plot.getX(), plot.getRight(), xForFrequency (std::exp (right)));
        drawBar (x0, x1, levels[(size_t) i]);
    }
}

void SpectrumDisplay::drawReadout (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (! showReadout || ! plot.contains (cursor))
        return;

    g.setColour (juce::Colour (0x50ffffffu));
    g.fillRect (plot.getX(), (float) (int) cursor.y, plot.getWidth(), 1.0f);
    g.fillRect ((float) (int) cursor.x, plot.getY(), 1.0f, plot.getHeight());

    auto boxX = cursor.x + 8.0f;

    if (boxX + 160.0f > plot.getRight())
        boxX = cursor.x - 168.0f;

    const juce::Rectangle<float> box (boxX, cursor.y - 22.0f, 160.0f, 18.0f);
    g.setColour (juce::Colour (0xe61c1c1eu));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (juce::Colours::white);
    g.setFont (ChartStyle::monoFont (10.0f));
    g.drawText (readoutText (frequencyAtX (cursor.x), levelAtY (cursor.y)), box, juce::Justification::centred, true);
}
