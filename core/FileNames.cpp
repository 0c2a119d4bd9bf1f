/*
 * Joins a folder and a name into a file without normalising the name.
 */
#include "core/FileNames.h"

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}
