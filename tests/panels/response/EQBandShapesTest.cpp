// A band's curve as the proposal's fits read it, against the peaking filter's closed form: its
// far skirt must move smoothly with its gain, or a fit held by two limits magnifies the steps.

#include "panels/response/EQBandShapes.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EQRecommendation;

TEST (EQBandShapes, ABandsCurveMovesSmoothlyWithItsGain)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        float centreHz, q;
        double atHz;   // on the far skirt, where the curve is a few hundredths of a dB
    };
    for (const auto& c : { Case { 1000.0f, 1.0f, 62.5 }, Case { 72.0f, 1.0f, 20.0 }, Case { 7314.0f, 1.5f, 1200.0 }, Case { 12000.0f, 2.0f, 2500.0 } })
    {
        SCOPED_TRACE (c.centreHz);
        const std::vector<double> phi { phiAt (c.atHz, fs) };
        std::vector<double> steps;
        double last = 0.0;
        for (int i = 0; i <= 100; ++i)
        {
            const float gain = 1.20f + 0.001f * (float) i;
            double db = 0.0;
            bandCurveDb (c.centreHz, gain, c.q, phi, fs, &db);
            EXPECT_NEAR (db, velq::test::peakingDb (c.centreHz, gain, c.q, c.atHz, fs), 1.0e-8) << gain;
            if (i > 0)
                steps.push_back (db - last);
            last = db;
        }
        // Each thousandth of a dB of gain moves the skirt by about the same, never backwards.
        for (size_t i = 1; i < steps.size(); ++i)
        {
            ASSERT_GT (steps[i], 0.0);
            EXPECT_NEAR (steps[i], steps[i - 1], 0.02 * steps[i - 1]) << i;
        }
    }
}
