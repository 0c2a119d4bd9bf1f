#include "core/MicInputSetup.h"

// Apart from the rest, so the file readers link without the device modules.
MicInputSetup micInputSetupOf (juce::AudioDeviceManager& manager)
{
    MicInputSetup s;
    s.deviceType = manager.getCurrentAudioDeviceType();
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
    {
        s.deviceName = device->getName();
        const int first = device->getActiveInputChannels().findNextSetBit (0);
        s.inputChannel = first >= 0 ? first : MicInputSetup::notKnown;
    }
    return s;
}
