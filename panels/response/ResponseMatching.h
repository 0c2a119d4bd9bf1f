#pragma once

// Numeric routines on magnitude spectra shared by the response screens (live EQ, SPL, RTA,
// EQ proposal). A spectrum is a list of dB values per FFT bin, bin k at k * binWidth Hz with
// binWidth = sampleRate / 2 / size. Plain functions, no state; message thread.

#include <array>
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

/** bandDeviations into a caller's array, allocating nothing (for timers that run all the time). */
void bandDeviations (const std::vector<float>& spectrum, double binWidth, const TargetFunction& target,
                     std::array<float, numDeviationBands>& deviations);

/** The centres in Hz of the 31 deviation bands (ISO 1/3 octave, 20 Hz to 20 kHz). */
const std::array<float, numDeviationBands>& deviationBandCentres();

/** Arithmetic mean of the values (per FFT bin) a deviation band reads around centreHz: the
    centre bin (at least 1) and int(8 %) of its index, at least one bin, either side. 0 for an
    empty list or a bin width that is not positive. */
double deviationBandMean (const std::vector<float>& values, double binWidth, float centreHz);

/** The spectrum's power-average level in dB over each grid frequency's band (half-way to its
    neighbours in log frequency; a whole step outwards at both ends); -200 everywhere for an
    empty spectrum. */
std::vector<float> resampleToGrid (const std::vector<float>& spectrum, double sampleRate, const std::vector<float>& grid);

/** resampleToGrid into out, which keeps its capacity from call to call. */
void resampleToGrid (const std::vector<float>& spectrum, double sampleRate, const std::vector<float>& grid,
                     std::vector<float>& out);

/** Fractional-octave smoothing in place, as power averages over widthOctaves around every bin
    but bin 0; nothing for a width <= 0 or fewer than 4 bins. The result depends on the bin
    index only, so sampleRate is not used. */
void smoothOctaveFraction (std::vector<float>& spectrum, double sampleRate, float widthOctaves);

/** Working memory of smoothOctaveFraction, for callers that smooth on every tick and want to
    allocate nothing once it has grown to their spectrum's size. */
struct OctaveSmoothingScratch
{
    std::vector<float> powers;
    std::vector<double> prefix;
    std::vector<float> smoothed;
};

/** smoothOctaveFraction using (and growing) the given scratch instead of fresh vectors. */
void smoothOctaveFraction (std::vector<float>& spectrum, double sampleRate, float widthOctaves,
                           OctaveSmoothingScratch& scratch);

/** What smoothOctaveFraction and then resampleToGrid give (to rounding), without turning
    every smoothed bin into dB and back: for a trace that is only shown on the grid. */
void smoothedOnGrid (const std::vector<float>& spectrum, double sampleRate, float widthOctaves,
                     const std::vector<float>& grid, std::vector<float>& out, OctaveSmoothingScratch& scratch);

/** Where a measured response plays: the span of 1/3-octave bands (20 Hz to 20 kHz, below
    half the sample rate) from the lowest to the highest that lies no more than dropDb below
    the level it plays at (the median of the bands within 12 dB of the loudest, which a
    resonance peak does not move), and its level (power mean of those bands, each third of an
    octave counting alike). Outside it the response lies far below its own level: a driver's
    stop band, or nothing but noise. */
struct Passband
{
    bool found = false;     ///< false for an empty or silent spectrum
    float lowHz = 0.0f;     ///< lower edge of the lowest band in it
    float highHz = 0.0f;    ///< upper edge of the highest band in it
    float levelDb = 0.0f;

    bool contains (float frequencyHz) const noexcept { return found && frequencyHz >= lowHz && frequencyHz <= highHz; }
};

/** How far below the level it plays at a response may lie and still count as played. */
constexpr float passbandDropDb = 6.0f;

/** The passband of a spectrum of dB per bin, bin k at k * binWidth Hz. */
Passband findPassband (const std::vector<float>& spectrum, double binWidth, float dropDb = passbandDropDb);

/** findPassband working in the caller's band levels, which keep their capacity: nothing is
    allocated once they have grown. */
Passband findPassband (const std::vector<float>& spectrum, double binWidth, float dropDb, std::vector<float>& bandLevels);

/** The spectrum's power-average level in each band findPassband reads (the 1/3-octave
    centres from 20 Hz that lie below half the sample rate); false when there are none. */
bool passbandLevels (const std::vector<float>& spectrum, double binWidth, std::vector<float>& bandLevels);

/** findPassband on band levels already taken (passbandLevels, or such levels changed). */
Passband passbandOfBands (const float* bandLevels, size_t count, float dropDb = passbandDropDb);

/** The level in dB a speaker plays at in its own band, from band levels as passbandLevels or
    bandPowerLevels give them: the median of the bands in its passband (findPassband's), each
    third of an octave counting alike, so that neither its crossover slopes nor a cabin mode in
    its band move it far. False when there is none. */
bool inBandLevel (const float* bandLevels, size_t count, float& levelDb);

/** passbandLevels of a spectrum whose bins sum to the signal's power (an analyser's, not a
    transfer function's): each band's whole power in dB, so pink noise through a flat path
    reads alike in every band and a band's level is the path's gain there, every third of an
    octave alike. */
bool bandPowerLevels (const std::vector<float>& spectrum, double binWidth, std::vector<float>& bandLevels);

/** The target while none was applied: 0 dB up to 2 kHz, falling 3 dB per octave above. */
float defaultLiveTarget (float frequencyHz);
