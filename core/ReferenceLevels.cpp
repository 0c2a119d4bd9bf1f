#include "core/ReferenceLevels.h"

#include "core/AtomicFile.h"
#include "core/BoundedTextFile.h"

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

const char* const folderName   = "Velq";
const char* const settingsName = "Velq Reference Levels.settings";

// A stored value limited into its range; a missing key, or text that is not
// one number ("abc", "", "0x50", "nan"), gives the default.
float readLimited (const juce::String* text, float fallback, const ReferenceLevels::ValueRange& range)
{
    double value = 0.0;

    if (text == nullptr || ! SettingsText::parseNumber (*text, value) || std::isnan (value))
        return fallback;

    return range.limit (value);
}

// As the framework writes a double, so files stay as earlier versions wrote them.
juce::String doubleText (float value)
{
    return juce::var ((double) value).toString();
}

juce::String saveFailureMessage (const AtomicWrite& w)
{
    const auto path = w.target.getFullPathName();

    switch (w.result)
    {
        case AtomicWriteResult::readOnly:
            return juce::String::fromUTF8 ("설정 파일이 읽기 전용이라 저장하지 않았습니다: ") + path;
        case AtomicWriteResult::notARegularFile:
            return juce::String::fromUTF8 ("설정 파일 자리에 일반 파일이 아닌 것이 있어 저장하지 않았습니다: ") + path;
        case AtomicWriteResult::failed:
        case AtomicWriteResult::ok:
            break;
    }

    auto text = juce::String::fromUTF8 ("설정 파일을 저장하지 못했습니다: ") + path;
    if (w.systemError.isNotEmpty())
        text << " (" << w.systemError << ")";
    return text;
}
} // namespace

float ReferenceLevels::ValueRange::limit (double value) const
{
    auto v = juce::jlimit ((double) min, (double) max, value);
    // As a slider puts a value on its interval, so the control shows exactly this value.
    if (step > 0.0f)
        v = juce::jlimit ((double) min, (double) max, min + step * std::floor ((v - min) / step + 0.5));
    return (float) v;
}

ReferenceLevels::ReferenceLevels (const juce::File& settingsFile)
    : file (settingsFile)
{
    const auto read = readBoundedTextFile (file, maxFileBytes);

    if (read.result == BoundedReadResult::ok)
        SettingsText::parse (read.text, entries);

    readValues();
}

ReferenceLevels& ReferenceLevels::getInstance()
{
    static ReferenceLevels instance (defaultSettingsFile());
    return instance;
}

juce::File ReferenceLevels::defaultSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (folderName)
        .getChildFile (settingsName);
}

const juce::String* ReferenceLevels::findEntry (const juce::String& key) const
{
    for (const auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

void ReferenceLevels::readValues()
{
    outputRefDBFS   = readLimited (findEntry (keyOutputRefDBFS),   defaultOutputRefDBFS,   outputRefRange);
    targetSPL       = readLimited (findEntry (keyTargetSPL),       defaultTargetSPL,       targetSplRange);
    micRefSPL       = readLimited (findEntry (keyMicRefSPL),       defaultMicRefSPL,       micRefRange);
    micCalOffset    = readLimited (findEntry (keyMicCalOffset),    defaultMicCalOffset,    micCalOffsetRange);
    inputTargetDBFS = readLimited (findEntry (keyInputTargetDBFS), defaultInputTargetDBFS, inputTargetRange);

    juce::int64 calibrated = 0;
    const auto* text = findEntry (keyMicCalibrated);
    micCalibrated = text != nullptr && SettingsText::parseInteger (*text, calibrated) ? calibrated != 0
                                                                                     : defaultMicCalibrated;
}

bool ReferenceLevels::setEntry (const juce::String& key, const juce::String& text)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->first != key)
            continue;
        if (text.isEmpty())
        {
            entries.erase (it);
            return true;
        }
        if (it->second == text)
            return false;
        it->second = text;
        return true;
    }

    if (text.isEmpty())
        return false;
    entries.emplace_back (key, text);
    return true;
}

bool ReferenceLevels::writeIfChanged()
{
    if (! unsaved)
        return true;

    const auto text = SettingsText::write (entries);
    const auto written = writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (written.result != AtomicWriteResult::ok)
    {
        lastError = saveFailureMessage (written);
        return false;
    }

    unsaved = false;
    lastError.clear();
    return true;
}

bool ReferenceLevels::save()
{
    if (! fileOpen)
        return false;

    bool changed = false;
    changed |= setEntry (keyOutputRefDBFS,   doubleText (outputRefDBFS.load()));
    changed |= setEntry (keyTargetSPL,       doubleText (targetSPL.load()));
    changed |= setEntry (keyMicRefSPL,       doubleText (micRefSPL.load()));
    changed |= setEntry (keyMicCalOffset,    doubleText (micCalOffset.load()));
    changed |= setEntry (keyMicCalibrated,   micCalibrated.load() ? "1" : "0");
    changed |= setEntry (keyInputTargetDBFS, doubleText (inputTargetDBFS.load()));
    unsaved = unsaved || changed;
    return writeIfChanged();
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
    if (! fileOpen)
        return false;

    unsaved = setEntry (keyMicCalPath, path) || unsaved;
    return writeIfChanged();
}

juce::String ReferenceLevels::getMicCalPath() const
{
    if (! fileOpen)
        return {};

    const auto* text = findEntry (keyMicCalPath);
    return text != nullptr ? *text : juce::String();
}

void ReferenceLevels::closeSettingsFile()
{
    fileOpen = false;
}

juce::File ReferenceLevels::getSettingsFile() const
{
    return fileOpen ? file : juce::File();
}
