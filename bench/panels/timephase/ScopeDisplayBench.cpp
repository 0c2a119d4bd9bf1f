#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "panels/timephase/ScopeDisplay.h"

// One repaint of the oscilloscope display at its size in a 1920 x 1080 window (1608 x 772)
// while it runs: a 1 kHz sine on CH1 and the same at half level on CH2 at 48 kHz, four windows
// in each history, a new pair pushed before every repaint as the screen's timer does. The
// argument is the time per division in ms (10 is the screen's default: 4800 samples a window;
// 200 is the longest: 96,000); the second is persistence (0 off, 1 on).
static void BM_ScopeDisplayRepaint (benchmark::State& state)
{
    const int length = (int) (state.range (0) * 0.001 * 48000.0 * 10.0);
    ScopeDisplay display;
    display.setSize (1608, 772);
    display.setPersistence (state.range (1) != 0);

    std::vector<std::vector<float>> ch1 (8), ch2 (8);
    for (size_t w = 0; w < ch1.size(); ++w)
    {
        ch1[w].resize ((size_t) length);
        ch2[w].resize ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            // Each window starts at a slightly different phase, as a free-running trigger gives.
            const float phase = 6.2831853f * (1000.0f * (float) i / 48000.0f) + 0.01f * (float) w;
            ch1[w][(size_t) i] = 0.8f * std::sin (phase);
            ch2[w][(size_t) i] = 0.4f * std::sin (phase);
        }
    }
    for (size_t w = 0; w < 4; ++w)
        display.pushTraces (ch1[w], ch2[w]);

    juce::Image image (juce::Image::RGB, display.getWidth(), display.getHeight(), true);
    size_t next = 4;
    for (auto _ : state)
    {
        display.pushTraces (ch1[next % ch1.size()], ch2[next % ch2.size()]);
        ++next;
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (800, 400));
    }
}
BENCHMARK (BM_ScopeDisplayRepaint)->Args ({ 10, 0 })->Args ({ 10, 1 })->Args ({ 200, 0 })->Args ({ 1, 0 })
    ->Unit (benchmark::kMillisecond);
