#include "core/PinkNoiseFilter.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The filter as the sum of its six one-pole branches (gain g, pole p), a direct term and a
// one-sample-late term, all scaled by 0.11.
constexpr double poles[] = { 0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616 };
constexpr double gains[] = { 0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898 };
constexpr double direct = 0.5362, late = 0.115926, scale = 0.11;

double impulseResponse (int n)
{
    double h = n == 0 ? direct : (n == 1 ? late : 0.0);
    for (int k = 0; k < 6; ++k)
        h += gains[k] * std::pow (poles[k], n);
    return scale * h;
}

// Energy of the impulse response in closed form (geometric sums of the branch products).
double impulseEnergy()
{
    double e = 0.0, g0 = 0.0, g1 = 0.0;
    for (int j = 0; j < 6; ++j)
    {
        for (int k = 0; k < 6; ++k)
            e += gains[j] * gains[k] / (1.0 - poles[j] * poles[k]);
        g0 += gains[j];
        g1 += gains[j] * poles[j];
    }
    e += 2.0 * direct * g0 + 2.0 * late * g1 + direct * direct + late * late;
    return scale * scale * e;
}

// The framework generator's step written out: 48-bit linear congruence, bits 16..47.
struct ReferenceWhite
{
    explicit ReferenceWhite (juce::int64 s) : x ((juce::uint64) s) {}
    double next()
    {
        x = (x * 0x5DEECE66DULL + 11) & 0xFFFFFFFFFFFFULL;
        const auto u = (juce::uint32) (x >> 16);
        return u * std::ldexp (1.0, -32) * 2.0 - 1.0;
    }
    juce::uint64 x;
};

std::vector<float> render (juce::int64 seed, int n, float level = 1.0f)
{
    juce::Random random (seed);
    PinkNoiseFilter pink;
    std::vector<float> out ((size_t) n);
    renderPinkNoise (random, pink, out.data(), n, level);
    return out;
}

double rmsDb (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) n);
}
} // namespace

TEST (PinkNoiseGenerator, IsTheFilterResponseToTheFrameworkWhiteNoise)
{
    const int n = 2000;
    const float level = 0.25f;
    const auto out = render (987654321, n, level);

    ReferenceWhite white (987654321);
    std::vector<double> w ((size_t) n), h ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        w[(size_t) i] = white.next();
        h[(size_t) i] = impulseResponse (i);
    }
    for (int i = 0; i < n; i += 97)
    {
        double y = 0.0;
        for (int m = 0; m <= i; ++m)
            y += h[(size_t) m] * w[(size_t) (i - m)];
        ASSERT_NEAR (out[(size_t) i], level * y, 1.0e-6) << "sample " << i;
    }
}

TEST (PinkNoiseGenerator, LevelAtUnityIsAboutMinus14Dbfs)
{
    // Uniform white noise has variance 1/3: the output RMS is sqrt (energy / 3), -14.25 dBFS.
    // Much of the energy lies below 10 Hz, so a short run reads a tenth of a dB either way.
    const double expected = 10.0 * std::log10 (impulseEnergy() / 3.0);
    EXPECT_NEAR (expected, -14.1, 0.2);

    for (const juce::int64 seed : { 1, 20240101, 77 })
    {
        const auto out = render (seed, 20 * 48000);
        EXPECT_NEAR (rmsDb (out.data(), out.size()), expected, 0.15) << "seed " << seed;
    }

    // A level scales every sample: 0.5 takes 6.02 dB off.
    const auto half = render (5, 48000, 0.5f), full = render (5, 48000);
    EXPECT_NEAR (rmsDb (half.data(), half.size()) - rmsDb (full.data(), full.size()), -6.0206, 1e-4);
}

TEST (PinkNoiseGenerator, HasEqualPowerPerOctave)
{
    // Averaged power spectrum (Hann, 8192 points) of 40 s at 48 kHz, summed per octave.
    const int fftOrder = 13, size = 1 << fftOrder, frames = 480;
    const double fs = 48000.0;
    const auto x = render (31337, size * frames / 2 + size);
    juce::dsp::FFT fft (fftOrder);
    std::vector<double> power ((size_t) (size / 2 + 1), 0.0);
    std::vector<float> buf ((size_t) (2 * size));
    for (int f = 0; f < frames; ++f)
    {
        std::fill (buf.begin(), buf.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            buf[(size_t) i] = x[(size_t) (f * size / 2 + i)]
                              * (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / size));
        fft.performFrequencyOnlyForwardTransform (buf.data(), true);
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) buf[(size_t) k] * buf[(size_t) k];
    }

    auto octaveDb = [&] (double centre)
    {
        const int lo = (int) std::ceil (centre / std::sqrt (2.0) * size / fs);
        const int hi = (int) std::floor (centre * std::sqrt (2.0) * size / fs);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];
        return 10.0 * std::log10 (sum);
    };

    const double ref = octaveDb (1000.0);
    for (const double centre : { 63.0, 125.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0 })
        EXPECT_NEAR (octaveDb (centre), ref, 0.6) << centre << " Hz";
}

TEST (PinkNoiseGenerator, BlockSplitAndLevelDoNotChangeTheSequence)
{
    const int n = 3000;
    const auto whole = render (42, n);

    // Odd blocks, single samples and a muted stretch all continue the same sequence.
    juce::Random random (42);
    PinkNoiseFilter pink;
    std::vector<float> out ((size_t) n);
    int pos = 0;
    for (const int block : { 1, 1, 37, 512, 0, 999 })
    {
        renderPinkNoise (random, pink, out.data() + pos, block, 1.0f);
        pos += block;
    }
    renderPinkNoise (random, pink, out.data() + pos, 200, 0.0f);
    for (int i = pos; i < pos + 200; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);
    pos += 200;
    renderPinkNoise (random, pink, out.data() + pos, n - pos, 1.0f);

    for (int i = 0; i < n; ++i)
    {
        if (i >= pos - 200 && i < pos)
            continue;   // the muted stretch
        ASSERT_EQ (out[(size_t) i], whole[(size_t) i]) << "sample " << i;
    }
}
