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

} // namespace

TEST (ExpSweepTest, ZeroLengthGivesSixteenSamples)
{
    const auto s = ExpSweep::generate (48000.0, 0, 20.0, 20000.0);
    EXPECT_EQ (s.sweep.size(), 16u);
    EXPECT_EQ (s.inverse.size(), 16u);
}

TEST (ExpSweepTest, SweepAndInverseFollowTheirClosedForms)
{
    // Without a start fade (the time-alignment sweep) and with the distortion sweep's one octave.
    for (const double startOctaves : { 0.0, 1.0 })
        for (const double sr : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, start fade " << startOctaves << " octaves");
            const auto s = ExpSweep::generate (sr, 1000, 20.0, 20000.0, startOctaves);
            const int n = (int) sr;
            ASSERT_EQ ((int) s.sweep.size(), n);
            ASSERT_EQ ((int) s.inverse.size(), n);
            EXPECT_DOUBLE_EQ (s.durationSeconds, 1.0);
            EXPECT_DOUBLE_EQ (s.sampleRate, sr);

            // Raised-cosine fades: in over the time the sweep takes to rise by startOctaves, out over
            // the time it takes from 19.6 to 20 kHz.
            const double L = 1.0 / std::log (1000.0);
            const int fadeIn = (int) (sr * L * std::log (2.0) * startOctaves);
            const int fadeOut = (int) (sr * L * std::log (20000.0 / 19600.0));
            const auto envelope = [&] (int i)
            {
                double g = 1.0;
                if (i < fadeIn)
                    g *= 0.5 * (1.0 - std::cos (pi * i / fadeIn));
                if (i >= n - fadeOut)
                    g *= 0.5 * (1.0 + std::cos (pi * (i - (n - fadeOut)) / fadeOut));
                return g;
            };
            EXPECT_EQ (s.sweep[0], 0.0f);

            for (const int i : { 1, fadeIn / 3, fadeIn / 2, fadeIn + 5, n / 3, n / 2, n - 1 - fadeOut - 3,
                                 n - fadeOut + fadeOut / 4, n - fadeOut / 2, n - 2, n - 1 })
            {
                SCOPED_TRACE (i);
                const double t = i / sr;
                const double expected = envelope (i) * std::sin (2.0 * pi * 20.0 * L * (std::exp (t / L) - 1.0));
                EXPECT_NEAR (s.sweep[(size_t) i], expected, 2e-4);
                // The inverse is the reversed (faded) sweep weighted by e^(t/L) / N.
                EXPECT_NEAR (s.inverse[(size_t) (n - 1 - i)], expected * std::exp (t / L) / n, 2e-4 * std::exp (t / L) / n);
            }

            // Faded down to nothing, the inverse starts without a jump.
            float largest = 0.0f;
            for (float v : s.inverse)
                largest = std::max (largest, std::abs (v));
            EXPECT_LT (std::abs (s.inverse[0]), 1e-3f * largest);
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

        // A path without delay peaks at index N - 1; the delay moves it by exactly that much,
        // between samples too.
        EXPECT_NEAR (d.peakPosition, (double) s.sweep.size() - 1.0 + c.delay, 0.01);
        EXPECT_LE (std::abs (d.peakIndex - d.peakPosition), 0.501);
        EXPECT_EQ (d.peakValue < 0.0f, c.gain < 0.0);

        // Gain and polarity: linear in the recording.
        if (c.delay == std::round (c.delay))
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

TEST (ExpSweepTest, PeakSearchTakesTheFirstOfEqualMagnitudes)
{
    const float tie[] = { 0.1f, -0.8f, 0.3f, 0.8f, 0.2f };
    EXPECT_EQ (velq::dsp::absPeakIndex (tie, 5), 1);
}

// The inverse filter's spectrum is kept between calls: another sweep of the same length, or a
// sweep whose inverse filter was changed, must not be deconvolved with the one kept.
TEST (ExpSweepTest, DeconvolutionNeverUsesTheSpectrumOfAnotherSweep)
{
    const auto a = ExpSweep::generate (48000.0, 500, 20.0, 20000.0);
    const auto b = ExpSweep::generate (48000.0, 500, 100.0, 10000.0);
    auto louder = a;
    for (auto& v : louder.inverse)
        v *= 2.0f;
    const auto recording = delayedSweepRecording (a, 12.0, 0.5, 4800);

    const auto first = deconvolveSweep (recording, a);
    const auto withB = deconvolveSweep (recording, b);
    const auto withLouder = deconvolveSweep (recording, louder);
    const auto again = deconvolveSweep (recording, a);

    ASSERT_TRUE (first.valid && withB.valid && withLouder.valid && again.valid);
    EXPECT_EQ (again.impulse, first.impulse);
    EXPECT_NE (withB.impulse, first.impulse);
    EXPECT_NEAR (withLouder.impulse[(size_t) first.peakIndex], 2.0f * first.impulse[(size_t) first.peakIndex],
                 1e-4f * std::abs (first.impulse[(size_t) first.peakIndex]));
}
