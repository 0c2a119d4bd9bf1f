#include <benchmark/benchmark.h>

#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "core/charts/SpectrumDisplay.h"

#include <cmath>

// One repaint of the spectrum chart with six per-bin curves and peak hold; the
// bin count is the argument, so the figures show the cost does not grow with it.
static void BM_SpectrumDisplayPaint (benchmark::State& state)
{
    const auto bins = (size_t) state.range (0);
    SpectrumDisplay chart;
    chart.setSize (1230, 500);
    chart.peakHoldEnabled = true;

    // The same shape over frequency whatever the bin count.
    std::vector<float> levels (bins);
    for (size_t i = 0; i < bins; ++i)
        levels[i] = -40.0f + 10.0f * std::sin (40.0f * (float) i / (float) bins);

    for (int slot = 0; slot < SpectrumDisplay::numTraces; ++slot)
        chart.setTrace (slot, levels, juce::Colour (0xff0a84ff), "curve", slot == 0);

    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (600, 250));
    }
}
BENCHMARK (BM_SpectrumDisplayPaint)->Arg (1025)->Arg (8193)->Arg (65537)->Unit (benchmark::kMicrosecond);

// One frame of the RTA screen's chart on a 1920 x 1080 screen: the live spectrum (8193 bins,
// filled) with a ripple, its average, the octave bands, peak hold and a dashed target curve.
static void BM_SpectrumDisplayPaintRtaFullScreen (benchmark::State& state)
{
    constexpr size_t bins = 8193;
    SpectrumDisplay chart;
    chart.setSize (1650, 900);
    chart.peakHoldEnabled = true;

    juce::Random random (3);
    std::vector<float> live (bins), average (bins);
    for (size_t i = 1; i < bins; ++i)
    {
        const float hz = 24000.0f * (float) i / (float) bins;
        average[i] = -30.0f - 3.0f * std::log2 (hz / 1000.0f) + 4.0f * std::sin (std::log (hz) * 3.0f);
        live[i] = average[i] + 8.0f * (random.nextFloat() - 0.5f);
    }
    live[0] = average[0] = -90.0f;

    std::vector<float> bandHz, bandDb, targetHz, targetDb;
    for (float hz = 31.5f; hz < 20000.0f; hz *= 2.0f)
    {
        bandHz.push_back (hz);
        bandDb.push_back (-30.0f - 3.0f * std::log2 (hz / 1000.0f));
    }
    for (int i = 0; i < 120; ++i)
    {
        targetHz.push_back (20.0f * std::pow (1000.0f, (float) i / 119.0f));
        targetDb.push_back (-28.0f + 6.0f / (1.0f + targetHz.back() / 100.0f));
    }

    chart.setTrace (0, live, juce::Colour (0xff0a84ff), "RTA", true);
    chart.setTrace (1, average, juce::Colour (0xffffd60a), "Avg");
    chart.setTraceXY (2, bandHz, bandDb, juce::Colour (0xff30d158), "Bands");
    chart.setTargetCurve (targetHz, targetDb);

    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    for (auto _ : state)
    {
        // A new spectrum every frame, as the screen hands it over.
        chart.setTrace (0, live, juce::Colour (0xff0a84ff), "RTA", true);
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (800, 450));
    }
}
BENCHMARK (BM_SpectrumDisplayPaintRtaFullScreen)->Unit (benchmark::kMicrosecond);

// Correcting one analyser spectrum (8193 bins at 48 kHz) with a 512-point curve.
static void BM_MicCalibrationApplyToSpectrum (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velq_bench", "", false);
    folder.createDirectory();

    {
        ReferenceLevels settings (folder.getChildFile ("levels.settings"));
        MicCalibration calibration (settings);

        juce::String text;
        for (int i = 0; i < 512; ++i)
            text << juce::String (20.0 * std::pow (1000.0, i / 511.0), 3) << "\t" << juce::String (std::sin (i * 0.05), 2) << "\n";
        const auto file = folder.getChildFile ("mic.txt");
        file.replaceWithText (text);

        juce::String error;
        if (! calibration.loadFromFile (file, error))
            state.SkipWithError (error.toRawUTF8());

        std::vector<float> spectrum (8193, -50.0f);

        for (auto _ : state)
        {
            calibration.applyToSpectrum (spectrum, 48000.0);
            benchmark::DoNotOptimize (spectrum.data());
        }
    }

    folder.deleteRecursively();
}
BENCHMARK (BM_MicCalibrationApplyToSpectrum)->Unit (benchmark::kMicrosecond);
