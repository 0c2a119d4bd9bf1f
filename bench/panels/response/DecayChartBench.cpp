#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "panels/response/DecayChart.h"

// One repaint of the room-acoustics decay chart at its size in a 1920 x 1080 window: a 1.5 s
// Schroeder curve (one value per sample) with its three regression lines. The argument is the
// sample rate (the curve has 72,000 or 144,000 points).
static void BM_DecayChartRepaint (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto n = (size_t) (1.5 * rate);
    std::vector<float> curve (n);
    std::mt19937 rng (5);
    std::normal_distribution<float> ripple (0.0f, 0.3f);
    for (size_t i = 0; i < n; ++i)
    {
        // About 60 dB in 0.6 s, then a noise floor, with a little ripple.
        const float t = (float) ((double) i / rate);
        curve[i] = std::max (-100.0f * t, -72.0f) + ripple (rng);
    }

    DecayChart chart;
    chart.setSize (1600, 360);
    chart.setCurve (curve, rate);
    const juce::Colour colours[] = { juce::Colour (0xffff9f0a), juce::Colour (0xff30d158), juce::Colour (0xffbf5af2) };
    const char* labels[] = { "EDT", "T20", "T30" };
    for (int k = 0; k < 3; ++k)
    {
        DecayChart::Line line;
        line.visible = true;
        line.endMs = 600.0f + 20.0f * (float) k;
        line.endDb = -60.0f;
        line.colour = colours[k];
        line.label = labels[k];
        chart.setLine (k, line);
    }

    juce::Image image (juce::Image::RGB, chart.getWidth(), chart.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (800, 180));
    }
}
BENCHMARK (BM_DecayChartRepaint)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
