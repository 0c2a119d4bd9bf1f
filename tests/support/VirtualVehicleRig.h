#pragma once

#include "platform/VirtualVehicleDeviceType.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** How the rig opens the device. */
struct VirtualVehicleRigOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numInputs = 2;    // n inputs are opened, from firstInput on
    int numOutputs = 8;   // n outputs are opened, from firstOutput on
    int firstInput = 0;   // 1: the loopback alone, as the callbacks' input 0
    int firstOutput = 0;  // 1: Out 1 left closed, so the callbacks' output 0 is Out 2
};

/** Opens the Virtual Vehicle with a scene on a manager, on a manual clock (rendered by the
    test) or in real time on the device's own thread; returns the manager's error text. */
inline juce::String openVirtualVehicle (juce::AudioDeviceManager& manager, const VirtualVehicle::Scene& scene,
                                        VirtualVehicleRigOptions o, bool manualClock)
{
    auto* type = VirtualVehicleDeviceType::find (manager);
    if (type == nullptr)
        return "no Virtual Vehicle device type";
    manager.closeAudioDevice();
    type->setManualClock (manualClock);
    type->getVehicle().setScene (scene);
    manager.setCurrentAudioDeviceType (VirtualVehicleDeviceType::typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = setup.inputDeviceName = VirtualVehicleDevice::deviceName;
    setup.sampleRate = o.sampleRate;
    setup.bufferSize = o.blockSize;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (o.firstInput, o.numInputs, true);
    setup.outputChannels.setRange (o.firstOutput, o.numOutputs, true);
    return manager.setAudioDeviceSetup (setup, true);
}

/** Test helper: the Virtual Vehicle device on a manual clock, rendered block by block
    on the test's own thread; every registered callback runs synchronously.

    @code
    VirtualVehicleRig rig;                                   // default car, 48 kHz, 512, 2 in / 8 out
    auto in = rig.playAndRecord ({ {}, signalOnOut2 }, 48000);  // in[0] = Mic, in[1] = Loopback
    @endcode */
class VirtualVehicleRig
{
public:
    using Scene = VirtualVehicle::Scene;

    using Options = VirtualVehicleRigOptions;

    /** Opens the Virtual Vehicle on a device manager of its own (no hardware types scanned). */
    explicit VirtualVehicleRig (const Scene& scene = Scene::defaultCar(), Options options = {})
        : ownManager (std::make_unique<juce::AudioDeviceManager>()), manager (*ownManager)
    {
        manager.addAudioDeviceType (std::make_unique<VirtualVehicleDeviceType>());
        open (scene, options);
    }

    /** Switches an existing manager (e.g. an AudioEngine's, callbacks stay registered) to it. */
    VirtualVehicleRig (juce::AudioDeviceManager& existing, const Scene& scene = Scene::defaultCar(), Options options = {})
        : manager (existing)
    {
        open (scene, options);
    }

    ~VirtualVehicleRig()
    {
        if (ownManager != nullptr)
            ownManager->closeAudioDevice();
    }

    /** The manager the device is open on: add and remove callbacks here. */
    juce::AudioDeviceManager& deviceManager() noexcept { return manager; }

    /** The open device (sample rate, latencies, channel names). */
    VirtualVehicleDevice& device()
    {
        auto* d = dynamic_cast<VirtualVehicleDevice*> (manager.getCurrentAudioDevice());
        jassert (d != nullptr);
        return *d;
    }

    /** The simulated cabin: replace its scene at any time with setScene. */
    VirtualVehicle& vehicle() { return device().getVehicle(); }

    double sampleRate() { return device().getCurrentSampleRate(); }
    int blockSize() { return device().getCurrentBufferSizeSamples(); }

    /** Transport latency the device reports (input + output), in samples. */
    int reportedLatency() { return device().getInputLatencyInSamples() + device().getOutputLatencyInSamples(); }

    /** Renders n blocks now, on this thread. */
    void renderBlocks (int numBlocks) { device().renderBlocks (numBlocks); }

    /** Renders at least the given duration, in whole blocks. */
    void renderSeconds (double seconds)
    {
        renderBlocks ((int) std::ceil (seconds * sampleRate() / blockSize()));
    }

    /** Plays one signal per opened output (empty = silence) from the next block on and
        records numSamples of every opened input; sample i of a recording is captured in the
        block where sample i of the signals plays. */
    std::vector<std::vector<float>> playAndRecord (const std::vector<std::vector<float>>& outputs, int numSamples)
    {
        PlayRecord pr (outputs, numSamples, manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits());
        manager.addAudioCallback (&pr);
        renderBlocks ((numSamples + blockSize() - 1) / blockSize());
        manager.removeAudioCallback (&pr);
        return std::move (pr.recorded);
    }

private:
    struct PlayRecord : juce::AudioIODeviceCallback
    {
        PlayRecord (const std::vector<std::vector<float>>& out, int n, int numIns)
            : play (out), recorded ((size_t) numIns, std::vector<float> ((size_t) n, 0.0f)), length (n) {}

        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int n, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOuts; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const auto t = (size_t) (position + i);
                    outs[c][i] = (size_t) c < play.size() && t < play[(size_t) c].size() ? play[(size_t) c][t] : 0.0f;
                }
            for (int c = 0; c < numIns && (size_t) c < recorded.size(); ++c)
                for (int i = 0; i < n && position + i < length; ++i)
                    recorded[(size_t) c][(size_t) (position + i)] = ins[c][i];
            position += n;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        const std::vector<std::vector<float>>& play;
        std::vector<std::vector<float>> recorded;
        juce::int64 length, position = 0;
    };

    void open (const Scene& scene, Options o)
    {
        const auto error = openVirtualVehicle (manager, scene, o, true);
        EXPECT_TRUE (error.isEmpty()) << error;
    }

    std::unique_ptr<juce::AudioDeviceManager> ownManager;
    juce::AudioDeviceManager& manager;
};
