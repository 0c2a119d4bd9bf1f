/*
 * Times the oscilloscope's per-tick copy out of a capture ring filled with a running sine, at
 * three time divisions. The copy is sized either to what the window and its trigger search need,
 * or to the ring's whole capacity. A third benchmark times appending one 512-sample block.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "panels/timephase/ScopeCapture.h"

// The oscilloscope timer's work per 25 ms tick at 48 kHz: copying what the
// window and its trigger search need, against copying both whole queues.

namespace
{
std::unique_ptr<ScopeCaptureRing> filledRing()
{
    auto ring = std::make_unique<ScopeCaptureRing>();
    std::vector<float> block (512);
    for (int b = 0; b < 500; ++b)
    {
        // The phase runs on from b * 512 + i across blocks, so block edges leave no jump for the
        // trigger search to catch; both channels get the same signal.
        for (int i = 0; i < 512; ++i)
            block[static_cast<size_t> (i)] = std::sin (0.05f * static_cast<float> (b * 512 + i));
        ring->append (block.data(), block.data(), 512);
    }
    return ring;
}

void timerTick (benchmark::State& state, bool wholeQueues)
{
    const auto ring = filledRing();
    const float timeDivMs = static_cast<float> (state.range (0));
    const int length = scopeWindowLength (timeDivMs, 48000.0);
    const int span = scopeTriggerSearchSpan (length, 48000.0);
    // length + span + 1 newest samples cover a window starting anywhere within the search span,
    // capped at what the ring can hold.
    const int wanted = wholeQueues ? ScopeCaptureRing::maxQueued
                                   : std::min (ScopeCaptureRing::maxQueued, length + span + 1);
    std::vector<float> a, b;

    for (auto _ : state)
    {
        ring->copyNewest (wanted, a, b);
        const int n = static_cast<int> (a.size());
        // n can be smaller than requested when fewer samples are queued, so the window length
        // passed is clamped to it.
        benchmark::DoNotOptimize (findScopeTrigger (a.data(), n, std::min (length, n), 0.0f, span));
    }
    state.SetLabel (std::to_string (wanted) + " samples per channel");
}

void BM_ScopeTimerNewestOnly (benchmark::State& state) { timerTick (state, false); }
void BM_ScopeTimerWholeQueues (benchmark::State& state) { timerTick (state, true); }

void BM_ScopeAppendBlock (benchmark::State& state)
{
    auto ring = std::make_unique<ScopeCaptureRing>();
    std::vector<float> block (512, 0.25f);
    for (auto _ : state)
        ring->append (block.data(), block.data(), 512);
    // Throughput is counted in samples per channel, 512 per appended block.
    state.SetItemsProcessed (state.iterations() * 512);
}
} // namespace

BENCHMARK (BM_ScopeTimerNewestOnly)->Arg (1)->Arg (10)->Arg (200);
BENCHMARK (BM_ScopeTimerWholeQueues)->Arg (1)->Arg (10)->Arg (200);
BENCHMARK (BM_ScopeAppendBlock);
