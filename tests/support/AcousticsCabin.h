#pragma once

#include "platform/VirtualVehicle.h"

namespace velq::test
{
/** One full-range speaker whose diffuse tail (as much energy as the direct sound) falls by
    60 dB in t60 seconds: the tail's decay in closed form. The background noise sits
    noiseBelowDirectDb under the direct sound of the acoustics screen's pink noise at its
    default level. */
inline VirtualVehicle::Scene acousticsCabin (float t60, float noiseBelowDirectDb, juce::int64 seed)
{
    VirtualVehicle::Scene s;
    VirtualVehicle::Speaker sp;
    sp.output = 0;
    sp.distanceMetres = 1.0;
    sp.splAtFullScaleDb = 94.0f;
    s.speakers = { sp };
    s.reverbTimeSeconds = t60;
    s.reverbLevelDb = 0.0f;
    // The screen's pink noise at 0.16 gain reads -14.25 - 15.92 dBFS RMS; a full-scale sine
    // (-3.01 dBFS RMS) reads splAtFullScaleDb.
    s.noiseDbSpl = sp.splAtFullScaleDb + (-14.25f - 15.92f + 3.01f) - noiseBelowDirectDb;
    s.seed = seed;
    return s;
}
} // namespace velq::test
