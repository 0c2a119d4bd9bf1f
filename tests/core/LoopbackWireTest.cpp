#include "core/LoopbackWire.h"
#include "support/VirtualVehicleRig.h"

#include <cmath>

namespace
{
using Scene = VirtualVehicle::Scene;
using Heard = LoopbackWireCheck::Heard;

constexpr int allOutputs = -1, noOutput = -2;

// A cabin whose one speaker, on output 1, is a wire in all but name: no passband, no room,
// nothing but a (fractional) delay and the microphone's noise.
Scene bareDelay (double metres, float noiseDbSpl, float splDb = 94.0f)
{
    Scene s;
    s.speakers = { { 0, metres, splDb, false, 0.0f, 0.0f, 0.0f, 0.0f } };
    s.noiseDbSpl = noiseDbSpl;
    return s;
}

Scene deadCabin()
{
    auto s = Scene::defaultCar();
    s.reverbTimeSeconds = 0.0f;
    return s;
}

Scene defaultCarWithLatency (int hidden)
{
    auto s = Scene::defaultCar();
    s.converterLatencySamples = hidden;
    return s;
}

struct Case
{
    const char* what;
    Scene scene;
    double rate;
    int block;
    int lengthMs;
    int output;   // 0-based, allOutputs or noOutput
    int input;    // 0: the microphone, 1: the loopback input
    Heard heard;
};

// Plays a sweep at 0.7 as the time-alignment screen does and judges what the input recorded
// during it and the 0.6 s after it.
LoopbackWireCheck judge (const Case& c)
{
    VirtualVehicleRig rig (c.scene, { c.rate, c.block, 2, 8 });
    const auto sweep = ExpSweep::generate (c.rate, c.lengthMs, 20.0, 20000.0);
    std::vector<float> played (sweep.sweep);
    for (auto& v : played)
        v *= 0.7f;
    std::vector<std::vector<float>> outputs (8);
    for (int o = 0; o < 8; ++o)
        if (c.output == allOutputs || c.output == o)
            outputs[(size_t) o] = played;
    const int length = (int) sweep.sweep.size() + (int) (0.6 * c.rate);
    const auto recorded = rig.playAndRecord (outputs, length)[(size_t) c.input];
    return checkLoopbackWire (deconvolveSweep (recorded, sweep), sweep);
}
} // namespace

// A wire is one clean, full-band arrival at whatever delay, rate and level; what a microphone
// hears of a speaker is band-limited, several arrivals, or an arrival and the room after it.
TEST (LoopbackWire, TellsAWireFromWhatAMicrophoneHears)
{
    const int mic = 0, loop = 1;
    const auto car = Scene::defaultCar();
    const Case cases[] = {
        // The loopback input at several delays (the converters' latency) and rates.
        { "wire", car, 48000.0, 512, 1000, 0, loop, Heard::wire },
        { "wire, all outputs", car, 48000.0, 512, 1000, allOutputs, loop, Heard::wire },
        { "wire, 44.1 kHz, 0.5 s", defaultCarWithLatency (5), 44100.0, 256, 500, 0, loop, Heard::wire },
        { "wire, 96 kHz, 2 s", defaultCarWithLatency (301), 96000.0, 1024, 2000, 0, loop, Heard::wire },
        { "wire, 4 s", defaultCarWithLatency (0), 48000.0, 128, 4000, 0, loop, Heard::wire },
        { "wire, 290 ms", defaultCarWithLatency (12896), 48000.0, 512, 1000, 0, loop, Heard::wire },
        // A bare fractional delay is a wire too, loud or barely clear of the noise.
        { "bare delay", bareDelay (1.234, 40.0f), 48000.0, 512, 1000, 0, mic, Heard::wire },
        { "bare delay, 44.1 kHz", bareDelay (0.377, 40.0f), 44100.0, 512, 1000, 0, mic, Heard::wire },
        { "bare delay, noisy", bareDelay (2.9, 90.0f), 48000.0, 512, 1000, 0, mic, Heard::wire },
        { "bare delay, barely clear", bareDelay (2.0, 97.0f), 48000.0, 512, 1000, 0, mic, Heard::wire },
        { "bare delay, barely clear, 0.5 s", bareDelay (0.6, 95.0f), 44100.0, 512, 500, 0, mic, Heard::wire },
        // Each of the default car's speakers through the microphone.
        { "front-left tweeter", car, 48000.0, 512, 1000, 0, mic, Heard::bandLimited },
        { "front-left midwoofer", car, 48000.0, 512, 1000, 1, mic, Heard::bandLimited },
        { "front-right tweeter", car, 48000.0, 512, 1000, 2, mic, Heard::bandLimited },
        { "front-right midwoofer", car, 48000.0, 512, 1000, 3, mic, Heard::bandLimited },
        { "centre", car, 48000.0, 512, 1000, 4, mic, Heard::bandLimited },
        // The subwoofer's deconvolved arrival rings at the bottom of the sweep's band, on
        // both sides: too little of it stands clear to be trusted.
        { "subwoofer", car, 48000.0, 512, 1000, 5, mic, Heard::noArrival },
        { "rear-left", car, 48000.0, 512, 1000, 6, mic, Heard::roomTail },
        { "rear-right", car, 48000.0, 512, 1000, 7, mic, Heard::roomTail },
        { "rear-right, 96 kHz", car, 96000.0, 512, 1000, 7, mic, Heard::roomTail },
        { "centre, dead cabin", deadCabin(), 48000.0, 512, 1000, 4, mic, Heard::bandLimited },
        { "rear-left, dead cabin", deadCabin(), 48000.0, 512, 1000, 6, mic, Heard::roomTail },
        { "rear-left, dead cabin, 44.1", deadCabin(), 44100.0, 512, 1000, 6, mic, Heard::roomTail },
        // "Out: All" through the microphone.
        { "all speakers", car, 48000.0, 512, 1000, allOutputs, mic, Heard::severalArrivals },
        { "all speakers, 44.1 kHz", car, 44100.0, 256, 2000, allOutputs, mic, Heard::severalArrivals },
        // Nothing played: the cabin's noise alone.
        { "noise", car, 48000.0, 512, 1000, noOutput, mic, Heard::noArrival },
        { "noise, loud", bareDelay (1.0, 80.0f), 48000.0, 512, 1000, noOutput, mic, Heard::noArrival },
    };
    for (const auto& c : cases)
    {
        const auto r = judge (c);
        EXPECT_EQ (r.heard, c.heard) << c.what << ": " << describeHeard (r);
        EXPECT_EQ (r.isWire(), c.heard == Heard::wire) << c.what;
        if (c.heard == Heard::wire)
        {
            EXPECT_EQ (r.arrivals, 1) << c.what;
            EXPECT_LT (r.spreadDb, loopbackBandLimitDb / 2.0f + 0.5f) << c.what;
            EXPECT_LT (r.tailDb, loopbackMaxTailDb - 3.0f) << c.what;
        }
    }
}
