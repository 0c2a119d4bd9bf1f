#include "panels/response/SpectrumAverage.h"

#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace
{
// Spectrum number t of a sequence whose values differ per bin and per tick.
std::vector<float> spectrumAt (int t, size_t bins)
{
    std::vector<float> s (bins);
    for (size_t k = 0; k < bins; ++k)
        s[k] = -60.0f + (float) ((t * 7 + (int) k * 3) % 41) - 0.25f * (float) k;
    return s;
}

double powerOf (double db) { return std::pow (10.0, db / 10.0); }
double dbOf (double power) { return 10.0 * std::log10 (power); }
} // namespace

// A windowed average is the per-bin power mean of the newest maxFrames spectra, checked against
// the mean over an explicit history at every tick.
TEST (SpectrumAverage, WindowedMeanFollowsTheNewestSpectra)
{
    for (const int limit : { 1, 3, 30, 150 })
    {
        SCOPED_TRACE (limit);
        SpectrumAverage average;
        average.setMaxFrames (limit);
        std::deque<std::vector<float>> history;
        for (int t = 0; t < 2 * limit + 5; ++t)
        {
            const auto s = spectrumAt (t, 17);
            average.add (s);
            history.push_back (s);
            if ((int) history.size() > limit)
                history.pop_front();

            ASSERT_EQ (average.count(), (int) history.size());
            for (size_t k = 0; k < s.size(); ++k)
            {
                double sum = 0.0;
                for (const auto& h : history)
                    sum += powerOf (h[k]);
                ASSERT_NEAR (average.mean()[k], dbOf (sum / (double) history.size()), 1.0e-4) << "tick " << t << " bin " << k;
            }
        }
    }
}

// With 30 frames the 31st spectrum pushes the first one out, however loud it was against the
// rest (74 dB: just short of where its bin is summed anew from the frames): what it leaves
// behind is the others' mean, not its rounding.
TEST (SpectrumAverage, TheThirtyFirstSpectrumDropsTheOldest)
{
    for (const float loud : { 300.0f, 73.9f, 31.3f })
    {
        SCOPED_TRACE (loud);
        SpectrumAverage average;
        average.setMaxFrames (30);
        average.add (std::vector<float> (4, loud));
        for (int t = 0; t < 29; ++t)
            average.add (std::vector<float> (4, 0.0f));
        EXPECT_NEAR (average.mean()[2], dbOf ((powerOf (loud) + 29.0) / 30.0), 1.0e-3);
        average.add (std::vector<float> (4, 0.0f));
        EXPECT_EQ (average.count(), 30);
        EXPECT_NEAR (average.mean()[2], 0.0f, 1.0e-4);
    }
}

// Noise read through a few bins: the power mean of many frames is the noise's level (each bin's
// power is exponentially distributed about it), where a mean of dB values reads 2.5 dB low.
TEST (SpectrumAverage, NoiseAveragesToItsPowerLevel)
{
    juce::Random random (7);
    SpectrumAverage average;
    average.setMaxFrames (SpectrumAverage::continuousFrames);
    for (int t = 0; t < 20000; ++t)
        average.add ({ (float) dbOf (-std::log (1.0 - random.nextDouble())) - 20.0f });
    EXPECT_NEAR (average.mean()[0], -20.0f, 0.1f);
}

// "Continuous" over 10^5 ticks of a full 8193-bin spectrum: one running sum per bin, no frames
// kept, so after the first spectrum nothing is allocated however long it runs; the mean is the
// exact mean of everything added.
TEST (SpectrumAverage, ContinuousRunsAHundredThousandTicksOnFlatMemory)
{
    SpectrumAverage average;
    average.setMaxFrames (SpectrumAverage::continuousFrames);
    ASSERT_TRUE (average.isContinuous());

    const size_t bins = 8193;
    std::vector<float> even (bins), odd (bins);
    for (size_t k = 0; k < bins; ++k)
    {
        even[k] = -20.0f - 0.01f * (float) k;
        odd[k] = even[k] - 10.0f;
    }
    average.add (even);

    const int ticks = 100000;
    long allocations = 0;
    {
        ScopedAllocationCounter counter;
        for (int t = 1; t < ticks; ++t)
            average.add ((t & 1) != 0 ? odd : even);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (average.count(), ticks);
    for (const size_t k : { (size_t) 0, (size_t) 1000, bins - 1 })
        EXPECT_NEAR (average.mean()[k], even[k] + dbOf ((1.0 + 0.1) / 2.0), 1.0e-3);
}

// Restarting (a new calibration, averaging switched on again) reuses the frames already made.
TEST (SpectrumAverage, ResetForgetsTheSpectraButKeepsTheMemory)
{
    SpectrumAverage average;
    average.setMaxFrames (5);
    for (int t = 0; t < 8; ++t)
        average.add (spectrumAt (t, 64));
    average.reset();
    EXPECT_EQ (average.count(), 0);

    std::vector<std::vector<float>> next;
    for (int t = 0; t < 8; ++t)
        next.push_back (spectrumAt (100 + t, 64));
    ScopedAllocationCounter counter;
    for (const auto& s : next)
        average.add (s);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (average.count(), 5);
    double sum = 0.0;
    for (int t = 103; t <= 107; ++t)
        sum += powerOf (spectrumAt (t, 64)[10]);
    EXPECT_NEAR (average.mean()[10], dbOf (sum / 5.0), 1.0e-4);
}

// A spectrum of another length (an analyser of another size) starts the average again.
TEST (SpectrumAverage, AnotherBinCountStartsAgain)
{
    SpectrumAverage average;
    average.setMaxFrames (10);
    average.add (std::vector<float> (8, -10.0f));
    average.add (std::vector<float> (8, -20.0f));
    average.add (std::vector<float> (16, -30.0f));
    EXPECT_EQ (average.count(), 1);
    ASSERT_EQ (average.mean().size(), 16u);
    EXPECT_FLOAT_EQ (average.mean()[3], -30.0f);
}
