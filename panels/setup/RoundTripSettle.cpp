#include "panels/setup/RoundTripSettle.h"

#include <algorithm>

void RoundTripSettle::prepare (juce::AudioIODevice* device, double fallbackRate) noexcept
{
    double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (! (rate > 0.0))
        rate = fallbackRate;
    waitSamples = (int) (tailSeconds * rate);
    if (device != nullptr)
        // A driver that reports no latency (-1) adds nothing it does not know.
        waitSamples += std::max (0, device->getOutputLatencyInSamples()) + std::max (0, device->getInputLatencyInSamples());
    left = 0;
}

int RoundTripSettle::skip (int numSamples) noexcept
{
    const int n = std::clamp (left, 0, std::max (0, numSamples));
    left -= n;
    return n;
}
