#include "app/UiHelpers.h"

namespace
{
void styleButton (juce::TextButton& b, juce::uint32 off, juce::uint32 on)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    b.repaint();
}
}

void styleButtonGreen (juce::TextButton& b)  { styleButton (b, 0xff30d158, 0xff30d158); }
void styleButtonRed (juce::TextButton& b)    { styleButton (b, 0xffff453a, 0xffff453a); }

void styleButtonDark (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.repaint();
}

void styleStartStopButton (juce::TextButton& b)
{
    b.setClickingTogglesState (true);
    styleButton (b, 0xff30d158, 0xffff453a);
}
