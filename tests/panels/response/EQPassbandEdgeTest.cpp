// Where the EQ proposal reads a speaker as playing, on readings a few tenths of a dB apart.

#include "tests/panels/response/DefaultCarReadings.h"
#include "tests/panels/response/NoisyResponses.h"

#include <gtest/gtest.h>

#include <random>

using namespace velq::test;

namespace
{
constexpr int numBins = 8193;
constexpr double rate = 48000.0;
constexpr float width = (float) (rate / 2.0 / (numBins - 1));

/** The line passbandDropDb under the level the response plays at, as the passband reads it (the
    median of its thirds of an octave within 12 dB of the loudest), and its thirds' levels. */
float lineOf (const std::vector<float>& measured, std::vector<float>& levels)
{
    if (! passbandLevels (EQRecommendation::analysed (measured, width), width, levels))
        return 0.0f;
    const float loudest = *std::max_element (levels.begin(), levels.end());
    std::vector<float> near;
    for (const float v : levels)
        if (v >= loudest - 12.0f)
            near.push_back (v);
    std::sort (near.begin(), near.end());
    return near[near.size() / 2] - passbandDropDb;
}

/** A woofer from the seed: a 4th-order high-pass whose corner puts the third of an octave
    `band` exactly on the passband's line, a 2nd-order low-pass at 3 to 8 kHz, and three
    resonances of +-2 to 5 dB (Q 1 to 4) two octaves and more above that third. */
std::vector<float> wooferWithAnEdgeOnTheLine (unsigned seed, size_t band)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double topHz = 3000.0 * std::pow (8.0 / 3.0, unit (rng));
    const double edgeHz = deviationBandCentres()[band];
    std::vector<std::array<double, 3>> resonances (3);
    for (auto& r : resonances)
        r = { edgeHz * 4.0 * std::pow (topHz / (edgeHz * 4.0), unit (rng)), (unit (rng) < 0.5 ? -1.0 : 1.0) * (2.0 + 3.0 * unit (rng)),
              1.0 + 3.0 * unit (rng) };
    const auto response = [&] (double cornerHz)
    {
        std::vector<float> db ((size_t) numBins, 0.0f);
        for (size_t i = 1; i < db.size(); ++i)
        {
            const double f = (double) i * width;
            double v = highPassDb (f, cornerHz, 4) + lowPassDb (f, topHz, 2);
            for (const auto& [f0, g, q] : resonances)
                v += resonanceDb (f, f0, g, q);
            db[i] = (float) v;
        }
        db[0] = db[1];
        return db;
    };
    // The corner, found by halving, where the third's level meets the line.
    double lo = edgeHz * 0.5, hi = edgeHz * 2.5;
    std::vector<float> levels;
    for (int step = 0; step < 40; ++step)
    {
        const double mid = std::sqrt (lo * hi);
        const auto r = response (mid);
        const float line = lineOf (r, levels);
        (levels[band] > line ? lo : hi) = mid;
    }
    return response (std::sqrt (lo * hi));
}

std::vector<float> withNoise (std::vector<float> db, std::mt19937& rng, double noiseDb)
{
    std::uniform_real_distribution<double> noise (-noiseDb, noiseDb);
    for (auto& v : db)
        v += (float) noise (rng);
    return db;
}
} // namespace

// Woofers whose lowest third of an octave played sits on the passband's line (6 dB under their
// level), each read twice with +-0.2 dB of noise per bin: the two readings' lower edges lie
// within a twelfth of an octave (a third flips on the line), and the tables proposed from them
// as the screen proposes (Min 1, Max 6, 31 bands, both targets) lie within 0.5 dB RMS.
TEST (EQPassbandEdge, AnEdgeOnTheLineMovesLittleOnAFewTenthsOfADb)
{
    std::mt19937 rng (83);
    int cases = 0;
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        // The edge at 40 to 100 Hz.
        const size_t band = 3 + seed % 5;
        const auto clean = wooferWithAnEdgeOnTheLine (seed, band);
        std::vector<float> levels;
        const float line = lineOf (clean, levels);
        ASSERT_NEAR (levels[band], line, 0.05f) << "seed " << seed;
        const auto a = withNoise (clean, rng, 0.2), b = withNoise (clean, rng, 0.2);
        SCOPED_TRACE (testing::Message() << "seed " << seed << ", edge at " << deviationBandCentres()[band] << " Hz");
        const auto ra = EQRecommendation::readingOf (a, width, {}), rb = EQRecommendation::readingOf (b, width, {});
        ASSERT_TRUE (ra.playing.found && rb.playing.found);
        EXPECT_LT (std::abs (std::log2 (ra.playing.lowHz / rb.playing.lowHz)), 1.0 / 12.0) << ra.playing.lowHz << " against " << rb.playing.lowHz;
        for (const int target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
        {
            const auto pa = proposeFromRecord (a, {}, width, target), pb = proposeFromRecord (b, {}, width, target);
            EXPECT_LE (curvesApartDb (pa.proposal.bands, pb.proposal.bands, rate), 0.5)
                << (target == EQRecommendation::flat ? "Flat" : "Harman") << ":\n" << EQRecommendation::clipboardText (pa.proposal.bands)
                << "against\n" << EQRecommendation::clipboardText (pb.proposal.bands);
        }
        ++cases;
    }
    EXPECT_EQ (cases, 12);
}

// The RL Woofer swept three times on one running cabin 20 dB under the screen's level, where its
// 63 Hz third of an octave sits near the passband's line: every round reads its lower edge within
// a twelfth of an octave of the others, and the three tables lie within 0.5 dB RMS, both targets.
TEST (EQPassbandEdge, TheRearWooferReadTwentyDbLowerGetsOneTable)
{
    DefaultCarSweeps car;
    TablesOverReadings tables;
    std::vector<float> lows;
    for (int round = 0; round < 3; ++round)
    {
        const auto records = car.sweep (20.0f, { 6 });
        ASSERT_EQ (records.size(), 1u);
        tables.add (records[0], 20.0f, round, { EQRecommendation::harmanInCar, EQRecommendation::flat });
        lows.push_back (EQRecommendation::readingOf (records[0].measured, records[0].binWidth, records[0].noise).playing.lowHz);
    }
    const auto [lowest, highest] = std::minmax_element (lows.begin(), lows.end());
    EXPECT_LT (std::log2 (*highest / *lowest), 1.0 / 12.0) << *lowest << " - " << *highest << " Hz";
    for (const auto* key : { "rl_wf, Harman", "rl_wf, Flat" })
    {
        for (const auto& e : tables.byKey.at (key))
            EXPECT_FALSE (e.refused) << key;
        EXPECT_LE (tables.worst (key).db, 0.5) << key << ":\n" << tables.describeWorst (key);
    }
}

// Every speaker of the default car swept as Time Alignment sweeps it at the screen's level and
// 10, 20 and 30 dB lower, three rounds each on one running cabin, and proposed for as the screen
// proposes against both targets: a channel read at every level gets tables whose summed band
// curves lie within 0.5 dB RMS of each other.
TEST (EQPassbandEdge, EveryChannelGetsOneTableAtEveryLevelAndRound)
{
    DefaultCarSweeps car;
    TablesOverReadings tables;
    for (const float lowerDb : { 0.0f, 10.0f, 20.0f, 30.0f })
        for (int round = 0; round < 3; ++round)
            for (const auto& r : car.sweep (lowerDb, { 0, 1, 2, 3, 4, 5, 6, 7 }))
                tables.add (r, lowerDb, round, { EQRecommendation::harmanInCar, EQRecommendation::flat });
    ASSERT_EQ (tables.byKey.size(), 16u);
    for (const auto& [key, entries] : tables.byKey)
    {
        ASSERT_EQ (entries.size(), 12u) << key;
        for (const auto& e : entries)
            EXPECT_FALSE (e.refused) << key << ", " << e.lowerDb << " dB lower";
        EXPECT_LE (tables.worst (key).db, 0.5) << key << ":\n" << tables.describeWorst (key);
    }
}
