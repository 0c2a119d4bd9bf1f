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

    block[300] = -0.999f;
    m.process (block.data(), 512);
    EXPECT_TRUE (m.isClipped());

    block[300] = 0.1f;
    m.process (block.data(), 512);
    EXPECT_TRUE (m.isClipped()) << "the flag is sticky";

    m.reset();
    EXPECT_FALSE (m.isClipped());
    EXPECT_EQ (m.rmsDb(), -120.0f);
    EXPECT_EQ (m.peakDb(), -120.0f);
}

TEST (InputMonitor, RmsOverHalfASecondAndAPeakFallingHalfADecibelPerBlock)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        InputMonitor m;
        m.prepare (rate);
        const auto loud = sine (std::pow (10.0f, -10.0f / 20.0f) * std::sqrt (2.0f), (int) rate);
        for (size_t i = 0; i < loud.size(); i += 256)
            m.process (loud.data() + i, (int) std::min<size_t> (256, loud.size() - i));
        EXPECT_NEAR (m.rmsDb(), -10.0f, 0.01f) << rate;
        // A block that only equals the held peak lets it fall, so a steady sine holds it within 0.5 dB.
        const float peak = m.peakDb();
        EXPECT_GE (peak, -10.0f + 3.0103f - 0.5f - 0.01f);
        EXPECT_LE (peak, -10.0f + 3.0103f + 0.01f);

        // A drop to -60 dBFS: the peak mark falls by 0.5 dB per block, the level within half a second.
        const auto quiet = sine (std::pow (10.0f, -60.0f / 20.0f) * std::sqrt (2.0f), 256);
        for (int b = 1; b <= 10; ++b)
        {
            m.process (quiet.data(), 256);
            EXPECT_FLOAT_EQ (m.peakDb(), peak - 0.5f * (float) b);
        }
        const int blocksInHalfASecond = (int) std::ceil (0.5 * rate / 256.0);
        for (int b = 10; b < blocksInHalfASecond; ++b)
            m.process (quiet.data(), 256);
        EXPECT_NEAR (m.rmsDb(), -60.0f, 0.05f) << rate;
    }
}

TEST (InputMonitor, DeviceRestartKeepsThePublishedLevel)
{
    InputMonitor m;
    m.prepare (48000.0);
    std::vector<float> block (512, 0.5f);
    m.process (block.data(), 512);
    const float before = m.rmsDb();
    m.prepare (96000.0);
    EXPECT_EQ (m.rmsDb(), before);
}

TEST (InputMonitor, UnpreparedOrNullInputDoesNothing)
{
    InputMonitor m;
    std::vector<float> block (64, 1.0f);
    m.process (block.data(), 64);
    EXPECT_FALSE (m.isPrepared());
    EXPECT_FALSE (m.isClipped());
    m.reset();
    EXPECT_FALSE (m.isPrepared()) << "a reset does not size the window";

    m.prepare (48000.0);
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
