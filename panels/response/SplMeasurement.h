#pragma once

// What the SPL screen computes: the displayed spectrum's smoothing in frequency and time,
// the target it is scored against, the overlay and the read-out texts. Plain functions,
// free of GUI modules, so tests can call them without a window.

#include "panels/response/ResponseMatching.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace SplMeasurement
{
/** Smoothing width in octaves of the smoothing items 1..5 (1/3, 1/6, 1/12, 1/24, off = 0);
    the id is clamped into 1..5. */
float smoothingOctavesForItem (int itemId);

/** Smooths a fresh spectrum (dB per bin) over widthOctaves and blends it into the displayed
    one, 0.8 old + 0.2 new per bin; a displayed spectrum of another length is replaced. */
void blendIntoDisplayed (std::vector<float>& displayed, std::vector<float> fresh, double sampleRate, float widthOctaves);

/** The applied target curve (linear in Hz, ends held) when it is valid (not empty, equal
    lengths), otherwise the default target. The function keeps its own copy. */
TargetFunction targetFunction (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

/** The target curve shifted so that it passes levelAt1kHz (dB) at 1 kHz; empty when the curve
    is not valid. */
std::vector<float> targetOverlay (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                                  float levelAt1kHz);

/** Whether an input level (dBFS RMS) carries a signal worth scoring or calibrating against. */
bool hasSignal (float inputDbfs);

/** Calibrated: "SPL: 85.0 dBSPL  (-35.0 dBFS)"; not: "Mic: -35.0 dBFS  (uncalibrated)". */
juce::String splText (float inputDbfs, bool calibrated, float calOffsetDb);

/** "Harman Score: 87 / 100" (truncated), or the no-signal text when there is none. */
juce::String scoreText (bool signal, float score);
} // namespace SplMeasurement
