#include <benchmark/benchmark.h>

#include "session/SessionFile.h"

#include <cstring>

// Saving and loading a whole job runs off the message thread while the status line
// shows its progress; this is how long that takes. A job of 19 channels
// measured with the longest sweep at 48 kHz holds 262145 bins per curve (about
// 53 MB of file); the smaller case is the default sweep. The copy of the same
// bytes in memory is the reference the file work is measured against.
// Argument: bins per curve.
namespace
{
Session::Data job (int bins)
{
    Session::Data d;
    d.title = juce::String::fromUTF8 ("벤치마크 작업");
    for (int c = 0; c < 19; ++c)
    {
        TimeAlignmentRecord r;
        r.id = "ch" + juce::String (c);
        r.name = r.id;
        r.ir.resize (12240);
        r.magDb.resize ((size_t) bins);
        r.phaseDeg.resize ((size_t) bins);
        for (int i = 0; i < bins; ++i)
        {
            r.magDb[(size_t) i] = -0.001f * (float) i;
            r.phaseDeg[(size_t) i] = (float) (i % 360) - 180.0f;
        }
        d.channels.push_back (std::move (r));
    }
    return d;
}

juce::File benchFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velq_bench_session.velq");
}

void BM_SessionSave (benchmark::State& state)
{
    const auto d = job ((int) state.range (0));
    const auto file = benchFile();
    for (auto _ : state)
    {
        juce::String error;
        if (! Session::save (d, file, error))
            state.SkipWithError (error.toRawUTF8());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    file.deleteFile();
}

void BM_SessionLoad (benchmark::State& state)
{
    const auto file = benchFile();
    juce::String error;
    if (! Session::save (job ((int) state.range (0)), file, error))
        state.SkipWithError (error.toRawUTF8());
    for (auto _ : state)
    {
        Session::Data d;
        if (! Session::load (d, file, error))
            state.SkipWithError (error.toRawUTF8());
        benchmark::DoNotOptimize (d);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    file.deleteFile();
}

void BM_CopyOfTheSameBytes (benchmark::State& state)
{
    const auto bytes = (size_t) Session::toDocument (job ((int) state.range (0)), {}).size();
    std::vector<char> a (bytes, 'x'), b (bytes);
    for (auto _ : state)
    {
        std::memcpy (b.data(), a.data(), bytes);
        benchmark::DoNotOptimize (b.data());
    }
    state.SetBytesProcessed ((int64_t) (state.iterations() * bytes));
}
} // namespace

// Wall time: waiting for the disk is part of what the user waits for.
BENCHMARK (BM_SessionSave)->Arg (65537)->Arg (262145)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_SessionLoad)->Arg (65537)->Arg (262145)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_CopyOfTheSameBytes)->Arg (65537)->Arg (262145)->Unit (benchmark::kMillisecond);
