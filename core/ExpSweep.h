#pragma once

#include <vector>

/** An exponential sine sweep and its inverse filter. */
struct ExpSweep
{
    std::vector<float> sweep;      // N samples, amplitude 1
    std::vector<float> inverse;    // N samples: the sweep reversed, weighted by e^(t/L), divided by N
    double sampleRate = 48000.0;
    double durationSeconds = 1.0;
    double f1 = 20.0;
    double f2 = 20000.0;
    double startFadeOctaves = 0.0; // the sweep reaches full level at f1 * 2^startFadeOctaves

    /** L, the seconds over which the sweep's frequency rises by a factor e: duration / ln (f2 / f1). */
    double timeConstant() const noexcept;

    /** The end fade spans the sweep's last 2 % in frequency (19.6 to 20 kHz for a 20 kHz sweep). */
    static constexpr double endFadeRatio = 0.98;
    /** The distortion sweep starts two octaves below the analysed band and rises over its first
        octave (5 to 10 Hz), so the band from 20 Hz up is measured at full level. */
    static constexpr double distortionStartHz = 5.0;
    static constexpr double distortionStartFadeOctaves = 1.0;
    static constexpr double distortionEndHz = 20000.0;

    /** Builds a sweep of lengthMs (at least 16 samples) from f1 to f2 Hz, with its inverse filter
        (the faded sweep reversed, weighted by e^(t/L) / N). The sweep rises with a raised-cosine
        fade over its first startFadeOctaves (none for 0) and falls over its last 2 % in frequency. */
    static ExpSweep generate (double sampleRate, int lengthMs, double f1, double f2, double startFadeOctaves = 0.0);

    /** The distortion sweep: 5 Hz to 20 kHz at the rate of a 20 Hz to 20 kHz sweep of bandLengthMs,
        so 20 Hz to 20 kHz still takes bandLengthMs and the two octaves below add about 20 %. */
    static ExpSweep distortionSweep (double sampleRate, int bandLengthMs);
};

/** An impulse response obtained by deconvolving a sweep recording. */
struct DeconvolutionResult
{
    std::vector<float> impulse;   // M samples, M the transform size
    int peakIndex = 0;            // the sample nearest to peakPosition
    float peakPosition = 0.0f;    // the arrival: largest |value| of the band-limited impulse, in samples
    float peakValue = 0.0f;       // the impulse there, signed
    bool valid = false;
    double sampleRate = 48000.0;  // the sweep's
};

/** Convolves the recording with the sweep's inverse filter. Invalid when the recording is
    shorter than the sweep or the inverse filter is empty. The linear response of a path without
    delay peaks at index (sweep length - 1); the k-th harmonic sits L ln k seconds before it. */
DeconvolutionResult deconvolveSweep (const std::vector<float>& recording, const ExpSweep& sweep);

/** The deconvolved noise just before an arrival at index t of h: clear of the arrival's own
    onset (5 ms) and of the sweep's harmonics, the first of which (the 2nd) lies L ln 2 before
    it. Its RMS and its length in samples; no samples when there is no such stretch. */
struct NoiseStretch
{
    double rms = 0.0;
    int samples = 0;

    /** Samples [start, end) of a deconvolved response. */
    struct Span
    {
        int start = 0, end = 0;
    };
};
NoiseStretch noiseBeforeArrival (const std::vector<float>& h, int t, const ExpSweep& sweep);

/** Where the deconvolved response h of a recording of `recorded` samples holds the recording's
    noise alone around an arrival at index t read through the window [windowStart, windowEnd):
    the stretch noiseBeforeArrival reads and the stretch after the window up to the recording's
    end, each only where the whole inverse filter lay over recorded samples (from the sweep's
    last sample on: before it the deconvolved noise lacks the sweep's first, lowest, octaves) and
    outside the window. Stretches shorter than 5 ms are left out. */
std::vector<NoiseStretch::Span> noiseAroundArrival (const std::vector<float>& h, int t, int windowStart, int windowEnd,
                                                    int recorded, const ExpSweep& sweep);

/** SNR in dB of an arrival of signed height peakValue at index t of the deconvolved response h:
    the arrival against the highest peak the noise before it reaches over all of h (about 0 dB
    for noise alone). 0 when there is no noise stretch before it. */
float arrivalSnrDb (const std::vector<float>& h, int t, float peakValue, const ExpSweep& sweep);
