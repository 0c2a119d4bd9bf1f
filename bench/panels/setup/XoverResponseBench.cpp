#include <benchmark/benchmark.h>

#include "panels/setup/XoverPanel.h"

// The crossover curve is recomputed on the message thread at every slider movement: the
// largest cascades (4 + 4 sections) and a number of bands over the 8193-point grid. It must
// stay well inside a frame (16 ms).
namespace
{
void xoverResponse (benchmark::State& state)
{
    XoverPanel::Settings s { 80.0f, 48, 1, 5000.0f, 48, 0, {} };
    for (int i = 0; i < state.range (0); ++i)
        s.bands.push_back ({ 100.0f * (float) (i + 1), 3.0f, 2.0f });
    for (auto _ : state)
        benchmark::DoNotOptimize (XoverPanel::computeResponse (s, 48000.0));
}
BENCHMARK (xoverResponse)->Arg (0)->Arg (4)->Arg (16)->Unit (benchmark::kMicrosecond);
}
