#include "support/AllocationCounter.h"
#include "support/ThieleSmall.h"
#include "support/VirtualVehicleRig.h"

#include <complex>

namespace
{
using Scene = VirtualVehicle::Scene;
using Bench = VirtualVehicle::ImpedanceBench;
using cd = std::complex<double>;

constexpr double twoPi = 6.283185307179586;

Scene benchScene (Bench b)
{
    Scene s = Scene::defaultCar();   // the car's speakers and loopback must not reach the inputs
    s.noiseDbSpl = VirtualVehicle::noNoise;
    b.enabled = true;
    s.impedanceBench = b;
    return s;
}

// Complex amplitude of a whole-cycle tone at f in x[from, from + n).
cd toneAt (const std::vector<float>& x, size_t from, int n, double f, double fs)
{
    cd sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[from + (size_t) i] * std::polar (1.0, -twoPi * f * i / fs);
    return sum * (2.0 / n);
}
} // namespace

// Tones from 20 Hz to 20 kHz on the bench's output: at each, input 1 over the drive is
// Z / (Z + Rref) and input 2 over the drive Rref / (Z + Rref) of the closed form, both late
// by the reported and the hidden latency.
TEST (VirtualVehicleBench, InputsFollowTheDividerOfTheClosedForm)
{
    struct Case { double fs; int block; Bench bench; };
    Bench small;                              // Re 3.2, Le 0.5 mH, fs 55, Qms 5, Qes 0.5, Rref 10
    Bench big = small;
    big.leHenries = 0.002;
    big.output = 4;
    Bench tweeter { false, 7, 4.7, 5.6, 0.00005, 900.0, 3.0, 1.2 };
    const Case cases[] = { { 48000.0, 512, small }, { 44100.0, 256, big }, { 96000.0, 64, tweeter }, { 48000.0, 2048, big } };
    const double tones[] = { 20, 41, 55, 73, 200, 1000, 4000, 10000, 15000, 19000, 20000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.fs) + " Hz, Le " + std::to_string (c.bench.leHenries) + ", out " + std::to_string (c.bench.output));
        const auto scene = benchScene (c.bench);
        VirtualVehicleRig rig (scene, { c.fs, c.block, 2, 8 });
        const int n = (int) c.fs;   // one second: every whole-hertz tone has whole cycles
        const int lag = rig.reportedLatency() + scene.converterLatencySamples;
        const int settle = (int) (0.5 * c.fs);

        std::vector<float> drive ((size_t) (settle + n + lag), 0.0f);
        for (size_t i = 0; i < drive.size(); ++i)
            for (const double f : tones)
                drive[i] += (float) (0.04 * std::sin (twoPi * f * (double) i / c.fs + f));

        std::vector<std::vector<float>> outs ((size_t) c.bench.output + 1);
        outs[(size_t) c.bench.output] = drive;
        const auto in = rig.playAndRecord (outs, (int) drive.size());

        for (const double f : tones)
        {
            const cd v = toneAt (drive, (size_t) settle, n, f, c.fs);
            const cd v1 = toneAt (in[0], (size_t) (settle + lag), n, f, c.fs);
            const cd v2 = toneAt (in[1], (size_t) (settle + lag), n, f, c.fs);
            const cd z = velq::test::thieleSmallZ (c.bench, f);
            const cd expected1 = z / (z + c.bench.refOhms), expected2 = c.bench.refOhms / (z + c.bench.refOhms);
            // Within 0.05 dB and 0.3 degrees; the band-limited model is exact to 0.1 % up to 0.4 fs.
            const double tolerance = f <= 0.4 * c.fs ? 1.0e-3 : 5.0e-3;
            EXPECT_NEAR (std::abs (v1 / v / expected1 - 1.0), 0.0, tolerance) << f << " Hz";
            EXPECT_NEAR (std::abs (v2 / v / expected2 - 1.0), 0.0, tolerance) << f << " Hz";
        }
    }
}

TEST (VirtualVehicleBench, ReplacesMicrophoneAndLoopbackAndIsOffByDefault)
{
    EXPECT_FALSE (Scene().impedanceBench.enabled);
    EXPECT_FALSE (Scene::defaultCar().impedanceBench.enabled);

    Bench b;
    b.output = 3;
    VirtualVehicleRig rig (benchScene (b));
    const int lag = rig.reportedLatency() + rig.vehicle().getScene().converterLatencySamples;

    // Every output but the bench's plays: nothing reaches either input.
    std::vector<std::vector<float>> outs (8, std::vector<float> (4096, 0.3f));
    outs[3].clear();
    auto in = rig.playAndRecord (outs, 8192);
    for (const auto& channel : in)
        for (const float x : channel)
            ASSERT_EQ (x, 0.0f);

    // The bench's output alone: the two voltages add up to the drive.
    outs.assign (4, {});
    outs[3].assign (4096, 0.0f);
    for (size_t i = 0; i < 4096; ++i)
        outs[3][i] = 0.5f * (float) std::sin (0.05 * (double) i);
    in = rig.playAndRecord (outs, 8192);
    for (int i = lag; i < lag + 4096; ++i)
        ASSERT_NEAR (in[0][(size_t) i] + in[1][(size_t) i], outs[3][(size_t) (i - lag)], 1.0e-5f) << i;
}

TEST (VirtualVehicleBench, EachLineCarriesTheSceneNoiseOfItsOwn)
{
    for (const float noise : { 40.0f, 65.0f })
    {
        Scene scene = benchScene ({});
        scene.noiseDbSpl = noise;
        scene.micDbfsAt94DbSpl = -26.0f;
        VirtualVehicleRig rig (scene);
        const auto in = rig.playAndRecord ({}, 3 * 48000);

        double e1 = 0.0, e2 = 0.0, cross = 0.0;
        for (size_t i = 0; i < in[0].size(); ++i)
        {
            e1 += (double) in[0][i] * in[0][i];
            e2 += (double) in[1][i] * in[1][i];
            cross += (double) in[0][i] * in[1][i];
        }
        const double n = (double) in[0].size();
        EXPECT_NEAR (10.0 * std::log10 (e1 / n), -26.0 + noise - 94.0, 1.0) << noise;
        EXPECT_NEAR (10.0 * std::log10 (e2 / n), -26.0 + noise - 94.0, 1.0) << noise;
        EXPECT_LT (std::abs (cross) / std::sqrt (e1 * e2), 0.1) << "the two lines' noise is independent";
    }
}

TEST (VirtualVehicleBench, AllocatesNothingOnceStarted)
{
    VirtualVehicle vehicle (benchScene ({}));
    vehicle.prepare (48000.0, 256);
    juce::AudioBuffer<float> outs (VirtualVehicle::numOutputs, 256), ins (VirtualVehicle::numInputs, 256);
    outs.clear();
    for (int i = 0; i < 256; ++i)
        outs.setSample (0, i, 0.5f * std::sin (0.01f * (float) i));

    ScopedAllocationCounter allocations;
    for (int b = 0; b < 40; ++b)
    {
        vehicle.capture (ins.getArrayOfWritePointers(), 256);
        vehicle.play (outs.getArrayOfReadPointers(), 256);
    }
    EXPECT_EQ (allocations.count(), 0);
}

// Out-of-range parameters leave out what they describe; whatever the bench, a passive divider
// never puts more than the drive on either input, and nothing that is not a number.
TEST (VirtualVehicleBench, HostileParametersGiveBoundedInputs)
{
    const double nan = std::nan (""), inf = INFINITY;
    const Bench cases[] = {
        { true, 0, 0.0, 3.2, 0.0005, 55.0, 5.0, 0.5 },        // no resistor: all on the speaker
        { true, 0, 10.0, 0.0, 0.0, 55.0, 5.0, 0.5 },          // no speaker at all
        { true, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },            // nothing anywhere
        { true, 0, nan, nan, nan, nan, nan, nan },
        { true, 0, -10.0, -3.2, -0.001, -55.0, -5.0, -0.5 },
        { true, 0, 10.0, 3.2, 0.0005, 55.0, 1.0e6, 1.0e-6 },  // extreme Q
        { true, 0, 10.0, 3.2, inf, 30000.0, 5.0, 0.5 },       // resonance above Nyquist
        { true, 9, 10.0, 3.2, 0.0005, 55.0, 5.0, 0.5 },       // no such output: nothing drives it
    };
    std::vector<std::vector<float>> outs (1, std::vector<float> (20000));
    for (size_t i = 0; i < outs[0].size(); ++i)
        outs[0][i] = (float) (0.5 * std::sin (0.003 * (double) i * (double) i / 20000.0));   // a chirp

    for (const auto& b : cases)
    {
        VirtualVehicleRig rig (benchScene (b), { 48000.0, 128, 2, 8 });
        const auto in = rig.playAndRecord (outs, 24000);
        for (const auto& channel : in)
            for (const float x : channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 0.55f) << b.refOhms << " " << b.reOhms << " " << x;
    }

    // A bench on an output that does not exist is driven by nothing: both lines are silent.
    {
        VirtualVehicleRig rig (benchScene (cases[7]));
        for (const auto& channel : rig.playAndRecord (std::vector<std::vector<float>> (8, outs[0]), 24000))
            for (const float x : channel)
                ASSERT_EQ (x, 0.0f);
    }

    // The shorted resistor puts the whole drive across the speaker, nothing on CH2.
    VirtualVehicleRig rig (benchScene (cases[0]));
    const auto in = rig.playAndRecord (outs, 24000);
    const int lag = rig.reportedLatency() + rig.vehicle().getScene().converterLatencySamples;
    EXPECT_NEAR (in[0][(size_t) (lag + 5000)], outs[0][5000], 1.0e-5f);
    EXPECT_NEAR (in[1][(size_t) (lag + 5000)], 0.0f, 1.0e-6f);
}
