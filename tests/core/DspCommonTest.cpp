#include <gtest/gtest.h>

#include "core/DspCommon.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A pulse band-limited to 0.45 of the sample rate, centred at t0 (samples), of peak
    'gain': a sum of cosines, flat to 0.35 with a raised-cosine roll-off above. */
double pulseAt (double t, double t0, double gain)
{
    constexpr int terms = 400;
    double sum = 0.0, norm = 0.0;
    for (int k = 0; k < terms; ++k)
    {
        const double f = 0.45 * (k + 0.5) / terms;   // cycles per sample
        const double w = f < 0.35 ? 1.0 : 0.5 * (1.0 + std::cos (pi * (f - 0.35) / 0.1));
        sum += w * std::cos (2.0 * pi * f * (t - t0));
        norm += w;
    }
    return gain * sum / norm;
}

std::vector<float> sampled (int n, const std::function<double (double)>& signal)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) signal (i);
    return x;
}

/** Position of the largest |signal| on a 1/1000-sample grid over [from, to]. */
double densePeak (const std::function<double (double)>& signal, double from, double to)
{
    double best = from, bestAbs = -1.0;
    for (double t = from; t <= to; t += 0.001)
        if (std::abs (signal (t)) > bestAbs)
        {
            bestAbs = std::abs (signal (t));
            best = t;
        }
    return best;
}
} // namespace

TEST (DspCommon, FindsBandLimitedPulsesBetweenSamplesOfEitherSign)
{
    for (int tenth = 0; tenth <= 9; ++tenth)
        for (double gain : { 1.0, -0.3 })
        {
            const double t0 = 100.0 + tenth / 10.0;
            const auto x = sampled (256, [&] (double t) { return pulseAt (t, t0, gain); });
            const auto peak = velq::dsp::findPeak (x.data(), (int) x.size());
            EXPECT_NEAR (peak.position, t0, 0.02) << t0 << " " << gain;
            EXPECT_EQ (peak.index, (int) std::lround (t0)) << t0;
            EXPECT_NEAR (peak.value, gain, 0.01 * std::abs (gain)) << t0 << " " << gain;
        }
}

TEST (DspCommon, ANarrowLobeBetweenSamplesBeatsTheBroaderLobeWithTheLargestSample)
{
    // A narrow positive arrival half way between two samples, then a broader negative
    // lobe whose largest sample is larger than any sample of the arrival.
    const auto signal = [] (double t)
    {
        const double d = (t - 52.45) / 0.95;
        return pulseAt (t, 50.5, 1.0) - 0.7 * std::exp (-0.5 * d * d);
    };
    const auto x = sampled (128, signal);
    const int raw = velq::dsp::absPeakIndex (x.data(), (int) x.size());
    ASSERT_LT (x[(size_t) raw], 0.0f) << "the fixture must put the largest sample on the later lobe";

    const auto peak = velq::dsp::findPeak (x.data(), (int) x.size());
    EXPECT_NEAR (peak.position, densePeak (signal, 40.0, 60.0), 0.02);
    EXPECT_GT (peak.value, 0.0f);
    EXPECT_NEAR (peak.value, signal (peak.position), 0.01);
}

TEST (DspCommon, PeakAtTheEdgesAndOfNothing)
{
    const auto empty = velq::dsp::findPeak (nullptr, 0);
    EXPECT_EQ (empty.index, 0);
    EXPECT_EQ (empty.value, 0.0f);

    const float first[] = { -1.0f, 0.2f, 0.0f, 0.0f };
    const auto atStart = velq::dsp::findPeak (first, 4);
    EXPECT_EQ (atStart.index, 0);
    EXPECT_LT (atStart.value, 0.0f);

    // Upsampling keeps the samples themselves at the whole positions.
    std::vector<float> y;
    const auto x = sampled (64, [] (double t) { return pulseAt (t, 30.3, 1.0); });
    velq::dsp::upsample (x.data(), 64, 20, 40, 8, y);
    ASSERT_EQ (y.size(), 161u);
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ (y[(size_t) i * 8], x[(size_t) (20 + i)]);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR (y[i], pulseAt (20.0 + (double) i / 8.0, 30.3, 1.0), 0.005) << i;
}

TEST (DspCommon, FastAtan2AndLog2FollowTheLibraryOverEveryQuadrantAndDecade)
{
    // Every quadrant, the axes and both octants of each, at several magnitudes.
    for (int i = 0; i < 720; ++i)
    {
        const double angle = -pi + (i + 0.5) * pi / 360.0;
        for (const float r : { 1e-12f, 1e-3f, 1.0f, 7.5e5f })
        {
            const float y = r * (float) std::sin (angle), x = r * (float) std::cos (angle);
            EXPECT_NEAR (velq::dsp::fastAtan2 (y, x), std::atan2 (y, x), 2e-6) << x << " " << y;
        }
    }
    for (const auto& [y, x] : std::vector<std::pair<float, float>> { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f },
                                                                     { 0.0f, -1.0f }, { -0.0f, -1.0f }, { 0.0f, 0.0f } })
        EXPECT_NEAR (velq::dsp::fastAtan2 (y, x), std::atan2 (y, x), 2e-6) << x << " " << y;

    for (float v = 1e-20f; v < 1e20f; v *= 3.7f)
        EXPECT_NEAR (velq::dsp::fastLog2 (v), std::log2 (v), 1e-5) << v;
}

TEST (DspCommon, FastExp2IsCloseOverTheWholeFloatRangeAndLimitedOutsideIt)
{
    double worst = 0.0;
    for (float x = -126.0f; x <= 127.0f; x += 0.0137f)
        worst = std::max (worst, std::abs ((double) velq::dsp::fastExp2 (x) / std::exp2 ((double) x) - 1.0));
    EXPECT_LT (worst, 5e-7);

    // Whole powers exactly; beyond the range the nearest end, never 0 or infinity.
    for (int n : { -126, -60, -1, 0, 1, 10, 127 })
        EXPECT_EQ (velq::dsp::fastExp2 ((float) n), std::ldexp (1.0f, n)) << n;
    EXPECT_EQ (velq::dsp::fastExp2 (-1000.0f), std::ldexp (1.0f, -126));
    EXPECT_EQ (velq::dsp::fastExp2 (1000.0f), std::ldexp (1.0f, 127));
    // 10^(dB / 10) for levels a spectrum holds.
    for (float db : { -200.0f, -96.3f, 0.0f, 12.5f })
        EXPECT_NEAR (velq::dsp::fastExp2 (db * 0.332192809f) / std::pow (10.0, db / 10.0), 1.0, 1e-6) << db;
}
