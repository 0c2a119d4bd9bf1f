#pragma once

// What the reference-level screen computes and says: the reference signal's gain,
// the calibration offset, and the read-outs and guidance texts with their colours.
// Plain functions, free of GUI modules, so tests can call them without a window.

#include <juce_core/juce_core.h>

#include <vector>

#include "core/CalibratorTone.h"
#include "core/MicInputSetup.h"

/** A text and the ARGB colour it is shown in. */
struct GuidanceText
{
    juce::String text;
    juce::uint32 colour = 0;
};

namespace LevelColours
{
constexpr juce::uint32 grey   = 0xff6e6e76;
constexpr juce::uint32 green  = 0xff30d158;
constexpr juce::uint32 orange = 0xffff9f0a;
constexpr juce::uint32 red    = 0xffff453a;
constexpr juce::uint32 blue   = 0xff0a84ff;
}

/** Inputs quieter than this (dBFS RMS) carry no usable signal. */
constexpr float noSignalDbfs = -80.0f;

/** "+1.5" for positive values, "-1.5" or "0.0" otherwise (one decimal). */
juce::String formatSignedDb (float valueDb);

/** Linear gain that brings pink noise of pinkRmsDb (dBFS RMS at unity gain) to
    outputRefDbfs; 0 when the difference is -100 dB or less. */
float referenceGain (float outputRefDbfs, float pinkRmsDb);

/** The outcome of Calibrate Mic: accepted with the new offset (dB SPL = dBFS + offset),
    or refused, and the status text either way. */
struct CalibrationResult
{
    bool accepted = false;
    float offsetDb = 0.0f;
    juce::String message;
};

/** Calibration against a source of referenceSpl (dB SPL) read at inputRmsDb (dBFS RMS);
    refused while the monitor is off or the input is below noSignalDbfs. */
CalibrationResult calibrateMicrophone (bool monitorRunning, float inputRmsDb, float referenceSpl);

/** Calibrate Mic against a sound calibrator: as calibrateMicrophone, but taken only when
    the microphone hears the calibrator's tone (heard, judged at inputRmsDb); otherwise
    refused with what was heard and whether an earlier calibration stays. */
CalibrationResult calibrateFromCalibrator (bool monitorRunning, float inputRmsDb, float referenceSpl,
                                           const CalibratorToneCheck& heard, bool calibratedBefore);

/** A calibrate button of any screen against a sound calibrator: judges what the microphone
    hears (its power spectrum as SpectrumAnalyser publishes it, before the microphone file's
    correction, at sampleRate) and takes the offset from levelDbfs (RMS) only for a
    calibrator's tone, as calibrateFromCalibrator. */
CalibrationResult calibrateOnCalibratorTone (bool running, float levelDbfs, float referenceSpl,
                                             const std::vector<float>& spectrumDb, double sampleRate, bool calibratedBefore);

/** The status after the settings file could not be written: the settings' own message
    (ReferenceLevels::getLastError, which names the cause in the words every writer uses),
    then what that means for the values. Korean, as the calibration file's messages beside
    it are, which name the same failure in the same words. */
juce::String settingsNotWrittenText (const juce::String& settingsError);

/** The calibration read-out under Calibrate Mic. */
GuidanceText calibrationText (bool calibrated, float offsetDb);

/** The same for the stored calibration judged on the set-up open now: one of another device is
    not called calibrated, one whose device is unknown says so beside its offset. */
GuidanceText calibrationText (const MicCalibrationUse& use);

/** The input read-out beside the monitor button. */
GuidanceText inputReadout (bool monitorRunning, float rmsDb, float peakDb, bool clipped,
                           bool calibrated, float offsetDb);

/** How to trim the interface's input gain towards targetDb (dBFS RMS); under a microphone
    calibration, advice to change the gain says that the change voids it. While the input is a
    calibrator's tone (heard) no gain advice is given: the target is for the reference signal or
    pink noise, and a tone reads 10 to 30 dB away from them; the tone's level is shown instead. */
GuidanceText inputGuidance (bool monitorRunning, float rmsDb, bool clipped, float targetDb, bool calibrated,
                            const CalibratorToneCheck& heard = {});

/** What follows advice to change the input gain while a microphone calibration is in use. */
juce::String gainVoidsCalibrationText();

/** How to set the head unit's volume so the reference signal reaches targetSpl. */
GuidanceText headUnitGuidance (bool referencePlaying, bool calibrated, float outputRefDbfs,
                               float rmsDb, float offsetDb, float targetSpl);

/** The calibrator choice for a source level: 1 for 94 dB SPL, 2 for 114, 3 (Custom) otherwise. */
int calibratorChoiceFor (float referenceSpl);

/** Fraction 0..1 of a level meter running from -60 to 0 dBFS. */
float meterFraction (float levelDb);
