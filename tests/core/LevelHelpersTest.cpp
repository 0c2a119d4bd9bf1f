/*
 * Unit tests for the level and frequency helpers: the square-law percent-to-dB mapping with its
 * -100 dB floor, its text form, the inverse gain-to-percent mapping, and the microphone unit
 * label. They also cover band centre frequencies, and delay compensation and smoothing of per-bin
 * phase curves in degrees. Each test passes a case table or a generated curve through one helper
 * and checks the result exactly or within a tolerance.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "core/LevelHelpers.h"

TEST (LevelHelpers, PercentToDbFollowsTheSquareLawAndFloorsAtMinus100)
{
    struct Case { double percent; float db; };
    // 40 log10 (p / 100) is 20 log10 of the gain (p / 100)^2, so 10 % gives gain 0.01, which is
    // -40 dB. Above 100 % clamps to 0 dB, and zero or negative percentages floor at -100 dB.
    const Case cases[] = {
        { 100.0, 0.0f }, { 150.0, 0.0f }, { 50.0, (float) (40.0 * std::log10 (0.5)) },
        { 10.0, -40.0f }, { 1.0, -80.0f }, { 0.0, -100.0f }, { -5.0, -100.0f },
    };
    for (auto c : cases)
        EXPECT_NEAR (levelPercentToDb (c.percent), c.db, 1e-4f) << c.percent;

    // Just above the mute threshold: 40 log10 (0.00335) is about -98.99 dB.
    EXPECT_GT (levelPercentToDb (0.335), -99.0f);
}

TEST (LevelHelpers, FormatTruncatesThePercentageButNotTheLevel)
{
    struct Case { double percent; const char* text; };
    // The percentage is truncated (99.9 shows 99) while the dB value is not. 0.3 % would be about
    // -100.9 dB, past the floor, so it reads mute. 0.5 % gives 40 log10 (0.005), about -92.0 dB.
    const Case cases[] = {
        { 0.0, "0%  mute" }, { 0.3, "0%  mute" }, { 0.335, "0%  -99.0 dB" }, { 0.5, "0%  -92.0 dB" },
        { 50.0, "50%  -12.0 dB" }, { 100.0, "100%  0.0 dB" }, { 99.9, "99%  -0.0 dB" },
    };
    for (auto c : cases)
        EXPECT_EQ (formatLevelPercent (c.percent), juce::String (c.text)) << c.percent;
}

TEST (LevelHelpers, GainToPercentInvertsTheScale)
{
    // A negative gain maps to 0 % and a gain above 1 maps to 100 %; 0.25 is 0.5 squared, so it
    // maps to 50 %.
    EXPECT_DOUBLE_EQ (gainToPercent (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (gainToPercent (0.25), 50.0);
    EXPECT_DOUBLE_EQ (gainToPercent (4.0), 100.0);
    for (double p : { 1.0, 12.5, 50.0, 80.0, 100.0 })
        EXPECT_NEAR (gainToPercent (std::pow (p / 100.0, 2.0)), p, 1e-9);
}

TEST (LevelHelpers, MicLevelUnitSaysDbfsUntilTheMicrophoneIsCalibrated)
{
    struct Case { const char* calibratedUnit; const char* uncalibrated; };
    // Uncalibrated, every dB or dB SPL form becomes dBFS, and a weighting suffix such as (A) is
    // kept after it.
    const Case cases[] = {
        { "dBSPL", "dBFS" }, { "dB SPL", "dBFS" }, { "dB", "dBFS" },
        { "dB(A)", "dBFS(A)" }, { "dB(C)", "dBFS(C)" }, { "dB(Z)", "dBFS(Z)" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (micLevelUnit (true, c.calibratedUnit), c.calibratedUnit);
        EXPECT_EQ (micLevelUnit (false, c.calibratedUnit), c.uncalibrated) << c.calibratedUnit;
    }
}

TEST (BandCentreFrequencies, ThirtyOneBandsAreTheIsoTable)
{
    const auto f = bandCentreFrequencies (31);
    ASSERT_EQ (f.size(), 31u);
    EXPECT_EQ (f.front(), 20.0f);
    EXPECT_EQ (f[2], 31.5f);
    EXPECT_EQ (f[5], 63.0f);
    EXPECT_EQ (f[12], 315.0f);
    EXPECT_EQ (f[17], 1000.0f);
    EXPECT_EQ (f.back(), 20000.0f);
    // Nominal third-octave steps: each within 4 % of 2^(1/3) times the last.
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_NEAR (f[i] / f[i - 1], std::cbrt (2.0), 0.04 * std::cbrt (2.0)) << i;
}

TEST (BandCentreFrequencies, OtherCountsAreALogGrid)
{
    const auto f = bandCentreFrequencies (100);
    ASSERT_EQ (f.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR (f[(size_t) i], 20.0 * std::pow (1000.0, i / 99.0), 20.0 * std::pow (1000.0, i / 99.0) * 1e-5);
    EXPECT_NEAR (f.front(), 20.0f, 1e-4f);
    EXPECT_NEAR (f.back(), 20000.0f, 0.5f);
    EXPECT_TRUE (bandCentreFrequencies (0).empty());
}

TEST (CompensatePhaseDelay, AdvancesByTheDelaysPhaseAndWraps)
{
    std::vector<float> p { 180.0f, 170.0f };
    compensatePhaseDelay (p, 4000.0, 0.25); // d = 1000 Hz; 0.25 ms is 90 degrees at 1 kHz
    // Bin 0 is 0 Hz, so 180 only wraps to -180. Bin 1 is 1 kHz and gains 90 degrees: 170 + 90 =
    // 260, which wraps to -100.
    EXPECT_FLOAT_EQ (p[0], -180.0f);
    EXPECT_FLOAT_EQ (p[1], -100.0f);

    std::vector<float> q { -180.0f, 0.0f };
    compensatePhaseDelay (q, 4000.0, -0.25);
    EXPECT_FLOAT_EQ (q[0], -180.0f);
    EXPECT_FLOAT_EQ (q[1], -90.0f);

    // A zero or negative sample rate leaves the phases untouched.
    for (double fs : { 0.0, -48000.0 })
    {
        std::vector<float> r { 10.0f, 20.0f };
        compensatePhaseDelay (r, fs, 1.0);
        EXPECT_EQ (r, (std::vector<float> { 10.0f, 20.0f }));
    }
}

TEST (CompensatePhaseDelay, RemovesTheLagOfThatDelay)
{
    // A pure delay's phase, -360 f t, compensated by the same delay, is flat.
    const double fs = 48000.0, delayMs = 1.37;
    std::vector<float> p (513);
    for (size_t i = 0; i < p.size(); ++i)
    {
        // Bins are spaced fs / 2 / size, the same spacing the 4 kHz case uses (two bins give 1000
        // Hz steps), so the built lag matches what the helper removes.
        const double f = i * fs / 2.0 / p.size();
        p[i] = (float) std::remainder (-360.0 * f * delayMs / 1000.0, 360.0);
    }
    compensatePhaseDelay (p, fs, delayMs);
    for (float v : p)
        EXPECT_NEAR (std::remainder (v, 360.0f), 0.0f, 0.05f);
}

TEST (SmoothPhase, KeepsConstantsAndAveragesAcrossTheWrap)
{
    std::vector<float> flat (256, 42.0f);
    smoothPhase (flat, 48000.0, 1.0f / 3.0f);
    for (float v : flat)
        EXPECT_NEAR (v, 42.0f, 1e-3f);

    std::vector<float> wrap (256);
    for (size_t i = 0; i < wrap.size(); ++i)
        wrap[i] = (i % 2 == 0) ? 179.0f : -179.0f;
    const float first = wrap[0];
    smoothPhase (wrap, 48000.0, 1.0f / 3.0f);
    EXPECT_EQ (wrap[0], first);
    for (size_t i = 1; i < wrap.size(); ++i)
        EXPECT_GT (std::abs (wrap[i]), 175.0f) << i;
}

TEST (SmoothPhase, ZeroWeightsAndShortCurvesLeaveValuesAlone)
{
    std::vector<float> p (64);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = (float) ((int) (i * 37) % 360 - 180);
    const auto original = p;
    const std::vector<float> zeros (64, 0.0f);
    // All-zero weights leave every value unchanged, as do curves of one to three points and a zero
    // smoothing width below.
    smoothPhase (p, 48000.0, 1.0f, &zeros);
    EXPECT_EQ (p, original);

    for (size_t n = 1; n <= 3; ++n)
    {
        std::vector<float> s (n, 90.0f);
        s.back() = -90.0f;
        const auto copy = s;
        smoothPhase (s, 48000.0, 1.0f);
        EXPECT_EQ (s, copy);
    }

    std::vector<float> q (original);
    smoothPhase (q, 48000.0, 0.0f);
    EXPECT_EQ (q, original);
}
