#pragma once

// The search for an EQ proposal's bands: the bins' own peaks and dips, the features of the
// deviation that take bands among them (EQFeatureFit), and the bands grown from those one step
// at a time, each step a fit of every band taken with the new one (EQBandFit), its class chosen
// among those a band may take; a peak keeps at least what one band alone could take off it.

#include "panels/response/EQBandFit.h"

#include <vector>

namespace EQRecommendation
{
/** What topRollOff gives where the reading does not roll off at its top. */
constexpr float noTopRollOffHz = 1.0e9f;

/** Where a band may lie in a measurement of numBins bins: bins 2..n-3 within lowestBandHz ..
    highestBandHz, and no boost on a crossover slope of where the speaker plays, nor from
    topRollOffHz up. */
BandPlace bandPlaceFor (int numBins, float binWidth, const Passband& playing, float topRollOffHz = noTopRollOffHz);

/** Where a reading (dB per bin) rolls off at its top: the lowest frequency within a third of an
    octave under 20 kHz from which it only falls (within a tenth of a dB) to its last bin. A
    sweep's top falling there is a slope too, wherever the passband's edge is read: no boost
    chases it. noTopRollOffHz where it does not fall so. */
float topRollOff (const std::vector<float>& reading, float binWidth);

/** The candidates of a deviation per bin (target - analysed measurement, dB), largest first
    (of equal ones the lower frequency first): the local maxima of its size of at least minDb
    where a band may lie, one per peak or dip (oneCandidatePerFeature), a flat top's at its
    middle. */
std::vector<Candidate> rankedCandidates (const std::vector<float>& deviation, float binWidth, float minDb, const BandPlace& bandMayLieAt);

/** The bands, grown in the order of the deviation's features (featureCandidates of `ranked`):
    each candidate is tried with every band taken so far, all sizes fitted again together with
    the rule inside the fit, every band taken keeping at least minDb of its sign; it is taken
    where that fit keeps the rule with the filters' real curves and leaves the response closer
    to the target, and after each band taken the others are tried again. Once all have had
    their try, what the bands leave is read for peaks and dips still Min off the target, and
    for broad shortfalls (broadShortfalls: Min under it on a smooth mean over an octave), and
    those are tried while bands remain. So more bands only add to fewer. No candidate is tried
    beside a band it would clash with. The proposal is the last set of bands that holds on the
    bins. */
std::vector<EQBand> growBands (const std::vector<Candidate>& ranked, const std::vector<float>& deviation, float binWidth,
                               const Limits& limits, const Span& span, const BandPlace& bandMayLieAt);
} // namespace EQRecommendation
