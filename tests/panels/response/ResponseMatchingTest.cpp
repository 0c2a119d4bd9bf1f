#include "panels/response/ResponseMatching.h"

#include "core/LevelHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const TargetFunction flat = [] (float) { return 0.0f; };

// A spectrum of n bins at sampleRate whose bin k reads shape (k * binWidth).
std::vector<float> spectrumOf (int n, double sampleRate, const std::function<double (double)>& shape)
{
    std::vector<float> s ((size_t) n);
    const double binWidth = sampleRate * 0.5 / n;
    for (int k = 0; k < n; ++k)
        s[(size_t) k] = (float) shape (k * binWidth);
    return s;
}

constexpr int bins = 8193;   // a 16384-point spectrum
} // namespace

TEST (ResponseMatching, InterpolateTableIsLinearInHzAndHoldsItsEnds)
{
    const std::vector<float> xs { 100.0f, 200.0f, 200.0f, 1000.0f }, ys { 0.0f, 10.0f, 20.0f, -20.0f };
    struct Case { float x, y; } cases[] = {
        { 50.0f, 0.0f }, { 100.0f, 0.0f }, { 150.0f, 5.0f }, { 600.0f, 0.0f }, { 1000.0f, -20.0f }, { 5000.0f, -20.0f }
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (interpolateTable (xs, ys, c.x), c.y) << c.x;

    EXPECT_EQ (interpolateTable ({}, {}, 10.0f), 0.0f);
    EXPECT_EQ (interpolateTable ({ 1.0f, 2.0f }, { 3.0f }, 1.5f), 0.0f);
    EXPECT_EQ (interpolateTable ({ 5.0f }, { 7.0f }, 1.0f), 7.0f);
}

TEST (ResponseMatching, DefaultLiveTargetIsFlatTo2kHzThenFalls3DbPerOctave)
{
    struct Case { float f, db; } cases[] = {
        { 0.0f, 0.0f }, { -10.0f, 0.0f }, { 20.0f, 0.0f }, { 1000.0f, 0.0f }, { 2000.0f, 0.0f },
        { 4000.0f, -3.0f }, { 8000.0f, -6.0f }, { 20000.0f, -9.9658f }
    };
    for (const auto& c : cases)
        EXPECT_NEAR (defaultLiveTarget (c.f), c.db, 1e-4) << c.f;
}

TEST (ResponseMatching, BandAverageIsThePowerMeanOverTheBand)
{
    // 1 Hz bins: the 1/3 octave around 1 kHz spans bins 890..1122 (233 bins).
    std::vector<float> s (4000, -100.0f);
    for (int k = 890; k <= 1122; ++k)
        s[(size_t) k] = 0.0f;
    EXPECT_NEAR (bandAverageDb (s, 1.0, 1000.0f, 1.0f / 3.0f), 0.0, 1e-5);

    // Half the band 10 dB down: mean power (1 + 0.1) / 2.
    for (int k = 890; k <= 1005; ++k)
        s[(size_t) k] = -10.0f;
    EXPECT_NEAR (bandAverageDb (s, 1.0, 1000.0f, 1.0f / 3.0f), 10.0 * std::log10 ((116 * 0.1 + 117) / 233.0), 1e-4);

    // A band narrower than a bin still takes one; edges clamp; nothing to average gives 0.
    EXPECT_NEAR (bandAverageDb (s, 1.0, 2000.0f, 0.0f), -100.0, 1e-4);
    EXPECT_NEAR (bandAverageDb (s, 1.0, 1.0e9f, 1.0f), -100.0, 1e-4);
    EXPECT_EQ (bandAverageDb ({}, 1.0, 1000.0f, 1.0f), 0.0f);
    EXPECT_EQ (bandAverageDb (s, 0.0, 1000.0f, 1.0f), 0.0f);
}

TEST (ResponseMatching, ScoreIsFullForTheTargetShapeAndFallsWithTheRmsDeviation)
{
    const double fs = 48000.0;
    EXPECT_FLOAT_EQ (targetMatchScore (std::vector<float> (bins, -37.0f), fs, flat), 100.0f);

    // Any constant offset of the target's own shape matches it.
    const auto shaped = spectrumOf (bins, fs, [] (double f) { return 12.5 + defaultLiveTarget ((float) f); });
    EXPECT_NEAR (targetMatchScore (shaped, fs, defaultLiveTarget), 100.0, 0.01);

    // A tilt of a dB per octave against a flat target: over 61 points evenly spaced in log
    // frequency from 100 Hz to 10 kHz the RMS deviation is a log2(10) sqrt (sum (j/30)^2 / 61).
    double sumSquares = 0.0;
    for (int j = -30; j <= 30; ++j)
        sumSquares += (j / 30.0) * (j / 30.0);
    const double rmsPerDbPerOctave = std::log2 (10.0) * std::sqrt (sumSquares / 61.0);
    for (const double a : { 0.5, 2.0, 4.0, 10.0 })
    {
        const auto tilted = spectrumOf (bins, fs, [a] (double f) { return f > 0.0 ? a * std::log2 (f / 1000.0) : 0.0; });
        const double expected = std::max (0.0, 100.0 - 100.0 / 12.0 * a * rmsPerDbPerOctave);
        EXPECT_NEAR (targetMatchScore (tilted, fs, flat), expected, 0.1) << a << " dB/oct";
    }

    EXPECT_EQ (targetMatchScore ({}, fs, flat), 0.0f);
    EXPECT_EQ (targetMatchScore (shaped, 0.0, flat), 0.0f);
}

TEST (ResponseMatching, BandDeviationsFollowTheTargetDifferenceFrom1kHz)
{
    const double fs = 48000.0, binWidth = fs * 0.5 / bins;
    const auto centres = std::vector<float> { 20, 25, 31.5f, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
                                              800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000,
                                              12500, 16000, 20000 };

    // Flat response, default target: positive above 2 kHz by 3 dB per octave.
    const auto dev = bandDeviations (std::vector<float> (bins, -20.0f), binWidth, defaultLiveTarget);
    ASSERT_EQ (dev.size(), 31u);
    for (size_t i = 0; i < 31; ++i)
        EXPECT_NEAR (dev[i], 3.0 * std::log2 (std::max (centres[i], 2000.0f) / 2000.0f), 1e-4) << centres[i];

    // The target's shape plus an offset has no deviation; a +6 dB plateau 90..110 Hz shows in the 100 Hz band only.
    const TargetFunction tilt = [] (float f) { return -1.5f * std::log2 (f / 1000.0f); };
    const auto shaped = spectrumOf (bins, fs, [&] (double f) { return f > 0.0 ? -3.0 + tilt ((float) f) : 0.0; });
    const auto shapedDev = bandDeviations (shaped, binWidth, tilt);
    for (size_t i = 0; i < 31; ++i)   // below 125 Hz a band's centre bin lies up to 1.5 Hz off
        EXPECT_NEAR (shapedDev[i], 0.0, centres[i] < 125.0f ? 0.5 : 0.05) << centres[i];
    const auto bump = spectrumOf (bins, fs, [] (double f) { return f >= 90.0 && f <= 110.0 ? 6.0 : 0.0; });
    const auto bumpDev = bandDeviations (bump, binWidth, flat);
    for (size_t i = 0; i < 31; ++i)
        EXPECT_NEAR (bumpDev[i], centres[i] == 100.0f ? 6.0 : 0.0, 1e-4) << centres[i];

    EXPECT_EQ (bandDeviations (std::vector<float> (3, 5.0f), binWidth, flat), std::vector<float> (31, 0.0f));
    EXPECT_EQ (bandDeviations (bump, 0.0, flat), std::vector<float> (31, 0.0f));
}

TEST (ResponseMatching, SmoothingSpreadsASpikeOverTheFractionOfAnOctave)
{
    const int k0 = 1000;
    for (const float width : { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f })
    {
        std::vector<float> s (8193, -200.0f);
        s[(size_t) k0] = 0.0f;
        smoothOctaveFraction (s, 48000.0, width);

        // Bin i averages bins i 2^(-w/2) .. i 2^(w/2): the spike reaches bins k0 2^(-w/2) .. k0 2^(w/2),
        // and at its own bin it is shared among about k0 (2^(w/2) - 2^(-w/2)) + 1 bins.
        int first = -1, last = -1;
        for (int i = 0; i < (int) s.size(); ++i)
            if (s[(size_t) i] > -150.0f)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
        EXPECT_NEAR (first, k0 * std::pow (2.0, -width / 2.0), 1.5) << width;
        EXPECT_NEAR (last, k0 * std::pow (2.0, width / 2.0), 1.5) << width;
        EXPECT_NEAR (std::log2 ((double) last / first), width, 0.01);
        const double share = k0 * (std::pow (2.0, width / 2.0) - std::pow (2.0, -width / 2.0)) + 1.0;
        EXPECT_NEAR (s[(size_t) k0], -10.0 * std::log10 (share), 0.05) << width;
    }
}

TEST (ResponseMatching, SmoothingKeepsWhatItCannotAverage)
{
    std::vector<float> s (64);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = (float) ((k * 7) % 13) - 6.0f;
    const auto original = s;

    smoothOctaveFraction (s, 48000.0, 0.0f);       // "Full FFT"
    EXPECT_EQ (s, original);
    smoothOctaveFraction (s, 48000.0, -1.0f);
    EXPECT_EQ (s, original);

    // At 1/6 octave a bin averages the bins whose centres lie within a twelfth of an octave of it:
    // bins 1 and 2 hold only their own (1.89 .. 2.12 for bin 2); bin 0 never changes; bin 24
    // averages bins 23 to 25 (22.65 .. 25.43), as many either side.
    smoothOctaveFraction (s, 48000.0, 1.0f / 6.0f);
    EXPECT_EQ (s[0], original[0]);
    EXPECT_EQ (s[1], original[1]);
    EXPECT_EQ (s[2], original[2]);
    const auto power = [&] (size_t k) { return std::pow (10.0, original[k] / 10.0); };
    EXPECT_NEAR (s[24], 10.0 * std::log10 ((power (23) + power (24) + power (25)) / 3.0), 1e-4);

    // A constant spectrum stays constant; three bins are too few to smooth.
    std::vector<float> level (100, -42.0f);
    smoothOctaveFraction (level, 48000.0, 1.0f);
    for (float v : level)
        EXPECT_NEAR (v, -42.0f, 1e-4);
    std::vector<float> tiny { 0.0f, -50.0f, 10.0f };
    smoothOctaveFraction (tiny, 48000.0, 1.0f);
    EXPECT_EQ (tiny, (std::vector<float> { 0.0f, -50.0f, 10.0f }));
}

TEST (ResponseMatching, ResampleAveragesEachGridBandAndReachesAStepOutwardsAtTheEnds)
{
    // 1.3 Hz bins. Grid 100, 200, 400 Hz: bands 50..141.4, 141.4..282.8 and 282.8..800 Hz,
    // that is bins 38..108, 108..217 and 217..615.
    const int n = 2000;
    const double fs = 2.0 * n * 1.3;
    const std::vector<float> grid { 100.0f, 200.0f, 400.0f };
    EXPECT_EQ (resampleToGrid ({}, fs, grid), std::vector<float> (3, -200.0f));
    EXPECT_TRUE (resampleToGrid (std::vector<float> (n, 0.0f), fs, {}).empty());

    std::vector<float> s ((size_t) n, -200.0f);
    s[46] = 0.0f;    // 59.8 Hz: below the first grid point by more than half a step
    s[115] = 0.0f;   // 149.5 Hz
    s[607] = 0.0f;   // 789.1 Hz: above the last by more than half a step
    const auto r = resampleToGrid (s, fs, grid);
    ASSERT_EQ (r.size(), 3u);
    EXPECT_NEAR (r[0], 10.0 * std::log10 (1.0 / (108 - 38 + 1)), 1e-3);
    EXPECT_NEAR (r[1], 10.0 * std::log10 (1.0 / (217 - 108 + 1)), 1e-3);
    EXPECT_NEAR (r[2], 10.0 * std::log10 (1.0 / (615 - 217 + 1)), 1e-3);

    const auto level = resampleToGrid (std::vector<float> (8193, -30.0f), 48000.0, { 20.0f, 1000.0f, 20000.0f, 30000.0f });
    for (float v : level)
        EXPECT_NEAR (v, -30.0f, 1e-4);
}

TEST (ResponseMatching, KeptWorkingMemoryGivesTheSameResultsForEveryLength)
{
    OctaveSmoothingScratch scratch;
    std::vector<float> resampled;
    const auto grid = bandCentreFrequencies (100);
    for (const size_t n : { (size_t) 8193, (size_t) 513, (size_t) 4097 })
    {
        SCOPED_TRACE (n);
        std::vector<float> s (n);
        for (size_t i = 0; i < n; ++i)
            s[i] = -40.0f + 6.0f * std::sin (0.01f * (float) i) + 2.0f * std::sin (0.37f * (float) i);

        auto fresh = s, kept = s;
        smoothOctaveFraction (fresh, 48000.0, 1.0f / 6.0f);
        smoothOctaveFraction (kept, 48000.0, 1.0f / 6.0f, scratch);
        EXPECT_EQ (kept, fresh);

        resampleToGrid (kept, 48000.0, grid, resampled);
        EXPECT_EQ (resampled, resampleToGrid (fresh, 48000.0, grid));

        std::array<float, numDeviationBands> deviations {};
        bandDeviations (kept, 48000.0 * 0.5 / (double) n, defaultLiveTarget, deviations);
        const auto expected = bandDeviations (fresh, 48000.0 * 0.5 / (double) n, defaultLiveTarget);
        EXPECT_EQ (std::vector<float> (deviations.begin(), deviations.end()), expected);
    }
}

// A trace that is only shown is smoothed straight onto the grid: the same values as smoothing
// every bin and then resampling, for any width (none too), rate, length and shape, a deep
// notch beside a loud peak included.
TEST (ResponseMatching, SmoothedOnTheGridEqualsSmoothingThenResampling)
{
    struct Case { const char* what; size_t n; double fs; float width; };
    const Case cases[] = {
        { "1/6 octave, 48 kHz", 8193, 48000.0, 1.0f / 6.0f },
        { "1/3 octave, 96 kHz", 8193, 96000.0, 1.0f / 3.0f },
        { "1/24 octave, short", 513, 44100.0, 1.0f / 24.0f },
        { "one octave", 4097, 48000.0, 1.0f },
        { "no smoothing", 8193, 48000.0, 0.0f },
        { "too few bins", 3, 48000.0, 1.0f / 3.0f },
    };
    OctaveSmoothingScratch scratch;
    std::vector<float> fused;
    for (const auto& grid : { bandCentreFrequencies (100), std::vector<float> { 20.0f, 1000.0f, 23000.0f } })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + juce::String ((int) grid.size()) + " grid points");
            std::vector<float> s (c.n);
            for (size_t i = 0; i < c.n; ++i)
                s[i] = -40.0f + 6.0f * std::sin (0.01f * (float) i) + 2.0f * std::sin (0.37f * (float) i);
            if (c.n > 700)
            {
                s[600] = 20.0f;                           // a loud peak
                std::fill (s.begin() + 603, s.begin() + 640, -190.0f);   // and a deep notch beside it
            }

            auto expected = s;
            smoothOctaveFraction (expected, c.fs, c.width);
            expected = resampleToGrid (expected, c.fs, grid);
            smoothedOnGrid (s, c.fs, c.width, grid, fused, scratch);
            ASSERT_EQ (fused.size(), expected.size());
            for (size_t i = 0; i < fused.size(); ++i)
                EXPECT_NEAR (fused[i], expected[i], 1e-3) << "grid point " << i;
        }
    smoothedOnGrid ({}, 48000.0, 1.0f / 6.0f, { 100.0f, 200.0f }, fused, scratch);
    EXPECT_EQ (fused, std::vector<float> (2, -200.0f));
}
