#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/AudioEngine.h"

/** The main window's content: hosts every screen. */
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;

    AudioEngine& getAudioEngine() noexcept { return audioEngine; }

private:
    AudioEngine audioEngine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
