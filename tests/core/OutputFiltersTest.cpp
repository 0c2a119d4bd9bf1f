/*
 * Tests the biquad design helpers of OutputFilters against closed-form results. A local helper
 * evaluates a section's transfer function on the unit circle. The tests use it to check corner
 * levels, peak gains, the Q tables of each filter family and the section count per slope. Further
 * tests run Biquad::process over different block splits to check that state carries across calls.
 * They also sweep every reachable setting at several rates for finite coefficients and poles
 * inside the unit circle. The last test checks which designs collapse to identity when the corner
 * is at or beyond the rate's limit, or when an input is zero or NaN.
 */
#include "core/OutputFilters.h"
#include "core/LevelHelpers.h"
#include "support/FilterChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Magnitude in dB of a section at f, from its transfer function on the unit circle.
double magnitudeDb (const Biquad& s, double f, double fs)
{
    // z^-1 = e^(-j 2 pi f / fs). The numerator and denominator are polynomials in it, with the
    // leading denominator coefficient taken as 1.
    const auto z1 = std::polar (1.0, -2.0 * M_PI * f / fs);
    const auto num = (double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z1 * z1;
    const auto den = 1.0 + (double) s.a1 * z1 + (double) s.a2 * z1 * z1;
    // For example, |H| = 1/sqrt 2 gives -3.0103 dB.
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace

TEST (OutputFilters, SectionCountFollowsTheSlope)
{
    // Each section adds 12 dB per octave, so 24 gives 2 and 48 gives 4. The rows show that slopes
    // of 12 or less, including 0, still get one section, and that 60 is held at 4.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 6, 1 }, { 12, 1 }, { 24, 2 }, { 36, 3 }, { 48, 4 }, { 60, 4 } };
    for (const auto& [slope, count] : cases)
        EXPECT_EQ (OutputFilters::sectionCount (slope), count) << slope;
}

TEST (OutputFilters, LinkwitzRileyIsTheSquareOfAButterworthOfHalfTheOrder)
{
    // Butterworth of order n: one section of Q 1 / (2 cos phi_k) per conjugate pole pair,
    // phi_k = pi/2 - (2k+1) pi / (2n), plus a real pole for odd n. Squared: each pair twice,
    // and the real pole twice = one section of Q 0.5.
    for (int n = 1; n <= 4; ++n)
    {
        std::vector<double> expected;
        // Odd order: the real pole, squared, becomes a section of Q 0.5. So n = 3 expects {0.5, 1,
        // 1}, since phi_0 = pi/3 gives Q = 1.
        if (n % 2 == 1)
            expected.push_back (0.5);
        for (int k = 0; k < n / 2; ++k)
        {
            // For n = 2, phi_0 = pi/4, so Q = 1 / (2 cos(pi/4)) = 0.7071, pushed twice for the
            // squared pair.
            const double q = 1.0 / (2.0 * std::cos (M_PI / 2.0 - (2 * k + 1) * M_PI / (2.0 * n)));
            expected.push_back (q);
            expected.push_back (q);
        }
        std::vector<double> got;
        for (int i = 0; i < n; ++i)
            got.push_back (OutputFilters::sectionQ (0, i, n));
        // Both lists are sorted because only the set of Qs is compared, not the order in which
        // sectionQ hands them out.
        std::sort (expected.begin(), expected.end());
        std::sort (got.begin(), got.end());
        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR (got[i], expected[i], 1.0e-4) << "n " << n;
    }
}

TEST (OutputFilters, ButterworthAndBesselQsFollowTheirTables)
{
    // One Butterworth section is the second-order Butterworth, with Q = 1/sqrt 2.
    EXPECT_NEAR (OutputFilters::sectionQ (1, 0, 1), std::sqrt (0.5), 1.0e-6);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (OutputFilters::sectionQ (1, i, 4), 1.0 / (2.0 * std::cos ((2 * i + 1) * M_PI / 16.0)), 1.0e-5);
    // The index order is part of what is tested: the lowest Q comes first.
    EXPECT_LT (OutputFilters::sectionQ (1, 0, 4), OutputFilters::sectionQ (1, 3, 4));
    EXPECT_FLOAT_EQ (OutputFilters::sectionQ (2, 0, 2), 0.5219f);
    EXPECT_FLOAT_EQ (OutputFilters::sectionQ (2, 1, 2), 0.8055f);
    EXPECT_FLOAT_EQ (OutputFilters::sectionQ (7, 1, 2), 0.8055f);   // unknown codes are Bessel
}

TEST (OutputFilters, EveryCascadeHasItsCornerLevelAtEveryRate)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int type : { 0, 1 })
            for (int n = 1; n <= 4; ++n)
                for (const bool highPass : { true, false })
                {
                    // Levels in dB add across a cascade, so db is the whole filter's response at
                    // the 2 kHz corner.
                    double db = 0.0;
                    for (int i = 0; i < n; ++i)
                    {
                        Biquad s;
                        OutputFilters::designHighLowPass (s, 2000.0f, OutputFilters::sectionQ (type, i, n), fs, highPass);
                        db += magnitudeDb (s, 2000.0, fs);
                    }
                    // Type 0 must be at half amplitude (-6.02 dB) at the corner and type 1 at
                    // -3.01 dB. This holds for every order and rate, and for high-pass and
                    // low-pass alike.
                    EXPECT_NEAR (db, type == 0 ? -6.0206 : -3.0103, 0.005) << fs << " " << type << " " << n;
                }
}

TEST (OutputFilters, PeakingSectionGivesItsGainAtTheCentreAndIdentityBelowTheThreshold)
{
    Biquad s;
    OutputFilters::designPeaking (s, 1000.0f, 6.0f, 1.41f, 48000.0);
    EXPECT_NEAR (magnitudeDb (s, 1000.0, 48000.0), 6.0, 0.001);
    EXPECT_NEAR (magnitudeDb (s, 20.0, 48000.0), 0.0, 0.01);

    // A 0.04 dB request gives identity while -0.05 dB does not, so the gain below which the band
    // is left out lies between those two magnitudes.
    OutputFilters::designPeaking (s, 1000.0f, 0.04f, 1.41f, 48000.0);
    EXPECT_TRUE (s.isIdentity());
    OutputFilters::designPeaking (s, 1000.0f, -0.05f, 1.41f, 48000.0);
    EXPECT_FALSE (s.isIdentity());
}

TEST (OutputFilters, ProcessingMatchesTheTransferFunctionWhateverTheBlockSplit)
{
    Biquad design;
    // A 500 Hz high-pass fed a sine at its own corner frequency, so the output must sit at -3.01
    // dB.
    OutputFilters::designHighLowPass (design, 500.0f, 0.7071f, 48000.0, true);
    const int length = 48000;
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * M_PI * 500.0 * i / 48000.0);

    // The blocks are the whole signal, single samples, 7 (which does not divide 48000) and 512.
    // They show the section keeps its state between calls; std::min shortens the final block.
    for (const int block : { length, 1, 7, 512 })
    {
        // A fresh copy for each split, so no state from the previous run carries over.
        Biquad s = design;
        auto y = x;
        for (int i = 0; i < length; i += block)
            s.process (y.data() + i, std::min (block, length - i));
        double e = 0.0;
        // Only the second half is measured, after the start-up transient has died away.
        for (int i = length / 2; i < length; ++i)
            e += (double) y[(size_t) i] * y[(size_t) i];
        // The mean square is doubled because a unit sine has mean square 1/2, so 0 dB would mean
        // an unchanged sine.
        EXPECT_NEAR (10.0 * std::log10 (e / (length / 2) * 2.0), -3.0103, 0.01) << block;
    }
}

namespace
{
bool isFiniteSection (const Biquad& s)
{
    return std::isfinite (s.b0) && std::isfinite (s.b1) && std::isfinite (s.b2) && std::isfinite (s.a1) && std::isfinite (s.a2);
}
} // namespace

// Every setting the screens can reach, at every device rate, below and above Nyquist:
// the graphic-EQ bands (+-12 dB), the high-pass (1 to 1000 Hz) and low-pass (10 Hz to 20 kHz)
// of every family and slope, and parametric bands of 20 Hz to 20 kHz, Q 0.3 to 10, +-12 dB.
TEST (OutputFilters, EveryDesignIsStableAtEveryDeviceRate)
{
    const auto eqCentres = bandCentreFrequencies (OutputFilters::numEqBands);
    // The corners reach past the usable range. 15670 and 15690 Hz straddle the 32 kHz limit of
    // 15.68 kHz, and 22050, 24000 and 30000 Hz reach or exceed Nyquist at the lower rates.
    const float corners[] = { 1.0f, 10.0f, 20.0f, 100.0f, 1000.0f, 5000.0f, 10000.0f, 15000.0f,
                              15670.0f, 15690.0f, 16000.0f, 19990.0f, 20000.0f, 22050.0f, 24000.0f, 30000.0f };
    for (const double fs : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        const auto check = [] (const Biquad& s, const char* what, float hz)
        {
            EXPECT_TRUE (isFiniteSection (s)) << what << " at " << hz << " Hz";
            // A pole radius below 1 means the recursion decays instead of growing.
            EXPECT_LT (velq::test::poleRadius (s.a1, s.a2), 1.0) << what << " at " << hz << " Hz";
        };
        for (const float centre : eqCentres)
            for (const float gain : { -12.0f, 12.0f })
            {
                Biquad s;
                OutputFilters::designPeaking (s, centre, gain, OutputFilters::eqBandQ, fs);
                check (s, "graphic-EQ band", centre);
            }
        for (const float hz : corners)
        {
            for (const int type : { 0, 1, 2 })
                for (int n = 1; n <= OutputFilters::maxCrossoverSections; ++n)
                    for (int i = 0; i < n; ++i)
                        for (const bool highPass : { true, false })
                        {
                            Biquad s;
                            OutputFilters::designHighLowPass (s, hz, OutputFilters::sectionQ (type, i, n), fs, highPass);
                            check (s, highPass ? "high-pass" : "low-pass", hz);
                        }
            // Q 0.05 lies below the screens' 0.3, giving margin beyond what can be reached.
            for (const float q : { 0.05f, 0.3f, 10.0f })
                for (const float gain : { -12.0f, 12.0f })
                {
                    Biquad s;
                    OutputFilters::designPeaking (s, hz, gain, q, fs);
                    check (s, "parametric band", hz);
                }
        }
    }
}

// What a band beyond the rate does: a peak or a low-pass the rate cannot carry is left out,
// a high-pass there still removes what lies below it; a band just inside is still built.
TEST (OutputFilters, BandsAtOrAboveTheHighestCornerAreLeftOutOrClamped)
{
    const double fs = 32000.0;   // Nyquist 16 kHz; the highest corner is 15.68 kHz
    struct Case { float hz; bool left; };
    // 15680 Hz, the highest corner itself, already counts as beyond the limit; 15600 Hz, just
    // inside it, is still built.
    const Case cases[] = { { 20000.0f, true }, { 16000.0f, true }, { 15680.0f, true }, { 15600.0f, false }, { 12500.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        Biquad peak, lowPass;
        OutputFilters::designPeaking (peak, c.hz, 6.0f, OutputFilters::eqBandQ, fs);
        OutputFilters::designHighLowPass (lowPass, c.hz, 0.7071f, fs, false);
        EXPECT_EQ (peak.isIdentity(), c.left);
        EXPECT_EQ (lowPass.isIdentity(), c.left);
        if (! c.left)
        {
            EXPECT_NEAR (magnitudeDb (peak, c.hz, fs), 6.0, 0.01);
            EXPECT_NEAR (magnitudeDb (lowPass, c.hz, fs), -3.0103, 0.01);
        }
    }

    Biquad highPass, atLimit;
    // A high-pass beyond the limit is not left out. It must match one built at the limit to 1e-6
    // dB and still cut 1 kHz by more than 40 dB.
    OutputFilters::designHighLowPass (highPass, 20000.0f, 0.7071f, fs, true);
    OutputFilters::designHighLowPass (atLimit, 15680.0f, 0.7071f, fs, true);
    for (const double f : { 1000.0, 8000.0, 15000.0 })
        EXPECT_NEAR (magnitudeDb (highPass, f, fs), magnitudeDb (atLimit, f, fs), 1.0e-6) << f;
    EXPECT_LT (magnitudeDb (highPass, 1000.0, fs), -40.0);

    // Nothing to design from: no frequency, no quality, no rate.
    Biquad s;
    // Each of these calls must produce identity instead of computing coefficients from a zero or
    // NaN input.
    OutputFilters::designHighLowPass (s, 0.0f, 0.7071f, fs, true);
    EXPECT_TRUE (s.isIdentity());
    OutputFilters::designPeaking (s, std::nanf (""), 6.0f, 1.0f, fs);
    EXPECT_TRUE (s.isIdentity());
    OutputFilters::designPeaking (s, 1000.0f, 6.0f, 0.0f, fs);
    EXPECT_TRUE (s.isIdentity());
    OutputFilters::designHighLowPass (s, 1000.0f, 0.7071f, 0.0, false);
    EXPECT_TRUE (s.isIdentity());
}
