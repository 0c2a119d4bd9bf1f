#include "app/MainComponent.h"
#include "panels/response/ResponseMatching.h"
#include "panels/response/SpectralDecay.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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

// A curve's values all within 0.01 dB of a level.
::testing::AssertionResult flatAt (const std::vector<float>& curve, float levelDb)
{
    for (size_t k = 0; k < curve.size(); ++k)
        if (std::abs (curve[k] - levelDb) > 0.01f)
            return ::testing::AssertionFailure() << "value " << k << " reads " << curve[k];
    return ::testing::AssertionSuccess();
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
    // Shown about its own passband level: a response flat at -3 dB plays at 0 dB.
    EXPECT_EQ (panel.getDisplay().getTrace (0).magnitudesDb.size(), magnitude.size());
    EXPECT_TRUE (flatAt (panel.getDisplay().getTrace (0).magnitudesDb, 0.0f));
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
    const MeasuredChannel full { "fl_wf", "FL Midwoofer", ringing (12240), magnitude, phase, 48000.0, {} };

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
          [] (WaterfallPanel& p) { p.setChannels ({ { "fr_tw", "FR Tweeter", {}, {}, {}, 48000.0, {} } }, "fr_tw"); },
          "holds no impulse response", false, false, false, true },
        { "a record with a magnitude only",
          [&] (WaterfallPanel& p) { p.setChannels ({ { "fr_tw", "FR Tweeter", {}, magnitude, {}, 48000.0, {} } }, "fr_tw"); },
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
        ASSERT_EQ (panel.getDisplay().getTrace (0).magnitudesDb.size(), magnitude.size());
        ASSERT_TRUE (flatAt (panel.getDisplay().getTrace (0).magnitudesDb, 0.0f));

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
    EXPECT_NEAR (std::round (f[ridge] / binWidth) * binWidth, 120.0f, binWidth) << f[ridge];
    EXPECT_LT (first[ridge] - later[ridge], 10.0f);
    for (size_t j = 0; j < f.size(); ++j)
    {
        if (f[j] > 300.0f)
        {
            EXPECT_GT (first[j] - later[j], 30.0f) << f[j];
        }
    }
}

namespace
{
// A speaker path's level (dB) at hz by the closed forms of its sections: second-order
// Butterworth high- and low-pass by the bilinear transform (|H|^2 = 1 / (1 + (w / wc)^4) on the
// pre-warped axis), and the cookbook's peaking sections.
double pathLevelDb (const VirtualVehicle::Speaker& sp, double hz, double fs)
{
    const auto warped = [fs] (double f) { return std::tan (juce::MathConstants<double>::pi * f / fs); };
    double power = 1.0;
    if (sp.highPassHz > 0.0f)
        power /= 1.0 + std::pow (warped (sp.highPassHz) / warped (hz), 4.0);
    if (sp.lowPassHz > 0.0f)
        power /= 1.0 + std::pow (warped (hz) / warped (sp.lowPassHz), 4.0);
    for (const auto& r : sp.resonances)
    {
        const double a = std::pow (10.0, r.gainDb / 40.0), w0 = 2.0 * M_PI * r.frequencyHz / fs;
        const double alpha = std::sin (w0) / (2.0 * r.q), c = std::cos (w0);
        const auto z1 = std::polar (1.0, -2.0 * M_PI * hz / fs), z2 = z1 * z1;
        power *= std::norm ((1.0 + alpha * a - 2.0 * c * z1 + (1.0 - alpha * a) * z2)
                            / (1.0 + alpha / a - 2.0 * c * z1 + (1.0 - alpha / a) * z2));
    }
    return 10.0 * std::log10 (power);
}

// A per-bin curve (value k of n at k * fs / 2n) read at hz, between bins.
float atFrequency (const std::vector<float>& curve, double fs, double hz)
{
    const double p = hz / (fs / (2.0 * (double) curve.size()));
    const auto k = std::min ((size_t) p, curve.size() - 2);
    const auto q = (float) (p - (double) k);
    return (1.0f - q) * curve[k] + q * curve[k + 1];
}
} // namespace

// The subwoofer's and a tweeter's responses, handed over from Time Alignment (normalised at
// 1 kHz, where neither plays), are shown about their own passband level: the whole curve lies
// inside the chart, the passband at 0 dB, and the stop band as far down as the speaker's
// filters put it (closed form, relative to its own passband level; the sub's second-order
// low-pass at 90 Hz is 29 dB down at 500 Hz, the tweeter's high-pass at 2.5 kHz 27 dB).
// Without the cabin's tail the curve follows the closed form within the smoothing's and the
// passband level's half dB each, less up to 2 dB that Time Alignment's fade before the arrival
// takes off a low-passed speaker's rising edge (its stop band, 30 to 55 dB down): 2.5 dB. The
// tail (10 dB below the direct sound) ripples a sixth of an octave by up to about 3 dB more and
// the passband's level by about 1 dB: 4.5 dB.
// The waterfall's first slice, centred on the arrival, is the same response at the window's
// resolution. Where the window's main lobe (2 bins either side) spans less than a third of an
// octave and no resonance rings longer than the half window (the cabin mode's 18 ms against
// 21 ms), its shape (less its own level) follows the closed form: within 1 dB on the speaker's
// 12 dB/octave slopes without the tail; with it, a slice's single bins ripple by up to 4.5 dB.
TEST (WaterfallPanelVirtualVehicle, EachChannelsMagnitudeLiesInsideTheChartAboutItsPassband)
{
    struct Scene { const char* what; float reverbSeconds; float curveTolerance, sliceTolerance; };
    for (const auto& s : { Scene { "the default car", 0.12f, 4.5f, 4.5f }, Scene { "no cabin tail", 0.0f, 2.5f, 1.0f } })
    {
        SCOPED_TRACE (s.what);
        auto scene = VirtualVehicle::Scene::defaultCar();
        scene.reverbTimeSeconds = s.reverbSeconds;
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);
        auto* sweep = dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
        auto* waterfall = dynamic_cast<WaterfallPanel*> (main.findPanel ("waterfall"));
        ASSERT_NE (sweep, nullptr);
        ASSERT_NE (waterfall, nullptr);
        waterfall->setSize (1176, 728);
        SweepDriver::useOnlyInput (rig.deviceManager(), 0);

        struct Case { int output; std::vector<double> stopBandHz; };
        for (const auto& c : { Case { 5, { 250.0, 500.0, 1000.0 } }, Case { 0, { 500.0, 1000.0 } } })
        {
            SCOPED_TRACE (channelOfOutput[c.output]);
            const auto& speaker = scene.speakers[(size_t) c.output];
            SweepDriver::selectOutput (*sweep, c.output);
            SweepDriver::measure (*sweep, rig, channelOfOutput[c.output]);
            const auto& display = waterfall->getDisplay();
            const auto& trace = display.getTrace (0).magnitudesDb;
            ASSERT_GT (trace.size(), 100u) << waterfall->getStatusText();
            const double fs = 48000.0, binWidth = fs / (2.0 * (double) trace.size());

            // Every point from 20 Hz to 20 kHz is drawn inside the plot, on neither edge.
            const auto plot = display.getPlotArea();
            for (size_t k = 1; k < trace.size(); ++k)
            {
                const double f = (double) k * binWidth;
                if (f < 20.0 || f > 20000.0)
                    continue;
                const auto y = display.yForLevel (trace[k]);
                ASSERT_GT (y, plot.getY() + 1.0f) << f << " Hz: " << trace[k] << " dB";
                ASSERT_LT (y, plot.getBottom() - 1.0f) << f << " Hz: " << trace[k] << " dB";
            }

            // The passband plays at 0 dB.
            const auto playing = findPassband (trace, binWidth);
            ASSERT_TRUE (playing.found);
            EXPECT_NEAR (playing.levelDb, 0.0f, 0.5f);

            // The model's own level where it plays, read the same way.
            std::vector<float> model (trace.size());
            for (size_t k = 0; k < model.size(); ++k)
                model[k] = (float) pathLevelDb (speaker, std::max (1.0, (double) k * binWidth), fs);
            const auto modelLevel = findPassband (model, binWidth).levelDb;
            for (const double f : c.stopBandHz)
                EXPECT_NEAR (atFrequency (trace, fs, f), atFrequency (model, fs, f) - modelLevel, s.curveTolerance) << f << " Hz";

            // The first slice of the decay against the closed form, less their median difference.
            const auto& map = waterfall->getWaterfall();
            ASSERT_FALSE (map.getSlices().empty());
            const auto& first = map.getSlices().front();
            const auto& grid = map.getFrequencies();
            const double windowBin = fs / 2048.0;
            std::vector<std::pair<double, float>> compared;
            for (size_t j = 0; j < grid.size(); ++j)
            {
                const double f = grid[j];
                bool nearRinging = false;
                for (const auto& r : speaker.resonances)
                    nearRinging = nearRinging || std::abs (std::log2 (f / r.frequencyHz)) < 0.5;
                // Main lobe within a third of an octave; above the curve's noise floor.
                if (4.0 * windowBin < f * (std::exp2 (1.0 / 3.0) - 1.0) && ! nearRinging && f <= 19000.0
                    && atFrequency (model, fs, f) - modelLevel > -50.0)
                    compared.push_back ({ f, first[j] - atFrequency (model, fs, f) });
            }
            ASSERT_GT (compared.size(), 10u);
            std::vector<float> differences;
            for (const auto& [f, d] : compared)
                differences.push_back (d);
            std::nth_element (differences.begin(), differences.begin() + (long) differences.size() / 2, differences.end());
            const float median = differences[differences.size() / 2];
            for (const auto& [f, d] : compared)
                EXPECT_NEAR (d, median, s.sliceTolerance) << f << " Hz";
        }
    }
}
