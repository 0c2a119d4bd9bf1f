#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MessageBoxLook.h"

// One JUCE initialiser for the whole run, so any component can be built and
// painted to an image without a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // As the program does at start: its look for message boxes, with Hangul glyphs.
    MessageBoxLook::installAsDefault();
    return RUN_ALL_TESTS();
}
