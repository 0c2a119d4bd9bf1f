// What an installer reads an EQ proposal's table by, over whole families of measurements:
// every band's row is true of the whole proposal, every band corrects what the measurement
// shows where it lies, no proposal leaves the response between the slopes further from its
// target, and none lifts a peak. The tables are cut into shards that run side by side;
// each shard prints its counts.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/NoisyResponses.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace EQRecommendation;
using velq::test::flatTarget;
using velq::test::harmanTarget;
using velq::test::responseOf;

namespace
{
constexpr float d = velq::test::proposalBinWidth;
constexpr int n = velq::test::proposalBins;

/** How many proposals of a shard break each promise. */
struct Tally
{
    int proposals = 0, withUntrueBands = 0, untrueBands = 0, worsePassbands = 0, bandsWithoutACause = 0, liftingAPeak = 0;

    void print (const std::string& family) const
    {
        std::cout << "[ counts ] " << family << ": " << withUntrueBands << " of " << proposals
                  << " proposals hold a band untrue at its centre (" << untrueBands << " bands); " << worsePassbands << " of "
                  << proposals << " leave the passband further from the target; " << bandsWithoutACause
                  << " bands without a cause at their centre; " << liftingAPeak << " lift a peak\n";
    }
};

/** One case proposed as the screen proposes it and judged as the installer sees it: every
    band's row true at its centre (the bands' sum there of its sign and at least half its gain);
    every band, wherever it lies (up to 18 kHz, slopes included), with a cause at its centre in
    the measurement as shown (`shown`: the measurement itself, or a noisy one smoothed over a
    sixth of an octave): a boost where it is Min/2 or more short of the target, a cut where it
    is over; and the response between the slopes of the passband the screen shows no further from
    its target in RMS, read on `judgedOn`: the measurement itself, or the clean response a noisy
    one was read from; and no point of the reading the proposal uses (its analysis of `measured`)
    standing Min or more over the target raised more than half a dB, nor one over it by less
    left more than 1.5 dB over. */
void proposeAndJudge (const std::string& what, const std::vector<float>& measured, const std::vector<float>& shown,
                      const std::vector<float>& judgedOn, const std::vector<float>& target, int count, float minDb, Tally& tally)
{
    const auto made = velq::test::proposeAsTheScreen (measured, target, count, minDb);
    const auto& bands = made.proposal.bands;
    const auto text = what + ", " + std::to_string (count) + " bands, Min " + juce::String (minDb, 1).toStdString() + ":\n"
                      + clipboardText (bands).toStdString();
    ++tally.proposals;
    const auto untrue = velq::test::bandsUntrueAtTheirCentres (bands, n, d);
    tally.untrueBands += (int) untrue.size();
    tally.withUntrueBands += untrue.empty() ? 0 : 1;
    for (const auto& row : untrue)
        ADD_FAILURE() << row << " at its centre, " << text;
    for (const auto& row : velq::test::bandsWithoutACause (bands, shown, made.target, minDb, d))
    {
        ++tally.bandsWithoutACause;
        ADD_FAILURE() << row << ", no cause at its centre, " << text;
    }
    const auto passband = velq::test::passbandDeviation (judgedOn, made.target, bands, made.playing, d);
    if (passband.worse())
    {
        ++tally.worsePassbands;
        ADD_FAILURE() << passband.text() << ", " << text;
    }
    const auto raised = velq::test::peaksRaised (bands, analysed (measured, d), made.target, minDb, d);
    tally.liftingAPeak += raised.empty() ? 0 : 1;
    for (const auto& row : raised)
        ADD_FAILURE() << row << ", " << text;
}

struct EQProposalRandomResponses : ::testing::TestWithParam<int> {};
struct EQProposalCrossoverSlopes : ::testing::TestWithParam<int> {};
struct EQProposalNoisyMeasurements : ::testing::TestWithParam<int> {};
constexpr int shards = 4;
} // namespace

// Random responses (peaks and dips of up to 7 dB, every third band-limited), against a flat
// target and, every other one, "Harman In-Car", at every band count.
TEST_P (EQProposalRandomResponses, EveryRowTrueAndNoPassbandWorse)
{
    const auto responses = velq::test::randomResponses (20261215, 160);
    Tally tally;
    for (int r = GetParam(); r < (int) responses.size(); r += shards)
        for (const int count : { 5, 7, 10, 15, 31 })
            proposeAndJudge ("random response " + std::to_string (r) + (r % 3 == 0 ? " (band-limited)" : ""), responses[(size_t) r],
                             responses[(size_t) r], responses[(size_t) r], r % 2 == 0 ? flatTarget() : harmanTarget(), count, 1.0f, tally);
    tally.print ("random responses, shard " + std::to_string (GetParam()));
    RecordProperty ("proposals", tally.proposals);
}

// A cabin mode (a peak or a dip) beside a high-pass or a low-pass of the 2nd and 4th order, a
// third of an octave to an octave inside it, at 7 and 31 bands: the cases where the slope is not
// chased and the rule between the slopes binds.
TEST_P (EQProposalCrossoverSlopes, EveryRowTrueAndNoPassbandWorse)
{
    struct Side
    {
        bool highPass;
        std::vector<double> corners;
    } sides[] = { { true, { 40.0, 45.0, 50.0, 55.0, 60.0, 70.0, 1800.0, 2500.0 } }, { false, { 80.0, 100.0, 120.0, 3000.0, 4500.0 } } };
    Tally tally;
    int index = 0;
    for (const auto& side : sides)
        for (const double corner : side.corners)
            for (const int order : { 2, 4 })
                for (const double octavesIn : { 1.0 / 3.0, 0.6, 1.0 })
                    for (const double modeDb : { 3.5, 6.0, -4.0 })
                        if (index++ % shards == GetParam())
                        {
                            const double modeHz = corner * std::exp2 (side.highPass ? octavesIn : -octavesIn);
                            const auto measured = velq::test::modeBesideACrossover (side.highPass, corner, order, modeHz, modeDb);
                            const auto what = std::string (side.highPass ? "high-pass " : "low-pass ") + std::to_string ((int) corner)
                                              + " Hz order " + std::to_string (order) + ", mode " + juce::String (modeDb, 1).toStdString()
                                              + " dB at " + std::to_string ((int) modeHz) + " Hz";
                            for (const int count : { 7, 31 })
                                proposeAndJudge (what, measured, measured, measured, flatTarget(), count, 1.0f, tally);
                        }
    tally.print ("crossover-slope cases, shard " + std::to_string (GetParam()));
    RecordProperty ("proposals", tally.proposals);
}

// Unsmoothed measurements (every bin its own noise, +-1.5 dB) judged on the clean response they
// were read from, at 7 and 31 bands, Min 0.5 and 1 dB, flat and "Harman In-Car" targets.
TEST_P (EQProposalNoisyMeasurements, EveryRowTrueAndNoPassbandWorseOnTheCleanResponse)
{
    Tally tally;
    for (unsigned seed = 1 + (unsigned) GetParam(); seed <= 60; seed += shards)
    {
        const auto noisy = velq::test::noisyResponse (seed, n, d, 1.5);
        const auto clean = velq::test::noisyResponse (seed, n, d, 0.0);
        const auto shown = velq::test::smoothedOverASixth (noisy);
        for (const auto* target : { &flatTarget(), &harmanTarget() })
            for (const int count : { 7, 31 })
                for (const float minDb : { 0.5f, 1.0f })
                    proposeAndJudge ("noisy response " + std::to_string (seed) + (target == &flatTarget() ? ", flat" : ", Harman In-Car"),
                                     noisy, shown, clean, *target, count, minDb, tally);
    }
    tally.print ("noisy measurements, shard " + std::to_string (GetParam()));
    RecordProperty ("proposals", tally.proposals);
}

INSTANTIATE_TEST_SUITE_P (Shards, EQProposalRandomResponses, ::testing::Range (0, shards));
INSTANTIATE_TEST_SUITE_P (Shards, EQProposalCrossoverSlopes, ::testing::Range (0, shards));
INSTANTIATE_TEST_SUITE_P (Shards, EQProposalNoisyMeasurements, ::testing::Range (0, shards));

// The same speaker read twice, each reading with its own noise of +-0.2 dB on every bin, at 7
// and 31 bands: the two tables' summed band curves lie within 0.2 dB RMS in the median and
// within 0.5 dB in at least 95 % of the pairs. Enough responses that the share is a fair
// reading of the proposal, not of the draw; they are proposed side by side.
TEST (EQProposalSameSpeaker, TwoReadingsGetTheSameAdvice)
{
    constexpr int responsesRead = 384, sides = 4;
    const auto responses = velq::test::randomResponses (20261216, responsesRead);
    struct Pair
    {
        double apart = 0.0;
        std::string text;
    };
    const auto readTwice = [&responses] (int side)
    {
        std::mt19937 rng (7u + (unsigned) side);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        const auto reading = [&] (const std::vector<float>& clean)
        {
            auto r = clean;
            for (auto& v : r)
                v += noise (rng);
            return r;
        };
        std::vector<Pair> pairs;
        for (int r = side; r < (int) responses.size(); r += sides)
        {
            const auto first = reading (responses[(size_t) r]), second = reading (responses[(size_t) r]);
            const auto& target = r % 2 == 0 ? flatTarget() : harmanTarget();
            for (const int count : { 7, 31 })
            {
                const auto a = velq::test::proposeAsTheScreen (first, target, count).proposal.bands;
                const auto b = velq::test::proposeAsTheScreen (second, target, count).proposal.bands;
                const double apart = velq::test::curvesApartDb (a, b, 2.0 * n * d);
                pairs.push_back ({ apart, "response " + std::to_string (r) + ", " + std::to_string (count) + " bands, "
                                              + juce::String (apart, 2).toStdString() + " dB apart:\n" + clipboardText (a).toStdString()
                                              + "against\n" + clipboardText (b).toStdString() });
            }
        }
        return pairs;
    };
    std::vector<std::future<std::vector<Pair>>> running;
    for (int side = 0; side < sides; ++side)
        running.push_back (std::async (std::launch::async, readTwice, side));
    std::vector<double> apart;
    std::string beyond;
    for (auto& side : running)
        for (const auto& pair : side.get())
        {
            apart.push_back (pair.apart);
            if (pair.apart > 0.5)
                beyond += pair.text;
        }
    ASSERT_EQ (apart.size(), (size_t) (2 * responsesRead));
    auto sorted = apart;
    std::sort (sorted.begin(), sorted.end());
    const auto far = std::count_if (apart.begin(), apart.end(), [] (double x) { return x > 0.5; });
    std::cout << "[ counts ] same speaker read twice: median " << sorted[sorted.size() / 2] << " dB, " << far << " of "
              << apart.size() << " pairs beyond 0.5 dB\n";
    EXPECT_LE (sorted[sorted.size() / 2], 0.2);
    EXPECT_LE ((double) far, 0.05 * (double) apart.size()) << beyond;
}
