#pragma once

#include "core/AudioEngine.h"
#include "core/charts/SpectrumDisplay.h"

#include <memory>
#include <vector>

// What the level screens share of the microphone spectrum they show.

/** The chart of a level screen: 48 kHz, the engine analyser's length, -90..+15 dB. */
std::unique_ptr<SpectrumDisplay> makeMicSpectrumDisplay();

/** The newest spectrum of the engine's input analyser, corrected by the microphone
    calibration at the given rate; false, leaving out alone, while none was published. */
bool latestMicSpectrum (AudioEngine& engine, double sampleRate, std::vector<float>& out);
