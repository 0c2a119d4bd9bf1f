#pragma once

#include "platform/VirtualVehicle.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velq::test
{
/** A cabin where only what a case adds reaches the microphone (-26 dBFS at 94 dB SPL): a
    full-range speaker on Out 1 and Out 2 each, no noise, no tail. */
inline VirtualVehicle::Scene calibrationCabin()
{
    VirtualVehicle::Scene s;
    s.speakers = { { 0, 1.0, 94.0f, false, 40.0f, 0.0f, 0.0f, 0.0f }, { 1, 1.2, 94.0f, false, 40.0f, 0.0f, 0.0f, 0.0f } };
    s.noiseDbSpl = VirtualVehicle::noNoise;
    s.micDbfsAt94DbSpl = -26.0f;
    return s;
}

/** A sound at the microphone as a calibrate button is pressed that is no calibrator's tone, and
    the words of which one the refusal must hold for what it heard. */
struct NotACalibrator
{
    const char* name;
    VirtualVehicle::Scene scene;
    bool music;                          // MusicLike plays through Out 1 and Out 2
    std::vector<const char*> heard;
};

inline std::vector<NotACalibrator> notACalibratorCases()
{
    auto pink = calibrationCabin();
    pink.noiseDbSpl = 65.0f;
    auto cabin = VirtualVehicle::Scene::defaultCar();
    cabin.noiseDbSpl = 70.0f;   // the car at speed
    auto buried = calibrationCabin();
    buried.calibratorDbSpl = 80.0f;
    buried.noiseDbSpl = 75.0f;
    return {
        { "pink noise at 65 dB SPL", pink, false, { "only broadband sound at " } },
        { "cabin noise at 70 dB SPL", cabin, false, { "only broadband sound at " } },
        { "music", calibrationCabin(), true, { "only broadband sound at ", " Hz tone " } },
        { "a calibrator buried in noise", buried, false, { "the 1000 Hz tone stands " } },
    };
}

/** A refusal's text: "Not calibrated: ", what was heard, and then `ending` (what became of the
    earlier calibration). */
inline void expectRefusal (const juce::String& text, const NotACalibrator& c, const char* ending)
{
    EXPECT_TRUE (text.startsWith ("Not calibrated: ")) << text;
    EXPECT_TRUE (std::any_of (c.heard.begin(), c.heard.end(), [&text] (const char* h) { return text.contains (h); })) << text;
    EXPECT_TRUE (text.endsWith (ending)) << text;
}

/** Something like music on Out 1 and Out 2: three-note chords, each note with two harmonics,
    changing every quarter second, about -20 dBFS. Register it on the device manager. */
struct MusicLike : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        static constexpr double chords[3][3] = { { 220.0, 277.18, 329.63 }, { 293.66, 369.99, 440.0 }, { 329.63, 415.3, 493.88 } };
        for (int i = 0; i < n; ++i, ++position)
        {
            const auto& chord = chords[(position / (juce::int64) (0.25 * rate)) % 3];
            double v = 0.0;
            for (const double f : chord)
                for (int h = 1; h <= 3; ++h)
                    v += 0.04 / h * std::sin (2.0 * juce::MathConstants<double>::pi * f * h * (double) position / rate);
            for (int c = 0; c < std::min (2, numOutputs); ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] = (float) v;
        }
        for (int c = 2; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], n);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    double rate = 48000.0;
    juce::int64 position = 0;
};
} // namespace velq::test
