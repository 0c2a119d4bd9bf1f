#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/SpectrumAverage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
// The process-wide microphone calibration with a 512-point curve, loaded under a temporary
// HOME that stays for the rest of the run: loading saves the file's path in the settings, and
// the user's own must not be touched.
void loadBenchCalibration()
{
    static const bool loaded = []
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("velq_bench_home", "", false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        auto& calibration = MicCalibration::getInstance();

        juce::String text;
        for (int i = 0; i < 512; ++i)
            text << juce::String (20.0 * std::pow (1000.0, i / 511.0), 3) << "\t" << juce::String (std::sin (i * 0.05), 2) << "\n";
        const auto file = home.getChildFile ("mic.txt");
        file.replaceWithText (text);
        juce::String error;
        return calibration.loadFromFile (file, error);
    }();
    juce::ignoreUnused (loaded);
}

// A block of pink-ish noise for the analyser.
std::vector<float> noiseBlock (int n)
{
    juce::Random random (7);
    PinkNoiseFilter pink;
    std::vector<float> block ((size_t) n);
    renderPinkNoise (random, pink, block.data(), n, 0.5f);
    return block;
}
} // namespace

// One tick of the RTA screen in RTA mode on the engine's 16384-point analyser: take the new
// spectrum, microphone calibration (512-point curve), broadband level, octave bands, 1/12-octave
// smoothing, offset, the average and the NC rating, and hand the live trace, the bands and the
// average to the chart. Argument: frames averaged (150 = "5s", 100000 = "Continuous").
// Budget: 2 ms. Pushing the next block (the audio thread's work) is not timed.
static void BM_RtaTick (benchmark::State& state)
{
    loadBenchCalibration();
    AudioEngine engine;
    RTAPanel panel (engine);
    panel.setSize (1176, 728);
    panel.setCalibration (true, 120.0f);
    // As the user sets it up: an NC curve, the averaging time, Average on, Play.
    for (auto* c : panel.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (c))
        {
            if (box->getItemText (0) == "NC: Off")
                box->setSelectedId (2, juce::sendNotificationSync);
            else if (box->getItemText (0) == "1s")
                box->setSelectedId (state.range (0) >= SpectrumAverage::continuousFrames ? 7 : 3, juce::sendNotificationSync);
        }
    }
    for (auto* c : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (c))
            if (button->getButtonText() == "Average" || button->getButtonText() == "Play")
                button->onClick();

    const auto block = noiseBlock (AudioEngine::analyserSize);
    const float* ins[1] = { block.data() };
    std::vector<float> silent (512);
    float* outs[1] = { silent.data() };
    // The analyser's first spectrum needs a whole FFT of samples.
    std::vector<float> fill ((size_t) AudioEngine::analyserSize);
    float* fillOuts[1] = { fill.data() };
    panel.audioDeviceIOCallbackWithContext (ins, 1, fillOuts, 1, AudioEngine::analyserSize, {});
    panel.timerCallback();

    for (auto _ : state)
    {
        state.PauseTiming();
        panel.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, 512, {});
        state.ResumeTiming();
        panel.timerCallback();
    }
    benchmark::DoNotOptimize (panel.getAnalysis().getAverageSpectrum().data());
    if (panel.getAnalysis().getAverageCount() == 0)
        state.SkipWithError ("the tick averaged nothing");
}
BENCHMARK (BM_RtaTick)->Arg (150)->Arg (SpectrumAverage::continuousFrames)->Unit (benchmark::kMicrosecond);

// The analysis alone (no chart), on a spectrum already taken.
static void BM_RtaAnalysisTick (benchmark::State& state)
{
    loadBenchCalibration();
    RTAAnalysis analysis;
    analysis.setCalibration (true, 120.0f);
    analysis.setMaxAverageFrames ((int) state.range (0));
    analysis.setAveraging (true);
    std::vector<float> spectrum (8193);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = -40.0f + 6.0f * std::sin (0.01f * (float) k) + 2.0f * std::sin (0.37f * (float) k);
    for (auto _ : state)
        analysis.analyseSpectrum (spectrum, 48000.0, MicCalibration::getInstance());
    benchmark::DoNotOptimize (analysis.getAverageSpectrum().data());
}
BENCHMARK (BM_RtaAnalysisTick)->Arg (150)->Arg (SpectrumAverage::continuousFrames)->Unit (benchmark::kMicrosecond);

// One repaint of the RTA chart as a running, averaging screen leaves it: the filled live trace
// with peak hold, the average, both snapshots, an NC curve and the octave bands.
static void BM_RtaChartPaint (benchmark::State& state)
{
    SpectrumDisplay chart;
    chart.setSize (1164, 640);   // the chart's place in the screen at the start window size
    chart.peakHoldEnabled = true;
    chart.setDbRange (20.0f, 100.0f);

    std::vector<float> live (8193), average (8193);
    for (size_t k = 0; k < live.size(); ++k)
    {
        live[k] = 60.0f + 8.0f * std::sin (0.01f * (float) k) + 3.0f * std::sin (0.37f * (float) k);
        average[k] = 60.0f + 8.0f * std::sin (0.01f * (float) k);
    }
    const std::vector<float> bandFreqs { 63, 125, 250, 500, 1000, 2000, 4000, 8000 };
    chart.setTrace (0, live, juce::Colour (0xff64d2ff), "RTA", true, false);
    chart.setTraceXY (1, bandFreqs, { 64, 56, 50, 45, 41, 39, 38, 37 }, juce::Colour (0xfff87171), "NC-40", false, true);
    chart.setTrace (2, average, juce::Colour (0xff30d158), "Avg");
    chart.setTrace (3, average, juce::Colour (0xffa78bfa), "Snap A");
    chart.setTrace (4, live, juce::Colour (0xfff59e0b), "Snap B");
    chart.setTraceXY (5, bandFreqs, { 70, 68, 66, 64, 62, 60, 58, 56 }, juce::Colour (0xff34d399), "Measured (oct)", false, true);

    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (600, 300));
    }
}
BENCHMARK (BM_RtaChartPaint)->Unit (benchmark::kMicrosecond);
