#include "panels/verify/ToneDistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Half a second of a sum of sines (frequency, amplitude, phase) plus white noise of an RMS.
std::vector<float> tones (double sr, const std::vector<std::array<double, 3>>& parts, double noiseRms = 0.0)
{
    const int n = (int) (0.5 * sr);
    std::vector<float> x ((size_t) n);
    std::mt19937 rng (5);
    std::normal_distribution<double> noise (0.0, 1.0);
    for (int i = 0; i < n; ++i)
    {
        double v = noiseRms > 0.0 ? noiseRms * noise (rng) : 0.0;
        for (const auto& p : parts)
            v += p[1] * std::sin (twoPi * p[0] * (i + 777) / sr + p[2]);
        x[(size_t) i] = (float) v;
    }
    return x;
}
} // namespace

TEST (ToneDistortionTest, HarmonicsOfAKnownSignal)
{
    // Harmonics 2 and 3 at 1.5 % and 0.4 % of a 0.25 tone; the rest absent.
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
        for (const double f : { 50.0, 1000.0, 3217.0 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << f << " Hz");
            const auto x = tones (sr, { { f, 0.25, 0.1 }, { 2 * f, 0.25 * 0.015, 1.0 }, { 3 * f, 0.25 * 0.004, 2.0 } });
            const auto r = analyseToneDistortion (x.data(), (int) x.size(), sr, ToneMode::thd, (float) f, 60.0f);
            ASSERT_TRUE (r.hasSignal);
            // Harmonics up to half the sample rate, at most the 10th.
            ASSERT_EQ ((int) r.rows.size(), std::min (10, (int) std::floor (sr / 2.0 / f)) - 1);
            EXPECT_NEAR (r.rows[0].percent, 1.5f, 0.01f);
            EXPECT_NEAR (r.rows[1].percent, 0.4f, 0.005f);
            EXPECT_EQ (r.rows[0].order, 2);
            EXPECT_FLOAT_EQ (r.rows[0].frequency, (float) (2 * f));
            EXPECT_NEAR (r.rows[0].levelDb, 20.0 * std::log10 (0.015), 0.02);
            for (size_t k = 2; k < r.rows.size(); ++k)
                EXPECT_LT (r.rows[k].percent, 0.001f) << r.rows[k].order;
            EXPECT_NEAR (r.totalPercent, std::hypot (1.5, 0.4), 0.01);
        }
}

TEST (ToneDistortionTest, HarmonicsStopAtHalfTheSampleRate)
{
    // 12 kHz at 48 kHz: only H2 (24 kHz, exactly at Nyquist, still counts); 16 kHz: none, THD 0.
    const auto twelve = tones (48000.0, { { 12000.0, 0.25, 0.0 } });
    const auto r12 = analyseToneDistortion (twelve.data(), (int) twelve.size(), 48000.0, ToneMode::thd, 12000.0f, 60.0f);
    ASSERT_EQ (r12.rows.size(), 1u);
    EXPECT_EQ (r12.rows[0].order, 2);

    const auto sixteen = tones (48000.0, { { 16000.0, 0.25, 0.0 } });
    const auto r16 = analyseToneDistortion (sixteen.data(), (int) sixteen.size(), 48000.0, ToneMode::thd, 16000.0f, 60.0f);
    EXPECT_TRUE (r16.hasSignal);
    EXPECT_TRUE (r16.rows.empty());
    EXPECT_EQ (r16.totalPercent, 0.0f);
    EXPECT_EQ (toneDistortionSummary (ToneMode::thd, r16), "THD = 0.000%  |  -240.0 dB");
}

TEST (ToneDistortionTest, ACleanTwoToneSignalHasNoIntermodulation)
{
    // The old sideband window, half a percent of the sideband's frequency, reaches the high
    // tone when the low tone is close to it: 20 Hz from 7 kHz the first sideband's window held
    // the whole high tone. Each sideband is now read within half the spacing of its own frequency.
    struct Case { double sr; double low, high; };
    const Case cases[] = { { 48000.0, 60.0, 7000.0 }, { 48000.0, 20.0, 7000.0 }, { 44100.0, 20.0, 20000.0 },
                           { 96000.0, 60.0, 1000.0 }, { 48000.0, 250.0, 1000.0 }, { 44100.0, 300.0, 1000.0 },
                           { 48000.0, 100.0, 15000.0 }, { 96000.0, 1000.0, 7000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, " << c.low << " / " << c.high);
        const auto x = tones (c.sr, { { c.low, 0.2, 0.3 }, { c.high, 0.05, 1.1 } });
        const auto r = analyseToneDistortion (x.data(), (int) x.size(), c.sr, ToneMode::imd, (float) c.high, (float) c.low);
        ASSERT_TRUE (r.hasSignal);
        ASSERT_EQ (r.rows.size(), 4u);
        EXPECT_LT (r.totalPercent, 0.01f);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ (r.rows[(size_t) k].frequency, (float) (c.high + (k + 1) * c.low));
    }

    // The old window: at 20 Hz spacing it counts the high tone as the first sideband.
    const auto x = tones (48000.0, { { 20.0, 0.2, 0.3 }, { 7000.0, 0.05, 1.1 } });
    const auto s = toneSpectrum (x.data(), (int) x.size(), 48000.0);
    EXPECT_GT (toneLevelAt (s, 7020.0), 0.5f * toneLevelAt (s, 7000.0));
}

TEST (ToneDistortionTest, SidebandsOfAKnownSignal)
{
    // Sidebands at 7000 +- 60 (1 % each) and 7000 + 120 only (0.5 %), against a 0.05 high tone.
    const double sr = 48000.0;
    const auto x = tones (sr, { { 60.0, 0.2, 0.0 }, { 7000.0, 0.05, 0.0 }, { 7060.0, 0.0005, 0.4 }, { 6940.0, 0.0005, 0.9 },
                                { 7120.0, 0.00025, 0.2 } });
    const auto r = analyseToneDistortion (x.data(), (int) x.size(), sr, ToneMode::imd, 7000.0f, 60.0f);
    ASSERT_EQ (r.rows.size(), 4u);
    EXPECT_NEAR (r.rows[0].percent, std::sqrt (2.0), 0.01);
    EXPECT_NEAR (r.rows[1].percent, 0.5, 0.005);
    EXPECT_LT (r.rows[2].percent, 0.005f);
    EXPECT_NEAR (r.totalPercent, std::sqrt (2.25), 0.01);

    // Sidebands beyond half the sample rate or at 20 Hz and below count as 0 but keep their rows.
    const auto y = tones (sr, { { 400.0, 0.2, 0.0 }, { 23500.0, 0.05, 0.0 }, { 1000.0, 0.001, 0.0 } });
    const auto top = analyseToneDistortion (y.data(), (int) y.size(), sr, ToneMode::imd, 23500.0f, 400.0f);
    ASSERT_EQ (top.rows.size(), 4u);
    EXPECT_FLOAT_EQ (top.rows[3].frequency, 25100.0f);
    EXPECT_LT (top.rows[3].percent, 0.01f);
}

TEST (ToneDistortionTest, SilenceOrAToneInTheNoiseIsNoSignal)
{
    const double sr = 48000.0;
    struct Case { const char* what; std::vector<std::array<double, 3>> parts; double noise; bool signal; };
    const Case cases[] = {
        { "silence", {}, 0.0, false },
        { "noise only", {}, 0.01, false },
        { "tone under the noise", { { 1000.0, 0.0005, 0.0 } }, 0.01, false },
        { "tone well above the noise", { { 1000.0, 0.05, 0.0 } }, 0.01, true },
    };
    for (const auto mode : { ToneMode::thd, ToneMode::imd })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << (mode == ToneMode::imd ? ", IMD" : ", THD"));
            const auto x = tones (sr, c.parts, c.noise);
            const auto r = analyseToneDistortion (x.data(), (int) x.size(), sr, mode, 1000.0f, 60.0f);
            EXPECT_EQ (r.hasSignal, c.signal);
            if (! c.signal)
            {
                EXPECT_TRUE (r.rows.empty());
                EXPECT_EQ (toneDistortionSummary (mode, r), mode == ToneMode::imd ? "IMD(SMPTE) = no signal" : "THD = no signal");
            }
        }
}

TEST (ToneDistortionTest, SummaryLine)
{
    ToneDistortionReading r;
    r.hasSignal = true;
    r.totalPercent = 0.316228f;
    EXPECT_EQ (toneDistortionSummary (ToneMode::thd, r), "THD = 0.316%  |  -50.0 dB");
    r.totalPercent = 2.5f;
    EXPECT_EQ (toneDistortionSummary (ToneMode::imd, r), "IMD(SMPTE) = 2.500%  |  -32.0 dB");
}
