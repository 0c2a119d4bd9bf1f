#include "panels/response/EQProposalRule.h"

#include "core/CrossoverChain.h"
#include "core/QuadraticProgram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace EQRecommendation
{
namespace
{
// How far in, and how far under the target, a slope's roll-off is taken to go on.
constexpr double rollOffOctaves = 1.0;
constexpr double rollOffBelowTargetDb = 0.5;
constexpr double rollOffRippleDb = 0.1;   // a rise this small still falls (a measurement's ripple)
} // namespace

bool followed (bool onASlope, double deviationDb) { return ! onASlope || deviationDb < 0.0; }

double Grid::sumOverChased (const double* a, const double* b) const noexcept
{
    double sum[4] = { 0.0, 0.0, 0.0, 0.0 };
    const size_t count = chasedPoints.size(), whole = count - count % 4;
    if (count > 0 && chasedPoints.back() - chasedPoints.front() + 1 == count)
    {
        // One run of points (the usual case): read straight through.
        a += chasedPoints.front();
        b += chasedPoints.front();
        for (size_t k = 0; k < whole; k += 4)
            for (size_t lane = 0; lane < 4; ++lane)
                sum[lane] += a[k + lane] * b[k + lane];
        for (size_t k = whole; k < count; ++k)
            sum[0] += a[k] * b[k];
    }
    else
    {
        for (size_t k = 0; k < whole; k += 4)
            for (size_t lane = 0; lane < 4; ++lane)
                sum[lane] += a[chasedPoints[k + lane]] * b[chasedPoints[k + lane]];
        for (size_t k = whole; k < count; ++k)
            sum[0] += a[chasedPoints[k]] * b[chasedPoints[k]];
    }
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

namespace
{
/** The judged points across the span, each the mean and extremes of its cell's bins, and its
    extremes read linearly between the bins (at its edges and its bins) in `linear`. */
void addJudgedPoints (Grid& g, const std::vector<float>& deviation, float binWidth, const Span& span, const Passband& playing,
                      std::vector<std::pair<double, double>>& linear)
{
    const double step = std::exp2 (1.0 / pointsPerOctave);
    const auto binCount = deviation.size();
    const auto take = [&] (size_t i, double& low, double& high)
    {
        if (i < binCount && std::isfinite (deviation[i]))
        {
            low = std::min (low, (double) deviation[i]);
            high = std::max (high, (double) deviation[i]);
        }
    };
    for (double lo = span.lowHz; lo < span.highHz; lo *= step)
    {
        const double hi = std::min (lo * step, span.highHz);
        double sum = 0.0, low = std::numeric_limits<double>::max(), high = -low;
        int count = 0;
        double linearLow = low, linearHigh = high;
        take ((size_t) std::floor (lo / binWidth), low, high);
        take ((size_t) std::ceil (hi / binWidth), low, high);
        for (const double edge : { lo, hi })
            if (const double e = valueAt (deviation, binWidth, edge); std::isfinite (e))
            {
                linearLow = std::min (linearLow, e);
                linearHigh = std::max (linearHigh, e);
            }
        for (auto i = (size_t) std::ceil (lo / binWidth); i < binCount && (double) i * binWidth < hi; ++i)
        {
            take (i, low, high);
            take (i, linearLow, linearHigh);
            if (std::isfinite (deviation[i]))
            {
                sum += deviation[i];
                ++count;
            }
        }
        const double centre = std::sqrt (lo * hi);
        const double mean = count > 0 ? sum / count : valueAt (deviation, binWidth, centre);
        if (! std::isfinite (mean) || low > high)
            continue;   // a record with holes: no band is fitted to them
        g.hz.push_back (centre);
        g.meanDev.push_back (mean);
        g.lowDev.push_back (low);
        g.highDev.push_back (high);
        g.binCount.push_back (count);
        g.slope.push_back (onSlope (playing, centre));
        linear.emplace_back (linearLow, linearHigh);
    }
}

/** A high-pass's roll-off goes on past the outer third of an octave while the response stays
    clearly under the target, up to an octave further in: there too no band chases it (the
    rule still holds there), so it does not hold back the cut of a cabin mode beside it. (At
    the top, a response short of the target is a treble to fill.)
    It ends where the deviation stops falling: a dip beside it is the speaker's own. */
void markRollOff (Grid& g)
{
    g.rollOff.assign (g.hz.size(), 0);
    size_t edge = 0;   // the last point of the low slope
    while (edge + 1 < g.hz.size() && g.slope[edge + 1] != 0)
        ++edge;
    double previous = std::numeric_limits<double>::max();
    for (size_t i = edge + 1; ! g.hz.empty() && g.slope.front() != 0 && i < g.hz.size(); ++i)
    {
        if (g.slope[i] != 0 || ! (g.meanDev[i] > rollOffBelowTargetDb) || g.meanDev[i] > previous + rollOffRippleDb
            || std::log2 (g.hz[i] / g.hz[edge]) > rollOffOctaves)
            break;
        g.rollOff[i] = 1;
        g.rollOffEndHz = g.hz[i] * std::exp2 (0.5 / pointsPerOctave);
        previous = std::min (previous, g.meanDev[i]);
    }
}
} // namespace

Grid makeGrid (const std::vector<float>& deviation, float binWidth, const Span& span, const Passband& playing,
               double sampleRate, double peakDb)
{
    Grid g;
    g.peakDb = peakDb;
    std::vector<std::pair<double, double>> linear;
    addJudgedPoints (g, deviation, binWidth, span, playing, linear);
    markRollOff (g);
    for (size_t c = 0; c < g.judged(); ++c)
    {
        if (g.chased (c))
            g.chasedPoints.push_back (c);
        if (g.slope[c] == 0)
            g.betweenTheSlopes.push_back (c);
    }
    if (g.judged() > 0 && g.slope.front() != 0 && ! g.betweenTheSlopes.empty())
        g.highPassEndHz = std::max (g.rollOffEndHz, g.hz[g.betweenTheSlopes.front()]);
    // Within an octave of a high-pass's end a cabin mode's cut meets the slope and its roll-off
    // with its skirt, where a cell is far narrower than a bin: there the rule is read as the final
    // check reads it between the bins, linearly (the bins either side, a whole bin apart, would
    // hold the cut by its skirt a bin further in).
    for (size_t c = 0; c < g.judged() && g.hz[c] <= 2.0 * g.highPassEndHz; ++c)
    {
        g.lowDev[c] = linear[c].first;
        g.highDev[c] = linear[c].second;
    }

    const double step = std::exp2 (1.0 / pointsPerOctave);
    if (playing.found)
        for (double hz = std::max (5.0, (double) binWidth); hz < 0.499 * sampleRate; hz *= step)
            if (! playing.contains ((float) hz))
                g.outsideHz.push_back (hz);
    for (const auto* list : { &g.hz, &g.outsideHz })
        for (const double hz : *list)
            g.phi.push_back (phiAt (hz, sampleRate));
    return g;
}

Grid chasingTheRollOff (Grid g)
{
    std::fill (g.rollOff.begin(), g.rollOff.end(), 0);
    g.chasedPoints.clear();
    for (size_t c = 0; c < g.judged(); ++c)
        if (g.chased (c))
            g.chasedPoints.push_back (c);
    return g;
}

bool clash (const Candidate& a, const Candidate& b)
{
    const double octaves = std::abs (std::log2 ((double) a.frequency / (double) b.frequency));
    const bool opposed = (a.deviation > 0.0f) != (b.deviation > 0.0f);
    return ! (octaves >= 1.0 / 12.0 + 1.0e-6) || (opposed && ! (octaves >= 1.0 / 6.0 + 1.0e-6));
}

void ruleLimits (bool playing, bool slope, double lowDev, double highDev, double slack, double peakDb, double& lower, double& upper)
{
    const double margin = ruleDb - slack;
    if (! playing)
    {
        lower = -QuadraticProgram::unbounded;
        upper = slopeRiseDb - slack;
        return;
    }
    lower = slope ? -QuadraticProgram::unbounded : 2.0 * std::min (highDev, 0.0) - margin;
    if (lowDev >= 0.0 || ! (peakDb > 0.0))
        upper = 2.0 * std::max (lowDev, 0.0) + margin;
    else
        upper = std::max (peakRiseDb, ruleDb + (ruleDb - peakRiseDb) * lowDev / peakDb) - slack;
}

void limitsAt (const Grid& grid, size_t c, double slack, double& lower, double& upper)
{
    const bool judged = c < grid.judged();
    ruleLimits (judged, judged && grid.slope[c] != 0, judged ? grid.lowDev[c] : 0.0, judged ? grid.highDev[c] : 0.0, slack, grid.peakDb,
                lower, upper);
}

size_t pointNearest (const Grid& grid, double hz)
{
    const auto above = std::lower_bound (grid.hz.begin(), grid.hz.end(), hz);
    if (above == grid.hz.begin())
        return 0;
    if (above == grid.hz.end() || hz * hz < *above * *(above - 1))
        return (size_t) (above - grid.hz.begin()) - 1;
    return (size_t) (above - grid.hz.begin());
}

std::vector<std::pair<size_t, double>> pointsBreakingTheRule (const Grid& grid, const std::vector<double>& curve, double slack)
{
    std::vector<std::pair<size_t, double>> broken;
    for (size_t c = 0; c < curve.size(); ++c)
    {
        double lower, upper;
        limitsAt (grid, c, slack, lower, upper);
        const double excess = std::max (lower - curve[c], curve[c] - upper);
        if (excess > 0.0)
            broken.emplace_back (c, excess);
    }
    return broken;
}

double squaredDeviation (const Grid& grid, const std::vector<double>& curve, bool perBin)
{
    double sum = 0.0;
    for (size_t c = 0; c < grid.judged(); ++c)
        if (grid.chased (c))
            sum += (perBin ? grid.binCount[c] : 1.0) * (grid.meanDev[c] - curve[c]) * (grid.meanDev[c] - curve[c]);
    return sum;
}

double binsSquaredDeviation (const Grid& grid, const std::vector<double>& curve) { return squaredDeviation (grid, curve, true); }

std::pair<double, double> squaredDeviationBetweenTheSlopes (const Grid& grid, const std::vector<double>& curve)
{
    double perPoint = 0.0, perBin = 0.0;
    for (const size_t c : grid.betweenTheSlopes)
    {
        const double left = (grid.meanDev[c] - curve[c]) * (grid.meanDev[c] - curve[c]);
        perPoint += left;
        perBin += grid.binCount[c] * left;
    }
    return { perPoint, perBin };
}

double binsSquaredDeviationAboveTheHighPass (const Grid& grid, const std::vector<double>& curve)
{
    double sum = 0.0;
    for (size_t c = 0; c < grid.judged(); ++c)
        if (grid.hz[c] > grid.highPassEndHz)
            sum += grid.binCount[c] * (grid.meanDev[c] - curve[c]) * (grid.meanDev[c] - curve[c]);
    return sum;
}

namespace
{
/** Whether the bands' curve (per bin) leaves the deviation between the slopes further from the
    target in RMS than it was: on the bins of the span, or on points 1/96 octave apart from 20 Hz
    (each octave alike, read between the bins). A roll-off that goes on past a slope counts here
    as the rest does: the installer reads the passband the measurement shows. */
bool furtherBetweenTheSlopes (const std::vector<float>& deviation, const std::vector<float>& response, float binWidth,
                              const Span& span, const Passband& playing)
{
    const auto between = [&] (double hz)
    { return hz >= span.lowHz && hz <= span.highHz && ! onSlope (playing, hz); };
    double before = 0.0, after = 0.0;
    for (size_t i = 1; i < deviation.size(); ++i)
        if (between ((double) i * binWidth) && std::isfinite (deviation[i]))
        {
            before += (double) deviation[i] * deviation[i];
            after += ((double) deviation[i] - response[i]) * ((double) deviation[i] - response[i]);
        }
    if (after > before)
        return true;
    before = after = 0.0;
    for (double hz = 20.0; hz <= 20000.0; hz *= std::exp2 (1.0 / pointsPerOctave))
        if (const double d = valueAt (deviation, binWidth, hz); between (hz) && std::isfinite (d))
        {
            const double r = valueAt (response, binWidth, hz);
            before += d * d;
            after += (d - r) * (d - r);
        }
    return after > before;
}
} // namespace

std::vector<double> summedAtTheCentres (const std::vector<EQBand>& bands, double sampleRate)
{
    CrossoverSettings settings;
    for (const auto& b : bands)
        settings.bands.push_back ({ b.frequency, b.gainDb, b.q });
    const CrossoverChain chain (settings, sampleRate);
    std::vector<double> sums;
    for (const auto& b : bands)
        sums.push_back (chain.magnitudeDb ((double) b.frequency));
    return sums;
}

double untruthDb (double sign, double size, double summedAtCentreDb, double marginDb)
{
    return trueShare * size + marginDb - sign * summedAtCentreDb;
}

double rollOffEndHz (const std::vector<float>& deviation, float binWidth, const Passband& playing)
{
    const auto span = judgedSpan (playing, (int) deviation.size(), binWidth);
    return makeGrid (deviation, binWidth, span, playing, 2.0 * (double) deviation.size() * binWidth).rollOffEndHz;
}

bool holdsOnTheBins (const std::vector<EQBand>& bands, const std::vector<float>& deviation, float binWidth,
                     const Span& span, const Passband& playing, const Grid& grid, double sampleRate)
{
    const auto atCentres = summedAtTheCentres (bands, sampleRate);
    for (size_t i = 0; i < bands.size(); ++i)
        if (untruthDb (bands[i].gainDb > 0.0f ? 1.0 : -1.0, std::abs (bands[i].gainDb), atCentres[i], truthFinalMarginDb) > 0.0)
            return false;
    const auto response = bandsResponseDb (bands, (int) deviation.size(), binWidth);
    if (furtherBetweenTheSlopes (deviation, response, binWidth, span, playing))
        return false;
    const auto breaks = [&grid] (bool plays, bool slope, double d, double r)
    {
        double lower, upper;
        ruleLimits (plays, slope, d, d, finalSlackDb, grid.peakDb, lower, upper);
        return r < lower || r > upper;
    };
    for (size_t i = 1; i < deviation.size(); ++i)
    {
        const double hz = (double) i * binWidth;
        if (hz >= span.lowHz && hz <= span.highHz && std::isfinite (deviation[i]))
        {
            if (breaks (true, onSlope (playing, hz), deviation[i], response[i]))
                return false;
        }
        else if (playing.found && ! playing.contains ((float) hz) && breaks (false, true, 0.0, response[i]))
        {
            return false;
        }
    }
    for (double hz = span.lowHz; hz <= span.highHz; hz *= std::exp2 (1.0 / 24.0))
    {
        const double d = valueAt (deviation, binWidth, hz);
        if (std::isfinite (d) && breaks (true, onSlope (playing, hz), d, valueAt (response, binWidth, hz)))
            return false;
    }

    std::vector<double> curve (grid.size(), 0.0), one (grid.size());
    for (const auto& b : bands)
    {
        bandCurveDb (b.frequency, b.gainDb, b.q, grid.phi, sampleRate, one.data());
        for (size_t c = 0; c < curve.size(); ++c)
            curve[c] += one[c];
    }
    const std::vector<double> none (grid.size(), 0.0);
    for (const bool perBin : { false, true })
        if (! (squaredDeviation (grid, curve, perBin) < squaredDeviation (grid, none, perBin)))
            return false;
    return true;
}
} // namespace EQRecommendation
