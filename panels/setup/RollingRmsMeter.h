#pragma once

#include <atomic>
#include <vector>

/** RMS level of one input channel over a sliding window, in dBFS. The audio thread that owns
    it updates it with updateRollingRms; any thread reads levelDb. A running sum keeps the
    update cost per sample constant. */
struct RollingRmsMeter
{
    std::vector<float> ring;              // the last N input samples, N = window length
    int writeIndex = 0;                   // next slot of ring to overwrite
    int count = 0;                        // samples seen since the last reset, capped at N
    double sumOfSquares = 0.0;            // running sum of the squares in ring
    std::atomic<float> levelDb { -120.0f }; // last published level in dBFS

    /** Empties the window and sizes it to windowSamples (at least 1); levelDb reads -120.
        Allocates: call when the device is about to start, not from the audio callback. */
    void reset (int windowSamples);

    /** Empties the window, keeping its size, so what follows is measured alone; levelDb reads
        -120. Audio thread: no allocation. */
    void restart() noexcept;
};

/** Slides n samples into the meter's window and publishes the window's RMS in dBFS
    (20 log10 (rms + 1e-10)); until the window has filled once, the RMS of the samples seen
    so far. Nothing for an unsized meter, null samples or n <= 0. Audio thread: no allocation. */
void updateRollingRms (RollingRmsMeter& meter, const float* samples, int n) noexcept;
