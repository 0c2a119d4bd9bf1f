#include "core/CrossoverChain.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = d (gen);
    return x;
}

CrossoverSettings sampleSettings (int numBands)
{
    CrossoverSettings s { 80.0f, 48, 1, 6000.0f, 24, 0, {} };
    for (int i = 0; i < numBands; ++i)
        s.bands.push_back ({ 200.0f * (float) (i + 1), 3.0f - 2.0f * (float) i, 1.5f });
    return s;
}

void expectSameStates (const CrossoverChain::Section& a, const CrossoverChain::Section& b)
{
    EXPECT_EQ (a.x1, b.x1);
    EXPECT_EQ (a.x2, b.x2);
    EXPECT_EQ (a.y1, b.y1);
    EXPECT_EQ (a.y2, b.y2);
}

bool atRest (const CrossoverChain::Section& s) { return s.atRest(); }
} // namespace

TEST (CrossoverChain, TheBandsThatRemainCarryOnWhileTheCascadesStartFromRest)
{
    CrossoverChain running (sampleSettings (3), 48000.0);
    auto x = noise (4096, 7);
    running.process (x.data(), (int) x.size());
    ASSERT_FALSE (atRest (running.getBands()[2]));

    // The last of three bands removed: the first two keep their states.
    CrossoverChain fewer (sampleSettings (2), 48000.0);
    fewer.continueFrom (running);
    for (size_t i = 0; i < 2; ++i)
        expectSameStates (fewer.getBands()[i], running.getBands()[i]);
    for (int i = 0; i < fewer.getNumHighPass(); ++i)
        EXPECT_TRUE (atRest (fewer.getHighPass (i)));
    for (int i = 0; i < fewer.getNumLowPass(); ++i)
        EXPECT_TRUE (atRest (fewer.getLowPass (i)));

    // A band added: a new section from rest after the carried ones.
    CrossoverChain more (sampleSettings (4), 48000.0);
    more.continueFrom (running);
    for (size_t i = 0; i < 3; ++i)
        expectSameStates (more.getBands()[i], running.getBands()[i]);
    EXPECT_TRUE (atRest (more.getBands()[3]));
}

TEST (CrossoverChain, ProcessingIsTheSameWhateverTheBlockSplit)
{
    const auto x = noise (6000, 11);
    CrossoverChain whole (sampleSettings (2), 44100.0);
    auto expected = x;
    whole.process (expected.data(), (int) expected.size());

    for (const int block : { 1, 7, 512 })
    {
        CrossoverChain chain (sampleSettings (2), 44100.0);
        auto y = x;
        for (int i = 0; i < (int) y.size(); i += block)
            chain.process (y.data() + i, std::min (block, (int) y.size() - i));
        EXPECT_EQ (y, expected) << block;
    }
}

// The magnitude reads the designed sections themselves: a 0 dB band and a chain without
// filters are exactly flat, and a band section at its centre gives its gain.
TEST (CrossoverChain, MagnitudeReadsTheDesignedSections)
{
    CrossoverSettings flat;
    flat.bands.push_back ({ 1000.0f, 0.0f, 2.0f });
    const CrossoverChain none (flat, 48000.0);
    for (const double f : { 20.0, 1000.0, 23999.0 })
        EXPECT_EQ (none.magnitudeDb (f), 0.0);
    EXPECT_TRUE (none.getBands()[0].design.isIdentity());

    CrossoverSettings peak;
    peak.bands.push_back ({ 1000.0f, 6.0f, 2.0f });
    EXPECT_NEAR (CrossoverChain (peak, 48000.0).magnitudeDb (1000.0), 6.0, 1.0e-4);
}

// Near 0 Hz the high-pass numerator nearly cancels; the sine form keeps the digits that the
// textbook cosine form loses. Reference: the transfer function in long double.
TEST (CrossoverChain, MagnitudeKeepsItsPrecisionAtLowFrequencies)
{
    CrossoverSettings s;
    s.hpfHz = 20.0f;
    s.hpfSlope = 48;
    s.hpfType = 0;
    const double fs = 96000.0;
    const CrossoverChain chain (s, fs);
    for (const double f : { 2.0, 10.0, 20.0, 200.0 })
    {
        long double power = 1.0L;
        const auto z = std::polar (1.0L, -2.0L * 3.14159265358979323846264L * (long double) f / (long double) fs);
        for (int i = 0; i < chain.getNumHighPass(); ++i)
        {
            const auto& b = chain.getHighPass (i).design;
            const auto num = (long double) b.b0 + (long double) b.b1 * z + (long double) b.b2 * z * z;
            const auto den = 1.0L + (long double) b.a1 * z + (long double) b.a2 * z * z;
            power *= std::norm (num / den);
        }
        EXPECT_NEAR (chain.magnitudeDb (f), (double) (10.0L * std::log10 (power)), 1.0e-6) << f;
    }
}
