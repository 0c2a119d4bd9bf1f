/*
 * Summarises a curve for ColumnCurve::draw in whole blocks of 32 points. Each block keeps its
 * lowest and highest y and its first x. Where y jumps by more than wrapStep, it also keeps the
 * lowest and highest of each run between jumps. Points after the last whole block get no entry and
 * draw reads them one by one.
 */
#include "core/charts/ColumnCurve.h"

#include <algorithm>
#include <cmath>

ColumnCurve::Reduction ColumnCurve::reduce (const std::vector<float>& xs, const std::vector<float>& ys, float wrapStep)
{
    Reduction r;
    const size_t n = std::min (xs.size(), ys.size());
    // Truncates: 100 points give 3 blocks, leaving the last 4 in none.
    const size_t blocks = n / Reduction::blockSize;
    r.lowest.resize (blocks);
    r.highest.resize (blocks);
    r.firstX.resize (blocks);
    r.runsStart.assign (blocks + 1, 0);
    for (size_t b = 0; b < blocks; ++b)
    {
        const float* y = ys.data() + b * Reduction::blockSize;
        float lo = y[0], hi = y[0];
        // Runs between wraps: lowest and highest of each, in order.
        float runLo = y[0], runHi = y[0];
        r.runsStart[b] = r.runs.size();
        for (size_t i = 1; i < Reduction::blockSize; ++i)
        {
            lo = std::min (lo, y[i]);
            hi = std::max (hi, y[i]);
            // With an infinite wrapStep this never holds, so no runs are stored.
            if (std::abs (y[i] - y[i - 1]) > wrapStep)
            {
                r.runs.push_back ({ runLo, runHi });
                runLo = runHi = y[i];
            }
            runLo = std::min (runLo, y[i]);
            runHi = std::max (runHi, y[i]);
        }
        // Only a block with at least one wrap records runs; its final run is closed here.
        if (r.runs.size() > r.runsStart[b])
        {
            r.runs.push_back ({ runLo, runHi });
            // The runs between the first and the last stand alone: overlapping ones become one.
            const auto middle = r.runs.begin() + (std::ptrdiff_t) r.runsStart[b] + 1;
            auto end = r.runs.end() - 1;
            // Sorts and merges only with two or more middle runs. The first and last keep their
            // places, because draw joins the first to the point before and leaves the last open.
            if (end - middle > 1)
            {
                const auto lastRun = r.runs.back();
                std::sort (middle, end);
                auto out = middle;
                for (auto it = middle + 1; it != end; ++it)
                {
                    if (it->first <= out->second)
                        out->second = std::max (out->second, it->second);
                    else
                        *++out = *it;
                }
                // Drops the merged leftovers and the last run, which is then put back at the end.
                r.runs.erase (out + 1, r.runs.end());
                r.runs.push_back (lastRun);
            }
        }
        r.lowest[b] = lo;
        r.highest[b] = hi;
        r.firstX[b] = xs[b * Reduction::blockSize];
    }
    // The closing entry makes runsStart[b + 1] valid for the last block.
    r.runsStart[blocks] = r.runs.size();
    return r;
}
