#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MessageBoxLook.h"

#include <cstdlib>
#include <filesystem>

// One JUCE initialiser for the whole run, so any component can be built and
// painted to an image without a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // A HOME of the run's own, before anything reads a setting: what a user or another program
    // left in the real one (a microphone calibration, say) never changes a test's figures, and
    // nothing a test saves reaches it.
    char folder[] = "/tmp/velq_tests_home_XXXXXX";
    const char* home = ::mkdtemp (folder);
    if (home != nullptr)
        ::setenv ("HOME", home, 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // As the program does at start: its look for message boxes, with Hangul glyphs.
        MessageBoxLook::installAsDefault();
        result = RUN_ALL_TESTS();
    }
    if (home != nullptr)
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}
