#include "panels/response/EQBandSearch.h"

#include "panels/response/EQFeatureFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace EQRecommendation
{
namespace
{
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

/** The sizes bands at the candidates (one or two) would take against what is left, fitted
    together (least squares with the gains' price, shapes from the table): a quick first look
    at whether they could help. */
std::vector<double> sizesAgainst (const std::vector<const Candidate*>& candidates, const Grid& grid, const std::vector<double>& left,
                                  const ShapeTable& table)
{
    if (grid.judged() == 0)
        return std::vector<double> (candidates.size(), 0.0);
    const auto a = tableShapeOf (*candidates.front(), grid.hz.front(), table);
    const auto b = tableShapeOf (*candidates.back(), grid.hz.front(), table);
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



// How far the class search goes: the new bands, then their neighbours, reset to the smallest
// class; then a few moves of one band's class at a time (each a whole fit).
constexpr int classResets = 2, classRounds = 4, classTries = 6;
// A size this close to its class's edge lies on it.
constexpr double atClassEdgeDb = 1.0e-3;
// A band takes another class than the one its deviation asks for only where that comes closer to
// the target by this share of what such a band moves (its squared curve over the followed points
// at the deviation's size): where two classes fit about as well, a few tenths of a dB in the
// reading do not flip its Q. Whatever Max, so a Max that binds nothing changes nothing.
constexpr double clearlyCloserShare = 0.1;

/** A fit's cost as the class search weighs it: plus, for each band not in the class its
    deviation asks for, what another class must win to be taken. */
double weighedCost (double cost, const std::vector<FitBand>& bands, const Grid& grid)
{
    for (const auto& b : bands)
        if (const double asked = std::abs ((double) b.candidate.deviation); b.shape && b.gainClass != classOf (asked))
            cost += clearlyCloserShare * asked * asked * grid.sumOverChased (b.shape->data(), b.shape->data());
    return cost;
}

/** A new band's class: where the one its deviation asks for admits no fit, or leaves the band
    well short of its deviation (the rule may hold a wide skirt short of what a narrower band
    takes), every class it may take is tried and the closest fit kept (weighedCost: a class the
    deviation does not ask for only where clearly closer). Neither depends on a
    Max that binds nothing. The bands start as they were before the first fit. */
void tryEveryClassOfTheNewBands (std::vector<FitBand>& bands, std::optional<FitResult>& fitted, const std::vector<FitBand>& start,
                                 size_t added, const Grid& grid, double sampleRate, Work& work)
{
    auto chosen = start;   // the classes of the closest fit so far, at the sizes it started from
    for (size_t j = start.size() - std::min (added, start.size()); j < start.size(); ++j)
        for (int k = 0; k < gainClassCount && (! fitted || bands[j].held()); ++k)
        {
            auto other = chosen;
            auto& b = other[j];
            if (k == b.gainClass)
                continue;
            b.gainClass = k;
            if (! b.classFits())
                continue;
            b.size = std::max (b.lowDb(), std::min (b.size, b.highDb()));
            if (auto tried = fitKeepingTheRule (other, grid, sampleRate, work);
                tried && (! fitted || weighedCost (tried->cost, other, grid) < weighedCost (fitted->cost, bands, grid)))
            {
                chosen[j].gainClass = k;
                bands = std::move (other);
                fitted = std::move (tried);
            }
        }
    if (! fitted)
        bands = start;
}

/** Where no class admits a fit, the new bands, and then the bands within an octave of them too,
    start in the smallest class (a class's lower edge can hold a band too large). */
void resetToTheSmallestClass (std::vector<FitBand>& bands, std::optional<FitResult>& fitted, size_t added, const Grid& grid,
                              double sampleRate, Work& work)
{
    for (int widening = 0; widening < classResets && ! fitted; ++widening)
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
}

/** A band whose size ends at the edge of its class tries the neighbouring class, kept where the
    fit comes closer to the target (weighedCost); that only falls, so the search ends. */
void moveClassesAtTheirEdges (std::vector<FitBand>& bands, FitResult& fitted, const Grid& grid, double sampleRate, Work& work)
{
    for (int round = 0, tries = 0; round < classRounds && tries < classTries; ++round)
    {
        bool moved = false;
        for (size_t i = bands.size(); i-- > 0 && ! moved && tries < classTries;)
        {
            const auto& b = bands[i];
            const bool atTop = b.size >= b.highDb() - atClassEdgeDb && b.gainClass < 2 && b.highDb() < b.largestDb;
            const bool atBottom = b.size <= b.lowDb() + atClassEdgeDb && b.gainClass > 0 && b.lowDb() > b.smallestDb;
            if (! atTop && ! atBottom)
                continue;
            auto other = bands;
            other[i].gainClass += atTop ? 1 : -1;
            if (! other[i].classFits())
                continue;
            ++tries;
            if (auto better = fitKeepingTheRule (other, grid, sampleRate, work);
                better && weighedCost (better->cost, other, grid) < weighedCost (fitted.cost, bands, grid))
            {
                bands = std::move (other);
                fitted = std::move (*better);
                moved = true;
            }
        }
        if (! moved)
            break;
    }
}

/** fitKeepingTheRule with each band's class chosen too: the new bands (the last `added`) try
    every class they may take, then the smallest; then bands at the edge of their class move
    to the neighbouring one where the fit comes closer. */
std::optional<FitResult> fitWithClasses (std::vector<FitBand>& bands, size_t added, const Grid& grid, double sampleRate, Work& work)
{
    const auto start = bands;
    auto fitted = fitKeepingTheRule (bands, grid, sampleRate, work);
    tryEveryClassOfTheNewBands (bands, fitted, start, added, grid, sampleRate, work);
    resetToTheSmallestClass (bands, fitted, added, grid, sampleRate, work);
    if (! fitted)
        return std::nullopt;
    moveClassesAtTheirEdges (bands, *fitted, grid, sampleRate, work);
    return fitted;
}

/** One cut's curve, the largest size whose curve keeps the rule over a range of points. */
struct CutWithinTheRule
{
    const Grid& grid;
    double sampleRate;
    std::vector<double> curve;

    /** The share of the curve within the rule over [from, to) (1: all of it). */
    double shareWithinTheRule (size_t from, size_t to) const
    {
        double t = 1.0;
        for (size_t c = from; c < to; ++c)
        {
            double lower, upper;
            limitsAt (grid, c, checkSlackDb, lower, upper);
            if (curve[c] < lower)
                t = std::min (t, lower / curve[c]);
            else if (curve[c] > upper)
                t = std::min (t, std::max (0.0, upper / curve[c]));
        }
        return t;
    }

    /** The largest size from `size` down whose curve keeps the rule over [from, to); 0 when none
        of at least `low` does. The curve is left at the last size read. */
    double largest (const Candidate& c, int k, double size, double low, size_t from, size_t to)
    {
        constexpr int readings = 4;   // the filter's shape changes with its gain: read again at the size found
        for (int r = 0; r < readings && size >= low; ++r)
        {
            bandCurveDb (c.frequency, (float) -size, gainClasses[k].q, grid.phi, sampleRate, curve.data(), from, to);
            const double t = shareWithinTheRule (from, to);
            if (t >= 1.0)
                return size;
            size *= t - 1.0e-4;
        }
        return 0.0;
    }
};

/** The most one band of a class can take off a peak alone within the rule: a cut of that class (its Q),
    at least Min, at most Max and the peak's size plus gainOverDeviationDb, centred where the
    measurement stands above the target within a quarter of an octave of the peak (a band beside a roll-off reaches a mode with less
    skirt from its far side), on any bin a 48th of an octave apart, judged at the peak's point.
    Its real curve keeps the rule as the real curves of a fit must (less checkSlackDb). */
struct SingleCut
{
    double reductionDb = 0.0;
    Candidate at {};
    int gainClass = 0;
    double size = 0.0;
};

/** Whether a frequency lies within an octave of a high-pass's end, where the rule holds a cut
    by its skirt on the slope. */
bool withinAnOctaveOfTheHighPass (const Grid& grid, double hz) { return hz <= 2.0 * grid.highPassEndHz; }

std::array<SingleCut, gainClassCount> bestSingleCuts (const Candidate& peak, size_t peakPoint, const Grid& grid, double sampleRate,
                                                      const Limits& limits, const std::vector<float>& deviation, float binWidth,
                                                      const BandPlace& bandMayLieAt, bool withinMax)
{
    // A band's skirt two octaves out is a few tenths of a dB at most: the search reads the rule
    // within that reach, and only the band it finds is checked on every point.
    constexpr int steps = 12;   // each side, a 48th of an octave apart
    const auto reach = (size_t) (2.0 * pointsPerOctave);
    std::array<SingleCut, gainClassCount> best {};
    CutWithinTheRule cut { grid, sampleRate, std::vector<double> (grid.size(), 0.0) };
    int lastBin = -1;
    for (int step = -steps; step <= steps; ++step)
    {
        const int bin = (int) std::lround (peak.frequency * std::exp2 (step / 48.0) / binWidth);
        // Away from a high-pass it stays on the peak it corrects (where the response stands half
        // as far over as there); beside one, it may cut from the peak's far side.
        const float onThePeak = withinAnOctaveOfTheHighPass (grid, peak.frequency) ? 0.0f : 0.5f * peak.deviation;
        if (bin == lastBin || bin <= 0 || (size_t) bin >= deviation.size() || ! (deviation[(size_t) bin] < 0.0f)
            || deviation[(size_t) bin] > onThePeak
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
        for (int k = 0; k < gainClassCount; ++k)
        {
            const double low = std::max ((double) limits.minDb, gainClasses[k].lowDb + (k > 0 ? atClassEdgeDb : 0.0));
            const double size = cut.largest (c, k, std::min ({ asked, gainClasses[k].highDb, withinMax ? (double) limits.maxDb : asked }),
                                               low, from, to);
            if (size >= low && -cut.curve[peakPoint] > best[(size_t) k].reductionDb)
                best[(size_t) k] = { -cut.curve[peakPoint], c, k, size };
        }
    }
    for (auto& b : best)
        if (b.reductionDb > 0.0)
        {
            const int k = b.gainClass;
            const double low = std::max ((double) limits.minDb, gainClasses[k].lowDb + (k > 0 ? atClassEdgeDb : 0.0));
            b.size = cut.largest (b.at, k, b.size, low, 0, grid.size());
            b.reductionDb = b.size >= low ? -cut.curve[peakPoint] : 0.0;
        }
    return best;
}

/** A broad shortfall of what is left (dB per judged point, target minus response): each point's
    mean over the octave around it, every point weighing by a raised cosine of its distance (a
    point half an octave off weighs nothing), points on a slope or its roll-off counting as on
    the target, so no point's reading flips a decision. Where that mean is highest within half
    an octave and stands Min or more beyond the response's offset as a whole, and the
    measurement's own mean there does too (a cut's skirt alone makes no shortfall to fill), a
    boost of that size is a candidate where one may lie (a shortfall highest outside that, on a
    slope say, gets none): (point, mean) pairs, in ascending frequency. */
std::vector<std::pair<size_t, double>> broadShortfalls (const Grid& grid, const std::vector<double>& left, double offsetDb, double minDb,
                                                        const std::function<bool (size_t)>& boostMayLieAt)
{
    constexpr int halfWindow = 48;   // points: half an octave at 1/96 octave apart
    static const auto weights = []
    {
        std::array<double, 2 * halfWindow + 1> w {};
        for (int k = -halfWindow; k <= halfWindow; ++k)
        {
            const double c = std::cos (3.141592653589793 * k / (2.0 * halfWindow));
            w[(size_t) (k + halfWindow)] = c * c;
        }
        return w;
    }();
    static const double fullWeight = [] { double t = 0.0; for (const double x : weights) t += x; return t; }();
    const long n = (long) grid.judged();
    const auto octaveMeans = [&] (const std::vector<double>& perPoint)
    {
        std::vector<double> mean ((size_t) n, 0.0);
        for (long p = 0; p < n; ++p)
        {
            double sum = 0.0;
            for (long q = std::max (0L, p - halfWindow); q <= std::min (n - 1, p + halfWindow); ++q)
                if (grid.slope[(size_t) q] == 0 && grid.rollOff[(size_t) q] == 0)
                    sum += weights[(size_t) (q - p + halfWindow)] * perPoint[(size_t) q];
            mean[(size_t) p] = sum / fullWeight;
        }
        return mean;
    };
    const auto mean = octaveMeans (left), measured = octaveMeans (grid.meanDev);
    const double beyond = minDb + std::max (0.0, offsetDb);
    std::vector<std::pair<size_t, double>> found;
    for (long p = 0; p < n; ++p)
    {
        if (mean[(size_t) p] < beyond || measured[(size_t) p] < beyond || ! boostMayLieAt ((size_t) p))
            continue;
        bool highest = true;
        for (long q = std::max (0L, p - halfWindow); q <= std::min (n - 1, p + halfWindow) && highest; ++q)
            highest = q == p || mean[(size_t) q] < mean[(size_t) p] || (mean[(size_t) q] == mean[(size_t) p] && q > p);
        if (highest)
            found.emplace_back ((size_t) p, mean[(size_t) p]);
    }
    return found;
}

// The quick look fits a band alone against what is left, with a typical shape: one whose size
// comes out under this share of Min could not reach Min in the real fit either (the share
// leaves room for the shapes' difference and for the bands it will be fitted with).
constexpr double quickLookShareOfMin = 0.45;
// Bounds the work for any measurement and band count: candidates that fail the quick look
// cost no fit, only so many fits are made, and they stop at the work allowed (a fit's steps
// vary with the measurement). Room for a failed try per band taken, and a few more.
constexpr int fitsPerBand = 2, fitsBesides = 24;
// A cut this close to its aim on its peak has reached it.
constexpr double shortOfAimDb = 0.05;

/** One sequence of bands for every band count: it stops where the next step would take more
    bands than asked for, so a larger count only adds to a smaller one. After each band taken,
    the candidates that did not pay are tried again, in their order. */
class BandGrowth
{
public:
    BandGrowth (Grid g, const std::vector<Candidate>& ranked, const std::vector<float>& deviationPerBin, float binWidthHz,
                const Limits& limitsToKeep, const Span& judged, const BandPlace& place, double rate)
        : grid (std::move (g)), table (rate), deviation (deviationPerBin), binWidth (binWidthHz), limits (limitsToKeep), span (judged),
          bandMayLieAt (place), sampleRate (rate), order (ranked), left (grid.meanDev),
          fitsAllowed (fitsPerBand * limitsToKeep.maxBands + fitsBesides)
    {
        work.allowed = limits.workAllowed;
        work.abandoned = limits.abandoned;
        workChasingTheRollOff.allowed = limits.workAllowed;
        workChasingTheRollOff.abandoned = limits.abandoned;
        used.assign (order.size(), false);
        readFromWhatIsLeft.assign (order.size(), false);
        triedBesideAPeak.assign (order.size(), false);
        takenCost = costOf (grid, taken, std::vector<double> (grid.size(), 0.0));
        binsBefore = binsSquaredDeviation (grid, std::vector<double> (grid.size(), 0.0));
        betweenBefore = squaredDeviationBetweenTheSlopes (grid, std::vector<double> (grid.size(), 0.0));
        aboveTheHighPassBefore = binsSquaredDeviationAboveTheHighPass (grid, std::vector<double> (grid.size(), 0.0));
    }

    /** The bands grown, the last set of them that holds on the bins. */
    std::vector<EQBand> grow()
    {
        while (fits < fitsAllowed && ! work.spent())
            if (! step())
                break;
        // The points stand for the bins; should a bin still see the bands break the rule, the
        // last band taken goes, and so on.
        for (; history.size() > 1; history.pop_back())
            if (holdsOnTheBins (history.back(), deviation, binWidth, span, limits.playing, grid, sampleRate))
                return history.back();
        return {};
    }

private:
    using Step = std::optional<std::pair<std::vector<FitBand>, FitResult>>;

    const Grid grid;
    const Grid rollOffChased = chasingTheRollOff (grid);
    const ShapeTable table;
    const std::vector<float>& deviation;
    const float binWidth;
    const Limits& limits;
    const Span span;
    const BandPlace& bandMayLieAt;
    const double sampleRate;
    const bool noisy = noisyReading (grid, deviation, binWidth);
    const double offsetDb = responseOffsetDb (grid);

    std::vector<Candidate> order;   // the features' candidates, heaviest first
    std::vector<bool> used, readFromWhatIsLeft;
    std::vector<FitBand> taken;
    std::vector<std::vector<EQBand>> history { {} };
    double takenCost = 0.0, binsBefore = 0.0;
    std::pair<double, double> betweenBefore;   // the measurement's own, per point and per bin
    double aboveTheHighPassBefore = 0.0;       // the measurement's own, per bin
    std::vector<double> left;       // what the bands taken leave of the deviation at the points
    std::vector<double> takenCurve; // the bands taken, their summed curve at the points
    const int fitsAllowed;
    int fits = 0;
    Work work, workChasingTheRollOff;   // each grid's fits, its sums and shapes apart
    size_t index = 0;
    bool leftRead = false;      // what the bands leave has been read
    size_t leftReadAt = 0;      // how many bands were taken when it was last read
    float lastTakenHz = 0.0f;   // once what is left has been read: the last band taken's
    bool first = true;
    bool everyCandidateLookedAt = false;
    float lastBandHz = 0.0f;                 // the last band taken's (0: none yet)
    std::vector<bool> triedBesideAPeak;      // by candidate: its boost was tried with the peak beside it
    std::set<std::vector<int>> failedTries;  // (bands taken so far, then each band's bin, sign and sizes)

    /** The next unused candidate in order; false when none is left. */
    bool next (size_t& at)
    {
        while (index < order.size() && (used[index] || farFromTheLastBand (index)))
            ++index;
        if (index >= order.size())
            return false;
        at = index++;
        return true;
    }

    /** Once what the bands leave is read, a band taken changes what is left within an octave or
        so of it: a candidate of the first reading that did not pay with every band before is not
        tried again further away. */
    bool farFromTheLastBand (size_t k) const { return ! readFromWhatIsLeft[k] && farFromTheLastBand (order[k].frequency); }
    bool farFromTheLastBand (float hz) const { return moreThanAnOctave (hz, lastTakenHz); }
    static bool moreThanAnOctave (float hz, float fromHz) { return fromHz > 0.0f && std::abs (std::log2 (hz / fromHz)) > 1.0f; }

    /** A band at a candidate: its sign, Min, and the most it may take. */
    FitBand bandAt (const Candidate& c) const
    {
        FitBand band;
        band.candidate = c;
        band.sign = c.deviation > 0.0f ? 1.0 : -1.0;
        band.smallestDb = limits.minDb;
        band.askedDb = (double) std::abs (c.deviation) + gainOverDeviationDb * (double) c.certainty;
        band.largestDb = std::min ((double) limits.maxDb, band.askedDb);
        // Not std::clamp: a candidate below Min has largestDb < smallestDb (it is skipped).
        band.size = std::max (band.smallestDb, std::min ((double) std::abs (c.deviation), band.largestDb));
        band.gainClass = classOf (band.size);
        // Beyond the middle class a band starts at its class's lower edge, not at Max: the fit
        // then takes one path for every Max it does not reach, so a Max that binds nothing
        // changes nothing (the curves settle within a few hundredths of a dB of where they start).
        if (band.gainClass == gainClassCount - 1)
            band.size = band.lowDb();
        return band;
    }

    /** Whether a fit leaves the response between the slopes no further from the target than
        measured, per point and per bin, nor the response above a high-pass's end, a low-pass
        slope included, per bin. */
    bool noFurtherBetweenTheSlopes (const FitResult& fitted) const
    {
        const auto after = squaredDeviationBetweenTheSlopes (grid, fitted.curve);
        return after.first <= betweenBefore.first && after.second <= betweenBefore.second
               && binsSquaredDeviationAboveTheHighPass (grid, fitted.curve) <= aboveTheHighPassBefore;
    }

    /** A narrow feature of the reading is looked at also with the narrowest class's shape: a
        wider band's skirt, landing on its neighbours, hides what a band there takes off. */
    bool worthAFit (const Candidate& c) const
    {
        const auto pays = [this] (const Candidate& at) { return sizesAgainst ({ &at }, grid, left, table)[0] >= quickLookShareOfMin * limits.minDb; };
        if (pays (c))
            return true;
        auto narrowest = c;
        narrowest.deviation = (c.deviation > 0.0f ? 1.0f : -1.0f) * (float) (gainClasses[gainClassCount - 1].lowDb + 1.0);
        return c.narrow && pays (narrowest);
    }

    /** The bands taken with the new one, all sizes and classes fitted again (only each taken
        band's sign and Min stay); kept when the rule holds and the response comes closer to
        the target. */
    Step tryWith (const FitBand& band) { return tryWith (std::vector<FitBand> { band }); }

    /** The bands taken with the new ones (the last of them the one a roll-off's refit holds). */
    Step tryWith (const std::vector<FitBand>& added)
    {
        // The same bands tried beside the same bands taken come to the same: a try that failed is
        // not fitted again until a band is taken.
        std::vector<int> key { (int) history.size() };
        for (const auto& b : added)
            key.insert (key.end(), { b.candidate.bin, b.sign > 0.0 ? 1 : -1, (int) std::lround (1.0e4 * b.askedDb), (int) std::lround (1.0e4 * b.largestDb) });
        if (failedTries.count (key) != 0)
            return std::nullopt;
        auto tried = fitWith (added);
        if (! tried)
            failedTries.insert (std::move (key));
        return tried;
    }

    Step fitWith (const std::vector<FitBand>& added)
    {
        ++fits;
        const auto& band = added.back();
        auto trial = taken;
        trial.insert (trial.end(), added.begin(), added.end());
        auto start = trial;
        auto fitted = fitWithClasses (trial, added.size(), grid, sampleRate, work);
        if (! fitted && fallBackToTheHoldsBeside (start))
        {
            trial = start;
            fitted = fitWithClasses (trial, added.size(), grid, sampleRate, work);
        }
        const auto closer = [this] (const FitResult& f)
        { return f.cost < takenCost - 1.0e-9 * (1.0 + takenCost) && (binsSquaredDeviation (grid, f.curve) < binsBefore || binsBefore == 0.0); };
        if (fitted && closer (*fitted) && ! noFurtherBetweenTheSlopes (*fitted) && grid.rollOffEndHz > 0.0)
        {
            // A cut beside a roll-off, fitted not chasing it, lowers it so far that the passband
            // the measurement shows ends further from the target: fitted again chasing it too,
            // then held on its peak nearer what it took there, as far as that leaves room for.
            const size_t point = pointNearest (grid, band.candidate.frequency);
            const double took = band.sign < 0.0 ? -fitted->curve[point] : 0.0;
            const auto chasing = [&] (double hold)
            {
                auto t = start;
                t.back().peakHoldDb = hold;
                t.back().peakPoint = point;
                auto f = fitWithClasses (t, added.size(), rollOffChased, sampleRate, workChasingTheRollOff);
                if (f)
                    f->cost = costOf (grid, t, f->curve);
                if (! f || ! closer (*f) || ! noFurtherBetweenTheSlopes (*f))
                    return false;
                t.back().peakHoldDb = 0.0;   // the hold was this fit's own: the peak's is set once taken
                trial = std::move (t);
                fitted = std::move (f);
                return true;
            };
            fitted.reset();
            if (chasing (0.0) && band.sign < 0.0)
                for (const double share : { 0.75, 0.5, 0.25 })
                {
                    const double achieved = -fitted->curve[point];
                    if (achieved < took && chasing (achieved + share * (took - achieved) - notchMarginDb))
                        break;
                }
        }
        if (! fitted || ! closer (*fitted) || ! noFurtherBetweenTheSlopes (*fitted))
            return std::nullopt;
        return std::make_pair (std::move (trial), std::move (*fitted));
    }

    /** Once every candidate has had its try: what the bands taken leave of the deviation, read
        for its peaks and dips as the bins' were. What the first reading gave no band of (a broad
        excess beside an edge's band, a peak a neighbouring boost lifted) and still stands Min off
        the target, where the measurement itself stands off it the same way, is tried next, while
        bands remain. As with the reading's own features, a noisy reading gives none (its peaks
        there are partly the noise's), and a boost must stand twice Min beyond the response's
        offset as a whole (a band would only lift the level there, the channel's gain to set).
        Read once per set of bands taken, each of its candidates tried once (read again after the
        next band taken, where it still stands); false where it adds no candidate. */
    bool readWhatIsLeft()
    {
        // With no band taken it is the deviation itself, read on its bins: a broad excess the
        // features' smooth curve puts just under Min may stand Min over the target there.
        if ((leftRead && leftReadAt == taken.size()) || noisy)
            return false;
        leftRead = true;
        leftReadAt = taken.size();
        // The bands' curve as the last fit read it at the points, between them in log frequency
        // (they lie a 96th of an octave apart, where a band's curve is all but straight); nothing
        // is read outside the points.
        std::vector<float> stillOff (deviation.size(), 0.0f);
        for (size_t i = 1, p = 0; i < stillOff.size() && grid.judged() > 1; ++i)
        {
            const double hz = (double) i * binWidth;
            if (hz < grid.hz.front() || hz > grid.hz[grid.judged() - 1])
                continue;
            while (p + 2 < grid.judged() && grid.hz[p + 1] < hz)
                ++p;
            const double t = std::log (hz / grid.hz[p]) / std::log (grid.hz[p + 1] / grid.hz[p]);
            stillOff[i] = deviation[i] - (takenCurve.empty() ? 0.0f : (float) ((1.0 - t) * takenCurve[p] + t * takenCurve[p + 1]));
        }
        // Beside a band taken no band may lie: the peak of what is left is read where one may.
        // The bins beside each band, for a cut and for a boost there, are marked once per reading.
        std::array<std::vector<char>, 2> beside { std::vector<char> (deviation.size(), 0), std::vector<char> (deviation.size(), 0) };
        const double reach = std::exp2 (1.0 / 6.0 + 1.0e-5);
        for (const auto& t : taken)
        {
            const auto from = (size_t) std::max (0.0, std::floor (t.candidate.frequency / reach / binWidth));
            const auto to = std::min (deviation.size() - 1, (size_t) std::ceil (t.candidate.frequency * reach / binWidth));
            for (size_t sign = 0; sign < 2; ++sign)
                for (size_t i = from; i <= to; ++i)
                    if (clash (Candidate { (int) i, (float) i * binWidth, sign == 1 ? 1.0f : -1.0f }, t.candidate))
                        beside[sign][i] = 1;
        }
        const BandPlace clearOfTheBands = [this, &beside] (int bin, float d)
        { return bandMayLieAt (bin, d) && beside[d > 0.0f ? 1 : 0][(size_t) bin] == 0; };
        bool added = false;
        for (const auto& c : rankedCandidates (stillOff, binWidth, limits.minDb, clearOfTheBands))
        {
            // The band stands for the measurement's own deviation there, as every candidate does.
            const Candidate fresh { c.bin, c.frequency, deviation[(size_t) c.bin] };
            // Pending already, or tried with bands that have changed nothing near it since. A peak
            // of what is left within a 48th of an octave of a candidate is that candidate: the
            // bands taken shift it by a bin or two, which must not try it twice in another order.
            const bool pending = pendingNear (fresh, 1.0 / 48.0);
            if ((fresh.deviation > 0.0f) != (c.deviation > 0.0f)
                || (fresh.deviation > 0.0f && fresh.deviation - std::max (0.0, offsetDb) < 2.0 * limits.minDb) || pending)
                continue;
            addReadFromWhatIsLeft (fresh);
            added = true;
        }
        added = addBroadShortfalls (clearOfTheBands) || added;
        index = 0;
        return added;
    }

    /** The broad shortfalls of what is left (broadShortfalls) as candidates: each at the bin
        within a twelfth of an octave of its point where the reading lies lowest under the target,
        where a boost may lie there (a dip deepest beyond 18 kHz or beside a band gets none), its
        size the octave's mean; the fit decides as for any candidate. None within half an
        octave of a boost taken: what is left there is that boost's (one held at Max, say), and a
        second beside it would only pass Max. */
    bool addBroadShortfalls (const BandPlace& clearOfTheBands)
    {
        const double near = std::exp2 (1.0 / 12.0);
        const auto besideABoost = [&] (size_t p)
        {
            return std::any_of (taken.begin(), taken.end(), [&] (const FitBand& b)
                                { return b.sign > 0.0 && std::abs (std::log2 (b.candidate.frequency / grid.hz[p])) <= 0.5; });
        };
        const auto binsAround = [&] (size_t p)
        {
            return std::make_pair ((int) std::max (2.0, std::ceil (grid.hz[p] / near / binWidth)),
                                   (int) std::min ((double) deviation.size() - 3.0, std::floor (grid.hz[p] * near / binWidth)));
        };
        const auto lowestAround = [&] (size_t p)
        {
            int best = -1;
            const auto [from, to] = binsAround (p);
            for (int i = from; i <= to; ++i)
                if (best < 0 || deviation[(size_t) i] > deviation[(size_t) best])
                    best = i;
            return best >= 0 && clearOfTheBands (best, 1.0f) ? best : -1;
        };
        bool added = false;
        for (const auto& [point, meanDb] :
             broadShortfalls (grid, left, offsetDb, limits.minDb, [&] (size_t p) { return ! besideABoost (p) && lowestAround (p) >= 0; }))
        {
            const int bin = lowestAround (point);
            const Candidate fresh { bin, (float) bin * binWidth, (float) meanDb };
            // Pending already, or tried with bands that have changed nothing near it since.
            if (pendingNear (fresh, 1.0 / 12.0))
                continue;
            addReadFromWhatIsLeft (fresh);
            added = true;
        }
        return added;
    }

    /** Whether a candidate of the same sign within `octaves` of c is pending, or was tried with
        bands that have changed nothing near it since. */
    bool pendingNear (const Candidate& c, double octaves) const
    {
        for (size_t k = 0; k < order.size(); ++k)
            if ((order[k].deviation > 0.0f) == (c.deviation > 0.0f) && std::abs (std::log2 (order[k].frequency / c.frequency)) <= octaves
                && (! used[k] || farFromTheLastBand (c.frequency)))
                return true;
        return false;
    }

    /** A candidate read from what the bands leave, pending its one try. */
    void addReadFromWhatIsLeft (const Candidate& c)
    {
        order.push_back (c);
        used.push_back (false);
        triedBesideAPeak.push_back (false);
        readFromWhatIsLeft.push_back (true);
    }

    /** The bands' holds fallen back to what a later fit may keep; false where none changed. */
    static bool fallBackToTheHoldsBeside (std::vector<FitBand>& bands)
    {
        bool changed = false;
        for (auto& b : bands)
            if (b.peakHoldDb > b.fallbackHoldDb)
            {
                b.peakHoldDb = b.fallbackHoldDb;
                changed = true;
            }
        return changed;
    }

    /** A boost that lifts a peak beside it (refused, or held well short of its dip) is tried
        with the cut of the heaviest peak pending within an octave of it: an installer fills a dip
        only where the peak beside it comes down too. The pair is kept where it comes closer than
        the boost alone, so that whether the boost alone just keeps the rule flips nothing. Where
        neither is taken, the peak's cut is tried alone (whatever the quick look says: it is what
        the boost waits for), the boost again once it is taken. */
    void tryWithThePeakBeside (const Candidate& c, const FitBand& band, Step& tried, size_t& peakAt, bool& peakAlone)
    {
        for (size_t k = 0; k < order.size(); ++k)
        {
            const auto& p = order[k];
            if (used[k] || p.deviation >= 0.0f || std::abs (std::log2 (p.frequency / c.frequency)) > 1.0f || clash (p, c)
                || clashesWithAny (p, taken) || ! callsForABand (p, deviation[(size_t) p.bin], limits.minDb))
                continue;
            const auto cut = bandAt (p);
            if (cut.largestDb < cut.smallestDb)
                continue;
            if (limits.maxBands - (int) taken.size() >= 2)
                if (auto pair = tryWith (std::vector<FitBand> { band, cut }); pair && (! tried || pair->second.cost < tried->second.cost))
                {
                    tried = std::move (pair);
                    peakAt = k;
                    return;
                }
            if (! tried)
            {
                tried = tryWith (cut);
                peakAlone = (bool) tried;
                peakAt = tried ? k : order.size();
            }
            return;   // the heaviest peak beside it only: each try is a whole fit
        }
    }

    /** Once every candidate has had its try, where bands remain: the peaks the quick look turned
        away get a fit each. The quick look fits a band alone; a peak's cut beside a boost the
        rule holds short (a peak beside its dip) makes room for it, which only the fit sees. */
    bool lastLook()
    {
        if (everyCandidateLookedAt)
            return false;
        everyCandidateLookedAt = true;
        index = 0;
        lastTakenHz = 0.0f;   // every candidate pending, however far from the last band
        return true;
    }

    /** One candidate tried, and taken when it pays. False when the growth ends. */
    bool step()
    {
        size_t at = 0;
        if (! next (at) && ! (readWhatIsLeft() && next (at)) && ! (lastLook() && next (at)))
            return false;
        const auto c = order[at];
        const auto band = bandAt (c);
        if (readFromWhatIsLeft[at])
            used[at] = true;
        if (! callsForABand (c, deviation[(size_t) c.bin], limits.minDb) || band.largestDb < band.smallestDb || clashesWithAny (c, taken))
            return true;
        // What could not lower the squared deviation by itself is not worth a fit (the heaviest
        // feature always is tried).
        Step tried;
        if (first || worthAFit (c) || (everyCandidateLookedAt && band.sign < 0.0))
            tried = tryWith (band);
        first = false;
        size_t peakAt = order.size();
        bool peakAlone = false;
        // Tried again only where a band taken since lies near: one further off changes little there.
        if (band.sign > 0.0 && (! tried || tried->first.back().held()) && ! (triedBesideAPeak[at] && moreThanAnOctave (c.frequency, lastBandHz)))
        {
            triedBesideAPeak[at] = true;
            tryWithThePeakBeside (c, band, tried, peakAt, peakAlone);
        }
        if (! tried)
            return true;
        const size_t adding = peakAt < order.size() && ! peakAlone ? 2 : 1;
        if (taken.size() + adding > (size_t) limits.maxBands)
            return false;
        if (! peakAlone)
            used[at] = true;
        if (peakAt < order.size())
            used[peakAt] = true;
        const double costBefore = takenCost;
        taken = std::move (tried->first);
        auto result = std::move (tried->second);
        holdWhatThePeakLost (costBefore, result);
        takenCost = result.cost;
        for (size_t p = 0; p < grid.judged(); ++p)
            left[p] = grid.meanDev[p] - result.curve[p];
        takenCurve = result.curve;
        history.push_back (toBands (taken));
        if (taken.size() == (size_t) limits.maxBands)
            return false;
        // A candidate that did not pay before may pay beside the band just taken.
        index = 0;
        lastBandHz = peakAlone ? order[peakAt].frequency : c.frequency;
        if (leftRead)
            lastTakenHz = lastBandHz;
        return true;
    }

    /** A peak loses half of its excess, or, where the rule allows less, most of what one band
        could take off there alone; within an octave of a high-pass's end, nearly all that one
        band takes off (as far as its excess). Short of that, the one band takes the new cut's
        place, held as near to what it takes off alone as the bands beside it allow. Either way
        the peak keeps what it has lost through every later fit (where a later band admits no
        fit otherwise, as far as half of its excess). */
    void holdWhatThePeakLost (double costBefore, FitResult& result)
    {
        const size_t a = taken.size() - 1;
        if (taken[a].sign > 0.0)
            return;
        const auto peak = taken[a].candidate;
        const size_t point = pointNearest (grid, peak.frequency);
        const double excess = -(double) peak.deviation, achieved = -result.curve[point];
        // Within an octave of a high-pass's slope (and its roll-off) the rule holds a fitted cut
        // by its skirt there, where one cut from the peak's far side takes off more: a cabin mode
        // there standing twice Min or more over the target loses nearly all that one cut takes
        // off; any other peak at least half of its excess.
        const bool cabinMode = withinAnOctaveOfTheHighPass (grid, peak.frequency) && excess >= 2.0 * limits.minDb;
        const double aim = cabinMode ? excess : 0.5 * excess;
        if (achieved < aim - shortOfAimDb && singleCutTakesThePlace (a, point, excess, aim, achieved, costBefore, result))
            return;   // the one band stands in the place of the new cut, the last band taken
        taken[a].peakHoldDb = taken[a].fallbackHoldDb = std::max (0.0, std::min (0.5 * excess, achieved) - notchMarginDb);
        taken[a].peakPoint = point;
    }

    /** Whether the best single cut at the peak of taken[a] took its place (held at most of what it
        takes off alone), where a fit with it comes closer than before the new bands. */
    bool singleCutTakesThePlace (size_t a, size_t point, double excess, double aim, double achieved, double costBefore, FitResult& result)
    {
        const auto peak = taken[a].candidate;
        // The one band of each class is found whatever Max first, so that a Max that binds nothing
        // changes nothing; one beyond Max takes no cut's place, or, where the peak is to lose
        // nearly all one band takes off, gives way to the best one of its class within Max. The
        // classes are tried from the one taking off most: where its band admits no fit with the
        // others, the next may (a class whose band only just fits is no reason for none).
        const bool nearlyAll = aim >= excess;
        const auto anyMax = bestSingleCuts (peak, point, grid, sampleRate, limits, deviation, binWidth, bandMayLieAt, false);
        std::optional<std::array<SingleCut, gainClassCount>> withinMax;
        std::vector<SingleCut> ones;
        for (auto single : anyMax)
        {
            if (single.reductionDb > 0.0 && single.size > (double) limits.maxDb)
            {
                if (! nearlyAll)
                    continue;
                if (! withinMax)
                    withinMax = bestSingleCuts (peak, point, grid, sampleRate, limits, deviation, binWidth, bandMayLieAt, true);
                single = (*withinMax)[(size_t) single.gainClass];
            }
            if (single.reductionDb > 0.0)
                ones.push_back (single);
        }
        std::stable_sort (ones.begin(), ones.end(), [] (const SingleCut& x, const SingleCut& y) { return x.reductionDb > y.reductionDb; });
        for (const auto& single : ones)
            if (oneCutTakesThePlace (single, a, point, excess, aim, achieved, costBefore, result))
                return true;
        return false;
    }

    /** Whether the one cut took the place of taken[a] (held at most of what it takes off alone),
        where a fit with it comes closer than before the new bands. */
    bool oneCutTakesThePlace (const SingleCut& single, size_t a, size_t point, double excess, double aim, double achieved, double costBefore,
                              FitResult& result)
    {
        const bool nearlyAll = aim >= excess;
        // Tried first near all the one band takes off; at least three quarters of it.
        const auto shares = nearlyAll ? std::vector<double> { 0.98, 0.95, 0.75 } : std::vector<double> { 0.95, 0.75 };
        for (const double share : shares)
        {
            const double hold = std::min (aim, share * single.reductionDb);
            if (achieved >= hold - shortOfAimDb || work.spent())
                continue;
            auto trial = taken;
            trial.erase (trial.begin() + (long) a);
            auto one = bandAt (single.at);
            one.gainClass = single.gainClass;
            one.size = single.size;
            one.peakHoldDb = hold - notchMarginDb;
            one.fallbackHoldDb = std::max (0.0, std::min (0.5 * excess, hold) - notchMarginDb);
            one.peakPoint = point;
            if (! one.classFits() || clashesWithAny (single.at, trial))
                return false;
            trial.push_back (one);
            const auto start = trial;
            auto fitted = fitKeepingTheRule (trial, grid, sampleRate, work);
            if (fitted && ! noFurtherBetweenTheSlopes (*fitted) && grid.rollOffEndHz > 0.0)
            {
                // As in tryWith: held on the peak, the cut fitted chasing the roll-off beside it.
                trial = start;
                fitted = fitKeepingTheRule (trial, rollOffChased, sampleRate, workChasingTheRollOff);
                if (fitted)
                    fitted->cost = costOf (grid, trial, fitted->curve);
            }
            if (fitted && fitted->cost < costBefore && binsSquaredDeviation (grid, fitted->curve) < binsBefore
                && noFurtherBetweenTheSlopes (*fitted))
            {
                taken = std::move (trial);
                result = std::move (*fitted);
                return true;
            }
        }
        return false;
    }
};
} // namespace

BandPlace bandPlaceFor (int numBins, float binWidth, const Passband& playing, float topRollOffHz)
{
    return [=] (int i, float d)
    {
        const float f = (float) i * binWidth;
        return i >= 2 && i < numBins - 2 && f >= lowestBandHz && f <= highestBandHz
               && ! (d > 0.0f && (onSlope (playing, f) || f >= topRollOffHz));
    };
}

float topRollOff (const std::vector<float>& reading, float binWidth)
{
    constexpr float rippleDb = 0.1f;
    const float lowest = 20000.0f * std::exp2 (-(float) slopeOctaves);
    float from = noTopRollOffHz, highestAbove = -std::numeric_limits<float>::max();
    for (size_t i = reading.size(); i-- > 1;)
    {
        highestAbove = std::max (highestAbove, reading[i]);
        if (! (reading[i - 1] >= highestAbove - rippleDb) || (float) (i - 1) * binWidth < lowest)
            break;
        from = (float) (i - 1) * binWidth;
    }
    return from <= 20000.0f ? from : noTopRollOffHz;
}

std::vector<Candidate> rankedCandidates (const std::vector<float>& deviationPerBin, float binWidth, float minDb, const BandPlace& bandMayLieAt)
{
    const int n = (int) deviationPerBin.size();
    auto deviation = [&] (int i) { return deviationPerBin[(size_t) i]; };
    std::vector<Candidate> candidates;
    for (int i = 2; i < n - 2; ++i)
    {
        const float d = deviation (i), size = std::abs (d);
        const Candidate c { i, (float) i * binWidth, d };
        if (bandMayLieAt (i, d) && callsForABand (c, d, minDb) && size >= std::abs (deviation (i - 1)) && size >= std::abs (deviation (i + 1)))
            candidates.push_back (c);
    }
    candidates = oneCandidatePerFeature (candidates, deviation, minDb);
    for (auto& c : candidates)
        c = atPlateauMiddle (c, deviation, bandMayLieAt, binWidth);
    // A plateau longer than a feature gave candidates that all moved to its middle.
    candidates.erase (std::unique (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) { return a.bin == b.bin; }),
                      candidates.end());

    // Stable, so that of equal deviations the lower frequencies come first: the same
    // measurement always gives the same bands.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });
    return candidates;
}

std::vector<EQBand> growBands (const std::vector<Candidate>& ranked, const std::vector<float>& deviation, float binWidth,
                               const Limits& limits, const Span& span, const BandPlace& bandMayLieAt)
{
    const double sampleRate = 2.0 * (double) deviation.size() * binWidth;
    auto grid = makeGrid (deviation, binWidth, span, limits.playing, sampleRate, limits.minDb);
    if (grid.judged() == 0 || limits.maxBands <= 0)
        return {};
    const auto features = featureCandidates (grid, ranked, deviation, binWidth, limits.minDb, sampleRate, bandMayLieAt);
    return BandGrowth (std::move (grid), features, deviation, binWidth, limits, span, bandMayLieAt, sampleRate).grow();
}
} // namespace EQRecommendation
