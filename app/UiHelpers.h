#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/LevelHelpers.h"

// Button styles shared by every screen; each sets the colours on the button
// itself so they win over the look-and-feel.
void styleButtonGreen (juce::TextButton& button);
void styleButtonRed (juce::TextButton& button);
/** Dark grey button 0xff2c2c2e with white text. */
void styleButtonDark (juce::TextButton& button);
/** Start/stop button: green while off (idle), red while on (running); a click alone leaves its
    state, which the screen sets with showStartStopState or setToggleState. */
void styleStartStopButton (juce::TextButton& button);
/** Shows a start/stop button's state: "Stop" and on while running, "Start" and off otherwise. */
void showStartStopState (juce::TextButton& button, bool running);

/** Gives a component the next width pixels off the left of a control row (what is left of
    the row when width is negative, or less is left), inset by 2 pixels. */
void placeInRow (juce::Rectangle<int>& row, juce::Component& component, int width);

/** Makes a slider's text box read typed text safely: a number is limited to the slider's range,
    anything else (empty, "abc") keeps the current value, which the box then shows again. */
void readTypedNumbers (juce::Slider& slider);

/** A horizontal linear slider without text box over lo..hi in steps, set to value without
    notification. */
void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value);

/** Keeps keys with the control the user last clicked or tabbed to. A click inside the root on
    something that takes no keys (a slider, a chart, a label) takes the focus from whatever had
    it, so the arrow keys no longer change a box picked earlier. */
class ClickFocusGuard : private juce::MouseListener
{
public:
    explicit ClickFocusGuard (juce::Component& root);
    ~ClickFocusGuard() override;

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& root;

    JUCE_DECLARE_NON_COPYABLE (ClickFocusGuard)
};
