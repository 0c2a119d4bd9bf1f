// No EQ band lifts a peak: the default car read as EQ Recommend reads it, where boosts that
// filled a narrow notch lifted the peak beside it (Center Woofer: 269 Hz notch, 311-321 Hz
// peak; RR Woofer: 140 Hz peak beside 169 and 312 Hz boosts; RL Woofer read 20 dB lower: its
// 269 Hz bump beside a 319 Hz boost; FR Midwoofer: 433 Hz beside a 302 Hz boost).

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/DefaultCarReadings.h"

#include <gtest/gtest.h>

#include <string>

using namespace EQRecommendation;

// Every channel of the default car swept as Time Alignment does, at the screen's level and 20 dB
// lower, proposed for against "Harman In-Car" at 31 bands (Min 1, Max 6): no point standing Min
// or more over the target on the reading the proposal uses is raised more than half a dB, and no
// point over it by less ends more than 1.5 dB over. The proposal still brings the passband closer.
TEST (EQProposalPeaks, NoBandOnTheDefaultCarLiftsAPeak)
{
    velq::test::DefaultCarSweeps car;
    int proposed = 0;
    for (const float lowerDb : { 0.0f, 20.0f })
        for (const auto& r : car.sweep (lowerDb, { 0, 1, 2, 3, 4, 5, 6, 7 }))
        {
            const auto p = velq::test::proposeFromRecord (r, harmanInCar);
            if (p.refused())
                continue;
            ++proposed;
            const auto& bands = p.proposal.bands;
            const auto text = r.id.toStdString() + ", " + std::to_string ((int) lowerDb) + " dB lower:\n"
                              + clipboardText (bands).toStdString();
            const auto reading = analysed (r.measured, r.binWidth);
            for (const auto& row : velq::test::peaksRaised (bands, reading, p.target, 1.0f, r.binWidth))
                ADD_FAILURE() << row << ", " << text;
            const auto passband = velq::test::passbandDeviation (reading, p.target, bands, p.reading.playing, r.binWidth);
            EXPECT_FALSE (passband.worse()) << passband.text() << ", " << text;
            EXPECT_FALSE (bands.empty()) << text;
        }
    EXPECT_EQ (proposed, 16);
}
