#include "core/DspCommon.h"
#include "core/PinkNoiseFilter.h"
#include "panels/response/AcousticsAnalysis.h"
#include "platform/VirtualVehicle.h"

#include "support/AcousticsCabin.h"

#include <gtest/gtest.h>

#include <cmath>

// The room-acoustic figures of the Virtual Vehicle's cabin, measured as the acoustics screen
// measures them (its pink noise, the engine's H1 frames and settings, the analysis of every
// published response), on the engine's frame arithmetic driven directly, without threads.
namespace
{
constexpr double sr = 48000.0;
constexpr int block = 512;

// The cabin with its background noise 50 dB under the direct sound.
VirtualVehicle::Scene cabin (float t60, juce::int64 seed)
{
    return velq::test::acousticsCabin (t60, 50.0f, seed);
}

// The screen's engine settings for a Power (FFT order) and the default capture length.
TransferFunctionEngine::Params screenSettings (int order)
{
    const double windowMs = std::pow (2.0, order) * 1000.0 / sr;
    const double longest = std::max (windowMs * 0.85 - 20.0, 20.0);
    TransferFunctionEngine::Params p;
    p.fftOrder = order;
    p.alpha = 0.92f;
    p.minFrames = 20;
    p.preMs = 20.0f;
    p.postMs = (float) juce::jlimit (std::min (longest, 50.0), longest, 1500.0);
    return p;
}

// Plays the screen's pink noise into the cabin and analyses every published response until
// the 15th, which also gives the bands and the STI. Returns that last update.
AcousticsUpdate measure (const VirtualVehicle::Scene& scene, int order, int noiseSeed, StiResult* sti = nullptr)
{
    const int n = 1 << order;
    const int frames = 20 + AcousticsAnalysis::bandInterval - 1;
    const int first = 8192;   // the delay estimate reads the reference from before the frame
    const int total = first + n + (frames - 1) * (n / 2) + block;
    std::vector<float> x ((size_t) total), y ((size_t) total), unused ((size_t) block);

    VirtualVehicle vehicle (scene);
    vehicle.prepare (sr, block);
    juce::Random random (noiseSeed);
    PinkNoiseFilter pink;
    for (int b = 0; b + block <= total; b += block)
    {
        float* inputs[VirtualVehicle::numInputs] = { y.data() + b, unused.data() };
        vehicle.capture (inputs, block);
        renderPinkNoise (random, pink, x.data() + b, block, 0.16f);
        const float* outputs[VirtualVehicle::numOutputs] = { x.data() + b };
        vehicle.play (outputs, block);
    }

    const auto p = screenSettings (order);
    TransferFunctionEngine::Analyser analyser;
    AcousticsAnalysis analysis;
    AcousticsUpdate last;
    for (int f = 0; f < frames; ++f)
    {
        const int start = first + f * (n / 2);
        TransferFunctionEngine::Results r;
        if (analyser.processFrame (x.data() + start, y.data() + start, p, sr, r, start))
            last = analysis.analyse (r, p.postMs.load());
    }
    if (sti != nullptr)
        *sti = analysis.getHeldSti();
    EXPECT_EQ (last.kind, AcousticsUpdate::Kind::analysed);
    EXPECT_TRUE (last.bandsComputed);
    return last;
}

// The cabin's own impulse response from its peak, without background noise.
std::vector<float> impulseItself (const VirtualVehicle::Scene& scene)
{
    auto quiet = scene;
    quiet.noiseDbSpl = VirtualVehicle::noNoise;
    VirtualVehicle vehicle (quiet);
    vehicle.prepare (sr, block);
    const int total = ((int) (3.0 * scene.reverbTimeSeconds * sr) / block + 4) * block;
    std::vector<float> x ((size_t) total, 0.0f), y ((size_t) total), unused ((size_t) block);
    x[0] = 1.0f;
    for (int b = 0; b + block <= total; b += block)
    {
        float* inputs[VirtualVehicle::numInputs] = { y.data() + b, unused.data() };
        vehicle.capture (inputs, block);
        const float* outputs[VirtualVehicle::numOutputs] = { x.data() + b };
        vehicle.play (outputs, block);
    }
    const int peak = velq::dsp::absPeakIndex (y.data(), total);
    return { y.begin() + peak, y.end() };
}

bool flagged (const DecayFit& fit)
{
    return ! fit.valid && fit.timeMs == 0.0f && (fit.limit == DecayLimit::frame || fit.limit == DecayLimit::noise);
}

bool flagged (bool valid, DecayLimit limit)
{
    return ! valid && (limit == DecayLimit::frame || limit == DecayLimit::noise);
}
} // namespace

// T20 and T30 against the tail's closed-form T60, over tails and seeds (scene and noise), at
// the Power that holds each figure's range (a longer tail needs the longer frame). Shorter
// tails are left to the test below: over their short fit ranges one cabin's own decay already
// scatters by about 1 % around the closed form.
TEST (AcousticsAccuracy, T20AndT30ReadTheTailsClosedFormWithinOnePercent)
{
    struct Case { float t60; int order; bool t30; };
    const Case cases[] = { { 0.6f, 16, false }, { 0.6f, 17, true }, { 0.9f, 16, false }, { 0.9f, 17, true }, { 1.5f, 17, false } };
    for (const auto& c : cases)
        for (const juce::int64 seed : { 3, 11, 29 })
        {
            SCOPED_TRACE (testing::Message() << "T60 " << c.t60 << " s, Power:" << c.order << ", seed " << seed);
            const auto u = measure (cabin (c.t60, seed), c.order, (int) seed + 100);
            const float closedForm = c.t60 * 1000.0f;
            ASSERT_TRUE (u.t20.valid);
            EXPECT_NEAR (u.t20.timeMs, closedForm, 0.01f * closedForm);
            if (c.t30)
            {
                ASSERT_TRUE (u.t30.valid);
                EXPECT_NEAR (u.t30.timeMs, closedForm, 0.01f * closedForm);
            }
        }
}

// At the default Power and the next one up, every decay figure, broadband and per octave band,
// is either right or marked not available with its reason: never a short value shown as if
// measured. Right is within 3 % of the closed form for T20 and T30, of the cabin's own
// impulse for the EDT (whose range takes in the direct sound) and, within 5 % (10 % for 63
// and 125 Hz, whose few modes scatter), of the own impulse's band decay for the bands.
TEST (AcousticsAccuracy, EveryDecayFigureIsRightOrSaysWhyNot)
{
    for (const float t60 : { 0.3f, 0.9f, 1.5f })
        for (const int order : { 16, 17 })
        {
            SCOPED_TRACE (testing::Message() << "T60 " << t60 << " s, Power:" << order);
            const auto scene = cabin (t60, 5);
            const auto u = measure (scene, order, 17);
            const auto own = impulseItself (scene);
            const auto ownCurve = schroederIntegral (own.data(), (int) own.size());
            const auto ownEdt = fitDecayTime (ownCurve, sr, 0.0f, -10.0f, (int) ownCurve.size());
            ASSERT_TRUE (ownEdt.valid);

            const float closedForm = t60 * 1000.0f;
            const std::pair<const DecayFit*, float> figures[] = { { &u.edt, ownEdt.timeMs }, { &u.t20, closedForm }, { &u.t30, closedForm } };
            for (const auto& [fit, expected] : figures)
            {
                if (fit->valid)
                    EXPECT_NEAR (fit->timeMs, expected, 0.03f * expected);
                else
                    EXPECT_TRUE (flagged (*fit));
            }

            const auto ownBands = octaveBandDecay (own.data(), (int) own.size(), sr, (int) own.size());
            ASSERT_EQ (u.bands.size(), ownBands.size());
            for (size_t b = 0; b < u.bands.size(); ++b)
            {
                SCOPED_TRACE (u.bands[b].centreHz);
                const float tolerance = u.bands[b].centreHz < 200.0f ? 0.1f : 0.05f;
                const auto& band = u.bands[b];
                if (band.t20Valid)
                    EXPECT_NEAR (band.t20Ms, ownBands[b].t20Ms, tolerance * ownBands[b].t20Ms);
                else
                    EXPECT_TRUE (flagged (band.t20Valid, band.t20Limit));
                if (band.t30Valid)
                    EXPECT_NEAR (band.t30Ms, ownBands[b].t30Ms, tolerance * ownBands[b].t30Ms);
                else
                    EXPECT_TRUE (flagged (band.t30Valid, band.t30Limit));
            }
        }
}

// What the default Power can and cannot hold: a 0.9 s tail's T20 is read (its range ends where
// the frames still weigh the decay by more than a half), its T30 is not; a 1.5 s tail's T20
// needs the longer frame too.
TEST (AcousticsAccuracy, TheDefaultPowerHoldsA09SecondT20AndSaysRaisePowerBeyond)
{
    const auto longTail = measure (cabin (0.9f, 7), 16, 9);
    EXPECT_TRUE (longTail.t20.valid);
    EXPECT_FALSE (longTail.t30.valid);
    EXPECT_EQ (longTail.t30.limit, DecayLimit::frame);

    const auto longer = measure (cabin (1.5f, 7), 16, 9);
    EXPECT_FALSE (longer.t20.valid);
    EXPECT_EQ (longer.t20.limit, DecayLimit::frame);
    EXPECT_TRUE (longer.edt.valid);
    for (const auto& band : longer.bands)
        EXPECT_EQ (band.t20Limit, DecayLimit::frame) << band.centreHz;
}

// C50, C80, D50, Ts and the STI over the same tails and Powers: each reads the cabin's own
// impulse within a small tolerance, or is marked not available with its reason (and then 0).
TEST (AcousticsAccuracy, ClarityCentreTimeAndStiAreRightOrSayWhyNot)
{
    for (const float t60 : { 0.3f, 0.9f, 1.5f })
        for (const int order : { 16, 17 })
        {
            SCOPED_TRACE (testing::Message() << "T60 " << t60 << " s, Power:" << order);
            const auto scene = cabin (t60, 5);
            StiResult sti;
            const auto u = measure (scene, order, 17, &sti);
            const auto own = impulseItself (scene);
            const auto ownClarity = computeClarityMetrics (own.data(), (int) own.size(), sr);
            const auto ownSti = estimateSti (own.data(), (int) own.size(), sr);

            const auto check = [] (float measured, DecayLimit limit, float expected, float tolerance)
            {
                if (limit == DecayLimit::none)
                    EXPECT_NEAR (measured, expected, tolerance);
                else
                    EXPECT_TRUE (flagged (false, limit) && measured == 0.0f);
            };
            check (u.clarity.c50Db, u.clarity.limit50, ownClarity.c50Db, 0.2f);
            check (u.clarity.d50Pct, u.clarity.limit50, ownClarity.d50Pct, 1.0f);
            check (u.clarity.c80Db, u.clarity.limit80, ownClarity.c80Db, 0.2f);
            check (u.clarity.tsMs, u.clarity.tsLimit, ownClarity.tsMs, 0.02f * ownClarity.tsMs);
            check (sti.sti, sti.limit, ownSti.sti, 0.02f);
        }
}
