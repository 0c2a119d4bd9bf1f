/*
 * Lays out a titled, rounded box of channel cards. Cards stack from y 28 in 42 px steps, each 38
 * px tall and inset 6 px from both sides, under the title.
 */
#include "panels/setup/ChannelGroupBox.h"

ChannelGroupBox::ChannelGroupBox (const juce::String& boxTitle) : title (boxTitle) {}

ChannelGroupBox::~ChannelGroupBox() = default;

void ChannelGroupBox::addChannelButton (ChannelBtn* card)
{
    // The box keeps only the pointer; the card stays owned elsewhere.
    buttons.push_back (card);
    addAndMakeVisible (card);
}

int ChannelGroupBox::getPreferredHeight() const noexcept
{
    // For example, three cards give 168 px; the last card ends at 150, leaving 18 px below it.
    return 44 * (int) buttons.size() + 36;
}

void ChannelGroupBox::resized()
{
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (6, 28 + 42 * (int) i, juce::jmax (0, getWidth() - 12), 38);
}

void ChannelGroupBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (0xff0d1520));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 16.0f, 1.0f);

    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (title, 10, 6, juce::jmax (0, getWidth() - 20), 18, juce::Justification::centredLeft, true);
}
