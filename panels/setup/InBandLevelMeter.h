#pragma once

#include <vector>

/** The level a speaker plays pink noise at in its own band, from the microphone's spectra:
    the band powers of the spectra averaged (all alike up to the last 20, then over about
    the last 20), and inBandLevel of them (the median of the bands in its passband, each
    third of an octave counting alike). It reads as the
    level of pink noise that plays all 31 thirds from 20 Hz to 20 kHz at that level, so a
    full-range speaker reads about its broadband level, and a tweeter that plays three of the
    ten octaves reads what it plays, not 5 dB less. Message thread. */
class InBandLevelMeter
{
public:
    /** Forgets every spectrum added. */
    void reset();

    /** Adds one spectrum of the microphone (dB per bin, bin k at k * sampleRate / 2 / n Hz,
        bins summing to the signal's power, as the engine's analysers give it). */
    void addSpectrum (const std::vector<float>& spectrumDb, double sampleRate);

    /** The level in dBFS (at the spectra's scale); false before a spectrum with a level. */
    bool levelDb (float& level) const;

    /** Spectra added since the last reset. */
    int spectraAdded() const noexcept { return added; }

    /** Spectra the average weighs alike before older ones start to fade. */
    static constexpr int averagedSpectra = 20;

private:
    std::vector<double> meanPower;   // per band, linear
    std::vector<float> bandLevels;   // working memory
    int added = 0;
};
