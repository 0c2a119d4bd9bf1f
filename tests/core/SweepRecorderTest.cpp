#include "core/SweepRecorder.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
ExpSweep shortSweep()
{
    return ExpSweep::generate (48000.0, 100, 20.0, 20000.0);   // 4800 samples
}
} // namespace

TEST (SweepRecorderTest, PlaysTheSweepAndRecordsInputZeroInAnyBlockSize)
{
    for (const int block : { 1, 64, 441, 4096 })
    {
        SCOPED_TRACE (block);
        SweepRecorder r;
        const auto sweep = shortSweep();
        r.start (sweep, 6000, block, 0);

        std::vector<float> out0 ((size_t) block), out1 ((size_t) block), in ((size_t) block);
        std::vector<float> played, fed;
        played.reserve (20000);
        fed.reserve (20000);
        float* outs[] = { out0.data(), out1.data() };
        const float* ins[] = { in.data() };
        bool ended = false;
        int blocks = 0;
        {
            ScopedAllocationCounter allocations;
            for (; ! ended && blocks < 20000 / block; ++blocks)
            {
                for (int i = 0; i < block; ++i)
                    in[(size_t) i] = (float) (fed.size() + (size_t) i);   // a ramp, to check the order
                ended = r.process (ins, 1, outs, 2, block, 0.5f, 1);
                fed.insert (fed.end(), in.begin(), in.end());
                played.insert (played.end(), out1.begin(), out1.end());
                for (float v : out0)
                    ASSERT_EQ (v, 0.0f);   // only output 2 plays
            }
            EXPECT_EQ (allocations.count(), 0);
        }
        EXPECT_TRUE (ended);
        EXPECT_FALSE (r.isRecording());
        EXPECT_EQ (r.takeEnd(), SweepRecorder::End::recorded);
        EXPECT_EQ (r.takeEnd(), SweepRecorder::End::none);   // handed out once

        for (size_t i = 0; i < sweep.sweep.size(); ++i)
            ASSERT_EQ (played[i], 0.5f * sweep.sweep[i]) << i;
        const auto rec = r.takeRecording();
        ASSERT_GE (rec.size(), 6000u);
        for (size_t i = 0; i < rec.size(); ++i)
            ASSERT_EQ (rec[i], (float) i);
        EXPECT_EQ (r.takeSweep().sweep, sweep.sweep);
    }
}

TEST (SweepRecorderTest, EndsOnceForWhoeverEndsItFirst)
{
    // Without input: the recording time passes, and the block that passes it ends the measurement.
    SweepRecorder r;
    r.start (shortSweep(), 6000, 512, 0);
    std::vector<float> out (512);
    float* outs[] = { out.data() };
    int blocks = 0;
    while (! r.process (nullptr, 0, outs, 1, 512, 1.0f, -1) && blocks < 100)
        ++blocks;
    EXPECT_EQ (blocks + 1, (6000 + 511) / 512);
    EXPECT_FALSE (r.end (SweepRecorder::End::deviceStopped));   // already ended
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::noInput);

    // The stall check: a stopped device at once, otherwise after the length plus the allowance.
    r.start (shortSweep(), 4800, 512, 1000);
    EXPECT_FALSE (r.endIfStalled (true, 1000 + 100 + 500, 48000.0, 500));
    EXPECT_TRUE (r.endIfStalled (true, 1000 + 100 + 501, 48000.0, 500));
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::timedOut);
    r.start (shortSweep(), 4800, 512, 0);
    EXPECT_TRUE (r.endIfStalled (false, 0, 48000.0, 500));
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::deviceStopped);

    // A stop ends nothing: no reason to hand out, and nothing more plays.
    r.start (shortSweep(), 4800, 512, 0);
    r.stop();
    out.assign (512, 1.0f);
    EXPECT_FALSE (r.process (nullptr, 0, outs, 1, 512, 1.0f, -1));
    EXPECT_EQ (out[10], 0.0f);
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::none);
}

// The recorder takes the input it was given (the loopback input of a calibration, say), and a
// measurement whose input is not delivered ends as one without input.
TEST (SweepRecorderTest, RecordsTheChosenInput)
{
    const float mic[] = { 0.1f, 0.1f, 0.1f, 0.1f }, loop[] = { 0.5f, 0.5f, 0.5f, 0.5f };
    const float* ins[] = { mic, loop };
    float out[4];
    float* outs[] = { out };

    SweepRecorder r;
    r.start (shortSweep(), 6000, 4, 0, 1);
    while (r.isRecording())
        r.process (ins, 2, outs, 1, 4, 0.5f, -1);
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::recorded);
    const auto rec = r.takeRecording();
    ASSERT_GE (rec.size(), 6000u);
    EXPECT_TRUE (std::all_of (rec.begin(), rec.end(), [] (float v) { return v == 0.5f; }));

    r.start (shortSweep(), 6000, 4, 0, 2);
    while (r.isRecording())
        r.process (ins, 2, outs, 1, 4, 0.5f, -1);
    EXPECT_EQ (r.takeEnd(), SweepRecorder::End::noInput);
}
