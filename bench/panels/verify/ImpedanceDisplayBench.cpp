#include <benchmark/benchmark.h>

#include "panels/verify/ImpedanceDisplay.h"

#include <cmath>

// One repaint of the impedance chart at the screen's size with the point count as
// argument: 109,117 is one measurement at 48 kHz (every bin from 20 Hz to 20 kHz).
static void BM_ImpedanceDisplayPaint (benchmark::State& state)
{
    const auto n = (size_t) state.range (0);
    ImpedanceDisplay chart;
    chart.setSize (1218, 618);

    std::vector<float> f (n), z (n), p (n);
    for (size_t i = 0; i < n; ++i)
    {
        f[i] = 20.0f + 19980.0f * (float) i / (float) n;
        z[i] = 4.0f + 30.0f / (1.0f + std::pow (std::log (f[i] / 55.0f) * 5.0f, 2.0f)) + f[i] * 0.003f;
        p[i] = 60.0f * std::sin (std::log (f[i]));
    }
    chart.setData (f, z, p);

    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (600, 300));
    }
}
BENCHMARK (BM_ImpedanceDisplayPaint)->Arg (1000)->Arg (109117)->Unit (benchmark::kMillisecond);
