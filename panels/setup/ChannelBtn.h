#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** One speaker channel's toggle card on the channels screen: a press anywhere
    on it (any mouse button) switches the channel on or off. */
class ChannelBtn : public juce::Component
{
public:
    ChannelBtn (const juce::String& id, const juce::String& name, juce::uint32 colour, const juce::String& range);
    ~ChannelBtn() override;

    /** After every press, with the card's channel id and its new state. */
    std::function<void (const juce::String& id, bool on)> onToggle;

    const juce::String id, name, range;
    const juce::Colour colour;
    bool isOn = false;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelBtn)
};
