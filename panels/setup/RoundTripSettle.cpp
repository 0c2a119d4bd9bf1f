/*
 * Turns a device's round trip plus a cabin tail into a count of samples, then counts down through
 * it block by block. prepare sizes waitSamples and leaves nothing to wait for. restart loads left
 * with a full wait, and skip returns how many leading samples of each block to leave out until
 * left reaches zero.
 */
#include "panels/setup/RoundTripSettle.h"

#include "panels/timephase/SweepAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

int RoundTripSettle::roundTripSamples (juce::AudioIODevice* device, double rate, const LoopbackCalibration& measured)
{
    // Rounds up, so a wait of 1.5 samples lasts 2. A negative time waits for no samples.
    const auto samplesOf = [rate] (double ms) { return (int) std::ceil (std::max (0.0, ms) * rate / 1000.0); };
    if (device == nullptr)
        return samplesOf (unreportedRoundTripMs);
    const auto now = setupOf (*device);
    if (measured.appliesTo (now))
        return samplesOf (measured.ms);
    // The driver's two latencies are already in samples, so they are added without the rate.
    if (now.inputLatency != DeviceSetup::notKnown && now.outputLatency != DeviceSetup::notKnown)
        return now.inputLatency + now.outputLatency;
    // A driver that does not know its latency still has buffers and converters: nothing it
    // reports bounds the wait, so the bound is one that covers real interfaces.
    return samplesOf (unreportedRoundTripMs) + 2 * std::max (0, std::min (device->getCurrentBufferSizeSamples(), DeviceSetup::maxSamples));
}

void RoundTripSettle::prepare (juce::AudioIODevice* device, double fallbackRate, const LoopbackCalibration& measured, double tail)
{
    double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    // The test is written so that a NaN rate also falls back to fallbackRate.
    if (! (rate > 0.0))
        rate = fallbackRate;
    const double samples = std::max (0.0, tail) * rate + (double) roundTripSamples (device, rate, measured);
    // The cap at half of INT_MAX keeps the conversion to int from overflowing on a huge tail or
    // rate.
    waitSamples = (int) std::min (samples, (double) std::numeric_limits<int>::max() / 2);
    left = 0;
}

int RoundTripSettle::skip (int numSamples) noexcept
{
    // Never takes more than the block holds, and takes nothing once left is zero or below.
    const int n = std::clamp (left, 0, std::max (0, numSamples));
    left -= n;
    return n;
}
