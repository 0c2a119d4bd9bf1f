#include "core/RoomAcoustics.h"
#include "support/FilterChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Energy decays by 60 dB in t60 seconds: amplitude factor per sample.
double amplitudeStep (double t60, double sr)
{
    return std::exp (-3.0 * std::log (10.0) / (t60 * sr));
}

// Exponentially decaying white noise, the usual synthetic room response.
std::vector<float> decayingNoise (double t60, double sr, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const double step = amplitudeStep (t60, sr);
    std::vector<float> h ((size_t) (seconds * sr));
    double a = 1.0;
    for (auto& v : h)
    {
        v = (float) (a * noise (rng));
        a *= step;
    }
    return h;
}

// A clean exponential decay: energy r^i per sample.
std::vector<float> exponential (double t60, double sr, double seconds)
{
    const double step = amplitudeStep (t60, sr);
    std::vector<float> h ((size_t) (seconds * sr));
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = (float) std::pow (step, (double) i);
    return h;
}
} // namespace

TEST (RoomAcousticsTest, SchroederIntegralOfAnImpulseAndOfSilence)
{
    std::vector<float> h (10, 0.0f);
    auto silent = schroederIntegral (h.data(), 10);
    ASSERT_EQ (silent.size(), 10u);
    for (const float v : silent)
        EXPECT_EQ (v, 0.0f);

    h[0] = 0.5f;
    const auto curve = schroederIntegral (h.data(), 10);
    EXPECT_FLOAT_EQ (curve[0], 0.0f);
    for (size_t i = 1; i < curve.size(); ++i)
        EXPECT_FLOAT_EQ (curve[i], -300.0f);

    EXPECT_TRUE (schroederIntegral (h.data(), 0).empty());
}

TEST (RoomAcousticsTest, StraightDecayGivesItsTimeWithPerfectFit)
{
    // 0.1 dB per ms at 48 kHz: 600 ms to fall by 60 dB, whatever the range fitted.
    const double sr = 48000.0;
    std::vector<float> curve (48000);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = (float) (-0.1 * (i * 1000.0 / sr));

    struct Range { float start, end; };
    for (const auto r : { Range { 0.0f, -10.0f }, Range { -5.0f, -25.0f }, Range { -5.0f, -35.0f } })
    {
        const auto fit = fitDecayTime (curve, sr, r.start, r.end, (int) curve.size());
        ASSERT_TRUE (fit.valid);
        EXPECT_NEAR (fit.timeMs, 600.0f, 0.01f);
        EXPECT_NEAR (fit.quality, 1.0f, 1e-6f);
    }

    // The end level must lie within the usable length.
    EXPECT_FALSE (fitDecayTime (curve, sr, -5.0f, -35.0f, 300 * 48).valid);
    EXPECT_TRUE (fitDecayTime (curve, sr, -5.0f, -35.0f, 351 * 48).valid);
    EXPECT_FALSE (fitDecayTime (curve, sr, -5.0f, -25.0f, -1).valid);
    EXPECT_FALSE (fitDecayTime (curve, 0.0, -5.0f, -25.0f, 1000).valid);
    EXPECT_FALSE (fitDecayTime (std::vector<float> (7, -50.0f), sr, 0.0f, -10.0f, 7).valid);

    // A flat or rising curve is no decay.
    EXPECT_FALSE (fitDecayTime (std::vector<float> (100, -20.0f), sr, -5.0f, -25.0f, 100).valid);
}

TEST (RoomAcousticsTest, FitNeedsFivePoints)
{
    // Start level reached at index 10; end level at index 13 (four points) or 14 (five points).
    for (const int endIndex : { 13, 14 })
    {
        std::vector<float> curve (40, 0.0f);
        for (int i = 0; i < 40; ++i)
            curve[(size_t) i] = i < 10 ? 0.0f : (i < endIndex ? -6.0f - (float) (i - 10) : -30.0f);
        const auto fit = fitDecayTime (curve, 48000.0, -5.0f, -25.0f, 40);
        EXPECT_EQ (fit.valid, endIndex == 14) << endIndex;
    }
}

TEST (RoomAcousticsTest, DecayTimesOfDecayingNoise)
{
    for (const double sr : { 44100.0, 48000.0 })
        for (const double t60 : { 0.15, 0.4, 1.2 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, T60 " << t60);
            const auto h = decayingNoise (t60, sr, 1.2 * t60, 7);
            const auto curve = schroederIntegral (h.data(), (int) h.size());
            const int last = (int) h.size();
            const auto t20 = fitDecayTime (curve, sr, -5.0f, -25.0f, last);
            const auto t30 = fitDecayTime (curve, sr, -5.0f, -35.0f, last);
            ASSERT_TRUE (t20.valid);
            ASSERT_TRUE (t30.valid);
            EXPECT_NEAR (t20.timeMs, 1000.0 * t60, 0.03 * 1000.0 * t60);
            EXPECT_NEAR (t30.timeMs, 1000.0 * t60, 0.03 * 1000.0 * t60);
            EXPECT_GT (t30.quality, 0.99f);
        }
}

TEST (RoomAcousticsTest, ExponentialDecayMatchesClosedForms)
{
    // Energy e_i = q^i with q = step^2. Sums are geometric series: the energy before index b is
    // (1 - q^b) / (1 - q) and the centre time sum i q^i / sum q^i = q / (1 - q) samples.
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
        for (const double t60 : { 0.2, 0.7 })
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, T60 " << t60);
            const auto h = exponential (t60, sr, 3.0 * t60);
            const int n = (int) h.size();
            const double q = std::pow (amplitudeStep (t60, sr), 2.0);
            const auto energyBefore = [&] (int b) { return (1.0 - std::pow (q, b)) / (1.0 - q); };
            const double total = energyBefore (n);
            const int b50 = (int) (0.05 * sr), b80 = (int) (0.08 * sr);

            const auto m = computeClarityMetrics (h.data(), n, sr);
            EXPECT_NEAR (m.c50Db, 10.0 * std::log10 (energyBefore (b50) / (total - energyBefore (b50))), 0.01);
            EXPECT_NEAR (m.c80Db, 10.0 * std::log10 (energyBefore (b80) / (total - energyBefore (b80))), 0.01);
            EXPECT_NEAR (m.d50Pct, 100.0 * energyBefore (b50) / total, 0.01);
            EXPECT_NEAR (m.tsMs, q / (1.0 - q) * 1000.0 / sr, 0.001 * (q / (1.0 - q) * 1000.0 / sr));

            // The Schroeder curve of an exponential is a straight line: EDT = T20 = T30 = T60.
            const auto curve = schroederIntegral (h.data(), n);
            for (const auto& range : { std::pair { 0.0f, -10.0f }, std::pair { -5.0f, -25.0f }, std::pair { -5.0f, -35.0f } })
            {
                const auto fit = fitDecayTime (curve, sr, range.first, range.second, n);
                ASSERT_TRUE (fit.valid);
                EXPECT_NEAR (fit.timeMs, 1000.0 * t60, 0.002 * 1000.0 * t60);
            }
        }
}

TEST (RoomAcousticsTest, ClarityBoundariesAndEmptyInput)
{
    // Equal energy before and after 50 ms: C50 = 0 dB, D50 = 50 %. At 48 kHz, 50 ms is 2400 samples.
    std::vector<float> h (4800, 0.0f);
    h[2399] = 1.0f;
    h[2400] = 1.0f;
    const auto m = computeClarityMetrics (h.data(), (int) h.size(), 48000.0);
    EXPECT_NEAR (m.c50Db, 0.0f, 1e-5f);
    EXPECT_NEAR (m.d50Pct, 50.0f, 1e-4f);
    // 80 ms is 3840 samples: all energy is early.
    EXPECT_GT (m.c80Db, 200.0f);
    EXPECT_NEAR (m.tsMs, (2399.0 + 2400.0) / 2.0 / 48.0, 1e-3);

    const auto none = computeClarityMetrics (h.data(), 0, 48000.0);
    EXPECT_EQ (none.c50Db, 0.0f);
    EXPECT_EQ (none.tsMs, 0.0f);
    EXPECT_EQ (computeClarityMetrics (h.data(), 10, 0.0).d50Pct, 0.0f);
}

TEST (RoomAcousticsTest, BandDecaysLandInTheirBands)
{
    // Two decaying tones four octaves apart: 125 Hz with T60 1.2 s and 2 kHz with T60 0.4 s.
    for (const double sr : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sr);
        const double stepLow = amplitudeStep (1.2, sr), stepHigh = amplitudeStep (0.4, sr);
        std::vector<float> h ((size_t) (1.5 * sr));
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = (float) (std::pow (stepLow, (double) i) * std::sin (2.0 * pi * 125.0 * i / sr)
                            + std::pow (stepHigh, (double) i) * std::sin (2.0 * pi * 2000.0 * i / sr));

        const auto bands = octaveBandDecay (h.data(), (int) h.size(), sr, (int) h.size());
        ASSERT_EQ (bands.size(), 8u);
        const float centres[] = { 63, 125, 250, 500, 1000, 2000, 4000, 8000 };
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_EQ (bands[b].centreHz, centres[b]);

        ASSERT_TRUE (bands[1].t20Valid);
        ASSERT_TRUE (bands[5].t20Valid);
        EXPECT_NEAR (bands[1].t20Ms, 1200.0f, 0.05f * 1200.0f);
        EXPECT_NEAR (bands[5].t20Ms, 400.0f, 0.05f * 400.0f);
        ASSERT_TRUE (bands[5].t30Valid);
        EXPECT_NEAR (bands[5].t30Ms, 400.0f, 0.05f * 400.0f);
    }

    // Bands stop at the first centre above 0.45 times the sample rate.
    const auto h = decayingNoise (0.3, 16000.0, 0.5, 3);
    const auto bands16k = octaveBandDecay (h.data(), (int) h.size(), 16000.0, (int) h.size());
    ASSERT_EQ (bands16k.size(), 7u);
    EXPECT_EQ (bands16k.back().centreHz, 4000.0f);

    EXPECT_TRUE (octaveBandDecay (h.data(), 31, 48000.0, 31).empty());
    EXPECT_EQ (octaveBandDecay (h.data(), 32, 48000.0, 32).size(), 8u);
    EXPECT_TRUE (octaveBandDecay (nullptr, 1000, 48000.0, 1000).empty());
}

TEST (RoomAcousticsTest, BandPassHasUnitGainAtItsCentre)
{
    for (const double f : { 63.0, 1000.0, 8000.0 })
    {
        BandPassBiquad bp;
        bp.design (f, 48000.0, 1.4142);
        double in = 0.0, out = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double x = std::sin (2.0 * pi * f * i / 48000.0);
            const double y = bp.process (x);
            if (i >= 24000)
            {
                in += x * x;
                out += y * y;
            }
        }
        EXPECT_NEAR (std::sqrt (out / in), 1.0, 1e-3) << f;
    }
    const BandPassBiquad identity;
    EXPECT_EQ (identity.b0, 1.0);
    EXPECT_EQ (identity.a1, 0.0);
}

// Stable (poles inside the unit circle) at every device rate, up to and beyond Nyquist.
TEST (RoomAcousticsTest, BandPassIsStableAtEveryRate)
{
    for (const double fs : { 32000.0, 44100.0, 48000.0, 96000.0 })
        for (const double f : { 1.0, 63.0, 1000.0, 8000.0, 15000.0, 16000.0, 20000.0, 24000.0, 30000.0, 60000.0 })
        {
            BandPassBiquad bp;
            bp.design (f, fs, 1.4142);
            EXPECT_LT (velq::test::poleRadius (bp.a1, bp.a2), 1.0) << f << " Hz at " << fs;
        }
    BandPassBiquad none;
    none.design (0.0, 48000.0, 1.4142);
    EXPECT_EQ (none.b0, 1.0);
    EXPECT_EQ (none.a2, 0.0);
}

TEST (RoomAcousticsTest, GoertzelOfOnesAtZeroHertzIsTheCount)
{
    EXPECT_NEAR (goertzelMagnitude (std::vector<double> (100, 1.0), 100, 0.0, 48000.0), 100.0, 1e-9);
    EXPECT_EQ (goertzelMagnitude ({}, 0, 0.0, 48000.0), 0.0);
    // A sine of amplitude 1 over whole cycles: n / 2.
    std::vector<double> x (4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * pi * 1000.0 * i / 48000.0);
    EXPECT_NEAR (goertzelMagnitude (x, 4800, 1000.0, 48000.0), 2400.0, 1e-6);
}

TEST (RoomAcousticsTest, StiOfExponentialDecayMatchesItsModulationTransfer)
{
    // For a noise-free exponential decay the modulation transfer is m(F) = 1 / sqrt(1 + (2 pi F T / 13.8)^2).
    // Put through the same steps: apparent SNR 10 log10(m / (1 - m)) within -15..15 dB, band index
    // (mean SNR + 15) / 30, and the plain mean of the bands (all bands decay alike here).
    const double modulation[] = { 0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.25, 8.0, 10.0, 12.5 };
    for (const double t60 : { 0.1, 0.3, 0.8, 2.0 })
    {
        double snrSum = 0.0;
        for (const double F : modulation)
        {
            const double m = 1.0 / std::sqrt (1.0 + std::pow (2.0 * pi * F * t60 / 13.8, 2.0));
            snrSum += std::clamp (10.0 * std::log10 (m / (1.0 - m + 1e-9)), -15.0, 15.0);
        }
        const double expected = std::clamp ((snrSum / 14.0 + 15.0) / 30.0, 0.0, 1.0);

        const auto h = decayingNoise (t60, 48000.0, std::max (1.5 * t60, 0.5), 11);
        const auto sti = estimateSti (h.data(), (int) h.size(), 48000.0);
        EXPECT_NEAR (sti.sti, expected, 0.03) << "T60 " << t60;
        EXPECT_STREQ (sti.rating, stiRating (sti.sti));
    }
}

TEST (RoomAcousticsTest, StiRatingsAndShortInput)
{
    struct Case { float sti; const char* rating; };
    const Case cases[] = { { 0.75f, "Excellent" }, { std::nextafter (0.75f, 0.0f), "Good" }, { 0.6f, "Good" },
                           { 0.45f, "Fair" }, { 0.3f, "Poor" }, { std::nextafter (0.3f, 0.0f), "Bad" }, { 0.0f, "Bad" } };
    for (const auto& c : cases)
        EXPECT_STREQ (stiRating (c.sti), c.rating) << c.sti;

    const auto h = decayingNoise (0.3, 48000.0, 0.01, 5);
    const auto tooShort = estimateSti (h.data(), 63, 48000.0);
    EXPECT_EQ (tooShort.sti, 0.0f);
    EXPECT_STREQ (tooShort.rating, "N/A");
    EXPECT_STREQ (estimateSti (h.data(), 64, 0.0).rating, "N/A");
    std::vector<float> silence (1000, 0.0f);
    EXPECT_STREQ (estimateSti (silence.data(), 1000, 48000.0).rating, "N/A");
}

// The lag weight is the autocorrelation of the engine's periodic Hann window, computed here
// by brute force over its samples.
TEST (RoomAcousticsTest, HannLagWeightIsTheWindowsAutocorrelation)
{
    const int n = 2048;
    std::vector<double> w ((size_t) n);
    for (int j = 0; j < n; ++j)
        w[(size_t) j] = 0.5 * (1.0 - std::cos (2.0 * pi * j / n));
    double zero = 0.0;
    for (double v : w)
        zero += v * v;
    for (int lag = 0; lag < n; lag += 97)
    {
        double sum = 0.0;
        for (int j = 0; j + lag < n; ++j)
            sum += w[(size_t) j] * w[(size_t) (j + lag)];
        EXPECT_NEAR (hannLagWeight ((double) lag / n), sum / zero, 2.0e-3) << lag;
    }
    EXPECT_EQ (hannLagWeight (1.0), 0.0);
    EXPECT_EQ (hannLagWeight (3.0), 0.0);
}

// The frame's usable part ends where the lag weight falls under a half.
TEST (RoomAcousticsTest, FrameWindowEndIsWhereTheLagWeightFallsUnderAHalf)
{
    const int frame = 65536;
    const int end = frameWindowEnd (40000, 100.0, frame);
    ASSERT_GT (end, 0);
    ASSERT_LT (end, 40000);
    EXPECT_GE (hannLagWeight ((100.0 + end - 1) / frame), minLagWeight);
    EXPECT_LT (hannLagWeight ((100.0 + end) / frame), minLagWeight);
    EXPECT_EQ (frameWindowEnd (1000, 0.0, frame), 1000);
    EXPECT_EQ (frameWindowEnd (1000, 0.0, 0), 1000);
}

// Why a decay time is not available: the usable part ends before the end level (frame), the
// noise floor cuts the decay (noise), or the response is still falling where it ends (frame).
TEST (RoomAcousticsTest, CheckedFitsSayWhyTheyFail)
{
    const double sr = 48000.0;
    const auto clean = decayingNoise (0.6, sr, 1.5, 8);
    const int n = (int) clean.size();
    const auto fit = [&] (const std::vector<float>& h, float endDb, int last, FrameWeighting weighting = {})
    {
        return MeasuredDecay (h.data(), (int) h.size(), sr, last, weighting).fit (-5.0f, endDb);
    };

    const auto ok = fit (clean, -35.0f, n);
    EXPECT_TRUE (ok.valid);
    EXPECT_NEAR (ok.timeMs, 600.0f, 30.0f);
    EXPECT_EQ (ok.limit, DecayLimit::none);

    // -35 dB lies at 0.35 s: frames whose lag weight falls under a half at 0.3 s are too short.
    const FrameWeighting shortFrames { 0.0, 45000 };
    auto weighted = clean;
    for (int j = 0; j < n; ++j)
        weighted[(size_t) j] *= (float) shortFrames.at (j);
    const MeasuredDecay inShortFrames (weighted.data(), n, sr, n, shortFrames);
    EXPECT_NEAR (inShortFrames.usableLength(), 0.3 * sr, 0.01 * sr);
    const auto shortFrame = inShortFrames.fit (-5.0f, -35.0f);
    EXPECT_FALSE (shortFrame.valid);
    EXPECT_EQ (shortFrame.limit, DecayLimit::frame);

    // A floor 30 dB under the start cuts T30 (-35 dB) but leaves T20 (-25 dB).
    auto noisy = clean;
    std::mt19937 rng (9);
    std::normal_distribution<float> floorNoise (0.0f, std::pow (10.0f, -30.0f / 20.0f));
    for (auto& v : noisy)
        v += floorNoise (rng);
    EXPECT_EQ (fit (noisy, -35.0f, n).limit, DecayLimit::noise);
    EXPECT_FALSE (fit (noisy, -35.0f, n).valid);

    // Cut off while still falling, above its end level (the fits stop a tenth before the cut,
    // where the integral's own end would pull the curve down): too short, not noisy.
    const std::vector<float> cut (clean.begin(), clean.begin() + (int) (0.25 * sr));
    const int usable = (int) cut.size() * 9 / 10;
    const auto early = fit (cut, -35.0f, usable);
    EXPECT_FALSE (early.valid);
    EXPECT_EQ (early.limit, DecayLimit::frame);
}

// A decay as an H1 estimate over Hann-windowed frames gives it: weighted by the frames' lag
// weight, on a noise floor, and cut where the usable part ends. Read as a plain Schroeder
// curve it comes out short; read with the weight divided out, the floor taken off and the
// energy past the cut restored, it gives its own decay time.
TEST (RoomAcousticsTest, MeasuredDecayUndoesTheFramesWeightingTheFloorAndTheCut)
{
    const double sr = 48000.0;
    const FrameWeighting frames { 0.0, 65536 };
    struct Case { double t60; float endDb; };
    for (const auto& c : { Case { 0.3, -35.0f }, Case { 0.6, -35.0f }, Case { 0.9, -25.0f } })
    {
        SCOPED_TRACE (c.t60);
        auto h = decayingNoise (c.t60, sr, 0.85 * 65536 / sr, 21);
        std::mt19937 rng (4);
        std::normal_distribution<float> floorNoise (0.0f, std::pow (10.0f, -75.0f / 20.0f));
        for (size_t j = 0; j < h.size(); ++j)
            h[j] = h[j] * (float) frames.at ((int) j) + floorNoise (rng);
        const int n = (int) h.size();
        const float ownTime = fitDecayTime (schroederIntegral (decayingNoise (c.t60, sr, 3.0 * c.t60, 21).data(), (int) (3.0 * c.t60 * sr)),
                                            sr, -5.0f, c.endDb, (int) (3.0 * c.t60 * sr)).timeMs;

        const auto plain = fitDecayTime (schroederIntegral (h.data(), n), sr, -5.0f, c.endDb, n);
        ASSERT_TRUE (plain.valid);
        EXPECT_LT (plain.timeMs, 0.97f * ownTime);

        const MeasuredDecay decay (h.data(), n, sr, n, frames);
        EXPECT_EQ (decay.usableLength(), frameWindowEnd (n, 0.0, 65536));
        const auto fit = decay.fit (-5.0f, c.endDb);
        ASSERT_TRUE (fit.valid);
        EXPECT_NEAR (fit.timeMs, ownTime, 0.01f * ownTime);
        EXPECT_EQ ((int) decay.curveDb().size(), decay.usableLength());
    }
}

// C50, C80, D50 and Ts of a measured exponential decay (weighted by the frames, on a noise
// floor) against its closed form: right where the energy they sum is measured, else marked
// with the reason and 0: frames too short for the split itself or for most of the late
// energy (frame), a floor that makes up most of it (noise).
TEST (RoomAcousticsTest, MeasuredDecaysClarityIsRightOrSaysWhyNot)
{
    const double sr = 48000.0;
    struct Case { double t60; int frameLength; float floorDb; DecayLimit limit50, limit80, tsLimit; };
    const Case cases[] = {
        { 0.5, 65536, -200.0f, DecayLimit::none, DecayLimit::none, DecayLimit::none },
        { 0.3, 65536, -40.0f, DecayLimit::none, DecayLimit::none, DecayLimit::none },
        { 0.3, 65536, -27.0f, DecayLimit::noise, DecayLimit::noise, DecayLimit::noise },
        { 1.0, 16384, -200.0f, DecayLimit::frame, DecayLimit::frame, DecayLimit::frame },
        { 0.1, 10240, -200.0f, DecayLimit::none, DecayLimit::frame, DecayLimit::none },
        { 0.1, 8192, -200.0f, DecayLimit::frame, DecayLimit::frame, DecayLimit::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "T60 " << c.t60 << " s, frame " << c.frameLength << ", floor " << c.floorDb);
        const FrameWeighting frames { 0.0, c.frameLength };
        auto h = exponential (c.t60, sr, 0.85 * c.frameLength / sr);
        std::mt19937 rng (6);
        std::normal_distribution<float> floorNoise (0.0f, std::pow (10.0f, c.floorDb / 20.0f));
        for (size_t j = 0; j < h.size(); ++j)
            h[j] = h[j] * (float) frames.at ((int) j) + floorNoise (rng);
        const auto m = MeasuredDecay (h.data(), (int) h.size(), sr, (int) h.size(), frames).clarity();

        // Energy q^i: (1 - q^b) / (1 - q) before index b, centre time q / (1 - q) samples.
        const double q = std::pow (amplitudeStep (c.t60, sr), 2.0);
        const auto lateShare = [&] (double seconds) { return std::pow (q, (int) (seconds * sr)); };
        const auto clarityDb = [&] (double seconds) { return 10.0 * std::log10 ((1.0 - lateShare (seconds)) / lateShare (seconds)); };
        EXPECT_EQ (m.limit50, c.limit50);
        EXPECT_EQ (m.limit80, c.limit80);
        EXPECT_EQ (m.tsLimit, c.tsLimit);
        EXPECT_NEAR (m.c50Db, c.limit50 == DecayLimit::none ? clarityDb (0.05) : 0.0, 0.1);
        EXPECT_NEAR (m.d50Pct, c.limit50 == DecayLimit::none ? 100.0 * (1.0 - lateShare (0.05)) : 0.0, 0.3);
        EXPECT_NEAR (m.c80Db, c.limit80 == DecayLimit::none ? clarityDb (0.08) : 0.0, 0.1);
        const double ts = q / (1.0 - q) * 1000.0 / sr;
        EXPECT_NEAR (m.tsMs, c.tsLimit == DecayLimit::none ? ts : 0.0, 0.01 * ts);
    }
}
