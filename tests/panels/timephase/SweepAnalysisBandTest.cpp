#include <gtest/gtest.h>
#include <cmath>

#include "panels/timephase/SweepAnalysis.h"

// The sweep fades out over the top 2 % of its band (so that its end leaves no false harmonics):
// the time-alignment response of a linear path must still reach the top of the band.
TEST (SweepAnalysisBand, ALinearPathStaysFlatToTheTopOfTheBand)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int lengthMs : { 500, 1000, 2000, 4000 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << lengthMs << " ms");
            const auto s = ExpSweep::generate (rate, lengthMs, 20.0, 20000.0);
            // What the path records of the sweep as played: 0.6 times it, 3 ms late, then 0.5 s of tail.
            const int delay = (int) (0.003 * rate);
            std::vector<float> rec (s.sweep.size() + (size_t) (0.5 * rate), 0.0f);
            for (size_t i = 0; i < s.sweep.size(); ++i)
                rec[i + (size_t) delay] = 0.6f * s.sweep[i];

            const auto a = analyseSweepRecording (rec, s, 0.0f);
            ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);
            const auto& mag = a.result.rawMagnitude;
            const double binHz = rate * 0.5 / (double) mag.size();
            const auto at = [&] (double f) { return mag[(size_t) std::lround (f / binHz)]; };

            for (double f = 100.0; f <= 18000.0; f *= 1.01)
                ASSERT_NEAR (at (f), 0.0f, 1.0f) << f << " Hz";
            for (double f = 18000.0; f <= 19500.0; f += 25.0)
                ASSERT_NEAR (at (f), 0.0f, 3.0f) << f << " Hz";
        }
}
