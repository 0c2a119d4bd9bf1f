#pragma once

// Numeric routines on magnitude spectra shared by the response screens (live EQ, SPL, RTA,
// EQ proposal). A spectrum is a list of dB values per FFT bin, bin k at k * binWidth Hz with
// binWidth = sampleRate / 2 / size. Plain functions, no state; message thread.

#include <functional>
#include <vector>

/** A target curve: level in dB for a frequency in Hz. Only its differences matter. */
using TargetFunction = std::function<float (float)>;

/** Number of graphic-EQ bands bandDeviations reports (the ISO 1/3-octave centres). */
constexpr int numDeviationBands = 31;

/** y at x, linear in x between the points of an ascending table; the end values outside it;
    0 for an empty table or tables of different lengths. */
float interpolateTable (const std::vector<float>& xs, const std::vector<float>& ys, float x);

/** Power-average level in dB of the bins within widthOctaves around centreHz (at least one
    bin); 0 for an empty spectrum or a bin width that is not positive. */
float bandAverageDb (const std::vector<float>& spectrum, double binWidth, float centreHz, float widthOctaves);

/** How closely a spectrum follows a target from 100 Hz to 10 kHz (61 log-spaced points, both
    aligned at 1 kHz): 100 - 100/12 x the RMS deviation in dB, clamped to 0..100. 0 for an
    empty spectrum. */
float targetMatchScore (const std::vector<float>& spectrum, double sampleRate, const TargetFunction& target);

/** Deviation in dB of the measured response from the target in the 31 1/3-octave EQ bands
    (positive: above the target), both aligned at the 1 kHz band. All 0 for fewer than 4 bins
    or a bin width that is not positive. */
std::vector<float> bandDeviations (const std::vector<float>& spectrum, double binWidth, const TargetFunction& target);

/** The spectrum's power-average level in dB over each grid frequency's band (half-way to its
    neighbours in log frequency; a whole step outwards at both ends); -200 everywhere for an
    empty spectrum. */
std::vector<float> resampleToGrid (const std::vector<float>& spectrum, double sampleRate, const std::vector<float>& grid);

/** Fractional-octave smoothing in place, as power averages over widthOctaves around every bin
    but bin 0; nothing for a width <= 0 or fewer than 4 bins. The result depends on the bin
    index only, so sampleRate is not used. */
void smoothOctaveFraction (std::vector<float>& spectrum, double sampleRate, float widthOctaves);

/** Working memory of smoothOctaveFraction, for callers that smooth on every tick and want to
    allocate nothing once it has grown to their spectrum's size. */
struct OctaveSmoothingScratch
{
    std::vector<double> prefix;
    std::vector<float> smoothed;
};

/** smoothOctaveFraction using (and growing) the given scratch instead of fresh vectors. */
void smoothOctaveFraction (std::vector<float>& spectrum, double sampleRate, float widthOctaves,
                           OctaveSmoothingScratch& scratch);

/** The target while none was applied: 0 dB up to 2 kHz, falling 3 dB per octave above. */
float defaultLiveTarget (float frequencyHz);
