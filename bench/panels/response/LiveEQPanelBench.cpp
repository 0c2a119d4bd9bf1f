#include "core/PinkNoiseFilter.h"
#include "panels/response/LiveEQPanel.h"

#include <benchmark/benchmark.h>

// A whole transform's worth of pink noise at both of the engine's analysers, as while it plays.
static void fillAnalysersWithPinkNoise (AudioEngine& engine)
{
    std::vector<float> noise (AudioEngine::analyserSize);
    juce::Random white (1);
    PinkNoiseFilter pink;
    renderPinkNoise (white, pink, noise.data(), (int) noise.size(), 0.1f);
    engine.referenceAnalyser->pushSamples (noise.data(), (int) noise.size());
    engine.inputAnalyser->pushSamples (noise.data(), (int) noise.size());
}

// One 33 ms tick of the live EQ while it plays, on the engine's 16384-point analysers (8193
// bins): 33 ms of new samples at both analysers, so both spectra are transformed, the Origin
// and Mic traces smoothed and resampled, the score, and Auto EQ collecting its frames (a
// correction every 30th tick).
static void BM_LiveEqTick (benchmark::State& state)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setVisible (true);
    panel.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    panel.getAutoEqButton().onClick();
    panel.togglePlay();

    fillAnalysersWithPinkNoise (engine);
    std::vector<float> block (1600);
    juce::Random white (2);
    PinkNoiseFilter pink;
    renderPinkNoise (white, pink, block.data(), (int) block.size(), 0.1f);

    for (auto _ : state)
    {
        engine.referenceAnalyser->pushSamples (block.data(), (int) block.size());
        engine.inputAnalyser->pushSamples (block.data(), (int) block.size());
        panel.timerCallback();
    }
    benchmark::DoNotOptimize (panel.getGauge().score);
}
BENCHMARK (BM_LiveEqTick)->Unit (benchmark::kMicrosecond);

// One frame of the live EQ's chart as a running screen repaints it, 1440 x 900 window: the plot
// with the Origin (filled) and Mic traces on the 100-point grid, and the gauge over it.
static void BM_LiveEqChartFrame (benchmark::State& state)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setSize (1176, 820);
    panel.setVisible (true);
    panel.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    panel.togglePlay();

    fillAnalysersWithPinkNoise (engine);
    panel.timerCallback();

    auto& chart = const_cast<SpectrumDisplay&> (panel.getDisplay());
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    const auto frame = chart.getPlotArea().getSmallestIntegerContainer().expanded (6);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (frame);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (frame.getCentreX(), frame.getCentreY()));
    }
}
BENCHMARK (BM_LiveEqChartFrame)->Unit (benchmark::kMicrosecond);

// One frame of the live EQ screen as its window paints it while it plays, 1440 x 900 window:
// the chart's plot with its traces and the gauge drawn over it, from their kept images.
static void BM_LiveEqScreenFrame (benchmark::State& state)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setSize (1176, 820);
    panel.setVisible (true);
    panel.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    panel.togglePlay();

    fillAnalysersWithPinkNoise (engine);
    panel.timerCallback();

    const auto& chart = panel.getDisplay();
    const auto frame = chart.getPlotArea().getSmallestIntegerContainer().expanded (6) + chart.getPosition();
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (frame);
        panel.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (frame.getCentreX(), frame.getCentreY()));
    }
}
BENCHMARK (BM_LiveEqScreenFrame)->Unit (benchmark::kMicrosecond);
