#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>

namespace ChartStyle
{
float logFraction (float value, float lo, float hi) noexcept
{
    return (std::log10 (value) - std::log10 (lo)) / (std::log10 (hi) - std::log10 (lo));
}

float clampPixel (float pixel) noexcept
{
    constexpr float limit = 1.0e6f;
    return std::isnan (pixel) ? 0.0f : std::min (limit, std::max (-limit, pixel));
}

const std::vector<float>& majorGridFrequencies()
{
    static const std::vector<float> frequencies { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    return frequencies;
}

juce::String frequencyGridLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);

    return juce::String ((int) (hz / 1000.0f)) + "k";
}

juce::Font monoFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

juce::Rectangle<float> textInk (const juce::Font& font, const TextLabel& label)
{
    const auto width = std::min (font.getStringWidthFloat (label.text), label.box.getWidth());
    const auto height = std::min (font.getHeight(), label.box.getHeight());
    return label.justification.appliedToRectangle (juce::Rectangle<float> (width, height), label.box);
}

bool inkCollides (const juce::Font& font, const TextLabel& label, const std::vector<TextLabel>& others, float gap)
{
    const auto ink = textInk (font, label).expanded (gap * 0.5f);
    return std::any_of (others.begin(), others.end(),
                        [&] (const TextLabel& o) { return ink.intersects (textInk (font, o).expanded (gap * 0.5f)); });
}

void drawLabels (juce::Graphics& g, const std::vector<TextLabel>& labels)
{
    for (const auto& l : labels)
        g.drawText (l.text, l.box, l.justification, true);
}

juce::Path smoothPathThrough (const std::vector<juce::Point<float>>& points)
{
    juce::Path path;

    if (points.empty())
        return path;

    path.startNewSubPath (points.front());

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto prev = points[i - 1], next = points[i];
        const auto midX = (prev.x + next.x) * 0.5f;
        path.cubicTo (midX, prev.y, midX, next.y, next.x, next.y);
    }

    return path;
}
} // namespace ChartStyle
