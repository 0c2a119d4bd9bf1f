#pragma once

#include "platform/VirtualVehicle.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The "Virtual Vehicle" audio device: 8 outputs, a microphone and a loopback input,
    rendered by a VirtualVehicle.

    Its clock is either real time (a thread of its own paces the blocks) or manual
    (nothing runs until a caller renders blocks on its own thread, every callback
    running synchronously: deterministic and faster than real time, for tests). */
class VirtualVehicleDevice : public juce::AudioIODevice,
                             private juce::Thread
{
public:
    static constexpr const char* deviceName = "Virtual Vehicle";

    VirtualVehicleDevice (std::shared_ptr<VirtualVehicle> vehicle, bool manualClock);
    ~VirtualVehicleDevice() override;

    /** The simulated cabin this device plays into. */
    VirtualVehicle& getVehicle() noexcept { return *vehicle; }

    bool hasManualClock() const noexcept { return manualClock; }

    /** Manual clock only: renders blocks on the calling thread, the callback running for each. */
    void renderBlocks (int numBlocks);

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return vehicle->reportedOutputLatency(); }
    int getInputLatencyInSamples() override { return vehicle->reportedInputLatency(); }

private:
    void run() override;
    void renderBlock() noexcept;

    std::shared_ptr<VirtualVehicle> vehicle;
    const bool manualClock;

    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool opened = false;
    std::atomic<bool> playing { false };
    juce::String lastError;
    juce::BigInteger activeInputs, activeOutputs;

    juce::AudioBuffer<float> inputBuffer, outputBuffer;   // every physical channel, one block
    juce::Array<const float*> callbackInputs;             // active channels only, as callbacks see them
    juce::Array<float*> callbackOutputs;
    juce::Array<float*> allInputs;
    juce::Array<const float*> playedOutputs;               // null for inactive outputs

    juce::CriticalSection callbackLock;                    // start/stop against a running block
    juce::AudioIODeviceCallback* callback = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualVehicleDevice)
};
