#include "panels/setup/SoundLevelWeighting.h"
#include "support/FilterChecks.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// IEC 61672-1:2013, Table 3: nominal frequency, A and C weighting (dB, at the exact base-ten
// frequency 1000 x 10^(n/10)) and the class 1 acceptance limits (upper, lower).
struct WeightingRow { int n; double nominal, a, c, upper, lower; };
const WeightingRow iecTable[] = {
    { -20, 10.0,    -70.4, -14.3, 3.5, inf },
    { -19, 12.5,    -63.4, -11.2, 3.0, inf },
    { -18, 16.0,    -56.7,  -8.5, 2.5, 4.5 },
    { -17, 20.0,    -50.5,  -6.2, 2.5, 2.5 },
    { -16, 25.0,    -44.7,  -4.4, 2.5, 2.0 },
    { -15, 31.5,    -39.4,  -3.0, 2.0, 1.5 },
    { -14, 40.0,    -34.6,  -2.0, 1.5, 1.5 },
    { -13, 50.0,    -30.2,  -1.3, 1.5, 1.5 },
    { -12, 63.0,    -26.2,  -0.8, 1.5, 1.5 },
    { -11, 80.0,    -22.5,  -0.5, 1.5, 1.5 },
    { -10, 100.0,   -19.1,  -0.3, 1.5, 1.5 },
    { -9,  125.0,   -16.1,  -0.2, 1.5, 1.5 },
    { -8,  160.0,   -13.4,  -0.1, 1.5, 1.5 },
    { -7,  200.0,   -10.9,   0.0, 1.5, 1.5 },
    { -6,  250.0,    -8.6,   0.0, 1.4, 1.4 },
    { -5,  315.0,    -6.6,   0.0, 1.4, 1.4 },
    { -4,  400.0,    -4.8,   0.0, 1.4, 1.4 },
    { -3,  500.0,    -3.2,   0.0, 1.4, 1.4 },
    { -2,  630.0,    -1.9,   0.0, 1.4, 1.4 },
    { -1,  800.0,    -0.8,   0.0, 1.4, 1.4 },
    { 0,   1000.0,    0.0,   0.0, 1.1, 1.1 },
    { 1,   1250.0,    0.6,   0.0, 1.4, 1.4 },
    { 2,   1600.0,    1.0,  -0.1, 1.6, 1.6 },
    { 3,   2000.0,    1.2,  -0.2, 1.6, 1.6 },
    { 4,   2500.0,    1.3,  -0.3, 1.6, 1.6 },
    { 5,   3150.0,    1.2,  -0.5, 1.6, 1.6 },
    { 6,   4000.0,    1.0,  -0.8, 1.6, 1.6 },
    { 7,   5000.0,    0.5,  -1.3, 2.1, 2.1 },
    { 8,   6300.0,   -0.1,  -2.0, 2.1, 2.1 },
    { 9,   8000.0,   -1.1,  -3.0, 2.1, 3.1 },
    { 10,  10000.0,  -2.5,  -4.4, 2.6, 3.6 },
    { 11,  12500.0,  -4.3,  -6.2, 3.0, 6.0 },
    { 12,  16000.0,  -6.6,  -8.5, 3.5, 17.0 },
};

double exactFrequency (int n) { return 1000.0 * std::pow (10.0, n / 10.0); }

double responseDb (const WeightingCascade& c, double f, double fs) { return 20.0 * std::log10 (c.magnitudeAt (f, fs)); }
} // namespace

// The standard's table, within class 1, from 10 Hz to 16 kHz at the common rates; and far closer
// than that to the analogue functions the table rounds.
TEST (SoundLevelWeightingTest, MeetsTheStandardsTableWithinClassOne)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int type : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, type " << type);
            WeightingCascade c;
            designWeightingFilter (c, type, fs);
            ASSERT_EQ (c.numSections, type == 1 ? 3 : 2);
            for (const auto& row : iecTable)
            {
                const double f = exactFrequency (row.n);
                const double measured = responseDb (c, f, fs);
                const double nominal = type == 1 ? row.a : row.c;
                EXPECT_LE (measured, nominal + row.upper) << row.nominal << " Hz";
                EXPECT_GE (measured, nominal - row.lower) << row.nominal << " Hz";
                EXPECT_NEAR (measured, nominal, 0.5) << row.nominal << " Hz";
                EXPECT_NEAR (measured, analogueWeightingDb (type, f), 0.5) << row.nominal << " Hz";
            }
        }
}

// The analogue functions themselves reproduce the table (rounded to 0.1 dB).
TEST (SoundLevelWeightingTest, AnalogueFunctionsGiveTheTable)
{
    for (const auto& row : iecTable)
    {
        EXPECT_NEAR (analogueWeightingDb (1, exactFrequency (row.n)), row.a, 0.051) << row.nominal;
        EXPECT_NEAR (analogueWeightingDb (2, exactFrequency (row.n)), row.c, 0.051) << row.nominal;
    }
    EXPECT_EQ (analogueWeightingDb (0, 100.0), 0.0);
}

// Every rate a device may offer gives stable sections, 0 dB at 1 kHz and the analogue shape
// up to 0.4 fs (16 kHz at most); no pre-warp angle passes pi / 2 at low rates.
TEST (SoundLevelWeightingTest, StableAndAccurateAtAnyRate)
{
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
        for (const int type : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, type " << type);
            WeightingCascade c;
            designWeightingFilter (c, type, fs);
            ASSERT_GT (c.numSections, 0);
            for (int s = 0; s < c.numSections; ++s)
                EXPECT_LT (velq::test::poleRadius (c.sections[(size_t) s].a1, c.sections[(size_t) s].a2), 1.0) << s;

            EXPECT_NEAR (responseDb (c, 1000.0, fs), 0.0, 0.01);
            for (double f = 10.0; f <= std::min (16000.0, 0.4 * fs); f *= std::pow (2.0, 1.0 / 6.0))
                EXPECT_NEAR (responseDb (c, f, fs), analogueWeightingDb (type, f), 0.6) << f << " Hz";

            // A long burst of full-scale noise leaves the states finite and bounded.
            juce::Random random (7);
            std::vector<float> x (48000);
            for (auto& v : x)
                v = random.nextFloat() * 2.0f - 1.0f;
            c.process (x.data(), (int) x.size());
            for (const float v : x)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 20.0f);
        }
}

TEST (SoundLevelWeightingTest, FlatOrInvalidRequestsLeaveNoSection)
{
    WeightingCascade c;
    designWeightingFilter (c, 1, 48000.0);
    c.sections[0].x1 = 0.5f;
    designWeightingFilter (c, 0, 48000.0);
    EXPECT_EQ (c.numSections, 0);
    EXPECT_EQ (c.type, 0);
    EXPECT_EQ (c.sections[0].x1, 0.0f);
    for (const double fs : { 0.0, -48000.0, std::nan ("") })
    {
        designWeightingFilter (c, 2, fs);
        EXPECT_EQ (c.numSections, 0) << fs;
        EXPECT_EQ (c.type, 2);
    }

    // Four sections at most; a vanishing a0 is refused.
    for (int i = 0; i < 6; ++i)
        addBiquadSection (c, 2.0, 0.0, 0.0, 2.0, 0.0, 0.0);
    EXPECT_EQ (c.numSections, 4);
    WeightingCascade d;
    addBiquadSection (d, 1.0, 0.0, 0.0, 1e-31, 0.0, 0.0);
    EXPECT_EQ (d.numSections, 0);
    addBiquadSection (d, 1.0, 2.0, 3.0, 2.0, 4.0, 6.0);
    ASSERT_EQ (d.numSections, 1);
    EXPECT_FLOAT_EQ (d.sections[0].b1, 1.0f);
    EXPECT_FLOAT_EQ (d.sections[0].a2, 3.0f);
}

//==============================================================================
namespace
{
/** Feeds a signal into a prepared meter in blocks of the given size (the last one shorter). */
void feed (WeightedLevelMeter& meter, const std::vector<float>& x, int block, int weighting)
{
    for (int i = 0; i < (int) x.size(); i += block)
        meter.process (x.data() + i, std::min (block, (int) x.size() - i), weighting);
}
} // namespace

// A full-scale 1 kHz sine reads -3.0 whatever the weighting; 100 Hz reads 19.1 dB lower with A
// (and 0.3 dB lower with C), the same whether it arrives in one block, odd blocks or sample by sample.
TEST (SoundLevelWeightingTest, SineLevelsThroughTheMeter)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 317, 512, 1 << 17 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, blocks of " << block);
            const auto at1k = velq::test::sineWave ((int) fs, 1000.0, fs, 1.0);
            const auto at100 = velq::test::sineWave ((int) fs, 100.0, fs, 1.0);
            for (int w = 0; w < 3; ++w)
            {
                WeightedLevelMeter meter;
                meter.prepare (fs);
                feed (meter, at1k, block, w);
                EXPECT_NEAR (meter.readLevelDb (fs), -3.0103, 0.01) << w;

                WeightedLevelMeter low;
                low.prepare (fs);
                feed (low, at100, block, w);
                const double expected = -3.0103 + (w == 0 ? 0.0 : analogueWeightingDb (w, 100.0));
                EXPECT_NEAR (low.readLevelDb (fs), expected, 0.1) << w;
            }
        }
}

TEST (SoundLevelWeightingTest, SilenceAndRingEdges)
{
    WeightedLevelMeter meter;
    meter.prepare (48000.0);
    const std::vector<float> silence (4800, 0.0f);
    feed (meter, silence, 480, 1);
    EXPECT_NEAR (meter.readLevelDb (48000.0), -200.0f, 1e-3f);

    // Before prepare, A passes its input unweighted.
    WeightedLevelMeter unprepared;
    feed (unprepared, velq::test::sineWave (4800, 100.0, 48000.0, 1.0), 480, 1);
    EXPECT_NEAR (unprepared.readLevelDb (48000.0), -3.01f, 0.02f);

    // A block longer than the ring keeps its last samples: a loud start, then 50 ms of a quiet tail.
    std::vector<float> block (WeightedLevelMeter::ringSize + 10000, 1.0f);
    std::fill (block.end() - 2400, block.end(), 0.001f);
    WeightedLevelMeter z;
    z.prepare (48000.0);
    z.process (block.data(), (int) block.size(), 0);
    EXPECT_NEAR (z.readLevelDb (48000.0), -60.0f, 0.01f);

    // Weighting indices outside 0..2 take the nearest.
    EXPECT_EQ (WeightedLevelMeter::limitIndex (-3), 0);
    EXPECT_EQ (WeightedLevelMeter::limitIndex (7), 2);
}

// A broken input sample (NaN, infinity) reads as silence and leaves no trace in the filter.
TEST (SoundLevelWeightingTest, BrokenSamplesDoNotStick)
{
    for (const int w : { 0, 1, 2 })
    {
        WeightedLevelMeter meter;
        meter.prepare (48000.0);
        std::vector<float> bad (512, 0.1f);
        bad[100] = std::numeric_limits<float>::quiet_NaN();
        bad[300] = std::numeric_limits<float>::infinity();
        meter.process (bad.data(), (int) bad.size(), w);
        EXPECT_TRUE (std::isfinite (meter.readLevelDb (48000.0))) << w;
        feed (meter, velq::test::sineWave (48000, 1000.0, 48000.0, 1.0), 512, w);
        EXPECT_NEAR (meter.readLevelDb (48000.0), -3.0103f, 0.01f) << w;
    }
}
