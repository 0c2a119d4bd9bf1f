/*
 * Tests a level meter that takes float sample blocks after prepare with a sample rate. It
 * publishes an RMS level over about half a second, a held peak that falls 0.5 dB per block, and a
 * clip flag that stays set until reset. The cases cover the sticky flag, the window at two rates,
 * the held-peak rule against a closed form, keeping the level across a second prepare, ignoring
 * unprepared, null or empty input, and allocating nothing in process.
 */
#include <gtest/gtest.h>

#include "panels/setup/InputMonitor.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <cmath>
#include <vector>

namespace
{
// A 1 kHz sine at 48 kHz steps: every block of 48 samples holds one exact peak.
std::vector<float> sine (float amplitude, int n)
{
    return velq::test::sineWave (n, 1.0, 48.0, amplitude);
}
} // namespace

TEST (InputMonitor, OneSampleAtClipLevelSetsTheFlagUntilReset)
{
    InputMonitor m;
    m.prepare (48000.0);

    std::vector<float> block (512, 0.1f);
    m.process (block.data(), 512);
    EXPECT_FALSE (m.isClipped());

    // A single negative sample near full scale is enough, so clipping is judged on magnitude.
    block[300] = -0.999f;
    m.process (block.data(), 512);
    EXPECT_TRUE (m.isClipped());

    block[300] = 0.1f;
    m.process (block.data(), 512);
    EXPECT_TRUE (m.isClipped()) << "the flag is sticky";

    m.reset();
    EXPECT_FALSE (m.isClipped());
    // A reset puts both readings back at the -120 dB floor.
    EXPECT_EQ (m.rmsDb(), -120.0f);
    EXPECT_EQ (m.peakDb(), -120.0f);
}

TEST (InputMonitor, RmsOverHalfASecondAndAPeakFallingHalfADecibelPerBlock)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        InputMonitor m;
        m.prepare (rate);
        // Peak amplitude 10^(-10/20) * sqrt 2 gives an RMS of exactly -10 dBFS, with the peak 3.01
        // dB above that.
        const auto loud = sine (std::pow (10.0f, -10.0f / 20.0f) * std::sqrt (2.0f), (int) rate);
        // The last block is shorter when the rate is not a multiple of 256: 44100 = 172 * 256 +
        // 68.
        for (size_t i = 0; i < loud.size(); i += 256)
            m.process (loud.data() + i, (int) std::min<size_t> (256, loud.size() - i));
        EXPECT_NEAR (m.rmsDb(), -10.0f, 0.01f) << rate;
        // Every block of a steady sine reaches its crest, so the held peak stays on it.
        const float peak = m.peakDb();
        EXPECT_NEAR (peak, -10.0f + 3.0103f, 0.01f) << rate;

        // A drop to -60 dBFS: the peak mark falls by 0.5 dB per block, the level within half a second.
        const auto quiet = sine (std::pow (10.0f, -60.0f / 20.0f) * std::sqrt (2.0f), 256);
        for (int b = 1; b <= 10; ++b)
        {
            m.process (quiet.data(), 256);
            // The quiet sine peaks near -57 dBFS, far below the held -6.99, so for these ten
            // blocks only the 0.5 dB decay moves the hold.
            EXPECT_FLOAT_EQ (m.peakDb(), peak - 0.5f * (float) b);
        }
        // 0.5 * 44100 / 256 = 86.1 gives 87 blocks and 48000 gives 94; the ten already played
        // count toward these.
        const int blocksInHalfASecond = (int) std::ceil (0.5 * rate / 256.0);
        for (int b = 10; b < blocksInHalfASecond; ++b)
            m.process (quiet.data(), 256);
        EXPECT_NEAR (m.rmsDb(), -60.0f, 0.05f) << rate;
    }
}

// The held peak after blocks whose peaks are p_1..p_n (dBFS), in closed form: the largest of
// each block's peak lowered 0.5 dB for every block since, and the start's -120 dBFS so lowered.
float heldPeakClosedForm (const std::vector<float>& blockPeaksDb)
{
    const int n = (int) blockPeaksDb.size();
    // The starting -120 decays 0.5 dB per block but never below -200; 300 silent blocks would
    // reach -270 and are floored.
    float held = std::max (-120.0f - 0.5f * (float) n, -200.0f);
    for (int k = 0; k < n; ++k)
        held = std::max (held, blockPeaksDb[(size_t) k] - 0.5f * (float) (n - 1 - k));
    return held;
}

TEST (InputMonitor, HeldPeakIsTheLargerOfTheBlocksPeakAndTheDecayedHold)
{
    struct Case { const char* name; std::vector<float> blockPeaksDb; };
    const Case cases[] = {
        { "a steady level holds it", { -23.0f, -23.0f, -23.0f, -23.0f } },
        { "a block just under the hold lifts the fallen hold to its own peak", { -20.0f, -20.2f, -20.2f, -20.4f } },
        { "a drop falls 0.5 dB per block", { -6.0f, -40.0f, -40.0f, -40.0f, -40.0f } },
        { "a drop ends where the new level takes over", { -10.0f, -11.2f, -11.2f, -11.2f, -11.2f, -11.2f } },
        { "a rise takes the new peak at once", { -40.0f, -40.0f, -3.0f, -40.0f } },
        { "the first block after the start", { -60.0f } },
        { "digital silence floors it", std::vector<float> (300, -200.0f) },
    };
    for (const auto& c : cases)
    {
        InputMonitor m;
        m.prepare (48000.0);
        std::vector<float> shown;
        for (const float db : c.blockPeaksDb)
        {
            // One sample at the block's peak among smaller ones.
            std::vector<float> block (100, 0.0f);
            // The peak sample is negative to check magnitude, and a case at or below -199 dB
            // becomes a true zero sample.
            block[37] = db <= -199.0f ? 0.0f : -std::pow (10.0f, db / 20.0f);
            // The second sample is half the first, so the block's peak is always the sample at
            // index 37.
            block[80] = 0.5f * block[37];
            m.process (block.data(), (int) block.size());
            shown.push_back (db);
            EXPECT_NEAR (m.peakDb(), heldPeakClosedForm (shown), 0.001f) << c.name << " after block " << shown.size();
        }
    }
}

TEST (InputMonitor, DeviceRestartKeepsThePublishedLevel)
{
    InputMonitor m;
    m.prepare (48000.0);
    std::vector<float> block (512, 0.5f);
    m.process (block.data(), 512);
    const float before = m.rmsDb();
    // Preparing again at a new rate must leave the published level untouched.
    m.prepare (96000.0);
    EXPECT_EQ (m.rmsDb(), before);
}

TEST (InputMonitor, UnpreparedOrNullInputDoesNothing)
{
    InputMonitor m;
    std::vector<float> block (64, 1.0f);
    // Processing before prepare is ignored: no level and no clip flag.
    m.process (block.data(), 64);
    EXPECT_FALSE (m.isPrepared());
    EXPECT_FALSE (m.isClipped());
    m.reset();
    EXPECT_FALSE (m.isPrepared()) << "a reset does not size the window";

    m.prepare (48000.0);
    // A null pointer and a zero length are both ignored, so the level stays at -120.
    m.process (nullptr, 64);
    m.process (block.data(), 0);
    EXPECT_EQ (m.rmsDb(), -120.0f);
}

TEST (InputMonitor, ProcessAllocatesNothing)
{
    InputMonitor m;
    m.prepare (48000.0);
    const auto x = sine (0.5f, 8192);
    ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        m.process (x.data(), 8192);
    EXPECT_EQ (counter.count(), 0);
}
