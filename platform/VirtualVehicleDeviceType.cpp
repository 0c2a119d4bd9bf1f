/*
 * Offers one Virtual Vehicle device on a juce::AudioDeviceManager and opens it when no hardware
 * device does. Every device created here shares the type's one VirtualVehicle and takes the
 * manualClock value current at its creation. openDefaultDevice keeps the manager's usual default
 * whenever a device of another type opens, and otherwise reopens this type's device through
 * openWithAllChannels, which requests every vehicle input and output.
 */
#include "platform/VirtualVehicleDeviceType.h"

VirtualVehicleDeviceType::VirtualVehicleDeviceType()
    : juce::AudioIODeviceType (typeName),
      vehicle (std::make_shared<VirtualVehicle>())
{
}

juce::StringArray VirtualVehicleDeviceType::getDeviceNames (bool) const
{
    return { VirtualVehicleDevice::deviceName };
}

int VirtualVehicleDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    // Any VirtualVehicleDevice counts as index 0, the only name getDeviceNames offers.
    return dynamic_cast<VirtualVehicleDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* VirtualVehicleDeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    const auto matches = [] (const juce::String& name)
    {
        // An empty name stands for the default device, which here is the only one.
        return name.isEmpty() || name == VirtualVehicleDevice::deviceName;
    };

    if (! matches (outputDeviceName) || ! matches (inputDeviceName))
        return nullptr;

    // The type's vehicle is shared, so a device created again plays into the same cabin and scene.
    return new VirtualVehicleDevice (vehicle, manualClock);
}

void VirtualVehicleDeviceType::addTo (juce::AudioDeviceManager& manager)
{
    // Asking for the list first makes the manager create its own types; once any
    // type is present it would never add them.
    manager.getAvailableDeviceTypes();
    // find keeps a second call from adding the type twice.
    if (find (manager) == nullptr)
        manager.addAudioDeviceType (std::make_unique<VirtualVehicleDeviceType>());
}

VirtualVehicleDeviceType* VirtualVehicleDeviceType::find (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* vv = dynamic_cast<VirtualVehicleDeviceType*> (type))
            return vv;
    return nullptr;
}

juce::String VirtualVehicleDeviceType::openDefaultDevice (juce::AudioDeviceManager& manager, int numInputs, int numOutputs)
{
    auto error = manager.initialiseWithDefaultDevices (numInputs, numOutputs);
    auto* device = manager.getCurrentAudioDevice();
    // A device of another type opened, so it stays, and the manager's error text is returned
    // unchanged.
    if (device != nullptr && device->getTypeName() != typeName)
        return error;

    // If nothing opened, this type becomes current. If the current device is already a Virtual
    // Vehicle, it is simply reopened with all channels.
    if (device == nullptr)
        manager.setCurrentAudioDeviceType (typeName, true);

    return openWithAllChannels (manager, 0.0, 0);
}

juce::String VirtualVehicleDeviceType::openWithAllChannels (juce::AudioDeviceManager& manager,
                                                            double sampleRate, int bufferSize)
{
    if (manager.getCurrentAudioDeviceType() != typeName)
        return "The current device type is not " + juce::String (typeName);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = VirtualVehicleDevice::deviceName;
    // Zero values pass through to open, which turns them into 48 kHz and the default buffer size.
    setup.sampleRate = sampleRate;
    setup.bufferSize = bufferSize;
    // Every speaker of the simulated car and both of its inputs are reachable:
    // there is no hardware routing to choose first.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, VirtualVehicle::numInputs, true);
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, VirtualVehicle::numOutputs, true);
    return manager.setAudioDeviceSetup (setup, true);
}

VirtualVehicleDevice* VirtualVehicleDeviceType::currentDevice (juce::AudioDeviceManager& manager)
{
    // Null when nothing is open or the open device belongs to another type.
    return dynamic_cast<VirtualVehicleDevice*> (manager.getCurrentAudioDevice());
}
