#include <benchmark/benchmark.h>

#include <cmath>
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
    for (size_t i = 0; i < n; ++i)
    {
        // About 60 dB in 0.6 s into a noise floor, with the slow ripple of an integrated decay.
        const float t = (float) ((double) i / rate);
        curve[i] = -72.0f * (1.0f - std::exp (-1.4f * t)) + 0.4f * std::sin (40.0f * t);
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
