// The same speaker read at other levels and again on one running cabin gets the same table: the
// default car's RR Woofer swept as Time Alignment sweeps it at the screen's level and 10, 20 and
// 30 dB lower, three rounds each, and proposed for as EQ Recommend proposes against "Harman
// In-Car". It is read on one passband (its first reading's), so the bands' search alone is judged.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/DefaultCarReadings.h"
#include "tests/panels/response/ProposalCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace EQRecommendation;

// Its cut near 7.3 kHz sits on the edge of two classes (-3 dB): every reading gives it one Q,
// and the tables' summed band curves lie within 0.5 dB RMS of each other (20 Hz .. 20 kHz).
TEST (EQProposalLevels, ABandOnTheEdgeOfItsClassKeepsOneQAtEveryLevelAndRound)
{
    velq::test::DefaultCarSweeps car;
    std::vector<std::vector<EQBand>> tables;
    std::string texts;
    Passband playing;
    double sampleRate = 48000.0;
    for (const float lowerDb : { 0.0f, 10.0f, 20.0f, 30.0f })
        for (int round = 0; round < 3; ++round)
            for (const auto& r : car.sweep (lowerDb, { 0, 1, 2, 3, 4, 5, 6, 7 }))
            {
                if (r.id != "rr_wf")
                    continue;
                sampleRate = r.sampleRate;
                const auto reading = readingOf (r.measured, r.binWidth, r.noise);
                ASSERT_FALSE (reading.tooNoisy) << lowerDb << " dB lower";
                if (tables.empty())
                    playing = reading.playing;
                Limits l;
                l.maxBands = 31;
                l.playing = playing;
                const auto target = alignTargetToPassband (targetPerBin (harmanInCar, (int) r.measured.size(), r.binWidth, {}, {}),
                                                           r.measured, r.binWidth, l.playing);
                tables.push_back (propose (r.measured, target, r.binWidth, l).bands);
                texts += "-" + std::to_string ((int) lowerDb) + " dB, round " + std::to_string (round + 1) + ":\n"
                         + clipboardText (tables.back()).toStdString();
            }
    ASSERT_EQ (tables.size(), 12u);
    std::vector<float> qs;
    for (const auto& t : tables)
        for (const auto& b : t)
            if (b.gainDb < 0.0f && std::abs (std::log2 (b.frequency / 7300.0f)) < 1.0f / 6.0f)
                qs.push_back (b.q);
    ASSERT_EQ (qs.size(), tables.size()) << texts;
    for (const float q : qs)
        EXPECT_EQ (q, qs.front()) << texts;
    EXPECT_LE (velq::test::worstApart (tables, sampleRate).db, 0.5) << texts;
}

namespace
{
/** The 7-band tables "Harman In-Car" gets for a response read once per seed, each reading with
    its own noise of +-0.2 dB on every bin, and their texts. */
std::vector<std::vector<EQBand>> tablesOfNoisyReadings (const std::vector<float>& response, const std::vector<unsigned>& seeds,
                                                        std::string& texts)
{
    std::vector<std::vector<EQBand>> tables;
    for (const unsigned seed : seeds)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        auto reading = response;
        for (auto& v : reading)
            v += noise (rng);
        tables.push_back (velq::test::proposeAsTheScreen (reading, velq::test::harmanTarget(), 7).proposal.bands);
        texts += clipboardText (tables.back()).toStdString();
    }
    return tables;
}
} // namespace

// A broad excess over the treble (7.7 .. 20 kHz) whose largest bin lies about as high past
// 18 kHz as its hump within (a random response of the family the proposal is judged on), read
// twice with +-0.2 dB of noise per bin: which bin the noise puts largest does not decide
// whether the excess within gets its cut. Both tables cut it and lie within 0.5 dB RMS.
TEST (EQProposalLevels, ATrebleExcessSpillingPastWhereBandsEndKeepsItsCut)
{
    std::string texts;
    const auto tables = tablesOfNoisyReadings (velq::test::randomResponses (1, 792).back(), { 6336332u, 6336333u, 6336334u, 6336335u }, texts);
    for (const auto& table : tables)
        EXPECT_TRUE (std::any_of (table.begin(), table.end(),
                                  [] (const EQBand& b) { return b.gainDb <= -3.0f && b.frequency >= 7000.0f && b.frequency <= 18000.0f; }))
            << texts;
    EXPECT_LE (velq::test::worstApart (tables, 2.0 * velq::test::proposalBins * velq::test::proposalBinWidth).db, 0.5) << texts;
}

// A bass dip whose extreme lies under 30 Hz, where bands begin, with its top reaching above
// (a random response of the family the proposal is judged on), read with +-0.2 dB of noise per
// bin: which bin the noise puts largest on its top does not decide whether it gets a cut. The
// tables lie within 0.5 dB RMS.
TEST (EQProposalLevels, ABassFeatureUnderWhereBandsBeginIsReadAloneOfItsNoise)
{
    std::string texts;
    const auto tables = tablesOfNoisyReadings (velq::test::randomResponses (20261216, 90).back(), { 1, 2, 3, 4, 5, 6, 7, 8 }, texts);
    EXPECT_LE (velq::test::worstApart (tables, 2.0 * velq::test::proposalBins * velq::test::proposalBinWidth).db, 0.5) << texts;
}
