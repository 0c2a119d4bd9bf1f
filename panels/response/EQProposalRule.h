#pragma once

// The installer's rule an EQ proposal keeps, and which points count: the points a proposal is
// fitted and judged at (1/96 octave apart where the speaker plays, each standing for its bins,
// and points where it does not play), which of them the fit follows (the one reading of
// "closer"), the limits the rule sets on the bands' summed curve at each, which bands clash,
// and the final check of a proposal on every bin.

#include "panels/response/EQBandShapes.h"
#include "panels/response/EQMeasurementAnalysis.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace EQRecommendation
{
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
// A point standing Min or more over the target (a peak: heard more than a dip) is raised by no
// more than this; one nearer the target by what lies between this and ruleDb in proportion, so
// that no limit steps as a reading crosses Min.
constexpr double peakRiseDb = 0.5;

// Each band's row is true of the whole proposal: at its centre the bands' summed curve has its
// sign and at least trueShare of its gain. The fit keeps that with truthSolveMarginDb to spare,
// the real curves after it with truthCheckMarginDb, what is proposed with truthFinalMarginDb
// (the gains and frequencies as copied, to two decimals and whole hertz, stay true).
constexpr double trueShare = 0.5;
constexpr double truthSolveMarginDb = 0.06;
constexpr double truthCheckMarginDb = 0.04;
constexpr double truthFinalMarginDb = 0.02;

/** Whether the fit follows a deviation (target - measured, dB): on a slope (or a roll-off)
    only where the measurement stands above the target, so that a peak is still cut. */
bool followed (bool onASlope, double deviationDb);

/** The points a proposal is fitted and judged at: 1/96 octave apart across the span, each
    standing for the bins of its cell (the mean of the deviation the fit follows there; its
    extremes on them and on the bins either side, or within an octave of a high-pass's end on
    the deviation read linearly at the cell's edges, so that the rule kept at the point holds on
    each bin and between them), and points where the speaker does not play, where only a rise
    is limited. */
struct Grid
{
    std::vector<double> hz, meanDev, lowDev, highDev, binCount;   // the judged points
    std::vector<char> slope;   // judged points on a crossover slope
    std::vector<char> rollOff; // the judged points inside that continue a slope's roll-off below the target
    double rollOffEndHz = 0.0; // where that roll-off ends (its last point's cell), 0 without one
    /** Where a high-pass's slope, and the roll-off past it, end (0 without a high-pass): within an
        octave of it the points' extremes are read linearly between the bins (at the cells'
        edges), and a peak's cut loses nearly all one cut takes off there. */
    double highPassEndHz = 0.0;
    double peakDb = 0.0;   ///< Min: a point this far over the target is raised at most peakRiseDb (0: no such limit)
    std::vector<double> outsideHz;
    std::vector<double> phi;   // 4 sin^2 (w / 2) of the judged points, then of the outside ones
    size_t judged() const noexcept { return hz.size(); }
    size_t size() const noexcept { return phi.size(); }
    /** Whether the fit follows the deviation at a judged point: not on a slope or its roll-off,
        unless the measurement stands above the target there (a peak is still cut). The one
        reading of "closer" for the fit, its checks and the final check. */
    bool chased (size_t c) const noexcept { return followed (slope[c] != 0 || rollOff[c] != 0, meanDev[c]); }
    std::vector<size_t> chasedPoints;   // the judged points chased() follows, in order
    std::vector<size_t> betweenTheSlopes;   // the judged points on no slope (a roll-off past one included)

    /** The sum of a[c] b[c] over the chased points (four partial sums, so that the adds run side
        by side). */
    double sumOverChased (const double* a, const double* b) const noexcept;
};

/** The grid of a deviation per bin (target - analysed measurement, dB) over the span; peakDb is
    Min (Grid::peakDb). */
Grid makeGrid (const std::vector<float>& deviation, float binWidth, const Span& span, const Passband& playing,
               double sampleRate, double peakDb = 0.0);

/** The grid with its roll-off chased as the rest between the slopes is: the fit of a cut beside a
    roll-off that, chasing it not, would leave the passband as shown further from the target. */
Grid chasingTheRollOff (Grid grid);

/** Where the roll-off that goes on past a high-pass's slope under the target ends, for a
    deviation per bin (target - analysed measurement, dB): makeGrid's rollOffEndHz over the span
    judged, at the measurement's own rate; 0 where there is none. Below it, as on the slopes,
    the fit does not chase the target (the passband's RMS still counts it). */
double rollOffEndHz (const std::vector<float>& deviation, float binWidth, const Passband& playing);

/** The judged point nearest a frequency. */
size_t pointNearest (const Grid& grid, double hz);

/** Whether bands at two candidates would clash: within a twelfth of an octave they act as one
    band of their summed gain (beyond Max), and a boost and a cut within a sixth of an octave
    only cancel, since no band of Q 2 or less shapes detail that fine. */
bool clash (const Candidate& a, const Candidate& b);

/** The installer's rule, less slack dB, as limits on the bands' summed curve r at a frequency
    whose deviation lies within [lowDev, highDev]: where the speaker plays, no worsening
    (|d - r| <= |d| + ruleDb - slack for every such d), and where the response stands over the
    target no rise beyond ruleDb, down to peakRiseDb where it stands peakDb (Min) or more over
    (in proportion between; peakDb 0: ruleDb throughout), less slack; where it does not play, no
    rise beyond slopeRiseDb - slack. The one reading of the rule: the fit, its check and the
    final check on the bins all use it. */
void ruleLimits (bool playing, bool slope, double lowDev, double highDev, double slack, double peakDb, double& lower, double& upper);

/** ruleLimits at a point of the grid (the outside points are where the speaker does not play). */
void limitsAt (const Grid& grid, size_t c, double slack, double& lower, double& upper);

/** The judged points (and outside ones) where the bands' curve breaks the rule by more than
    slack dB, with how far. */
std::vector<std::pair<size_t, double>> pointsBreakingTheRule (const Grid& grid, const std::vector<double>& curve, double slack);

/** The squared deviation left by a summed curve at the points the fit follows: per point (each
    octave alike), or per measured bin (each point weighted by its cell's bins). */
double squaredDeviation (const Grid& grid, const std::vector<double>& curve, bool perBin);

/** squaredDeviation per measured bin. */
double binsSquaredDeviation (const Grid& grid, const std::vector<double>& curve);

/** The squared deviation a summed curve leaves between the slopes (every judged point on no
    slope, a roll-off that goes on past one included: the passband as the measurement shows it),
    per point and per measured bin: no proposal may leave either larger than the measurement's
    own. */
std::pair<double, double> squaredDeviationBetweenTheSlopes (const Grid& grid, const std::vector<double>& curve);

/** The squared deviation a summed curve leaves per measured bin at every judged point above a
    high-pass's end (all of them where there is none), a low-pass slope included: a cut whose
    skirt lowers that slope by more than it gains above the high-pass does not pay. */
double binsSquaredDeviationAboveTheHighPass (const Grid& grid, const std::vector<double>& curve);

/** The bands' summed curve (their real filters at sampleRate) at each band's own centre. */
std::vector<double> summedAtTheCentres (const std::vector<EQBand>& bands, double sampleRate);

/** How far a band's row is from true of the whole proposal, given the summed curve at its
    centre: trueShare of its size plus margin, less what the sum does its way (> 0: untrue). */
double untruthDb (double sign, double size, double summedAtCentreDb, double marginDb);

/** Whether bands hold as an installer judges them: every band's row true of the whole
    proposal (untruthDb with truthFinalMarginDb); the response between the slopes no further
    from the target in RMS than measured, on the bins and on points 1/96 octave apart; the rule kept less finalSlackDb on every bin
    of the span and on a 1/24-octave grid between, and on every bin outside where the speaker
    plays; and, read as the fit reads it (its points, chased()), the filters' real curves
    leaving the response closer to the target, each octave alike and bin by bin. */
bool holdsOnTheBins (const std::vector<EQBand>& bands, const std::vector<float>& deviation, float binWidth,
                     const Span& span, const Passband& playing, const Grid& grid, double sampleRate);
} // namespace EQRecommendation
