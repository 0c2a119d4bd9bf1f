/*
 * Turns level-screen measurements into the values and status texts the panel shows: the reference
 * noise's linear gain, the microphone calibration offset (dB SPL minus dBFS), and guidance strings
 * paired with a LevelColours value. Every function is pure and takes the monitor or playback state
 * and the levels as arguments, so the panel can call them again on each redraw.
 * calibrateOnCalibratorTone chains checkCalibratorTone, calibrateFromCalibrator and
 * calibrateMicrophone. Each later step can refuse what the step before it would accept.
 */
#include "panels/setup/LevelGuidance.h"

#include "core/NumberText.h"

#include <cmath>

namespace
{
juce::String oneDecimal (double value)
{
    return formatDecimals (value, 1);
}
} // namespace

// Only strictly positive values get a "+". Zero and negative values take whatever oneDecimal
// yields, so 2.04 gives "+2.0" and 0 gives "0.0".
juce::String formatSignedDb (float valueDb)
{
    return (valueDb > 0.0f ? "+" : "") + oneDecimal (valueDb);
}

// The gain is 10^((outputRef - pinkRms) / 20). Pink noise measured at -14 dBFS RMS and brought to
// -20 dBFS gives d = -6 and a gain of about 0.501. A difference of -100 dB or less returns exactly
// 0 instead of a vanishing power.
float referenceGain (float outputRefDbfs, float pinkRmsDb)
{
    const float d = outputRefDbfs - pinkRmsDb;
    return d > -100.0f ? std::pow (10.0f, d / 20.0f) : 0.0f;
}

// The offset is referenceSpl minus the measured dBFS. A 94 dB SPL source read at -30 dBFS RMS
// yields 124, so 0 dBFS then reads as 124 dB SPL. The monitor state is checked before the level,
// so a stopped monitor's reading is never judged.
CalibrationResult calibrateMicrophone (bool monitorRunning, float inputRmsDb, float referenceSpl)
{
    if (! monitorRunning)
        return { false, 0.0f, "Start the mic monitor before calibrating." };

    // A level that is not a number is no signal either.
    if (! (inputRmsDb >= noSignalDbfs))
        return { false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." };

    return { true, referenceSpl - inputRmsDb,
             "Microphone calibrated against a " + oneDecimal (referenceSpl) + " dB SPL reference." };
}

CalibrationResult calibrateFromCalibrator (bool monitorRunning, float inputRmsDb, float referenceSpl,
                                           const CalibratorToneCheck& heard, bool calibratedBefore)
{
    // The basic checks run first, so the monitor-off and too-quiet messages win over the tone
    // diagnostics. Only an accepted result is vetted against what was heard, and a calibrator tone
    // passes it through unchanged.
    auto result = calibrateMicrophone (monitorRunning, inputRmsDb, referenceSpl);
    if (! result.accepted || heard.isCalibrator())
        return result;

    using Heard = CalibratorToneCheck::Heard;
    const auto hz = juce::String (juce::roundToInt (heard.frequencyHz)) + " Hz";
    juce::String what;
    switch (heard.heard)
    {
        case Heard::nothing:
            // Nothing heard is reported as a quiet input. The first call was accepted, so the
            // monitor is running, and -200 lies below noSignalDbfs. calibrateMicrophone therefore
            // returns its too-quiet refusal.
            return calibrateMicrophone (monitorRunning, -200.0f, referenceSpl);
        case Heard::broadband:
            what = "no calibrator tone heard, only broadband sound at " + oneDecimal (heard.totalDbfs) + " dBFS.";
            break;
        case Heard::buriedTone:
            // The margin's sign picks "above" or "below" and its magnitude is printed. A margin of
            // -4.2 reads "4.2 dB below the rest".
            what = "the " + hz + " tone stands " + oneDecimal (std::abs (heard.marginDb()))
                   + (heard.marginDb() >= 0.0f ? " dB above" : " dB below") + " the rest ("
                   + oneDecimal (calibratorMinMarginDb) + " dB above needed).";
            break;
        case Heard::offBand:
            what = "the tone heard is at " + hz + ", no calibrator's frequency (100 Hz to 10 kHz).";
            break;
        case Heard::unsteady:
            what = "the " + hz + " tone is still changing level -- let the calibrator run for a second.";
            break;
        case Heard::calibrator:
            break;
    }
    // Every other heard case refuses with offset 0. calibratedBefore only chooses the closing
    // sentence.
    return { false, 0.0f,
             "Not calibrated: " + what + (calibratedBefore ? " Previous calibration kept." : " Still uncalibrated.") };
}

CalibrationResult calibrateOnCalibratorTone (bool running, float levelDbfs, float referenceSpl,
                                             const std::vector<float>& spectrumDb, double sampleRate, bool calibratedBefore)
{
    // The tone is judged on the same levelDbfs that would become the offset, with noSignalDbfs as
    // its floor. The verdict and the offset therefore describe one input.
    const auto heard = checkCalibratorTone (spectrumDb, sampleRate, levelDbfs, noSignalDbfs);
    return calibrateFromCalibrator (running, levelDbfs, referenceSpl, heard, calibratedBefore);
}

juce::String settingsNotWrittenText (const juce::String& settingsError)
{
    // A fixed Korean sentence is appended after the settings' own error text. The leading space
    // inside the literal separates the two.
    return settingsError + juce::String::fromUTF8 (" 지금 값은 프로그램을 끝낼 때까지만 유지됩니다.");
}

GuidanceText calibrationText (bool calibrated, float offsetDb)
{
    if (! calibrated)
        return { "Not calibrated -- SPL readings stay raw dBFS.", LevelColours::grey };

    // The offset is shown twice: once signed, and once as the SPL that 0 dBFS maps to. An offset
    // of 124 reads "offset +124.0 dB" and "0 dBFS = 124.0 dB SPL".
    return { "Calibrated:   offset " + formatSignedDb (offsetDb) + " dB      0 dBFS = " + oneDecimal (offsetDb) + " dB SPL",
             LevelColours::green };
}

GuidanceText calibrationText (const MicCalibrationUse& use)
{
    using State = MicCalibrationUse::State;
    // A calibration taken on another device is refused outright in orange. Otherwise the plain
    // read-out is built from applies(). For an unknown device the short note is appended and the
    // colour turns orange.
    if (use.state == State::otherDevice)
        return { "Not applied -- " + use.shortNote() + "; readings stay raw dBFS.", LevelColours::orange };
    auto text = calibrationText (use.applies(), use.offsetDb);
    if (use.state == State::deviceUnknown)
        text = { text.text + "   (" + use.shortNote() + ")", LevelColours::orange };
    return text;
}

GuidanceText inputReadout (bool monitorRunning, float rmsDb, float peakDb, bool clipped,
                           bool calibrated, float offsetDb)
{
    if (! monitorRunning)
        return { "Input: -- dBFS   (monitor stopped)", LevelColours::grey };

    // The SPL is rms + offset, so -30 dBFS with an offset of 124 shows 94.0 dB SPL. Clipping turns
    // the whole read-out red.
    auto text = "Input: " + oneDecimal (rmsDb) + " dBFS    peak " + oneDecimal (peakDb) + " dBFS";
    if (calibrated)
        text << "    =  " << oneDecimal (rmsDb + offsetDb) << " dB SPL";
    if (clipped)
        text << "    CLIP";
    return { text, clipped ? LevelColours::red : LevelColours::blue };
}

juce::String gainVoidsCalibrationText()
{
    return "Changing the gain voids the microphone calibration -- calibrate again afterwards.";
}

GuidanceText inputGuidance (bool monitorRunning, float rmsDb, bool clipped, float targetDb, bool calibrated,
                            const CalibratorToneCheck& heard)
{
    // The offset holds only for the gain it was taken at.
    const auto voids = calibrated ? " " + gainVoidsCalibrationText() : juce::String();
    // The checks run in priority order: monitor off, no signal, clipping, calibrator tone, then
    // distance to target. A clipping input therefore never gets advice to raise the gain.
    if (! monitorRunning)
    {
        const juce::String trim = "Start the mic monitor, play the reference signal, then trim the audio interface's input gain "
                                  "until the input level reaches the target above.";
        // Under a calibration the card's room goes to what the trim costs, rather than to why.
        return { trim + (calibrated ? voids : " That keeps enough headroom for peaks without burying quiet detail in the "
                                              "converter's noise floor."),
                 LevelColours::grey };
    }

    if (rmsDb < noSignalDbfs)
        return { "No usable input signal -- check the microphone, its cable and phantom power.", LevelColours::orange };

    if (clipped)
        return { "Input is clipping -- lower the interface's input gain, then restart the monitor." + voids, LevelColours::red };

    if (heard.isCalibrator())
        return { "Calibrator tone: " + juce::String (juce::roundToInt (heard.frequencyHz)) + " Hz at "
                     + oneDecimal (heard.toneDbfs) + " dBFS -- no gain advice from it. Set the input gain with the "
                     "reference signal or pink noise playing.",
                 LevelColours::blue };

    // A positive diff means the input is below target. Target -18 with rms -22 gives diff 4 and
    // "Raise the input gain by 4.0 dB". Anything within ±1.5 dB counts as on target.
    const float diff = targetDb - rmsDb;
    if (std::abs (diff) <= 1.5f)
        return { "Input level is on target.", LevelColours::green };

    return { juce::String (diff > 0.0f ? "Raise" : "Lower") + " the input gain by " + oneDecimal (std::abs (diff))
                 + " dB to reach the target input level." + voids,
             LevelColours::orange };
}

GuidanceText headUnitGuidance (bool referencePlaying, bool calibrated, float outputRefDbfs,
                               float rmsDb, float offsetDb, float targetSpl)
{
    if (! referencePlaying)
        return { "Reference signal stopped.", LevelColours::grey };

    if (! calibrated)
        return { "Playing pink noise at " + oneDecimal (outputRefDbfs) + " dBFS.\n"
                 "Microphone is not calibrated -- calibrate it on the right to compare against the target SPL.",
                 LevelColours::orange };

    // This needs the offset, which is why the uncalibrated case returned before this point.
    const float spl = rmsDb + offsetDb;
    const auto head = "Playing at " + oneDecimal (outputRefDbfs) + " dBFS   ->   measured " + oneDecimal (spl) + " dB SPL\n";

    // The no-signal warning still carries the head line, with the playback level and the computed
    // SPL.
    if (rmsDb < noSignalDbfs)
        return { head + "No signal at the microphone -- check that the amplifier is on and the mic is at the listening position.",
                 LevelColours::orange };

    // This uses a 1 dB window, tighter than the input gain's 1.5 dB. Measured 84 against a target
    // of 85 gives diff 1.0, which counts as on target.
    const float diff = targetSpl - spl;
    if (std::abs (diff) <= 1.0f)
        return { head + "On target -- note this head unit volume setting.", LevelColours::green };

    return { head + (diff > 0.0f ? "Raise" : "Lower") + " the head unit volume by " + oneDecimal (std::abs (diff)) + " dB.",
             LevelColours::blue };
}

int calibratorChoiceFor (float referenceSpl)
{
    // A tolerance of 0.01 dB lets stored float values of 94 or 114 still match. A source of 94.5
    // returns 3.
    if (std::abs (referenceSpl - 94.0f) <= 0.01f)
        return 1;
    if (std::abs (referenceSpl - 114.0f) <= 0.01f)
        return 2;
    return 3;
}

float meterFraction (float levelDb)
{
    // The meter is linear in dB over 60 dB: -30 gives 0.5 and -20 gives 0.667. Levels below -60
    // clamp to 0, and levels above 0 clamp to 1.
    return juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
}
