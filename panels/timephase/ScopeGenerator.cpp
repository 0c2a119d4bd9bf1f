/*
 * Produces the oscilloscope's test signal one sample at a time. generate() calls nextSample() for
 * each slot. nextSample() reads the atomic settings and bends the frequency by the vibrato. It
 * then takes a noise value, or the value of scopeWaveformValue() at the current phase, and
 * advances the phase. Only the two phases, the random source and the pink filter carry state
 * between calls.
 */
#include "panels/timephase/ScopeGenerator.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;

// Six weighted harmonics, each with a fixed phase offset, plus two small non-harmonic sines. The
// weights add to 1.23, so the value is bounded by about 1.26 rather than 1.
double mountainValue (double p) noexcept
{
    struct Harmonic { double h, a; };
    static constexpr Harmonic harmonics[] = { { 1, 0.5 }, { 2, 0.3 }, { 3, 0.2 },
                                              { 5, 0.12 }, { 7, 0.07 }, { 11, 0.04 } };
    const double piD = juce::MathConstants<double>::pi;
    double v = 0.0;
    for (auto [h, a] : harmonics)
        v += a * std::sin (h * p + h * 0.31415 * piD);
    return v + 0.01 * std::sin (41.3 * p) + 0.018 * std::sin (23.7 * p);
}

// Squares the sine but keeps its sign. Between 0.2 and 0.45 of the period, a 0.25 ripple at eight
// times the frequency is added.
float oceanValue (float p, float u) noexcept
{
    const float s = std::sin (p);
    const float m = s < 0.0f ? -(s * s) : s * s;
    return (u > 0.2f && u < 0.45f) ? m + 0.25f * std::sin (8.0f * p + 0.9424779f) : m;
}

// Piecewise over u: a linear rise to 1 by u = 0.15, then a decay from 1 to about 0.011 by u = 0.9,
// then a small tremor, with a burst overlapping 0.14 to 0.22. A sum of 0 maps to -1 and 1.5 to +1.
float volcanoValue (float p, float u) noexcept
{
    const float rise = u < 0.15f ? u / 0.15f : 0.0f;
    const float decay = (u >= 0.15f && u < 0.9f) ? std::exp (-4.5f * (u - 0.15f) / 0.75f) : 0.0f;
    const float tremor = u >= 0.9f ? 0.08f * std::sin (11.0f * p + 1.2f) : 0.0f;
    const float burst = (u > 0.14f && u < 0.22f) ? 0.35f * std::sin (6.0f * p) : 0.0f;
    return (rise + decay + tremor + burst) / 1.5f * 2.0f - 1.0f;
}
} // namespace

float scopeWaveformValue (int waveform, float p) noexcept
{
    // Fraction of the period from 0 to 1; for example p = pi gives u = 0.5, where the triangle
    // reaches -1.
    const float u = p / twoPi;

    // An index outside the enum reaches default and gives 0, as do the noise waveforms, whose
    // samples nextSample() makes itself.
    switch (static_cast<ScopeWaveform> (waveform))
    {
        case ScopeWaveform::sine:     return std::sin (p);
        case ScopeWaveform::square:   return p < pi ? 1.0f : -1.0f;
        case ScopeWaveform::triangle: return 2.0f * std::abs (2.0f * u - 1.0f) - 1.0f;
        case ScopeWaveform::sawUp:    return 1.0f - 2.0f * u;
        case ScopeWaveform::sawDown:  return 2.0f * u - 1.0f;
        case ScopeWaveform::mountain: return static_cast<float> (mountainValue (p));
        case ScopeWaveform::ocean:    return oceanValue (p, u);
        case ScopeWaveform::volcano:  return volcanoValue (p, u);
        case ScopeWaveform::whiteNoise:
        case ScopeWaveform::pinkNoise:
        default:                      return 0.0f;
    }
}

ScopeGenerator::ScopeGenerator() = default;

double ScopeGenerator::nextWhite() noexcept
{
    return whiteNoiseSample (random);
}

float ScopeGenerator::nextSample (double sampleRate) noexcept
{
    const float sr = static_cast<float> (sampleRate);
    float f = frequency.load (std::memory_order_relaxed);

    if (vibratoOn.load (std::memory_order_relaxed))
    {
        // Scales the frequency by up to +-0.5 %; the next line advances the vibrato phase by 2 pi
        // times 5 Hz per second of samples.
        f *= 1.0f + 0.005f * std::sin (vibratoPhase);
        vibratoPhase = std::fmod (vibratoPhase + 31.415928f / sr, twoPi);
    }

    // Phase step per sample: at 1000 Hz and 48000 Hz it is about 0.131 rad, one period per 48
    // samples.
    const float d = f * twoPi / sr;
    const int w = waveform.load (std::memory_order_relaxed);

    float v;
    if (w == static_cast<int> (ScopeWaveform::whiteNoise))
        v = static_cast<float> (nextWhite());
    else if (w == static_cast<int> (ScopeWaveform::pinkNoise))
        v = (float) pinkState.next (nextWhite());
    else
        v = scopeWaveformValue (w, phase);

    // The value above was read before this step, so the first sample lies at phase 0. The phase
    // also advances during noise.
    phase = std::fmod (phase + d, twoPi);
    return v * amplitude;
}

void ScopeGenerator::generate (float* dest, int numSamples, double sampleRate) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        dest[i] = nextSample (sampleRate);
}
