#include "app/VelqApplication.h"

// Before anything else runs: a quit signal sent while the program starts is not lost.
__attribute__ ((constructor (101))) static void holdQuitSignals()
{
    VelqApplication::holdQuitSignalsUntilStarted();
}

START_JUCE_APPLICATION (VelqApplication)
