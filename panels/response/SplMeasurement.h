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

/** What a spectrum per bin holds: a microphone's power per bin, or a ratio (a transfer
    function's magnitude) that a band averages. */
enum class Basis { power, ratio };

/** A fresh spectrum (dB per bin) as the response screens show and score it, in place: a
    microphone's spectrum as band levels (power summed over widthOctaves, so pink noise through
    a flat car reads flat and a tone its level), a ratio as its power mean over the band. */
void toResponseLevels (std::vector<float>& spectrum, double sampleRate, float widthOctaves, Basis basis);

/** The smoothing a score is taken at: the shown one, or a sixth of an octave where the screen
    shows single bins (whose levels would rate the bins' width, not the car). */
float scoringOctaves (float shownOctaves);

/** Turns a fresh spectrum (dB per bin) into response levels over widthOctaves and blends it
    into the displayed one, 0.8 old + 0.2 new per bin; a displayed spectrum of another length
    is replaced. */
void blendIntoDisplayed (std::vector<float>& displayed, std::vector<float> fresh, double sampleRate, float widthOctaves,
                         Basis basis);

/** The level (dB) a response curve of levels per bin is scored and its target drawn at: its
    power mean over the third of an octave around 1 kHz. */
float levelAt1kHz (const std::vector<float>& levels, double sampleRate);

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
