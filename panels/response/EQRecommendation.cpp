#include "panels/response/EQRecommendation.h"

#include "core/CrossoverChain.h"
#include "core/NumberText.h"
#include "core/OutputFilters.h"
#include "core/QuadraticProgram.h"
#include "panels/response/ResponseMatching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace EQRecommendation
{
namespace
{
// Bin width assumed for a measurement of fewer than two frequencies: the screens' own FFT.
constexpr float defaultBinWidth = 48000.0f / 16384.0f;
// No band is centred below or above these: an equaliser's band there would act on what is
// barely heard, or on where a measurement falls towards half its rate.
constexpr float lowestBandHz = 30.0f;
constexpr float highestBandHz = 18000.0f;
// The one analysis a proposal's passband and target level are read from: power means over a
// sixth of an octave, the finest detail a band of Q 2 or less can shape.
constexpr float analysisOctaves = 1.0f / 6.0f;
// A measurement whose bins scatter around that analysis by more than this (the median, in dB)
// is rough (unsmoothed: noise, a comb of reflections) and is read through it; a smoother one
// (one already smoothed that finely, say) is read on its own bins, which are that analysis
// already: smoothing it again would blunt its peaks further.
constexpr float roughScatterDb = 0.6f;

struct Candidate
{
    int bin;
    float frequency;
    float deviation;
};

/** A peak or dip is one correction, however finely it is sampled: local maxima that only
    ripple on it (the same sign, no valley of minDb below the smaller of the two between
    them and the largest so far, within a third of an octave of the first) give one
    candidate, the largest, the lowest of equal ones. Several full-size bands on one feature
    would add up in an equaliser to several times the deviation. Candidates come and go in
    ascending frequency. */
template <typename Deviation>
std::vector<Candidate> oneCandidatePerFeature (const std::vector<Candidate>& candidates, Deviation deviation, float minDb)
{
    static const float featureWidth = std::exp2 (1.0f / 3.0f);
    std::vector<Candidate> features;
    float featureStartHz = 0.0f;
    float lowest = 0.0f;   // smallest |deviation| since the feature's largest candidate
    int scanned = 0;       // bins up to here are in lowest
    for (const auto& c : candidates)
    {
        for (int i = scanned + 1; i < c.bin; ++i)
            lowest = std::min (lowest, std::abs (deviation (i)));
        scanned = c.bin;

        const float size = std::abs (c.deviation);
        const bool sameFeature = ! features.empty()
                                 && (c.deviation > 0.0f) == (features.back().deviation > 0.0f)
                                 && c.frequency <= featureStartHz * featureWidth
                                 && lowest > std::min (size, std::abs (features.back().deviation)) - minDb;
        if (! sameFeature)
        {
            features.push_back (c);
            featureStartHz = c.frequency;
        }
        else if (size > std::abs (features.back().deviation))
        {
            features.back() = c;
        }
        else
        {
            lowest = std::min (lowest, size);
            continue;
        }
        lowest = std::numeric_limits<float>::max();
    }
    return features;
}

/** A flat-topped peak or dip (a plateau, a peak clipped flat) is corrected from its middle:
    the candidate moves to the geometric centre of the run of bins around it whose deviation
    lies within plateauToleranceDb of its own, where that run spans at least a 24th of an
    octave (a rounded top's run is narrower and keeps its largest bin). */
template <typename Deviation, typename MayLie>
Candidate atPlateauMiddle (Candidate c, Deviation deviation, MayLie bandMayLieAt, float binWidth)
{
    constexpr float plateauToleranceDb = 0.02f;
    const float floor = std::abs (c.deviation) - plateauToleranceDb;
    const auto onTop = [&] (int i)
    { return bandMayLieAt (i, deviation (i)) && (deviation (i) > 0.0f) == (c.deviation > 0.0f) && std::abs (deviation (i)) >= floor; };
    int low = c.bin, high = c.bin;
    while (onTop (low - 1))
        --low;
    while (onTop (high + 1))
        ++high;
    if (high - low < 2 || (double) high / (double) low < std::exp2 (1.0 / 24.0))
        return c;
    const int middle = (int) std::lround (std::sqrt ((double) low * (double) high));
    return { middle, (float) middle * binWidth, deviation (middle) };
}

/** A band of the given gain at f, its Q and note by the size of the gain: the larger the
    correction, the narrower the band. */
EQBand bandWithGain (float frequency, float gainDb)
{
    const float size = std::abs (gainDb);
    if (size > 6.0f)
        return { frequency, gainDb, 2.0f, "Major correction" };
    if (size > 3.0f)
        return { frequency, gainDb, 1.5f, "Moderate" };
    return { frequency, gainDb, 1.0f, "Minor" };
}

/** Where a proposal is fitted and judged: where the speaker plays, within what is heard
    (20 Hz .. 20 kHz; beyond, a measurement falls towards half its rate, which no band could
    bring up and none should chase) and the measured bins. */
struct Span
{
    double lowHz = 0.0, highHz = 0.0;
    bool isEmpty() const noexcept { return ! (highHz > lowHz); }
};

Span judgedSpan (const Passband& playing, int numBins, float binWidth)
{
    Span s { 20.0, 20000.0 };
    if (playing.found)
    {
        s.lowHz = std::max (s.lowHz, (double) playing.lowHz);
        s.highHz = std::min (s.highHz, (double) playing.highHz);
    }
    s.lowHz = std::max (s.lowHz, (double) binWidth);
    s.highHz = std::min (s.highHz, (double) (numBins - 1) * binWidth);
    return s;
}

// A crossover slope: the outer third of an octave of where the speaker plays, and beyond.
// There the target is not chased: no boost is centred on it, a cut's skirt may lower it
// freely, and beyond the passband nothing is raised more than slopeRiseDb (that would push a
// speaker past its crossover).
constexpr double slopeOctaves = 1.0 / 3.0;
constexpr double slopeRiseDb = 0.5;
// How far in, and how far under the target, a slope's roll-off is taken to go on.
constexpr double rollOffOctaves = 1.0;
constexpr double rollOffBelowTargetDb = 0.5;
constexpr double rollOffRippleDb = 0.1;   // a rise this small still falls (a measurement's ripple)

bool onSlope (const Passband& playing, double hz)
{
    static const double third = std::exp2 (slopeOctaves);
    return playing.found && (hz < (double) playing.lowHz * third || hz * third > (double) playing.highHz);
}

/** Whether the fit follows a deviation (target - measured, dB): on a slope (or a roll-off)
    only where the measurement stands above the target, so that a peak is still cut. */
bool followed (bool onASlope, double deviationDb) { return ! onASlope || deviationDb < 0.0; }

/** The value of a list per bin at any frequency: linear between the bins, ends held. */
double valueAt (const std::vector<float>& perBin, float binWidth, double hz)
{
    const double x = std::clamp (hz / binWidth, 0.0, (double) perBin.size() - 1.0);
    const auto i = std::min ((size_t) x, perBin.size() - 1);
    const auto j = std::min (i + 1, perBin.size() - 1);
    return perBin[i] + (x - (double) i) * (perBin[j] - perBin[i]);
}

// The installer's rule: no frequency ends more than ruleDb further from the target than
// measured (and none where the speaker does not play is raised more than ruleDb). Each stage
// keeps some of it back, so that what the next stage reads still keeps it:
// - the fit keeps its linearised curves within the rule less solveSlackDb at the points;
// - the filters' real curves at the points must keep it less checkSlackDb; a point where they
//   break it is tightened by its excess and tightenStepDb, and fitted again;
// - what is proposed keeps it less finalSlackDb on every bin and between them (the points
//   stand for their bins' extremes, and the curves move ~0.2 dB from point to point).
constexpr double ruleDb = 1.5;
constexpr double solveSlackDb = 0.1;
constexpr double checkSlackDb = 0.08;
constexpr double finalSlackDb = 0.02;
constexpr double tightenStepDb = 0.05;
// The points a proposal is fitted and judged at: fine enough that a band of Q 2 changes by
// ~0.2 dB at most between neighbours.
constexpr double pointsPerOctave = 96.0;
// A small price per dB^2 of gain: opposite large gains in neighbouring bands, which only buy
// a little RMS, do not pay.
constexpr double ridgePerDb2 = 0.1;
// No band goes beyond its own frequency's deviation by more than this: where a boost meets a
// cut, neither outgrows what the measurement has there.
constexpr double gainOverDeviationDb = 0.5;

/** The fits' work so far against Limits::workAllowed, in multiply-adds: the fit's matrices,
    each search for the most violated limit reading every row of the fit once, and each
    active-set step. */
struct Work
{
    double used = 0.0, allowed = 0.0;
    const std::atomic<bool>* abandoned = nullptr;
    bool spent() const noexcept
    {
        return used >= allowed || (abandoned != nullptr && abandoned->load (std::memory_order_relaxed));
    }

    // The fits' sums over the followed points, by the shapes they were read from: a band's
    // shape, read once, is summed once, however many fits it takes part in.
    std::uint32_t shapesRead = 0;
    std::unordered_map<std::uint64_t, double> products;        // (later id, earlier id)
    std::unordered_map<std::uint32_t, double> towardsDeviation;
    // The limits the last fit held: the next fit, much like it, tries them first.
    std::vector<int> lastHeld;
    // What each fit came to, by the bands it started from.
    std::unordered_map<std::string, std::shared_ptr<const struct KnownFit>> fits;
};

/** Whether a band may lie at a bin for a deviation of that sign there. */
using BandPlace = std::function<bool (int bin, float deviationDb)>;

/** The Q of each class of gain and where the class begins and ends (dB). */
struct GainClass
{
    float q;
    double lowDb, highDb;
};
constexpr GainClass gainClasses[] = { { 1.0f, 0.0, 3.0 }, { 1.5f, 3.0, 6.0 }, { 2.0f, 6.0, 1.0e9 } };

int classOf (double size) { return size > 6.0 ? 2 : size > 3.0 ? 1 : 0; }

/** Whether bands at two candidates would clash: within a twelfth of an octave they act as one
    band of their summed gain (beyond Max), and a boost and a cut within a sixth of an octave
    only cancel, since no band of Q 2 or less shapes detail that fine. */
bool clash (const Candidate& a, const Candidate& b)
{
    const double octaves = std::abs (std::log2 ((double) a.frequency / (double) b.frequency));
    const bool opposed = (a.deviation > 0.0f) != (b.deviation > 0.0f);
    return ! (octaves >= 1.0 / 12.0 + 1.0e-6) || (opposed && ! (octaves >= 1.0 / 6.0 + 1.0e-6));
}

/** The points a proposal is fitted and judged at: 1/96 octave apart across the span, each
    standing for the bins of its cell (the mean of the deviation the fit follows there; its
    extremes on them and on the bins either side, so that the rule kept at the point holds on
    each bin and between them), and points where the speaker does not play, where only a rise
    is limited. */
struct Grid
{
    std::vector<double> hz, meanDev, lowDev, highDev, binCount;   // the judged points
    std::vector<char> slope;   // judged points on a crossover slope
    std::vector<char> rollOff; // the judged points inside that continue a slope's roll-off below the target
    std::vector<double> outsideHz;
    std::vector<double> phi;   // 4 sin^2 (w / 2) of the judged points, then of the outside ones
    size_t judged() const noexcept { return hz.size(); }
    size_t size() const noexcept { return phi.size(); }
    /** Whether the fit follows the deviation at a judged point: not on a slope or its roll-off,
        unless the measurement stands above the target there (a peak is still cut). The one
        reading of "closer" for the fit, its checks and the final check. */
    bool chased (size_t c) const noexcept { return followed (slope[c] != 0 || rollOff[c] != 0, meanDev[c]); }
    std::vector<size_t> chasedPoints;   // the judged points chased() follows, in order

    /** The sum of a[c] b[c] over the chased points (four partial sums, so that the adds run side
        by side). */
    double sumOverChased (const double* a, const double* b) const noexcept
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
};

Grid makeGrid (const std::vector<float>& deviation, float binWidth, const Span& span, const Passband& playing,
               double sampleRate)
{
    Grid g;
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
        take ((size_t) std::floor (lo / binWidth), low, high);
        take ((size_t) std::ceil (hi / binWidth), low, high);
        for (auto i = (size_t) std::ceil (lo / binWidth); i < binCount && (double) i * binWidth < hi; ++i)
        {
            take (i, low, high);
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
    }
    // A high-pass's roll-off goes on past the outer third of an octave while the response stays
    // clearly under the target, up to an octave further in: there too no band chases it (the
    // rule still holds there), so it does not hold back the cut of a cabin mode beside it. (At
    // the top, a response short of the target is a treble to fill.)
    // It ends where the deviation stops falling: a dip beside it is the speaker's own.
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
        previous = std::min (previous, g.meanDev[i]);
    }

    for (size_t c = 0; c < g.judged(); ++c)
        if (g.chased (c))
            g.chasedPoints.push_back (c);

    if (playing.found)
        for (double hz = std::max (5.0, (double) binWidth); hz < 0.499 * sampleRate; hz *= step)
            if (! playing.contains ((float) hz))
                g.outsideHz.push_back (hz);
    for (const auto* list : { &g.hz, &g.outsideHz })
        for (const double hz : *list)
        {
            const double s = std::sin (3.141592653589793 * hz / sampleRate);
            g.phi.push_back (4.0 * s * s);
        }
    return g;
}

// 10 log10 (x) = dbPerNeper ln (x): the natural log is the quicker of the two.
constexpr double dbPerNeper = 4.342944819032518;

/** A band's peaking section, designed as the equaliser's, in dB at the grid's points. */
void bandCurveDb (float frequency, float gainDb, float q, const Grid& grid, double sampleRate, double* out,
                  size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    Biquad section;
    OutputFilters::designPeaking (section, frequency, gainDb, q, sampleRate);
    const auto terms = CrossoverChain::powerGainTerms (section);
    for (size_t c = from; c < std::min (to, grid.size()); ++c)
        out[c] = dbPerNeper * std::log (std::max (1.0e-20, terms.at (grid.phi[c])));
}

// A band this far short of what its deviation asks for is held (by the rule, or by Max).
constexpr double heldDb = 1.0;

/** A band in a fit: its size (|gain|, dB), the sign of its candidate's deviation, its class
    of gain (so its Q) held through a fit, and its curve per dB of size at the grid's points,
    taken at shapeSize (a filter's shape changes with its gain, so the fit reads it again as
    it moves). */
struct FitBand
{
    Candidate candidate;
    double sign = 1.0, size = 0.0;
    double smallestDb = 0.0, largestDb = 0.0;   ///< Min, and the most it may take
    double askedDb = 0.0;                       ///< the most its deviation asks for, whatever Max
    /** A cut's hold on its peak: the summed curve stays at least this far down at the peak's
        point (0: none), so that bands added later never give back what the peak has lost. */
    double peakHoldDb = 0.0;
    size_t peakPoint = 0;
    int gainClass = 0;
    std::shared_ptr<const std::vector<double>> shape;   // shared by the copies of a band in the trials
    double shapeSize = -1.0;
    int shapeClass = -1;
    std::uint32_t shapeId = 0;   // which reading of a shape this is (Work::shapesRead)

    float gainDb() const noexcept { return (float) (sign * size); }
    /** The sizes its class allows: (3, 6] for "Moderate", within [smallestDb, largestDb]. */
    double lowDb() const noexcept { return std::max (smallestDb, gainClasses[gainClass].lowDb + (gainClass > 0 ? 1.0e-3 : 0.0)); }
    double highDb() const noexcept { return std::min (largestDb, gainClasses[gainClass].highDb); }
    bool classFits() const noexcept { return lowDb() <= highDb(); }
    /** Held: well short of what its deviation asks for (by the rule, a class, or Max: which
        bands are tried beside it does not depend on a Max that binds nothing). */
    bool held() const noexcept { return askedDb - size >= heldDb; }
};

bool clashesWithAny (const Candidate& c, const std::vector<FitBand>& taken)
{
    return std::any_of (taken.begin(), taken.end(), [&] (const FitBand& t) { return clash (c, t.candidate); });
}

// A band's shape read at a size within this of its own is taken as its shape (the curve then
// differs by a few thousandths of a dB).
constexpr double shapeSettledDb = 0.02;

void updateShape (FitBand& b, const Grid& grid, double sampleRate, Work& work)
{
    if (b.shapeClass == b.gainClass && std::abs (b.size - b.shapeSize) <= shapeSettledDb)
        return;
    b.shapeId = ++work.shapesRead;
    auto shape = std::make_shared<std::vector<double>> (grid.size());
    bandCurveDb (b.candidate.frequency, b.gainDb(), gainClasses[b.gainClass].q, grid, sampleRate, shape->data());
    for (auto& v : *shape)
        v /= b.size;
    b.shape = std::move (shape);
    b.shapeSize = b.size;
    b.shapeClass = b.gainClass;
}

/** The bands' summed dB curve at the grid's points, from their shapes. */
std::vector<double> summedCurve (const std::vector<FitBand>& bands, size_t points)
{
    std::vector<double> r (points, 0.0);
    for (const auto& b : bands)
        for (size_t c = 0; c < points; ++c)
            r[c] += b.size * (*b.shape)[c];
    return r;
}

/** The installer's rule, less slack dB, as limits on the bands' summed curve r at a frequency
    whose deviation lies within [lowDev, highDev]: where the speaker plays, no worsening
    (|d - r| <= |d| + ruleDb - slack for every such d); where it does not, no rise beyond
    ruleDb - slack. The one reading of the rule: the fit, its check and the final check on the
    bins all use it. */
void ruleLimits (bool playing, bool slope, double lowDev, double highDev, double slack, double& lower, double& upper)
{
    const double margin = ruleDb - slack;
    if (! playing)
    {
        lower = -QuadraticProgram::unbounded;
        upper = slopeRiseDb - slack;
        return;
    }
    lower = slope ? -QuadraticProgram::unbounded : 2.0 * std::min (highDev, 0.0) - margin;
    upper = 2.0 * std::max (lowDev, 0.0) + margin;
}

/** ruleLimits at a point of the grid (the outside points are where the speaker does not play). */
void limitsAt (const Grid& grid, size_t c, double slack, double& lower, double& upper)
{
    const bool judged = c < grid.judged();
    ruleLimits (judged, judged && grid.slope[c] != 0, judged ? grid.lowDev[c] : 0.0, judged ? grid.highDev[c] : 0.0, slack, lower, upper);
}

/** The judged point nearest a frequency. */
size_t pointNearest (const Grid& grid, double hz)
{
    const auto above = std::lower_bound (grid.hz.begin(), grid.hz.end(), hz);
    if (above == grid.hz.begin())
        return 0;
    if (above == grid.hz.end() || hz * hz < *above * *(above - 1))
        return (size_t) (above - grid.hz.begin()) - 1;
    return (size_t) (above - grid.hz.begin());
}

// Where a boost lies, the bands' summed curve stays at least this high: its dip never ends
// deeper (the margin covers the real filters' difference from the fit's curves).
constexpr double notchMarginDb = 0.02;

/** Sizes for the bands, fitted together: least squares of their summed curve against the
    deviation at the judged points (each octave alike) plus the small price per dB^2, with the
    rule at every point (its slack per point), each size within what its class allows. The
    curves are linearised at the bands' sizes and read again until they settle. False when no
    sizes keep the rule. */
bool fitSizes (std::vector<FitBand>& bands, const Grid& grid, const std::vector<double>& slacks, double sampleRate, Work& work)
{
    const size_t k = bands.size(), points = grid.size(), judged = grid.judged();
    QuadraticProgram::Problem problem;
    problem.n = (int) k;
    problem.rows = (int) points;
    problem.lower.resize (points);
    problem.upper.resize (points);
    for (size_t c = 0; c < points; ++c)
        limitsAt (grid, c, slacks[c], problem.lower[c], problem.upper[c]);
    for (const auto& b : bands)
    {
        const auto p = pointNearest (grid, b.candidate.frequency);
        if (b.sign > 0.0)   // a boost never leaves its dip deeper than it was
            problem.lower[p] = std::max (problem.lower[p], notchMarginDb);
        else if (b.peakHoldDb > 0.0)
            problem.upper[b.peakPoint] = std::min (problem.upper[b.peakPoint], -b.peakHoldDb);
    }
    problem.low.resize (k);
    problem.high.resize (k);
    for (size_t i = 0; i < k; ++i)
    {
        problem.low[i] = bands[i].lowDb();
        problem.high[i] = bands[i].highDb();
        bands[i].size = std::max (problem.low[i], std::min (bands[i].size, problem.high[i]));   // low > high: infeasible below
    }

    // A band's shape changes with its gain: the curves are read again at the sizes found, a
    // few times at most (they settle within two or three).
    constexpr int readingsOfTheCurves = 8;
    for (int iteration = 0; iteration < readingsOfTheCurves; ++iteration)
    {
        for (auto& b : bands)
            updateShape (b, grid, sampleRate, work);
        problem.P.assign (k * k, 0.0);
        problem.q.assign (k, 0.0);
        problem.columns.clear();
        for (size_t i = 0; i < k; ++i)
        {
            const double* si = bands[i].shape->data();
            for (size_t j = 0; j <= i; ++j)
            {
                const double* sj = bands[j].shape->data();
                const auto ids = std::minmax (bands[i].shapeId, bands[j].shapeId);
                const auto [known, isNew] = work.products.try_emplace ((std::uint64_t) ids.second << 32 | ids.first, 0.0);
                if (isNew)
                    known->second = grid.sumOverChased (si, sj);
                problem.P[i * k + j] = problem.P[j * k + i] = known->second;
            }
            problem.P[i * k + i] += ridgePerDb2;
            const auto [toward, isNew] = work.towardsDeviation.try_emplace (bands[i].shapeId, 0.0);
            if (isNew)
                toward->second = grid.sumOverChased (si, grid.meanDev.data());
            problem.q[i] = toward->second;
            problem.columns.push_back (si);
        }
        work.used += (double) judged * (double) (k * (k + 3) / 2);   // P and q
        if (work.spent())
            return false;
        constexpr double solverTolerance = 1.0e-7;   // of a row's dB: far below what a gain is shown with
        problem.tryFirst = work.lastHeld;
        const auto solved = QuadraticProgram::solve (problem, solverTolerance);
        work.used += solved.scans * (double) (points + k) * (double) k + solved.steps * (double) (k * k);
        if (solved.outcome != QuadraticProgram::Outcome::solved)
            return false;
        work.lastHeld = solved.held;

        bool settled = true;
        for (size_t i = 0; i < k; ++i)
        {
            bands[i].size = solved.x[i];
            settled = settled && std::abs (bands[i].size - bands[i].shapeSize) <= shapeSettledDb;
        }
        if (settled)
            return true;
    }
    for (auto& b : bands)
        updateShape (b, grid, sampleRate, work);
    return true;
}

/** The judged points (and outside ones) where the bands' curve breaks the rule by more than
    slack dB, with how far. */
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

/** What a fit leaves: the squared deviation at the judged points plus the gains' price. */
double costOf (const Grid& grid, const std::vector<FitBand>& bands, const std::vector<double>& curve)
{
    double cost = 0.0;
    for (size_t c = 0; c < grid.judged(); ++c)
        if (grid.chased (c))
            cost += (grid.meanDev[c] - curve[c]) * (grid.meanDev[c] - curve[c]);
    for (const auto& b : bands)
        cost += ridgePerDb2 * b.size * b.size;
    return cost;
}

/** The squared deviation left by a summed curve at the points the fit follows: per point (each
    octave alike), or per measured bin (each point weighted by its cell's bins). */
double squaredDeviation (const Grid& grid, const std::vector<double>& curve, bool perBin)
{
    double sum = 0.0;
    for (size_t c = 0; c < grid.judged(); ++c)
        if (grid.chased (c))
            sum += (perBin ? grid.binCount[c] : 1.0) * (grid.meanDev[c] - curve[c]) * (grid.meanDev[c] - curve[c]);
    return sum;
}

double binsSquaredDeviation (const Grid& grid, const std::vector<double>& curve) { return squaredDeviation (grid, curve, true); }

/** A band's curve per dB of size at offsets of whole grid steps from its centre, one per
    class, read at a typical size: a quick first look at whether a candidate could help. */
struct ShapeTable
{
    static constexpr int reach = (int) (4 * pointsPerOctave);
    std::array<std::vector<double>, 3> perClass;

    explicit ShapeTable (double sampleRate)
    {
        Grid around;
        for (int o = -reach; o <= reach; ++o)
        {
            const double s = std::sin (3.141592653589793 * 1000.0 * std::exp2 (o / pointsPerOctave) / sampleRate);
            around.phi.push_back (4.0 * s * s);
        }
        constexpr float typical[] = { 2.0f, 4.5f, 8.0f };
        for (int c = 0; c < 3; ++c)
        {
            perClass[(size_t) c].resize (around.size());
            bandCurveDb (1000.0f, typical[c], gainClasses[c].q, around, sampleRate, perClass[(size_t) c].data());
            for (auto& v : perClass[(size_t) c])
                v /= typical[c];
        }
    }
};

/** A candidate's band per dB of size from the table: where its centre lies on the judged
    points, and its signed curve. */
struct TableShape
{
    long centre = 0;
    double sign = 1.0;
    const std::vector<double>* values = nullptr;

    double at (long point) const
    {
        const long o = point - centre + ShapeTable::reach;
        return o >= 0 && o < (long) values->size() ? sign * (*values)[(size_t) o] : 0.0;
    }
};

TableShape tableShapeOf (const Candidate& c, const Grid& grid, const ShapeTable& table)
{
    // The class its deviation asks for, whatever Max: a limit that binds nothing changes nothing.
    return { std::lround (std::log2 (c.frequency / grid.hz.front()) * pointsPerOctave), c.deviation > 0.0f ? 1.0 : -1.0,
             &table.perClass[(size_t) classOf (std::abs (c.deviation))] };
}

/** The sizes bands at the candidates (one or two) would take against what is left, fitted
    together (least squares with the gains' price, shapes from the table): a quick first look
    at whether they could help. */
std::vector<double> sizesAgainst (const std::vector<const Candidate*>& candidates, const Grid& grid, const std::vector<double>& left,
                                  const ShapeTable& table)
{
    if (grid.judged() == 0)
        return std::vector<double> (candidates.size(), 0.0);
    const auto a = tableShapeOf (*candidates.front(), grid, table);
    const auto b = tableShapeOf (*candidates.back(), grid, table);
    const long first = std::max (0L, std::min (a.centre, b.centre) - ShapeTable::reach);
    const long last = std::min ((long) grid.judged() - 1, std::max (a.centre, b.centre) + ShapeTable::reach);
    double aa = ridgePerDb2, ab = 0.0, bb = ridgePerDb2, ay = 0.0, by = 0.0;
    for (long p = first; p <= last; ++p)
    {
        if (! grid.chased ((size_t) p))
            continue;
        const double ha = a.at (p), hb = b.at (p), y = left[(size_t) p];
        aa += ha * ha;
        ab += ha * hb;
        bb += hb * hb;
        ay += ha * y;
        by += hb * y;
    }
    if (candidates.size() == 1)
        return { ay / aa };
    const double det = aa * bb - ab * ab;
    return { (bb * ay - ab * by) / det, (aa * by - ab * ay) / det };
}

/** The maxima of the deviation smoothed over a sixth of an octave, where no candidate of the
    bins of the same sign lies within a sixth of an octave: on a measurement whose every bin
    is its own (noise), the bins' maxima are the noise's, and these are its broad peaks and
    dips. Largest first. */
std::vector<Candidate> broadCandidates (const Grid& grid, const std::vector<Candidate>& fromBins, const std::vector<float>& deviation,
                                        float binWidth, const BandPlace& bandMayLieAt, float minDb)
{
    const size_t m = grid.judged();
    const int half = (int) (pointsPerOctave / 12.0);
    std::vector<double> smooth (m, 0.0);
    for (size_t c = 0; c < m; ++c)
    {
        double sum = 0.0;
        int count = 0;
        for (long o = std::max (0L, (long) c - half); o <= std::min ((long) m - 1, (long) c + half); ++o, ++count)
            sum += grid.meanDev[(size_t) o];
        smooth[c] = sum / count;
    }
    std::vector<Candidate> broad;
    static const double sixth = std::exp2 (1.0 / 6.0);
    for (size_t c = 0; c < m; ++c)
    {
        // The ends count too: a roll-off within where the speaker plays is largest at its edge.
        const double size = std::abs (smooth[c]);
        if (size < minDb || (c > 0 && size < std::abs (smooth[c - 1])) || (c + 1 < m && size <= std::abs (smooth[c + 1])))
            continue;
        const int bin = (int) std::lround (grid.hz[c] / binWidth);
        const float f = (float) bin * binWidth;
        if (! bandMayLieAt (bin, (float) smooth[c]))
            continue;
        // A feature whose top lies beyond the bands' frequencies (below 30 Hz, above 18 kHz) is
        // left alone, as its bins' own maximum would be. (A roll-off's top lies where the
        // speaker does not play: its edge inside is where a band may help.)
        bool topElsewhere = false;
        const auto lowBin = (size_t) std::max (1.0, std::floor (f / sixth / binWidth));
        const auto highBin = std::min (deviation.size() - 1, (size_t) std::ceil (f * sixth / binWidth));
        for (size_t i = lowBin; i <= highBin && ! topElsewhere; ++i)
            topElsewhere = deviation[i] * smooth[c] > 0.0 && std::abs (deviation[i]) > std::abs (deviation[(size_t) bin])
                           && ! ((double) i * binWidth >= lowestBandHz && (double) i * binWidth <= highestBandHz && i >= 2 && i + 2 < deviation.size());
        if (topElsewhere)
            continue;
        const bool covered = std::any_of (fromBins.begin(), fromBins.end(), [&] (const Candidate& b)
        {
            return (b.deviation > 0.0f) == (smooth[c] > 0.0) && b.frequency <= f * sixth && f <= b.frequency * sixth;
        });
        if (! covered)
            broad.push_back ({ bin, f, (float) smooth[c] });
    }
    std::stable_sort (broad.begin(), broad.end(),
                      [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });
    return broad;
}

/** Whether bands hold as an installer judges them: the rule kept less finalSlackDb on every bin
    of the span and on a 1/24-octave grid between, and on every bin outside where the speaker
    plays; and, read as the fit reads it (its points, chased()), the filters' real curves
    leaving the response closer to the target, each octave alike and bin by bin. */
bool holdsOnTheBins (const std::vector<EQBand>& bands, const std::vector<float>& deviation, float binWidth,
                     const Span& span, const Passband& playing, const Grid& grid, double sampleRate)
{
    const auto response = bandsResponseDb (bands, (int) deviation.size(), binWidth);
    const auto breaks = [] (bool plays, bool slope, double d, double r)
    {
        double lower, upper;
        ruleLimits (plays, slope, d, d, finalSlackDb, lower, upper);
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
        bandCurveDb (b.frequency, b.gainDb, b.q, grid, sampleRate, one.data());
        for (size_t c = 0; c < curve.size(); ++c)
            curve[c] += one[c];
    }
    const std::vector<double> none (grid.size(), 0.0);
    for (const bool perBin : { false, true })
        if (! (squaredDeviation (grid, curve, perBin) < squaredDeviation (grid, none, perBin)))
            return false;
    return true;
}

/** Where the measurement's bins scatter around its smoothing over a sixth of an octave (the
    median scatter between lowHz and highHz beyond roughScatterDb: an unsmoothed measurement,
    noise or a comb of reflections, detail no band of Q 2 or less can shape), that smoothing
    (in power, as the screens smooth): a proposal reads what a band can correct, not the bins'
    noise. Nothing for a smooth measurement, or one with holes (its smoothing spreads them). */
std::optional<std::vector<float>> smoothingOfARoughMeasurement (const std::vector<float>& measuredDb, float binWidth,
                                                                double lowHz, double highHz)
{
    const size_t n = measuredDb.size();
    if (n < 4 || ! (binWidth > 0.0f) || ! (highHz > lowHz))
        return std::nullopt;
    auto smoothed = measuredDb;
    smoothOctaveFraction (smoothed, 2.0 * (double) n * binWidth, analysisOctaves);
    std::vector<float> scatter;
    for (size_t i = 1; i < n; ++i)
    {
        const double hz = (double) i * binWidth;
        if (! std::isfinite (measuredDb[i]))
            continue;
        if (! std::isfinite (smoothed[i]))
            return std::nullopt;
        if (hz >= lowHz && hz <= highHz)
            scatter.push_back (std::abs (smoothed[i] - measuredDb[i]));
    }
    if (scatter.empty())
        return std::nullopt;
    const auto middle = scatter.begin() + (long) (scatter.size() / 2);
    std::nth_element (scatter.begin(), middle, scatter.end());
    if (! (*middle > roughScatterDb))
        return std::nullopt;
    smoothed[0] = measuredDb[0];
    return smoothed;
}

std::vector<EQBand> toBands (const std::vector<FitBand>& fitted)
{
    std::vector<EQBand> bands;
    for (const auto& b : fitted)
        bands.push_back (bandWithGain (b.candidate.frequency, b.gainDb()));
    std::sort (bands.begin(), bands.end(), [] (const EQBand& a, const EQBand& b) { return a.frequency < b.frequency; });
    return bands;
}

struct FitResult
{
    std::vector<double> curve;   ///< the bands' summed curve at the grid's points
    double cost = 0.0;           ///< costOf
};

/** A fit made: the bands it left, its result, the work it took and the limits it held last. */
struct KnownFit
{
    std::vector<FitBand> bands;
    std::optional<FitResult> result;
    double work = 0.0;
    std::vector<int> lastHeld;
};

/** Whether a boost and a cut among the bands only undo each other: their summed curve moves
    the response nowhere by half the smaller gain. */
bool cancellingPair (const std::vector<FitBand>& bands, const Grid& grid)
{
    constexpr double apartOctaves = 1.5;   // beyond, two bands of Q 1 or more barely overlap
    if (grid.judged() == 0)
        return false;
    for (size_t i = 0; i < bands.size(); ++i)
        for (size_t j = i + 1; j < bands.size(); ++j)
        {
            const auto &a = bands[i], &b = bands[j];
            if (a.sign == b.sign || std::abs (std::log2 (a.candidate.frequency / b.candidate.frequency)) > apartOctaves)
                continue;
            // Their summed curve is largest within an octave of them.
            const double lowHz = std::min (a.candidate.frequency, b.candidate.frequency) * 0.5;
            const double highHz = std::max (a.candidate.frequency, b.candidate.frequency) * 2.0;
            double largest = 0.0;
            const size_t last = std::min (pointNearest (grid, highHz), grid.judged() - 1);
            for (size_t c = pointNearest (grid, lowHz); c <= last; ++c)
                largest = std::max (largest, std::abs (a.size * (*a.shape)[c] + b.size * (*b.shape)[c]));
            if (largest < 0.5 * std::min (a.size, b.size))
                return true;
        }
    return false;
}

/** fitSizes, then the real curves read at the sizes found; where they break the rule the
    limits there are tightened and the fit made again. Nothing when no fit keeps the rule, or
    when it holds a boost and a cut that only undo each other. */
std::optional<FitResult> fitOnce (std::vector<FitBand>& bands, const Grid& grid, double sampleRate, Work& work)
{
    constexpr int tighteningRounds = 3;   // a fit that still breaks the rule after these is dropped
    std::vector<double> slacks (grid.size(), solveSlackDb);
    for (int round = 0; round < tighteningRounds; ++round)
    {
        if (! fitSizes (bands, grid, slacks, sampleRate, work))
            return std::nullopt;
        auto curve = summedCurve (bands, grid.size());
        const auto broken = pointsBreakingTheRule (grid, curve, checkSlackDb);
        if (broken.empty() && cancellingPair (bands, grid))
            return std::nullopt;   // a fit that only cancels is no fit, whatever else it does
        if (broken.empty())
        {
            const double cost = costOf (grid, bands, curve);
            return FitResult { std::move (curve), cost };
        }
        for (const auto& [point, excess] : broken)
            slacks[point] += excess + tightenStepDb;
    }
    return std::nullopt;
}

/** fitOnce, made once for the same bands (the class search and the bands grown one at a time
    come back to some): what a fit came to is taken again, with the work it took. */
std::optional<FitResult> fitKeepingTheRule (std::vector<FitBand>& bands, const Grid& grid, double sampleRate, Work& work)
{
    std::string key;
    for (const auto& b : bands)
    {
        const auto add = [&key] (const auto& v) { key.append (reinterpret_cast<const char*> (&v), sizeof v); };
        add (b.candidate.bin);
        add (b.candidate.frequency);
        add (b.candidate.deviation);
        add (b.sign);
        add (b.size);
        add (b.smallestDb);
        add (b.largestDb);
        add (b.askedDb);
        add (b.peakHoldDb);
        add (b.peakPoint);
        add (b.gainClass);
        add (b.shapeSize);
        add (b.shapeClass);
    }
    if (const auto known = work.fits.find (key); known != work.fits.end())
    {
        bands = known->second->bands;
        work.used += known->second->work;
        work.lastHeld = known->second->lastHeld;
        return known->second->result;
    }
    const double before = work.used;
    auto result = fitOnce (bands, grid, sampleRate, work);
    work.fits.emplace (std::move (key), std::make_shared<const KnownFit> (KnownFit { bands, result, work.used - before, work.lastHeld }));
    return result;
}

/** fitKeepingTheRule with each band's class chosen too: from the classes given, a band whose
    size ends at the edge of its class tries the neighbouring class, kept where the fit comes
    closer to the target; the cost only falls, so the search ends. Where the classes given
    admit no fit, the new bands (the last `added`) start in the smallest class, and then the
    bands within an octave of them too (a class's lower edge can hold a band too large). */
std::optional<FitResult> fitWithClasses (std::vector<FitBand>& bands, size_t added, const Grid& grid, double sampleRate, Work& work)
{
    // How far the class search goes: the new bands, then their neighbours, reset to the
    // smallest class; then a few moves of one band's class at a time (each a whole fit).
    constexpr int resets = 2, classRounds = 4, classTries = 6;
    const auto start = bands;
    auto fitted = fitKeepingTheRule (bands, grid, sampleRate, work);
    // A new band's class: where the one its deviation asks for admits no fit, or leaves the band
    // well short of its deviation (the rule may hold a wide skirt short of what a narrower band
    // takes), every class it may take is tried and the closest fit kept. Neither depends on a
    // Max that binds nothing.
    auto chosen = start;   // the classes of the closest fit so far, at the sizes it started from
    for (size_t j = start.size() - std::min (added, start.size()); j < start.size(); ++j)
        for (int k = 0; k < 3 && (! fitted || bands[j].held()); ++k)
        {
            auto other = chosen;
            auto& b = other[j];
            if (k == b.gainClass)
                continue;
            b.gainClass = k;
            if (! b.classFits())
                continue;
            b.size = std::max (b.lowDb(), std::min (b.size, b.highDb()));
            if (auto tried = fitKeepingTheRule (other, grid, sampleRate, work); tried && (! fitted || tried->cost < fitted->cost))
            {
                chosen[j].gainClass = k;
                bands = std::move (other);
                fitted = std::move (tried);
            }
        }
    if (! fitted)
        bands = start;
    for (int widening = 0; widening < resets && ! fitted; ++widening)
    {
        bool changed = false;
        for (size_t i = 0; i < bands.size(); ++i)
        {
            const bool isNew = i + added >= bands.size();
            bool near = isNew;
            for (size_t a = bands.size() - added; a < bands.size() && widening > 0; ++a)
                near = near || std::abs (std::log2 (bands[i].candidate.frequency / bands[a].candidate.frequency)) <= 1.0f;
            if (near && bands[i].gainClass > 0)
            {
                bands[i].gainClass = 0;
                changed = true;
            }
        }
        if (changed)
            fitted = fitKeepingTheRule (bands, grid, sampleRate, work);
    }
    if (! fitted)
        return std::nullopt;
    for (int round = 0, tries = 0; round < classRounds && tries < classTries; ++round)
    {
        bool moved = false;
        for (size_t i = bands.size(); i-- > 0 && ! moved && tries < classTries;)
        {
            const auto& b = bands[i];
            const bool atTop = b.size >= b.highDb() - 1.0e-3 && b.gainClass < 2 && b.highDb() < b.largestDb;
            const bool atBottom = b.size <= b.lowDb() + 1.0e-3 && b.gainClass > 0 && b.lowDb() > b.smallestDb;
            if (! atTop && ! atBottom)
                continue;
            auto other = bands;
            other[i].gainClass += atTop ? 1 : -1;
            if (! other[i].classFits())
                continue;
            ++tries;
            if (auto better = fitKeepingTheRule (other, grid, sampleRate, work); better && better->cost < fitted->cost)
            {
                bands = std::move (other);
                fitted = std::move (better);
                moved = true;
            }
        }
        if (! moved)
            break;
    }
    return fitted;
}

/** Where bands the rule holds back are held, the candidates that would relieve them: for each
    band whose size falls well short of what it may take, the nearest judged point on either
    side within an octave where the summed curve, pushed that band's way, sits at the rule's
    limit; there, the unused candidate of the opposite sign nearest it within a third of an
    octave, or a new one at the point itself when its deviation has that sign. The most held
    band first; each point is offered once. */
std::vector<Candidate> relievingCandidates (const std::vector<FitBand>& taken, const std::vector<double>& curve, const Grid& grid,
                                           const std::vector<Candidate>& order, const std::vector<bool>& used,
                                           const std::vector<float>& deviation, float binWidth, const BandPlace& bandMayLieAt,
                                           std::vector<int>& binsTried)
{
    constexpr double atLimitDb = 0.05;    // a point this close to a limit binds
    static const double third = std::exp2 (1.0 / 3.0);
    std::vector<const FitBand*> held;
    for (const auto& b : taken)
        if (b.held())
            held.push_back (&b);
    std::stable_sort (held.begin(), held.end(), [] (const FitBand* a, const FitBand* b)
                      { return a->askedDb - a->size > b->askedDb - b->size; });

    std::vector<Candidate> relief;
    // A new candidate at a frequency, where the deviation there has the sign and a band may lie.
    const auto candidateAt = [&] (double hz, double sign) -> std::optional<Candidate>
    {
        const int bin = (int) std::lround (hz / binWidth);
        if (bin > 0 && (size_t) bin < deviation.size() && deviation[(size_t) bin] * sign > 0.0 && bandMayLieAt (bin, deviation[(size_t) bin]))
            return Candidate { bin, (float) bin * binWidth, deviation[(size_t) bin] };
        return std::nullopt;
    };
    // Each bin is offered once, and none beside a band it would clash with.
    const auto offer = [&] (const std::optional<Candidate>& c)
    {
        if (! c || std::find (binsTried.begin(), binsTried.end(), c->bin) != binsTried.end() || clashesWithAny (*c, taken))
            return;
        binsTried.push_back (c->bin);
        relief.push_back (*c);
    };
    for (const auto* b : held)
    {
        const double f = b->candidate.frequency;
        for (const int side : { -1, 1 })
        {
            std::optional<size_t> binding;
            // Only points within an octave count: the search starts and ends a little beyond.
            const auto within = std::lower_bound (grid.hz.begin(), grid.hz.end(), f * 0.49);
            const auto beyond = std::upper_bound (grid.hz.begin(), grid.hz.end(), f * 2.01);
            for (auto c = (size_t) (within - grid.hz.begin()); c < (size_t) (beyond - grid.hz.begin()); ++c)
            {
                const double octaves = std::log2 (grid.hz[c] / f);
                if (octaves * side <= 1.0 / 24.0 || std::abs (octaves) > 1.0)
                    continue;
                double lower, upper;
                limitsAt (grid, c, solveSlackDb, lower, upper);
                const bool bound = b->sign < 0.0 ? curve[c] <= lower + atLimitDb : curve[c] >= upper - atLimitDb;
                if (bound && (! binding || std::abs (octaves) < std::abs (std::log2 (grid.hz[*binding] / f))))
                    binding = c;
            }
            if (! binding)
                continue;
            // A band of the same sign a quarter of an octave the other way reaches the feature
            // with less skirt where this one is held (a mode's cut beside a roll-off).
            offer (candidateAt (f * std::exp2 (-side / 4.0), b->sign));
            const double hz = grid.hz[*binding];
            const double sign = -b->sign;
            std::optional<Candidate> pick;
            for (size_t o = 0; o < order.size(); ++o)
            {
                const auto& cand = order[o];
                if (used[o] || (cand.deviation > 0.0f) != (sign > 0.0) || cand.frequency > hz * third || hz > cand.frequency * third)
                    continue;
                if (! pick || std::abs (std::log2 (cand.frequency / hz)) < std::abs (std::log2 (pick->frequency / hz)))
                    pick = cand;
            }
            offer (pick ? pick : candidateAt (hz, sign));
        }
    }
    return relief;
}

/** The most one band can take off a peak alone within the rule: a cut of any class (its Q),
    at least Min, at most Max and the peak's size plus gainOverDeviationDb, centred where the
    measurement stands above the target within a quarter of an octave of the peak (a band beside a roll-off reaches a mode with less
    skirt from its far side), judged at the peak's point. */
struct SingleCut
{
    double reductionDb = 0.0;
    Candidate at {};
    int gainClass = 0;
    double size = 0.0;
};

SingleCut bestSingleCut (const Candidate& peak, size_t peakPoint, const Grid& grid, double sampleRate, const Limits& limits,
                         const std::vector<float>& deviation, float binWidth, const BandPlace& bandMayLieAt, bool withinMax)
{
    // A band's skirt two octaves out is a few tenths of a dB at most: the search reads the rule
    // within that reach, and only the band it finds is checked on every point.
    constexpr int steps = 6;   // each side, a 24th of an octave apart
    constexpr int readings = 4;   // the filter's shape changes with its gain: read again at the size found
    const auto reach = (size_t) (2.0 * pointsPerOctave);
    SingleCut best;
    std::vector<double> curve (grid.size(), 0.0);
    const auto scaleWithinTheRule = [&] (size_t from, size_t to)
    {
        double t = 1.0;
        for (size_t c = from; c < to; ++c)
        {
            double lower, upper;
            limitsAt (grid, c, solveSlackDb, lower, upper);
            if (curve[c] < lower)
                t = std::min (t, lower / curve[c]);
            else if (curve[c] > upper)
                t = std::min (t, std::max (0.0, upper / curve[c]));
        }
        return t;
    };
    // The largest size from `size` down whose curve keeps the rule over [from, to); 0 when none of
    // at least `low` does.
    const auto largestWithin = [&] (const Candidate& c, int k, double size, double low, size_t from, size_t to)
    {
        for (int r = 0; r < readings && size >= low; ++r)
        {
            bandCurveDb (c.frequency, (float) -size, gainClasses[k].q, grid, sampleRate, curve.data(), from, to);
            const double t = scaleWithinTheRule (from, to);
            if (t >= 1.0)
                return size;
            size *= t - 1.0e-4;
        }
        return 0.0;
    };
    int lastBin = -1;
    for (int step = -steps; step <= steps; ++step)
    {
        const int bin = (int) std::lround (peak.frequency * std::exp2 (step / 24.0) / binWidth);
        if (bin == lastBin || bin <= 0 || (size_t) bin >= deviation.size() || ! (deviation[(size_t) bin] < 0.0f)
            || ! bandMayLieAt (bin, deviation[(size_t) bin]))
            continue;
        lastBin = bin;
        // It stands for the peak: it may take as much as the peak asks for.
        const Candidate c { bin, (float) bin * binWidth, peak.deviation };
        const size_t centre = pointNearest (grid, c.frequency);
        const size_t from = centre > reach ? centre - reach : 0, to = std::min (grid.judged(), centre + reach + 1);
        if (peakPoint < from || peakPoint >= to)
            continue;
        // Max is left out unless asked for: a band beyond it takes no one's place, so a Max that
        // binds nothing changes nothing.
        const double asked = (double) std::abs (peak.deviation) + gainOverDeviationDb;
        for (int k = 0; k < 3; ++k)
        {
            const double low = std::max ((double) limits.minDb, gainClasses[k].lowDb + (k > 0 ? 1.0e-3 : 0.0));
            const double size = largestWithin (c, k, std::min ({ asked, gainClasses[k].highDb, withinMax ? (double) limits.maxDb : asked }),
                                               low, from, to);
            if (size >= low && -curve[peakPoint] > best.reductionDb)
                best = { -curve[peakPoint], c, k, size };
        }
    }
    if (best.reductionDb > 0.0)
    {
        const int k = best.gainClass;
        const double low = std::max ((double) limits.minDb, gainClasses[k].lowDb + (k > 0 ? 1.0e-3 : 0.0));
        best.size = largestWithin (best.at, k, best.size, low, 0, grid.size());
        best.reductionDb = best.size >= low ? -curve[peakPoint] : 0.0;
    }
    return best;
}

/** The bands, grown in the candidates' order: each candidate is tried with every band taken
    so far, all sizes fitted again together with the rule inside the fit (fitSizes), every
    band taken keeping at least minDb of its sign; it is taken where that fit keeps the rule
    with the filters' real curves and leaves the response closer to the target. So the
    largest deviation gets its band whenever one of at least minDb keeps the rule, and more
    bands only add to fewer. No candidate is tried beside a band it would clash with. */
std::vector<EQBand> growBands (const std::vector<Candidate>& ranked, const std::vector<float>& deviation, float binWidth,
                               const Limits& limits, const Span& span, const BandPlace& bandMayLieAt)
{
    const int n = (int) deviation.size();
    const double sampleRate = 2.0 * (double) n * binWidth;
    const auto grid = makeGrid (deviation, binWidth, span, limits.playing, sampleRate);
    if (grid.judged() == 0 || limits.maxBands <= 0)
        return {};
    const ShapeTable table (sampleRate);

    auto order = ranked;
    const auto broad = broadCandidates (grid, ranked, deviation, binWidth, bandMayLieAt, limits.minDb);
    order.insert (order.end(), broad.begin(), broad.end());

    // The quick look fits a band alone against what is left, with a typical shape: one whose
    // size comes out under this share of Min could not reach Min in the real fit either (the
    // share leaves room for the shapes' difference and for the bands it will be fitted with).
    constexpr double quickLookShareOfMin = 0.45;

    std::vector<FitBand> taken;
    std::vector<std::vector<EQBand>> history { {} };
    double takenCost = costOf (grid, taken, std::vector<double> (grid.size(), 0.0));
    const double binsBefore = binsSquaredDeviation (grid, std::vector<double> (grid.size(), 0.0));
    std::vector<double> left = grid.meanDev;
    const double minDb = limits.minDb, maxDb = limits.maxDb;
    // Bounds the work for any measurement and band count: candidates that fail the quick look
    // cost no fit, only so many fits are made, and they stop at the work allowed (a fit's
    // steps vary with the measurement).
    constexpr int fitsPerBand = 2, fitsBesides = 24;   // room for a failed try per band taken, and a few pairs
    const int fitsAllowed = fitsPerBand * limits.maxBands + fitsBesides;
    int fits = 0;
    Work work { 0.0, limits.workAllowed, limits.abandoned };

    const auto bandAt = [&] (const Candidate& c)
    {
        FitBand band;
        band.candidate = c;
        band.sign = c.deviation > 0.0f ? 1.0 : -1.0;
        band.smallestDb = minDb;
        band.askedDb = (double) std::abs (c.deviation) + gainOverDeviationDb;
        band.largestDb = std::min (maxDb, band.askedDb);
        // Not std::clamp: a candidate below Min has largestDb < smallestDb (it is skipped).
        band.size = std::max (band.smallestDb, std::min ((double) std::abs (c.deviation), band.largestDb));
        band.gainClass = classOf (band.size);
        return band;
    };

    // The bands taken with the new ones, all sizes and classes fitted again (only each taken
    // band's sign and Min stay); kept when the rule holds and the response comes closer to the
    // target.
    const auto tryWith = [&] (const std::vector<FitBand>& added) -> std::optional<std::pair<std::vector<FitBand>, FitResult>>
    {
        for (size_t a = 0; a < added.size(); ++a)
            if (clashesWithAny (added[a].candidate, taken) || (a > 0 && clash (added[a].candidate, added[0].candidate)))
                return std::nullopt;
        ++fits;
        auto trial = taken;
        trial.insert (trial.end(), added.begin(), added.end());
        auto fitted = fitWithClasses (trial, added.size(), grid, sampleRate, work);
        if (! fitted || ! (fitted->cost < takenCost - 1.0e-9 * (1.0 + takenCost))
            || ! (binsSquaredDeviation (grid, fitted->curve) < binsBefore || binsBefore == 0.0))
            return std::nullopt;
        return std::make_pair (std::move (trial), std::move (*fitted));
    };

    // One sequence of bands for every band count: it stops where the next step would take more
    // bands than asked for, so a larger count only adds to a smaller one. A band the rule holds
    // back (its size short of what its deviation asks) is held where its skirt meets a limit;
    // the band that relieves that point is tried next, ahead of the rest in size order.
    std::vector<bool> used (order.size(), false);
    std::vector<Candidate> unlocks;
    std::vector<int> unlockBinsTried;
    size_t index = 0;
    bool first = true;
    while (fits < fitsAllowed && ! work.spent())
    {
        Candidate c;
        size_t at = order.size();   // where c lies in order, if it does
        const bool unlocking = ! unlocks.empty();
        if (unlocking)
        {
            c = unlocks.front();
            unlocks.erase (unlocks.begin());
            for (size_t o = 0; o < order.size(); ++o)
                if (order[o].bin == c.bin && ! used[o])
                    at = o;
        }
        else
        {
            while (index < order.size() && used[index])
                ++index;
            if (index >= order.size())
                break;
            at = index++;
            c = order[at];
        }
        const auto band = bandAt (c);
        if (band.largestDb < band.smallestDb || clashesWithAny (c, taken))
            continue;
        // What could not lower the squared deviation by itself is not worth a fit (the largest
        // deviation, and a band relieving a held one, always are tried).
        std::optional<std::pair<std::vector<FitBand>, FitResult>> step;
        size_t added = 1;
        if (first || unlocking || sizesAgainst ({ &c }, grid, left, table)[0] >= quickLookShareOfMin * minDb)
            step = tryWith ({ band });
        first = false;
        if (! step && ! unlocking)
        {
            // A peak beside a dip may pay only with both corrected: the next candidate of the
            // other sign within an octave, when the two together look worth it.
            for (size_t other = at + 1; other < std::min (order.size(), at + 5); ++other)
            {
                const auto& o = order[other];
                if (used[other] || (o.deviation > 0.0f) == (c.deviation > 0.0f) || std::abs (std::log2 (o.frequency / c.frequency)) > 1.0f
                    || clash (o, c) || clashesWithAny (o, taken))
                    continue;
                const auto partner = bandAt (o);
                if (partner.largestDb < partner.smallestDb || fits >= fitsAllowed || work.spent())
                    break;
                const auto sizes = sizesAgainst ({ &c, &o }, grid, left, table);
                if (sizes[0] >= quickLookShareOfMin * minDb && sizes[1] >= quickLookShareOfMin * minDb)
                    if ((step = tryWith ({ band, partner })))
                    {
                        used[other] = true;
                        added = 2;
                    }
                break;
            }
        }
        if (! step)
            continue;
        if (taken.size() + added > (size_t) limits.maxBands)
            break;
        if (at < order.size())
            used[at] = true;
        const double costBefore = takenCost;
        taken = std::move (step->first);
        auto result = std::move (step->second);
        // A peak loses half of its excess, or, where the rule allows less, most of what one band
        // could take off there alone: short of that, the one band takes the new cut's place, held
        // as near to what it takes off alone as the bands beside it allow. Either way the peak
        // keeps what it has lost through every later fit.
        for (size_t a = taken.size() - added; a < taken.size(); ++a)
        {
            if (taken[a].sign > 0.0)
                continue;
            const auto peak = taken[a].candidate;
            const size_t point = pointNearest (grid, peak.frequency);
            const double excess = -(double) peak.deviation, achieved = -result.curve[point];
            constexpr double shortOfAimDb = 0.05;   // a cut this close to its aim has reached it
            double hold = 0.5 * excess;
            bool replaced = false;
            if (achieved < hold - shortOfAimDb)
            {
                // The one band is found whatever Max: one beyond it takes no cut's place (a Max that
                // binds nothing so changes nothing), and what it asks of the peak is what one band
                // within Max can take off.
                auto single = bestSingleCut (peak, point, grid, sampleRate, limits, deviation, binWidth, bandMayLieAt, false);
                const bool singleWithinMax = single.size <= (double) limits.maxDb;
                if (! singleWithinMax)
                    single.reductionDb = bestSingleCut (peak, point, grid, sampleRate, limits, deviation, binWidth, bandMayLieAt, true).reductionDb;
                // Tried first near all the one band takes off; at least three quarters of it.
                for (const double share : { 0.95, 0.75 })
                {
                    hold = std::min (0.5 * excess, share * single.reductionDb);
                    if (replaced || ! singleWithinMax || achieved >= hold - shortOfAimDb || work.spent())
                        continue;
                    auto trial = taken;
                    trial.erase (trial.begin() + (long) a);
                    auto one = bandAt (single.at);
                    one.gainClass = single.gainClass;
                    one.size = single.size;
                    one.peakHoldDb = hold - notchMarginDb;
                    one.peakPoint = point;
                    if (! one.classFits() || clashesWithAny (single.at, trial))
                        break;
                    trial.push_back (one);
                    auto fitted = fitKeepingTheRule (trial, grid, sampleRate, work);
                    if (fitted && fitted->cost < costBefore && binsSquaredDeviation (grid, fitted->curve) < binsBefore)
                    {
                        taken = std::move (trial);
                        result = std::move (*fitted);
                        replaced = true;
                    }
                }
            }
            if (replaced)
                break;   // the one band stands in the place of the new cut, the last band taken
            taken[a].peakHoldDb = std::max (0.0, std::min (0.5 * excess, achieved) - notchMarginDb);
            taken[a].peakPoint = point;
        }
        takenCost = result.cost;
        for (size_t p = 0; p < grid.judged(); ++p)
            left[p] = grid.meanDev[p] - result.curve[p];
        history.push_back (toBands (taken));
        if (taken.size() == (size_t) limits.maxBands)
            break;
        // A candidate that did not pay before may pay beside the band just taken.
        index = 0;
        unlocks = relievingCandidates (taken, result.curve, grid, order, used, deviation, binWidth, bandMayLieAt, unlockBinsTried);
    }

    // The points stand for the bins; should a bin still see the bands break the rule, the
    // last band taken goes, and so on.
    for (; history.size() > 1; history.pop_back())
        if (holdsOnTheBins (history.back(), deviation, binWidth, span, limits.playing, grid, sampleRate))
            return history.back();
    return {};
}
} // namespace

int bandCountForItem (int itemId)
{
    static constexpr int counts[] = { 5, 7, 10, 15, 31 };
    return itemId >= 1 && itemId <= 5 ? counts[itemId - 1] : 7;
}

std::vector<float> binFrequencies (int n, double sampleRate)
{
    const double binHz = sampleRate * 0.5 / (double) std::max (n, 1);
    std::vector<float> f ((size_t) std::max (n, 0));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = (float) ((double) i * binHz);
    return f;
}

float binWidthOf (const std::vector<float>& frequencies)
{
    return frequencies.size() >= 2 ? frequencies[1] - frequencies[0] : defaultBinWidth;
}

std::vector<float> targetPerBin (int choice, int numBins, float binWidth,
                                 const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
{
    std::vector<float> t ((size_t) std::max (numBins, 0), 0.0f);
    if (choice == flat)
        return t;

    const bool applied = choice == currentTarget && ! targetDb.empty() && targetFreqs.size() == targetDb.size();
    for (size_t i = 0; i < t.size(); ++i)
    {
        const float f = (float) i * binWidth;
        t[i] = applied ? interpolateTable (targetFreqs, targetDb, f) : defaultLiveTarget (f);
    }
    return t;
}

Proposal propose (const std::vector<float>& measuredDb, const std::vector<float>& targetDb,
                  float binWidth, const Limits& limits)
{
    Proposal p;
    const int n = (int) std::min (measuredDb.size(), targetDb.size());
    const auto span = judgedSpan (limits.playing, n, binWidth);
    // The deviation the bands follow and the rule is kept on: a rough measurement read through
    // its smoothing (judged on where the proposal is judged), so an unsmoothed measurement and
    // the same one smoothed get nearly the same bands.
    const std::vector<float> measured (measuredDb.begin(), measuredDb.begin() + n);
    const auto reading = analysed (measured, binWidth);
    std::vector<float> deviationPerBin ((size_t) n);
    for (size_t i = 0; i < deviationPerBin.size(); ++i)
        deviationPerBin[i] = targetDb[i] - reading[i];
    auto deviation = [&] (int i) { return deviationPerBin[(size_t) i]; };

    const auto bandMayLieAt = [&] (int i, float d)
    {
        const float f = (float) i * binWidth;
        return i >= 2 && i < n - 2 && f >= lowestBandHz && f <= highestBandHz
               && ! (d > 0.0f && onSlope (limits.playing, f));
    };
    std::vector<Candidate> candidates;
    for (int i = 2; i < n - 2; ++i)
    {
        const float d = deviation (i), size = std::abs (d);
        if (bandMayLieAt (i, d) && size >= limits.minDb && size >= std::abs (deviation (i - 1))
            && size >= std::abs (deviation (i + 1)))
            candidates.push_back ({ i, (float) i * binWidth, d });
    }
    candidates = oneCandidatePerFeature (candidates, deviation, limits.minDb);
    for (auto& c : candidates)
        c = atPlateauMiddle (c, deviation, bandMayLieAt, binWidth);
    // A plateau longer than a feature gave candidates that all moved to its middle.
    candidates.erase (std::unique (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) { return a.bin == b.bin; }),
                      candidates.end());

    // Stable, so that of equal deviations the lower frequencies come first: the same
    // measurement always gives the same bands.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });

    if (! span.isEmpty())
        p.bands = growBands (candidates, deviationPerBin, binWidth, limits, span, bandMayLieAt);
    p.predictedDb = predict (measuredDb, p.bands, binWidth);

    if (! p.bands.empty())
        p.outcome = Outcome::bandsProposed;
    else
    {
        p.outcome = Outcome::alreadyWithinMin;
        for (int i = 1; i < n; ++i)
            if ((double) i * binWidth >= span.lowHz && (double) i * binWidth <= span.highHz
                && std::abs (deviation (i)) >= limits.minDb)
                p.outcome = Outcome::noBandHolds;
    }
    return p;
}

std::vector<float> bandsResponseDb (const std::vector<EQBand>& bands, int numBins, float binWidth)
{
    std::vector<float> response ((size_t) std::max (numBins, 0), 0.0f);
    const double sampleRate = 2.0 * (double) response.size() * (double) binWidth;
    if (bands.empty() || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return response;

    // The sections the equaliser would run, and their magnitude from the same coefficients.
    CrossoverSettings settings;
    for (const auto& b : bands)
        settings.bands.push_back ({ b.frequency, b.gainDb, b.q });
    const CrossoverChain chain (settings, sampleRate);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = (float) chain.magnitudeDb ((double) ((float) i * binWidth));
    return response;
}

std::vector<float> predict (const std::vector<float>& measuredDb, const std::vector<EQBand>& bands, float binWidth)
{
    auto predicted = measuredDb;
    const auto response = bandsResponseDb (bands, (int) measuredDb.size(), binWidth);
    for (size_t i = 0; i < predicted.size(); ++i)
        predicted[i] += response[i];
    return predicted;
}

std::vector<float> analysed (std::vector<float> measuredDb, float binWidth)
{
    auto rough = smoothingOfARoughMeasurement (measuredDb, binWidth, 20.0, 20000.0);
    return rough ? std::move (*rough) : measuredDb;
}

Passband passbandOf (const std::vector<float>& measuredDb, float binWidth)
{
    return findPassband (analysed (measuredDb, binWidth), binWidth);
}

std::vector<float> alignTargetToPassband (std::vector<float> targetDb, const std::vector<float>& measuredDb,
                                          float binWidth, const Passband& playing)
{
    const size_t n = std::min (targetDb.size(), measuredDb.size());
    if (! (binWidth > 0.0f) || n < 2)
        return targetDb;
    // A record's 0 dB is one bin's value (1 kHz), which a comb or a mode can put dB off the
    // speaker's level: read at it, the target would ask the EQ for a gain change. Each octave
    // counts alike (points evenly spaced in log frequency), so the treble's many bins do not
    // outweigh the rest; the analysis's power means keep a comb's notches from pulling the
    // level down. It is read where the speaker plays within what is heard, as the proposal is
    // judged (a tweeter's fall towards half the rate says nothing of its level).
    const auto level = analysed (std::vector<float> (measuredDb.begin(), measuredDb.begin() + (long) n), binWidth);
    const std::vector<float> target (targetDb.begin(), targetDb.begin() + (long) n);
    const auto span = judgedSpan (playing, (int) n, binWidth);
    const double lowHz = span.lowHz, highHz = span.highHz;
    constexpr double pointsPerOctaveOfTheLevel = 24.0;
    double difference = 0.0;
    int count = 0;
    for (double hz = lowHz; hz <= highHz; hz *= std::exp2 (1.0 / pointsPerOctaveOfTheLevel))
    {
        const double d = valueAt (level, binWidth, hz) - valueAt (target, binWidth, hz);
        if (std::isfinite (d))
        {
            difference += d;
            ++count;
        }
    }
    if (count == 0)
        return targetDb;
    const float shift = (float) (difference / count);
    for (auto& v : targetDb)
        v += shift;
    return targetDb;
}

juce::String clipboardText (const std::vector<EQBand>& bands)
{
    juce::String text ("Freq(Hz),Gain(dB),Q,Note\n");
    for (const auto& b : bands)
        text << formatTruncated (b.frequency) << "," << formatDecimals (b.gainDb, 2) << ","
             << formatDecimals (b.q, 2) << "," << b.note << "\n";
    return text;
}

juce::String bandRowText (const EQBand& band)
{
    // Whole hertz, truncated as the clipboard has them: bands a twelfth of an octave apart
    // (a tenth of a kHz apart only at 1.7 kHz and above) never read alike.
    return formatTruncated (band.frequency).paddedLeft (' ', 5) + "  " + formatDecimals (band.gainDb, 1).paddedLeft (' ', 5)
         + "dB  Q" + formatDecimals (band.q, 1);
}

juce::String bandListHeader()
{
    return " Freq     Gain  Q";
}

std::vector<std::pair<float, float>> eqCurvePoints (const std::vector<EQBand>& bands)
{
    std::vector<std::pair<float, float>> points;
    points.reserve (bands.size());
    for (const auto& b : bands)
        points.emplace_back (b.frequency, b.gainDb);
    return points;
}
} // namespace EQRecommendation
