/*
 * Computes the window and trigger values for the oscilloscope and holds the capture ring the two
 * threads share. The audio thread calls ScopeCaptureRing::append once per block. The message
 * thread calls copyNewest, sizes a window with scopeWindowLength, places it with findScopeTrigger
 * over scopeTriggerSearchSpan samples, and measures it with measureScopeWindow. The ring's
 * counters written, writeEnd and validFrom are absolute sample counts on one timeline, and a
 * sample's slot is its count modulo capacity.
 */
#include "panels/timephase/ScopeCapture.h"

#include <algorithm>
#include <cmath>

int scopeWindowLength (float timeDivMs, double sampleRate) noexcept
{
    // Example: 10 ms/div at 48 kHz gives 0.01 * 48000 * 10 = 4800 samples. The negated test below
    // also sends NaN to 0, and the min keeps very large results inside int.
    const double samples = static_cast<double> (timeDivMs) * 0.001 * sampleRate * 10.0;
    if (! (samples > 0.0))
        return 0;
    return static_cast<int> (std::min (samples, static_cast<double> (std::numeric_limits<int>::max())));
}

int scopeTriggerSearchSpan (int windowLength, double sampleRate) noexcept
{
    // At 48 kHz, a 4800-sample window searches 4800 samples, while a 1000-sample window searches
    // 2400 (50 ms).
    return std::max (windowLength, static_cast<int> (sampleRate * 0.05));
}

int findScopeTrigger (const float* x, int n, int windowLength, float level, int searchSpan) noexcept
{
    const int length = windowLength;
    // The crossing test needs one sample before the window, so input shorter than length + 2
    // samples gets start 0.
    if (length < 0 || length + 1 >= n)
        return 0;

    // Newest first: the trace then trails the input by at most one period.
    const int last = n - length - 1;
    // Example: n = 10000, length = 4800 and span 4800 give last = 5199 and first = 400, and the
    // fallback returns 5200. first stays at least 1, so x[i - 1] is always in range.
    const int first = std::max (1, last - std::max (0, searchSpan) + 1);
    for (int i = last; i >= first; --i)
        if (x[i - 1] < level && level <= x[i])
            return i;

    return n - length;
}

ScopeReadout measureScopeWindow (const std::vector<float>& window) noexcept
{
    if (window.empty())
        return {};

    const auto [lo, hi] = std::minmax_element (window.begin(), window.end());
    float sumSquares = 0.0f;
    for (float v : window)
        sumSquares += v * v;

    return { *hi - *lo, std::sqrt (sumSquares / static_cast<float> (window.size())) };
}

juce::String formatScopeReadout (const ScopeReadout& r, float timeDivMs)
{
    return "CH1: Vpp=" + juce::String (static_cast<double> (r.vpp), 3)
         + "  RMS=" + juce::String (static_cast<double> (r.rms), 3)
         + "  " + juce::String (static_cast<double> (timeDivMs), 1) + "ms/div";
}

//==============================================================================
ScopeCaptureRing::ScopeCaptureRing()
{
    for (auto& channel : data)
    {
        channel = std::make_unique<std::atomic<float>[]> (static_cast<size_t> (capacity));
        for (int i = 0; i < capacity; ++i)
            channel[i].store (0.0f, std::memory_order_relaxed);
    }
}

void ScopeCaptureRing::append (const float* ch1, const float* ch2, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // start is the absolute count of the block's first sample. Its ring slot is that count modulo
    // capacity.
    const juce::uint64 start = written.load (std::memory_order_relaxed);
    const juce::uint64 end = start + static_cast<juce::uint64> (numSamples);

    // Announce the range first, so a reader that sees any of the new samples
    // also sees that its copy may be torn.
    writeEnd.store (end, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    const float* sources[2] = { ch1, ch2 };
    for (int c = 0; c < 2; ++c)
    {
        if (sources[c] == nullptr)
        {
            // Moving validFrom to this block's end stops copyNewest from returning any older
            // samples of this channel, so its run restarts with the next block.
            validFrom[c].store (end, std::memory_order_relaxed);
            continue;
        }

        auto* dest = data[c].get();
        for (int i = 0; i < numSamples; ++i)
            dest[(start + static_cast<juce::uint64> (i)) % capacity].store (sources[c][i], std::memory_order_relaxed);
    }

    // This store comes after the sample stores and uses release, so a reader that acquires it sees
    // every sample below it.
    written.store (end, std::memory_order_release);
}

void ScopeCaptureRing::copyNewest (int maxSamples, std::vector<float>& ch1, std::vector<float>& ch2) const
{
    std::vector<float>* outs[2] = { &ch1, &ch2 };
    juce::uint64 starts[2] {};

    const juce::uint64 end = written.load (std::memory_order_acquire);
    // A negative request yields nothing, and a request above maxQueued is capped at maxQueued.
    const juce::uint64 wanted = static_cast<juce::uint64> (std::clamp (maxSamples, 0, maxQueued));

    for (int c = 0; c < 2; ++c)
    {
        const juce::uint64 from = std::max (validFrom[c].load (std::memory_order_relaxed),
                                            end > wanted ? end - wanted : juce::uint64 { 0 });
        // validFrom may already hold the end of a block that written does not yet cover. Clamping
        // to end then gives an empty copy instead of a negative size.
        starts[c] = std::min (from, end);
        auto& out = *outs[c];
        out.resize (static_cast<size_t> (end - starts[c]));

        // At most two contiguous runs of the ring.
        const auto* src = data[c].get();
        size_t k = static_cast<size_t> (starts[c] % capacity);
        for (float& v : out)
        {
            v = src[k].load (std::memory_order_relaxed);
            if (++k == static_cast<size_t> (capacity))
                k = 0;
        }
    }

    // Drop whatever the writer may have overwritten while we copied.
    std::atomic_thread_fence (std::memory_order_acquire);
    const juce::uint64 announced = writeEnd.load (std::memory_order_relaxed);
    // Slots below announced - capacity may already hold newer samples. Example: with capacity
    // 262144 and announced 500000, a copy starting at 230000 loses its oldest 7856 samples.
    // Because only the front is trimmed, both copies still end at the same instant.
    const juce::uint64 intactFrom = announced > capacity ? announced - capacity : 0;

    for (int c = 0; c < 2; ++c)
        if (starts[c] < intactFrom)
        {
            auto& out = *outs[c];
            const auto lost = std::min<juce::uint64> (intactFrom - starts[c], out.size());
            out.erase (out.begin(), out.begin() + static_cast<std::ptrdiff_t> (lost));
        }
}
