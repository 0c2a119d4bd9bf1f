#include "core/DspCommon.h"
#include "core/ExpSweep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The sweep of ExpSweep::generate evaluated in continuous time, delayed by 'delay' samples and
// scaled by 'gain': an exact fractional delay, independent of the code under test.
std::vector<float> delayedSweepRecording (const ExpSweep& s, double delay, double gain, int tailSamples)
{
    const int n = (int) s.sweep.size();
    const double L = s.durationSeconds / std::log (s.f2 / s.f1);
    std::vector<float> rec ((size_t) (n + tailSamples), 0.0f);
    for (int i = 0; i < (int) rec.size(); ++i)
    {
        const double t = i - delay;   // in samples
        if (t >= 0.0 && t <= n - 1)
            rec[(size_t) i] = (float) (gain * std::sin (2.0 * pi * s.f1 * L * (std::exp (t / (s.sampleRate * L)) - 1.0)));
    }
    return rec;
}

// Where a parabola through |h| puts the peak of the ideal deconvolved impulse delayed by a fraction
// 'frac' of a sample: the refinement's known value for a band-limited peak. The ideal response is
// flat from f1 to f2, except the inverse filter's 5 ms raised-cosine start, which shades the top of
// the band where the inverse plays it (u samples from its start at frequency f2 e^(-u / (sr L))).
double parabolaOnIdealResponse (double frac, const ExpSweep& s)
{
    const double sr = s.sampleRate;
    const double L = s.durationSeconds / std::log (s.f2 / s.f1);
    const double fade = std::min ((double) s.sweep.size() / 8, std::floor (0.005 * sr));
    const auto h = [&] (double n)
    {
        const int steps = 200000;
        const double df = (s.f2 - s.f1) / steps;
        double sum = 0.0;
        for (int i = 0; i < steps; ++i)
        {
            const double f = s.f1 + (i + 0.5) * df;
            const double u = sr * L * std::log (s.f2 / f);
            const double a = u < fade ? 0.5 * (1.0 - std::cos (pi * u / fade)) : 1.0;
            sum += a * std::cos (2.0 * pi * f * (n - frac) / sr) * df;
        }
        return sum;
    };
    const double a = std::abs (h (-1.0)), b = std::abs (h (0.0)), c = std::abs (h (1.0));
    return 0.5 * (a - c) / (a - 2.0 * b + c);
}
} // namespace

TEST (ExpSweepTest, ZeroLengthGivesSixteenSamples)
{
    const auto s = ExpSweep::generate (48000.0, 0, 20.0, 20000.0);
    EXPECT_EQ (s.sweep.size(), 16u);
    EXPECT_EQ (s.inverse.size(), 16u);
}

TEST (ExpSweepTest, SweepAndInverseFollowTheirClosedForms)
{
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
    {
        const auto s = ExpSweep::generate (sr, 1000, 20.0, 20000.0);
        const int n = (int) sr;
        ASSERT_EQ ((int) s.sweep.size(), n);
        ASSERT_EQ ((int) s.inverse.size(), n);
        EXPECT_DOUBLE_EQ (s.durationSeconds, 1.0);
        EXPECT_DOUBLE_EQ (s.sampleRate, sr);

        const double L = 1.0 / std::log (1000.0);
        EXPECT_EQ (s.sweep[0], 0.0f);
        EXPECT_EQ (s.inverse[(size_t) n - 1], 0.0f);

        // Instantaneous frequency f1 e^(t/L): a zero crossing spacing check at the end (about 20 kHz).
        for (const int i : { 1, n / 3, n / 2, n - 2, n - 1 - (int) (0.002 * sr), n - 1 - (int) (0.004 * sr) })
        {
            const double t = i / sr;
            EXPECT_NEAR (s.sweep[(size_t) i], std::sin (2.0 * pi * 20.0 * L * (std::exp (t / L) - 1.0)), 2e-4);
            // The inverse is the reversed sweep weighted by e^(t/L) / N ...
            const int j = n - 1 - i;
            const double weighted = s.sweep[(size_t) i] * std::exp (t / L) / n;
            // ... faded in over its first 5 ms, where it would otherwise start with a jump.
            const int fade = (int) (0.005 * sr);
            const double gain = j < fade ? 0.5 * (1.0 - std::cos (pi * j / fade)) : 1.0;
            EXPECT_NEAR (s.inverse[(size_t) j], weighted * gain, 2e-6);
        }
        EXPECT_EQ (s.inverse[0], 0.0f);
    }
}

TEST (ExpSweepTest, DeconvolutionFindsDelayAndGain)
{
    struct Case { double sr; int lengthMs; double delay; double gain; };
    const Case cases[] = {
        { 48000.0, 1000, 0.0, 1.0 },
        { 48000.0, 1000, 137.0, 0.5 },
        { 44100.0, 500, 2000.0, -0.25 },
        { 96000.0, 2000, 480.0, 2.0 },
        { 48000.0, 1000, 137.5, 0.5 },
        { 48000.0, 1000, 240.3, 0.7 },
        { 44100.0, 2000, 55.8, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, " << c.lengthMs << " ms, delay " << c.delay);
        const auto s = ExpSweep::generate (c.sr, c.lengthMs, 20.0, 20000.0);
        const int tail = (int) (0.5 * c.sr);
        const auto reference = deconvolveSweep (delayedSweepRecording (s, 0.0, 1.0, tail), s);
        const auto d = deconvolveSweep (delayedSweepRecording (s, c.delay, c.gain, tail), s);
        ASSERT_TRUE (d.valid);
        EXPECT_EQ (d.sampleRate, c.sr);
        EXPECT_EQ (velq::dsp::nextPowerOfTwo ((int64_t) d.impulse.size()), (int) d.impulse.size());
        EXPECT_GE ((int) d.impulse.size(), (int) s.inverse.size() + (int) s.sweep.size() + tail - 1);

        // A path without delay peaks at index N - 1; the delay moves it by exactly that much.
        // Between samples the parabola has a known bias (none at whole and half samples): the
        // refined peak must match the parabola through the ideal band-limited impulse.
        const double whole = std::round (c.delay);
        const double frac = c.delay - whole;
        const double expected = (double) s.sweep.size() - 1.0 + whole + (frac == 0.0 ? 0.0 : parabolaOnIdealResponse (frac, s));
        EXPECT_NEAR (d.peakPosition, expected, 0.01);
        if (frac == 0.0 || frac == 0.5)
        {
            EXPECT_NEAR (d.peakPosition, (double) s.sweep.size() - 1.0 + c.delay, 0.01);
        }

        // Gain and polarity: linear in the recording.
        if (frac == 0.0)
        {
            EXPECT_NEAR (d.impulse[(size_t) d.peakIndex] / reference.impulse[(size_t) reference.peakIndex], c.gain,
                         1e-3 * std::abs (c.gain));
        }
    }
}

TEST (ExpSweepTest, RecordingShorterThanTheSweepIsRefused)
{
    const auto s = ExpSweep::generate (48000.0, 500, 20.0, 20000.0);
    std::vector<float> rec (s.sweep.begin(), s.sweep.end());

    const auto exact = deconvolveSweep (rec, s);
    EXPECT_TRUE (exact.valid);
    EXPECT_EQ (exact.peakIndex, (int) s.sweep.size() - 1);

    rec.pop_back();
    const auto shortOne = deconvolveSweep (rec, s);
    EXPECT_FALSE (shortOne.valid);
    EXPECT_TRUE (shortOne.impulse.empty());
    EXPECT_EQ (shortOne.sampleRate, 48000.0);

    ExpSweep noInverse = s;
    noInverse.inverse.clear();
    EXPECT_FALSE (deconvolveSweep (std::vector<float> (s.sweep.size() + 10, 0.5f), noInverse).valid);
}

TEST (ExpSweepTest, PeakSearchTakesTheFirstOfEqualMagnitudesAndRefinesByParabola)
{
    const float tie[] = { 0.1f, -0.8f, 0.3f, 0.8f, 0.2f };
    EXPECT_EQ (velq::dsp::absPeakIndex (tie, 5), 1);

    // Samples of the parabola -(x - 2.3)^2 + 5 (all positive) give back its vertex exactly.
    float parabola[5];
    for (int i = 0; i < 5; ++i)
        parabola[i] = (float) (5.0 - (i - 2.3) * (i - 2.3));
    EXPECT_NEAR (velq::dsp::refinePeak (parabola, 5, 2), 2.3, 1e-5);
    // No refinement at the ends or on a flat top.
    EXPECT_EQ (velq::dsp::refinePeak (parabola, 5, 0), 0.0);
    EXPECT_EQ (velq::dsp::refinePeak (parabola, 5, 4), 4.0);
    const float flat[] = { 1.0f, 1.0f, 1.0f };
    EXPECT_EQ (velq::dsp::refinePeak (flat, 3, 1), 1.0);

    // A periodic signal: the ends are neighbours, so peaks there refine across the wrap.
    for (const double vertex : { -0.3, 0.2, 4.4 })
    {
        float periodic[5];
        for (int i = 0; i < 5; ++i)
        {
            const double d = std::remainder (i - vertex, 5.0);
            periodic[i] = (float) (5.0 - d * d);
        }
        const int p = velq::dsp::absPeakIndex (periodic, 5);
        EXPECT_NEAR (velq::dsp::refineCircularPeak (periodic, 5, p), vertex, 1e-5) << vertex;
    }
}
