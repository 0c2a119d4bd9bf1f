/*
 * Helpers the charts share. They map values to axes and keep pixel coordinates within bounds, and
 * they supply the grid frequencies and their labels. They also lay out labels and build smooth
 * paths. keptInside uses textInk and inkCollides to move each label inside an area, then drops any
 * label that crowds one already kept. spreadApart stacks slots without overlap by merging runs of
 * neighbours that would collide. Only majorGridFrequencies holds state: its list is built once.
 */
#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ChartStyle
{
float logFraction (float value, float lo, float hi) noexcept
{
    // Example: value 200 between 20 and 20000 gives (2.301 - 1.301) / (4.301 - 1.301) = 1/3.
    return (std::log10 (value) - std::log10 (lo)) / (std::log10 (hi) - std::log10 (lo));
}

float clampPixel (float pixel) noexcept
{
    constexpr float limit = 1.0e6f;
    // NaN is tested first because max(-limit, NaN) yields -limit, so NaN would otherwise land at
    // -1e6; infinities clamp to plus or minus 1e6.
    return std::isnan (pixel) ? 0.0f : std::min (limit, std::max (-limit, pixel));
}

float dbTopHolding (const std::vector<float>& levelsDb, float usualTop, float headroomDb) noexcept
{
    float highest = -std::numeric_limits<float>::infinity();
    for (const float v : levelsDb)
        if (std::isfinite (v))
            highest = std::max (highest, v);
    // Written as a negation so that with no finite level (highest is -infinity) or a NaN sum the
    // usual top is kept. Example: highest 11, headroom 2, usualTop 10 gives 13 > 10, so the top is
    // 5 * ceil(2.6) = 15.
    if (! (highest + headroomDb > usualTop))
        return usualTop;
    return 5.0f * std::ceil ((highest + headroomDb) / 5.0f);
}

const std::vector<float>& majorGridFrequencies()
{
    static const std::vector<float> frequencies { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    return frequencies;
}

juce::String frequencyGridLabel (float hz)
{
    // The casts truncate: 1500 gives "1k" and 999.9 gives "999".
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
    // Text wider than its box is drawn with an ellipsis by drawLabels, so its ink is capped at the
    // box width.
    const auto width = std::min (font.getStringWidthFloat (label.text), label.box.getWidth());
    const auto height = std::min (font.getHeight(), label.box.getHeight());
    return label.justification.appliedToRectangle (juce::Rectangle<float> (width, height), label.box);
}

bool inkCollides (const juce::Font& font, const TextLabel& label, const std::vector<TextLabel>& others, float gap)
{
    // Each ink grows by half the gap on every side, so two labels collide when their texts are
    // nearer than gap.
    const auto ink = textInk (font, label).expanded (gap * 0.5f);
    return std::any_of (others.begin(), others.end(),
                        [&] (const TextLabel& o) { return ink.intersects (textInk (font, o).expanded (gap * 0.5f)); });
}

std::vector<TextLabel> keptInside (const juce::Font& font, const std::vector<TextLabel>& labels,
                                   juce::Rectangle<float> area, float gap)
{
    const size_t n = labels.size();
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        order.push_back (i == 0 ? 0 : i == 1 ? n - 1 : i - 1);

    std::vector<TextLabel> moved (labels), kept;
    std::vector<bool> keep (n, false);
    for (const auto i : order)
    {
        auto& label = moved[i];
        const auto ink = textInk (font, label);
        // Past the far edge it moves back; past the near edge (also when it fits neither) forward.
        label.box.translate (std::max (area.getX() - ink.getX(), std::min (0.0f, area.getRight() - ink.getRight())),
                             std::max (area.getY() - ink.getY(), std::min (0.0f, area.getBottom() - ink.getBottom())));
        keep[i] = ! inkCollides (font, label, kept, gap);
        if (keep[i])
            kept.push_back (label);
    }
    // Rebuilt from the moved copies so the result follows the labels' order, not the visit order.
    kept.clear();
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back (moved[i]);
    return kept;
}

void drawLabels (juce::Graphics& g, const std::vector<TextLabel>& labels)
{
    for (const auto& l : labels)
        g.drawText (l.text, l.box, l.justification, true);
}

std::vector<float> spreadApart (const std::vector<float>& wantedTops, float height, float lo, float hi)
{
    const size_t n = wantedTops.size();
    std::vector<size_t> order (n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // Stable, so slots with equal wanted tops keep their input order in the stack.
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return wantedTops[a] < wantedTops[b]; });

    // Runs of neighbours in wanted order; each run's top is the mean of its members' wanted
    // tops less their offsets in the run, limited to the range. A run that reaches into the
    // one before joins it.
    struct Run
    {
        size_t first, count;
        double sum;   // of wanted top - offset in the run
        float top;
    };
    const auto place = [&] (Run& r)
    {
        // When count * height exceeds hi - lo, highest falls below lo and the max picks lo, so the
        // run starts at lo and overflows past hi.
        const float highest = hi - (float) r.count * height;
        r.top = std::max (lo, std::min ((float) (r.sum / (double) r.count), highest));
    };
    std::vector<Run> runs;
    for (size_t k = 0; k < n; ++k)
    {
        Run r { k, 1, (double) wantedTops[order[k]], 0.0f };
        place (r);
        // A merged run can reach into the run before it in turn, hence the loop. Example: height
        // 10, wanted tops 0 and 5, range 0..100. The second run's top 5 is above 0 + 10, so the
        // runs merge. The sum becomes 0 + (5 - 10) = -5, and the mean -2.5 clamps to 0, giving
        // tops 0 and 10.
        while (! runs.empty() && runs.back().top + (float) runs.back().count * height > r.top)
        {
            auto& before = runs.back();
            for (size_t j = 0; j < r.count; ++j)
                before.sum += (double) wantedTops[order[r.first + j]] - (double) (before.count + j) * height;
            before.count += r.count;
            place (before);
            r = before;
            runs.pop_back();
        }
        runs.push_back (r);
    }

    std::vector<float> tops (n);
    for (const auto& r : runs)
        for (size_t j = 0; j < r.count; ++j)
            tops[order[r.first + j]] = r.top + (float) j * height;
    return tops;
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
        // Both control points lie between prev and next in x and y, so each segment stays within
        // the box of its two points and never overshoots them.
        path.cubicTo (midX, prev.y, midX, next.y, next.x, next.y);
    }

    return path;
}
} // namespace ChartStyle
