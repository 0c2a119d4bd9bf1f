#include "core/SweepDistortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace
{
// Plays the sweep at 'level' through a memoryless system (silence after the sweep) and analyses
// the recording.
DistortionResult measure (const ExpSweep& s, float level, const std::function<double (double)>& system,
                          float noiseRms = 0.0f)
{
    std::vector<float> rec (s.sweep.size() + (size_t) (0.5 * s.sampleRate), 0.0f);
    std::mt19937 rng (1234);
    std::normal_distribution<float> noise (0.0f, noiseRms);
    for (size_t i = 0; i < rec.size(); ++i)
    {
        const double y = i < s.sweep.size() ? system (level * s.sweep[i]) : 0.0;
        rec[i] = (float) y + (noiseRms > 0.0f ? noise (rng) : 0.0f);
    }
    const auto d = deconvolveSweep (rec, s);
    EXPECT_TRUE (d.valid);
    return analyseSweepDistortion (d, s);
}

void expectConsistent (const DistortionResult& r)
{
    const auto n = r.freqs.size();
    for (const auto* v : { &r.thdPct, &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct })
        EXPECT_EQ (v->size(), n);
    for (size_t i = 1; i < n; ++i)
        EXPECT_LT (r.freqs[i - 1], r.freqs[i]);
    if (n > 0)
    {
        EXPECT_EQ (r.firstHz, r.freqs.front());
        EXPECT_EQ (r.lastHz, r.freqs.back());
    }
    EXPECT_EQ (r.ok, n >= 5);

    // The points marked as read by the summary are the ones its values come from.
    ASSERT_EQ (r.pointUse.size(), n);
    float worst = 0.0f, from = 0.0f;
    for (size_t i = 0; i < n; ++i)
        if (r.pointUse[i] == DistortionPointUse::summarised)
        {
            from = from == 0.0f ? r.freqs[i] : from;
            if (r.thdPct[i] <= 100.0f)
                worst = std::max (worst, r.thdPct[i]);
        }
    EXPECT_EQ (r.worstThdPct, worst);
    EXPECT_EQ (r.representativeFromHz, from);
}
} // namespace

TEST (SweepDistortionTest, PolynomialSystemGivesItsHarmonicLevels)
{
    // y = x + a x^2 + b x^3 with x = A sin(phi): the fundamental is A + 3 b A^3 / 4, the 2nd
    // harmonic a A^2 / 2 and the 3rd b A^3 / 4. The sweep stops at 6 kHz so that no harmonic aliases.
    // The DC part of a x^2 (a A^2 / 2) is taken out as an interface's input coupling would.
    struct Case { double sr; int lengthMs; float level; double a; double b; };
    const Case cases[] = {
        { 48000.0, 2000, 0.5f, 0.1, 0.05 },
        { 48000.0, 4000, 0.25f, 0.2, 0.0 },
        { 44100.0, 2000, 0.8f, 0.0, 0.1 },
        { 96000.0, 1000, 0.5f, 0.05, -0.08 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, " << c.lengthMs << " ms, a " << c.a << ", b " << c.b);
        const auto s = ExpSweep::generate (c.sr, c.lengthMs, 20.0, 6000.0);
        const double dc = c.a * c.level * c.level / 2.0;
        const auto r = measure (s, c.level, [&] (double x) { return x + c.a * x * x - dc + c.b * x * x * x; });
        expectConsistent (r);
        ASSERT_TRUE (r.ok);

        const double A = c.level;
        const double fundamental = A + 0.75 * c.b * A * A * A;
        const double h2 = 100.0 * std::abs (c.a) * A * A / 2.0 / fundamental;
        const double h3 = 100.0 * std::abs (c.b) * A * A * A / 4.0 / fundamental;
        const double thd = std::hypot (h2, h3);

        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            if (r.freqs[i] < 5.0 * s.f1)
                continue;   // the sweep's abrupt onset reads as harmonics near f1

            SCOPED_TRACE (r.freqs[i]);
            EXPECT_NEAR (r.h2Pct[i], h2, 0.02 * h2 + 0.01);
            EXPECT_NEAR (r.h3Pct[i], h3, 0.02 * h3 + 0.01);
            EXPECT_NEAR (r.thdPct[i], thd, 0.02 * thd);
            EXPECT_LT (r.h4Pct[i], 0.02 * thd);
            EXPECT_LT (r.h5Pct[i], 0.02 * thd);
            ++checked;
        }
        EXPECT_GT (checked, 30);
        EXPECT_GE (r.worstThdPct, 0.98 * thd);
        EXPECT_LE (r.worstThdPct, 100.0f);
        EXPECT_GT (r.worstThdHz, 0.0f);
        EXPECT_GT (r.representativeFromHz, 0.0f);
    }
}

TEST (SweepDistortionTest, NeighbouringHarmonicWindowsDoNotLeakIntoEachOther)
{
    // x + c T9(x) with x = sin(phi) adds a pure 9th harmonic of level c: T9(sin phi) = sin(9 phi).
    // With a short sweep the 9th and 10th harmonic responses lie only 10 ms apart; a window wider
    // than half that reads the 9th harmonic's response a second time as the 10th (and the 8th).
    // f2 = 4 kHz at 96 kHz keeps the 9th harmonic below Nyquist.
    const auto s = ExpSweep::generate (96000.0, 500, 20.0, 4000.0);
    const double c = 0.02;
    const auto t9 = [] (double x)
    {
        double t0 = 1.0, t1 = x;
        for (int k = 2; k <= 9; ++k)
        {
            const double t2 = 2.0 * x * t1 - t0;
            t0 = t1;
            t1 = t2;
        }
        return t1;
    };
    const auto r = measure (s, 1.0f, [&] (double x) { return x + c * t9 (x); });
    expectConsistent (r);
    ASSERT_TRUE (r.ok);

    int checked = 0;
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        // Above f2 / 10 the 10th harmonic lies beyond what the inverse filter covers.
        if (r.freqs[i] < 150.0f || r.freqs[i] > 0.9 * s.f2 / 10.0)
            continue;
        SCOPED_TRACE (r.freqs[i]);
        EXPECT_NEAR (r.rubBuzzPct[i], 100.0 * c, 0.02 * 100.0 * c);
        EXPECT_LT (r.thdPct[i], 0.05 * 100.0 * c);
        ++checked;
    }
    EXPECT_GT (checked, 10);
}

TEST (SweepDistortionTest, HarmonicsAboveNyquistCountAsZero)
{
    // A strongly non-linear system on a full-band sweep: at the top of the grid the 6th to 10th
    // harmonics lie above the Nyquist frequency and must read 0, never beyond the spectra.
    for (const double sr : { 44100.0, 48000.0 })
    {
        const auto s = ExpSweep::generate (sr, 1000, 20.0, 20000.0);
        const auto r = measure (s, 0.7f, [] (double x) { return x + 0.3 * std::pow (x, 7.0) + 0.1 * x * x; });
        expectConsistent (r);
        int aboveNyquist = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            if (6.0 * r.freqs[i] < sr / 2.0)
                continue;
            EXPECT_EQ (r.rubBuzzPct[i], 0.0f) << r.freqs[i];
            ++aboveNyquist;
        }
        EXPECT_GT (aboveNyquist, 0);
    }
}

TEST (SweepDistortionTest, LinearSystemShowsNoDistortion)
{
    for (const double sr : { 44100.0, 48000.0 })
    {
        const auto s = ExpSweep::generate (sr, 2000, 20.0, 20000.0);
        const auto r = measure (s, 0.5f, [] (double x) { return -0.8 * x; });
        expectConsistent (r);
        ASSERT_TRUE (r.ok);
        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            if (r.freqs[i] < 5.0 * s.f1)
                continue;   // the sweep's abrupt onset reads as harmonics near f1
            EXPECT_LT (r.thdPct[i], 0.01f) << r.freqs[i];
            EXPECT_LT (r.rubBuzzPct[i], 0.01f) << r.freqs[i];
            ++checked;
        }
        EXPECT_GT (checked, 50);
    }
}

TEST (SweepDistortionTest, ThdAbove100PercentStaysInTheCurvesButIsNeverTheWorst)
{
    // x + 0.6 (T2 + T3 + T4 + T5)(x) at full level: each of H2..H5 is 60 %, THD 120 %, while the
    // linear response stays the largest peak. f2 = 4 kHz keeps the 5th harmonic below Nyquist.
    const auto s = ExpSweep::generate (48000.0, 2000, 20.0, 4000.0);
    const auto r = measure (s, 1.0f, [] (double x)
    {
        double t0 = 1.0, t1 = x, sum = 0.0;
        for (int k = 2; k <= 5; ++k)
        {
            const double t2 = 2.0 * x * t1 - t0;
            t0 = t1;
            t1 = t2;
            sum += t2;
        }
        return x + 0.6 * sum;
    });
    expectConsistent (r);
    ASSERT_TRUE (r.ok);
    int above = 0;
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        if (r.freqs[i] < 5.0 * s.f1 || r.freqs[i] > 0.9 * s.f2 / 5.0)
            continue;   // clear of the sweep's onset and of the band edge of the 5th harmonic
        EXPECT_NEAR (r.thdPct[i], 120.0f, 2.4f) << r.freqs[i];
        if (r.thdPct[i] > 100.0f)
            ++above;
    }
    EXPECT_GT (above, 30);
    EXPECT_LE (r.worstThdPct, 100.0f);
}

TEST (SweepDistortionTest, SilenceAndNarrowSweepsGiveEmptyResults)
{
    const auto s = ExpSweep::generate (48000.0, 1000, 20.0, 20000.0);
    const auto silent = measure (s, 0.0f, [] (double x) { return x; });
    EXPECT_FALSE (silent.ok);
    EXPECT_TRUE (silent.freqs.empty());

    // fTop = f2 / 5 = 24 Hz is not above 1.05 fLow: nothing to analyse, and not "too few points".
    const auto narrow = ExpSweep::generate (48000.0, 1000, 20.0, 120.0);
    const auto r = measure (narrow, 0.5f, [] (double x) { return x + 0.1 * x * x; });
    EXPECT_FALSE (r.ok);
    EXPECT_FALSE (r.tooFewPoints);
    EXPECT_TRUE (r.freqs.empty());

    EXPECT_FALSE (analyseSweepDistortion (DeconvolutionResult {}, s).ok);
}

TEST (SweepDistortionTest, SpectrumHelpersStayInRange)
{
    std::vector<float> x (100, 1.0f);
    EXPECT_TRUE (magnitudeSpectrum (x, 4, 4, 64).empty());     // 8 samples
    EXPECT_TRUE (magnitudeSpectrum (x, 0, 4, 64).empty());     // clipped at the start
    EXPECT_TRUE (magnitudeSpectrum (x, 99, 4, 64).empty());    // clipped at the end
    const auto m = magnitudeSpectrum (x, 50, 10, 64);
    ASSERT_EQ (m.size(), 33u);
    // A Hann window over 20 ones: the DC bin is the window's sum, sum of 0.5 (1 - cos(2 pi i / 19)) = 9.5.
    EXPECT_NEAR (m[0], 9.5f, 1e-4f);

    const std::vector<float> spectrum { 0.0f, 1.0f, 3.0f, 2.0f, 5.0f };
    EXPECT_EQ (spectrumPeakAt (spectrum, 10.0, 10.0), 3.0f);    // bins 1 and 2
    EXPECT_EQ (spectrumPeakAt (spectrum, 25.0, 10.0), 3.0f);    // bins 2 and 3
    EXPECT_EQ (spectrumPeakAt (spectrum, 5.0, 10.0), 0.0f);     // bin 0
    EXPECT_EQ (spectrumPeakAt (spectrum, 40.0, 10.0), 0.0f);    // last bin has no neighbour
    EXPECT_EQ (spectrumPeakAt (spectrum, 1e30, 10.0), 0.0f);
    EXPECT_EQ (spectrumPeakAt (spectrum, std::nan (""), 10.0), 0.0f);
    EXPECT_EQ (spectrumPeakAt (spectrum, 10.0, 0.0), 0.0f);
    EXPECT_EQ (spectrumPeakAt ({ 1.0f }, 10.0, 10.0), 0.0f);
}

TEST (SweepDistortionTest, EachOrderGetsTheWindowItsNeighboursAllow)
{
    // The worked example: a 2 s sweep at 48 kHz keeps the 30 ms (1440-sample) window for the
    // linear response and every THD harmonic up to the 4th.
    {
        const auto w = sweepAnalysisHalfWidths (ExpSweep::generate (48000.0, 2000, 20.0, 20000.0));
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ (w[(size_t) k], 1440) << k;
    }
    // A 4 s sweep has room for the full window at every order and for the noise stretch.
    {
        const auto w = sweepAnalysisHalfWidths (ExpSweep::generate (48000.0, 4000, 20.0, 20000.0));
        for (int k = 1; k <= 11; ++k)
            EXPECT_EQ (w[(size_t) k], 1440) << k;
    }

    for (const double sr : { 44100.0, 48000.0, 96000.0 })
        for (const int ms : { 500, 1000, 2000, 4000 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << ms << " ms");
            const auto s = ExpSweep::generate (sr, ms, 20.0, 20000.0);
            const double L = ms / 1000.0 / std::log (1000.0);
            const int standard = (int) (std::min (0.03, std::max (0.002, 0.45 * L * std::log (1.5))) * sr);
            // Positions before the linear response: orders 1 to 10, then the noise stretch at ln 12.
            const auto offset = [&] (int slot) { return (int) std::lround (std::log (slot == 11 ? 12.0 : (double) slot) * L * sr); };
            const auto w = sweepAnalysisHalfWidths (s);

            EXPECT_EQ (w[1], standard);
            EXPECT_EQ (w[2], standard);   // the 2nd harmonic always has the room
            for (int k = 2; k <= 11; ++k)
            {
                SCOPED_TRACE (k);
                const int gapBefore = offset (k) - offset (k - 1);
                EXPECT_LE (w[(size_t) k], standard);
                // No window reaches into its neighbour's ...
                EXPECT_LE (w[(size_t) k] + w[(size_t) (k - 1)], gapBefore);
                // ... and none is narrower than its fair share of the gaps either side.
                const int gapAfter = k < 11 ? offset (k + 1) - offset (k) : gapBefore;
                EXPECT_GE (w[(size_t) k], std::min (standard, std::min (gapBefore, gapAfter) / 2));
            }
            // The THD harmonics are never narrower than the Rub&Buzz orders after them.
            for (int k = 3; k <= 5; ++k)
                EXPECT_GE (w[(size_t) k], w[6]) << k;
        }
}

TEST (SweepDistortionTest, DistortionSweepOfALinearSystemReadsUnderATenthOfAPercent)
{
    // The distortion sweep fades in over 5-10 Hz and out over the top 2 % of the band, so neither
    // its start nor its end leaves false harmonics in the band it analyses: from 20 Hz up, or,
    // for the 1 s sweep whose responses lie too close for two periods of 20 Hz, from about 38 Hz.
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
        for (const int ms : { 1000, 2000, 4000 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << ms << " ms");
            const auto s = ExpSweep::distortionSweep (sr, ms);
            const auto r = measure (s, 0.5f, [] (double x) { return -0.8 * x; });
            expectConsistent (r);
            ASSERT_TRUE (r.ok);
            EXPECT_LE (r.firstHz, ms == 1000 ? 40.0f : 20.5f);
            EXPECT_LE (r.representativeFromHz, r.firstHz);
            int checked = 0;
            for (size_t i = 0; i < r.freqs.size(); ++i)
            {
                EXPECT_LT (r.thdPct[i], 0.05f) << r.freqs[i];
                EXPECT_LT (r.rubBuzzPct[i], 0.05f) << r.freqs[i];
                ++checked;
            }
            EXPECT_GE (checked, 75);
            EXPECT_LT (r.worstThdPct, 0.05f);
        }
}

TEST (SweepDistortionTest, DistortionSweepKeepsTheRateOfItsBand)
{
    // 20 Hz to 20 kHz takes the chosen length; the two octaves below add ln 4 / ln 1000 of it, and
    // the sweep reaches full level at 10 Hz, an octave below the analysed band.
    for (const int ms : { 1000, 2000, 4000 })
    {
        const auto s = ExpSweep::distortionSweep (48000.0, ms);
        EXPECT_EQ (s.f1, 5.0);
        EXPECT_EQ (s.f2, 20000.0);
        EXPECT_NEAR (s.timeConstant(), ms / 1000.0 / std::log (1000.0), 1e-3 * s.timeConstant());
        EXPECT_NEAR ((double) s.sweep.size(), std::lround (ms * std::log (4000.0) / std::log (1000.0)) * 48.0, 1.0);
        EXPECT_EQ (s.f1 * std::exp2 (s.startFadeOctaves), 10.0);
    }
}

TEST (SweepDistortionTest, ABrokenRecordingGivesNoNonFiniteValues)
{
    // A recording with a burst of NaN and infinite samples (a failing driver) must not turn into
    // curves or worst values that are not numbers.
    const auto s = ExpSweep::distortionSweep (48000.0, 1000);
    std::vector<float> rec (s.sweep.size() + 24000, 0.0f);
    for (size_t i = 0; i < s.sweep.size(); ++i)
        rec[i] = 0.5f * s.sweep[i];
    for (size_t i = 20000; i < 20100; ++i)
        rec[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto r = analyseSweepDistortion (deconvolveSweep (rec, s), s);
    expectConsistent (r);
    for (const auto* v : { &r.freqs, &r.thdPct, &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct })
        for (float x : *v)
            EXPECT_TRUE (std::isfinite (x));
    for (float x : { r.worstThdPct, r.worstThdHz, r.worstRubPct, r.worstRubHz, r.noiseFloorPct, r.firstHz, r.lastHz })
        EXPECT_TRUE (std::isfinite (x));
}
