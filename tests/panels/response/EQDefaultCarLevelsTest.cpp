// The default car read as an installer reads it for EQ when the amplifier's gain is low.

#include "panels/timephase/SweepAnalysis.h"
#include "tests/panels/response/DefaultCarReadings.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <gtest/gtest.h>

using namespace velq::test;

// The front midwoofers swept three times with the sweep 50 dB lower, where they stand about
// 12 dB over the cabin's noise throughout: each is refused in every round, or read in every
// round over the same octaves (never two regions apart).
TEST (EQDefaultCarLevels, AReadingAtTheNoiseIsRefusedOrReadOverTheSameOctaves)
{
    DefaultCarSweeps car;
    std::map<juce::String, std::vector<EQRecommendation::Reading>> readings;
    for (int round = 0; round < 3; ++round)
    {
        const auto records = car.sweep (50.0f, { 1, 3 });
        ASSERT_EQ (records.size(), 2u);
        for (const auto& r : records)
            readings[r.id].push_back (EQRecommendation::readingOf (r.measured, r.binWidth, r.noise));
    }
    ASSERT_EQ (readings.size(), 2u);
    for (const auto& [id, rounds] : readings)
        EXPECT_EQ (readingsThatDisagree (rounds), "") << id;
}

// A record without its noise estimate (a session saved before it existed) gets one from its
// impulse. On the default car's channels swept at the screen's level and 40 and 50 dB lower, it
// never reads more than 3 dB under the sweep's own estimate where the speaker may play (100 Hz
// to 16 kHz), and it refuses what the sweep's own estimate refuses; at the screen's level, where
// nothing is limited by noise, it reads every channel where the sweep's own estimate does.
TEST (EQDefaultCarLevels, ARecordWithoutANoiseEstimateGetsOneFromItsImpulse)
{
    DefaultCarSweeps car;
    int compared = 0, atTheScreensLevel = 0;
    for (const float lowerDb : { 0.0f, 40.0f, 50.0f })
        for (const auto& r : car.sweep (lowerDb, { 0, 1, 4, 5, 6 }))
        {
            SCOPED_TRACE (testing::Message() << r.id << ", " << lowerDb << " dB lower");
            const auto& ir = car.rig.panel->getResults().results().at (r.id).ir;
            const auto estimate = noiseOfStoredImpulse (ir, r.measured, r.sampleRate);
            ASSERT_EQ (estimate.size(), r.measured.size());
            std::vector<float> own, fromImpulse;
            ASSERT_TRUE (passbandLevels (r.noise, r.binWidth, own) && passbandLevels (estimate, r.binWidth, fromImpulse));
            const auto& centres = deviationBandCentres();
            for (size_t k = 0; k < own.size(); ++k)
                if (centres[k] >= 100.0f && centres[k] <= 16000.0f && lowerDb > 0.0f)
                {
                    ++compared;
                    EXPECT_GE (fromImpulse[k] - own[k], -3.0f) << centres[k] << " Hz";
                }
            const auto withOwn = EQRecommendation::readingOf (r.measured, r.binWidth, r.noise);
            const auto withImpulses = EQRecommendation::readingOf (r.measured, r.binWidth, estimate);
            if (withOwn.tooNoisy)
            {
                EXPECT_TRUE (withImpulses.tooNoisy);
            }
            if (lowerDb == 0.0f)
            {
                ++atTheScreensLevel;
                EXPECT_FALSE (withOwn.noiseLimited);
                EXPECT_FALSE (withImpulses.noiseLimited);
                EXPECT_LT (std::abs (std::log2 (withImpulses.playing.lowHz / withOwn.playing.lowHz)), 1.0 / 24.0);
                EXPECT_LT (std::abs (std::log2 (withImpulses.playing.highHz / withOwn.playing.highHz)), 1.0 / 24.0);
            }
        }
    EXPECT_GT (compared, 100);
    EXPECT_EQ (atTheScreensLevel, 5);
    // Nothing to read it from: no estimate.
    EXPECT_TRUE (noiseOfStoredImpulse ({}, std::vector<float> (8193, 0.0f), 48000.0).empty());
    EXPECT_TRUE (noiseOfStoredImpulse (std::vector<float> (12240, std::nanf ("")), std::vector<float> (8193, 0.0f), 48000.0).empty());
}

// A subwoofer whose impulse still rings at the end of its window (a 50 Hz tone dying away over
// 50 ms, no noise at all) is not read as noise: its estimate from the impulse lies far under
// where it plays (22 to 112 Hz, 4th-order edges), and the reading is not noise-limited.
TEST (EQDefaultCarLevels, AnImpulseStillRingingIsNotReadAsItsNoise)
{
    constexpr double rate = 48000.0;
    constexpr int bins = 8193;
    const float width = (float) (rate / 2.0 / (bins - 1));
    std::vector<float> ir (2400, 0.0f), measured;
    for (size_t i = 240; i < ir.size(); ++i)
    {
        const double t = (double) (i - 240) / rate;
        ir[i] = (float) (std::exp (-t * 100.0) * std::cos (2.0 * juce::MathConstants<double>::pi * 50.0 * t));
    }
    for (int k = 0; k < bins; ++k)
    {
        const double f = std::max (1.0, k * (double) width);
        measured.push_back ((float) (highPassDb (f, 22.0, 4) + lowPassDb (f, 112.0, 4) + 4.0 * std::sin (3.0 * std::log2 (f))));
    }
    const auto estimate = noiseOfStoredImpulse (ir, measured, rate);
    ASSERT_EQ (estimate.size(), measured.size());
    for (const float hz : { 31.5f, 50.0f, 80.0f })
    {
        EXPECT_GE (bandAverageDb (measured, width, hz, 1.0f / 3.0f) - bandAverageDb (estimate, width, hz, 1.0f / 3.0f),
                   EQRecommendation::clearOfNoiseDb + 4.0f)
            << hz << " Hz";
    }
    const auto reading = EQRecommendation::readingOf (measured, width, estimate);
    EXPECT_FALSE (reading.noiseLimited);
    EXPECT_FALSE (reading.tooNoisy);
}
