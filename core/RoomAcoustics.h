#pragma once

#include <vector>

// Room-acoustic figures from an impulse response that starts at its main peak
// (decay times, clarity, definition, centre time, octave-band decay, approximate STI).

/** Why a decay time (or a figure read from the decaying energy) is not available. */
enum class DecayLimit
{
    none,    // available, or not checked
    frame,   // the decay does not reach the end of its fit range inside the measured response
    noise    // the noise floor cuts the decay before the end of its fit range
};

/** Clarity and definition of an impulse response. */
struct ClarityMetrics
{
    float c50Db = 0.0f;   // early (< 50 ms) over late energy, dB
    float c80Db = 0.0f;   // early (< 80 ms) over late energy, dB
    float d50Pct = 0.0f;  // share of the energy in the first 50 ms, percent
    float tsMs = 0.0f;    // centre time, ms
    DecayLimit limit50 = DecayLimit::none;   // why C50 and D50 are not available (then 0)
    DecayLimit limit80 = DecayLimit::none;   // why C80 is not available (then 0)
    DecayLimit tsLimit = DecayLimit::none;   // why Ts is not available (then 0)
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
    DecayLimit limit = DecayLimit::none;   // why it is not available (then 0 and "N/A")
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

/** Normalised autocorrelation of a Hann window at a lag of u frame lengths (1 at 0, 0 from 1 on).
    An H1 estimate from Hann-windowed frames of a stationary excitation weighs the response by
    it, so a long decay reads short. */
double hannLagWeight (double u) noexcept;

/** Weight below which a decay is not read (the tail then needs a longer frame): dividing the
    weight out lifts the estimate's own noise with it. */
constexpr double minLagWeight = 0.5;

/** The first of count samples, at lags firstLag + j in Hann-windowed frames of frameLength, whose
    lag weight is below minLagWeight (count when there is none). */
int frameWindowEnd (int count, double firstLag, int frameLength);

/** Where the samples of a response lie in the Hann-windowed frames it was estimated from:
    sample j at lag firstLag + j of frames frameLength long (0: not weighted). */
struct FrameWeighting
{
    double firstLag = 0.0;
    int frameLength = 0;

    /** The lag weight of sample j (1 when not weighted). */
    double at (int j) const noexcept;
};

/** The energy decay of a measured response, read as the response itself decays: the frames'
    lag weighting divided out, the noise floor of the estimate taken off where the response ends
    on one, and the energy past the usable part (the fit limit or the frame, whichever ends
    first) restored from the fitted decay, so that the backward integral is not bent down
    towards its end. */
class MeasuredDecay
{
public:
    /** h: the response from its peak, count samples; last: how many of them the fits may use. */
    MeasuredDecay (const float* h, int count, double sampleRate, int last, FrameWeighting weighting = {});

    /** Decay time from a line through the backward-integrated energy between the first levels at
        or below startDb and endDb. Invalid, with the reason, when the decay does not reach endDb
        inside the usable part (frame), or the noise floor cuts it or holds it up (noise): its
        decay stands less than 10 dB above the floor where the fit ends. */
    DecayFit fit (float startDb, float endDb) const;

    /** The backward-integrated energy in dB over the usable part, with the tail restored as
        the fit over startDb..endDb restores it. */
    std::vector<float> curveDb (float startDb = -5.0f, float endDb = -35.0f) const;

    /** Samples read: within the fit limit and where the lag weight is at least minLagWeight. */
    int usableLength() const noexcept { return usable; }

    /** C50, C80, D50 and Ts of the corrected energy with the restored tail. A figure is 0, with
        the reason, where the energy it needs is not measured: its split lies past the usable
        part, no tail can be restored, the restored tail is a large share of what it sums
        (frame), or the noise taken off is (noise). */
    ClarityMetrics clarity() const;

    /** Modulation indices at count frequencies (Hz) of the corrected energy with the restored
        tail (0 without energy), and why they cannot be read, as for the clarity figures. */
    std::vector<double> modulationIndices (const double* frequencies, int count, DecayLimit& limit) const;

private:
    struct Line
    {
        bool valid = false;
        int start = 0, end = 0;          // first indices at or below the start and end levels
        double slope = 0.0;              // dB per ms
        double intercept = 0.0;          // dB at 0 ms
        double quality = 0.0;
    };

    enum class Check { clear, notReached, noisy };

    Line line (float startDb, float endDb, double tail) const;
    Check check (const Line& l, double tail) const;
    double tailFor (float startDb, float endDb, Line& fitted) const;
    double restoredTail (float startDb, float endDb) const;
    double levelDb (int j, double tail) const;
    double noiseAt (int j) const;
    DecayLimit energyLimit (double restoredPart, double noisePart, double whole) const;
    double rateOf (const Line& l) const;

    double sampleRate = 0.0;
    int usable = 0;
    std::vector<double> weightSquared;   // lag weight squared of each usable sample
    std::vector<double> remaining;       // backward sums of the corrected energy, usable + 1 values
    double floor = 0.0;                  // mean square of the estimate's noise (before the weight)
    bool endsOnFloor = false;            // the usable part ends in that noise
    double sharedTail = -1.0;            // energy past the cut, from the deepest line that holds; -1: none
    double sharedRate = 0.0;             // that line's energy decay per sample (natural log)
};

/** T20 and T30 of the octave bands 63 Hz to 8 kHz (those up to 0.45 times the sample rate), each
    read from the band's MeasuredDecay as the broadband figures are. */
std::vector<BandDecay> octaveBandDecay (const float* h, int count, double sampleRate, int last,
                                        FrameWeighting weighting = {});

/** Speech transmission index estimated from the modulation transfer of the octave bands
    125 Hz to 8 kHz (plain mean, no band weighting or redundancy correction). */
StiResult estimateSti (const float* h, int count, double sampleRate);

/** The same index of a measured response, each band's modulation read from its MeasuredDecay
    (weighting divided out, floor taken off, tail restored); not available, with the reason
    (the frame before the noise), when a band's energy is not (see MeasuredDecay::clarity). */
StiResult estimateSti (const float* h, int count, double sampleRate, int last, FrameWeighting weighting);

/** Magnitude of the first count samples at frequency f (Hz) by the Goertzel recurrence. */
double goertzelMagnitude (const std::vector<double>& x, int count, double frequency, double sampleRate);

/** Rating text of an STI value: "Excellent", "Good", "Fair", "Poor" or "Bad". */
const char* stiRating (float sti);
