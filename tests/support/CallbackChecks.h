#pragma once

#include "support/AllocationCounter.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <vector>

namespace velq::test
{
/** Runs a screen's audio callback 20 times with 0 and then 1 input (0.1 on input 1), blocks
    of 512 and 8192 samples alternating, into the given output buffers (at least 8192 each);
    returns how many allocations those calls made. */
inline long allocationsInCallback (juce::AudioIODeviceCallback& callback, std::vector<std::vector<float>>& outputs)
{
    std::vector<float> in (8192, 0.1f);
    const float* ins[1] = { in.data() };
    std::vector<float*> outs;
    for (auto& o : outputs)
        outs.push_back (o.data());

    ScopedAllocationCounter counter;
    for (int numInputs : { 0, 1 })
        for (int i = 0; i < 20; ++i)
            callback.audioDeviceIOCallbackWithContext (ins, numInputs, outs.data(), (int) outs.size(),
                                                       i % 2 == 0 ? 512 : 8192, {});
    return counter.count();
}
} // namespace velq::test
