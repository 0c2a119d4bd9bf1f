/*
 * Checks the calibrator-tone verdict against recordings from a virtual vehicle rig. Each scene or
 * output signal is played and recorded, then judge turns the microphone samples into a spectrum
 * plus a half-second RMS level and passes both to checkCalibratorTone. The verdict kind,
 * frequency, tone level and margin are compared with what the scene holds. A second test appends
 * recordings taken before and after a calibrator is switched on. A third feeds checkCalibratorTone
 * hand-made inputs that must give nothing.
 */
#include <gtest/gtest.h>

#include "core/CalibratorTone.h"
#include "core/PinkNoiseFilter.h"
#include "core/SpectrumAnalyser.h"
#include "support/TestSignals.h"
#include "support/VirtualVehicleRig.h"

#include <functional>

namespace
{
using Heard = CalibratorToneCheck::Heard;
using Scene = VirtualVehicle::Scene;

// Every check here is passed this level as its floor; the no-level test's -90 dBFS case lies below
// it.
constexpr float minLevel = -80.0f;

// What the microphone of a scene hears: the spectrum of its newest samples and the RMS
// level of its newest half second, as the reference-level screen measures them.
CalibratorToneCheck judge (const std::vector<float>& mic, double sampleRate)
{
    SpectrumAnalyser analyser (16384);
    analyser.pushSamples (mic.data(), (int) mic.size());
    std::vector<float> spectrum;
    EXPECT_TRUE (analyser.getLatest (spectrum));

    // The level window is half a second, 24000 samples at 48 kHz, but never more than the
    // recording holds, so the iterator on the next line cannot step before the start.
    const auto half = std::min (mic.size(), (size_t) (0.5 * sampleRate));
    const std::vector<float> last (mic.end() - (std::ptrdiff_t) half, mic.end());
    return checkCalibratorTone (spectrum, sampleRate, (float) velq::test::rmsDb (last), minLevel);
}

std::vector<float> recordMic (VirtualVehicleRig& rig, const std::vector<std::vector<float>>& outputs, double seconds)
{
    // The rig returns one recording per microphone and only the first is used; one second at 48
    // kHz asks for 48000 samples.
    return rig.playAndRecord (outputs, (int) (seconds * rig.sampleRate()))[0];
}

Scene withCalibrator (float dbSpl)
{
    auto s = Scene::defaultCar();
    s.calibratorDbSpl = dbSpl;
    return s;
}

std::vector<float> pinkNoise (int n, float level)
{
    // A fixed seed makes the noise, and so every verdict that depends on it, the same on each run.
    juce::Random random (7);
    PinkNoiseFilter pink;
    std::vector<float> x ((size_t) n);
    renderPinkNoise (random, pink, x.data(), n, level);
    return x;
}
} // namespace

TEST (CalibratorTone, OnlyASteadyDominantToneAtACalibratorsFrequencyIsACalibrator)
{
    const int n = 48000;   // the recordings last a second at the rig's 48 kHz
    const auto noise = pinkNoise (n, 0.3f);
    // The subwoofer is on output 6; a loud 60 Hz sine there dominates like a calibrator would.
    const auto lowSine = velq::test::sineWave (n, 60.0, 48000.0, 0.5);

    struct Case
    {
        const char* name;
        Scene scene;
        std::vector<std::vector<float>> outputs;
        Heard expected;
        float toneDbfs;   // for a calibrator: its level through the microphone's sensitivity
    };
    // The 94 and 114 dB SPL calibrators differ by 20 dB, as do their expected levels of -26 and -6
    // dBFS. toneDbfs is checked only for calibrator cases, so the other cases carry 0.
    const std::vector<Case> cases {
        { "calibrator at 94 dB SPL", withCalibrator (94.0f), {}, Heard::calibrator, -26.0f },
        { "calibrator at 114 dB SPL", withCalibrator (114.0f), {}, Heard::calibrator, -6.0f },
        { "cabin noise alone", Scene::defaultCar(), {}, Heard::broadband, 0.0f },
        { "pink noise on the front speakers", Scene::defaultCar(), { noise, noise, noise, noise }, Heard::broadband, 0.0f },
        { "calibrator 5 dB above the cabin noise", withCalibrator (45.0f), {}, Heard::buriedTone, 0.0f },
        { "calibrator beside pink noise", withCalibrator (94.0f), { noise, noise, noise, noise }, Heard::buriedTone, 0.0f },
        { "a loud 60 Hz tone", Scene::defaultCar(), { {}, {}, {}, {}, {}, lowSine }, Heard::offBand, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VirtualVehicleRig rig (c.scene);
        const auto heard = judge (recordMic (rig, c.outputs, 1.0), rig.sampleRate());
        EXPECT_EQ ((int) heard.heard, (int) c.expected)
            << heard.frequencyHz << " Hz, tone " << heard.toneDbfs << " dBFS, rest " << heard.restDbfs << " dBFS";
        EXPECT_EQ (heard.isCalibrator(), c.expected == Heard::calibrator);
        if (c.expected == Heard::calibrator)
        {
            EXPECT_NEAR (heard.frequencyHz, 1000.0f, 0.5f);
            EXPECT_NEAR (heard.toneDbfs, c.toneDbfs, 0.2f);
            // A real calibrator must stand more than 40 dB above the rest, while a buried tone
            // must fall short of calibratorMinMarginDb.
            EXPECT_GT (heard.marginDb(), 40.0f);
        }
        if (c.expected == Heard::buriedTone)
        {
            EXPECT_NEAR (heard.frequencyHz, 1000.0f, 5.0f);
            EXPECT_LT (heard.marginDb(), calibratorMinMarginDb);
        }
    }
}

TEST (CalibratorTone, ACalibratorSwitchedOnAMomentAgoIsNotSteadyYet)
{
    VirtualVehicleRig rig;
    auto mic = recordMic (rig, {}, 1.0);
    // The first second holds cabin noise only; the scene changes afterwards, so only later
    // recordings carry the tone.
    rig.vehicle().setScene (withCalibrator (94.0f));
    const auto append = [&] (double seconds)
    {
        const auto more = recordMic (rig, {}, seconds);
        mic.insert (mic.end(), more.begin(), more.end());
    };

    // After 0.2 s of tone the last half second is 0.3 s of cabin and 0.2 s of tone, so the level
    // is not steady yet, though the spectrum already finds the 1 kHz peak.
    append (0.2);
    auto heard = judge (mic, rig.sampleRate());
    EXPECT_EQ ((int) heard.heard, (int) Heard::unsteady) << "the level's half second still holds the cabin before the tone"
        << heard.frequencyHz << " Hz, tone " << heard.toneDbfs << " rest " << heard.restDbfs << " total " << heard.totalDbfs;
    EXPECT_NEAR (heard.frequencyHz, 1000.0f, 5.0f);

    // With 0.6 s of tone, both the 24000-sample level window and the analyser's 16384 samples lie
    // wholly within the tone.
    append (0.4);
    heard = judge (mic, rig.sampleRate());
    EXPECT_EQ ((int) heard.heard, (int) Heard::calibrator) << "0.6 s of tone fills both windows";
}

TEST (CalibratorTone, NoSpectrumOrNoLevelHearsNothing)
{
    // Each call lacks one usable input: an empty spectrum, a zero sample rate, a level of -90
    // below the -80 floor, a NaN level, and finally a NaN bin in an otherwise flat spectrum.
    EXPECT_EQ ((int) checkCalibratorTone ({}, 48000.0, -20.0f, minLevel).heard, (int) Heard::nothing);
    std::vector<float> flat (8193, -60.0f);
    EXPECT_EQ ((int) checkCalibratorTone (flat, 0.0, -20.0f, minLevel).heard, (int) Heard::nothing);
    EXPECT_EQ ((int) checkCalibratorTone (flat, 48000.0, -90.0f, minLevel).heard, (int) Heard::nothing);
    EXPECT_EQ ((int) checkCalibratorTone (flat, 48000.0, std::nanf (""), minLevel).heard, (int) Heard::nothing);
    flat[340] = std::nanf ("");
    EXPECT_EQ ((int) checkCalibratorTone (flat, 48000.0, -20.0f, minLevel).heard, (int) Heard::nothing);
}
