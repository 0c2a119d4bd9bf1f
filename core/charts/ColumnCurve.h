#pragma once

#include <juce_graphics/juce_graphics.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

/** A dense curve drawn at a cost set by the pixel columns, not the points: a pixel column
    under several points is filled from their lowest to their highest value (joined to the
    point before it and broken at wraps), lone points are joined by a line. The same picture
    to the eye, with every extreme kept. The x values must ascend. */
class ColumnCurve
{
public:
    /** Lowest and highest value of each block of a curve's points, and of the runs between
        the wraps inside it, so that a paint need not visit every point. */
    struct Reduction
    {
        static constexpr size_t blockSize = 32;
        std::vector<float> lowest, highest, firstX;
        std::vector<size_t> runsStart;                  // block b's runs: runsStart[b] .. runsStart[b + 1]
        std::vector<std::pair<float, float>> runs;      // lowest, highest; none for a block without wraps
    };

    /** How the curve is drawn. */
    struct Style
    {
        juce::PathStrokeType stroke { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
        bool curvedJoins = true;    // lone points joined by Béziers that leave and reach them flat
        float wrapStep = std::numeric_limits<float>::infinity();   // a larger step in y breaks the line
    };

    /** The reduction of a curve (x ascending, y in the curve's units) for draw(). */
    static Reduction reduce (const std::vector<float>& xs, const std::vector<float>& ys, float wrapStep);

    /** Draws the curve over the pixel columns between columnEdges (x values; column k spans
        columnEdges[k] .. columnEdges[k + 1] and is drawn at pixel firstColumn + k). xToPixel and
        rowOf (float -> float) map the curve's values into the component; rowOf must be
        monotonic. */
    template <typename XToPixel, typename RowOf>
    static void draw (juce::Graphics&, const std::vector<float>& xs, const std::vector<float>& ys,
                      const Reduction&, const std::vector<float>& columnEdges, int firstColumn,
                      XToPixel xToPixel, RowOf rowOf, const Style&);
};

// A template so the charts' mappings inline: draw() may visit a few dozen points per column.
template <typename XToPixel, typename RowOf>
void ColumnCurve::draw (juce::Graphics& g, const std::vector<float>& xsIn, const std::vector<float>& ys,
                        const Reduction& reduction, const std::vector<float>& columnEdges, int firstColumn,
                        XToPixel xToPixel, RowOf rowOf, const Style& style)
{
    const size_t n = std::min (xsIn.size(), ys.size());
    if (n < 2 || columnEdges.size() < 2)
        return;

    const auto point = [&] (size_t i) { return juce::Point<float> (xToPixel (xsIn[i]), rowOf (ys[i])); };
    // Without wraps the points inside whole blocks are never read: they are far apart in memory.
    const bool canWrap = std::isfinite (style.wrapStep);
    const auto wrapsBefore = [&] (size_t i) { return canWrap && i > 0 && std::abs (ys[i] - ys[i - 1]) > style.wrapStep; };

    juce::Path path;
    bool started = false;
    juce::Point<float> prev;
    const auto endStroke = [&]
    {
        // A wrap: end the stroke here so no line crosses the chart.
        g.strokePath (path, juce::PathStrokeType (style.stroke.getStrokeThickness(), juce::PathStrokeType::mitered,
                                                  juce::PathStrokeType::butt));
        path.clear();
        started = false;
    };
    const auto addPoint = [&] (size_t i)
    {
        if (started && wrapsBefore (i))
            endStroke();
        const auto pt = point (i);
        if (! started)
            path.startNewSubPath (pt);
        else if (style.curvedJoins)
        {
            const float m = (prev.x + pt.x) / 2.0f;
            path.cubicTo (m, prev.y, m, pt.y, pt.x, pt.y);
        }
        else
            path.lineTo (pt);
        started = true;
        prev = pt;
    };

    // A pixel column under several points is drawn as stroke-thick spans from its lowest to its
    // highest value, joined to the point before it and broken at wraps.
    const float halfStroke = style.stroke.getStrokeThickness() / 2.0f;
    std::vector<juce::Range<float>> spans;
    spans.reserve (64);
    const auto drawColumn = [&] (size_t from, size_t to, int column)
    {
        spans.clear();
        bool open = started && ! wrapsBefore (from);
        float lo = open ? prev.y : 0.0f, hi = lo;
        const auto close = [&]
        {
            if (open)
                spans.push_back ({ std::min (lo, hi), std::max (lo, hi) });
            open = false;
        };
        const auto include = [&] (float a, float b)
        {
            lo = open ? std::min ({ lo, a, b }) : std::min (a, b);
            hi = open ? std::max ({ hi, a, b }) : std::max (a, b);
            open = true;
        };
        for (size_t i = from; i < to;)
        {
            const size_t b = i / Reduction::blockSize;
            if (i > from && wrapsBefore (i))
                close();
            if (i % Reduction::blockSize == 0 && i + Reduction::blockSize <= to && b < reduction.lowest.size())
            {
                const size_t r0 = reduction.runsStart[b], r1 = reduction.runsStart[b + 1];
                if (r0 == r1)
                {
                    include (rowOf (reduction.lowest[b]), rowOf (reduction.highest[b]));
                }
                else
                {
                    // The first run joins what came before, the last stays open for what follows.
                    for (size_t k = r0; k < r1; ++k)
                    {
                        if (k > r0)
                            close();
                        include (rowOf (reduction.runs[k].first), rowOf (reduction.runs[k].second));
                    }
                }
                i += Reduction::blockSize;
                continue;
            }
            const float row = rowOf (ys[i]);
            include (row, row);
            ++i;
        }
        close();

        // Overlapping spans become one rectangle.
        std::sort (spans.begin(), spans.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        for (size_t k = 0; k < spans.size();)
        {
            auto merged = spans[k++];
            while (k < spans.size() && spans[k].getStart() <= merged.getEnd() + 1.0f)
                merged = merged.getUnionWith (spans[k++]);
            // Whole pixels: a one-pixel column needs no anti-aliasing, and fills far faster.
            const int top = (int) std::floor (merged.getStart() - halfStroke);
            const int bottomRow = (int) std::ceil (merged.getEnd() + halfStroke);
            g.fillRect (column, top, 1, bottomRow - top);
        }

        // The path goes on from the column's last point.
        prev = point (to - 1);
        path.startNewSubPath (prev);
        started = true;
    };

    // Only the points over the columns, and one on either side so the line reaches their edges
    // (the x values ascend).
    const float* xs = xsIn.data();
    size_t i = (size_t) (std::lower_bound (xs, xs + n, columnEdges.front()) - xs);
    if (i > 0)
        addPoint (i - 1);
    for (size_t k = 0; k + 1 < columnEdges.size() && i < n; ++k)
    {
        const float edge = columnEdges[k + 1];
        const auto gallop = [edge] (const float* v, size_t from, size_t size)
        {
            // The column's points lie just after 'from' in memory.
            size_t step = 1, lo = from;
            while (lo + step < size && v[lo + step] < edge)
            {
                lo += step;
                step *= 2;
            }
            return (size_t) (std::lower_bound (v + lo, v + std::min (size, lo + step), edge) - v);
        };
        size_t j;
        const size_t block = (i + Reduction::blockSize - 1) / Reduction::blockSize;
        const size_t blocks = reduction.firstX.size();
        if (block + 4 < blocks && reduction.firstX[block + 4] < edge)
        {
            // Four or more whole blocks under this column: it ends at a block's start, less than
            // a quarter of a pixel from its true end.
            j = gallop (reduction.firstX.data(), block, blocks) * Reduction::blockSize;
            j = std::min (j, n);
        }
        else
        {
            j = gallop (xs, i, n);
        }
        if (j == i + 1)
            addPoint (i);
        else if (j > i + 1)
            drawColumn (i, j, firstColumn + (int) k);
        i = j;
    }
    if (i < n)
        addPoint (i);
    g.strokePath (path, style.stroke);
}

