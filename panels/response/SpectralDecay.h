#pragma once

#include <vector>

/** A cumulative spectral decay (waterfall) of an impulse response: Hann-windowed slices a
    step apart, the first centred on the arrival (the response's peak), each read at 61
    logarithmically spaced frequencies, normalised so that the strongest cell is 0 dB. */
struct SpectralDecay
{
    static constexpr int numFrequencies = 61;
    /** Impulse responses shorter than this carry no decay to show. */
    static constexpr int minSamples = 32;

    std::vector<std::vector<float>> slices;   // dB, earliest first
    std::vector<float> frequencies;           // Hz
    int windowLength = 0;                     // FFT length N
    float minHz = 0.0f;                       // lowest grid frequency
    bool hasSignal = false;                   // false: silent, not finite or too short; no slices
};

/** FFT length of the slices for a step of stepSamples: the power of two at or above four
    steps, kept within 1024..8192. */
int spectralDecayWindowLength (int stepSamples);

/** The waterfall of an impulse response at sampleRate, slices stepMs apart over spanMs. The
    grid runs from max(2 fs / N, 20) Hz to 20 kHz, or to half the sample rate below 40 kHz. */
SpectralDecay computeSpectralDecay (const std::vector<float>& impulse, double sampleRate, float stepMs, float spanMs);
