/*
 * Runs one sweep measurement between the message thread and the audio callback. start sizes the
 * buffer and arms the atomic flags. process plays the sweep and copies the chosen input into the
 * buffer block by block. The first caller of end (from process, endIfStalled or directly) records
 * the reason. After the callback is removed, takeRecording and takeSweep hand back the results and
 * leave their members empty.
 */
#include "core/SweepRecorder.h"

#include "core/DeviceOutputs.h"

#include <algorithm>
#include <cstring>

void SweepRecorder::start (ExpSweep sweepToPlay, int samplesToRecord, int slack, std::uint32_t nowMs, int input)
{
    sweep = std::move (sweepToPlay);
    recordTarget = std::max (samplesToRecord, 0);
    recordInput = std::max (input, 0);
    {
        // Full size now, so the audio thread only ever copies into it.
        const std::lock_guard<std::mutex> lock (bufferMutex);
        // The slack lets the block that crosses the target still be copied whole.
        buffer.assign ((size_t) recordTarget + (size_t) std::max (slack, 0), 0.0f);
        count = 0;
    }
    playPosition = 0;
    elapsedSamples = 0;
    startedMs = nowMs;
    endReason.store ((int) End::none);
    playing.store (true);
    recording.store (true);
}

void SweepRecorder::stop() noexcept
{
    recording.store (false);
    playing.store (false);
}

bool SweepRecorder::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                             int numSamples, float gain, int channel) noexcept
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            std::memset (outputs[ch], 0, sizeof (float) * (size_t) std::max (numSamples, 0));

    if (! recording.load())
        return false;

    if (playing.load())
    {
        // Clamps to 0 once the sweep has played out; otherwise to the block length, e.g. 1000
        // samples left in a 512-sample block gives 512.
        const int n = std::clamp ((int) sweep.sweep.size() - playPosition, 0, std::max (numSamples, 0));
        DeviceOutputs::write (outputs, numOutputs, channel, sweep.sweep.data() + playPosition, 0, n, gain);
        playPosition += n;
        if (playPosition >= (int) sweep.sweep.size())
            playing.store (false);
    }

    elapsedSamples += numSamples;

    if (recordInput < numInputs && inputs[recordInput] != nullptr)
    {
        bool complete = false;
        {
            const std::lock_guard<std::mutex> lock (bufferMutex);
            const int take = std::min (numSamples, (int) buffer.size() - count);
            if (take > 0)
            {
                std::copy_n (inputs[recordInput], take, buffer.data() + count);
                count += take;
            }
            // Needs both the target reached and playback finished, so a target shorter than the
            // sweep waits for the sweep to end.
            complete = count >= recordTarget && ! playing.load();
        }
        return complete && end (End::recorded);
    }
    // The recording time has passed without any input to record.
    return ! playing.load() && elapsedSamples >= recordTarget && end (End::noInput);
}

bool SweepRecorder::end (End why) noexcept
{
    bool running = true;
    // Only the caller that still finds recording true wins. Later callers get false and leave the
    // first reason in place.
    if (! recording.compare_exchange_strong (running, false))
        return false;
    endReason.store ((int) why);
    return true;
}

bool SweepRecorder::endIfStalled (bool devicePlaying, std::uint32_t nowMs, double sampleRate, std::uint32_t allowanceMs) noexcept
{
    if (! recording.load())
        return false;
    if (! devicePlaying)
        return end (End::deviceStopped);
    // For example, a 96000-sample target at 48000 Hz with a 2000 ms allowance gives 4000 ms. The
    // unsigned difference below stays right across a counter wrap.
    const auto limitMs = (std::uint32_t) (1000.0 * recordTarget / std::max (sampleRate, 1.0)) + allowanceMs;
    return nowMs - startedMs > limitMs && end (End::timedOut);
}

std::vector<float> SweepRecorder::takeRecording()
{
    const std::lock_guard<std::mutex> lock (bufferMutex);
    buffer.resize ((size_t) count);
    auto samples = std::move (buffer);
    buffer = {};
    count = 0;
    return samples;
}

ExpSweep SweepRecorder::takeSweep()
{
    playing.store (false);
    auto s = std::move (sweep);
    sweep = {};
    return s;
}

int SweepRecorder::percentRecorded() const
{
    const std::lock_guard<std::mutex> lock (bufferMutex);
    // The product is taken in 64 bits so that large counts times 100 cannot overflow an int.
    return recordTarget > 0 ? std::clamp ((int) ((std::int64_t) count * 100 / recordTarget), 0, 100) : 0;
}
