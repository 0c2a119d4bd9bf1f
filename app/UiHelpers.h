#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/LevelHelpers.h"

// Button styles shared by every screen; each sets the colours on the button
// itself so they win over the look-and-feel.
void styleButtonGreen (juce::TextButton& button);
void styleButtonRed (juce::TextButton& button);
/** Dark grey button 0xff2c2c2e with white text. */
void styleButtonDark (juce::TextButton& button);
/** Toggle button: green while off (idle), red while on (running). */
void styleStartStopButton (juce::TextButton& button);
/** Shows a start/stop button's state: "Stop" and on while running, "Start" and off otherwise. */
void showStartStopState (juce::TextButton& button, bool running);

/** Gives a component the next width pixels off the left of a control row (what is left of
    the row when width is negative, or less is left), inset by 2 pixels. */
void placeInRow (juce::Rectangle<int>& row, juce::Component& component, int width);

/** A horizontal linear slider without text box over lo..hi in steps, set to value without
    notification. */
void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value);

/** Gives a component of a window that has just been put on screen the keyboard focus as
    soon as the window can take it (the window system maps it a moment later), trying for
    about five seconds; the focus the user moves elsewhere in that window stays there. */
void focusOnceShown (juce::Component& component);
