#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    audioEngine.openDefaultDevice();
    setSize (1440, 900);
}

MainComponent::~MainComponent()
{
    audioEngine.closeDevice();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}
