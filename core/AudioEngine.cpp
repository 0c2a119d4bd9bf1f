#include "core/AudioEngine.h"

AudioEngine::~AudioEngine()
{
    closeDevice();
}

juce::String AudioEngine::openDefaultDevice()
{
    return deviceManager.initialiseWithDefaultDevices (2, 2);
}

void AudioEngine::closeDevice()
{
    deviceManager.closeAudioDevice();
}
