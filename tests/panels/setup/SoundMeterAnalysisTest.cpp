/*
 * Tests the sound meter's analysis helpers with hand-built inputs: the spectrum averager in its
 * low-pass, FIFO and newest-only modes, the mapping from combo-box indices and sample rate to
 * transfer-engine settings, and the offsetting, smoothing and validity checks applied to an engine
 * result before display.
 */
#include "panels/setup/SoundMeterAnalysis.h"
#include "core/MicCalibration.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

TEST (SoundMeterAnalysisTest, AveragingModes)
{
    SpectrumAverager a;
    a.add ({ 0.0f, 10.0f }, 1, 1);
    EXPECT_EQ (a.averaged, (std::vector<float> { 0.0f, 10.0f }));
    a.add ({ 10.0f, 10.0f }, 1, 1);
    // After a first add seeds the average, adding 10 to bin 0 with amount 1 moves it from 0
    // towards 10 by the fraction e.
    const float e = 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 0.25f / 15.0f);
    EXPECT_NEAR (a.averaged[0], 10.0f * e, 1e-5f);
    EXPECT_NEAR (SpectrumAverager::lpfWeight (2), 0.1890f, 1e-4f);
    EXPECT_NEAR (SpectrumAverager::lpfWeight (3), 0.3422f, 1e-4f);

    SpectrumAverager f;
    for (int i = 1; i <= 40; ++i)
        f.add ({ (float) i }, 2, 4);   // FIFO 32: the last 32 of 1..40
    // With mode 2 and amount 4 the FIFO keeps 32 frames, here 9..40, whose mean is (9 + 40) / 2 =
    // 24.5.
    EXPECT_NEAR (f.averaged[0], (9.0f + 40.0f) / 2.0f, 1e-4f);
    f.add ({ 41.0f }, 2, 1);           // shrinks to the last 4
    EXPECT_EQ (f.fifo.size(), 4u);
    // Amount 1 trims the FIFO to its last 4 frames, 38..41, whose mean is 39.5.
    EXPECT_NEAR (f.averaged[0], 39.5f, 1e-4f);
    f.add ({ 5.0f }, 3, 1);
    // Mode 3 shows only the newest frame.
    EXPECT_EQ (f.averaged[0], 5.0f);
}

TEST (SoundMeterAnalysisTest, EngineSettingsFromTheBoxes)
{
    TransferFunctionEngine::Params p;
    configureTransferParams (p, 3, 2, 1, 48000.0);
    // Index 3 gives frames of 2^14 = 16384 samples.
    EXPECT_EQ (p.fftOrder.load(), 14);
    EXPECT_FLOAT_EQ (p.alpha.load(), 0.96f);
    EXPECT_EQ (p.window.load(), 1);
    EXPECT_NEAR (p.postMs.load(), 285.13f, 0.01f);
    configureTransferParams (p, 3, 9, 2, 44100.0);
    EXPECT_NEAR (p.postMs.load(), 310.79f, 0.01f);
    EXPECT_FLOAT_EQ (p.alpha.load(), 0.78f);
    EXPECT_EQ (p.window.load(), 3);
    configureTransferParams (p, 1, 0, 3, 192000.0);
    EXPECT_EQ (p.postMs.load(), 50.0f);
    EXPECT_FLOAT_EQ (p.alpha.load(), 0.65f);
    EXPECT_EQ (p.window.load(), 0);
}

TEST (SoundMeterAnalysisTest, OffsetAndSmoothingOfADisplayedResult)
{
    TransferFunctionEngine::Results r;
    r.valid = true;
    r.impulse = { 0.0f, 1.0f };
    r.magnitudeDb.assign (4096, 0.0f);
    r.magnitudeDb[2000] = 30.0f;
    r.phaseDeg.assign (4096, 0.0f);
    r.coherence.assign (4096, 1.0f);
    DisplayedResult d;
    ASSERT_TRUE (prepareDisplayedResult (r, 1, 0.0005f, 48000.0, MicCalibration::getInstance(), d));
    EXPECT_EQ (d.magnitudeDb[2000], 30.0f);   // ppo:off, offset under 0.001 dB
    EXPECT_EQ (d.magnitudeDb[10], 0.0f);
    ASSERT_TRUE (prepareDisplayedResult (r, 4, 0.5f, 48000.0, MicCalibration::getInstance(), d));
    EXPECT_LT (d.magnitudeDb[2000], 25.0f);   // ppo:24 spreads the peak
    EXPECT_GT (d.magnitudeDb[2010], 10.0f);
    EXPECT_NEAR (d.magnitudeDb[10], 0.5f, 1e-5f);
    // Bin 0 takes the value of bin 1.
    EXPECT_EQ (d.magnitudeDb[0], d.magnitudeDb[1]);

    // Though valid is still set, an all-zero impulse is refused.
    r.impulse.assign (10, 0.0f);   // silence: nothing was measured
    EXPECT_FALSE (prepareDisplayedResult (r, 1, 0.0f, 48000.0, MicCalibration::getInstance(), d));
    r.valid = false;
    r.impulse = { 1.0f };
    EXPECT_FALSE (prepareDisplayedResult (r, 1, 0.0f, 48000.0, MicCalibration::getInstance(), d));
}
