#pragma once

// The features of a deviation an equaliser's bands can follow, read apart from its noise: the
// deviation at the proposal's points fitted as a sparse sum of smooth bumps (peaking curves of
// Q 1.5, a 24th of an octave apart, each paying for its size), whose summed curve keeps the
// peaks and dips a band could correct and drops what only ripples from bin to bin. Each peak
// or dip of that curve that stands out of its surroundings is one feature, and gives one
// candidate for a band. Two readings of the same speaker, whose bins differ only by their
// noise, so give nearly the same features in the same order.

#include "panels/response/EQProposalRule.h"

#include <vector>

namespace EQRecommendation
{
/** The smooth curve of a deviation at each of the grid's judged points (dB): the sum of the
    bumps fitted where the proposal chases the deviation, each bump paying bumpPriceDb of its
    own gain (so a bump that would only follow noise stays out, and a feature comes out that
    much lower than the deviation). Bumps reach up to an octave beyond the points, so a slope
    running out of the judged range is carried there, not read as a feature at its edge.
    relaxedShare below 1 fits the bumps so kept once more at that share of their price (a
    feature the price shrank keeps more of its height; no bump the price dropped comes back). */
std::vector<double> smoothDeviation (const Grid& grid, double sampleRate, double relaxedShare = 1.0);

/** A feature of a smooth curve: the point of its extreme, its sign, how far it stands out
    (dB, from the higher of the saddles either side, or from 0 where it crosses), the points of
    its top (where it stands above its saddle by half of that or more), and its weight (the
    curve's squared size summed over the top, in dB^2 octave: broad and large features weigh
    most). */
struct Feature
{
    size_t point = 0;
    double sign = 1.0;
    double prominenceDb = 0.0;
    size_t first = 0, last = 0;
    double weight = 0.0;
    bool edge = false;   ///< a shelf or roll-off still growing where bands end: its band goes at the allowed top
};

/** The features of a smooth curve that stand out at least minProminenceDb, and by at least a
    fifth of their own height (a shoulder on a larger feature is part of it). */
std::vector<Feature> featuresOf (const std::vector<double>& smooth, double minProminenceDb);

/** The deviation's median over the points where the fit follows it: the response's offset as a
    whole from the target, which no band corrects (the channel's level does). */
double responseOffsetDb (const Grid& grid);

/** Whether a reading is noisy: its deviation steps more than a twentieth of a dB from one bin to
    the next (the median over the judged points; a smooth response steps by hundredths at most).
    Its own peaks and dips are then partly the noise's. */
bool noisyReading (const Grid& grid, const std::vector<float>& deviation, float binWidth);

/** The candidates for bands of a deviation per bin (target - analysed measurement, dB), the
    heaviest feature's first (features within 30 % of the heaviest left count as equal, the
    lower frequency first). For each feature of the smooth curve standing out by 0.85 Min:
    - its band goes to the reading's own peak or dip on its top; where peaks there tie (within a
      tenth of a dB of the largest), to their centre, each weighted by how far it stands into the
      tie (a flat top at its middle), so that the reading's noise does not pick one; on a
      noisy reading (bins stepping more than 0.05 dB from one to the next, in the median), where
      the largest bin is partly the noise's, at the top's centre (the curve's own weighting), or
      at a bin candidate within a 24th of an octave of it;
    - a feature standing out little against the reading's noise asks for less than its bins
      (Min, and the rest in proportion to how far it stands out beyond 0.85 Min, full at 24
      times the noise beyond), and its band may go beyond that by as small a share of the half
      dB a band may pass its deviation by: were it read just under the threshold, its band would
      be missing, so it is kept small;
    - none where the bins' deviation is largest on it outside where a band may lie (a peak whose
      top is below 30 Hz or above 18 kHz is left alone), unless its extreme lies within 18 kHz
      (by a point or more), or it is a shelf or roll-off still growing at the top end, cut where
      bands end: then its band goes at the bins' top within 18 kHz; where the curve so cut turns
      short of its end, its own peak or dip on the feature's top is the feature read; none either
      where the curve's extreme lies under 30 Hz, whichever bin the noise puts largest;
    - a boost whose extreme lies where the fit does not follow the deviation (a slope under the
      target, where the curve is only the bumps' free skirts), or read at the top end where bands
      end, only where the deviation there, above the response's offset as a whole (its median
      over the chased points, when short of the target), stands half as far out as the curve;
    - a cut whose extreme lies where the fit does not follow the deviation (a slope under the
      target, whose curve is only the bumps' skirts) and that gives none is read on the chased
      points alone (a mode beside a high-pass);
    - features the curve fitted at 70 % of the price shows (a feature between opposite ones that
      the price shrank below the threshold) are added where the curve has none of their sign;
    - after all features, a further bin peak or dip on a feature's top, half an octave or more
      from those taken on it, where the deviation averaged over a twelfth of an octave either
      side dips by 1.5 Min between them and the bin stands Min or more above the smooth curve
      (a narrow peak the curve runs over, not a ripple on a broad hump);
    - last, on a clean reading, the reading's own peaks and dips that no candidate lies on and
      that stand out of their surroundings and of the smooth curve by Min (a feature narrower
      than the bumps), each at its own peak or dip, largest first;
    - tied peaks on a top more than a third of an octave apart, with a valley of Min between
      them, are features of their own: the band goes on the largest.
    Every candidate calls for a band (callsForABand): its deviation Min or more, and a cause at
    its centre. */
std::vector<Candidate> featureCandidates (const Grid& grid, const std::vector<Candidate>& binCandidates, const std::vector<float>& deviation,
                                          float binWidth, float minDb, double sampleRate, const BandPlace& bandMayLieAt);
} // namespace EQRecommendation
