#include "core/SpectrumAnalyser.h"
#include "support/Polling.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
std::vector<float> binSine (int n, int bin, int length, float amplitude = 1.0f)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * bin * i / n);
    return s;
}

// Level of a bin-centred sine of amplitude 1: the symmetric Hann window's mean (N-1)/2N
// times its gain 1 / sqrt(2 mean w^2), mean w^2 = 3(N-1)/8N.
double binCentredSineDb (int n)
{
    const double meanW = (n - 1.0) / (2.0 * n), meanW2 = 3.0 * (n - 1.0) / (8.0 * n);
    return 20.0 * std::log10 (meanW / std::sqrt (2.0 * meanW2));
}
} // namespace

TEST (SpectrumAnalyser, SizeIsRoundedUpToAPowerOfTwo)
{
    EXPECT_EQ (SpectrumAnalyser (16384).getFftSize(), 16384);
    EXPECT_EQ (SpectrumAnalyser (10000).getFftSize(), 16384);
    EXPECT_EQ (SpectrumAnalyser (1000).getFftSize(), 1024);
}

TEST (SpectrumAnalyser, PublishesOnceTheRingIsFullWhateverTheBlockSplit)
{
    const int n = 4096, bin = 100;
    const auto signal = binSine (n, bin, n);
    for (const int block : { n, 1, 37, 512 })
    {
        SpectrumAnalyser a (n);
        std::vector<float> spectrum;
        int pushed = 0;
        for (; pushed + block < n; pushed += block)
            a.pushSamples (signal.data() + pushed, block);
        EXPECT_FALSE (a.getLatest (spectrum)) << block;
        a.pushSamples (signal.data() + pushed, n - pushed);
        ASSERT_TRUE (a.getLatest (spectrum)) << block;
        ASSERT_EQ ((int) spectrum.size(), n / 2 + 1);
        EXPECT_NEAR (spectrum[(size_t) bin], binCentredSineDb (n), 0.01) << block;
    }
}

TEST (SpectrumAnalyser, ALongPushUsesOnlyItsNewestSamples)
{
    const int n = 1024;
    SpectrumAnalyser a (n);
    auto block = binSine (n, 50, 3 * n, 0.5f);
    std::fill (block.begin(), block.begin() + 2 * n, 1.0f);   // overwritten by the last N
    a.pushSamples (block.data(), (int) block.size());
    std::vector<float> spectrum;
    ASSERT_TRUE (a.getLatest (spectrum));
    EXPECT_NEAR (spectrum[50], binCentredSineDb (n) + 20.0 * std::log10 (0.5), 0.01);
    EXPECT_LT (spectrum[0], -100.0f);
}

TEST (SpectrumAnalyser, SilenceReadsTheFloorAndAResetForgetsEverything)
{
    const int n = 1024;
    SpectrumAnalyser a (n);
    std::vector<float> silence ((size_t) n, 0.0f), spectrum;
    a.pushSamples (silence.data(), n);
    ASSERT_TRUE (a.getLatest (spectrum));
    EXPECT_FLOAT_EQ (spectrum[10], -200.0f);

    a.reset();
    spectrum.assign (3, 1.0f);
    EXPECT_FALSE (a.getLatest (spectrum));
    EXPECT_EQ (spectrum.size(), 3u);   // left alone

    // After a reset the ring starts empty again: N - 1 samples publish nothing.
    const auto s = binSine (n, 20, n);
    a.pushSamples (s.data(), n - 1);
    EXPECT_FALSE (a.getLatest (spectrum));
    a.pushSamples (s.data() + n - 1, 1);
    EXPECT_TRUE (a.getLatest (spectrum));
}

// One thread pushes as an audio callback does, another resets (as AudioEngine::start does)
// and reads. Every frame is an impulse of a different height, whose spectrum is flat: a
// spectrum that mixes two publications shows two levels.
TEST (SpectrumAnalyser, ReadersNeverSeeAHalfWrittenSpectrumWhileResetsAndPushesRace)
{
    const int n = 2048;
    SpectrumAnalyser a (n);
    std::atomic<bool> stop { false };
    
    std::thread pusher ([&]
    {
        std::vector<float> frame ((size_t) n, 0.0f);
        for (int i = 0; ! stop; ++i)
        {
            const int h = 1 + i % 50;
            frame[(size_t) (n / 2)] = (float) h;
            a.pushSamples (frame.data(), n);
        }
    });

    // As many reads as it takes, however slowly the pusher runs; the bound only ends a hang.
    std::vector<float> spectrum;
    int reads = 0, torn = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (velq::test::hungAfterSeconds);
    while (reads < 300 && std::chrono::steady_clock::now() < deadline)
    {
        if (a.getLatest (spectrum))
        {
            ++reads;
            const auto [lo, hi] = std::minmax_element (spectrum.begin(), spectrum.end());
            if (*hi - *lo > 0.01f)
                ++torn;
            // Reset after every seventh read, so resets race pushes without starving them.
            if (reads % 7 == 0)
                a.reset();
        }
    }
    stop = true;
    pusher.join();

    EXPECT_GE (reads, 300);
    EXPECT_EQ (torn, 0);
}

// A reader that must not count one spectrum twice (an average over ticks) takes each
// publication once, and a reset makes it wait for a spectrum of new samples.
TEST (SpectrumAnalyser, NewSpectrumIsTakenOncePerPublication)
{
    const int n = 1024;
    SpectrumAnalyser a (n);
    const auto loud = binSine (n, 40, n), quiet = binSine (n, 40, n, 0.1f);
    std::vector<float> spectrum;
    juce::uint32 seen = 0;

    EXPECT_FALSE (a.getNewSpectrum (spectrum, seen));
    a.pushSamples (loud.data(), n);
    ASSERT_TRUE (a.getNewSpectrum (spectrum, seen));
    EXPECT_NEAR (spectrum[40], binCentredSineDb (n), 0.01);
    const auto first = seen;

    spectrum.assign (3, 1.0f);
    EXPECT_FALSE (a.getNewSpectrum (spectrum, seen));
    EXPECT_EQ (spectrum.size(), 3u);
    EXPECT_EQ (seen, first);

    // Two publications between reads: the newer one is taken, once.
    a.pushSamples (loud.data(), n);
    a.pushSamples (quiet.data(), n);
    ASSERT_TRUE (a.getNewSpectrum (spectrum, seen));
    EXPECT_NEAR (spectrum[40], binCentredSineDb (n) - 20.0, 0.01);
    EXPECT_FALSE (a.getNewSpectrum (spectrum, seen));

    a.reset();
    EXPECT_FALSE (a.getNewSpectrum (spectrum, seen));
    a.pushSamples (loud.data(), n - 1);
    EXPECT_FALSE (a.getNewSpectrum (spectrum, seen));
    a.pushSamples (loud.data(), 1);
    EXPECT_TRUE (a.getNewSpectrum (spectrum, seen));
    EXPECT_TRUE (a.getLatest (spectrum));   // getLatest still copies the same one again
}

namespace
{
/** Band levels of the analyser's spectrum of the newest N samples of a signal. */
std::vector<float> bandLevelsOf (const std::vector<float>& signal, int n, float widthOctaves)
{
    SpectrumAnalyser a (n);
    a.pushSamples (signal.data(), (int) signal.size());
    std::vector<float> spectrum;
    std::vector<double> scratch;
    EXPECT_TRUE (a.getLatest (spectrum));
    SpectrumAnalyser::toBandLevels (spectrum, widthOctaves, scratch);
    return spectrum;
}

constexpr float widths[] = { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f };
} // namespace

// A tone of known RMS level, wherever it falls between bins, reads that level (the highest
// band level near it) within 0.1 dB at every smoothing and unsmoothed; a mean over the band
// would read it 13 to 20 dB low.
TEST (SpectrumAnalyserBandLevels, AToneReadsItsLevelAtEverySmoothing)
{
    struct Case { double fs; double hz; float dbfs; };
    const Case cases[] = { { 48000.0, 1000.0, -26.0f }, { 48000.0, 1000.0, -6.0f }, { 44100.0, 1000.0, -35.0f },
                           { 48000.0, 3150.7, -20.0f }, { 96000.0, 997.0, -12.0f } };
    const int n = 16384;
    for (const auto& c : cases)
    {
        const double amplitude = std::sqrt (2.0) * std::pow (10.0, c.dbfs / 20.0);
        std::vector<float> tone ((size_t) n);
        for (int i = 0; i < n; ++i)
            tone[(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * c.hz * i / c.fs + 0.3));
        for (const float width : widths)
        {
            const auto levels = bandLevelsOf (tone, n, width);
            const double binHz = c.fs / n;
            const auto near = (size_t) std::lround (c.hz / binHz);
            const float highest = *std::max_element (levels.begin() + (long) near - 8, levels.begin() + (long) near + 9);
            EXPECT_NEAR (highest, c.dbfs, 0.1) << c.fs << " Hz, " << c.hz << " Hz tone, width " << width;
        }
    }
}

// Noise whose power density falls as 1/f (built in the frequency domain, so its spectrum is
// known exactly) reads one level in every fractional-octave band: its density c / f summed over
// a band of w octaves is c w ln 2, whatever the band's centre.
TEST (SpectrumAnalyserBandLevels, PinkNoiseReadsTheSameLevelInEveryBand)
{
    const double fs = 48000.0;
    constexpr int order = 17, m = 1 << order, n = 16384;
    juce::Random random (59);
    std::vector<float> buffer ((size_t) 2 * m, 0.0f);
    for (int j = 4; j < m / 2; ++j)
    {
        const double f = j * fs / m, power = 1.0 / f;   // a_j^2 / 2, before scaling
        const double a = std::sqrt (2.0 * power), phase = random.nextDouble() * 2.0 * M_PI;
        buffer[(size_t) 2 * j] = (float) (a * std::cos (phase));
        buffer[(size_t) 2 * j + 1] = (float) (a * std::sin (phase));
    }
    juce::dsp::FFT fft (order);
    fft.performRealOnlyInverseTransform (buffer.data());

    // Scaled to a known total, so the transform's own scaling drops out.
    double total = 0.0, wanted = 0.0;
    for (int i = 0; i < m; ++i)
        total += (double) buffer[(size_t) i] * buffer[(size_t) i] / m;
    for (int j = 4; j < m / 2; ++j)
        wanted += 1.0 / (j * fs / m);
    const double target = 0.01;   // -20 dBFS in all
    for (int i = 0; i < m; ++i)
        buffer[(size_t) i] = (float) (buffer[(size_t) i] * std::sqrt (target / total));
    // Each component's power 1 / f over its spacing fs / m, scaled: the density is c / f.
    const double c = target / wanted / (fs / m);

    for (const float width : { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f })
    {
        // Power mean over frames across the periodic signal.
        std::vector<double> mean ((size_t) n / 2 + 1, 0.0);
        int frames = 0;
        for (int start = 0; start + n <= m; start += n / 4, ++frames)
        {
            const std::vector<float> frame (buffer.begin() + start, buffer.begin() + start + n);
            const auto levels = bandLevelsOf (frame, n, width);
            for (size_t k = 0; k < mean.size(); ++k)
                mean[k] += std::pow (10.0, levels[k] / 10.0);
        }
        const double expected = 10.0 * std::log10 (c * width * std::log (2.0));
        // Where the band holds a bin or more at 1/24 octave, and more at the wider ones.
        for (const double hz : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 })
        {
            if (hz * width < 3.0 * fs / n)
                continue;
            const auto k = (size_t) std::lround (hz / (fs / n));
            EXPECT_NEAR (10.0 * std::log10 (mean[k] / frames), expected, 1.0) << hz << " Hz, width " << width;
        }
    }
}
