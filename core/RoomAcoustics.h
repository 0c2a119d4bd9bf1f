#pragma once

#include <vector>

// Room-acoustic figures from an impulse response that starts at its main peak
// (decay times, clarity, definition, centre time, octave-band decay, approximate STI).

/** Clarity and definition of an impulse response. */
struct ClarityMetrics
{
    float c50Db = 0.0f;   // early (< 50 ms) over late energy, dB
    float c80Db = 0.0f;   // early (< 80 ms) over late energy, dB
    float d50Pct = 0.0f;  // share of the energy in the first 50 ms, percent
    float tsMs = 0.0f;    // centre time, ms
};

/** Why a decay time is not available. */
enum class DecayLimit
{
    none,    // available, or not checked
    frame,   // the decay does not reach the end of its fit range inside the measured response
    noise    // the noise floor cuts the decay before the end of its fit range
};

/** A decay time from a line fitted to a Schroeder curve. */
struct DecayFit
{
    float timeMs = 0.0f;   // time to fall by 60 dB, ms
    bool valid = false;
    float quality = 0.0f;  // r^2 of the fit, 0..1
    DecayLimit limit = DecayLimit::none;   // why an invalid fit failed, where it was checked
};

/** T20 and T30 of one octave band. */
struct BandDecay
{
    float centreHz = 0.0f;
    float t20Ms = 0.0f;
    float t30Ms = 0.0f;
    bool t20Valid = false;
    bool t30Valid = false;
    DecayLimit t20Limit = DecayLimit::none;
    DecayLimit t30Limit = DecayLimit::none;
};

/** Approximate speech transmission index and its rating text. */
struct StiResult
{
    float sti = 0.0f;
    const char* rating = "N/A";
};

/** Second-order band-pass (0 dB at its centre), run in double precision. */
struct BandPassBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    /** Sets the coefficients for centre frequency f (Hz) and quality q, and clears the states.
        A centre at or above 0.49 fs is designed at 0.49 fs; without a usable centre, quality
        or rate the section is the identity. */
    void design (double f, double sampleRate, double q);

    /** Filters one sample. */
    double process (double x);
};

/** Backward-integrated energy decay in dB: 0 dB at index 0, falling towards the end
    (-300 dB where only silence follows); all 0 dB for silence. */
std::vector<float> schroederIntegral (const float* h, int count);

/** Decay time to -60 dB from a least-squares line through the curve between the first values at
    or below startDb and endDb, within the first 'last' values. */
DecayFit fitDecayTime (const std::vector<float>& curveDb, double sampleRate, float startDb, float endDb, int last);

/** C50, C80, D50 and the centre time of an impulse response starting at its peak. */
ClarityMetrics computeClarityMetrics (const float* h, int count, double sampleRate);

/** Whether a fit's lower end is clear of the noise floor of the response: the noise (the mean
    square of the quietest tenth between the fit's end and 'limit') summed from the fit's end to
    the end of the segment is at most the energy left there, and the decay's level where the fit
    ends stands 10 dB above that floor. A fit that fails this would be
    read from the noise; it is reported invalid rather than extrapolated. */
bool decayRangeClearOfNoise (const float* h, int count, int limit, const std::vector<float>& curveDb,
                             const DecayFit& fit, float endDb, double sampleRate);

/** fitDecayTime within the first min(last, frameEnd) values of the Schroeder curve of h, checked
    against the noise floor. An invalid fit says why: 'noise' when the noise floor cuts the decay
    (or holds the response up before the end level), 'frame' when the decay is still falling
    where the usable response ends (frameEnd: where the analysis window's weight ends). */
DecayFit fitCheckedDecay (const float* h, int count, const std::vector<float>& curveDb, double sampleRate,
                          float startDb, float endDb, int last, int frameEnd);

/** Normalised autocorrelation of a Hann window at a lag of u frame lengths (1 at 0, 0 from 1 on).
    An H1 estimate from Hann-windowed frames of a stationary excitation weighs the response by
    it, so a long decay reads short. */
double hannLagWeight (double u) noexcept;

/** Weight below which a decay is not read (the tail then needs a longer frame). */
constexpr double minLagWeight = 0.5;

/** The first of count samples, at lags firstLag + j in Hann-windowed frames of frameLength, whose
    lag weight is below minLagWeight (count when there is none). */
int frameWindowEnd (int count, double firstLag, int frameLength);

/** T20 and T30 of the octave bands 63 Hz to 8 kHz (those up to 0.45 times the sample rate), each
    checked as fitCheckedDecay does (frameEnd defaults to the whole response). */
std::vector<BandDecay> octaveBandDecay (const float* h, int count, double sampleRate, int last, int frameEnd = -1);

/** Speech transmission index estimated from the modulation transfer of the octave bands
    125 Hz to 8 kHz (plain mean, no band weighting or redundancy correction). */
StiResult estimateSti (const float* h, int count, double sampleRate);

/** Magnitude of the first count samples at frequency f (Hz) by the Goertzel recurrence. */
double goertzelMagnitude (const std::vector<double>& x, int count, double frequency, double sampleRate);

/** Rating text of an STI value: "Excellent", "Good", "Fair", "Poor" or "Bad". */
const char* stiRating (float sti);
