#include "core/ExpSweep.h"
#include "core/TransferFunctionEngine.h"
#include "bench/ThreadClock.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>

#include <functional>
#include <cmath>
#include <random>

namespace
{
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// One forward and one inverse real FFTW transform of n points, out of place, planned once with
// measured plans (FFTW_MEASURE): the yardstick the program's transforms are held against.
class FftwReference
{
public:
    explicit FftwReference (int n)
        : size (n),
          in (fftwf_alloc_real ((size_t) n)),
          out (fftwf_alloc_complex ((size_t) n / 2 + 1)),
          forward (fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE)),
          inverse (fftwf_plan_dft_c2r_1d (n, out, in, FFTW_MEASURE))
    {
        for (int i = 0; i < n; ++i)
            in[i] = (float) std::sin (0.001 * i);
    }

    ~FftwReference()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (in);
        fftwf_free (out);
    }

    void run()
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        benchmark::DoNotOptimize (in[size / 2]);
    }

private:
    int size;
    float* in;
    fftwf_complex* out;
    fftwf_plan forward, inverse;
};

double secondsOf (const std::function<void()>& f)
{
    const double start = velq::bench::threadSeconds();
    f();
    return velq::bench::threadSeconds() - start;
}
} // namespace

// A 4 s sweep at 96 kHz recorded with 0.5 s of tail, as the measuring screens record it. The
// counter vs_fftw is the deconvolution's time over that of one forward and one inverse real FFTW
// transform of the same size (2^20, planned once, on warm buffers), both measured in this run.
// The deconvolution returns a fresh 4 MB impulse response and needs two transform buffers; the
// counter touch_ms is what allocating and first touching 4 MB costs on this machine.
static void deconvolutionAgainstFftw (benchmark::State& state)
{
    const auto sweep = ExpSweep::generate (96000.0, 4000, 20.0, 20000.0);
    std::vector<float> recording (sweep.sweep.size() + 48000, 0.0f);
    for (size_t i = 0; i < sweep.sweep.size(); ++i)
        recording[i + 1000] = 0.5f * sweep.sweep[i];

    const int size = 1 << 20;
    FftwReference reference (size);
    double deconvolution = 0.0, fftw = 0.0, touch = 0.0;
    for (auto _ : state)
    {
        deconvolution += secondsOf ([&] { benchmark::DoNotOptimize (deconvolveSweep (recording, sweep)); });
        state.PauseTiming();
        fftw += secondsOf ([&] { reference.run(); });
        touch += secondsOf ([&] { std::vector<float> fresh ((size_t) size, 0.0f); benchmark::DoNotOptimize (fresh.data()); });
        state.ResumeTiming();
    }
    const auto n = (double) state.iterations();
    state.counters["vs_fftw"] = deconvolution / fftw;
    state.counters["fftw_ms"] = 1000.0 * fftw / n;
    state.counters["touch_ms"] = 1000.0 * touch / n;
}

static void BM_DeconvolveSweep4s96k (benchmark::State& state)
{
    deconvolutionAgainstFftw (state);
}
BENCHMARK (BM_DeconvolveSweep4s96k)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// The same with an allocator that keeps freed memory mapped (as a long-running process's heap
// usually does): the transforms and passes alone. Registered last, since it changes the
// allocator for the rest of the run.
static void BM_DeconvolveSweep4s96kWarmAllocator (benchmark::State& state)
{
    mallopt (M_MMAP_THRESHOLD, 256 << 20);
    mallopt (M_TRIM_THRESHOLD, 1 << 30);
    deconvolutionAgainstFftw (state);
}

// One transfer-function frame of 2^order points that publishes a result, against one forward and
// one inverse FFTW transform of that size timed in the same run ("vs_fftw"). The engine's
// default is order 14.
static void BM_TransferFunctionFrameAgainstFftw (benchmark::State& state)
{
    const int order = (int) state.range (0);
    const int n = 1 << order;
    const auto x = noise ((size_t) n, 1);
    auto y = noise ((size_t) n, 2);
    for (int i = 0; i < n; ++i)
        y[(size_t) i] = 0.3f * y[(size_t) i] + (i >= 120 ? x[(size_t) (i - 120)] : 0.0f);

    TransferFunctionEngine::Params p;
    p.fftOrder = order;
    p.minFrames = 1;
    TransferFunctionEngine::Analyser analyser;
    TransferFunctionEngine::Results results;
    analyser.processFrame (x.data(), y.data(), p, 48000.0, results);   // delay estimate, transforms made
    FftwReference reference (n);
    double frame = 0.0, fftw = 0.0;
    for (auto _ : state)
    {
        frame += secondsOf ([&] { benchmark::DoNotOptimize (analyser.processFrame (x.data(), y.data(), p, 48000.0, results)); });
        state.PauseTiming();
        fftw += secondsOf ([&] { reference.run(); });
        state.ResumeTiming();
    }
    state.counters["vs_fftw"] = frame / fftw;
    state.counters["fftw_ms"] = 1000.0 * fftw / (double) state.iterations();
}
BENCHMARK (BM_TransferFunctionFrameAgainstFftw)->Arg (14)->Arg (16)->Unit (benchmark::kMillisecond);

// One transfer-function frame of 65536 points that publishes a result (impulse, magnitude, phase,
// coherence, group delay).
static void BM_TransferFunctionFrameOrder16 (benchmark::State& state)
{
    const int n = 1 << 16;
    const auto x = noise ((size_t) n, 1);
    auto y = noise ((size_t) n, 2);
    for (int i = 0; i < n; ++i)
        y[(size_t) i] = 0.3f * y[(size_t) i] + (i >= 120 ? x[(size_t) (i - 120)] : 0.0f);

    TransferFunctionEngine::Params p;
    p.fftOrder = 16;
    p.minFrames = 1;
    TransferFunctionEngine::Analyser analyser;
    TransferFunctionEngine::Results results;
    analyser.processFrame (x.data(), y.data(), p, 48000.0, results);   // delay estimate, transforms made
    for (auto _ : state)
        benchmark::DoNotOptimize (analyser.processFrame (x.data(), y.data(), p, 48000.0, results));
}
BENCHMARK (BM_TransferFunctionFrameOrder16)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DeconvolveSweep4s96kWarmAllocator)->Unit (benchmark::kMillisecond)->MinTime (2.0);
