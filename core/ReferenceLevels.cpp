/*
 * Holds the reference levels as key/text entries read from a size-bounded settings file when the
 * object is built. readValues turns those entries into the atomic fields, each limited to its
 * control's range. save turns the fields back into entries and writes the file only when an
 * entry's text changed. A file with content that cannot be parsed produces a start notice, and
 * just before the first write replaces it, that file gets a second name beside it (a hard link,
 * else a copy). writeIfChanged is the one write path behind save and setMicCalPath; after
 * closeSettingsFile both do nothing and getMicCalPath gives empty.
 */
#include "core/ReferenceLevels.h"

#include "core/AtomicFile.h"
#include "core/BoundedTextFile.h"
#include "core/FileNames.h"

#include <cerrno>
#include <cmath>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const keyOutputRefDBFS   = "outputRefDBFS";
const char* const keyTargetSPL       = "targetSPL";
const char* const keyMicRefSPL       = "micRefSPL";
const char* const keyMicCalOffset    = "micCalOffset";
const char* const keyMicCalibrated   = "micCalibrated";
const char* const keyInputTargetDBFS = "inputTargetDBFS";
const char* const keyMicCalPath      = "micCalPath";
const char* const keyMicCalDeviceType = "micCalDeviceType";
const char* const keyMicCalDevice     = "micCalDevice";
const char* const keyMicCalInput      = "micCalInput";

const char* const folderName   = "Velq";
const char* const settingsName = "Velq Reference Levels.settings";

// A stored value limited into its range; a missing key, or text that is not
// one number ("abc", "", "0x50", "nan"), gives the default.
float readLimited (const juce::String* text, float fallback, const ReferenceLevels::ValueRange& range)
{
    double value = 0.0;

    // jlimit passes a NaN through unchanged, since both of its comparisons are false, so NaN is
    // turned into the fallback here.
    if (text == nullptr || ! SettingsText::parseNumber (*text, value) || std::isnan (value))
        return fallback;

    return range.limit (value);
}

// As the framework writes a double, so files stay as earlier versions wrote them.
juce::String doubleText (float value)
{
    return juce::var ((double) value).toString();
}

// Why a settings file with content gave no settings, as the start notice says it;
// a limit passed is named with its value.
juce::String unreadableReason (BoundedReadResult result, bool nestedTooDeep)
{
    // Depth is checked first because it is set only by a parse that ran on an ok read.
    if (nestedTooDeep)
        return juce::String::fromUTF8 ("요소의 중첩이 한도인 ") + juce::String (SettingsText::maxDepth)
             + juce::String::fromUTF8 ("단계를 넘는 파일");
    switch (result)
    {
        case BoundedReadResult::unreadable:      return juce::String::fromUTF8 ("열 수 없는 파일");
        case BoundedReadResult::tooLarge:
            // With maxFileBytes at 65536, the message names 64 KB.
            return juce::String::fromUTF8 ("설정 파일의 한도인 ") + juce::String (ReferenceLevels::maxFileBytes / 1024)
                 + juce::String::fromUTF8 (" KB를 넘는 파일");
        case BoundedReadResult::invalidText:
        case BoundedReadResult::containsNul:     return juce::String::fromUTF8 ("텍스트가 아닌 파일");
        // In the constructor only an ok read that failed to parse reaches the generic text below,
        // because notFound and notARegularFile count as nothing there.
        case BoundedReadResult::ok:
        case BoundedReadResult::notFound:
        case BoundedReadResult::notARegularFile: break;
    }
    return juce::String::fromUTF8 ("설정 파일 형식이 아닌 파일");
}

bool nameIsTaken (const juce::File& f)
{
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link also counts as taken.
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

// "<stem> (unreadable).settings" beside the file, or "(unreadable 2)" and on when taken.
juce::File freeUnreadableName (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    const auto stem = file.getFileNameWithoutExtension() + " (unreadable";
    auto candidate = childFile (folder, stem + ")" + file.getFileExtension());
    // If "(unreadable)" and "(unreadable 2)" exist, this gives "(unreadable 3)". The count stops
    // at 9999.
    for (int n = 2; nameIsTaken (candidate) && n < 10000; ++n)
        candidate = childFile (folder, stem + " " + juce::String (n) + ")" + file.getFileExtension());
    return candidate;
}
} // namespace

float ReferenceLevels::ValueRange::limit (double value) const
{
    // Example with outputRefRange and value -12.3: (-12.3 + 40) / 0.5 + 0.5 = 55.9, which floors
    // to 55, giving -40 + 27.5 = -12.5. The second jlimit keeps a rounded-up value from passing
    // max. A step of 0, as in micCalOffsetRange, skips the rounding.
    auto v = juce::jlimit ((double) min, (double) max, value);
    // As a slider puts a value on its interval, so the control shows exactly this value.
    if (step > 0.0f)
        v = juce::jlimit ((double) min, (double) max, min + step * std::floor ((v - min) / step + 0.5));
    return (float) v;
}

ReferenceLevels::ReferenceLevels (const juce::File& settingsFile)
    : file (settingsFile)
{
    // Starts ok, so getLastWrite reports ok before any write.
    lastWrite.result = AtomicWriteResult::ok;
    const auto read = readBoundedTextFile (file, maxFileBytes);
    bool tooDeep = false;
    // parse runs only on an ok read, and only parse sets tooDeep.
    const bool understood = read.result == BoundedReadResult::ok && SettingsText::parse (read.text, entries, &tooDeep);

    // A file that holds something this version cannot read may be the only copy of the
    // user's levels: the defaults hold for now, and the file is not simply written over.
    // No file can stand at a path too long or through a loop of links: there is none to keep.
    const bool unreachable = read.result == BoundedReadResult::unreadable
                          && (read.systemErrorCode == ENAMETOOLONG || read.systemErrorCode == ELOOP);
    // An empty file counts as nothing, so the first save writes over it without keeping a copy. A
    // tooLarge or containsNul file is not nothing, so it is kept.
    const bool nothingThere = read.result == BoundedReadResult::notFound || read.result == BoundedReadResult::notARegularFile
                           || unreachable || (read.result == BoundedReadResult::ok && read.text.isEmpty());
    if (! understood && ! nothingThere)
    {
        unreadableToKeep = true;
        // The name is chosen now so the notice can state it. keepUnreadableFile checks it again
        // when the write happens.
        unreadableCopy = freeUnreadableName (file);
        startNotice = juce::String::fromUTF8 ("이 설정 파일을 읽을 수 없어 기본값으로 시작합니다 (")
                    + unreadableReason (read.result, tooDeep)
                    + "):\n" + file.getFullPathName()
                    + juce::String::fromUTF8 ("\n\n값을 처음 저장할 때 이 파일은 지우지 않고 같은 폴더에 다음 이름으로 남겨 둡니다:\n")
                    + unreadableCopy.getFileName();
    }

    // Runs in every case; for a key missing from entries, readLimited gives the default.
    readValues();
}

juce::String ReferenceLevels::takeStartNotice()
{
    // Returns the notice and leaves it empty, so it is shown once.
    return std::exchange (startNotice, {});
}

bool ReferenceLevels::keepUnreadableFile (bool& made)
{
    made = false;
    const auto source = file.getFullPathName();
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as gone too.
    if (::stat (source.toRawUTF8(), &info) != 0)
    {
        unreadableCopy = juce::File(); // gone meanwhile: nothing left to keep
        return true;
    }

    // A second name for the same bytes (a link's target, not the link), else a copy.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // EEXIST means the name was taken between the check and linkat, so a fresh name is tried,
        // up to three times. Any other error stops the loop and falls through to copying.
        if (nameIsTaken (unreadableCopy))
            unreadableCopy = freeUnreadableName (file);
        made = ::linkat (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, unreadableCopy.getFullPathName().toRawUTF8(),
                         AT_SYMLINK_FOLLOW) == 0;
        if (made || errno != EEXIST)
            break;
    }
    // Copies only while the name is still free, so an existing entry is never overwritten.
    made = made || (! nameIsTaken (unreadableCopy) && file.copyFileTo (unreadableCopy));
    if (made)
        return true;

    lastError = juce::String::fromUTF8 ("읽지 못한 설정 파일을 다른 이름으로 남겨 둘 수 없어 저장하지 않았습니다: ") + source;
    return false;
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
    // Linear search; with duplicate keys, the first one wins.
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
    // Any nonzero integer counts as calibrated. Text that is missing or not an integer gives the
    // default.
    micCalibrated = text != nullptr && SettingsText::parseInteger (*text, calibrated) ? calibrated != 0
                                                                                     : defaultMicCalibrated;

    // Cleared first so each set-up key absent from the file leaves its part at the default.
    micCalSetup = {};
    if (const auto* type = findEntry (keyMicCalDeviceType))
        micCalSetup.deviceType = *type;
    if (const auto* device = findEntry (keyMicCalDevice))
        micCalSetup.deviceName = *device;
    juce::int64 input = 0;
    // Only channels 0 to 65535 are taken; anything else leaves the default from the reset above.
    if (const auto* inputText = findEntry (keyMicCalInput);
        inputText != nullptr && SettingsText::parseInteger (*inputText, input) && input >= 0 && input < 65536)
        micCalSetup.inputChannel = (int) input;
}

MicCalibrationUse ReferenceLevels::calibrationOn (const MicInputSetup& now) const
{
    return micCalibrationUse (micCalibrated.load(), micCalOffset.load(), micCalSetup, now);
}

bool ReferenceLevels::setEntry (const juce::String& key, const juce::String& text)
{
    // Existing keys keep their place and new keys are appended. Returning false for identical text
    // is what lets an unchanged save skip the write.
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
    // unsaved survives a failed write, so the change is tried again on the next call.
    if (! unsaved)
        return true;

    bool keptNow = false;
    // The file is replaced only after its unreadable content has its second name; if that fails,
    // nothing is written.
    if (unreadableToKeep && ! keepUnreadableFile (keptNow))
    {
        // Reset so it no longer reports an earlier write's outcome.
        lastWrite = {};
        return false;
    }

    const auto text = SettingsText::write (entries);
    lastWrite = writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (lastWrite.result != AtomicWriteResult::ok)
    {
        // The file is still in its place: its second name goes again, and comes back at the next write.
        if (keptNow)
            unreadableCopy.deleteFile();
        lastError = writeFailureMessage (lastWrite);
        return false;
    }

    // The replaced content now lives only under unreadableCopy and is not kept a second time.
    unreadableToKeep = false;
    unsaved = false;
    lastError.clear();
    return true;
}

juce::String ReferenceLevels::writeFailureMessage (const AtomicWrite& w)
{
    auto text = juce::String::fromUTF8 ("설정 파일을 저장하지 못했습니다: ") + w.target.getFullPathName();
    // The cause is appended after " -- " only when failureSentence gives text.
    if (const auto cause = failureSentence (w.cause, FileAccess::writing, w.systemError); cause.isNotEmpty())
        text << " -- " << cause;
    return text;
}

bool ReferenceLevels::save()
{
    // Once closed, nothing is written and false is returned.
    if (! fileOpen)
        return false;

    bool changed = false;
    // |= rather than || so every setEntry runs even after an earlier one reports a change.
    changed |= setEntry (keyOutputRefDBFS,   doubleText (outputRefDBFS.load()));
    changed |= setEntry (keyTargetSPL,       doubleText (targetSPL.load()));
    changed |= setEntry (keyMicRefSPL,       doubleText (micRefSPL.load()));
    changed |= setEntry (keyMicCalOffset,    doubleText (micCalOffset.load()));
    // Written as "1" or "0", which readValues reads back with parseInteger.
    changed |= setEntry (keyMicCalibrated,   micCalibrated.load() ? "1" : "0");
    changed |= setEntry (keyInputTargetDBFS, doubleText (inputTargetDBFS.load()));
    // The set-up only while it names one: a file that never had it keeps working as before.
    changed |= setEntry (keyMicCalDeviceType, micCalSetup.deviceType);
    changed |= setEntry (keyMicCalDevice, micCalSetup.deviceName);
    // A notKnown channel gives empty text, which removes the key.
    changed |= setEntry (keyMicCalInput, micCalSetup.inputChannel != MicInputSetup::notKnown
                                             ? juce::String (micCalSetup.inputChannel) : juce::String());
    // Keeps true from an earlier failed write even when nothing changed now.
    unsaved = unsaved || changed;
    return writeIfChanged();
}

void ReferenceLevels::resetToDefaults()
{
    // Only the atomics change; entries and the file stay as they are until save.
    outputRefDBFS   = defaultOutputRefDBFS;
    targetSPL       = defaultTargetSPL;
    micRefSPL       = defaultMicRefSPL;
    micCalOffset    = defaultMicCalOffset;
    micCalibrated   = defaultMicCalibrated;
    inputTargetDBFS = defaultInputTargetDBFS;
    micCalSetup = {};
}

bool ReferenceLevels::setMicCalPath (const juce::String& path)
{
    if (! fileOpen)
        return false;

    // setEntry is placed first so it always runs, whatever unsaved already holds.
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
    // Only the flag changes: entries stay in memory and getSettingsFile then gives an empty File.
    fileOpen = false;
}

juce::File ReferenceLevels::getSettingsFile() const
{
    return fileOpen ? file : juce::File();
}
