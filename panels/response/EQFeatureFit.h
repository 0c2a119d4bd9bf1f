#pragma once

// The features of a deviation an equaliser's bands can follow, read apart from its noise: the
// deviation at the proposal's points fitted as a sparse sum of smooth bumps (peaking curves of
// Q 1.5, a 24th of an octave apart, each paying for its size), whose summed curve keeps the
// peaks and dips a band could correct and drops what only ripples from bin to bin. Each peak
// or dip of that curve that stands out of its surroundings is one feature; its band goes where
// the bins' own deviation is largest on it. Two readings of the same speaker, whose bins differ
// only by their noise, so give the same features in the same order.

#include "panels/response/EQProposalRule.h"

#include <functional>
#include <vector>

namespace EQRecommendation
{
/** The smooth curve of a deviation: at each of the grid's judged points, the sum of the fitted
    bumps (dB). The fit follows the deviation at the points the proposal chases; bumps reach up
    to an octave beyond the points, so a slope running out of the judged range is carried there
    and not read as a feature at its edge. */
std::vector<double> smoothDeviation (const Grid& grid, double sampleRate);

/** A feature of the smooth curve: the point of its extreme, its sign, how far it stands out
    (dB, from the higher of the saddles either side, or from 0 where it crosses), the points
    it spans, and its weight (the smooth curve's squared size summed over them, in dB^2 octave:
    broad and large features weigh most). */
struct Feature
{
    size_t point = 0;
    double sign = 1.0;
    double prominenceDb = 0.0;
    size_t first = 0, last = 0;
    double weight = 0.0;
    bool edge = false;   // read on the curve cut where bands end (a shelf or roll-off running on)
};

/** The features of a smooth curve that stand out at least minProminenceDb, and by at least
    relativeProminence of their own height (a shoulder on a larger feature is part of it). */
std::vector<Feature> featuresOf (const std::vector<double>& smooth, double minProminenceDb);

/** The candidates of the features of a deviation per bin (target - analysed measurement, dB),
    heaviest first (of equal weights, the lower frequency first): for each feature of the
    smooth curve, the bin candidate (`binCandidates`, the bins' own peaks and dips) of its sign
    with the largest deviation among the bins it spans. None where no bin candidate lies on it,
    or where the bins' deviation is largest on it outside where a band may lie (a peak whose
    top is below 30 Hz or above 18 kHz is left alone). */
std::vector<Candidate> featureCandidates (const Grid& grid, const std::vector<Candidate>& binCandidates, const std::vector<float>& deviation,
                                          float binWidth, float minDb, double sampleRate,
                                          const std::function<bool (int bin, float deviationDb)>& bandMayLieAt);
} // namespace EQRecommendation
