/*
 * Checks the free functions that turn monitor and reference-signal readings into advice text and a
 * colour: reference gain, microphone calibration, calibration and input read-outs, input-gain
 * advice, head-unit volume advice, calibrator choice, meter scale and signed-dB formatting. Each
 * test feeds fixed numbers and compares exact strings and LevelColours values, so any change to
 * wording, rounding or band edges shows up here.
 */
#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/setup/LevelGuidance.h"

#include <cmath>

TEST (LevelGuidance, ReferenceGainBringsEnginePinkNoiseToTheOutputReference)
{
    // The check below holds only if referenceGain returns the linear factor for (ref - pink) dB,
    // so that its dB value added to the engine's pink-noise RMS lands on ref.
    const float pink = AudioEngine::pinkNoiseReferenceRms();
    for (const float ref : { -40.0f, -20.0f, -6.0f })
        EXPECT_NEAR (20.0f * std::log10 (referenceGain (ref, pink)) + pink, ref, 1.0e-4f) << ref;

    // A difference of -100 dB or less is silence, not a tiny gain.
    EXPECT_EQ (referenceGain (-114.2f, -14.2f), 0.0f);
    // -114.1 - (-14.2) = -99.9 dB, just above the cutoff, so a real gain is returned.
    EXPECT_GT (referenceGain (-114.1f, -14.2f), 0.0f);
}

TEST (LevelGuidance, CalibrationNeedsARunningMonitorAndAUsableSignal)
{
    // An accepted offset is the reference SPL minus the RMS: 94 - (-80) = 174 and 94 - (-35.2) =
    // 129.2. -80.0 is accepted but -80.01 is not, so the floor is inclusive; NaN counts as too
    // quiet, and a stopped monitor is reported before the level is looked at.
    struct Case { bool running; float rms; bool accepted; float offset; const char* message; };
    const Case cases[] = {
        { false, -35.2f, false, 0.0f, "Start the mic monitor before calibrating." },
        { true, -80.01f, false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." },
        { true, -200.0f, false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." },
        { true, std::nanf (""), false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." },
        { true, -80.0f, true, 174.0f, "Microphone calibrated against a 94.0 dB SPL reference." },
        { true, -35.2f, true, 129.2f, "Microphone calibrated against a 94.0 dB SPL reference." },
    };
    for (const auto& c : cases)
    {
        const auto r = calibrateMicrophone (c.running, c.rms, 94.0f);
        EXPECT_EQ (r.accepted, c.accepted) << c.rms;
        EXPECT_EQ (r.message, c.message) << c.rms;
        // A rejected result's offset is not pinned down, so it is compared only when accepted.
        if (c.accepted)
        {
            EXPECT_NEAR (r.offsetDb, c.offset, 1.0e-4f);
        }
    }
}

TEST (LevelGuidance, CalibrationReadOut)
{
    // The SPL at 0 dBFS equals the offset, and the offset keeps one decimal with its sign: -3.25
    // shows as -3.3.
    EXPECT_EQ (calibrationText (true, 129.2f).text, "Calibrated:   offset +129.2 dB      0 dBFS = 129.2 dB SPL");
    EXPECT_EQ (calibrationText (true, 129.2f).colour, LevelColours::green);
    EXPECT_EQ (calibrationText (true, -3.25f).text, "Calibrated:   offset -3.3 dB      0 dBFS = -3.3 dB SPL");
    EXPECT_EQ (calibrationText (false, 0.0f).text, "Not calibrated -- SPL readings stay raw dBFS.");
    EXPECT_EQ (calibrationText (false, 0.0f).colour, LevelColours::grey);
}

TEST (LevelGuidance, InputReadOutShowsSplOnlyWhenCalibratedAndClipLast)
{
    struct Case { bool running; bool clipped; bool calibrated; const char* text; juce::uint32 colour; };
    const Case cases[] = {
        { false, false, true, "Input: -- dBFS   (monitor stopped)", LevelColours::grey },
        { true, false, false, "Input: -30.0 dBFS    peak -20.5 dBFS", LevelColours::blue },
        { true, false, true, "Input: -30.0 dBFS    peak -20.5 dBFS    =  94.0 dB SPL", LevelColours::blue },
        { true, true, true, "Input: -30.0 dBFS    peak -20.5 dBFS    =  94.0 dB SPL    CLIP", LevelColours::red },
    };
    for (const auto& c : cases)
    {
        // SPL is RMS plus the offset: -30 + 124 = 94.0. It appears only when calibrated, CLIP is
        // appended last and turns the line red, and a stopped monitor shows "--" in grey.
        const auto g = inputReadout (c.running, -30.0f, -20.5f, c.clipped, c.calibrated, 124.0f);
        EXPECT_EQ (g.text, c.text);
        EXPECT_EQ (g.colour, c.colour) << c.text;
    }
}

TEST (LevelGuidance, InputGainGuidanceRules)
{
    struct Case { bool running; float rms; bool clipped; const char* text; juce::uint32 colour; };
    // Target is -18 dBFS. -19.5 and -16.5 both count as on target, so the window is ±1.5 dB
    // inclusive; outside it, the step is target minus RMS, e.g. -18 - (-80) = 62.0 and -18 - (-12)
    // = -6.0. -80.5 reports no signal even while clipped, so the no-signal check comes before the
    // clip check.
    const Case cases[] = {
        { false, -18.0f, false, nullptr, LevelColours::grey },
        { true, -80.5f, true, "No usable input signal -- check the microphone, its cable and phantom power.", LevelColours::orange },
        { true, -80.0f, false, "Raise the input gain by 62.0 dB to reach the target input level.", LevelColours::orange },
        { true, -10.0f, true, "Input is clipping -- lower the interface's input gain, then restart the monitor.", LevelColours::red },
        { true, -19.5f, false, "Input level is on target.", LevelColours::green },
        { true, -16.5f, false, "Input level is on target.", LevelColours::green },
        { true, -19.6f, false, "Raise the input gain by 1.6 dB to reach the target input level.", LevelColours::orange },
        { true, -12.0f, false, "Lower the input gain by 6.0 dB to reach the target input level.", LevelColours::orange },
    };
    for (const auto& c : cases)
    {
        const auto g = inputGuidance (c.running, c.rms, c.clipped, -18.0f, false);
        if (c.text != nullptr)
        {
            EXPECT_EQ (g.text, c.text) << c.rms;
        }
        else
        {
            // Only the opening words of the stopped-monitor hint are fixed here; its full text is
            // pinned in the next test.
            EXPECT_TRUE (g.text.startsWith ("Start the mic monitor, play the reference signal")) << g.text;
        }
        EXPECT_EQ (g.colour, c.colour) << c.rms;
    }
}

// Under a microphone calibration every piece of advice to turn the input gain says that doing so
// voids the calibration (followed silently, it made every SPL reading wrong by the change);
// advice that touches no gain reads as without one.
TEST (LevelGuidance, GainAdviceUnderACalibrationSaysTheChangeVoidsIt)
{
    // The last argument to inputGuidance is true here, which appends the voiding warning to every
    // piece of advice that changes the gain, including the stopped-monitor hint, while on-target
    // and no-signal advice stay plain.
    struct Case { bool running; float rms; bool clipped; const char* text; };
    const Case cases[] = {
        { true, -26.0f, false, "Raise the input gain by 8.0 dB to reach the target input level. "
                               "Changing the gain voids the microphone calibration -- calibrate again afterwards." },
        { true, -12.0f, false, "Lower the input gain by 6.0 dB to reach the target input level. "
                               "Changing the gain voids the microphone calibration -- calibrate again afterwards." },
        { true, -10.0f, true, "Input is clipping -- lower the interface's input gain, then restart the monitor. "
                              "Changing the gain voids the microphone calibration -- calibrate again afterwards." },
        { true, -18.5f, false, "Input level is on target." },
        { true, -90.0f, false, "No usable input signal -- check the microphone, its cable and phantom power." },
        { false, -120.0f, false, "Start the mic monitor, play the reference signal, then trim the audio interface's input gain "
                                 "until the input level reaches the target above. "
                                 "Changing the gain voids the microphone calibration -- calibrate again afterwards." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rms);
        EXPECT_EQ (inputGuidance (c.running, c.rms, c.clipped, -18.0f, true).text, c.text);
        // Without a calibration no advice may mention it.
        EXPECT_FALSE (inputGuidance (c.running, c.rms, c.clipped, -18.0f, false).text.contains ("calibration"));
    }
}

TEST (LevelGuidance, HeadUnitGuidance)
{
    struct Case { bool playing; bool calibrated; float spl; const char* text; juce::uint32 colour; };
    const Case cases[] = {
        { false, true, 84.2f, "Reference signal stopped.", LevelColours::grey },
        { true, false, 84.2f,
          "Playing pink noise at -20.0 dBFS.\nMicrophone is not calibrated -- calibrate it on the right to compare against the target SPL.",
          LevelColours::orange },
        { true, true, 84.2f, "Playing at -20.0 dBFS   ->   measured 84.2 dB SPL\nOn target -- note this head unit volume setting.",
          LevelColours::green },
        { true, true, 83.5f, "Playing at -20.0 dBFS   ->   measured 83.5 dB SPL\nRaise the head unit volume by 1.5 dB.",
          LevelColours::blue },
        { true, true, 88.0f, "Playing at -20.0 dBFS   ->   measured 88.0 dB SPL\nLower the head unit volume by 3.0 dB.",
          LevelColours::blue },
    };
    // Each case passes spl - offset as the dBFS reading, so the measured SPL shown is that reading
    // plus 110 and compared with the 85 dB target.
    const float offset = 110.0f;
    for (const auto& c : cases)
    {
        // 84.2 counts as on target, while 83.5 asks for +1.5 and 88.0 for -3.0 dB, both in blue;
        // uncalibrated playback is orange and names the pink-noise level, and stopped playback is
        // grey.
        const auto g = headUnitGuidance (c.playing, c.calibrated, -20.0f, c.spl - offset, offset, 85.0f);
        EXPECT_EQ (g.text, c.text);
        EXPECT_EQ (g.colour, c.colour) << c.text;
    }

    // -90 dBFS + 110 = 20.0 dB SPL is still printed, but advice gives way to a no-signal warning
    // in orange instead of asking to raise the volume by 65 dB.
    const auto silent = headUnitGuidance (true, true, -20.0f, -90.0f, offset, 85.0f);
    EXPECT_EQ (silent.text, "Playing at -20.0 dBFS   ->   measured 20.0 dB SPL\n"
                            "No signal at the microphone -- check that the amplifier is on and the mic is at the listening position.");
    EXPECT_EQ (silent.colour, LevelColours::orange);
}

TEST (LevelGuidance, CalibratorChoiceAndMeterScale)
{
    // 94 dB maps to 1 and 114 dB to 2, with a small tolerance (94.005 still gives 1); 94.5 and
    // anything else fall to 3.
    EXPECT_EQ (calibratorChoiceFor (94.0f), 1);
    EXPECT_EQ (calibratorChoiceFor (94.005f), 1);
    EXPECT_EQ (calibratorChoiceFor (114.0f), 2);
    EXPECT_EQ (calibratorChoiceFor (94.5f), 3);
    EXPECT_EQ (calibratorChoiceFor (50.0f), 3);

    // The meter maps -60..0 dBFS linearly onto 0..1 and clamps: -20 gives 40/60 = 2/3, -70 gives 0
    // and +3 gives 1.
    EXPECT_EQ (meterFraction (-60.0f), 0.0f);
    EXPECT_EQ (meterFraction (-70.0f), 0.0f);
    EXPECT_FLOAT_EQ (meterFraction (-20.0f), 2.0f / 3.0f);
    EXPECT_EQ (meterFraction (3.0f), 1.0f);

    // One decimal, a "+" only on positive results; -0.04 rounds to zero and shows "0.0" with no
    // sign.
    EXPECT_EQ (formatSignedDb (1.25f), "+1.3");
    EXPECT_EQ (formatSignedDb (0.0f), "0.0");
    EXPECT_EQ (formatSignedDb (-0.04f), "0.0");
    EXPECT_EQ (formatSignedDb (-2.0f), "-2.0");
}
