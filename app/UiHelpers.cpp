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

void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (lo, hi, step);
    slider.setValue (value, juce::dontSendNotification);
}

void focusOnceShown (juce::Component& component)
{
    // Deleted with the program when it quits within the five seconds.
    struct Retry : juce::Timer,
                   juce::DeletedAtShutdown
    {
        explicit Retry (juce::Component& c) : target (&c) { startTimer (50); }

        void timerCallback() override
        {
            if (target == nullptr || ++tries > 100)
            {
                stopTimer();
                delete this;
                return;
            }
            if (! target->isShowing())
                return;
            // A window manager can take the window's focus back once while it maps it, and the
            // window itself takes it then; a control the user moved the focus to keeps it.
            if (auto* peer = target->getPeer(); peer != nullptr && ! peer->isFocused())
                peer->grabFocus();
            if (! target->getTopLevelComponent()->isParentOf (juce::Component::getCurrentlyFocusedComponent()))
                target->grabKeyboardFocus();
        }

        juce::Component::SafePointer<juce::Component> target;
        int tries = 0;
    };

    if (! component.hasKeyboardFocus (true))
    {
        component.grabKeyboardFocus();
        new Retry (component);
    }
}
