#pragma once

// The level scale, band grid and phase helpers shared by the screens and the
// engine; free of GUI modules so the audio core can use them.

#include <juce_core/juce_core.h>
#include <vector>

// Level sliders run 0..100 %; p maps to the linear gain (p / 100)^2.
/** Level in dB of a slider percentage; -100 dB for 0 % or less. */
float levelPercentToDb (double percent);
/** "50%  -12.0 dB", or "0%  mute" at -99 dB and below. */
juce::String formatLevelPercent (double percent);
/** Slider percentage (0..100) of a linear gain. */
double gainToPercent (double gain);

/** The unit a level read from the microphone is shown in: calibratedUnit ("dBSPL", "dB SPL",
    "dB(A)" ...) once the microphone is calibrated; before, a raw level must not pass for an
    absolute one, so "dB" becomes "dBFS" and "SPL" goes ("dBFS", "dBFS(A)"). */
juce::String micLevelUnit (bool calibrated, const juce::String& calibratedUnit);

/** Band centres in Hz: the ISO 1/3-octave table for 31 bands, otherwise a
    logarithmic grid from 20 Hz to 20 kHz. */
std::vector<float> bandCentreFrequencies (int numBands);

/** The level in dB at f Hz of a smooth curve through points (centres Hz, ascending; gains dB;
    the shorter length counts): between neighbours it eases from one gain to the next along
    ln f (3u^2 - 2u^3 of the fraction u), so it runs flat at every point and never overshoots;
    held flat beyond the ends; 0 without points. The graphic-EQ editor draws this curve and a
    custom target curve is made of it. */
float smoothCurveDb (const std::vector<float>& centres, const std::vector<float>& gains, float f);

/** The frequency in Hz a fractional index lies at along ascending centres: centre i at i,
    ln f linear between neighbours, the ends held beyond them. 0 without centres. */
float frequencyAtIndex (const std::vector<float>& centres, float index);

/** Advances a phase curve (degrees, value i at i * fs / 2 / n Hz) by the phase
    of a delay in ms and wraps it to [-180, 180). */
void compensatePhaseDelay (std::vector<float>& phaseDegrees, double sampleRate, double delayMs);

/** Fractional-octave smoothing of a phase curve in degrees, averaging unit
    vectors so values either side of the wrap do not cancel. Optional weights
    (0..1 per value, e.g. coherence) make unreliable bins count less. */
void smoothPhase (std::vector<float>& phaseDegrees, double sampleRate, float widthOctaves,
                  const std::vector<float>* weights = nullptr);

/** Working memory of smoothPhase, kept by a caller that smooths on every timer tick. */
struct PhaseSmoothingScratch
{
    std::vector<double> cosines, sines, meanCosines, meanSines;
    std::vector<float> smoothed;
};

/** smoothPhase with the caller's working memory: no allocation once it has grown. */
void smoothPhase (std::vector<float>& phaseDegrees, double sampleRate, float widthOctaves,
                  const std::vector<float>* weights, PhaseSmoothingScratch& scratch);
