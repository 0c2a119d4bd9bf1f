#include "panels/response/AcousticsAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Exponentially decaying noise of the given T60 from a unit first sample, plus a steady
// noise floor floorDb below that first sample.
std::vector<float> decay (double t60, double sr, double seconds, double floorDb, unsigned seed = 5)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    const double step = std::exp (-3.0 * std::log (10.0) / (t60 * sr));
    const double floor = std::pow (10.0, floorDb / 20.0);
    std::vector<float> h ((size_t) (seconds * sr));
    double a = 0.05;
    for (size_t i = 0; i < h.size(); ++i, a *= step)
        h[i] = (float) (a * noise (rng) + floor * noise (rng));
    h[0] = 1.0f;
    return h;
}

TransferFunctionEngine::Results published (std::vector<float> impulse, int peak = 0, double sr = 48000.0)
{
    TransferFunctionEngine::Results r;
    r.impulse = std::move (impulse);
    r.peakIndex = (float) peak;
    r.sampleRate = sr;
    r.valid = true;
    r.coherence.assign (1025, 0.99f);
    return r;
}
} // namespace

TEST (AcousticsAnalysis, FitLimitLeavesOutTheFadedEnd)
{
    // 48 kHz, default post window: p / 4 = 13686; n = 2960 with the peak at 960.
    EXPECT_EQ (decayFitLimit (2960, 2000, 1140.5333f, 48000.0), 1260);
    EXPECT_EQ (decayFitLimit (200000, 150000, 1140.5333f, 48000.0), 150000 - 13686);
}

TEST (AcousticsAnalysis, T30IsNotAvailableWhenTheNoiseFloorCutsTheDecayShort)
{
    struct Case { double floorDb; bool t20, t30; };
    // The tail starts 26 dB under the first sample; T20 needs its lower end 10 dB clear of
    // the floor, T30 another 10 dB.
    for (const auto& c : { Case { -200.0, true, true }, Case { -70.0, true, false }, Case { -50.0, false, false } })
    {
        SCOPED_TRACE (c.floorDb);
        AcousticsAnalysis a;
        const auto u = a.analyse (published (decay (0.5, 48000.0, 1.0, c.floorDb)), 1000.0f);
        ASSERT_EQ (u.kind, AcousticsUpdate::Kind::analysed);
        EXPECT_EQ (u.t20.valid, c.t20);
        EXPECT_EQ (u.t30.valid, c.t30);
        if (u.t30.valid)
        {
            EXPECT_NEAR (u.t30.timeMs, 500.0f, 25.0f);
        }
        EXPECT_EQ (a.getResults().t30Ms, c.t30 ? u.t30.timeMs : 0.0f);
    }
}

TEST (AcousticsAnalysis, SilenceAndTooShortResponsesGiveNoSignal)
{
    AcousticsAnalysis a;
    EXPECT_EQ (a.analyse (published (std::vector<float> (4800, 0.0f)), 100.0f).kind, AcousticsUpdate::Kind::noSignal);
    auto late = decay (0.3, 48000.0, 0.1, -200.0);
    EXPECT_EQ (a.analyse (published (late, (int) late.size() - 15), 100.0f).kind, AcousticsUpdate::Kind::noSignal);
    auto incoherent = published (decay (0.3, 48000.0, 0.5, -200.0));
    std::fill (incoherent.coherence.begin(), incoherent.coherence.end(), 0.05f);
    EXPECT_EQ (a.analyse (incoherent, 400.0f).kind, AcousticsUpdate::Kind::noSignal);
    EXPECT_EQ (a.analyse ({}, 100.0f).kind, AcousticsUpdate::Kind::none);
    EXPECT_FALSE (a.getResults().valid);
    EXPECT_EQ (a.getResultCount(), 0);
}

// The first response gives the bands and the STI with the other figures, so none reads 0 beside
// valid ones; later ones renew them on every fifteenth.
TEST (AcousticsAnalysis, BandsAndStiOnTheFirstResponseAndEveryFifteenth)
{
    AcousticsAnalysis a;
    const auto r = published (decay (0.3, 48000.0, 0.6, -200.0));
    for (int i = 1; i <= 2 * AcousticsAnalysis::bandInterval; ++i)
    {
        const auto u = a.analyse (r, 500.0f);
        EXPECT_EQ (u.bandsComputed, i == 1 || i % AcousticsAnalysis::bandInterval == 0) << i;
        EXPECT_GT (a.getResults().sti, 0.0f) << i;
        EXPECT_EQ (a.getResults().bandCentres.size(), 8u) << i;
    }
    a.restart();
    EXPECT_EQ (a.getResults().sti, 0.0f);
    EXPECT_TRUE (a.analyse (r, 500.0f).bandsComputed) << "a new run starts with them again";

    // 16 to 31 samples after the peak: no bands, and no STI.
    AcousticsAnalysis shortOne;
    const auto u = shortOne.analyse (published (decay (0.01, 48000.0, 20.0 / 48000.0, -200.0)), 100.0f);
    EXPECT_TRUE (u.bandsComputed);
    EXPECT_TRUE (u.bands.empty());
    EXPECT_TRUE (shortOne.getResults().bandCentres.empty());
    EXPECT_STREQ (shortOne.getHeldSti().rating, "N/A");
}
