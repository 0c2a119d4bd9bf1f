#pragma once

#include "core/OutputFilters.h"

#include <array>
#include <cstddef>
#include <vector>

/** A parametric band of a channel's crossover settings: centre (Hz), gain (dB), Q. */
struct ParametricBand
{
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;

    bool operator== (const ParametricBand& o) const noexcept { return freqHz == o.freqHz && gainDb == o.gainDb && q == o.q; }
};

/** One channel's crossover: a high-pass and a low-pass (corner in Hz, 0 or less for none;
    slope in dB per octave; family) and its parametric bands in the order they were added. */
struct CrossoverSettings
{
    float hpfHz = 0.0f;
    int hpfSlope = 24;
    CrossoverFilterType hpfType = 0;
    float lpfHz = 0.0f;
    int lpfSlope = 24;
    CrossoverFilterType lpfType = 0;
    std::vector<ParametricBand> bands;

    bool operator== (const CrossoverSettings& o) const noexcept
    {
        return hpfHz == o.hpfHz && hpfSlope == o.hpfSlope && hpfType == o.hpfType && lpfHz == o.lpfHz
            && lpfSlope == o.lpfSlope && lpfType == o.lpfType && bands == o.bands;
    }
};

/** The sections of one crossover designed at one sample rate. The engine's preview runs
    exactly these, and the crossover screen draws magnitudeDb of the same object, so what
    the chart shows is what the preview plays. */
class CrossoverChain
{
public:
    /** A designed section and its state. The state and the arithmetic are double: in float,
        the rounding inside a low-corner section lifts its stopband by more than 1 dB at
        -45 dB, and the preview would no longer play the curve the screen draws. */
    struct Section
    {
        Biquad design;   // the coefficients; its own float states are not used
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        /** Filters a block in place, direct form I. */
        void process (float* samples, int numSamples) noexcept;
        bool atRest() const noexcept { return x1 == 0.0 && x2 == 0.0 && y1 == 0.0 && y2 == 0.0; }
    };

    /** Passes everything through. */
    CrossoverChain() = default;

    /** High-pass cascade (slope / 12 sections, 1..4), low-pass cascade and one peaking section
        per band (Q at least 0.05; a pass-through for |gain| < 0.05 dB), all at rest. */
    CrossoverChain (const CrossoverSettings& settings, double sampleRate);

    /** Filters a block in place: the high-pass sections, the low-pass sections, then every
        band section that is not a pass-through. */
    void process (float* samples, int numSamples) noexcept;

    /** Carries on the states of the band sections that previous also has, so that editing or
        adding a band does not restart the others; the cascades start from rest. */
    void continueFrom (const CrossoverChain& previous) noexcept;

    /** Magnitude in dB of the whole chain at a frequency in Hz, from its coefficients on the
        unit circle (floored at -200 dB). */
    double magnitudeDb (double frequencyHz) const noexcept;

    //==============================================================================
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumHighPass() const noexcept { return numHighPass; }
    int getNumLowPass() const noexcept { return numLowPass; }
    const Section& getHighPass (int i) const noexcept { return highPass[(std::size_t) i]; }
    const Section& getLowPass (int i) const noexcept { return lowPass[(std::size_t) i]; }
    const std::vector<Section>& getBands() const noexcept { return bands; }

    /** |H|^2 of one section at w radians per sample, in a form that keeps its precision at
        low frequencies (where the high-pass zeros lie). */
    static double powerGain (const Biquad& section, double w) noexcept;

    /** powerGain at the frequency whose phi = 4 sin^2 (w / 2) is given: for callers that read
        many sections at the same frequencies and take phi once. */
    static double powerGainAtPhi (const Biquad& section, double phi) noexcept;

    /** powerGainAtPhi's two polynomials in phi for one section, taken once: for callers that read
        one section at many frequencies. */
    struct PowerGainTerms
    {
        double numSquare, numMiddle, numProduct, denSquare, denMiddle, denProduct;

        double at (double phi) const noexcept
        {
            const double num = numSquare - phi * numMiddle + numProduct * phi * phi;
            const double den = denSquare - phi * denMiddle + denProduct * phi * phi;
            return (num > 0.0 ? num : 0.0) / den;
        }
    };
    static PowerGainTerms powerGainTerms (const Biquad& section) noexcept;
    static PowerGainTerms powerGainTerms (const OutputFilters::Coefficients& section) noexcept;

private:
    double sampleRate = 48000.0;
    std::array<Section, OutputFilters::maxCrossoverSections> highPass, lowPass;
    int numHighPass = 0, numLowPass = 0;
    std::vector<Section> bands;
};
