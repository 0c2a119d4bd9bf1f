#include <gtest/gtest.h>

#include "panels/verify/ImpedanceAnalysis.h"
#include "core/PinkNoiseFilter.h"
#include "support/TestSignals.h"
#include "support/ThieleSmall.h"

#include <complex>

namespace
{
using Bench = VirtualVehicle::ImpedanceBench;
using ImpedanceAnalysis::Curve;

// The closed-form curve on the bins of a 2^18-point transform at 48 kHz, as the screen reads it;
// each value optionally scattered by up to +-scatter (relative) for noisy bins.
Curve closedFormCurve (const Bench& b, double scatter = 0.0)
{
    Curve c;
    juce::Random random (5);
    const double binWidth = 48000.0 / 262144.0;
    for (int j = 1; j * binWidth <= 20000.0; ++j)
    {
        const double f = j * binWidth;
        if (f < 20.0)
            continue;
        const auto z = velq::test::thieleSmallZ (b, f);
        c.frequencies.push_back ((float) f);
        c.magnitudes.push_back ((float) (std::abs (z) * (1.0 + scatter * (2.0 * random.nextDouble() - 1.0))));
        c.phases.push_back ((float) (std::arg (z) * 180.0 / 3.141592653589793));
    }
    return c;
}

// Where the closed form peaks within an octave either side of fs, and its smallest value in the band.
std::pair<double, double> closedFormPeakAndMinimum (const Bench& b)
{
    double peakHz = b.fsHz, peak = 0.0, minimum = 1.0e9;
    for (double f = 20.0; f <= 20000.0; f *= 1.0005)
    {
        const double z = std::abs (velq::test::thieleSmallZ (b, f));
        if (f > b.fsHz / 2.0 && f < b.fsHz * 2.0 && z > peak)
        {
            peak = z;
            peakHz = f;
        }
        minimum = std::min (minimum, z);
    }
    return { peakHz, minimum };
}
} // namespace

// Fs is the resonance even where the voice coil's inductance makes |Z| at 20 kHz larger than it.
TEST (ImpedanceAnalysis, ResonanceIsTheMotionalPeakNotTheInductiveTop)
{
    struct Case { const char* name; Bench bench; double scatter; bool topIsLargest; };
    const Case cases[] = {
        { "midwoofer 0.5 mH", { false, 0, 10.0, 3.2, 0.0005, 55.0, 5.0, 0.5 }, 0.0, true },
        { "midwoofer 2 mH", { false, 0, 10.0, 3.2, 0.002, 55.0, 5.0, 0.5 }, 0.0, true },
        { "subwoofer", { false, 0, 10.0, 3.6, 0.0025, 28.0, 8.0, 0.35 }, 0.0, true },
        { "tweeter", { false, 0, 10.0, 5.6, 0.00005, 900.0, 3.0, 1.2 }, 0.0, false },
        { "noisy bins", { false, 0, 10.0, 3.2, 0.002, 55.0, 5.0, 0.5 }, 0.05, true },
    };
    for (const auto& c : cases)
    {
        const auto curve = closedFormCurve (c.bench, c.scatter);
        const auto [peakHz, minimum] = closedFormPeakAndMinimum (c.bench);
        const auto largest = std::max_element (curve.magnitudes.begin(), curve.magnitudes.end()) - curve.magnitudes.begin();
        EXPECT_EQ (curve.frequencies[(size_t) largest] > 10000.0f, c.topIsLargest) << c.name;

        const auto r = ImpedanceAnalysis::readCurve (curve);
        ASSERT_TRUE (r.valid);
        EXPECT_NEAR (r.resonanceHz, peakHz, 0.01 * peakHz) << c.name;
        EXPECT_NEAR (r.minimumOhms, minimum, 0.01 * minimum) << c.name;
    }
}

TEST (ImpedanceAnalysis, WithoutAPhaseCrossingFsIsThePeakThatStandsOut)
{
    // A weak resonance under a large inductance: the phase never falls through zero, and
    // |Z| at 500 Hz is already above the resonance's bump.
    const Bench b { false, 0, 10.0, 3.2, 0.005, 150.0, 3.0, 1.5 };
    const auto curve = closedFormCurve (b);
    for (const float p : curve.phases)
        ASSERT_GT (p, 0.0f);

    const auto r = ImpedanceAnalysis::readCurve (curve);
    EXPECT_NEAR (r.resonanceHz, closedFormPeakAndMinimum (b).first, 0.02 * 150.0);
}

TEST (ImpedanceAnalysis, EmptyCurveHasNoReadout)
{
    EXPECT_FALSE (ImpedanceAnalysis::readCurve ({}).valid);
}

TEST (ImpedanceAnalysis, CurveIsTheRatioOfTheTwoVoltagesPerBinInTheBand)
{
    // CH1 twice CH2 and a quarter period ahead of it at 1 kHz: |Z| = 2 Rref, phase +90 degrees.
    const double fs = 48000.0;
    const auto reference = velq::test::sineWave (48000, 1000.0, fs, 0.1);
    const auto speaker = velq::test::sineWave (48000, 1000.0, fs, 0.2, 3.141592653589793 / 2.0);
    const auto c = ImpedanceAnalysis::impedanceCurve (speaker.data(), reference.data(), 48000, fs, 8.0f);

    ASSERT_FALSE (c.frequencies.empty());
    const double binWidth = fs / 131072.0;
    EXPECT_FLOAT_EQ (c.frequencies.front(), (float) (std::ceil (20.0 / binWidth) * binWidth));
    EXPECT_LE (c.frequencies.back(), 20000.0f);
    EXPECT_GT (c.frequencies.back() + binWidth, 20000.0f);

    const auto k = (size_t) (std::lower_bound (c.frequencies.begin(), c.frequencies.end(), 999.99f) - c.frequencies.begin());
    EXPECT_NEAR (c.frequencies[k], 1000.0, binWidth);
    EXPECT_NEAR (c.magnitudes[k], 16.0, 0.05);
    EXPECT_NEAR (c.phases[k], 90.0, 0.5);

    // A single sample gives a two-point transform: no bin in the band.
    EXPECT_TRUE (ImpedanceAnalysis::impedanceCurve (speaker.data(), reference.data(), 1, fs, 8.0f).frequencies.empty());
}

TEST (ImpedanceAnalysis, OnlyARecordingOfTheSweepCarriesIt)
{
    const double fs = 48000.0;
    const auto sweep = ExpSweep::generate (fs, 2000, 20.0, 20000.0);
    const int length = (int) sweep.sweep.size() + 14400;

    std::vector<float> delayed ((size_t) length, 0.0f), weak = delayed, noise = delayed, hum = delayed;
    juce::Random random (3);
    PinkNoiseFilter pink;
    for (size_t i = 0; i < sweep.sweep.size(); ++i)
    {
        delayed[i + 1061] = -0.3f * sweep.sweep[i];
        weak[i + 500] = 0.002f * sweep.sweep[i];
    }
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        noise[i] = 0.05f * pink.next (2.0 * random.nextDouble() - 1.0);
        weak[i] += 0.001f * (float) (2.0 * random.nextDouble() - 1.0);
        hum[i] = 0.2f * (float) std::sin (2.0 * 3.141592653589793 * 50.0 * (double) i / fs);
    }

    struct Case { const char* name; std::vector<float> recording; bool carries; };
    const Case cases[] = {
        { "late, inverted", delayed, true },
        { "weak, under white noise", weak, true },
        { "stopped half-way", std::vector<float> (delayed.begin(), delayed.begin() + length / 2), true },
        { "digital silence", std::vector<float> ((size_t) length, 0.0f), false },
        { "pink noise", noise, false },
        { "hum", hum, false },
        { "empty", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ImpedanceAnalysis::carriesSweep (c.recording, sweep), c.carries) << c.name;
}

TEST (ImpedanceAnalysis, ReadoutTextHasOneDecimal)
{
    ImpedanceAnalysis::Readout r;
    r.valid = true;
    r.resonanceHz = 54.96f;
    r.minimumOhms = 3.25f;
    EXPECT_EQ (ImpedanceAnalysis::formatReadout (r), "Fs = 55.0 Hz  |  Z_min = 3.3 Ohm");
}

// A speaker's curve is an impedance over the band; the same magnitudes with the phase of a
// path a few milliseconds long (a microphone against a loopback), or |Z| far outside any
// speaker's, is not. Only the band the sweep reached counts.
TEST (ImpedanceAnalysis, OnlyAPassiveLoadsCurveIsAnImpedance)
{
    const Bench speaker;
    Bench heavyCoil;
    heavyCoil.leHenries = 0.002;
    Bench subwoofer;   // a 1-ohm voice coil
    subwoofer.reOhms = 0.8;
    subwoofer.leHenries = 0.0002;
    for (const auto& b : { speaker, heavyCoil, subwoofer })
        EXPECT_TRUE (ImpedanceAnalysis::isPlausibleImpedance (closedFormCurve (b, 0.05), 20000.0f)) << b.reOhms;

    auto delayed = closedFormCurve (speaker);
    for (size_t i = 0; i < delayed.phases.size(); ++i)
        delayed.phases[i] = (float) std::remainder (delayed.phases[i] - 360.0 * delayed.frequencies[i] * 0.004, 360.0);
    EXPECT_FALSE (ImpedanceAnalysis::isPlausibleImpedance (delayed, 20000.0f));

    auto tiny = closedFormCurve (speaker);
    for (auto& m : tiny.magnitudes)
        m *= 0.01f;   // 0.03 ohm and less
    EXPECT_FALSE (ImpedanceAnalysis::isPlausibleImpedance (tiny, 20000.0f));

    // Noise above where a stopped sweep got to is not held against the curve.
    auto stopped = closedFormCurve (speaker);
    for (size_t i = 0; i < stopped.phases.size(); ++i)
        if (stopped.frequencies[i] > 1000.0f)
            stopped.phases[i] = (float) std::remainder (137.0 * (double) i, 360.0);
    EXPECT_TRUE (ImpedanceAnalysis::isPlausibleImpedance (stopped, 1000.0f));
    EXPECT_FALSE (ImpedanceAnalysis::isPlausibleImpedance (stopped, 20000.0f));

    EXPECT_FALSE (ImpedanceAnalysis::isPlausibleImpedance ({}, 20000.0f));
}
