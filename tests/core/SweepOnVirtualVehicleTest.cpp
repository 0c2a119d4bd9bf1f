#include "core/ExpSweep.h"
#include "core/SweepDistortion.h"
#include "support/VirtualVehicleRig.h"

#include <cmath>

namespace
{
// One speaker on output 1 of an otherwise empty, silent cabin.
VirtualVehicle::Scene oneSpeaker (double distanceMetres, bool inverted, int hiddenLatency,
                                  float h2Percent = 0.0f, float h3Percent = 0.0f)
{
    VirtualVehicle::Scene scene;
    VirtualVehicle::Speaker speaker;
    speaker.output = 0;
    speaker.distanceMetres = distanceMetres;
    speaker.inverted = inverted;
    speaker.harmonic2Percent = h2Percent;
    speaker.harmonic3Percent = h3Percent;
    scene.speakers.push_back (speaker);
    scene.converterLatencySamples = hiddenLatency;
    return scene;
}

// Plays the sweep at 'level' on output 1 and records the microphone for the sweep plus 0.5 s,
// as the sweep screens do.
std::vector<float> playSweep (VirtualVehicleRig& rig, const ExpSweep& sweep, float level)
{
    std::vector<float> out (sweep.sweep);
    for (auto& v : out)
        v *= level;
    const int length = (int) sweep.sweep.size() + (int) (0.5 * sweep.sampleRate);
    return rig.playAndRecord ({ out }, length)[0];
}
} // namespace

TEST (SweepOnVirtualVehicleTest, SweepGivesTheScenesDelayAndPolarity)
{
    // Delays in samples at the given rate; the scene's distance is delay * 343 m/s / rate.
    // The refined peak of a fractional delay carries the parabola's known bias (about 0.1 sample
    // for this band), whole samples come out exact.
    struct Case { double sr; int block; double delay; bool inverted; int hidden; double tolerance; };
    const Case cases[] = {
        { 48000.0, 512, 100.0, false, 0, 0.02 },
        { 48000.0, 256, 250.0, true, 37, 0.02 },
        { 44100.0, 512, 1000.0, false, 0, 0.02 },
        { 96000.0, 1024, 333.0, true, 0, 0.02 },
        { 48000.0, 512, 1.5 / 343.0 * 48000.0, false, 0, 0.15 },
        { 44100.0, 256, 2.2 / 343.0 * 44100.0, true, 11, 0.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, delay " << c.delay << (c.inverted ? ", inverted" : ""));
        VirtualVehicleRig rig (oneSpeaker (c.delay * VirtualVehicle::speedOfSound / c.sr, c.inverted, c.hidden),
                               { c.sr, c.block, 2, 8 });
        const auto sweep = ExpSweep::generate (c.sr, 1000, 20.0, 20000.0);
        const auto d = deconvolveSweep (playSweep (rig, sweep, 0.7f), sweep);
        ASSERT_TRUE (d.valid);

        // Index N - 1 of the response is a path without delay; the device adds its transport
        // latency (reported) and the converters' (not reported).
        const double measured = d.peakPosition - ((double) sweep.sweep.size() - 1.0) - rig.reportedLatency();
        EXPECT_NEAR (measured, c.delay + c.hidden, c.tolerance);
        EXPECT_EQ (d.impulse[(size_t) d.peakIndex] < 0.0f, c.inverted);
    }
}

TEST (SweepOnVirtualVehicleTest, DistortionAnalysisFindsTheScenesHarmonics)
{
    // The scene's harmonic levels hold for a full-scale sine, so the sweep plays at full scale.
    struct Case { double sr; int lengthMs; float h2, h3; };
    const Case cases[] = { { 48000.0, 2000, 3.0f, 1.0f }, { 44100.0, 4000, 0.5f, 2.0f }, { 48000.0, 1000, 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, " << c.lengthMs << " ms, H2 " << c.h2 << " %, H3 " << c.h3 << " %");
        VirtualVehicleRig rig (oneSpeaker (1.2, false, 0, c.h2, c.h3), { c.sr, 512, 2, 8 });
        const auto sweep = ExpSweep::generate (c.sr, c.lengthMs, 20.0, 20000.0);
        const auto d = deconvolveSweep (playSweep (rig, sweep, 1.0f), sweep);
        ASSERT_TRUE (d.valid);
        const auto r = analyseSweepDistortion (d, sweep);
        ASSERT_TRUE (r.ok);

        const double thd = std::hypot (c.h2, c.h3);
        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            if (r.freqs[i] < 100.0f)
                continue;   // the sweep's abrupt onset reads as harmonics near f1
            SCOPED_TRACE (r.freqs[i]);
            EXPECT_NEAR (r.h2Pct[i], c.h2, 0.02 * c.h2 + 0.05);
            EXPECT_NEAR (r.h3Pct[i], c.h3, 0.02 * c.h3 + 0.05);
            EXPECT_NEAR (r.thdPct[i], thd, 0.02 * thd + 0.05);
            ++checked;
        }
        EXPECT_GT (checked, 50);
    }
}
