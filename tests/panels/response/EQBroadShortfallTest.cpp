// A broad shortfall, a response lying Min or more under the target over an octave, gets its boost
// while bands remain, as a broad excess gets its cut; one under Min gets none. Judged on the
// reading the proposal uses, every rule kept.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/DefaultCarReadings.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace EQRecommendation;

namespace
{
/** How far the response with the bands applied lies under the target around hz: the mean of
    (target - reading - bands) over the octave around it, on points 1/96 octave apart, each
    weighing by a raised cosine of its distance (half an octave off: nothing). */
double octaveShortfallDb (const std::vector<float>& reading, const std::vector<float>& target, const std::vector<EQBand>& bands,
                          float binWidth, double hz)
{
    const auto curve = bandsResponseDb (bands, (int) reading.size(), binWidth);
    double sum = 0.0, weights = 0.0;
    for (int k = -48; k <= 48; ++k)
    {
        const double f = hz * std::exp2 (k / 96.0), w = std::pow (std::cos (3.141592653589793 * k / 96.0), 2.0);
        sum += w * (velq::test::linearAt (target, binWidth, f) - velq::test::linearAt (reading, binWidth, f) - velq::test::linearAt (curve, binWidth, f));
        weights += w;
    }
    return sum / weights;
}

/** The largest octaveShortfallDb over fromHz .. toHz (points a 24th of an octave apart), and where. */
std::pair<double, double> worstShortfall (const std::vector<float>& reading, const std::vector<float>& target, const std::vector<EQBand>& bands,
                                          float binWidth, double fromHz, double toHz)
{
    std::pair<double, double> worst { -1.0e9, 0.0 };
    for (double hz = fromHz; hz <= toHz * 1.0001; hz *= std::exp2 (1.0 / 24.0))
        worst = std::max (worst, std::make_pair (octaveShortfallDb (reading, target, bands, binWidth, hz), hz));
    return worst;
}

/** Every rule of a proposal a test reads on its own: no peak raised, the passband no further
    from the target, every row true at its centre, no boost deepening its dip, no pair undoing
    each other. Empty where all hold. */
std::string rulesBroken (const std::vector<EQBand>& bands, const std::vector<float>& reading, const std::vector<float>& target,
                         const Passband& playing, float binWidth, double sampleRate)
{
    std::string broken;
    for (const auto& row : velq::test::peaksRaised (bands, reading, target, 1.0f, binWidth))
        broken += "peak raised: " + row + "\n";
    if (const auto p = velq::test::passbandDeviation (reading, target, bands, playing, binWidth); p.worse())
        broken += p.text() + "\n";
    for (const auto& row : velq::test::bandsUntrueAtTheirCentres (bands, (int) reading.size(), binWidth))
        broken += "untrue: " + row + "\n";
    broken += velq::test::boostDeepeningItsDip (bands, sampleRate) + velq::test::cancellingPair (bands, sampleRate);
    return broken;
}
} // namespace

// A flat response with a broad shelf under a flat target (its edges a third of an octave wide),
// with and without a cabin mode below it whose cut comes first: a shelf of 2 dB over an octave
// and a half or two ends within Min of the target over its full depth; one of 0.8 dB (under Min)
// gets no boost.
TEST (EQBroadShortfall, AShelfMinUnderTheTargetGetsItsBoostAndOneUnderMinNone)
{
    struct Case
    {
        double depthDb, octaves, modeDb;
        bool boosted;
    };
    const Case cases[] = {
        { -2.0, 1.5, 0.0, true }, { -2.0, 2.0, 0.0, true }, { -2.0, 1.5, 5.0, true }, { -2.0, 2.0, 5.0, true },
        { -0.8, 1.5, 0.0, false }, { -0.8, 2.0, 0.0, false }, { -0.8, 1.5, 5.0, false }, { -0.8, 2.0, 5.0, false },
    };
    constexpr double lowHz = 700.0, edge = 1.0 / 3.0;
    for (const auto& c : cases)
    {
        const double highHz = lowHz * std::exp2 (c.octaves);
        const auto measured = velq::test::responseOf ([&] (double f)
        {
            const double x = std::log2 (f);
            const auto rise = [] (double t) { return 0.5 - 0.5 * std::cos (3.141592653589793 * std::clamp (t, 0.0, 1.0)); };
            return c.depthDb * rise ((x - std::log2 (lowHz)) / edge + 0.5) * rise ((std::log2 (highHz) - x) / edge + 0.5)
                   + velq::test::resonanceDb (f, 400.0, c.modeDb, 4.0);
        });
        for (const int count : { 7, 31 })
        {
            const auto made = velq::test::proposeAsTheScreen (measured, velq::test::flatTarget(), count);
            const auto& bands = made.proposal.bands;
            const auto text = std::to_string (c.depthDb) + " dB over " + std::to_string (c.octaves) + " octaves, mode "
                              + std::to_string (c.modeDb) + " dB, " + std::to_string (count) + " bands:\n"
                              + clipboardText (bands).toStdString();
            const auto reading = analysed (measured, velq::test::proposalBinWidth);
            EXPECT_EQ (rulesBroken (bands, reading, made.target, made.playing, velq::test::proposalBinWidth, 48000.0), "") << text;
            const bool boosted = std::any_of (bands.begin(), bands.end(), [] (const EQBand& b) { return b.gainDb > 0.0f; });
            EXPECT_EQ (boosted, c.boosted) << text;
            if (c.boosted)
            {
                const auto [shortDb, atHz] = worstShortfall (reading, made.target, bands, velq::test::proposalBinWidth,
                                                             lowHz * std::exp2 (edge / 2.0), highHz * std::exp2 (-edge / 2.0));
                EXPECT_LT (shortDb, 1.0) << "still " << shortDb << " dB short at " << atHz << " Hz, " << text;
            }
        }
    }
}

// The default car's rear woofers, read as EQ Recommend reads them against "Harman In-Car" at 7 and
// 31 bands: their mid-range above 840 Hz (RR) and 1 kHz (RL) up to 2 kHz ends within Min of the
// target with the bands, every rule kept.
TEST (EQBroadShortfall, TheRearWoofersMidRangeEndsWithinMin)
{
    velq::test::DefaultCarSweeps car;
    const auto records = car.sweep (0.0f, { 6, 7 });
    ASSERT_EQ (records.size(), 2u);
    for (const auto& r : records)
        for (const int count : { 7, 31 })
        {
            const auto p = velq::test::proposeFromRecord (r, harmanInCar, count);
            ASSERT_FALSE (p.refused()) << r.id;
            const auto& bands = p.proposal.bands;
            const auto text = r.id.toStdString() + ", " + std::to_string (count) + " bands:\n" + clipboardText (bands).toStdString();
            const auto reading = analysed (r.measured, r.binWidth);
            EXPECT_EQ (rulesBroken (bands, reading, p.target, p.reading.playing, r.binWidth, r.sampleRate), "") << text;
            const auto [shortDb, atHz] = worstShortfall (reading, p.target, bands, r.binWidth, r.id == "rr_wf" ? 840.0 : 1000.0, 2000.0);
            EXPECT_LT (shortDb, 1.0) << "still " << shortDb << " dB short at " << atHz << " Hz, " << text;
        }
}
