/*
 * Presents a VirtualVehicle as a JUCE audio device. open maps any request onto a supported setup
 * and prepares the vehicle, then builds pointer tables into two one-block buffers. For each block,
 * renderBlock has the vehicle fill every input, hands the callback only the active channels, and
 * plays the outputs back. start and stop swap the callback under callbackLock, so a block in
 * progress never sees it change mid-call. Blocks come from run on the device's own thread, or from
 * renderBlocks on the caller's thread when manualClock is set.
 */
#include "platform/VirtualVehicleDevice.h"

#include <cmath>

namespace
{
template <typename T>
T nearestOf (const juce::Array<T>& choices, T wanted)
{
    // Replaces the pick only on a strictly smaller distance, so a tie keeps the earlier value:
    // asking for 46050 Hz is 1950 from both 44100 and 48000, and yields 44100.
    T best = choices.getFirst();
    for (auto c : choices)
        if (std::abs ((double) c - (double) wanted) < std::abs ((double) best - (double) wanted))
            best = c;
    return best;
}

juce::BigInteger firstBitsOnly (juce::BigInteger bits, int count)
{
    // Clears bits from count up through the highest set bit. With count 2 and bits 0b1011 (highest
    // bit 3), 2 bits are cleared starting at bit 2, leaving 0b11. An empty set gives a length of
    // max(0, -2), which is 0.
    bits.setRange (count, std::max (0, bits.getHighestBit() + 1 - count), false);
    return bits;
}
} // namespace

VirtualVehicleDevice::VirtualVehicleDevice (std::shared_ptr<VirtualVehicle> v, bool manual)
    : juce::AudioIODevice (deviceName, deviceName),
      juce::Thread ("Virtual Vehicle"),
      vehicle (std::move (v)),
      manualClock (manual)
{
}

VirtualVehicleDevice::~VirtualVehicleDevice()
{
    close();
}

juce::StringArray VirtualVehicleDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 1; i <= VirtualVehicle::numOutputs; ++i)
        names.add ("Out " + juce::String (i));
    return names;
}

juce::StringArray VirtualVehicleDevice::getInputChannelNames()
{
    return { "Mic", "Loopback" };
}

juce::Array<double> VirtualVehicleDevice::getAvailableSampleRates()
{
    return { 44100.0, 48000.0, 96000.0 };
}

juce::Array<int> VirtualVehicleDevice::getAvailableBufferSizes()
{
    return { 64, 128, 256, 512, 1024, 2048 };
}

juce::String VirtualVehicleDevice::open (const juce::BigInteger& inputChannels,
                                         const juce::BigInteger& outputChannels,
                                         double newSampleRate, int newBufferSize)
{
    // Stopping first ensures no thread is rendering while the buffers and pointer tables below are
    // rebuilt.
    close();

    // A non-positive rate or size selects the defaults: 48 kHz and getDefaultBufferSize().
    sampleRate = newSampleRate > 0.0 ? nearestOf (getAvailableSampleRates(), newSampleRate) : 48000.0;
    bufferSize = newBufferSize > 0 ? nearestOf (getAvailableBufferSizes(), newBufferSize) : getDefaultBufferSize();
    activeInputs = firstBitsOnly (inputChannels, VirtualVehicle::numInputs);
    activeOutputs = firstBitsOnly (outputChannels, VirtualVehicle::numOutputs);

    vehicle->prepare (sampleRate, bufferSize);

    inputBuffer.setSize (VirtualVehicle::numInputs, bufferSize);
    outputBuffer.setSize (VirtualVehicle::numOutputs, bufferSize);
    inputBuffer.clear();
    outputBuffer.clear();

    callbackInputs.clearQuick();
    allInputs.clearQuick();
    // The vehicle always fills every input through allInputs, while the callback gets a packed
    // list of only the active channels, in channel order.
    for (int i = 0; i < VirtualVehicle::numInputs; ++i)
    {
        allInputs.add (inputBuffer.getWritePointer (i));
        if (activeInputs[i])
            callbackInputs.add (inputBuffer.getReadPointer (i));
    }

    callbackOutputs.clearQuick();
    playedOutputs.clearQuick();
    // playedOutputs keeps one slot per output, null where inactive, so its index stays the output
    // number.
    for (int i = 0; i < VirtualVehicle::numOutputs; ++i)
    {
        const bool active = activeOutputs[i];
        if (active)
            callbackOutputs.add (outputBuffer.getWritePointer (i));
        playedOutputs.add (active ? outputBuffer.getReadPointer (i) : nullptr);
    }

    lastError = {};
    // Every request maps to a supported setup, so open reports no error.
    opened = true;
    return {};
}

void VirtualVehicleDevice::close()
{
    stop();
    opened = false;
}

void VirtualVehicleDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened)
        return;

    // The previous callback is told it stopped before the new one is told it is about to start.
    stop();
    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);

    {
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }
    playing = true;

    // On a manual clock no thread runs, and blocks come only from renderBlocks.
    if (! manualClock)
        startThread (juce::Thread::Priority::highest);
}

void VirtualVehicleDevice::stop()
{
    if (! manualClock)
    {
        signalThreadShouldExit();
        // notify wakes run from its pacing wait, so the exit flag is seen within one wake rather
        // than after the full interval.
        notify();
        stopThread (2000);
    }

    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        // Once the callback is taken out under the lock, no block can reach it, and
        // audioDeviceStopped then runs outside the lock.
        old = std::exchange (callback, nullptr);
    }
    playing = false;

    if (old != nullptr)
        old->audioDeviceStopped();
}

void VirtualVehicleDevice::renderBlocks (int numBlocks)
{
    jassert (manualClock);
    if (! manualClock || ! opened)
        return;

    for (int i = 0; i < numBlocks; ++i)
        renderBlock();
}

void VirtualVehicleDevice::renderBlock() noexcept
{
    vehicle->capture (allInputs.getRawDataPointer(), bufferSize);
    // Cleared each block, so any output a callback leaves untouched plays silence.
    outputBuffer.clear();

    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (callbackInputs.getRawDataPointer(), callbackInputs.size(),
                                                        callbackOutputs.getRawDataPointer(), callbackOutputs.size(),
                                                        bufferSize, juce::AudioIODeviceCallbackContext{});
    }

    vehicle->play (playedOutputs.getRawDataPointer(), bufferSize);
}

void VirtualVehicleDevice::run()
{
    // Paced against an absolute deadline so the average rate is exact; after a long
    // stall it resumes from now instead of rushing to catch up. Short blocks come a few at
    // a time, about every 20 ms, as from a device with a longer period: waking costs far
    // more than rendering a block, and nothing here depends on when a block arrives.
    const double blockMs = 1000.0 * bufferSize / sampleRate;
    // At 48 kHz, 64 samples last 1.333 ms, so 20 / 1.333 rounds to 15 blocks per wake. At 2048
    // samples (42.7 ms) it rounds to 0 and becomes 1.
    const int blocksPerWake = juce::jmax (1, (int) std::lround (20.0 / blockMs));
    double deadline = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        for (int i = 0; i < blocksPerWake && ! threadShouldExit(); ++i)
            renderBlock();
        deadline += blocksPerWake * blockMs;

        const double now = juce::Time::getMillisecondCounterHiRes();
        // wait takes whole milliseconds, so with less than 1 ms to spare the loop goes straight
        // on. When up to 250 ms late, it renders back-to-back until the deadline is met again.
        if (deadline - now >= 1.0)
            wait ((int) (deadline - now));
        else if (now - deadline > 250.0)
            deadline = now;
    }
}
