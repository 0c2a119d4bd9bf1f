#include "core/ReferenceLevels.h"

#include <cmath>

namespace
{
const char* const keyOutputRefDBFS   = "outputRefDBFS";
const char* const keyTargetSPL       = "targetSPL";
const char* const keyMicRefSPL       = "micRefSPL";
const char* const keyMicCalOffset    = "micCalOffset";
const char* const keyMicCalibrated   = "micCalibrated";
const char* const keyInputTargetDBFS = "inputTargetDBFS";
const char* const keyMicCalPath      = "micCalPath";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName     = "Velq Reference Levels";
    options.filenameSuffix      = ".settings";
    options.folderName          = "Velq";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers    = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave           = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat       = juce::PropertiesFile::storeAsXML;
    options.processLock         = nullptr;
    return options;
}

// A stored value limited into its range; text that reads as no number at all
// (NaN) gives the default rather than poisoning every later computation.
float readLimited (const juce::PropertiesFile& file, const char* key, float fallback, float lo, float hi)
{
    const double value = file.getDoubleValue (key, (double) fallback);

    if (std::isnan (value))
        return fallback;

    return juce::jlimit (lo, hi, (float) value);
}

// Closes the process-wide settings file while JUCE is still alive: the
// properties file owns a timer and posts change messages, neither of which
// may outlive the message manager.
struct SettingsCloser final : public juce::DeletedAtShutdown
{
    explicit SettingsCloser (ReferenceLevels& l) : levels (l) {}
    ~SettingsCloser() override { levels.closeSettingsFile(); }

    ReferenceLevels& levels;
};
} // namespace

ReferenceLevels::ReferenceLevels (const juce::File& settingsFile)
    : properties (std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions()))
{
    readValues();
}

ReferenceLevels::~ReferenceLevels()
{
    closeSettingsFile();
}

ReferenceLevels& ReferenceLevels::getInstance()
{
    static ReferenceLevels& instance = []() -> ReferenceLevels&
    {
        static ReferenceLevels levels (defaultSettingsFile());
        new SettingsCloser (levels);
        return levels;
    }();

    return instance;
}

juce::File ReferenceLevels::defaultSettingsFile()
{
    const auto options = settingsOptions();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (options.folderName)
        .getChildFile (options.applicationName + options.filenameSuffix);
}

void ReferenceLevels::readValues()
{
    const auto& file = *properties;
    outputRefDBFS   = readLimited (file, keyOutputRefDBFS,   defaultOutputRefDBFS,   -60.0f, 0.0f);
    targetSPL       = readLimited (file, keyTargetSPL,       defaultTargetSPL,        50.0f, 110.0f);
    micRefSPL       = readLimited (file, keyMicRefSPL,       defaultMicRefSPL,        50.0f, 130.0f);
    micCalOffset    = readLimited (file, keyMicCalOffset,    defaultMicCalOffset,    -60.0f, 200.0f);
    inputTargetDBFS = readLimited (file, keyInputTargetDBFS, defaultInputTargetDBFS, -60.0f, -3.0f);
    micCalibrated   = file.getIntValue (keyMicCalibrated, defaultMicCalibrated ? 1 : 0) != 0;
}

bool ReferenceLevels::save()
{
    if (properties == nullptr)
        return false;

    properties->setValue (keyOutputRefDBFS,   (double) outputRefDBFS.load());
    properties->setValue (keyTargetSPL,       (double) targetSPL.load());
    properties->setValue (keyMicRefSPL,       (double) micRefSPL.load());
    properties->setValue (keyMicCalOffset,    (double) micCalOffset.load());
    properties->setValue (keyMicCalibrated,   micCalibrated.load() ? "1" : "0");
    properties->setValue (keyInputTargetDBFS, (double) inputTargetDBFS.load());
    return properties->saveIfNeeded();
}

void ReferenceLevels::resetToDefaults()
{
    outputRefDBFS   = defaultOutputRefDBFS;
    targetSPL       = defaultTargetSPL;
    micRefSPL       = defaultMicRefSPL;
    micCalOffset    = defaultMicCalOffset;
    micCalibrated   = defaultMicCalibrated;
    inputTargetDBFS = defaultInputTargetDBFS;
}

bool ReferenceLevels::setMicCalPath (const juce::String& path)
{
    if (properties == nullptr)
        return false;

    if (path.isNotEmpty())
        properties->setValue (keyMicCalPath, path);
    else
        properties->removeValue (keyMicCalPath);

    return properties->saveIfNeeded();
}

juce::String ReferenceLevels::getMicCalPath() const
{
    if (properties == nullptr)
        return {};

    return properties->getValue (keyMicCalPath);
}

void ReferenceLevels::closeSettingsFile()
{
    properties.reset();
}

juce::File ReferenceLevels::getSettingsFile() const
{
    return properties != nullptr ? properties->getFile() : juce::File();
}
