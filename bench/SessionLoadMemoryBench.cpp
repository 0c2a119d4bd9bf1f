#include <benchmark/benchmark.h>

#include "core/LargeBuffer.h"
#include "session/SessionFileJob.h"

#include <fstream>
#include <unistd.h>

// What a session load leaves with the program once it is over, as the Save & Report screen
// runs it: on a file job's thread, its result dropped afterwards while freed memory goes back.
// A load refused for a limit (a 600 KB file of 300,000 values, which costs tens of megabytes
// while it is read) must leave no more than a finished load of a file of the same size.
// Counter held_MB: resident memory after the loads less before them.
// Argument: 0 the refused file, 1 a file that loads.
namespace
{
double residentMB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void BM_SessionLoadLeavesBehind (benchmark::State& state)
{
    const bool loads = state.range (0) != 0;
    std::string document = "{\"format\": 1, \"channels\": [], \"distortion\": {\"freqs\": [0";
    for (int i = 1; i < (loads ? 200000 : 300000); ++i)
        document += ",0";
    document += "]}}";
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velq_bench_values.velq");
    file.replaceWithData (document.data(), document.size());

    const auto before = residentMB();
    for (auto _ : state)
    {
        Session::FileJob job;
        Session::Data record;
        juce::String error;
        bool loaded = false;
        job.start ([&] (const Session::Progress& progress) { loaded = Session::load (record, file, error, nullptr, progress); });
        job.waitUntilDone (600000);
        job.collect();
        if (loaded != loads)
            state.SkipWithError (loaded ? "the refused file loaded" : error.toRawUTF8());
        const FreedMemoryRelease release; // as the screen drops a result
        record = {};
    }
    state.counters["held_MB"] = residentMB() - before;
    file.deleteFile();
}
} // namespace

BENCHMARK (BM_SessionLoadLeavesBehind)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
