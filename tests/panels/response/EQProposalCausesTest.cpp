// Where an EQ proposal puts its bands, judged on the measurement as the installer sees it: a
// band only where the measurement shows a cause at its centre, and one place for features that
// tie whatever the reading's noise.

#include "panels/response/EQMeasurementAnalysis.h"
#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// A flat response with one +5 dB peak (Q 1.5) against a flat target: the peak's cut, at every
// band count and Min, and nothing else that stands under Min. The target sits at the flat
// part's level, which the peak does not move: no band has a cause there, least of all a boost.
// A cut of Q 1.5 is narrower than a resonance of Q 1.5 high in the range (the equaliser's bands
// are cramped towards half the rate), so at Min 0.5 its skirts may leave an excess of over Min
// for further cuts; at Min 1 they leave none.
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
                ASSERT_FALSE (bands.empty()) << what;
                if (minDb >= 1.0f)
                {
                    EXPECT_EQ (bands.size(), 1u) << what;
                }
                const auto largest = *std::min_element (bands.begin(), bands.end(), [] (const EQBand& a, const EQBand& b) { return a.gainDb < b.gainDb; });
                EXPECT_LT (largest.gainDb, -3.0f) << what;
                EXPECT_LE (std::abs (std::log2 (largest.frequency / peakHz)), 1.0 / 24.0) << what;
                EXPECT_TRUE (std::all_of (bands.begin(), bands.end(), [] (const EQBand& b) { return b.gainDb < 0.0f; })) << what;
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

// A flat response with one deep dip or tall peak (8 dB, Q 1) against a flat target, its top
// rolled off above 20 kHz as a sweep reads it: the target sits on the flat part, which the
// feature does not drag, so every band lies at the feature (where it stands 1 dB or more off the
// flat part) and has the sign that corrects it.
TEST (EQProposalCauses, OneDeepFeatureMovesNothingElse)
{
    int judged = 0;
    for (const double featureHz : { 60.0, 200.0, 1000.0, 3000.0 })
        for (const double gainDb : { -8.0, 8.0 })
            for (const int count : { 7, 31 })
            {
                const auto measured = responseOf ([&] (double f)
                                                  { return resonanceDb (f, featureHz, gainDb, 1.0) + velq::test::lowPassDb (f, 20000.0, 4); });
                const auto made = velq::test::proposeAsTheScreen (measured, flatTarget(), count);
                const auto& bands = made.proposal.bands;
                const auto what = std::to_string ((int) featureHz) + " Hz, " + juce::String (gainDb, 0).toStdString() + " dB, "
                                  + std::to_string (count) + " bands:\n" + tableOf (bands);
                ++judged;
                // Four octaves off, where the feature's skirt is a tenth of a dB. A mean over the
                // octaves put it 1.3 dB off; the feature's skirts, standing a dB or two off over
                // an octave or more each side, still weigh in a little.
                const auto flatPart = (size_t) std::lround ((featureHz < 1000.0 ? featureHz * 16.0 : featureHz / 16.0) / d);
                EXPECT_NEAR (made.target[flatPart], measured[flatPart], 0.5) << "the target's level, " << what;
                ASSERT_FALSE (bands.empty()) << what;
                for (const auto& b : bands)
                {
                    EXPECT_GE (std::abs (resonanceDb (b.frequency, featureHz, gainDb, 1.0)), 1.0) << "a band away from the feature, " << what;
                    EXPECT_EQ (b.gainDb > 0.0f, gainDb < 0.0) << "a band of the other sign, " << what;
                }
            }
    EXPECT_EQ (judged, 16);
}

// The level of a list of differences is that of its bulk: an offset comes back whole, one
// feature (a tenth of the points, however deep) moves it by a few hundredths of a dB at most,
// and points moved across the edge of where they weigh move it smoothly.
TEST (EQProposalCauses, TheTargetsLevelIsThatOfTheBulk)
{
    const auto listOf = [] (double offset, double featureDb, double share)
    {
        std::vector<double> v;
        std::mt19937 rng (7);
        std::uniform_real_distribution<double> ripple (-0.3, 0.3);
        for (int i = 0; i < 240; ++i)
            v.push_back (offset + ripple (rng) + (i < (int) (share * 240) ? featureDb : 0.0));
        return v;
    };
    const double plain = levelOfDifferences (listOf (0.0, 0.0, 0.0));
    EXPECT_NEAR (levelOfDifferences (listOf (-17.5, 0.0, 0.0)), plain - 17.5, 1.0e-9);
    for (const double featureDb : { -20.0, -8.0, -4.0, 4.0, 8.0, 20.0 })
        EXPECT_NEAR (levelOfDifferences (listOf (0.0, featureDb, 0.1)), plain, 0.05) << featureDb;
    double last = levelOfDifferences (listOf (0.0, 2.0, 0.1));
    for (double featureDb = 2.01; featureDb <= 5.0; featureDb += 0.01)
    {
        const double level = levelOfDifferences (listOf (0.0, featureDb, 0.1));
        EXPECT_LE (std::abs (level - last), 0.002) << featureDb;
        last = level;
    }
    EXPECT_EQ (levelOfDifferences ({}), 0.0);
}
