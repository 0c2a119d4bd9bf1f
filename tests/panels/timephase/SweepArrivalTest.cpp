// The arrival, polarity and confidence of drivers behind their crossover filters, at every
// fraction of a sample, read by the time-alignment screen on the Virtual Vehicle.
#include <gtest/gtest.h>

#include "DriverFilterLag.h"
#include "SweepPanelTestRig.h"


namespace
{
using Scene = VirtualVehicle::Scene;
using Speaker = VirtualVehicle::Speaker;

struct Driver
{
    const char* name;
    float highPassHz, lowPassHz;
};

const Driver drivers[] = {
    { "full range", 0.0f, 0.0f },   { "high-pass 2 kHz", 2000.0f, 0.0f }, { "high-pass 3 kHz", 3000.0f, 0.0f },
    { "high-pass 4 kHz", 4000.0f, 0.0f }, { "low-pass 80 Hz", 0.0f, 80.0f }, { "low-pass 3 kHz", 0.0f, 3000.0f },
};

/** The default car's cabin (noise, tail, converter latency) with one driver on output 0 whose
    direct sound arrives 'whole + fraction' samples after it is played. */
Scene sceneWith (const Driver& d, bool inverted, double fs, double arrivalSamples)
{
    auto s = Scene::defaultCar();
    s.speakers = { { 0, arrivalSamples / fs * VirtualVehicle::speedOfSound, 95.0f, inverted, d.highPassHz, d.lowPassHz, 0.0f, 0.0f } };
    return s;
}

class SweepArrival : public testing::TestWithParam<double> {};
} // namespace

TEST_P (SweepArrival, EveryDriverAtEveryFractionOfASample)
{
    const double fs = GetParam();
    const auto car = Scene::defaultCar();
    SweepPanelRig r (car, { fs, 512, 2, 8 });
    r.selectOutput (0);   // the default 1 s sweep
    const double hiddenMs = car.converterLatencySamples * 1000.0 / fs;   // not reported by the device

    for (const auto& d : drivers)
    {
        const double lagMs = filterLagSamples (d.highPassHz, d.lowPassHz, fs) * 1000.0 / fs;
        for (bool inverted : { false, true })
            for (int tenth = 0; tenth <= 9; ++tenth)
            {
                const double arrival = 150.0 + tenth / 10.0;
                r.rig.vehicle().setScene (sceneWith (d, inverted, fs, arrival));
                r.measure ("fl_tw");
                SCOPED_TRACE (testing::Message() << d.name << (inverted ? ", inverted" : "") << ", arrival "
                                                 << arrival << " samples at " << fs << " Hz");

                const auto& results = r.panel->getResults().results();
                const auto it = results.find ("fl_tw");
                ASSERT_TRUE (it != results.end()) << r.panel->getStatusText();
                const auto& res = it->second;

                const double directMs = arrival * 1000.0 / fs;
                EXPECT_NEAR (res.delayMs, directMs + lagMs + hiddenMs, 0.02);
                if (d.highPassHz == 0.0f && d.lowPassHz == 0.0f)
                {
                    // A pure delay lands within 0.02 of a sample.
                    EXPECT_NEAR ((res.delayMs - hiddenMs) * fs / 1000.0, arrival, 0.02);
                }
                EXPECT_EQ (res.polarityPositive, ! inverted);
                EXPECT_GT (res.polarityConfidence, 0.25f);
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SweepArrival, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& info) { return std::to_string ((int) info.param); });
