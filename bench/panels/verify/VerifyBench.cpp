/*
 * Times two verification analyses on synthetic signals. The first is tone distortion (THD or IMD)
 * on half a second of tones. The second deconvolves a delayed, mildly nonlinear sweep recording
 * and runs the distortion-sweep analysis on the result. The arguments choose the sample rate and
 * either the THD/IMD mode or the value passed to distortionSweep.
 */
#include <benchmark/benchmark.h>

#include "core/ExpSweep.h"
#include "core/SweepDistortion.h"
#include "panels/verify/ToneDistortion.h"

#include <cmath>

// The verification screens' analyses, run on the message thread: one 500 ms tick of the THD
// screen (THD and IMD) and the whole distortion-sweep analysis (deconvolution and harmonics).
namespace
{
// Gives either one 0.25 tone at 1 kHz, or 0.2 at 60 Hz plus 0.05 at 7 kHz. The 0.01 * s² term adds
// even-order distortion to measure.
std::vector<float> halfSecondOfTones (double sr, bool twoTones)
{
    std::vector<float> x ((size_t) (0.5 * sr));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / sr;
        const double s = twoTones ? 0.2 * std::sin (2.0 * M_PI * 60.0 * t) + 0.05 * std::sin (2.0 * M_PI * 7000.0 * t)
                                  : 0.25 * std::sin (2.0 * M_PI * 1000.0 * t);
        x[i] = (float) (s + 0.01 * s * s);
    }
    return x;
}

void BM_ThdTick (benchmark::State& state)
{
    const double sr = (double) state.range (0);
    const bool imd = state.range (1) != 0;
    const auto x = halfSecondOfTones (sr, imd);
    // 7000 and 60 match the two generated tones in IMD mode; in THD mode, 1000 matches the single
    // tone.
    for (auto _ : state)
        benchmark::DoNotOptimize (analyseToneDistortion (x.data(), (int) x.size(), sr, imd ? ToneMode::imd : ToneMode::thd,
                                                         imd ? 7000.0f : 1000.0f, 60.0f));
}

void BM_DistortionSweepAnalysis (benchmark::State& state)
{
    const double sr = (double) state.range (0);
    const auto sweep = ExpSweep::distortionSweep (sr, (int) state.range (1));
    // The recording holds the sweep plus 0.5 s more, so the 200-sample delay fits. Samples past
    // the delayed sweep stay zero.
    std::vector<float> recording (sweep.sweep.size() + (size_t) (0.5 * sr), 0.0f);
    for (size_t i = 0; i < sweep.sweep.size(); ++i)
    {
        const float x = 0.5f * sweep.sweep[i];
        // The quadratic and cubic terms give the harmonics that the analysis is meant to find.
        recording[i + 200] = x + 0.02f * x * x - 0.01f * x * x * x;
    }
    bool ok = true;
    for (auto _ : state)
    {
        // Deconvolution sits inside the loop, so each iteration times the whole path from
        // recording to result.
        const auto r = analyseSweepDistortion (deconvolveSweep (recording, sweep), sweep);
        ok = ok && r.ok;
        benchmark::DoNotOptimize (r);
    }
    // If any iteration had no result, the run is reported as skipped rather than timed.
    if (! ok)
        state.SkipWithError ("no result");
}
} // namespace

BENCHMARK (BM_ThdTick)->Args ({ 48000, 0 })->Args ({ 48000, 1 })->Args ({ 96000, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DistortionSweepAnalysis)->Args ({ 96000, 4000 })->Args ({ 48000, 2000 })->Unit (benchmark::kMillisecond);
