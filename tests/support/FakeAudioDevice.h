/*
 * Simulates audio hardware for tests. FakeAudioDeviceType lists device names and creates a
 * FakeAudioDevice for a listed name; a device whose name is on the refusing list fails in open.
 * Devices have no thread of their own: the callback runs only inside renderBlocks, which the test
 * calls. start prepares and stores the callback, stop and close clear it. renderBlocks passes the
 * callback only the channels that open activated.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

namespace velq::test
{
/** A device for tests: two inputs, two outputs, 48 kHz, blocks of 480; it runs only
    when the test renders blocks, and its inputs carry a sine of a set amplitude. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& name, const juce::String& typeName, bool refusesToOpen)
        : juce::AudioIODevice (name, typeName), refuses (refusesToOpen) {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 480 }; }
    int getDefaultBufferSize() override { return 480; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        if (refuses)
            return "The device is unplugged";
        activeIns = ins;
        // Requested channels beyond the device's two are dropped, so the active masks never claim
        // channels that renderBlocks cannot supply.
        activeIns.setRange (2, 254, false);
        activeOuts = outs;
        activeOuts.setRange (2, 254, false);
        opened = true;
        return {};
    }
    void close() override { stop(); opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        // audioDeviceAboutToStart runs before the callback is stored, so renderBlocks never calls
        // a callback that has not been prepared.
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        // The pointer is cleared before audioDeviceStopped runs, so a second stop (close, then the
        // destructor's close) sends no second notification.
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs the callback for n blocks; every active input carries amplitude * sin (2 pi 1 kHz t). */
    void renderBlocks (int n, float amplitude)
    {
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        // The loop also ends if the callback is removed while blocks are being rendered.
        for (int b = 0; b < n && callback != nullptr; ++b)
        {
            // position carries over between calls, so the sine continues without a jump: a 1 kHz
            // cycle at 48 kHz is 48 samples, and a block of 480 holds exactly 10 cycles. Both
            // inputs get the same sample.
            for (int i = 0; i < blockSize; ++i, ++position)
                for (int c = 0; c < 2; ++c)
                    in.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) position / 48000.0));
            juce::Array<const float*> ins;
            juce::Array<float*> outs;
            for (int c = 0; c < 2; ++c)
            {
                // Active channels are packed in order, so if only In 2 is active it reaches the
                // callback as input 0.
                if (activeIns[c])
                    ins.add (in.getReadPointer (c));
                if (activeOuts[c])
                    outs.add (out.getWritePointer (c));
            }
            callback->audioDeviceIOCallbackWithContext (ins.getRawDataPointer(), ins.size(), outs.getRawDataPointer(),
                                                        outs.size(), blockSize, {});
        }
    }

private:
    static constexpr int blockSize = 480;
    const bool refuses;
    bool opened = false;
    juce::BigInteger activeIns, activeOuts;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::int64 position = 0;
};

/** A device type for tests offering named devices; the ones listed as refusing fail to open. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (const juce::String& typeName, juce::StringArray deviceNames, juce::StringArray refusing = {})
        : juce::AudioIODeviceType (typeName), names (std::move (deviceNames)), refusingNames (std::move (refusing)) {}

    /** Devices plugged in or out: the new names, and the listeners are told. */
    void setDeviceNames (juce::StringArray newNames)
    {
        names = std::move (newNames);
        callDeviceChangeListeners();
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // Devices are matched by name, so a device whose name setDeviceNames has removed gets -1.
        return device != nullptr ? names.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // With both names given, the input name wins; an empty input name falls back to the output
        // name.
        const auto name = inputName.isNotEmpty() ? inputName : outputName;
        if (! names.contains (name))
            return nullptr;
        // The caller owns the returned device; whether it refuses to open is fixed here, when it
        // is created.
        return new FakeAudioDevice (name, getTypeName(), refusingNames.contains (name));
    }

private:
    juce::StringArray names, refusingNames;
};
} // namespace velq::test
