#pragma once

#include "core/ExpSweep.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/** The audio side of one sweep measurement, shared by the sweep screens: plays the sweep on
    every output or on one, records input 0 into a buffer sized before the audio starts, and
    ends the measurement itself when the recording is complete or cannot complete.

    Whoever ends it first (the audio thread, a stopping device, the message thread's stall check)
    sets the reason and gets true back, so that it wakes the message thread exactly once; the
    message thread then removes the callback and takes the recording. */
class SweepRecorder
{
public:
    /** Why a measurement ended. */
    enum class End : int { none, recorded, noInput, deviceStopped, timedOut };

    /** Message thread, before the callback is registered: the sweep to play, the samples to
        record (the sweep and its tail), room for the block that crosses that target, and the
        input to record (the callback's index among the open inputs). */
    void start (ExpSweep sweepToPlay, int samplesToRecord, int slack, std::uint32_t nowMs, int input = 0);

    /** Message thread: stops playing and recording without an end reason. */
    void stop() noexcept;

    /** Audio thread, once per block: clears the outputs, plays gain * sweep on the callback
        channel DeviceOutputs::callbackChannel gave (every one for all, none for none), records
        the chosen input. True when this block ended the measurement
        (recorded, or the recording time passed without any input). Allocates nothing. */
    bool process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples, float gain, int channel) noexcept;

    /** Ends a running measurement; true for the caller that ended it. */
    bool end (End why) noexcept;

    /** Message thread: ends a measurement whose device stopped, or that got no audio for its own
        length plus allowanceMs. True when it ended it now. */
    bool endIfStalled (bool devicePlaying, std::uint32_t nowMs, double sampleRate, std::uint32_t allowanceMs) noexcept;

    /** The reason of an ended measurement, handed out once (none afterwards). */
    End takeEnd() noexcept { return (End) endReason.exchange ((int) End::none); }
    End pendingEnd() const noexcept { return (End) endReason.load(); }

    /** Message thread, after the callback is removed: what was recorded, and the sweep played. */
    std::vector<float> takeRecording();
    ExpSweep takeSweep();

    bool isRecording() const noexcept { return recording.load(); }
    bool isPlaying() const noexcept { return playing.load(); }
    /** Recorded share of the target, 0..100 (0 without a target). */
    int percentRecorded() const;
    int target() const noexcept { return recordTarget; }

private:
    ExpSweep sweep;
    std::vector<float> buffer;        // never grows on the audio thread
    int count = 0;                    // samples recorded, under bufferMutex
    mutable std::mutex bufferMutex;
    int recordTarget = 0;
    int recordInput = 0;
    int playPosition = 0;             // audio thread while registered
    std::int64_t elapsedSamples = 0;  // audio thread while registered
    std::uint32_t startedMs = 0;
    std::atomic<bool> recording { false }, playing { false };
    std::atomic<int> endReason { (int) End::none };
};
