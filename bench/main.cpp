/*
 * Entry point of the benchmarks: a JUCE GUI initialiser stays alive for the whole run, so
 * components and images can be built, then the selected benchmarks run.
 */
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/LargeBuffer.h"

int main (int argc, char** argv)
{
    keepLargeFreedMemory(); // as the program does
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Unrecognised command-line flags end the run with exit code 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
