#include "core/AudioEngine.h"

#include "platform/VirtualVehicleDeviceType.h"

AudioEngine::AudioEngine()
{
    VirtualVehicleDeviceType::addTo (deviceManager);
}

AudioEngine::~AudioEngine()
{
    shutdownDevice();
}

juce::String AudioEngine::initialiseDevice()
{
    return VirtualVehicleDeviceType::openDefaultDevice (deviceManager, 2, 2);
}

void AudioEngine::shutdownDevice()
{
    deviceManager.closeAudioDevice();
}
