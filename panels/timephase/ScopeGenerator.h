#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

#include "core/PinkNoiseFilter.h"

/** Waveforms of the oscilloscope's generator, in the order of its waveform box. */
enum class ScopeWaveform : int
{
    sine = 0, square, triangle, sawUp, sawDown, whiteNoise, pinkNoise, mountain, ocean, volcano
};

constexpr int numScopeWaveforms = 10;

/** Value (before the output amplitude) of a periodic waveform at phase p in
    radians, 0 <= p < 2 pi. The noise waveforms and unknown indices give 0. */
float scopeWaveformValue (int waveform, float phase) noexcept;

/** The oscilloscope's own signal generator. Settings are atomics written by the
    message thread and read by the audio thread; phases and the noise state
    belong to the thread that calls generate(). */
class ScopeGenerator
{
public:
    ScopeGenerator();

    /** Fills dest with the next n samples at the given sample rate (Hz). */
    void generate (float* dest, int numSamples, double sampleRate) noexcept;

    /** One sample; advances the phases. */
    float nextSample (double sampleRate) noexcept;

    /** Restarts the white-noise sequence from a seed (tests). */
    void setNoiseSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    //==============================================================================
    std::atomic<int> waveform { 0 };          // ScopeWaveform index
    std::atomic<float> frequency { 1000.0f }; // Hz, 20 to 20000
    std::atomic<bool> vibratoOn { false };    // 5 Hz vibrato of +-0.5 %

    static constexpr float amplitude = 0.5f;  // factor on every generated sample

    float getPhase() const noexcept { return phase; }
    float getVibratoPhase() const noexcept { return vibratoPhase; }

private:
    double nextWhite() noexcept;

    float phase = 0.0f;        // radians, [0, 2 pi)
    float vibratoPhase = 0.0f; // radians
    juce::Random random;       // white noise; randomly seeded
    PinkNoiseFilter pinkState; // the generator's own pink filter
};
