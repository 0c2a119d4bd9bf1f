#pragma once

#include "session/TimeAlignmentRecord.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** After what plays changes, the microphone still hears the earlier sound for the device's
    round trip and the cabin's tail. This counts those samples, so a level leaves them out and
    reads the new sound alone. prepare on the message thread before the device starts; the
    rest on the audio thread (no allocation). */
class RoundTripSettle
{
public:
    /** The cabin's tail waited for after the round trip, in seconds. */
    static constexpr double tailSeconds = 0.1;

    /** The round trip waited for where neither a loopback calibration nor the driver tells it,
        in ms: the latest arrival a sweep is measured up to, which covers real interfaces and
        their converters; a buffer each way is added to it. */
    static constexpr double unreportedRoundTripMs = TimeAlignmentRecord::latestArrivalMs;

    /** The device's round trip in samples at rate: the loopback calibration's where it applies
        to the device as it runs, else the input and output latency the driver reports, else
        (a latency reported as unknown) unreportedRoundTripMs and a buffer each way. */
    static int roundTripSamples (juce::AudioIODevice* device, double rate, const LoopbackCalibration& measured);

    /** Sizes the wait for a device: its round trip (roundTripSamples) plus a tail of tail
        seconds, at its sample rate (or at fallbackRate when it has none). Starts settled. */
    void prepare (juce::AudioIODevice* device, double fallbackRate, const LoopbackCalibration& measured = {},
                  double tail = tailSeconds);

    /** What plays changed: the samples of one wait are left out from here on. */
    void restart() noexcept { left = waitSamples; }

    /** How many samples at the start of a block of numSamples still belong to the earlier
        sound; counts them as passed. */
    int skip (int numSamples) noexcept;

    /** True once the wait since the last restart has passed. */
    bool settled() const noexcept { return left <= 0; }

    /** The samples one wait lasts. */
    int getWaitSamples() const noexcept { return waitSamples; }

private:
    int waitSamples = 0, left = 0;
};
