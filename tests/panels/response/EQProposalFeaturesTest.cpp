// Every feature of a measurement that calls for a band gets one while bands remain, and each band
// sits on the feature it corrects, at the reading's own peak or dip: judged on the measurement
// and the target as the screen shows them, not on the proposal's own reading of them.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalCases.h"
#include "panels/response/EQProposalRule.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace EQRecommendation;

namespace
{
constexpr float d = velq::test::proposalBinWidth;
constexpr int n = velq::test::proposalBins;

/** A dozen features of +-4 dB, Q 2 to 6, spread between 40 Hz and 12 kHz (each in its own
    twelfth of that span, placed at random within it), the signs at random. */
std::vector<float> aDozenFeatures (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> within (0.15, 0.85), q (2.0, 6.0);
    std::bernoulli_distribution cut (0.5);
    const double low = std::log2 (40.0), span = std::log2 (12000.0) - low;
    std::vector<std::array<double, 3>> features;
    for (int k = 0; k < 12; ++k)
        features.push_back ({ std::exp2 (low + span * (k + within (rng)) / 12.0), cut (rng) ? 4.0 : -4.0, q (rng) });
    std::vector<float> r ((size_t) n);
    for (size_t i = 1; i < r.size(); ++i)
    {
        double v = 0.0;
        for (const auto& [f0, g, qq] : features)
            v += velq::test::resonanceDb ((double) i * d, f0, g, qq);
        r[i] = (float) v;
    }
    r[0] = r[1];
    return r;
}
} // namespace

// A dozen narrow features of +-4 dB against a flat target, 7 bands, Min 1: each band on its
// feature, every feature one band can shape gets one while bands remain, and the deviation
// between the slopes falls by 15 % or more.
TEST (EQProposalFeatures, ADozenNarrowFeaturesEachGetTheirBand)
{
    constexpr int count = 7;
    constexpr float minDb = 1.0f;
    for (unsigned seed = 1; seed <= 8; ++seed)
    {
        const auto measured = aDozenFeatures (seed);
        const auto made = velq::test::proposeAsTheScreen (measured, velq::test::flatTarget(), count, minDb);
        const auto& bands = made.proposal.bands;
        const auto p = velq::test::passbandDeviation (measured, made.target, bands, made.playing, d);
        const auto what = "seed " + std::to_string (seed) + ", " + juce::String (p.binsBefore, 2).toStdString() + " -> "
                          + juce::String (p.binsAfter, 2).toStdString() + " dB RMS:\n" + clipboardText (bands).toStdString();
        std::string faults;
        for (const auto& f : velq::test::featuresLeftWithoutABand (bands, measured, made.target, made.playing, minDb, 6.0f, count, d))
            faults += "  " + f + " gets no band\n";
        for (const auto& b : velq::test::bandsOffTheirFeature (bands, measured, made.target, d))
            faults += "  " + b + " is off its feature\n";
        EXPECT_EQ (faults, "") << what;
        EXPECT_LE (p.binsAfter, 0.85 * p.binsBefore) << what;
    }
}

// A response standing over the target across its top octaves (a tweeter against "Harman
// In-Car", a rise into the treble) has a band at its top, where bands end; what that band
// leaves standing Min over the target gets the bands that remain, at 7 and 31 bands, and the
// deviation the bands may follow falls by a third or more.
TEST (EQProposalFeatures, ABroadExcessGetsBandsBesideTheOneAtItsEdge)
{
    using velq::test::highPassDb;
    const auto rising = [] (double f, double fromHz, double db) { return db / (1.0 + (fromHz / f) * (fromHz / f)); };
    struct Case
    {
        const char* what;
        std::vector<float> measured;
        const std::vector<float>& target;
    } cases[] = {
        { "a tweeter, 12 dB/octave from 2.5 kHz, against Harman In-Car",
          velq::test::responseOf ([] (double f) { return highPassDb (f, 2500.0, 2) + velq::test::lowPassDb (f, 20000.0, 2); }), velq::test::harmanTarget() },
        { "a tweeter playing on past where bands end, against Harman In-Car",
          velq::test::responseOf ([] (double f) { return highPassDb (f, 2500.0, 2); }), velq::test::harmanTarget() },
        { "a tweeter rising 4 dB above 8 kHz, flat target",
          velq::test::responseOf ([&] (double f) { return highPassDb (f, 2500.0, 2) + velq::test::lowPassDb (f, 20000.0, 2) + rising (f, 8000.0, 4.0); }), velq::test::flatTarget() },
        { "a woofer, 4th-order from 60 Hz, rising 5 dB above 5 kHz, against Harman In-Car",
          velq::test::responseOf ([&] (double f) { return highPassDb (f, 60.0, 4) + velq::test::lowPassDb (f, 20000.0, 2) + rising (f, 5000.0, 5.0); }), velq::test::harmanTarget() },
    };
    int rollOffHoldsMost = 0;
    for (const auto& c : cases)
        for (const int count : { 7, 31 })
        {
            const auto made = velq::test::proposeAsTheScreen (c.measured, c.target, count);
            const auto& bands = made.proposal.bands;
            const auto p = velq::test::passbandDeviation (c.measured, made.target, bands, made.playing, d);
            const auto what = std::string (c.what) + ", " + std::to_string (count) + " bands, " + juce::String (p.binsBefore, 2).toStdString()
                              + " -> " + juce::String (p.binsAfter, 2).toStdString() + " dB RMS:\n" + clipboardText (bands).toStdString();
            std::string left;
            for (const auto& f : velq::test::excessLeftWhereBandsRemain (bands, c.measured, made.target, made.playing, 1.0f, 6.0f, count, d))
                left += "  " + f + " is left\n";
            EXPECT_EQ (left, "") << what;
            EXPECT_FALSE (p.worse()) << p.text() << ", " << what;
            // What the bands may follow (a high-pass's roll-off under the target left out) falls
            // by a third; so does the whole passband wherever the roll-off alone leaves room for
            // that (a tweeter's roll-off below a level its flat part sets may hold most of it).
            const auto followed = velq::test::proposalFigures (c.measured, predict (c.measured, bands, d), made.target, d, &made.playing);
            EXPECT_LE (followed.predictedRms, 2.0 / 3.0 * followed.measuredRms)
                << followed.measuredRms << " -> " << followed.predictedRms << " dB RMS where the bands may follow, " << what;
            const double rollOffEnd = rollOffEndHz (velq::test::deviationOf (c.measured, made.target), d, made.playing);
            double rollOff = 0.0;
            int bins = 0;
            for (size_t i = 1; i < c.measured.size(); ++i)
                if (const double hz = (double) i * d; velq::test::betweenTheSlopes (made.playing, hz, d, c.measured.size()))
                {
                    const double before = c.measured[i] - made.target[i];
                    rollOff += hz < rollOffEnd && before < 0.0 ? before * before : 0.0;
                    ++bins;
                }
            if (std::sqrt (rollOff / std::max (bins, 1)) <= 2.0 / 3.0 * p.binsBefore)
                EXPECT_LE (p.binsAfter, 2.0 / 3.0 * p.binsBefore) << what;
            else
                ++rollOffHoldsMost;
        }
    // Only the rising tweeter's roll-off holds more than the bound leaves.
    EXPECT_EQ (rollOffHoldsMost, 2);
}

// Random responses of 3 to 14 features of up to 7 dB, Q 0.7 to 8 (a third of them band-limited),
// against "Flat" and "Harman In-Car" at 7 and 31 bands: at most one proposal in twenty leaves an
// excess over the target that one more cut of its class would take within the rule while bands
// remain, and of the responses standing over 2 dB RMS from their target between the slopes at
// most one in twelve gets no band at all.
TEST (EQProposalFeatures, RandomResponsesLeaveLittleThatABandWouldTake)
{
    constexpr int responsesRead = 240, sides = 4;
    const auto responses = velq::test::randomResponses (20261217, responsesRead);
    struct Tally
    {
        int proposals = 0, excessLeft = 0, offTarget = 0, offTargetWithoutBands = 0;
        std::string faults;
    };
    const auto read = [&responses] (int side)
    {
        Tally t;
        for (int r = side; r < responsesRead; r += sides)
            for (const int count : { 7, 31 })
            {
                const auto& measured = responses[(size_t) r];
                const auto made = velq::test::proposeAsTheScreen (measured, r % 2 == 0 ? velq::test::flatTarget() : velq::test::harmanTarget(), count);
                const auto& bands = made.proposal.bands;
                const auto p = velq::test::passbandDeviation (measured, made.target, bands, made.playing, d);
                ++t.proposals;
                if (p.binsBefore > 2.0)
                {
                    ++t.offTarget;
                    t.offTargetWithoutBands += bands.empty() ? 1 : 0;
                }
                if (const auto left = velq::test::excessLeftWhereBandsRemain (bands, measured, made.target, made.playing, 1.0f, 6.0f, count, d);
                    ! left.empty())
                {
                    ++t.excessLeft;
                    t.faults += "response " + std::to_string (r) + ", " + std::to_string (count) + " bands: " + left.front() + " is left\n"
                                + clipboardText (bands).toStdString();
                }
            }
        return t;
    };
    std::vector<std::future<Tally>> running;
    for (int side = 0; side < sides; ++side)
        running.push_back (std::async (std::launch::async, read, side));
    Tally all;
    for (auto& side : running)
    {
        const auto t = side.get();
        all.proposals += t.proposals;
        all.excessLeft += t.excessLeft;
        all.offTarget += t.offTarget;
        all.offTargetWithoutBands += t.offTargetWithoutBands;
        all.faults += t.faults;
    }
    ASSERT_EQ (all.proposals, 2 * responsesRead);
    std::cout << "[ counts ] random responses: " << all.excessLeft << " of " << all.proposals
              << " proposals leave an excess one more band would take; " << all.offTargetWithoutBands << " of " << all.offTarget
              << " over 2 dB RMS get no band\n";
    EXPECT_LE (20 * all.excessLeft, all.proposals) << all.faults;
    EXPECT_LE (12 * all.offTargetWithoutBands, all.offTarget);
}
