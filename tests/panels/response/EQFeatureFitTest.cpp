// The smooth curve an EQ proposal reads a deviation's features from, against closed forms: a
// deviation shaped like one bump comes back as that bump less its price, noise alone makes no
// feature, and a curve's features stand out by what their saddles say.

#include "panels/response/EQFeatureFit.h"
#include "panels/response/ResponseMatching.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace EQRecommendation;

namespace
{
constexpr float d = velq::test::proposalBinWidth;
constexpr int n = velq::test::proposalBins;
constexpr double fs = 2.0 * n * (double) d;

/** The grid a proposal reads a deviation per bin at, over 20 Hz .. 20 kHz, no passband found. */
Grid gridOf (const std::vector<float>& deviation)
{
    return makeGrid (deviation, d, judgedSpan ({}, n, d), {}, fs);
}

/** The deviation (target - measured) of a peaking curve of the gain and Q at f0. */
std::vector<float> bumpDeviation (double f0, double gainDb, double q)
{
    std::vector<float> deviation ((size_t) n, 0.0f);
    for (size_t i = 1; i < deviation.size(); ++i)
        deviation[i] = (float) velq::test::peakingDb (f0, gainDb, q, (double) i * d, fs);
    return deviation;
}

double valueNear (const Grid& grid, const std::vector<double>& curve, double hz)
{
    return curve[pointNearest (grid, hz)];
}
} // namespace

// One bump of the fit's own shape at the fit's own frequencies comes back at its place, its
// height less what the price takes, and nothing elsewhere.
TEST (EQFeatureFit, ABumpComesBackLessItsPrice)
{
    struct Case { double hz, gainDb; } cases[] = { { 1000.0, 4.0 }, { 120.0, -3.0 }, { 6000.0, 2.5 } };
    for (const auto& c : cases)
    {
        const auto deviation = bumpDeviation (c.hz, c.gainDb, 1.5);
        const auto grid = gridOf (deviation);
        const auto smooth = smoothDeviation (grid, fs);
        ASSERT_EQ (smooth.size(), grid.judged());
        const auto extreme = (size_t) (c.gainDb > 0.0 ? std::max_element (smooth.begin(), smooth.end()) - smooth.begin()
                                                      : std::min_element (smooth.begin(), smooth.end()) - smooth.begin());
        EXPECT_NEAR (std::log2 (grid.hz[extreme] / c.hz), 0.0, 1.0 / 48.0) << c.hz;
        // The price shrinks it by 0.3 dB at most, and never turns or grows it.
        EXPECT_LE (std::abs (smooth[extreme]), std::abs (c.gainDb) + 1.0e-6) << c.hz;
        EXPECT_GE (std::abs (smooth[extreme]), std::abs (c.gainDb) - 0.3 - 0.02) << c.hz;
        EXPECT_GT (smooth[extreme] * c.gainDb, 0.0) << c.hz;
        // Three octaves away the bump has all but gone, and so has the fit.
        for (const double away : { c.hz / 8.0, c.hz * 8.0 })
        {
            if (away > 25.0 && away < 19000.0)
            {
                EXPECT_NEAR (valueNear (grid, smooth, away), 0.0, 0.05) << c.hz << " read at " << away;
            }
        }

        // Fitted again at less of the price, the bump keeps more of its height.
        const auto relaxed = smoothDeviation (grid, fs, 0.5);
        EXPECT_GE (std::abs (relaxed[extreme]), std::abs (smooth[extreme]) - 1.0e-9) << c.hz;
    }
}

// Noise alone, +-0.2 dB on every bin, pays for no bump worth a feature: the curve stays far
// below Min and shows none, at any Min the screen offers.
TEST (EQFeatureFit, NoiseAloneMakesNoFeature)
{
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        std::vector<float> deviation ((size_t) n);
        for (auto& v : deviation)
            v = noise (rng);
        const auto grid = gridOf (deviation);
        const auto smooth = smoothDeviation (grid, fs);
        double largest = 0.0;
        for (const double v : smooth)
            largest = std::max (largest, std::abs (v));
        EXPECT_LT (largest, 0.3) << seed;
        EXPECT_TRUE (featuresOf (smooth, 0.85 * 0.5).empty()) << seed;
    }
}

// A feature stands out from the higher of its saddles (or from 0 where the curve crosses), by
// at least the threshold; its top is where it stands above its saddle by half of that or
// more, and its weight the curve's square summed there.
TEST (EQFeatureFit, FeaturesStandOutFromTheirSaddles)
{
    // Gaussians on points 1/96 octave apart: (centre point, height, width in points).
    const auto curveOf = [] (std::vector<std::array<double, 3>> bumps)
    {
        std::vector<double> curve (400, 0.0);
        for (size_t p = 0; p < curve.size(); ++p)
            for (const auto& [centre, height, width] : bumps)
                curve[p] += height * std::exp (-std::pow (((double) p - centre) / width, 2.0));
        return curve;
    };
    const auto twoPeaks = curveOf ({ { 150.0, 3.0, 15.0 }, { 250.0, 2.0, 15.0 } });
    const double saddle = *std::min_element (twoPeaks.begin() + 150, twoPeaks.begin() + 250);
    ASSERT_GT (saddle, 0.0);
    struct Case
    {
        const char* what;
        std::vector<double> curve;
        std::vector<std::pair<size_t, double>> expected;   // each feature's point and prominence
    } cases[] = {
        { "one peak", curveOf ({ { 200.0, 3.0, 20.0 } }), { { 200, 3.0 } } },
        { "a peak and a dip", curveOf ({ { 100.0, 3.0, 15.0 }, { 300.0, -2.0, 15.0 } }), { { 100, 3.0 }, { 300, 2.0 } } },
        // The smaller of two peaks stands out from the saddle between them, the larger from
        // its other side.
        { "two peaks, a saddle", twoPeaks, { { 150, 3.0 }, { 250, 2.0 - saddle } } },
        { "too small", curveOf ({ { 200.0, 0.5, 20.0 } }), {} },
    };
    for (const auto& c : cases)
    {
        const auto features = featuresOf (c.curve, 0.85);
        ASSERT_EQ (features.size(), c.expected.size()) << c.what;
        for (const auto& [point, prominence] : c.expected)
        {
            const auto f = std::find_if (features.begin(), features.end(), [point = point] (const Feature& x)
                                         { return (x.point > point ? x.point - point : point - x.point) <= 1; });
            ASSERT_NE (f, features.end()) << c.what << ", at " << point;
            EXPECT_NEAR (f->prominenceDb, prominence, 0.02) << c.what << ", at " << point;
            EXPECT_EQ (f->sign, c.curve[f->point] > 0.0 ? 1.0 : -1.0) << c.what;
            const double floor = std::abs (c.curve[f->point]) - 0.5 * f->prominenceDb;
            EXPECT_GE (f->sign * c.curve[f->first], floor - 1.0e-9) << c.what;
            EXPECT_GE (f->sign * c.curve[f->last], floor - 1.0e-9) << c.what;
            if (f->first > 0)
            {
                EXPECT_LT (f->sign * c.curve[f->first - 1], floor) << c.what;
            }
            if (f->last + 1 < c.curve.size())
            {
                EXPECT_LT (f->sign * c.curve[f->last + 1], floor) << c.what;
            }
            double weight = 0.0;
            for (size_t p = f->first; p <= f->last; ++p)
                weight += c.curve[p] * c.curve[p] / 96.0;
            EXPECT_NEAR (f->weight, weight, 1.0e-9) << c.what;
        }
    }
}
