/*
 * Checks that a rolling RMS meter reports, in decibels, the mean square of its last window of
 * samples, where reset sets the window length. Each test pushes audio through updateRollingRms,
 * either directly or in blocks via feed, and then reads levelDb. The tests cover sines and
 * constants, the linear power ramp as a step enters and leaves the window, and averaging before
 * the window fills. They also cover a one-sample window, reset clearing history, ignored inputs,
 * and identical results at any block size without allocating.
 */
#include "panels/setup/RollingRmsMeter.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Splits x into consecutive blocks of block samples with a shorter last block, then returns the
// final reading. For example, 1000 samples in blocks of 333 go in as 333, 333, 333 and 1.
float feed (RollingRmsMeter& meter, const std::vector<float>& x, int block)
{
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
        updateRollingRms (meter, x.data() + pos, (int) std::min ((size_t) block, x.size() - pos));
    return meter.levelDb.load();
}

// The 1e-10 offset keeps log10 finite, so an RMS of zero gives 20 * log10(1e-10) = -200 dB, the
// level the meter shows for measured silence.
double db (double rms) { return 20.0 * std::log10 (rms + 1.0e-10); }
} // namespace

TEST (RollingRmsMeter, ReadsSinesAndConstantsOverTheHalfSecondWindow)
{
    for (const double fs : { 44100.0, 48000.0 })
    {
        // Half a second is 22050 samples at 44.1 kHz and 24000 at 48 kHz.
        const int window = (int) (0.5 * fs);
        RollingRmsMeter meter;
        meter.reset (window);
        // -120 is the reading before any sample arrives, distinct from the -200 of a window full
        // of zeros.
        EXPECT_EQ (meter.levelDb.load(), -120.0f);

        // Whole cycles in the window: 1 kHz at 48 kHz, 1.2 kHz at 44.1 kHz.
        const double f = fs == 48000.0 ? 1000.0 : 1200.0;
        // Two windows of sine ensure the window holds only this signal; a unit sine has RMS
        // sqrt(0.5), about -3.01 dB.
        EXPECT_NEAR (feed (meter, velq::test::sineWave (2 * window, f, fs, 1.0), 480), db (std::sqrt (0.5)), 0.005);
        // One full window at amplitude 0.1 replaces every earlier loud sample, so the reading
        // drops to about -23.01 dB.
        EXPECT_NEAR (feed (meter, velq::test::sineWave (window, f, fs, 0.1), 333), db (0.1 / std::sqrt (2.0)), 0.005);
        EXPECT_NEAR (feed (meter, std::vector<float> ((size_t) window, 1.0f), 512), 0.0, 1e-4);
    }
}

TEST (RollingRmsMeter, AStepRisesLinearlyInPowerOverTheWindow)
{
    // After k samples of amplitude a into a window of N silent samples, the mean square is k a^2 / N.
    const int window = 24000;
    const float a = 0.3f;
    RollingRmsMeter meter;
    meter.reset (window);
    feed (meter, std::vector<float> ((size_t) window, 0.0f), 512);
    EXPECT_NEAR (meter.levelDb.load(), -200.0f, 1e-3);

    std::vector<float> step ((size_t) 1000, a);
    int seen = 0;
    for (const int k : { 1000, 6000, 12000, 23000 })
    {
        while (seen < k)
        {
            updateRollingRms (meter, step.data(), 1000);
            seen += 1000;
        }
        // For k = 6000 of N = 24000, the RMS is 0.3 * sqrt(0.25) = 0.15, about -16.48 dB.
        EXPECT_NEAR (meter.levelDb.load(), db (a * std::sqrt ((double) k / window)), 0.001) << k;
    }
    feed (meter, std::vector<float> ((size_t) window, a), 700);
    EXPECT_NEAR (meter.levelDb.load(), db (a), 0.001);

    // And falls the same way when the signal stops; a full window of silence reads silence.
    feed (meter, std::vector<float> ((size_t) (window / 4), 0.0f), 256);
    // A quarter window of zeros leaves three quarters at 0.3, giving RMS 0.3 * sqrt(0.75), about
    // 0.26 or -11.7 dB.
    EXPECT_NEAR (meter.levelDb.load(), db (a * std::sqrt (0.75)), 0.001);
    feed (meter, std::vector<float> ((size_t) window, 0.0f), 256);
    EXPECT_NEAR (meter.levelDb.load(), -200.0f, 1e-3);
}

TEST (RollingRmsMeter, SilenceAfterALongLoudRunReadsSilence)
{
    RollingRmsMeter meter;
    meter.reset (4800);
    const auto loud = velq::test::sineWave (48000, 997.0, 48000.0, 0.99);
    // Fifty seconds of near full-scale sine go in first, so the later silent window must read
    // exactly the -200 dB floor with nothing left over from the loud run.
    for (int i = 0; i < 50; ++i)
        feed (meter, loud, 480);
    feed (meter, std::vector<float> (4800, 0.0f), 480);
    EXPECT_NEAR (meter.levelDb.load(), -200.0f, 1e-3);
}

TEST (RollingRmsMeter, BeforeTheWindowFillsItAveragesOnlyWhatItSaw)
{
    RollingRmsMeter meter;
    meter.reset (24000);
    std::vector<float> first (100, 0.5f);
    updateRollingRms (meter, first.data(), 100);
    EXPECT_NEAR (meter.levelDb.load(), db (0.5), 1e-4);
    EXPECT_EQ (meter.count, 100);

    std::vector<float> quieter (300, 0.25f);
    updateRollingRms (meter, quieter.data(), 300);
    // Until the window fills, the meter divides by the samples seen. Here that is (100 * 0.25 +
    // 300 * 0.0625) / 400 = 0.109375, an RMS of about 0.331.
    EXPECT_NEAR (meter.levelDb.load(), db (std::sqrt ((100 * 0.25 + 300 * 0.0625) / 400.0)), 1e-4);
}

TEST (RollingRmsMeter, AOneSampleWindowReadsTheLastMagnitude)
{
    RollingRmsMeter meter;
    meter.reset (0);   // at least one sample
    ASSERT_EQ (meter.ring.size(), 1u);
    const float x[] = { 0.9f, -0.5f, 0.125f, -0.25f };
    updateRollingRms (meter, x, 4);
    // With one slot, only the last sample counts: -0.25 reads as 0.25, and the second call ends on
    // 0.125.
    EXPECT_NEAR (meter.levelDb.load(), db (0.25), 1e-4);
    updateRollingRms (meter, x, 3);
    EXPECT_NEAR (meter.levelDb.load(), db (0.125), 1e-4);
}

TEST (RollingRmsMeter, ResetForgetsTheWindowAndIgnoredCallsChangeNothing)
{
    RollingRmsMeter meter;
    const float loud[] = { 1.0f, -1.0f, 1.0f };
    // With no reset yet there is no ring, so the call leaves the initial -120.
    updateRollingRms (meter, loud, 3);   // never sized: nothing
    EXPECT_EQ (meter.levelDb.load(), -120.0f);

    meter.reset (1000);
    feed (meter, std::vector<float> (1000, 0.8f), 100);
    // Resizing mid-stream drops the 0.8 history and the write position.
    meter.reset (500);
    EXPECT_EQ (meter.ring.size(), 500u);
    EXPECT_EQ (meter.levelDb.load(), -120.0f);
    EXPECT_EQ (meter.count, 0);
    EXPECT_EQ (meter.writeIndex, 0);

    // A null pointer, a zero count and a negative count are each ignored.
    updateRollingRms (meter, nullptr, 10);
    updateRollingRms (meter, loud, 0);
    updateRollingRms (meter, loud, -3);
    EXPECT_EQ (meter.levelDb.load(), -120.0f);

    std::vector<float> quiet (50, 0.01f);
    updateRollingRms (meter, quiet.data(), 50);
    EXPECT_NEAR (meter.levelDb.load(), -40.0f, 1e-3);   // none of the earlier 0.8
}

TEST (RollingRmsMeter, BlockSplitGivesTheSameLevelsWithoutAllocating)
{
    const auto x = velq::test::sineWave (10007, 123.4, 44100.0, 0.7);
    RollingRmsMeter whole;
    whole.reset (2205);
    // The reference level comes from one block of all 10007 samples; the tested block sizes
    // include some larger than the 2205-sample window.
    const float expected = feed (whole, x, (int) x.size());

    for (const int block : { 1, 7, 64, 2205, 4096 })
    {
        RollingRmsMeter meter;
        meter.reset (2205);
        // Allocations are counted from here on, so feeding must not allocate at any block size.
        ScopedAllocationCounter allocations;
        const float level = feed (meter, x, block);
        EXPECT_EQ (allocations.count(), 0);
        EXPECT_NEAR (level, expected, 1e-4) << "block " << block;
    }
}
