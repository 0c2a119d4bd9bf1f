#include "app/MainComponent.h"
#include "panels/response/SpectralDecay.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// A decaying 1 kHz tone: something with a spectrum in every slice.
std::vector<float> ringing (int n, double sr = 48000.0)
{
    std::vector<float> h ((size_t) n);
    for (int i = 0; i < n; ++i)
        h[(size_t) i] = (float) (std::exp (-i / (0.05 * sr)) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sr));
    return h;
}
} // namespace

TEST (SpectralDecay, WindowLengthFollowsTheStepAndTheRate)
{
    struct Case { double sr; float stepMs; int n; float fmin; };
    for (const auto& c : { Case { 48000.0, 5.0f, 1024, 93.75f }, Case { 48000.0, 10.0f, 2048, 46.875f },
                           Case { 48000.0, 20.0f, 4096, 23.4375f }, Case { 48000.0, 50.0f, 8192, 20.0f },
                           Case { 44100.0, 5.0f, 1024, 86.1328125f } })
    {
        const auto d = computeSpectralDecay (ringing (12000, c.sr), c.sr, c.stepMs, 200.0f);
        EXPECT_EQ (d.windowLength, c.n) << c.sr << " " << c.stepMs;
        EXPECT_FLOAT_EQ (d.minHz, c.fmin);
        ASSERT_EQ (d.frequencies.size(), 61u);
        EXPECT_NEAR (d.frequencies.back(), 20000.0f, 0.5f);
    }
    // Below 40 kHz the grid stops at half the rate instead of reading past it.
    EXPECT_NEAR (computeSpectralDecay (ringing (12000, 32000.0), 32000.0, 10.0f, 200.0f).frequencies.back(), 16000.0f, 0.5f);
}

TEST (SpectralDecay, SlicesEndWithTheResponseAndTheStrongestCellIsZero)
{
    struct Case { int samples; size_t slices; };
    for (const auto& c : { Case { 4800, 10u }, Case { 12240, 26u }, Case { 48000, 50u } })
    {
        const auto d = computeSpectralDecay (ringing (c.samples), 48000.0, 10.0f, 500.0f);
        ASSERT_TRUE (d.hasSignal);
        EXPECT_EQ (d.slices.size(), c.slices) << c.samples;
        float strongest = -1e9f;
        for (const auto& s : d.slices)
            strongest = std::max (strongest, *std::max_element (s.begin(), s.end()));
        EXPECT_FLOAT_EQ (strongest, 0.0f);
    }
}

TEST (SpectralDecay, SilentTooShortOrBrokenResponsesHaveNoSignal)
{
    auto broken = ringing (4800);
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    for (const auto& h : { std::vector<float> (4800, 0.0f), ringing (SpectralDecay::minSamples - 1), broken })
    {
        const auto d = computeSpectralDecay (h, 48000.0, 10.0f, 500.0f);
        EXPECT_FALSE (d.hasSignal);
        EXPECT_TRUE (d.slices.empty());
    }
}

//==============================================================================
TEST (WaterfallPanel, StatusFollowsTheHandOverAndRefresh)
{
    AudioEngine engine;
    WaterfallPanel panel (engine);
    panel.setSize (1176, 728);
    EXPECT_EQ (panel.getStatusText(), "Load IR from Time Alignment panel");
    velq::test::click (panel.getRefreshButton());
    EXPECT_EQ (panel.getStatusText(), "No IR data. Run Time Alignment first.");

    std::vector<float> magnitude (1025, -3.0f), phase (1025, 10.0f);
    panel.setImpulseResponse (ringing (12240), 48000.0, magnitude, phase);
    EXPECT_EQ (panel.getStatusText(), "26 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)");
    EXPECT_EQ (panel.getWaterfall().getSlices().size(), 26u);
    EXPECT_EQ (panel.getDisplay().getTrace (0).magnitudesDb, magnitude);
    EXPECT_EQ (panel.getDisplay().fftSize, 2048);
    EXPECT_EQ (panel.getPhaseStrip().getPhase(), phase);
    EXPECT_FALSE (panel.getPhaseStrip().isShowingCoherence());

    // A new choice waits for Refresh.
    panel.getStepBox().setSelectedId (1, juce::sendNotificationSync);
    panel.getSpanBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.getWaterfall().getSlices().size(), 26u);
    velq::test::click (panel.getRefreshButton());
    EXPECT_EQ (panel.getStatusText(), "40 slices  |  5 ms/slice  |  1024-pt window (93.75 Hz min)");

    // Silence is no signal, not a uniform 0 dB map.
    panel.setImpulseResponse (std::vector<float> (4800, 0.0f), 48000.0, {}, {});
    EXPECT_TRUE (panel.getWaterfall().isShowingNoSignal());
    EXPECT_TRUE (panel.getWaterfall().getSlices().empty());
    EXPECT_TRUE (panel.getStatusText().startsWith ("No signal"));
    EXPECT_TRUE (panel.getPhaseStrip().getPhase().empty());
}

// Whatever comes after a full response, the screen shows only what it now holds: no
// earlier magnitude, phase or decay stays beside a record that lacks them.
TEST (WaterfallPanel, ALaterStateLeavesNothingOfTheEarlierResponse)
{
    const std::vector<float> magnitude (1025, -3.0f), phase (1025, 10.0f);
    const MeasuredChannel full { "fl_wf", "FL Midwoofer", ringing (12240), magnitude, phase, 48000.0 };

    struct Case
    {
        const char* what;
        std::function<void (WaterfallPanel&)> next;
        const char* status;
        bool decay, magnitude, phase;
        bool warns = false;   // a refusal: in the warning colour
    };
    const Case cases[] = {
        { "a record without its curves",
          [] (WaterfallPanel& p) { p.setChannels ({ { "fr_tw", "FR Tweeter", {}, {}, {}, 48000.0 } }, "fr_tw"); },
          "holds no impulse response", false, false, false, true },
        { "a record with a magnitude only",
          [&] (WaterfallPanel& p) { p.setChannels ({ { "fr_tw", "FR Tweeter", {}, magnitude, {}, 48000.0 } }, "fr_tw"); },
          "holds no impulse response", false, true, false, true },
        { "an empty impulse response", [] (WaterfallPanel& p) { p.setImpulseResponse ({}, 48000.0, {}, {}); },
          "No IR data", false, false, false },
        { "an impulse response without curves", [] (WaterfallPanel& p) { p.setImpulseResponse (ringing (12240), 48000.0, {}, {}); },
          "slices", true, false, false },
        { "a silent impulse response", [] (WaterfallPanel& p) { p.setImpulseResponse (std::vector<float> (4800, 0.0f), 48000.0, {}, {}); },
          "No signal in the impulse response", false, false, false, true },
        { "no channels any more", [] (WaterfallPanel& p) { p.setChannels ({}, {}, "The loaded session holds no time-alignment records"); },
          "holds no time-alignment records", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine engine;
        WaterfallPanel panel (engine);
        panel.setSize (1176, 728);
        panel.setChannels ({ full }, "fl_wf");
        ASSERT_FALSE (panel.getWaterfall().getSlices().empty());
        ASSERT_EQ (panel.getDisplay().getTrace (0).magnitudesDb, magnitude);

        c.next (panel);
        EXPECT_TRUE (panel.getStatusText().contains (c.status)) << panel.getStatusText();
        EXPECT_EQ (panel.getStatusColour(), juce::Colour (c.warns ? warningStatusColour : 0xff6e6e76));
        EXPECT_EQ (! panel.getWaterfall().getSlices().empty(), c.decay);
        EXPECT_EQ (! panel.getDisplay().getTrace (0).magnitudesDb.empty(), c.magnitude);
        EXPECT_EQ (! panel.getPhaseStrip().getPhase().empty(), c.phase);
    }
}

TEST (WaterfallPanelVirtualVehicle, TimeAlignmentHandsOverAResonanceThatDecaysSlowest)
{
    MainComponent main;
    auto scene = VirtualVehicle::Scene::defaultCar();
    VirtualVehicle::Speaker sp;
    sp.output = 0;
    sp.resonances = { { 120.0f, 12.0f, 8.0f } };
    scene.speakers = { sp };
    scene.reverbTimeSeconds = 0.0f;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);

    auto* sweep = dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    auto* waterfall = dynamic_cast<WaterfallPanel*> (main.findPanel ("waterfall"));
    ASSERT_NE (sweep, nullptr);
    ASSERT_NE (waterfall, nullptr);
    SweepDriver::useOnlyInput (rig.deviceManager(), 0);
    SweepDriver::selectOutput (*sweep, 0);
    SweepDriver::measure (*sweep, rig, channelOfOutput[0]);

    const auto& map = waterfall->getWaterfall();
    ASSERT_GE (map.getSlices().size(), 5u) << waterfall->getStatusText();
    EXPECT_FALSE (waterfall->getDisplay().getTrace (0).magnitudesDb.empty());

    // 30 ms on, the resonance is what is left: the loudest cell reads the bin at 120 Hz and has
    // fallen far less than the rest of the band, where only the direct sound was.
    const auto& f = map.getFrequencies();
    const auto& first = map.getSlices()[0];
    const auto& later = map.getSlices()[3];
    const auto ridge = (size_t) (std::max_element (later.begin(), later.end()) - later.begin());
    const float binWidth = 48000.0f / 2048.0f;
    EXPECT_NEAR (std::floor (f[ridge] / binWidth) * binWidth, 120.0f, binWidth) << f[ridge];
    EXPECT_LT (first[ridge] - later[ridge], 10.0f);
    for (size_t j = 0; j < f.size(); ++j)
    {
        if (f[j] > 300.0f)
        {
            EXPECT_GT (first[j] - later[j], 30.0f) << f[j];
        }
    }
}
