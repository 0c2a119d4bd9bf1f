#pragma once

#include <juce_core/juce_core.h>

/** The file of that name in the folder, the name taken as it stands: a leading "~" names no
    home folder, and a "." or ".." in it is left for the system to read, never removed from the
    text (juce::File::getChildFile does both). */
juce::File childFile (const juce::File& folder, const juce::String& name);
