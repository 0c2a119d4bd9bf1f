#include "core/BoundedTextFile.h"
#include "core/MicCalibration.h"

#include <benchmark/benchmark.h>

// A calibration text of one line of "1" and n more "  1" columns: parsing must
// stay linear in n (the time per column, "nsPerColumn", stays flat as n grows).
static void BM_CalibrationParseOneLongLine (benchmark::State& state)
{
    const auto n = state.range (0);
    juce::MemoryOutputStream out;
    out << "1";
    for (juce::int64 i = 0; i < n; ++i)
        out.write ("  1", 3);
    const auto text = out.toString();

    for (auto _ : state)
        benchmark::DoNotOptimize (MicCalibration::parse (text));

    state.counters["nsPerColumn"] = benchmark::Counter ((double) n * (double) state.iterations() * 1.0e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_CalibrationParseOneLongLine)->Arg (1 << 14)->Arg (1 << 17)->Arg (1398101)->Unit (benchmark::kMillisecond);

// Strict decoding of 4 MiB of calibration-like text (MB/s in "bytes_per_second").
static void BM_DecodeStrictText4MiB (benchmark::State& state)
{
    std::string text;
    while (text.size() < (size_t) MicCalibration::maxFileBytes)
        text += "1234.5\t-0.25\t12.5\n";
    text.resize ((size_t) MicCalibration::maxFileBytes);

    for (auto _ : state)
        benchmark::DoNotOptimize (decodeStrictText (text.data(), text.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (BM_DecodeStrictText4MiB)->Unit (benchmark::kMillisecond);
