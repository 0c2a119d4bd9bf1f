#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <memory>

/** The persisted reference levels and the calibration-file path.

    One process-wide instance (getInstance) keeps them in
    "Velq/Velq Reference Levels.settings" under the user's application-data
    folder; tests build their own instance on a file of their choosing.
    The six values are atomics any thread may read; everything that touches
    the file runs on the message thread. */
class ReferenceLevels
{
public:
    /** Opens (reads) the given settings file; a missing, empty or corrupt
        file gives the defaults and is left untouched until a value changes. */
    explicit ReferenceLevels (const juce::File& settingsFile);
    ~ReferenceLevels();

    /** The process-wide instance, created on first use. Its settings file is
        saved and closed when JUCE shuts down; the values stay readable. */
    static ReferenceLevels& getInstance();

    /** ~/.config/Velq/Velq Reference Levels.settings (the user's application-data folder). */
    static juce::File defaultSettingsFile();

    //==============================================================================
    static constexpr float defaultOutputRefDBFS   = -20.0f;
    static constexpr float defaultTargetSPL       = 85.0f;
    static constexpr float defaultMicRefSPL       = 94.0f;
    static constexpr float defaultMicCalOffset    = 0.0f;
    static constexpr bool  defaultMicCalibrated   = false;
    static constexpr float defaultInputTargetDBFS = -18.0f;

    std::atomic<float> outputRefDBFS   { defaultOutputRefDBFS };   // dBFS RMS, -60..0 when read
    std::atomic<float> targetSPL       { defaultTargetSPL };       // dB SPL, 50..110 when read
    std::atomic<float> micRefSPL       { defaultMicRefSPL };       // dB SPL of the reference source, 50..130 when read
    std::atomic<float> micCalOffset    { defaultMicCalOffset };    // dB added to dBFS to give dB SPL, -60..200 when read
    std::atomic<bool>  micCalibrated   { defaultMicCalibrated };
    std::atomic<float> inputTargetDBFS { defaultInputTargetDBFS }; // dBFS RMS, -60..-3 when read

    //==============================================================================
    /** Writes the six values and saves the file at once if any changed.
        Returns false when the file could not be written (the values in
        memory stay as they are); true when written or nothing changed. */
    bool save();

    /** Sets the six values to their defaults; writes nothing. */
    void resetToDefaults();

    /** Stores a calibration-file path (an empty one removes the key) and saves
        at once if that changed the file. Returns false when the write failed. */
    bool setMicCalPath (const juce::String& path);

    /** The stored calibration-file path; empty when none or no settings file. */
    juce::String getMicCalPath() const;

    /** Saves what is pending and closes the settings file; later file
        operations do nothing. Called for the process-wide instance at JUCE
        shutdown. */
    void closeSettingsFile();

    /** The file the settings live in (empty once closed). */
    juce::File getSettingsFile() const;

private:
    void readValues();

    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLevels)
};
