#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

/** A fresh folder under the system's temporary directory, deleted with its
    contents when the object goes. The name carries the process id, since
    ctest runs tests in parallel processes. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("velq_test_" + juce::String ((int) ::getpid()) + "_"
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                                "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};
