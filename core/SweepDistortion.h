#pragma once

#include "core/ExpSweep.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** Whether a point of a distortion sweep counts in its summary values, or why not. */
enum class DistortionPointUse : unsigned char
{
    summarised,        // the sweep played at full level and the fundamental is within 10 dB of its largest
    weakFundamental,   // the fundamental lies more than 10 dB below its largest
    fadingIn           // the sweep was still fading in
};

/** Whether point i counts in the summary values (is judged): every place that shows or reads a
    result (screen, summary, noise floor, AUTO, reports) asks this. No use recorded counts. */
bool distortionPointJudged (const std::vector<DistortionPointUse>& pointUse, size_t i);

/** How a point left out of the summary is named: "제외: 기본파가 10 dB 이상 낮음" for a weak
    fundamental; empty for a judged point. */
juce::String distortionExclusionText (DistortionPointUse why);

/** THD and Rub&Buzz over frequency from one exponential sweep. Percentages are of the
    fundamental's level; frequencies in Hz. All vectors have the same length. */
struct DistortionResult
{
    bool ok = false;                        // at least 5 points were kept
    std::vector<float> freqs;               // ascending
    std::vector<float> thdPct;              // harmonics 2 to 5
    std::vector<float> h2Pct, h3Pct, h4Pct, h5Pct;
    std::vector<float> rubBuzzPct;          // harmonics 6 to 10
    std::vector<DistortionPointUse> pointUse;   // per point; empty counts every point as summarised
    float worstThdPct = 0.0f;               // largest THD (at most 100) within 10 dB of the largest fundamental
    float worstThdHz = 0.0f;
    float worstRubPct = 0.0f;
    float worstRubHz = 0.0f;
    float noiseFloorPct = 0.0f;             // mean measurement noise at 3f over the judged points, percent of the fundamental
    float firstHz = 0.0f;                   // lower end of the displayed band
    float lastHz = 0.0f;                    // upper end of the displayed band
    float representativeFromHz = 0.0f;      // first point within 10 dB of the largest fundamental
                                            // (worst values and this start only where the sweep is at full level)
    bool tooFewPoints = false;              // fewer than 5 points were kept after an analysis
};

/** Magnitudes of bins 0..n/2 of the Hann-windowed segment x[centre - half, centre + half),
    zero-padded to n points (a power of two). Empty when the segment has 8 samples or fewer. */
std::vector<float> magnitudeSpectrum (const std::vector<float>& x, int centre, int half, int n);

/** The larger of the two bins around frequency f (Hz) of a magnitude spectrum; 0 outside it. */
float spectrumPeakAt (const std::vector<float>& spectrum, double frequency, double binWidth);

/** Half-widths in samples of the sweep analysis's Hann windows: entry 1 for the linear response,
    2 to 10 for the harmonics, 11 for the noise stretch (where a 12th harmonic would lie); entry 0
    is unused. Each is at most the standard 0.45 L ln 1.5 s (within 2..30 ms) and no window
    reaches into its neighbour's. */
std::array<int, 12> sweepAnalysisHalfWidths (const ExpSweep& sweep);

/** The same for the lowest frequencies: up to 0.45 L ln 1.5 s (at most 100 ms), never narrower
    than the standard ones, and again no window reaches into its neighbour's. */
std::array<int, 12> sweepAnalysisLowFrequencyHalfWidths (const ExpSweep& sweep);

/** Separates the harmonic impulse responses that the sweep places before the linear one and
    turns them into THD and Rub&Buzz per frequency (12 points per octave), from max (1.2 f1, 20 Hz)
    or, for a sweep too fast for that, from where the analysis windows hold two periods. */
DistortionResult analyseSweepDistortion (const DeconvolutionResult& d, const ExpSweep& sweep);
