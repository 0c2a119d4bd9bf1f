#include "app/UiHelpers.h"

#include "core/NumberText.h"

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
    // The screen sets the state when it really starts or stops; a click that is refused,
    // or that only opens a chooser, must leave the button as it was.
    b.setClickingTogglesState (false);
    styleButton (b, 0xff30d158, 0xffff453a);
}

void showStartStopState (juce::TextButton& button, bool running)
{
    button.setButtonText (running ? "Stop" : "Start");
    button.setToggleState (running, juce::dontSendNotification);
}

void placeInRow (juce::Rectangle<int>& row, juce::Component& component, int width)
{
    auto slot = width < 0 ? row : row.removeFromLeft (std::min (width, row.getWidth()));
    if (width < 0)
        row = row.withWidth (0);
    component.setBounds (slot.reduced (std::min (2, slot.getWidth() / 2), std::min (2, slot.getHeight() / 2)));
}

void readTypedNumbers (juce::Slider& slider)
{
    // The slider owns the function, so the reference lives as long as it is called.
    slider.valueFromTextFunction = [&slider] (const juce::String& text)
    {
        return typedValueInRange (text, slider.getValue(), slider.getMinimum(), slider.getMaximum(),
                                  slider.getTextValueSuffix());
    };
}

void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (lo, hi, step);
    slider.setValue (value, juce::dontSendNotification);
}

ClickFocusGuard::ClickFocusGuard (juce::Component& r) : root (r)
{
    root.addMouseListener (this, true);
}

ClickFocusGuard::~ClickFocusGuard()
{
    root.removeMouseListener (this);
}

void ClickFocusGuard::mouseDown (const juce::MouseEvent& e)
{
    // By now a clicked control that takes keys has taken the focus itself.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* clicked = e.eventComponent;
    if (focused == nullptr || clicked == nullptr || focused == clicked || focused->isParentOf (clicked))
        return;
    if (root.isParentOf (focused))
        focused->giveAwayKeyboardFocus();
}
