// Where an EQ proposal puts its bands, judged on the measurement as the installer sees it: a
// band only where the measurement shows a cause at its centre, and one place for features that
// tie whatever the reading's noise.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace EQRecommendation;
using velq::test::flatTarget;
using velq::test::harmanTarget;
using velq::test::responseOf;
using velq::test::resonanceDb;

namespace
{
constexpr float d = velq::test::proposalBinWidth;
constexpr int n = velq::test::proposalBins;

std::string tableOf (const std::vector<EQBand>& bands) { return clipboardText (bands).toStdString(); }
} // namespace

// A flat response with one +5 dB peak (Q 1.5) against a flat target: the peak's cut alone, at
// every band count and Min. The rest of the response lies about half a dB under the target
// (the target sits at the response's own level, which the peak lifts): no band has a cause
// there, least of all a boost at the top of the range, where nothing is measured but that.
TEST (EQProposalCauses, ALonePeakGetsItsCutAlone)
{
    for (const double peakHz : { 700.0, 3000.0, 5000.0 })
        for (const int count : { 7, 31 })
            for (const float minDb : { 1.0f, 0.5f })
            {
                const auto measured = responseOf ([peakHz] (double f) { return resonanceDb (f, peakHz, 5.0, 1.5); });
                const auto made = velq::test::proposeAsTheScreen (measured, flatTarget(), count, minDb);
                const auto& bands = made.proposal.bands;
                const auto what = std::to_string ((int) peakHz) + " Hz, " + std::to_string (count) + " bands, Min "
                                  + juce::String (minDb, 1).toStdString() + ":\n" + tableOf (bands);
                ASSERT_EQ (bands.size(), 1u) << what;
                EXPECT_LT (bands[0].gainDb, -3.0f) << what;
                EXPECT_LE (std::abs (std::log2 (bands[0].frequency / peakHz)), 1.0 / 24.0) << what;
                EXPECT_TRUE (velq::test::bandsWithoutACause (bands, measured, made.target, minDb, d).empty()) << what;
            }
}

// Two equal peaks (or dips) a sixth of an octave apart, read twice with one of them a few
// thousandths of a dB the larger each time: both readings get the same table, whichever wins.
TEST (EQProposalSameSpeaker, FeaturesThatTieGetOnePlace)
{
    struct Case
    {
        double lowHz, highHz, gainDb, q;
    } cases[] = { { 800.0, 890.0, -4.0, 8.0 }, { 2000.0, 2300.0, -3.0, 6.0 }, { 12083.0, 13382.0, 6.5, 10.0 }, { 150.0, 170.0, 5.0, 8.0 } };
    int compared = 0;
    for (const auto& c : cases)
        for (const auto* target : { &flatTarget(), &harmanTarget() })
            for (const int count : { 7, 31 })
            {
                const auto reading = [&c] (double lowExtra, double highExtra)
                {
                    return responseOf ([&] (double f)
                                       { return resonanceDb (f, c.lowHz, c.gainDb + lowExtra, c.q) + resonanceDb (f, c.highHz, c.gainDb + highExtra, c.q); });
                };
                const auto lowWins = velq::test::proposeAsTheScreen (reading (0.004 * c.gainDb, 0.0), *target, count).proposal.bands;
                const auto highWins = velq::test::proposeAsTheScreen (reading (0.0, 0.004 * c.gainDb), *target, count).proposal.bands;
                const double apart = velq::test::curvesApartDb (lowWins, highWins, 2.0 * n * d);
                ++compared;
                EXPECT_LE (apart, 0.05) << c.lowHz << " and " << c.highHz << " Hz, " << count << " bands, " << apart << " dB apart:\n"
                                        << tableOf (lowWins) << "against\n" << tableOf (highWins);
            }
    EXPECT_EQ (compared, 16);
}
