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
