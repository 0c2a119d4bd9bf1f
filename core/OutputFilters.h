#pragma once

// The engine's output-chain sections and their designs, shared with the crossover
// screen so that the chart it draws and the preview it plays agree.

/** Second-order section, direct form I in float. A new section is the identity. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** True for a pass-through section (b0 exactly 1 and b1 exactly 0). */
    bool isIdentity() const noexcept { return b0 == 1.0f && b1 == 0.0f; }

    /** Filters a block in place. */
    void process (float* samples, int numSamples) noexcept
    {
        // States in locals: through the pointer they could alias the samples.
        float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
            sx2 = sx1; sx1 = x; sy2 = sy1; sy1 = y;
            samples[i] = y;
        }
        x1 = sx1; x2 = sx2; y1 = sy1; y2 = sy2;
    }

    /** Clears the four states. */
    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

/** Crossover filter family: 0 Linkwitz-Riley, 1 Butterworth, anything else Bessel. */
using CrossoverFilterType = int;

namespace OutputFilters
{
    constexpr int numEqBands = 31;
    constexpr float eqBandQ = 1.41f;
    constexpr int maxCrossoverSections = 4;

    /** Highest design frequency as a fraction of the sample rate. Towards fs / 2 a section's
        poles reach the unit circle, and beyond it they leave it. */
    constexpr double maxDesignRatio = 0.49;

    /** A section's coefficients as designed, before they are narrowed to the float section
        the engine runs: a curve read from them moves smoothly with the design's gain. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** designPeaking's coefficients in double (the identity where it gives the identity). */
    Coefficients peakingCoefficients (float freqHz, float gainDb, float q, double sampleRate) noexcept;

    /** Peaking section at freqHz with gainDb and quality q; identity when |gainDb| < 0.05 and
        for a band the rate cannot carry (at or above 0.49 fs, or not above 0 Hz).
        Writes only the coefficients. */
    void designPeaking (Biquad& section, float freqHz, float gainDb, float q, double sampleRate) noexcept;

    /** High-pass or low-pass section at freqHz with quality q; clears the states. A corner
        not above 0 Hz gives the identity, and so does a low-pass at or above 0.49 fs; a
        high-pass there is designed at 0.49 fs, the highest corner that stays stable. */
    void designHighLowPass (Biquad& section, float freqHz, float q, double sampleRate, bool highPass) noexcept;

    /** Sections in a cascade of the given slope (dB per octave): slope / 12, limited to 1..4. */
    int sectionCount (int slopeDbPerOctave) noexcept;

    /** Quality of section i of a cascade of n sections of the given family. */
    float sectionQ (CrossoverFilterType type, int section, int numSections) noexcept;
}
