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
