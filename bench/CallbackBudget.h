#pragma once

#include "platform/VirtualVehicleDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        runBlock();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.counters["budgetPercent"] = 100.0 * elapsed.count() / ((double) state.iterations() * (blockSize / sampleRate));
}
} // namespace velq::bench
