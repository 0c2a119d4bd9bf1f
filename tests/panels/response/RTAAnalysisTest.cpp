#include "panels/response/RTAAnalysis.h"

#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "core/SpectrumAnalyser.h"
#include "support/AllocationCounter.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
RTAAnalysis::Bands allBands (float level)
{
    RTAAnalysis::Bands b;
    b.fill (level);
    return b;
}

/** An analysis with a microphone calibration of its own (none loaded unless a test loads one). */
struct RTAAnalysisTest : ::testing::Test
{
    TempFolder temp;
    ReferenceLevels settings { temp.file ("levels.settings") };
    MicCalibration calibration { settings };
    RTAAnalysis analysis;

    void loadCalibration (const juce::String& text)
    {
        const auto file = temp.file ("mic.txt");
        file.replaceWithText (text);
        juce::String error;
        ASSERT_TRUE (calibration.loadFromFile (file, error)) << error;
    }
};
} // namespace

// At 48 kHz with 8193 bins the bands take bins 15..30, 30..60, ..., 1931..3862 (edges shared):
// a spectrum of 0 dB in every bin reads the power sum of that many bins.
TEST (RTAAnalysisBands, OctaveBandsAreThePowerSumsOfTheirBins)
{
    const std::vector<float> flat (8193, 0.0f);
    const auto bands = RTAAnalysis::computeOctaveBands (flat, 48000.0);
    const int edges[][2] = { { 15, 30 }, { 30, 60 }, { 60, 120 }, { 120, 241 }, { 241, 482 }, { 482, 965 }, { 965, 1931 }, { 1931, 3862 } };
    for (size_t b = 0; b < bands.size(); ++b)
        EXPECT_NEAR (bands[b], 10.0 * std::log10 (edges[b][1] - edges[b][0] + 1.0), 1.0e-4) << b;

    // A single loud bin counts in every band whose edges hold it.
    std::vector<float> single (8193, -200.0f);
    single[30] = 20.0f;
    const auto one = RTAAnalysis::computeOctaveBands (single, 48000.0);
    EXPECT_NEAR (one[0], 20.0f, 1.0e-3);
    EXPECT_NEAR (one[1], 20.0f, 1.0e-3);
    EXPECT_LT (one[2], -150.0f);

    // No bands without a spectrum or a rate.
    EXPECT_EQ (RTAAnalysis::computeOctaveBands (std::vector<float> (3, 0.0f), 48000.0), allBands (RTAAnalysis::noLevel));
    EXPECT_EQ (RTAAnalysis::computeOctaveBands (flat, 0.0), allBands (RTAAnalysis::noLevel));
}

TEST (RTAAnalysisBands, NoiseCriterionIsTheLowestCurveNoBandExceeds)
{
    struct Case { RTAAnalysis::Bands bands; bool shown, calibrated; const char* text; };
    const Case cases[] = {
        { allBands (30.0f), true, true, "Measured: NC-35" },                          // NC-30 fails at 8 kHz (27)
        { { 64, 56, 50, 45, 41, 39, 38, 37 }, true, true, "Measured: NC-40" },        // equal counts as below
        { { 64, 56, 50, 45, 41, 39, 38, 37.01f }, true, true, "Measured: NC-45" },
        { { 81, 0, 0, 0, 0, 0, 0, 0 }, true, true, "Measured: > NC-65" },
        { allBands (-120.0f), true, true, "Measured: NC-15" },
        { allBands (30.0f), true, false, "Measured: -- (calibrate first)" },
        { allBands (30.0f), false, true, "Measured NC: --" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (RTAAnalysis::ncText (c.shown, c.calibrated, c.bands), c.text);
}

// "Full FFT" shows the calibrated spectrum bin by bin, each bin with its two neighbours' power (a
// tone's main lobe); the broadband level is taken after the microphone correction, before the
// offset; an offset reaches bins and bands only above 0.001 dB.
TEST_F (RTAAnalysisTest, CalibrationCurveAndOffsetReachTheRightValues)
{
    loadCalibration ("20 3.0\n200 3.0\n2000 3.0\n20000 3.0\n");   // the file's +3 dB is taken out
    analysis.smoothingOctaves = 0.0f;

    std::vector<float> spectrum (8193);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = -40.0f - 0.001f * (float) k;
    double power = 0.0;
    for (size_t k = 0; k < spectrum.size(); ++k)
        power += std::pow (10.0, (spectrum[k] - 3.0) / 10.0);

    struct Case { float offset; float applied; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.0005f, 0.0f }, Case { 0.002f, 0.002f }, Case { 120.5f, 120.5f } })
    {
        SCOPED_TRACE (c.offset);
        analysis.setCalibration (true, c.offset);
        analysis.analyseSpectrum (spectrum, 48000.0, calibration);
        EXPECT_NEAR (analysis.getLastDbfs(), 10.0 * std::log10 (power), 1.0e-3);
        const auto& shown = analysis.getCurrentSpectrum();
        ASSERT_EQ (shown.size(), spectrum.size());
        for (const size_t k : { (size_t) 1, (size_t) 500, (size_t) 8191 })
        {
            double lobe = 0.0;
            for (size_t j = k - 1; j <= k + 1; ++j)
                lobe += std::pow (10.0, (spectrum[j] - 3.0) / 10.0);
            EXPECT_NEAR (shown[k], 10.0 * std::log10 (lobe) + c.applied, 1.0e-3) << k;
        }
        EXPECT_NEAR (shown[8192], 10.0 * std::log10 (std::pow (10.0, (spectrum[8191] - 3.0) / 10.0)
                                                      + std::pow (10.0, (spectrum[8192] - 3.0) / 10.0)) + c.applied, 1.0e-3);
        // The bands are the corrected bins' power sums, offset added.
        auto corrected = spectrum;
        for (auto& v : corrected)
            v -= 3.0f;
        const auto expected = RTAAnalysis::computeOctaveBands (corrected, 48000.0);
        for (size_t b = 0; b < expected.size(); ++b)
            EXPECT_NEAR (analysis.getBands()[b], expected[b] + c.applied, 2.0e-3) << b;
    }
}

// A tick without a new spectrum changes nothing: the same spectrum is never averaged twice.
TEST_F (RTAAnalysisTest, ATickWithoutANewSpectrumChangesNothing)
{
    SpectrumAnalyser analyser (1024);
    std::vector<float> tone (1024);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (0.3 * (double) i);

    analysis.setAveraging (true);
    EXPECT_FALSE (analysis.tickRta (analyser, 48000.0, calibration));
    EXPECT_TRUE (analysis.getCurrentSpectrum().empty());

    analyser.pushSamples (tone.data(), (int) tone.size());
    ASSERT_TRUE (analysis.tickRta (analyser, 48000.0, calibration));
    const auto shown = analysis.getCurrentSpectrum();
    const float level = analysis.getLastDbfs();
    for (int t = 0; t < 3; ++t)
        EXPECT_FALSE (analysis.tickRta (analyser, 48000.0, calibration));
    EXPECT_EQ (analysis.getAverageCount(), 1);
    EXPECT_EQ (analysis.getCurrentSpectrum(), shown);
    EXPECT_EQ (analysis.getLastDbfs(), level);

    analyser.pushSamples (tone.data(), 16);
    EXPECT_TRUE (analysis.tickRta (analyser, 48000.0, calibration));
    EXPECT_EQ (analysis.getAverageCount(), 2);
}

// A new calibration empties the average, so the next averaged tick equals the live trace;
// switching averaging off keeps the last average for a snapshot.
TEST_F (RTAAnalysisTest, CalibrationRestartsTheAverage)
{
    analysis.setAveraging (true);
    analysis.analyseSpectrum (std::vector<float> (64, -30.0f), 48000.0, calibration);
    const float loud = analysis.getCurrentSpectrum()[5];
    analysis.analyseSpectrum (std::vector<float> (64, -50.0f), 48000.0, calibration);
    EXPECT_NEAR (loud - analysis.getCurrentSpectrum()[5], 20.0f, 1.0e-3);
    // The power mean of two levels 20 dB apart.
    EXPECT_NEAR (analysis.getAverageSpectrum()[5], loud + 10.0f * std::log10 ((1.0f + 0.01f) / 2.0f), 1.0e-3);

    analysis.setCalibration (true, 100.0f);
    EXPECT_TRUE (analysis.getAverageSpectrum().empty());
    analysis.analyseSpectrum (std::vector<float> (64, -50.0f), 48000.0, calibration);
    EXPECT_EQ (analysis.getAverageCount(), 1);
    EXPECT_EQ (analysis.getAverageSpectrum(), analysis.getCurrentSpectrum());

    const auto kept = analysis.getAverageSpectrum();
    analysis.setAveraging (false);
    analysis.analyseSpectrum (std::vector<float> (64, -10.0f), 48000.0, calibration);
    EXPECT_EQ (analysis.getAverageSpectrum(), kept);
}

// The whole tick on "Continuous" for 10^5 ticks: after the first, nothing is allocated, so
// memory stays flat however long the average runs, and the average is the exact power mean.
TEST_F (RTAAnalysisTest, ContinuousAveragingTicksAHundredThousandTimesOnFlatMemory)
{
    analysis.setMaxAverageFrames (SpectrumAverage::continuousFrames);
    analysis.setAveraging (true);
    analysis.setCalibration (true, 100.0f);
    analysis.smoothingOctaves = 1.0f / 3.0f;

    const std::vector<float> loud (257, -20.0f), quiet (257, -40.0f);
    analysis.analyseSpectrum (loud, 48000.0, calibration);

    const int ticks = 100000;
    long allocations = 0;
    {
        ScopedAllocationCounter counter;
        for (int t = 1; t < ticks; ++t)
            analysis.analyseSpectrum ((t & 1) != 0 ? quiet : loud, 48000.0, calibration);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (analysis.getAverageCount(), ticks);
    // The power mean of -20 and -40 dB bins, +100 dB, summed over the third of an octave about bin 100.
    EXPECT_NEAR (analysis.getAverageSpectrum()[100], 80.0 + 10.0 * std::log10 ((1.0 + 0.01) / 2.0)
                                                         + 10.0 * std::log10 (100.0 * (std::pow (2.0, 1.0 / 6.0) - std::pow (2.0, -1.0 / 6.0))),
                 2.0e-3);
}
