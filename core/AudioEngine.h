#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The program's one audio object: owns the device manager that every screen
    plays and records on. */
class AudioEngine
{
public:
    AudioEngine();
    ~AudioEngine();

    /** Opens the default device with 2 inputs and 2 outputs (the Virtual Vehicle when no
        hardware device opens); returns the error text, empty on success. */
    juce::String initialiseDevice();

    /** Closes the device; no callback runs afterwards. */
    void shutdownDevice();

    juce::String openDefaultDevice() { return initialiseDevice(); }
    void closeDevice() { shutdownDevice(); }

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

private:
    juce::AudioDeviceManager deviceManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
