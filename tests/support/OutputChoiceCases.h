#pragma once

#include "platform/VirtualVehicle.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace velq::test
{
/** One way to set the Device screen's outputs and pick "Out:", and what must follow: the choice
    refused by name, the speaker on Out 2 heard, or silence (another output played). */
struct OutputChoiceCase
{
    const char* name;
    int firstOutput, numOutputs;   // the enabled device outputs, 0-based, from firstOutput on
    int chosen;                    // "Out:": -1 All, else the 0-based device output
    enum class Outcome { refused, heard, silent } outcome;
};

/** Every screen with an "Out:" choice plays the device's output N, whatever else is enabled. */
inline const OutputChoiceCase outputChoiceCases[] = {
    { "Out 1 disabled: Out 1 is refused", 1, 7, 0, OutputChoiceCase::Outcome::refused },
    { "Out 1 disabled: Out 2 plays Out 2", 1, 7, 1, OutputChoiceCase::Outcome::heard },
    { "only Out 2: Out 1 is refused, not played on Out 2", 1, 1, 0, OutputChoiceCase::Outcome::refused },
    { "only Out 2: Out 2 plays", 1, 1, 1, OutputChoiceCase::Outcome::heard },
    { "only Out 2: All plays it", 1, 1, -1, OutputChoiceCase::Outcome::heard },
    { "all enabled: Out 2 plays", 0, 8, 1, OutputChoiceCase::Outcome::heard },
    { "all enabled: Out 1 is not Out 2", 0, 8, 0, OutputChoiceCase::Outcome::silent },
};

/** Runs a screen's check for every case, traced by its name. */
template <typename Check>
void forEachOutputChoice (Check&& check)
{
    for (const auto& c : outputChoiceCases)
    {
        SCOPED_TRACE (c.name);
        check (c);
    }
}

/** The "Out:" item id of the case's choice: 1 "Out: All", else the output + 2. */
inline int outputItemId (const OutputChoiceCase& c) { return c.chosen < 0 ? 1 : c.chosen + 2; }

/** The rig's options with the case's outputs enabled (48 kHz, blocks of 512, two inputs). */
inline VirtualVehicleRigOptions optionsFor (const OutputChoiceCase& c)
{
    VirtualVehicleRigOptions o;
    o.numOutputs = c.numOutputs;
    o.firstOutput = c.firstOutput;
    return o;
}

/** A quiet, dry cabin with one full-range speaker, on device output 2 (0-based 1). */
inline VirtualVehicle::Scene speakerOnOut2Only()
{
    VirtualVehicle::Scene scene;
    VirtualVehicle::Speaker speaker;
    speaker.output = 1;
    speaker.distanceMetres = 1.2;
    speaker.splAtFullScaleDb = 100.0f;
    speaker.channelId = "fl_mw";
    scene.speakers.push_back (speaker);
    scene.reverbTimeSeconds = 0.0f;
    scene.noiseDbSpl = 10.0f;
    return scene;
}

/** The refusal's English words for a 0-based output the device has but does not enable. */
inline juce::String notEnabledText (int output)
{
    const auto name = "Out " + juce::String (output + 1);
    return name + " is not enabled -- tick " + name + " under \"Active output channels\" on the Device screen";
}
} // namespace velq::test
