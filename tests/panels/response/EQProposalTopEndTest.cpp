// A speaker's top end as the proposal reads it: an excess over the target that eases off only
// past where bands end still gets its cut (the tweeters against a target falling steeply above
// 12 kHz), and a sweep's own top, falling under 20 kHz, is no shortfall to boost.

#include "panels/response/EQBandSearch.h"
#include "panels/response/EQRecommendation.h"
#include "panels/response/TargetCurves.h"
#include "tests/panels/response/DefaultCarReadings.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace EQRecommendation;

namespace
{
constexpr float d = velq::test::proposalBinWidth;

/** The RMS of reading + bands - target over points 1/48 octave apart within [lowHz, highHz]. */
double rmsOffTarget (const std::vector<float>& reading, const std::vector<float>& target, const std::vector<EQBand>& bands,
                     float binWidth, double lowHz, double highHz)
{
    const double fs = 2.0 * (double) reading.size() * binWidth;
    double sum = 0.0;
    int count = 0;
    for (double f = lowHz; f <= highHz; f *= std::exp2 (1.0 / 48.0), ++count)
    {
        const double off = velq::test::linearAt (reading, binWidth, f) + velq::test::bandsCurveDb (bands, f, fs)
                           - velq::test::linearAt (target, binWidth, f);
        sum += off * off;
    }
    return std::sqrt (sum / std::max (count, 1));
}
} // namespace

// The default car's tweeters swept on Time Alignment and proposed for as the screen does, against
// "Harman In-Car 2018" applied on the Target Curve screen (4 dB down at 12 kHz, 12 dB at 20 kHz):
// they stand several dB over it from 14 kHz up, easing off only above 18 kHz, where bands end.
// At 7 and 31 bands each gets a cut there, and its top comes closer to the target.
TEST (EQProposalTopEnd, ATweeterOverASteepTrebleTargetGetsItsTopCut)
{
    const auto grid = targetCurveGrid();
    const auto curve = computeTargetCurve ((int) TargetCurveId::harman2018, 0.0f, grid, {}, {});
    velq::test::DefaultCarSweeps car;
    const auto records = car.sweep (0.0f, { 0, 2 });
    ASSERT_EQ (records.size(), 2u);
    for (const auto& r : records)
        for (const int count : { 7, 31 })
        {
            const auto reading = readingOf (r.measured, r.binWidth, r.noise);
            ASSERT_FALSE (reading.tooNoisy) << r.id;
            const auto target = alignTargetToPassband (targetPerBin (currentTarget, (int) r.measured.size(), r.binWidth, grid, curve),
                                                       r.measured, r.binWidth, reading.playing);
            Limits l;
            l.maxBands = count;
            l.playing = reading.playing;
            const auto p = propose (r.measured, target, r.binWidth, l);
            const auto shown = analysed (r.measured, r.binWidth);
            const auto what = r.id.toStdString() + ", " + std::to_string (count) + " bands:\n" + clipboardText (p.bands).toStdString();
            const double before = rmsOffTarget (shown, target, {}, r.binWidth, 14000.0, 18000.0);
            ASSERT_GT (before, 3.0) << what;   // the excess the tweeter shows there
            EXPECT_EQ (p.outcome, Outcome::bandsProposed) << what;
            EXPECT_TRUE (std::any_of (p.bands.begin(), p.bands.end(), [] (const EQBand& b) { return b.gainDb < -1.0f && b.frequency >= 14000.0f; }))
                << what;
            EXPECT_LT (rmsOffTarget (shown, target, p.bands, r.binWidth, 14000.0, 18000.0), 0.5 * before) << what;
        }
}

// Where a reading's top falls to its last bin within a third of an octave under 20 kHz (a sweep
// ends at 20 kHz, a tweeter's low-pass beyond): from the lowest bin of that fall, but never
// below 20 kHz less a third of an octave; a top that rises or stays put to its end does not roll
// off. A tenth of a dB of ripple on the fall is still a fall.
TEST (EQProposalTopEnd, WhereAReadingsTopRollsOff)
{
    const double lowest = 20000.0 * std::exp2 (-1.0 / 3.0);
    struct Case
    {
        const char* what;
        std::vector<float> reading;
        double fromHz;   // 0: no roll-off
    } cases[] = {
        { "a 4th-order low-pass at 20 kHz", velq::test::responseOf ([] (double f) { return velq::test::lowPassDb (f, 20000.0, 4); }), lowest },
        { "the same with 0.05 dB of ripple", velq::test::responseOf ([] (double f)
                                                                    { return velq::test::lowPassDb (f, 20000.0, 4) + 0.05 * std::sin (f / 40.0); }),
          lowest },
        { "a peak at 17.5 kHz, falling above it",
          velq::test::responseOf ([] (double f) { return velq::test::resonanceDb (f, 17500.0, 3.0, 4.0) + velq::test::lowPassDb (f, 22000.0, 8); }),
          17500.0 },
        { "a rising top", velq::test::responseOf ([] (double f) { return 3.0 * std::log2 (f / 1000.0); }), 0.0 },
        { "a top rising again from 21 kHz", velq::test::responseOf ([] (double f) { return velq::test::resonanceDb (f, 23000.0, 6.0, 3.0); }), 0.0 },
    };
    for (const auto& c : cases)
    {
        const float from = topRollOff (c.reading, d);
        if (c.fromHz == 0.0)
            EXPECT_EQ (from, noTopRollOffHz) << c.what;
        else
            EXPECT_NEAR (from, c.fromHz, c.fromHz * 0.05) << c.what;
        if (from < 18000.0f)
        {
            // No boost from there up, and a cut may still lie there.
            const auto place = bandPlaceFor (velq::test::proposalBins, d, {}, from);
            const int bin = (int) std::ceil (from / d);
            EXPECT_FALSE (place (bin, 2.0f)) << c.what;
            EXPECT_TRUE (place (bin, -2.0f)) << c.what;
            EXPECT_TRUE (place (bin - 1, 2.0f)) << c.what;
        }
    }
}

// A speaker with one broad peak, its reading rolled off above 20 kHz as a sweep's is, against a
// flat target: its top falls a dB or so under the rest by 18 kHz, which no boost chases.
TEST (EQProposalTopEnd, NoBoostChasesASweepsOwnTop)
{
    for (const double peakHz : { 200.0, 1000.0 })
        for (const int count : { 7, 31 })
        {
            const auto measured = velq::test::responseOf ([&] (double f)
                                                          { return velq::test::resonanceDb (f, peakHz, 8.0, 1.0) + velq::test::lowPassDb (f, 20000.0, 4); });
            const float from = topRollOff (analysed (measured, d), d);
            ASSERT_LT (from, 16500.0f);
            const auto made = velq::test::proposeAsTheScreen (measured, velq::test::flatTarget(), count);
            for (const auto& b : made.proposal.bands)
                EXPECT_FALSE (b.gainDb > 0.0f && b.frequency >= from)
                    << peakHz << " Hz, " << count << " bands:\n" << clipboardText (made.proposal.bands);
        }
}
