#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/GuiTestHelpers.h"

/** Mouse and pixel helpers for chart tests, on top of the shared GUI test
    helpers: charts are painted into images and driven through their own
    mouse handlers, no window needed. */
namespace ChartTest
{
using velq::test::render;
using velq::test::near;
using velq::test::mouseEvent;

/** A mouse event at pos on c: a press, a move or a wheel step there. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
{
    return mouseEvent (c, pos, pos, mods);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/** A pixel where the given colour clearly shows over the background
    (anti-aliased edges count): the pixel lies on the line from the background
    colour to the paint colour, at least atLeast of the way. */
inline bool tinted (juce::Colour pixel, juce::Colour paint, juce::Colour background, float atLeast = 0.4f)
{
    const float p[]  = { (float) pixel.getRed(), (float) pixel.getGreen(), (float) pixel.getBlue() };
    const float bg[] = { (float) background.getRed(), (float) background.getGreen(), (float) background.getBlue() };
    const float to[] = { (float) paint.getRed(), (float) paint.getGreen(), (float) paint.getBlue() };

    float dot = 0.0f, norm = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        dot  += (p[i] - bg[i]) * (to[i] - bg[i]);
        norm += (to[i] - bg[i]) * (to[i] - bg[i]);
    }
    if (norm <= 0.0f)
        return false;

    const auto t = dot / norm;
    for (int i = 0; i < 3; ++i)
        if (std::abs (p[i] - bg[i] - t * (to[i] - bg[i])) > 24.0f)
            return false;

    return t >= atLeast;
}

/** Rows of column x (within [y0, y1]) where the paint shows. */
inline std::vector<int> tintedRows (const juce::Image& img, int x, int y0, int y1, juce::Colour paint,
                                    juce::Colour background, float atLeast = 0.4f)
{
    std::vector<int> rows;
    for (int y = juce::jmax (0, y0); y <= juce::jmin (img.getHeight() - 1, y1); ++y)
        if (tinted (img.getPixelAt (x, y), paint, background, atLeast))
            rows.push_back (y);
    return rows;
}
} // namespace ChartTest
