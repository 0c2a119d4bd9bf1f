#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <vector>

class ReferenceLevels;

/** The measurement microphone's deviation curve, read from its calibration
    file, and the correction of measured dB spectra with it.

    One process-wide instance (getInstance) remembers its file in the
    reference-level settings; tests build their own on settings of their own. */
class MicCalibration
{
public:
    /** An empty calibration whose file path is remembered in the given settings. */
    explicit MicCalibration (ReferenceLevels& settings);

    /** The process-wide instance, created empty on first use. */
    static MicCalibration& getInstance();

    /** The settings the file path is remembered in. */
    ReferenceLevels& getSettings() const noexcept { return settings; }

    static constexpr juce::int64 maxFileBytes = 4194304; // 4 MiB; a file of exactly this size is read

    /** What a measurement microphone's calibration can hold. Below 1 Hz no sound card or
        analysis here resolves anything; 200 kHz is past the top of the highest sample rates
        (384 kHz). A microphone deviating more than 60 dB is broken, not calibrated, and a
        sensitivity factor (a few dB, or a level near -40 dBV) is far inside +-100 dB:
        beyond these a number is a damaged or foreign file, not a correction. */
    static constexpr float minFrequencyHz = 1.0f, maxFrequencyHz = 200000.0f; // the top excluded
    static constexpr float maxDeviationDb = 60.0f, maxSensitivityDb = 100.0f;
    /** The fewest points a file must give. */
    static constexpr int minimumPoints = 4;

    //==============================================================================
    /** Reads and checks a calibration file; on success replaces the curve and
        stores the path in the settings. On failure sets error to a message and
        changes nothing. A success leaves error empty, or holds a warning when
        the path could not be remembered for the next start. */
    bool loadFromFile (const juce::File& file, juce::String& error);

    /** Reloads the file named by the settings. A file that does not load (a USB
        stick not plugged in) stays named there, and storedFileProblem says why;
        true when the file loaded or none is named. */
    bool loadFromSettings();

    /** Why the file named by the settings is not in use, for the user; empty when
        it loaded, or none is named. */
    juce::String storedFileProblem() const;

    /** Whether that file was missing or not a regular file (it may come back), not bad. */
    bool storedFileMayReturn() const noexcept { return storedMayReturn; }

    /** Loads the file named by the settings when it did not load because it was
        missing or not a regular file, and a regular file is there now; true when
        it loaded now. Cheap while the file is still missing (one look at the path). */
    bool reloadStoredIfBack();

    /** Drops the curve and forgets the file; false when the settings could not
        be written (the file would then be loaded again at the next start). */
    bool clear();

    //==============================================================================
    /** Adds the correction (dB) to every value of a dB spectrum in place; value i
        of n stands at i * sampleRate / (2n) Hz, and value 0 takes value 1's result. */
    void applyToSpectrum (std::vector<float>& magnitudesDb, double sampleRate) const;

    /** Correction in dB at a frequency in Hz: linear in ln f between points, the
        end values held beyond the ends; 0 with fewer than 2 points. */
    float correctionAt (float frequencyHz) const;

    bool isLoaded() const;

    /** The loaded file's own name while it still exists; empty otherwise. */
    juce::String fileName() const;

    /** "20Hz ~ 20.0kHz  ·  512점"; empty when nothing is loaded. */
    juce::String description() const;

    /** Sensitivity in dB from a "Sens Factor" header; 0 when none. */
    float sensitivityDb() const;
    bool hasSensitivity() const;

    //==============================================================================
    /** A parsed calibration file: points in file order. */
    struct Parsed
    {
        std::vector<float> frequencies;  // Hz
        std::vector<float> corrections;  // dB, the file's deviation negated
        float sensitivity = 0.0f;
        bool sensitivityFound = false;
        bool sensitivityPlausible = true;  // false: no number after its "=", or one beyond +-maxSensitivityDb (sensitivity is then 0)
        bool sensitivityIsNumber = true;   // false: what follows its "=" is not a number ("nan", "abc", nothing)
        juce::String sensitivityText;      // the text read as the sensitivity, before any "dB"
        double sensitivityRead = 0.0;      // the number read, plausible or not
        int implausibleLines = 0;          // data lines of numbers (finite or not) outside the ranges above (not taken)
        int firstImplausibleLine = 0;      // 1-based; 0 when none
    };

    /** Parses calibration text by the file's line rules; never fails (bad lines are skipped,
        those that begin with a number, or with "nan" or "inf", counted). A file
        whose every numeric data line holds numbers with decimal commas separated by blanks or
        tabs ("20,0 -1,5") is read with the comma as the decimal mark. */
    static Parsed parse (const juce::String& text);

    /** The one-line summary of a curve sorted by frequency. */
    static juce::String describe (const std::vector<float>& sortedFrequencies);

    /** The messages a failed load gives. */
    static juce::String fileNotFoundMessage();
    static juce::String fileTooLargeMessage();
    static juce::String noDataMessage();
    static juce::String implausibleSensitivityMessage (double sensitivityDb);
    static juce::String sensitivityNotANumberMessage (const juce::String& text);
    /** A file of some good points, fewer than minimumPoints; the lines left out, when any, are named too. */
    static juce::String tooFewPointsMessage (int points, int implausibleLines, int firstImplausibleLine);
    static juce::String implausiblePointsMessage (int lines, int firstLine);
    /** The warning of a load that left some implausible points out. */
    static juce::String implausiblePointsSkippedMessage (int lines, int firstLine);
    static juce::String oneFrequencyMessage (float frequency, int points);
    static juce::String notARegularFileMessage();
    static juce::String unreadableMessage (const juce::File& file, int systemError);
    static juce::String invalidTextMessage (juce::int64 byteOffset);
    static juce::String nulCharacterMessage (juce::int64 byteOffset);
    /** Why the file named by the settings did not load at start, with the load's own message. */
    static juce::String storedFileMissingMessage (const juce::String& path);
    static juce::String storedFileFailedMessage (const juce::String& path, const juce::String& reason);
    /** The warning of a load whose path the settings could not store. */
    static juce::String pathNotRememberedMessage (const juce::String& reason);

private:
    float correctionLocked (float frequencyHz) const;   // with mutex held

    ReferenceLevels& settings;

    mutable std::mutex mutex;
    std::vector<float> frequencies;
    std::vector<float> corrections;
    juce::String path;
    juce::String descriptionText;
    float sensitivity = 0.0f;
    bool sensitivityFound = false;

    // The stored file's failure to load (message thread only).
    juce::String storedProblem;
    bool storedMayReturn = false;

    JUCE_DECLARE_NON_COPYABLE (MicCalibration)
};
