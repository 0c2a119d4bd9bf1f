#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The analysis behind the "thd" screen: harmonics of one tone (THD) or the SMPTE
// intermodulation sidebands of a two-tone signal (IMD), from the newest half second of input.

/** One result row: a harmonic (THD) or a sideband order (IMD). */
struct HarmonicRow
{
    int order = 0;          // harmonic n (2..10) or sideband order k (1..4)
    float frequency = 0.0f; // n f, or the upper sideband f + k f_low, Hz
    float level = 0.0f;     // linear level, the reference's scale
    float levelDb = 0.0f;   // 20 log10 (level / reference + 1e-12)
    float percent = 0.0f;   // 100 level / reference
};

/** The result of one analysis tick. */
struct ToneDistortionReading
{
    /** The reference (fundamental or high tone) stood clear of silence and of the noise around
        it; without it there are no rows and the total means nothing. */
    bool hasSignal = false;
    std::vector<HarmonicRow> rows;
    float totalPercent = 0.0f;   // THD or IMD
};

enum class ToneMode { thd = 0, imd = 1 };

/** Amplitude spectrum of a windowed block: bins 0..N/2 of an N-point transform (N the next power
    of two), each 2 |X| / n, with the bin width in Hz. THD uses a periodic Hann window; IMD a
    4-term Blackman-Harris window, whose sidelobes (-92 dB) keep the high tone, four times
    stronger than the low tone's sidebands need, out of sidebands only f_low away. */
struct ToneSpectrum
{
    enum class Window { hann, blackmanHarris };

    std::vector<float> magnitude;
    double binWidth = 0.0;
    int minHalfBins = 2;   // the window's main lobe, in bins of the padded transform
};

ToneSpectrum toneSpectrum (const float* samples, int n, double sampleRate,
                           ToneSpectrum::Window window = ToneSpectrum::Window::hann);

/** Root of the summed power of the bins within d of a frequency, d = max (main lobe, ceil (0.5 %
    of it in bins)) but at most maxHalfBins: all of a (slightly mistuned) tone. */
float toneLevelAt (const ToneSpectrum& spectrum, double frequency, int maxHalfBins = 1 << 30);

/** The reference level must stand this far above the noise power within its own window. */
constexpr float minSignalToNoise = 10.0f;   // power ratio, 10 dB

/** Harmonics 2..10 of frequency (THD), or sidebands 1..4 of the high tone frequency spaced by
    lowFrequency (IMD), in the n newest samples. */
ToneDistortionReading analyseToneDistortion (const float* samples, int n, double sampleRate, ToneMode mode,
                                             float frequency, float lowFrequency);

/** "THD = 0.316%  |  -50.0 dB", "IMD(SMPTE) = ...", or "THD = no signal" without a reference. */
juce::String toneDistortionSummary (ToneMode mode, const ToneDistortionReading& reading);
