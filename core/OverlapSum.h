#pragma once

#include <juce_core/juce_core.h>
#include <complex>
#include <vector>

/** How two measured speakers add up where both play: their responses on one 320-point
    logarithmic grid from 20 Hz to 20 kHz, the band where they overlap and the mean summed
    level over it for a delay and polarity of the second. Plain functions; Crossover Align and
    the check of every overlap under the advice share them. */
struct OverlapSum
{
    /** One channel on the grid: all three empty, or gridSize values each. */
    struct LogSpectrum
    {
        std::vector<float> freqHz;
        std::vector<float> magnitude; // linear
        std::vector<float> phaseRad;

        bool empty() const noexcept { return freqHz.empty(); }
    };

    /** Frequencies in Hz; lo == hi == 0 when the channels do not overlap. */
    struct Band
    {
        float lo = 0.0f, hi = 0.0f;
        bool exists() const noexcept { return hi > lo; }
    };

    /** A delay (ms, positive delays B) and polarity for B, with the band's summed level under it
        and its gain in dB over B as it is (no delay, normal polarity). */
    struct Setting
    {
        float tauMs = 0.0f;
        bool inverted = false;
        float level = -1.0e9f;
        float gainDb = 0.0f;
    };

    static constexpr int gridSize = 320;
    /** bandSumLevel's answer when it has nothing to average. */
    static constexpr float noLevel = -1.0e9f;

    /** A measured curve (magnitude in dB raised by levelDb, phase in degrees, value i at
        i * sampleRate / 2 / n Hz) at the nearest bin of each grid point; empty below 4 bins. */
    static LogSpectrum resample (const std::vector<float>& magDb, const std::vector<float>& phaseDeg,
                                 double sampleRate, float levelDb);

    /** First to last grid point where both lie within 15 dB of their own maximum and within
        10 dB of each other. */
    static Band findBand (const LogSpectrum& a, const LogSpectrum& b);

    /** Mean linear magnitude over lo..hi Hz (inclusive) of A plus B delayed by tauMs and
        inverted when asked; noLevel when no point lies in the band. */
    static float bandSumLevel (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted,
                               float lo, float hi);

    /** The setting of B that makes the band's summed level largest: -3..+3 ms in 0.01 ms steps,
        normal polarity before inverted; on equal levels the earlier candidate stays. */
    static Setting bestSetting (const LogSpectrum& a, const LogSpectrum& b, Band band);

    /** B at grid point j, delayed by tauMs. */
    static std::complex<float> delayed (const LogSpectrum& b, size_t j, float tauMs);

    /** Gain in dB of a band level over another; silence stays finite. */
    static float gainDb (float level, float reference);
};
