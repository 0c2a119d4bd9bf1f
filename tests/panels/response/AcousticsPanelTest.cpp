#include "app/MainComponent.h"
#include "app/UiHelpers.h"
#include "panels/response/AcousticsPanel.h"
#include "support/AcousticsCabin.h"
#include "support/AcousticsMeasuring.h"
#include "support/GuiTestHelpers.h"
#include "support/PanelOnVirtualVehicle.h"
#include "support/Polling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/DspCommon.h"

namespace
{
constexpr double pi = 3.14159265358979323846;
using Rig = velq::test::PanelOnVirtualVehicle<AcousticsPanel>;

// The cabin; its noise at the screen's default level (40 %).
VirtualVehicle::Scene cabin (float t60, float noiseBelowDirectDb = 35.0f)
{
    return velq::test::acousticsCabin (t60, noiseBelowDirectDb, 7);
}

int runUntilAnalysed (Rig& r, int responses, double maxSeconds)
{
    return velq::test::runUntilAnalysed (*r.panel, r.rig, responses, maxSeconds);
}

// The rating by the thresholds, written out independently of the code under test.
juce::String expectedRating (float sti)
{
    if (sti >= 0.75f) return "Excellent";
    if (sti >= 0.6f) return "Good";
    if (sti >= 0.45f) return "Fair";
    if (sti >= 0.3f) return "Poor";
    return "Bad";
}

struct Measured
{
    AcousticsPanel::Results results;
    juce::StringArray texts;
};

Measured measureCabin (const VirtualVehicle::Scene& scene, int powerId, int captureId)
{
    Rig r (scene);
    r.panel->getPowerBox().setSelectedId (powerId, juce::sendNotificationSync);
    r.panel->getCaptureBox().setSelectedId (captureId, juce::sendNotificationSync);
    r.panel->setNoiseSeed (3);
    r.panel->toggleStart();
    EXPECT_EQ (runUntilAnalysed (r, AcousticsAnalysis::bandInterval, 60.0), AcousticsAnalysis::bandInterval);
    r.panel->deactivate();
    return { r.panel->results(), r.panel->getFigureTexts() };
}

Measured measureCabin (float t60, int powerId, int captureId)
{
    return measureCabin (cabin (t60), powerId, captureId);
}
} // namespace

//==============================================================================
TEST (AcousticsPanel, StartsWithoutFiguresAndWithTheDefaultEngineSettings)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    EXPECT_EQ (panel.getFigureTexts().joinIntoString ("|"),
               "EDT: --|T20: --|T30: --|C50: --|C80: --|D50: --|Ts: --|STI (approx.): --");
    EXPECT_FALSE (panel.results().valid);
    EXPECT_TRUE (panel.getBandStrip().bands.empty());
    EXPECT_TRUE (panel.getDecayChart().getCurve().empty());
    EXPECT_EQ (panel.getLevelText(), "40%");
    EXPECT_FLOAT_EQ (panel.getLevelGain(), 0.16f);

    struct Case { int power, capture; double postMs; };
    for (const auto& c : { Case { 5, 4, 1140.5333 }, Case { 6, 4, 1500.0 }, Case { 5, 6, 1140.5333 }, Case { 1, 1, 52.5333 } })
    {
        panel.getPowerBox().setSelectedId (c.power, juce::sendNotificationSync);
        panel.getCaptureBox().setSelectedId (c.capture, juce::sendNotificationSync);
        EXPECT_EQ (panel.getEngineParams().fftOrder.load(), c.power + 11);
        EXPECT_NEAR (panel.getEngineParams().postMs.load(), c.postMs, 1e-3);
        EXPECT_NEAR (panel.getTransferFunctionEngine().params.postMs.load(), c.postMs, 1e-3);
    }

    for (const auto& [percent, gain] : { std::pair { 5.0, 0.0025f }, std::pair { 100.0, 1.0f } })
    {
        panel.getLevelSlider().setValue (percent, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (panel.getLevelGain(), gain);
        EXPECT_EQ (panel.getLevelText(), juce::String ((int) percent) + "%");
    }
}

TEST (AcousticsPanelVirtualVehicle, DecayTimesOfCabinTailsAndHowClarityAndStiFollow)
{
    // A 0.9 s tail needs the longer transform for the H1 estimate to keep its decay.
    struct Case { float t60; int power, capture; };
    const Case cases[] = { { 0.12f, 5, 4 }, { 0.45f, 5, 4 }, { 0.9f, 6, 5 } };
    std::vector<Measured> runs;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t60);
        const auto m = measureCabin (c.t60, c.power, c.capture);
        ASSERT_TRUE (m.results.valid);
        EXPECT_NEAR (m.results.t20Ms, c.t60 * 1000.0f, c.t60 * 50.0f);
        EXPECT_NEAR (m.results.t30Ms, c.t60 * 1000.0f, c.t60 * 50.0f);
        EXPECT_GT (m.results.edtMs, 0.0f);
        EXPECT_EQ (m.texts[0], "EDT: " + juce::String (m.results.edtMs / 1000.0, 2) + " s");
        EXPECT_EQ (m.texts[1], "T20: " + juce::String (m.results.t20Ms / 1000.0, 2) + " s");
        EXPECT_EQ (m.texts[5], "D50: " + juce::String ((double) m.results.d50Pct, 0) + " %");
        EXPECT_EQ (m.results.bandCentres.size(), 8u);
        EXPECT_EQ (m.texts[7], "STI (approx.): " + juce::String (m.results.sti, 2) + " - " + expectedRating (m.results.sti));
        runs.push_back (m);
    }

    for (size_t i = 1; i < runs.size(); ++i)
    {
        EXPECT_LT (runs[i].results.c50Db, runs[i - 1].results.c50Db);
        EXPECT_LT (runs[i].results.d50Pct, runs[i - 1].results.d50Pct);
        EXPECT_GT (runs[i].results.tsMs, runs[i - 1].results.tsMs);
    }
    EXPECT_GT (runs.front().results.sti, runs.back().results.sti);
}

TEST (AcousticsPanelVirtualVehicle, AMicrophoneThatHearsNoneOfTheNoiseShowsNoSignal)
{
    // Silence, then background noise alone: neither may read as a room.
    for (const float noise : { VirtualVehicle::noNoise, 50.0f })
    {
        SCOPED_TRACE (noise);
        VirtualVehicle::Scene scene;
        scene.noiseDbSpl = noise;
        Rig r (scene);
        r.panel->setNoiseSeed (3);
        r.panel->toggleStart();
        ASSERT_GE (runUntilAnalysed (r, 3, 30.0), 3);
        EXPECT_FALSE (r.panel->results().valid);
        EXPECT_EQ (r.panel->getHintText(), AcousticsPanel::noSignalText);
        EXPECT_EQ (r.panel->getFigureTexts().joinIntoString ("|"),
                   "EDT: --|T20: --|T30: --|C50: --|C80: --|D50: --|Ts: --|STI (approx.): --");
        EXPECT_TRUE (r.panel->getDecayChart().getCurve().empty());
        EXPECT_EQ (r.panel->getResultCount(), 0);
    }
}

// Measured, then the microphone goes deaf to the noise: what the screen shows ("--", no
// bands) is what its record holds, so nothing stale reaches the session or the reports.
TEST (AcousticsPanelVirtualVehicle, ANoSignalResultAfterAMeasurementLeavesNoFiguresStored)
{
    Rig r (cabin (0.3f));
    r.panel->setNoiseSeed (3);
    r.panel->toggleStart();
    ASSERT_EQ (runUntilAnalysed (r, AcousticsAnalysis::bandInterval, 60.0), AcousticsAnalysis::bandInterval);
    ASSERT_TRUE (r.panel->results().valid);
    ASSERT_GT (r.panel->results().t20Ms, 0.0f);
    ASSERT_FALSE (r.panel->results().bandCentres.empty());
    ASSERT_FALSE (r.panel->getBandStrip().bands.empty());

    VirtualVehicle::Scene deaf;
    deaf.noiseDbSpl = 50.0f;   // the cabin's noise alone: none of the screen's noise arrives
    r.rig.vehicle().setScene (deaf);
    for (int i = 0; i < 20 && r.panel->getHintText() != AcousticsPanel::noSignalText; ++i)
        runUntilAnalysed (r, 1, 30.0);
    ASSERT_EQ (r.panel->getHintText(), AcousticsPanel::noSignalText);
    EXPECT_EQ (r.panel->getFigureTexts().joinIntoString ("|"),
               "EDT: --|T20: --|T30: --|C50: --|C80: --|D50: --|Ts: --|STI (approx.): --");

    const auto& stored = r.panel->results();
    EXPECT_FALSE (stored.valid);
    for (const float v : { stored.edtMs, stored.t20Ms, stored.t30Ms, stored.c50Db, stored.c80Db, stored.d50Pct,
                           stored.tsMs, stored.sti })
        EXPECT_EQ (v, 0.0f);
    EXPECT_TRUE (stored.bandCentres.empty());
    EXPECT_TRUE (stored.bandT20Ms.empty());
    EXPECT_TRUE (r.panel->getBandStrip().bands.empty());
    EXPECT_EQ (r.panel->getResultCount(), 0);
}

TEST (AcousticsPanelVirtualVehicle, LeavingTheScreenStopsTheNoiseAndKeepsTheFigures)
{
    Rig r (cabin (0.12f));
    r.panel->toggleStart();
    ASSERT_EQ (runUntilAnalysed (r, 1, 30.0), 1);
    const auto texts = r.panel->getFigureTexts();
    r.panel->deactivate();
    EXPECT_FALSE (r.panel->isRunning());
    EXPECT_EQ (r.panel->getStartButton().getButtonText(), "Start");
    EXPECT_FALSE (r.panel->getTransferFunctionEngine().captureEnabled.load());

    r.rig.renderSeconds (1.0);   // the cabin's tail dies away
    const auto heard = r.rig.playAndRecord ({}, 4800);
    float loudest = 0.0f;
    for (const float v : heard[0])
        loudest = std::max (loudest, std::abs (v));
    EXPECT_LT (loudest, 1.0e-3f);   // background noise only
    EXPECT_EQ (r.panel->getFigureTexts(), texts);
    EXPECT_TRUE (r.panel->results().valid);
}

// At the default power the first response takes frames of 65536 samples: the first after
// 1.25 frames, then 19 more half a frame apart, (1.25 + 19 x 0.5) x 65536 = 704512 samples,
// 14.7 s at 48 kHz. Until it comes the hint counts the seconds towards it, tick by tick.
TEST (AcousticsPanelVirtualVehicle, UntilTheFirstResponseTheHintCountsTheSecondsToIt)
{
    constexpr int64_t firstResponseAt = 704512;
    Rig r (cabin (0.3f));
    ASSERT_EQ (r.rig.sampleRate(), 48000.0);
    EXPECT_EQ (TransferFunctionEngine::samplesToFirstResult (16, 20, 48000.0), firstResponseAt);
    const auto idleHint = r.panel->getHintText();

    r.panel->setNoiseSeed (3);
    r.panel->toggleStart();
    EXPECT_EQ (r.panel->getHintText(), "Measuring... 0 of 15 s");
    auto& tf = r.panel->getTransferFunctionEngine();
    int64_t samples = 0, arrivedAt = -1;
    juce::StringArray shown;
    while (arrivedAt < 0 && samples < 2 * firstResponseAt)
    {
        r.rig.renderBlocks (1);
        samples += r.rig.blockSize();
        ASSERT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
        if (tf.hasNewResults())
            arrivedAt = samples;
        r.panel->timerCallback();   // the screen's timer, once per block
        if (arrivedAt < 0)
        {
            ASSERT_EQ (r.panel->getHintText(), "Measuring... " + juce::String (samples / 48000) + " of 15 s") << samples;
            shown.addIfNotAlreadyThere (r.panel->getHintText());
        }
    }
    EXPECT_GE (arrivedAt, firstResponseAt);
    EXPECT_LT (arrivedAt, firstResponseAt + r.rig.blockSize()) << "the count ends when the response comes";
    EXPECT_EQ (shown.size(), 15) << shown.joinIntoString ("|");
    EXPECT_EQ (r.panel->getHintText(), idleHint);
    EXPECT_NE (r.panel->getFigureTexts()[1], "T20: --");

    // A run stopped before its first response leaves no count standing.
    r.panel->deactivate();
    r.panel->toggleStart();
    r.rig.renderSeconds (2.0);
    ASSERT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
    r.panel->timerCallback();
    EXPECT_TRUE (r.panel->getHintText().startsWith ("Measuring... 2 of 15 s")) << r.panel->getHintText();
    r.panel->deactivate();
    EXPECT_EQ (r.panel->getHintText(), "Stopped at 2 of 15 s, before the first response -- the earlier figures stay");
}

// A run stopped before its first response (by Stop or by leaving the screen) shows the earlier
// run's figures, decay curve, bands and STI again, and keeps them in the record; while it runs the
// screen shows none of them, but a quit or a save (which stops it) still keeps them. A run stopped
// after its first response keeps its own.
TEST (AcousticsPanelVirtualVehicle, ARunStoppedBeforeItsFirstResponseLeavesTheEarlierFigures)
{
    const juce::String none = "EDT: --|T20: --|T30: --|C50: --|C80: --|D50: --|Ts: --|STI (approx.): --";
    struct Case { const char* what; bool measuredBefore; bool leave; const char* hint; const char* note; };
    const Case cases[] = {
        { "Stop over figures", true, false, "Stopped at 2 of 15 s, before the first response -- the earlier figures stay",
          "실내 음향 측정을 첫 결과 전에 멈췄습니다 — 저장에는 그 전의 실내 음향 측정 결과가 들어갑니다." },
        { "leaving over figures", true, true, "Stopped at 2 of 15 s, before the first response -- the earlier figures stay",
          "실내 음향 측정을 첫 결과 전에 멈췄습니다 — 저장에는 그 전의 실내 음향 측정 결과가 들어갑니다." },
        { "Stop with no figures yet", false, false, "Stopped at 2 of 15 s, before the first response -- no figures measured",
          "실내 음향 측정을 첫 결과 전에 멈췄습니다 — 실내 음향 측정 결과는 없습니다." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r (cabin (0.3f));
        auto& tf = r.panel->getTransferFunctionEngine();
        const auto idleHint = r.panel->getHintText();
        r.panel->setNoiseSeed (3);
        if (c.measuredBefore)
        {
            r.panel->toggleStart();
            ASSERT_EQ (runUntilAnalysed (r, AcousticsAnalysis::bandInterval, 60.0), AcousticsAnalysis::bandInterval);
            ASSERT_FALSE (r.panel->getBandStrip().bands.empty());
            r.panel->deactivate();
        }
        const auto texts = r.panel->getFigureTexts();
        const auto curve = r.panel->getDecayChart().getCurve();
        const auto bands = r.panel->getBandStrip().bands.size();
        const auto before = r.panel->results();
        ASSERT_EQ (before.valid, c.measuredBefore);
        EXPECT_TRUE (r.panel->stopNote().isEmpty());

        r.panel->toggleStart();
        r.rig.renderSeconds (2.0);
        ASSERT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
        r.panel->timerCallback();
        ASSERT_EQ (r.panel->getHintText(), "Measuring... 2 of 15 s");
        EXPECT_EQ (r.panel->getFigureTexts().joinIntoString ("|"), none);
        EXPECT_FALSE (r.panel->results().valid);
        EXPECT_EQ (r.panel->keptResults().valid, before.valid);
        EXPECT_EQ (r.panel->keptResults().t20Ms, before.t20Ms);
        EXPECT_EQ (r.panel->stopNote(), juce::String::fromUTF8 (c.note));

        if (c.leave)
            r.panel->deactivate();
        else
            r.panel->toggleStart();
        EXPECT_FALSE (r.panel->isRunning());
        EXPECT_EQ (r.panel->getHintText(), c.hint);
        EXPECT_EQ (r.panel->getFigureTexts(), texts);
        EXPECT_EQ (r.panel->getDecayChart().getCurve(), curve);
        EXPECT_EQ (r.panel->getBandStrip().bands.size(), bands);
        const auto& after = r.panel->results();
        EXPECT_EQ (after.valid, before.valid);
        EXPECT_EQ (after.t20Ms, before.t20Ms);
        EXPECT_EQ (after.sti, before.sti);
        EXPECT_EQ (after.bandT20Ms, before.bandT20Ms);
        EXPECT_EQ (r.panel->keptResults().t20Ms, before.t20Ms);

        // Measured on after that, the run's own figures come as before.
        r.panel->toggleStart();
        ASSERT_EQ (runUntilAnalysed (r, 1, 30.0), 1);
        EXPECT_NE (r.panel->getFigureTexts()[1], "T20: --");
        EXPECT_TRUE (r.panel->stopNote().isEmpty());
        r.panel->deactivate();
        EXPECT_TRUE (r.panel->results().valid);
        EXPECT_EQ (r.panel->getHintText(), idleHint);
    }
}

// Start again after a measurement: the earlier run's figures, decay curve, bands and STI go at
// once, from the screen and from the record the session saves; each comes back only when this
// run has measured it (the decay figures with its first response, the STI and the bands with
// its 15th).
TEST (AcousticsPanelVirtualVehicle, StartingAgainClearsTheEarlierRunsFiguresUntilItsOwnArrive)
{
    const juce::String none = "EDT: --|T20: --|T30: --|C50: --|C80: --|D50: --|Ts: --|STI (approx.): --";
    Rig r (cabin (0.3f));
    auto& tf = r.panel->getTransferFunctionEngine();
    r.panel->setNoiseSeed (3);
    r.panel->toggleStart();
    ASSERT_EQ (runUntilAnalysed (r, AcousticsAnalysis::bandInterval, 60.0), AcousticsAnalysis::bandInterval);
    ASSERT_GT (r.panel->results().sti, 0.0f);
    ASSERT_FALSE (r.panel->getBandStrip().bands.empty());
    r.panel->deactivate();

    const auto expectNothingOfTheEarlierRun = [&]
    {
        EXPECT_EQ (r.panel->getFigureTexts().joinIntoString ("|"), none);
        EXPECT_TRUE (r.panel->getDecayChart().getCurve().empty());
        EXPECT_TRUE (r.panel->getBandStrip().bands.empty());
        EXPECT_FALSE (r.panel->results().valid);
        EXPECT_EQ (r.panel->results().sti, 0.0f);
        EXPECT_TRUE (r.panel->results().bandCentres.empty());
    };
    r.panel->toggleStart();
    EXPECT_EQ (r.panel->getHintText(), "Measuring... 0 of 15 s");
    expectNothingOfTheEarlierRun();

    r.rig.renderSeconds (2.0);
    ASSERT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
    r.panel->timerCallback();
    EXPECT_EQ (r.panel->getHintText(), "Measuring... 2 of 15 s");
    expectNothingOfTheEarlierRun();

    // The first response brings every figure: the STI and the band strip with the decay times.
    ASSERT_EQ (runUntilAnalysed (r, 1, 30.0), 1);
    const auto first = r.panel->getFigureTexts();
    EXPECT_NE (first[1], "T20: --");
    EXPECT_NE (first[7], "STI (approx.): --");
    EXPECT_FALSE (first[7].contains ("0.00")) << first[7];
    EXPECT_FALSE (r.panel->getBandStrip().bands.empty());
    EXPECT_TRUE (r.panel->results().valid);
    EXPECT_GT (r.panel->results().sti, 0.0f);

    ASSERT_EQ (runUntilAnalysed (r, AcousticsAnalysis::bandInterval - 1, 60.0), AcousticsAnalysis::bandInterval - 1);
    EXPECT_GT (r.panel->results().sti, 0.0f);
    EXPECT_NE (r.panel->getFigureTexts()[7], "STI (approx.): 0.00 - N/A");
    EXPECT_FALSE (r.panel->getBandStrip().bands.empty());
    r.panel->deactivate();
}

// The hint is the screen's status: grey at rest and with figures, blue while it counts towards
// the first response, and a microphone that hears none of the noise in the warning colour.
TEST (AcousticsPanelVirtualVehicle, TheHintTakesTheWarningColourOnlyForNoSignal)
{
    const juce::Colour grey (0xff6e6e76), blue (0xff0a84ff), warning (warningStatusColour);
    Rig r (cabin (0.3f));
    r.panel->setNoiseSeed (3);
    EXPECT_EQ (r.panel->getHintColour(), grey);
    r.panel->toggleStart();
    EXPECT_TRUE (r.panel->getHintText().startsWith ("Measuring... ")) << r.panel->getHintText();
    EXPECT_EQ (r.panel->getHintColour(), blue);
    ASSERT_EQ (runUntilAnalysed (r, 1, 30.0), 1);
    EXPECT_NE (r.panel->getFigureTexts()[1], "T20: --");
    EXPECT_EQ (r.panel->getHintColour(), grey);

    VirtualVehicle::Scene deaf;
    deaf.noiseDbSpl = 50.0f;
    r.rig.vehicle().setScene (deaf);
    for (int i = 0; i < 20 && r.panel->getHintText() != AcousticsPanel::noSignalText; ++i)
        runUntilAnalysed (r, 1, 30.0);
    ASSERT_EQ (r.panel->getHintText(), AcousticsPanel::noSignalText);
    EXPECT_EQ (r.panel->getHintColour(), warning);
    r.panel->deactivate();
}

TEST (AcousticsPanel, MeasuringTextCountsWholeSecondsUpToTheTotal)
{
    struct Case { double seconds, total; const char* text; };
    const Case cases[] = {
        { 0.0, 14.68, "Measuring... 0 of 15 s" }, { 2.99, 14.68, "Measuring... 2 of 15 s" },
        { 14.9, 14.68, "Measuring... 14 of 15 s" }, { 15.2, 14.68, "Measuring... 15 of 15 s" }, { 30.0, 14.68, "Measuring... 15 of 15 s" },
        { 0.2, 0.4, "Measuring... 0 of 1 s" }, { -1.0, 0.0, "Measuring... 0 of 1 s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AcousticsPanel::measuringText (c.seconds, c.total), c.text) << c.seconds << " of " << c.total;
}

TEST (AcousticsPanelVirtualVehicle, TheSessionAndTheReportTakeTheFiguresOnceMeasured)
{
    MainComponent main;
    auto* panel = dynamic_cast<AcousticsPanel*> (main.findPanel ("acoustics"));
    ASSERT_NE (panel, nullptr);
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), cabin (0.3f));
    EXPECT_FALSE (main.collectSessionData().acoustics.hasAcoustics);

    main.showPanel ("acoustics");
    auto* start = findButtonByText (*panel, "Start");
    ASSERT_NE (start, nullptr);
    start->triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (panel->isRunning());
    ASSERT_EQ (velq::test::runUntilAnalysed (*panel, rig, AcousticsAnalysis::bandInterval, 60.0), AcousticsAnalysis::bandInterval);
    main.showPanel ("waterfall");
    EXPECT_FALSE (panel->isRunning()) << "leaving the screen stops it";

    const auto& r = panel->results();
    const auto a = main.collectSessionData().acoustics;
    EXPECT_TRUE (a.hasAcoustics);
    EXPECT_EQ (a.t20Ms, r.t20Ms);
    EXPECT_EQ (a.edtMs, r.edtMs);
    EXPECT_EQ (a.t30Ms, r.t30Ms);
    EXPECT_EQ (a.c50Db, r.c50Db);
    EXPECT_EQ (a.c80Db, r.c80Db);
    EXPECT_EQ (a.d50Pct, r.d50Pct);
    EXPECT_EQ (a.tsMs, r.tsMs);
    EXPECT_EQ (a.sti, r.sti);
    EXPECT_EQ (a.bandCentres, r.bandCentres);
    EXPECT_EQ (a.bandT20Ms, r.bandT20Ms);
    EXPECT_NEAR (a.t20Ms, 300.0f, 15.0f);

    const auto charts = main.reportCharts();
    ASSERT_EQ (charts.size(), 1u);
    EXPECT_EQ (charts[0].first, "Room Acoustics");
    EXPECT_EQ (charts[0].second.getWidth(), 1230);
}

namespace
{
// T20 or T30 of the cabin's own impulse response, from its peak: what the screen should read.
float decayOfTheImpulseItself (const VirtualVehicle::Scene& scene, float endDb)
{
    auto quiet = scene;
    quiet.noiseDbSpl = VirtualVehicle::noNoise;
    VirtualVehicleRig rig (quiet);
    std::vector<float> click ((size_t) rig.blockSize(), 0.0f);
    click[0] = 1.0f;
    const auto heard = rig.playAndRecord ({ click }, (int) (3.0 * scene.reverbTimeSeconds * rig.sampleRate()) + 20000);
    const auto& h = heard[0];
    const auto peak = (size_t) velq::dsp::absPeakIndex (h.data(), (int) h.size());
    const auto curve = schroederIntegral (h.data() + peak, (int) (h.size() - peak));
    return fitDecayTime (curve, rig.sampleRate(), -5.0f, endDb, (int) curve.size()).timeMs;
}

// Where a Hann-framed estimate can still be read: the decay reaches endDb (at t60 * endDb / -60)
// while the window's autocorrelation at that lag is at least a half.
bool readableInFrame (float t60, int power, float endDb)
{
    const double frameSeconds = std::pow (2.0, power + 11) / 48000.0;
    const double u = t60 * endDb / -60.0 / frameSeconds;
    const double rho = 2.0 / 3.0 * (1.0 - u) * (1.0 + 0.5 * std::cos (2.0 * pi * u)) + std::sin (2.0 * pi * u) / (2.0 * pi);
    return rho >= 0.5;
}
} // namespace

// Tails the frame holds: each decay time reads the decay of the cabin's impulse itself (within
// 5 %), also on a device with a 250 ms round trip (the frames still align); a figure whose fit
// range the frame cannot hold is marked not available with its reason.
TEST (AcousticsPanelVirtualVehicle, DecayTimesReadTheImpulsesOwnDecayOrSayWhyNot)
{
    struct Case { float t60; int power; double hiddenSeconds; };
    const Case cases[] = { { 0.3f, 5, 0.0 }, { 0.3f, 5, 0.25 }, { 0.9f, 6, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.t60 << " s, Power:" << c.power + 11 << ", round trip " << c.hiddenSeconds << " s");
        auto scene = cabin (c.t60, 50.0f);
        scene.converterLatencySamples = (int) std::lround (c.hiddenSeconds * 48000.0);
        const auto m = measureCabin (scene, c.power, 6);
        ASSERT_TRUE (m.results.valid);
        const std::pair<float, int> figures[] = { { -25.0f, 1 }, { -35.0f, 2 } };
        for (const auto& [endDb, index] : figures)
        {
            SCOPED_TRACE (endDb);
            const float measured = index == 1 ? m.results.t20Ms : m.results.t30Ms;
            if (readableInFrame (c.t60, c.power, endDb))
            {
                const float itself = decayOfTheImpulseItself (scene, endDb);
                EXPECT_NEAR (measured, itself, 0.05f * itself);
            }
            else
            {
                EXPECT_EQ (measured, 0.0f);
                const auto text = m.texts[index].fromFirstOccurrenceOf (": ", false, false);
                EXPECT_TRUE (text == "raise Power" || text == "too much noise") << m.texts[index];
            }
        }
    }
}

// A frame far too short for the tail (Power:13 against 0.9 s): the clarity figures, the centre
// time and the STI say why they are missing, as the decay times do, and the record holds 0.
TEST (AcousticsPanelVirtualVehicle, ClarityAndStiSayRaisePowerWhenTheFrameCutsTheirEnergy)
{
    const auto m = measureCabin (0.9f, 2, 4);
    ASSERT_TRUE (m.results.valid);
    for (const int index : { 3, 4, 5, 6 })
        EXPECT_EQ (m.texts[index].fromFirstOccurrenceOf (": ", false, false), "raise Power") << m.texts[index];
    EXPECT_EQ (m.texts[7], "STI (approx.): raise Power");
    for (const float stored : { m.results.c50Db, m.results.c80Db, m.results.d50Pct, m.results.tsMs, m.results.sti })
        EXPECT_EQ (stored, 0.0f);
}
