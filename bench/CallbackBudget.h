#pragma once

#include "bench/ThreadClock.h"
#include "platform/VirtualVehicleDevice.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace velq::bench
{
/** A Virtual Vehicle device with two inputs and two outputs open at a rate and block size, for
    handing to a callback's audioDeviceAboutToStart. */
inline std::unique_ptr<VirtualVehicleDevice> openTwoByTwo (double sampleRate, int blockSize)
{
    auto device = std::make_unique<VirtualVehicleDevice> (std::make_shared<VirtualVehicle>(), true);
    juce::BigInteger two;
    two.setRange (0, 2, true);
    device->open (two, two, sampleRate, blockSize);
    return device;
}

/** Runs one audio block per iteration and reports "budgetPercent": the share of the block's
    real-time budget (blockSize / sampleRate) that it takes. */
inline void measureCallbackBudget (benchmark::State& state, double sampleRate, int blockSize,
                                   const std::function<void()>& runBlock)
{
    const double started = threadSeconds();
    for (auto _ : state)
        runBlock();
    const double elapsed = threadSeconds() - started;
    state.counters["budgetPercent"] = 100.0 * elapsed / ((double) state.iterations() * (blockSize / sampleRate));
}
} // namespace velq::bench
