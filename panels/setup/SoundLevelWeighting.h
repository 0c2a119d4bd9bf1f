#pragma once

// Frequency weighting of the sound meter (A and C of IEC 61672-1) and the ring of weighted
// samples whose last 50 ms give the level. No GUI: the screen and the tests use it alike.

#include "core/OutputFilters.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

/** Up to four second-order sections run in order; with none in use it passes its input. */
struct WeightingCascade
{
    static constexpr int maxSections = 4;

    std::array<Biquad, maxSections> sections {};
    int numSections = 0;
    int type = 0;   // 0 none, 1 A, 2 C

    /** Filters a block in place through the sections in use. Audio thread: no allocation. */
    void process (float* samples, int n) noexcept
    {
        for (int s = 0; s < numSections; ++s)
            sections[(std::size_t) s].process (samples, n);
    }

    /** Complex gain's magnitude at a frequency in Hz for a sample rate, from the stored coefficients. */
    double magnitudeAt (double frequencyHz, double sampleRate) const noexcept;
};

/** Appends b / a0 as the next section; ignored when four sections are in use or |a0| < 1e-30. */
void addBiquadSection (WeightingCascade& cascade, double b0, double b1, double b2, double a0, double a1, double a2) noexcept;

/** Designs the A (type 1) or C (any other non-zero type) weighting for a sample rate, 0 dB at
    1 kHz. Type 0, or a rate that is not positive, leaves no section. Always stores the type and
    clears the states first.

    The low corners (20.6, 107.7, 737.9 Hz) go through the bilinear transform, pre-warped; the
    12.2 kHz double pole, near or beyond Nyquist at common rates, keeps its matched-z poles and
    gets a numerator that meets the analogue magnitude at 0 Hz, at Nyquist and at 0.3 fs. Every
    pole lies inside the unit circle at any rate. */
void designWeightingFilter (WeightingCascade& cascade, int type, double sampleRate) noexcept;

/** The analogue weighting of IEC 61672-1 in dB at a frequency (Hz), 0 at 1 kHz: type 1 A, any
    other non-zero type C, 0 for type 0. */
double analogueWeightingDb (int type, double frequencyHz) noexcept;

//==============================================================================
/** The sound meter's level path: Z (index 0), A (1) or C (2) weighting of the measured input into
    a ring of 65536 samples, and the RMS of the last 50 ms of it.

    One thread writes (the audio callback, after prepare ran before the device started); the
    message thread reads levels while it writes. A reading that overlaps a block being written
    may include a few of its samples. */
class WeightedLevelMeter
{
public:
    static constexpr int ringSize = 65536;

    WeightedLevelMeter();

    /** Designs the A and C cascades for the device's rate; Z stays flat. Not while process runs. */
    void prepare (double sampleRate) noexcept;

    /** Weights n samples by the cascade of index weighting (limited to 0..2) into the ring.
        Audio thread: no allocation. A block longer than the ring keeps its last 65536 samples. */
    void process (const float* samples, int n, int weighting) noexcept;

    /** RMS level in dB (re full scale) of the last 50 ms written at this rate (2400 samples at
        48 kHz, at most the ring): 20 log10 (rms + 1e-10). */
    float readLevelDb (double sampleRate) const noexcept;

    /** Everything written since construction: the sum of the squared weighted samples and
        their number. Two readings bracket a span whose power mean is their difference's. */
    struct Totals
    {
        double energy = 0.0;
        long long samples = 0;
    };
    Totals totals() const noexcept;

    const WeightingCascade& getCascade (int index) const noexcept { return cascades[(std::size_t) limitIndex (index)]; }

    static int limitIndex (int weighting) noexcept { return weighting < 0 ? 0 : (weighting > 2 ? 2 : weighting); }

private:
    std::array<WeightingCascade, 3> cascades {};
    std::unique_ptr<std::atomic<float>[]> ring;   // read by the message thread while written
    std::atomic<int> writeIndex { 0 };
    std::atomic<double> energyTotal { 0.0 };       // written by the audio thread only
    std::atomic<long long> sampleTotal { 0 };
};
