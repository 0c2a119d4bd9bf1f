#include "panels/response/EQBandFit.h"

#include "core/QuadraticProgram.h"

#include <algorithm>
#include <cmath>

namespace EQRecommendation
{
/** A fit made: the bands it left, its result, the work it took and the limits it held last. */
struct KnownFit
{
    std::vector<FitBand> bands;
    std::optional<FitResult> result;
    double work = 0.0;
    std::vector<int> lastHeld;
};

namespace
{
// A band's shape read at a size within this of its own is taken as its shape (the curve then
// differs by a few thousandths of a dB).
constexpr double shapeSettledDb = 0.02;

void updateShape (FitBand& b, const Grid& grid, double sampleRate, Work& work)
{
    if (b.shapeClass == b.gainClass && std::abs (b.size - b.shapeSize) <= shapeSettledDb)
        return;
    b.shapeSize = b.size;
    b.shapeClass = b.gainClass;
    std::string key;
    const auto add = [&key] (const auto& v) { key.append (reinterpret_cast<const char*> (&v), sizeof v); };
    add (b.candidate.frequency);
    add (b.sign);
    add (b.size);
    add (b.gainClass);
    const auto [known, isNew] = work.shapes.try_emplace (std::move (key));
    if (isNew)
    {
        auto shape = std::make_shared<std::vector<double>> (grid.size());
        bandCurveDb (b.candidate.frequency, b.gainDb(), gainClasses[b.gainClass].q, grid.phi, sampleRate, shape->data());
        for (auto& v : *shape)
            v /= b.size;
        known->second = { std::move (shape), ++work.shapesRead };
    }
    b.shape = known->second.first;
    b.shapeId = known->second.second;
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

/** The rule's limits at every point for the bands (its slack per point), a boost's dip and a
    cut's hold on its peak among them, each band's row true at its centre (its margin after the
    points' slacks), and each size's bounds within its class. */
QuadraticProgram::Problem problemWithTheRule (std::vector<FitBand>& bands, const Grid& grid, const std::vector<double>& slacks)
{
    const size_t k = bands.size(), points = grid.size();
    QuadraticProgram::Problem problem;
    problem.n = (int) k;
    problem.rows = (int) (points + k);
    problem.lower.resize (points + k);
    problem.upper.resize (points + k);
    for (size_t c = 0; c < points; ++c)
        limitsAt (grid, c, slacks[c], problem.lower[c], problem.upper[c]);
    // A row per band after the points: its row true of the whole proposal (truthRows).
    for (size_t i = 0; i < k; ++i)
    {
        problem.lower[points + i] = slacks[points + i];
        problem.upper[points + i] = QuadraticProgram::unbounded;
    }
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
    return problem;
}

/** The least-squares terms of the bands' current shapes against the deviation at the chased
    points, each sum made once per pair of shapes (Work::products), and the shapes as the
    problem's columns. */
void setLeastSquares (QuadraticProgram::Problem& problem, const std::vector<FitBand>& bands, const Grid& grid, Work& work)
{
    const size_t k = bands.size();
    problem.P.assign (k * k, 0.0);
    problem.q.assign (k, 0.0);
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
    }
    work.used += (double) grid.judged() * (double) (k * (k + 3) / 2);   // P and q
}

/** Each band's curve per dB at the centres of the bands (row i: at band i's centre), from
    its filter at the size its shape was read at. */
std::vector<std::vector<double>> shapesAtTheCentres (const std::vector<FitBand>& bands, double sampleRate, bool atSize)
{
    std::vector<double> centres;
    for (const auto& b : bands)
        centres.push_back (phiAt (b.candidate.frequency, sampleRate));
    std::vector<std::vector<double>> perBand (bands.size(), std::vector<double> (bands.size()));
    for (size_t j = 0; j < bands.size(); ++j)
    {
        const auto& b = bands[j];
        const double size = atSize ? b.size : b.shapeSize;
        bandCurveDb (b.candidate.frequency, (float) (b.sign * size), gainClasses[atSize ? b.gainClass : b.shapeClass].q, centres, sampleRate,
                     perBand[j].data());
        for (auto& v : perBand[j])
            v /= size;
    }
    return perBand;
}

/** The problem's columns: each band's shape at the points, then its part in every band's
    truth row (sign_i times its curve at band i's centre, less trueShare of its own size). */
void setColumns (QuadraticProgram::Problem& problem, std::vector<std::vector<double>>& columns, const std::vector<FitBand>& bands,
                 const Grid& grid, double sampleRate)
{
    const size_t k = bands.size();
    const auto atCentres = shapesAtTheCentres (bands, sampleRate, false);
    problem.columns.clear();
    for (size_t j = 0; j < k; ++j)
    {
        columns[j].assign (bands[j].shape->begin(), bands[j].shape->end());
        for (size_t i = 0; i < k; ++i)
            columns[j].push_back (bands[i].sign * atCentres[j][i] - (i == j ? trueShare : 0.0));
        problem.columns.push_back (columns[j].data());
    }
}

/** Sizes for the bands, fitted together: least squares of their summed curve against the
    deviation at the judged points (each octave alike) plus the small price per dB^2, with the
    rule at every point (its slack per point), each size within what its class allows. The
    curves are linearised at the bands' sizes and read again until they settle. False when no
    sizes keep the rule. */
bool fitSizes (std::vector<FitBand>& bands, const Grid& grid, const std::vector<double>& slacks, double sampleRate, Work& work)
{
    const size_t k = bands.size(), points = grid.size();
    auto problem = problemWithTheRule (bands, grid, slacks);
    auto& columns = work.columns;
    if (columns.size() < k)
        columns.resize (k);

    // A band's shape changes with its gain: the curves are read again at the sizes found, a
    // few times at most (they settle within two or three).
    constexpr int readingsOfTheCurves = 8;
    constexpr double solverTolerance = 1.0e-7;   // of a row's dB: far below what a gain is shown with
    for (int iteration = 0; iteration < readingsOfTheCurves; ++iteration)
    {
        for (auto& b : bands)
            updateShape (b, grid, sampleRate, work);
        setLeastSquares (problem, bands, grid, work);
        setColumns (problem, columns, bands, grid, sampleRate);
        if (work.spent())
            return false;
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
    slacks.resize (grid.size() + bands.size(), truthSolveMarginDb);
    for (int round = 0; round < tighteningRounds; ++round)
    {
        if (! fitSizes (bands, grid, slacks, sampleRate, work))
            return std::nullopt;
        auto curve = summedCurve (bands, grid.size());
        auto broken = pointsBreakingTheRule (grid, curve, checkSlackDb);
        const auto atCentres = shapesAtTheCentres (bands, sampleRate, true);
        for (size_t i = 0; i < bands.size(); ++i)
        {
            double sum = 0.0;
            for (size_t j = 0; j < bands.size(); ++j)
                sum += bands[j].size * atCentres[j][i];
            if (const double untrue = untruthDb (bands[i].sign, bands[i].size, sum, truthCheckMarginDb); untrue > 0.0)
                broken.emplace_back (grid.size() + i, untrue);
        }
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

} // namespace

bool clashesWithAny (const Candidate& c, const std::vector<FitBand>& taken)
{
    return std::any_of (taken.begin(), taken.end(), [&] (const FitBand& t) { return clash (c, t.candidate); });
}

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

std::vector<EQBand> toBands (const std::vector<FitBand>& fitted)
{
    std::vector<EQBand> bands;
    for (const auto& b : fitted)
        bands.push_back (bandWithGain (b.candidate.frequency, b.gainDb()));
    std::sort (bands.begin(), bands.end(), [] (const EQBand& a, const EQBand& b) { return a.frequency < b.frequency; });
    return bands;
}
} // namespace EQRecommendation
