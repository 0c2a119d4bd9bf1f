#include "panels/verify/ImpedanceDisplay.h"

#include "core/charts/ChartStyle.h"

#include <cmath>

namespace
{
constexpr int plotLeft = 50, plotTop = 10;
// A curve read off a channel without signal can reach 10^12 ohms; the axis stops here.
constexpr float largestAxisOhms = 1.0e6f;

const juce::Colour gridColour { 0x15ffffff };
const juce::Colour nominalColour { 0x40ffffff };
const juce::Colour magnitudeColour { 0xff64d2ff };
const juce::Colour phaseColour { 0xb2ffd60a };

// A polyline: the first point starts the path, the others join it with straight segments.
struct Polyline
{
    juce::Path path;
    bool started = false;

    void add (juce::Point<float> p)
    {
        if (started)
            path.lineTo (p);
        else
            path.startNewSubPath (p);
        started = true;
    }
};
} // namespace

void ImpedanceDisplay::setData (const std::vector<float>& f, const std::vector<float>& m, const std::vector<float>& p)
{
    frequencies = f;
    magnitudes = m;
    phases = p;
    repaint();
}

ImpedanceDisplay::OhmAxis ImpedanceDisplay::ohmAxisFor (float largestOhms)
{
    OhmAxis axis;
    const float largest = std::isfinite (largestOhms) ? juce::jlimit (0.0f, largestAxisOhms, largestOhms) : 0.0f;
    axis.top = std::max (32.0f, 1.1f * largest);
    axis.step = std::max (4, 4 * (int) std::round (axis.top / 32.0f));
    return axis;
}

void ImpedanceDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (ChartStyle::plotFill);

    const int pw = std::max (0, w - 100);
    const int ph = std::max (0, h - 44);

    if (frequencies.empty())
    {
        g.setColour (ChartStyle::dimText);
        g.drawText ("Connect R_ref, then press Measure", getLocalBounds(), juce::Justification::centred, true);
        g.setColour (ChartStyle::plotOutline);
        g.drawRect (1, 1, std::max (0, w - 2), std::max (0, h - 2), 1);
        return;
    }

    float largest = 0.0f;
    for (const float z : magnitudes)
        if (std::isfinite (z))
            largest = std::max (largest, z);
    const auto axis = ohmAxisFor (largest);

    const float bottom = (float) (ph + plotTop);
    const auto yOf = [&] (float z) { return bottom - (float) ph * z / axis.top; };
    const auto xOf = [&] (float f)
    {
        return ChartStyle::logFraction (std::max (20.0f, f), 20.0f, 20000.0f) * (float) pw + (float) plotLeft;
    };

    g.setFont (ChartStyle::monoFont (8.5f));

    for (int z = 0; (float) z <= axis.top && yOf ((float) z) >= (float) plotTop; z += axis.step)
    {
        const int y = (int) yOf ((float) z);
        if (pw > 0)
        {
            g.setColour (gridColour);
            g.fillRect (plotLeft, y, pw, 1);
        }
        g.setColour (ChartStyle::dimText);
        g.drawText (juce::String (z) + "O", 0, y - 7, 48, 14, juce::Justification::centredRight, false);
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
        g.drawText (ChartStyle::frequencyGridLabel (hz), x - 14, ph + 12, 28, 14, juce::Justification::centred, false);
    }

    if (pw > 0)
    {
        g.setColour (nominalColour);
        for (const float z : { 4.0f, 8.0f, 16.0f })
            if (z < axis.top)
                g.fillRect (plotLeft, (int) yOf (z), pw, 1);
    }

    // Points that are not numbers are left out; the rest stay inside the plot's margins.
    const auto limitY = [ph] (float y) { return juce::jlimit (8.0f, (float) (ph + 12), y); };
    const size_t n = std::min (frequencies.size(), magnitudes.size());

    Polyline magnitude;
    for (size_t i = 0; i < n; ++i)
    {
        const float f = frequencies[i], z = magnitudes[i];
        if (! std::isfinite (f) || ! std::isfinite (z))
            continue;
        magnitude.add ({ xOf (f), limitY (yOf (std::min (z, axis.top * 2.0f))) });
    }
    g.setColour (magnitudeColour);
    g.strokePath (magnitude.path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (! phases.empty())
    {
        const float middle = (float) (ph / 2 + plotTop);
        Polyline phase;
        for (size_t i = 0; i < std::min (frequencies.size(), phases.size()); ++i)
        {
            const float f = frequencies[i], deg = phases[i];
            if (! std::isfinite (f) || ! std::isfinite (deg))
                continue;
            phase.add ({ xOf (f), limitY (middle - deg / 90.0f * 0.45f * (float) ph) });
        }
        g.setColour (phaseColour);
        g.strokePath (phase.path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (ChartStyle::plotOutline);
    g.drawRect (plotLeft, plotTop, pw, ph, 1);
}
