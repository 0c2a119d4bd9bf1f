#pragma once

#include "panels/setup/ChannelBtn.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** A titled box holding the channel cards of one speaker position; the
    cards belong to the channels screen, the box only places them. */
class ChannelGroupBox : public juce::Component
{
public:
    explicit ChannelGroupBox (const juce::String& title);
    ~ChannelGroupBox() override;

    /** Appends a card (not owned) and shows it in the box. */
    void addChannelButton (ChannelBtn* card);
    /** Height in pixels that shows every card: 44 per card plus 36. */
    int getPreferredHeight() const noexcept;

    const juce::String title;
    std::vector<ChannelBtn*> buttons;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelGroupBox)
};
