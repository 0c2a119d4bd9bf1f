#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <vector>

/** Samples in a window of ten divisions: the integer part of
    timeDivMs * 0.001 * sampleRate * 10. */
int scopeWindowLength (float timeDivMs, double sampleRate) noexcept;

/** Start index of a window of windowLength samples in x[0..n), triggered on a
    rising crossing (x[i - 1] < level <= x[i]). Only the newest part is searched:
    the latest crossing whose window still fits, at most searchSpan samples
    before the newest full window. Without such a crossing the newest full
    window is returned; with n <= windowLength + 1 the window starts at 0. */
int findScopeTrigger (const float* x, int n, int windowLength, float level, int searchSpan) noexcept;

/** Samples before the newest window that the trigger search looks at: one
    window, but at least 50 ms so a window shorter than a period of a 20 Hz
    signal still finds its crossing. */
int scopeTriggerSearchSpan (int windowLength, double sampleRate) noexcept;

/** CH1 readout of one window: peak-to-peak and RMS in sample units. */
struct ScopeReadout
{
    float vpp = 0.0f;
    float rms = 0.0f;
};

/** Vpp (maximum minus minimum) and RMS (float sum of squares) of a window;
    zeros for an empty one. */
ScopeReadout measureScopeWindow (const std::vector<float>& window) noexcept;

/** "CH1: Vpp=1.000  RMS=0.354  10.0ms/div" */
juce::String formatScopeReadout (const ScopeReadout& readout, float timeDivMs);

/** The two capture queues of the oscilloscope (CH1 = input 0, CH2 = input 1) as
    one preallocated lock-free ring with a shared timeline: the audio thread
    appends a block to both channels at once, the message thread copies the
    newest samples it needs. Single producer, single consumer. A channel that
    receives nothing in a block breaks its run: only the samples after the last
    such block count as queued for it. */
class ScopeCaptureRing
{
public:
    /** Samples each channel keeps (4.17 s at 48 kHz). */
    static constexpr int maxQueued = 200000;

    ScopeCaptureRing();

    /** Audio thread: appends n samples per channel; a null pointer means the
        channel received nothing in this block. Never allocates or blocks. */
    void append (const float* ch1, const float* ch2, int numSamples) noexcept;

    /** Message thread: copies up to maxSamples of each channel's newest queued
        samples, oldest first. Both results end at the same instant, so the
        shorter one lines up with the end of the longer one. */
    void copyNewest (int maxSamples, std::vector<float>& ch1, std::vector<float>& ch2) const;

    /** Samples appended in total (both channels share this count). */
    juce::uint64 getNumWritten() const noexcept { return written.load (std::memory_order_acquire); }

private:
    // Room beyond maxQueued so a block written while the reader copies does
    // not reach what it copies; a reader that falls further behind drops the
    // overwritten part.
    static constexpr int capacity = 1 << 18;
    static_assert (capacity >= maxQueued + 8192);

    std::unique_ptr<std::atomic<float>[]> data[2];
    std::atomic<juce::uint64> writeEnd { 0 }; // announced before a block is written
    std::atomic<juce::uint64> written { 0 };  // published once it is written
    std::atomic<juce::uint64> validFrom[2] { { 0 }, { 0 } };
};
