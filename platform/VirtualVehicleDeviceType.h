#pragma once

#include "platform/VirtualVehicleDevice.h"

/** The "Virtual Vehicle" device type: one device, always present, so that the program
    has a working device on machines without a sound card. */
class VirtualVehicleDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Virtual Vehicle";

    VirtualVehicleDeviceType();

    /** Offers the framework's own device types (ALSA, JACK) on a device manager, then this one. */
    static void addTo (juce::AudioDeviceManager& manager);

    /** This type as offered by a device manager; nullptr when it is not. */
    static VirtualVehicleDeviceType* find (juce::AudioDeviceManager& manager);

    /** Opens the default device with the given channel counts; when no hardware device
        opens, the Virtual Vehicle with all of its inputs and outputs.
        Returns the error text, empty on success. */
    static juce::String openDefaultDevice (juce::AudioDeviceManager& manager, int numInputs, int numOutputs);

    /** While this type is the manager's current one: opens the Virtual Vehicle with every
        input and output at a sample rate and buffer size (0: the device's defaults).
        Returns the error text, empty on success. */
    static juce::String openWithAllChannels (juce::AudioDeviceManager& manager, double sampleRate, int bufferSize);

    /** The manager's open device when it is the Virtual Vehicle, else nullptr. */
    static VirtualVehicleDevice* currentDevice (juce::AudioDeviceManager& manager);

    /** Devices created from now on run on a manual clock (tests) or in real time. */
    void setManualClock (bool shouldBeManual) noexcept { manualClock = shouldBeManual; }

    /** The cabin every device of this type plays into; its scene can be replaced at any time. */
    VirtualVehicle& getVehicle() noexcept { return *vehicle; }

    //==============================================================================
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    std::shared_ptr<VirtualVehicle> vehicle;
    std::atomic<bool> manualClock { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualVehicleDeviceType)
};
