/*
 * Tests the scope's signal source: the free function scopeWaveformValue, which maps a waveform
 * index and a phase in radians to a raw value, and ScopeGenerator, which renders amplitude-scaled
 * samples at a sample rate. The table waveCases pins each shape at chosen phases against closed
 * forms. The generator tests check saw direction, sine accuracy, block-split invariance, vibrato
 * and both noises. In each test the seed and fields are set before the first generate call, and
 * state carried between calls (phase, vibrato phase, noise) is read back through getPhase and
 * getVibratoPhase.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "panels/timephase/ScopeGenerator.h"

namespace
{
// Kept in double so the reference forms are exact enough that the 2e-5 tolerance covers only the
// float phase passed to scopeWaveformValue.
constexpr double pi = 3.14159265358979323846;

// One row of waveCases: expected is the raw shape in -1..1, before any amplitude; generate's
// output is half of it at the default amplitude used below.
struct WaveCase
{
    ScopeWaveform waveform;
    double u;        // phase as a fraction of the period
    double expected; // value before the amplitude
};

// Closed forms of each shape at chosen phases.
const WaveCase waveCases[] = {
    { ScopeWaveform::sine, 0.0, 0.0 },
    { ScopeWaveform::sine, 1.0 / 12.0, 0.5 },
    { ScopeWaveform::sine, 0.25, 1.0 },
    { ScopeWaveform::sine, 0.75, -1.0 },
    { ScopeWaveform::square, 0.0, 1.0 },
    { ScopeWaveform::square, 0.49, 1.0 },
    { ScopeWaveform::square, 0.5, -1.0 },
    { ScopeWaveform::square, 0.9, -1.0 },
    { ScopeWaveform::triangle, 0.0, 1.0 },
    { ScopeWaveform::triangle, 0.25, 0.0 },
    { ScopeWaveform::triangle, 0.5, -1.0 },
    { ScopeWaveform::triangle, 0.75, 0.0 },
    // "Saw Up" falls from +1 to -1 over a period, "Saw Down" rises.
    { ScopeWaveform::sawUp, 0.0, 1.0 },
    { ScopeWaveform::sawUp, 0.25, 0.5 },
    { ScopeWaveform::sawUp, 0.5, 0.0 },
    { ScopeWaveform::sawUp, 0.75, -0.5 },
    { ScopeWaveform::sawDown, 0.0, -1.0 },
    { ScopeWaveform::sawDown, 0.25, -0.5 },
    { ScopeWaveform::sawDown, 0.75, 0.5 },
    // Ocean: signed square of the sine, with a ripple 0.25 sin(8p + 0.3 pi) inside 0.2 < u < 0.45.
    { ScopeWaveform::ocean, 1.0 / 12.0, 0.25 },
    { ScopeWaveform::ocean, 0.25, 1.0 + 0.25 * std::sin (0.3 * pi) },
    { ScopeWaveform::ocean, 0.75, -1.0 },
    // Volcano: (rise + decay + tremor + burst) / 1.5 * 2 - 1.
    { ScopeWaveform::volcano, 0.0, -1.0 },
    { ScopeWaveform::volcano, 0.1, (0.1 / 0.15) / 1.5 * 2.0 - 1.0 },
    { ScopeWaveform::volcano, 0.18, (std::exp (-4.5 * 0.03 / 0.75) + 0.35 * std::sin (6.0 * 0.18 * 2.0 * pi)) / 1.5 * 2.0 - 1.0 },
    { ScopeWaveform::volcano, 0.5, std::exp (-4.5 * 0.35 / 0.75) / 1.5 * 2.0 - 1.0 },
    { ScopeWaveform::volcano, 0.95, 0.08 * std::sin (11.0 * 0.95 * 2.0 * pi + 1.2) / 1.5 * 2.0 - 1.0 },
    // Mountain at phase 0: only the harmonics' fixed offsets h * 0.31415 pi remain.
    { ScopeWaveform::mountain, 0.0, 0.5 * std::sin (0.31415 * pi) + 0.3 * std::sin (2 * 0.31415 * pi)
                                    + 0.2 * std::sin (3 * 0.31415 * pi) + 0.12 * std::sin (5 * 0.31415 * pi)
                                    + 0.07 * std::sin (7 * 0.31415 * pi) + 0.04 * std::sin (11 * 0.31415 * pi) },
    // Mountain at a quarter period: each harmonic h at h pi / 2 plus its offset, and the two ripples.
    { ScopeWaveform::mountain, 0.25, 0.5 * std::sin (0.5 * pi + 0.31415 * pi) + 0.3 * std::sin (pi + 2 * 0.31415 * pi)
                                     + 0.2 * std::sin (1.5 * pi + 3 * 0.31415 * pi) + 0.12 * std::sin (2.5 * pi + 5 * 0.31415 * pi)
                                     + 0.07 * std::sin (3.5 * pi + 7 * 0.31415 * pi) + 0.04 * std::sin (5.5 * pi + 11 * 0.31415 * pi)
                                     + 0.01 * std::sin (41.3 * 0.5 * pi) + 0.018 * std::sin (23.7 * 0.5 * pi) },
};

// Sets the seed before the waveform and renders n samples in a single call at 48 kHz, so two calls
// with the same seed give the same sequence as a reference.
std::vector<float> renderNoise (ScopeWaveform waveform, juce::int64 seed, int n)
{
    ScopeGenerator gen;
    gen.setNoiseSeed (seed);
    gen.waveform = static_cast<int> (waveform);
    std::vector<float> out (static_cast<size_t> (n));
    gen.generate (out.data(), n, 48000.0);
    return out;
}
} // namespace

TEST (ScopeGenerator, WaveformValuesAtKnownPhases)
{
    for (const auto& c : waveCases)
    {
        // The fraction u becomes radians; for example u = 1/12 gives p = pi/6, where the sine is
        // 0.5.
        const float p = static_cast<float> (c.u * 2.0 * pi);
        EXPECT_NEAR (scopeWaveformValue (static_cast<int> (c.waveform), p), c.expected, 2e-5)
            << "waveform " << static_cast<int> (c.waveform) << " at u = " << c.u;
    }
}

TEST (ScopeGenerator, UnknownWaveformAndNoiseIndicesGiveSilenceFromTheTable)
{
    // Each index here, negative or far past the last shape, must give exactly 0.
    for (int w : { -1, 5, 6, 10, 99 })
        EXPECT_EQ (scopeWaveformValue (w, 1.0f), 0.0f) << w;
}

TEST (ScopeGenerator, SawDirectionsAfterTheAmplitude)
{
    // 12 kHz at 48 kHz steps the phase by a quarter period per sample.
    struct Case { ScopeWaveform waveform; float expected[4]; };
    // Half the raw saw: sawUp at u = 0 is 1.0 raw, 0.5 out; at u = 0.25 it is 0.5 raw, 0.25 out.
    const Case cases[] = { { ScopeWaveform::sawUp,   {  0.5f,  0.25f, 0.0f, -0.25f } },
                           { ScopeWaveform::sawDown, { -0.5f, -0.25f, 0.0f,  0.25f } } };

    for (const auto& c : cases)
    {
        ScopeGenerator gen;
        gen.waveform = static_cast<int> (c.waveform);
        gen.frequency = 12000.0f;
        float out[8];
        gen.generate (out, 8, 48000.0);
        // Samples 4 to 7 repeat the pattern, so the phase must wrap cleanly after four quarter
        // steps.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR (out[i], c.expected[i % 4], 1e-5) << static_cast<int> (c.waveform) << " sample " << i;
    }
}

TEST (ScopeGenerator, SawUpFallsAndSawDownRisesWithinEachPeriod)
{
    // sign turns each shape's regular step positive (sawUp falls, so -1), leaving only the wraps
    // negative.
    for (auto [waveform, sign] : { std::pair { ScopeWaveform::sawUp, -1.0f }, std::pair { ScopeWaveform::sawDown, 1.0f } })
    {
        ScopeGenerator gen;
        gen.waveform = static_cast<int> (waveform);
        gen.frequency = 1000.0f;
        std::vector<float> out (480);
        gen.generate (out.data(), 480, 48000.0);

        int jumps = 0;
        for (size_t i = 1; i < out.size(); ++i)
        {
            // 1 kHz at 48 kHz gives 48 samples per period, so the full swing of 1.0 (from -0.5 to
            // 0.5) advances by 1/48 per sample.
            const float step = (out[i] - out[i - 1]) * sign;
            if (step < 0.0f)
            {
                ++jumps;
                // A wrap spans the full swing less one regular step, 1 - 1/48 ≈ 0.979, which lies
                // inside the 0.03 tolerance.
                EXPECT_NEAR (std::abs (out[i] - out[i - 1]), 1.0f, 0.03f); // the jump back spans the full 1.0
            }
            else
                EXPECT_NEAR (step, 1.0f / 48.0f, 1e-4);
        }
        // With the first period starting at sample 0, wraps fall at samples 48, 96, ..., 432: nine
        // of them in 480 samples.
        EXPECT_EQ (jumps, 9); // ten periods, nine wraps inside the buffer
        EXPECT_LE (*std::max_element (out.begin(), out.end()), 0.5f);
        EXPECT_GE (*std::min_element (out.begin(), out.end()), -0.5f);
    }
}

TEST (ScopeGenerator, SineMatchesClosedFormAtCommonRates)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        ScopeGenerator gen;
        gen.frequency = 997.0f;
        std::vector<float> out (2000);
        gen.generate (out.data(), 2000, sr);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5 * std::sin (2.0 * pi * 997.0 * static_cast<double> (i) / sr), 2e-4) << sr << " " << i;
    }
}

TEST (ScopeGenerator, BlockSplitDoesNotChangeTheSignal)
{
    // Fixed shapes and both noises, with vibrato on, so phase, vibrato phase and noise state must
    // all carry across calls.
    for (auto waveform : { ScopeWaveform::sine, ScopeWaveform::mountain, ScopeWaveform::whiteNoise, ScopeWaveform::pinkNoise })
    {
        auto render = [waveform] (int blockSize)
        {
            ScopeGenerator gen;
            gen.setNoiseSeed (1234);
            gen.waveform = static_cast<int> (waveform);
            gen.frequency = 440.0f;
            gen.vibratoOn = true;
            std::vector<float> out (1000);
            // The last block is cut short so it never runs past 1000; blocks of 333 end with a
            // block of 1.
            for (int pos = 0; pos < 1000; pos += blockSize)
                gen.generate (out.data() + pos, std::min (blockSize, 1000 - pos), 44100.0);
            return out;
        };

        const auto whole = render (1000);
        for (int blockSize : { 1, 7, 333 })
            EXPECT_EQ (render (blockSize), whole) << static_cast<int> (waveform) << " in blocks of " << blockSize;
    }
}

TEST (ScopeGenerator, VibratoModulatesTheFrequencyByHalfAPercentAtFiveHz)
{
    constexpr double sr = 48000.0, f = 1000.0;
    constexpr int n = 4800; // a quarter of the vibrato period

    ScopeGenerator gen;
    gen.frequency = static_cast<float> (f);
    gen.vibratoOn = true;
    std::vector<float> out (n);
    gen.generate (out.data(), n, sr);

    // Reference: the phase sums the per-sample increments f (1 + 0.005 sin(2 pi 5 k / sr)) 2 pi / sr.
    double phase = 0.0;
    for (int k = 0; k < n; ++k)
        phase += 2.0 * pi * f * (1.0 + 0.005 * std::sin (2.0 * pi * 5.0 * k / sr)) / sr;

    const double expected = std::fmod (phase, 2.0 * pi);
    // The wrapped difference: min (diff, 2 pi - diff) treats phases just below 2 pi and just above
    // 0 as close.
    double diff = std::abs (gen.getPhase() - expected);
    diff = std::min (diff, 2.0 * pi - diff);
    EXPECT_LT (diff, 5e-3);
    // After 4800 samples at 48 kHz the 5 Hz vibrato phase is 2 pi * 5 * 0.1 = pi.
    EXPECT_NEAR (gen.getVibratoPhase(), std::fmod (2.0 * pi * 5.0 * n / sr, 2.0 * pi), 1e-3);

    // Without vibrato the drift from the plain sine is clearly larger than the tolerance above.
    const double plain = std::fmod (2.0 * pi * f * n / sr, 2.0 * pi);
    double drift = std::abs (expected - plain);
    // A drift over 0.1 rad shows the 5e-3 check above would fail if the vibrato were missing.
    EXPECT_GT (std::min (drift, 2.0 * pi - drift), 0.1);
}

TEST (ScopeGenerator, VibratoPhaseHoldsWhileVibratoIsOff)
{
    ScopeGenerator gen;
    gen.vibratoOn = true;
    float out[100];
    gen.generate (out, 100, 48000.0);
    const float held = gen.getVibratoPhase();
    // Being above zero proves the first call advanced it, so the equality below shows a hold
    // rather than a phase that never moved.
    EXPECT_GT (held, 0.0f);

    gen.vibratoOn = false;
    gen.generate (out, 100, 48000.0);
    EXPECT_EQ (gen.getVibratoPhase(), held);
}

TEST (ScopeGenerator, WhiteNoiseIsUniformFromTheFrameworkGenerator)
{
    const auto out = renderNoise (ScopeWaveform::whiteNoise, 42, 48000);

    juce::Random reference (42);
    double sum = 0.0, sumSquares = 0.0;
    for (float v : out)
    {
        // Exact equality: one nextDouble draw per sample, in order, from a juce::Random seeded
        // like the generator, mapped to 0.5 * (2x - 1).
        ASSERT_EQ (v, 0.5f * static_cast<float> (2.0 * reference.nextDouble() - 1.0));
        ASSERT_GE (v, -0.5f);
        ASSERT_LT (v, 0.5f);
        sum += v;
        sumSquares += static_cast<double> (v) * v;
    }
    EXPECT_NEAR (sum / 48000.0, 0.0, 0.01);
    // Uniform noise over -0.5..0.5 has RMS 0.5 / sqrt 3 ≈ 0.289.
    EXPECT_NEAR (std::sqrt (sumSquares / 48000.0), 0.5 / std::sqrt (3.0), 0.005);

    // The phase advances under the noise.
    ScopeGenerator gen;
    gen.waveform = static_cast<int> (ScopeWaveform::whiteNoise);
    float scratchSamples[10];
    gen.generate (scratchSamples, 10, 48000.0);
    // Ten samples at 1 kHz and 48 kHz advance the phase by 10 * 1000 * 2 pi / 48000 ≈ 1.309 rad.
    EXPECT_NEAR (gen.getPhase(), 10.0f * 1000.0f * 6.2831855f / 48000.0f, 1e-5);
}

TEST (ScopeGenerator, PinkNoiseRunsItsOwnKellettFilter)
{
    // Seeded like the engine's reference measurement, whose pink noise has an
    // RMS of -14.146 dBFS; the generator's amplitude of 0.5 takes 6.02 dB off.
    const auto out = renderNoise (ScopeWaveform::pinkNoise, 20240101, 96000);

    double sumSquares = 0.0;
    for (float v : out)
        sumSquares += static_cast<double> (v) * v;
    // The expected level is -14.146 - 6.02 ≈ -20.17 dBFS.
    EXPECT_NEAR (20.0 * std::log10 (std::sqrt (sumSquares / 96000.0)), -14.146 - 20.0 * std::log10 (2.0), 0.01);

    // Its filter and noise state are its own: another generator running in
    // between does not change its sequence.
    ScopeGenerator a, other;
    a.setNoiseSeed (7);
    a.waveform = other.waveform = static_cast<int> (ScopeWaveform::pinkNoise);
    std::vector<float> interleaved (500), scratch (500);
    a.generate (interleaved.data(), 250, 48000.0);
    // other renders 500 samples between a's two halves; a's second half must still match an
    // uninterrupted seed-7 render.
    other.generate (scratch.data(), 500, 48000.0);
    a.generate (interleaved.data() + 250, 250, 48000.0);
    EXPECT_EQ (interleaved, renderNoise (ScopeWaveform::pinkNoise, 7, 500));
}
