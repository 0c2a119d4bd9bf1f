#pragma once

#include "core/AtomicFile.h"
#include "core/MicInputSetup.h"
#include "core/SettingsText.h"

#include <juce_core/juce_core.h>
#include <atomic>

/** The persisted reference levels and the calibration-file path.

    One process-wide instance (getInstance) keeps them in
    "Velq/Velq Reference Levels.settings" under the user's application-data
    folder; tests build their own instance on a file of their choosing.
    The six values are atomics any thread may read; everything that touches
    the file runs on the message thread. */
class ReferenceLevels
{
public:
    /** Reads the given settings file; a missing, empty, oversized, corrupt or
        unreadable file (or something that is not a file) gives the defaults
        and is left untouched until a value changes. A file with content that
        could not be read is kept under another name (keptUnreadableFile) just
        before the first write replaces it, and takeStartNotice says so. */
    explicit ReferenceLevels (const juce::File& settingsFile);

    /** The process-wide instance, created on first use. */
    static ReferenceLevels& getInstance();

    /** ~/.config/Velq/Velq Reference Levels.settings (the user's application-data folder). */
    static juce::File defaultSettingsFile();

    /** Settings files larger than this are not read. */
    static constexpr juce::int64 maxFileBytes = 65536;

    //==============================================================================
    static constexpr float defaultOutputRefDBFS   = -20.0f;
    static constexpr float defaultTargetSPL       = 85.0f;
    static constexpr float defaultMicRefSPL       = 94.0f;
    static constexpr float defaultMicCalOffset    = 0.0f;
    static constexpr bool  defaultMicCalibrated   = false;
    static constexpr float defaultInputTargetDBFS = -18.0f;

    /** The values a stored number may take: the range and step of the control that shows
        it (step 0: any value in the range), so that what a screen shows is what is used. */
    struct ValueRange
    {
        float min, max, step;

        /** The value limited into the range and, with a step, put on it as the control would. */
        float limit (double value) const;
    };

    static constexpr ValueRange outputRefRange   { -40.0f, -6.0f, 0.5f };
    static constexpr ValueRange targetSplRange   { 50.0f, 110.0f, 0.5f };
    static constexpr ValueRange micRefRange      { 50.0f, 130.0f, 0.5f };
    static constexpr ValueRange micCalOffsetRange { -60.0f, 200.0f, 0.0f };
    static constexpr ValueRange inputTargetRange { -40.0f, -3.0f, 0.5f };

    std::atomic<float> outputRefDBFS   { defaultOutputRefDBFS };   // dBFS RMS, outputRefRange when read
    std::atomic<float> targetSPL       { defaultTargetSPL };       // dB SPL, targetSplRange when read
    std::atomic<float> micRefSPL       { defaultMicRefSPL };       // dB SPL of the reference source, micRefRange when read
    std::atomic<float> micCalOffset    { defaultMicCalOffset };    // dB added to dBFS to give dB SPL, micCalOffsetRange when read
    std::atomic<bool>  micCalibrated   { defaultMicCalibrated };
    std::atomic<float> inputTargetDBFS { defaultInputTargetDBFS }; // dBFS RMS, inputTargetRange when read

    //==============================================================================
    /** Writes the six values (and the calibration's set-up) and saves the file at once if any changed.
        Returns false when the file could not be written (the values in
        memory stay as they are, getLastError says why); true when written
        or nothing changed. The file is replaced whole (written beside it,
        then renamed), a symbolic link is kept and its target replaced, and
        a read-only file or something that is not a file is left alone. */
    bool save();

    /** Sets the six values to their defaults and forgets the calibration's set-up; writes nothing. */
    void resetToDefaults();

    /** The set-up the microphone calibration was made on (message thread); written by save
        under "micCalDeviceType", "micCalDevice" and "micCalInput". A file without them (written
        before set-ups were kept) gives one that is not known. */
    const MicInputSetup& getMicCalSetup() const noexcept { return micCalSetup; }
    void setMicCalSetup (const MicInputSetup& setup) { micCalSetup = setup; }

    /** The stored calibration (micCalibrated, micCalOffset and its set-up) judged on the set-up
        open now: applied only where it was made. */
    MicCalibrationUse calibrationOn (const MicInputSetup& now) const;

    /** Stores a calibration-file path (an empty one removes the key) and saves
        at once if that changed the file. Returns false when the write failed. */
    bool setMicCalPath (const juce::String& path);

    /** The stored calibration-file path; empty when none or no settings file. */
    juce::String getMicCalPath() const;

    /** Why the last save or setMicCalPath failed, for the user; empty when it worked. */
    juce::String getLastError() const { return lastError; }

    /** The message of a failed write of the settings file (Korean): the file and the cause,
        in the words every writer uses. */
    static juce::String writeFailureMessage (const AtomicWrite& write);

    /** When the file found at start had content that could not be read, the message
        saying that the defaults are in use and where the file will be kept (Korean),
        once: later calls, and every call after a file that was read, give nothing. */
    juce::String takeStartNotice();

    /** The name the unreadable file found at start is kept under (or will be, at the
        first write): "<stem> (unreadable).settings" beside it, numbered when that is
        taken. Empty when the file was read, missing or empty. */
    juce::File keptUnreadableFile() const { return unreadableCopy; }

    /** The last failed write's outcome (why, and the system's error); ok after a write
        that worked. */
    const AtomicWrite& getLastWrite() const noexcept { return lastWrite; }

    /** Closes the settings file; later file operations do nothing. */
    void closeSettingsFile();

    /** The file the settings live in (empty once closed). */
    juce::File getSettingsFile() const;

private:
    void readValues();
    /** Sets a key's text (an empty one removes the key); true when that changed anything. */
    bool setEntry (const juce::String& key, const juce::String& text);
    const juce::String* findEntry (const juce::String& key) const;
    bool writeIfChanged();
    /** Gives the unreadable file its second name beside it (made: one was made now);
        false (lastError set) when it cannot. */
    bool keepUnreadableFile (bool& made);

    juce::File file;
    bool fileOpen = true;
    MicInputSetup micCalSetup;
    SettingsText::Entries entries;
    bool unsaved = false;
    juce::String lastError;
    AtomicWrite lastWrite;

    // The file found at start that held something unreadable: kept before it is replaced.
    juce::String startNotice;
    juce::File unreadableCopy;
    bool unreadableToKeep = false;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLevels)
};
