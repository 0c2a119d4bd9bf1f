#pragma once

#include <juce_core/juce_core.h>

/** Kellett's refined pink-noise filter: white samples in [-1, 1) in, pink out.
    A plain value; every generator keeps one of its own. */
struct PinkNoiseFilter
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;

    /** One pink sample for one white sample, already scaled by 0.11 (about -14.1 dBFS RMS
        for uniform white noise). */
    double next (double white) noexcept
    {
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.969 * b2 + white * 0.153852;
        b3 = 0.8665 * b3 + white * 0.3104856;
        b4 = 0.55 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.016898;
        const double out = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11;
        b6 = white * 0.115926;
        return out;
    }
};

/** One white sample, uniform in [-1, 1), from a generator's own random source. */
inline double whiteNoiseSample (juce::Random& random) noexcept
{
    return 2.0 * random.nextDouble() - 1.0;
}

/** Writes n samples of pink noise times a linear level to out and advances the white-noise
    source and the filter by n steps (also at level 0, so the sequence runs on). Audio thread:
    allocates nothing. */
inline void renderPinkNoise (juce::Random& random, PinkNoiseFilter& pinkState, float* out, int n, float level) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (float) (pinkState.next (whiteNoiseSample (random)) * level);
}
