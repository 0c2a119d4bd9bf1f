#include <gtest/gtest.h>

#include "DriverFilterLag.h"
#include "app/MainComponent.h"
#include "SweepPanelTestRig.h"
#include "support/AllocationCounter.h"
#include "support/OutputChoiceCases.h"
#include "support/Polling.h"
#include "support/SpeakerArrival.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
using namespace velq::test;
using Scene = VirtualVehicle::Scene;
using Speaker = VirtualVehicle::Speaker;

/** A cabin of full-range speakers at the given distances on outputs 0, 1, ... */
Scene fullRangeScene (std::vector<double> distances, int converterLatency = 53)
{
    auto s = Scene::defaultCar();
    s.speakers.clear();
    for (size_t i = 0; i < distances.size(); ++i)
        s.speakers.push_back ({ (int) i, distances[i], 94.0f, false, 0.0f, 0.0f, 0.0f, 0.0f });
    s.converterLatencySamples = converterLatency;
    return s;
}

const SweepResults::ChannelResult* resultOf (SweepPanelRig& r, const juce::String& id)
{
    const auto& map = r.panel->getResults().results();
    auto it = map.find (id);
    return it == map.end() ? nullptr : &it->second;
}

void measureSpeaker (SweepPanelRig& r, const Speaker& sp)
{
    r.selectOutput (sp.output);
    r.measure (channelOfOutput[sp.output]);
}
} // namespace

//==============================================================================
TEST (SweepPanel, DefaultCarAfterLoopbackCalibration)
{
    SweepPanelRig r;
    r.calibrateLoopback();

    // The loopback wire carries the transport (one block each way) and the hidden converter latency.
    const auto scene = Scene::defaultCar();
    const double loopMs = (2 * r.rig.blockSize() + scene.converterLatencySamples) * 1000.0 / r.rig.sampleRate();
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated);
    EXPECT_NEAR (r.panel->getLoopbackCalibration().ms, loopMs, 0.001);
    EXPECT_EQ (r.panel->getLoopbackText(), "Loopback: " + juce::String (loopMs, 3) + "ms (calibrated)");
    EXPECT_EQ (r.panel->getStatusText(), "Calibration complete: " + juce::String (loopMs, 3) + "ms");
    EXPECT_TRUE (r.panel->getResults().results().empty());

    for (const auto& sp : scene.speakers)
    {
        const juce::String id = channelOfOutput[sp.output];
        measureSpeaker (r, sp);
        const auto* res = resultOf (r, id);
        ASSERT_NE (res, nullptr) << id << ": " << r.panel->getStatusText();

        // The screen reads the impulse peak: the direct sound plus the driver's passband lag.
        // A cabin mode inside a narrow band flattens the peak, so the sweep's own band edges
        // move it by a few samples.
        const bool flatPeak = ! sp.resonances.empty() && sp.lowPassHz > 0.0f && sp.lowPassHz < 200.0f;
        EXPECT_NEAR (res->delayMs, directMs (sp) + passbandPeakLagMs (sp, r.rig.sampleRate()), flatPeak ? 0.15 : 0.02) << id;
        EXPECT_EQ (res->polarityPositive, ! sp.inverted) << id;
        EXPECT_GT (res->polarityConfidence, 0.25f) << id;
        // Every speaker of the quiet default car stands well clear of the noise (a green SNR).
        EXPECT_GT (res->snrDb, 15.0f) << id;

        EXPECT_EQ (r.panel->getStatusText(), "Done: " + id + " (" + juce::String (res->delayMs, 2) + "ms)");
        EXPECT_EQ (r.panel->getRowStatusText (id),
                   juce::String (res->delayMs, 2) + "ms / SNR " + juce::String (res->snrDb, 1) + "dB");
    }
    EXPECT_EQ (r.panel->getTableRows().size(), scene.speakers.size());
}

TEST (SweepPanel, FullRangeSpeakersAtEveryRateAndSweepLength)
{
    struct Case { double rate; int lengthItem; int block; };
    const Case cases[] = { { 44100.0, 1, 256 }, { 48000.0, 2, 512 }, { 96000.0, 3, 1024 }, { 48000.0, 4, 128 } };
    const auto scene = fullRangeScene ({ 0.42, 1.873, 3.3 }, 53);

    for (const auto& c : cases)
    {
        SweepPanelRig r (scene, { c.rate, c.block, 2, 8 });
        r.selectLength (c.lengthItem);
        SCOPED_TRACE (juce::String (c.rate) + " Hz, length item " + juce::String (c.lengthItem));

        // Uncalibrated: only the reported latencies are subtracted, so the hidden converter latency remains.
        const double hiddenMs = scene.converterLatencySamples * 1000.0 / c.rate;
        for (const auto& sp : scene.speakers)
        {
            measureSpeaker (r, sp);
            const auto* res = resultOf (r, channelOfOutput[sp.output]);
            ASSERT_NE (res, nullptr) << r.panel->getStatusText();
            EXPECT_NEAR (res->delayMs, directMs (sp) + hiddenMs, 0.02);
            EXPECT_EQ (res->sampleRate, c.rate);
        }

        r.calibrateLoopback();
        for (const auto& sp : scene.speakers)
        {
            measureSpeaker (r, sp);
            const auto* res = resultOf (r, channelOfOutput[sp.output]);
            ASSERT_NE (res, nullptr) << r.panel->getStatusText();
            EXPECT_NEAR (res->delayMs, directMs (sp), 0.02);
            EXPECT_GT (res->snrDb, 40.0f);
        }
    }
}

TEST (SweepPanel, CalibrationIsUsedOnlyAtItsOwnSampleRate)
{
    auto scene = fullRangeScene ({ 1.0 });
    scene.reverbTimeSeconds = 0.0f;   // a clean response to read the sweep's band from
    SweepPanelRig r (scene, { 48000.0, 512, 2, 8 });
    r.calibrateLoopback();

    // Moving to 44.1 kHz: the sweep is built for the new rate, and the 48 kHz
    // calibration gives way to the device's reported latencies.
    auto& dm = r.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());

    measureSpeaker (r, scene.speakers[0]);
    const auto* res = resultOf (r, "fl_tw");
    ASSERT_NE (res, nullptr) << r.panel->getStatusText();
    EXPECT_EQ (res->sampleRate, 44100.0);
    EXPECT_NEAR (res->delayMs, directMs (scene.speakers[0]) + scene.converterLatencySamples * 1000.0 / 44100.0, 0.02);

    // A sweep built for the old rate would stop at 20000 * 44100 / 48000 = 18.4 kHz.
    const double binHz = 44100.0 * 0.5 / (double) res->rawMagnitude.size();
    for (double f : { 1000.0, 10000.0, 19000.0 })
        EXPECT_NEAR (res->rawMagnitude[(size_t) (f / binHz)], 0.0f, 1.0f) << f;
}

TEST (SweepPanel, SnrFallsWhenTheNoiseRises)
{
    auto quiet = fullRangeScene ({ 1.2 });
    auto noisy = quiet;
    quiet.noiseDbSpl = 40.0f;
    noisy.noiseDbSpl = 90.0f;

    float snr[2] = {};
    int i = 0;
    for (const auto& scene : { quiet, noisy })
    {
        SweepPanelRig r (scene);
        measureSpeaker (r, scene.speakers[0]);
        const auto* res = resultOf (r, "fl_tw");
        ASSERT_NE (res, nullptr) << r.panel->getStatusText();
        snr[i++] = res->snrDb;
    }
    EXPECT_GT (snr[0], 40.0f);
    EXPECT_LT (snr[1], snr[0] - 10.0f);
}

TEST (SweepPanel, AWeakArrivalIsKeptAndANoiseOnlyOneRefusedWithItsSnr)
{
    // A rear speaker turned far down in a cabin noisy at speed: its arrival stands less
    // than 20 dB over the noise, but clearly more than noise alone reaches.
    auto scene = Scene::defaultCar();
    scene.noiseDbSpl = 76.0f;
    auto& rear = scene.speakers[6];
    rear.splAtFullScaleDb = 50.0f;
    SweepPanelRig r (scene);
    r.calibrateLoopback();
    measureSpeaker (r, rear);

    const auto* res = resultOf (r, "rl_wf");
    ASSERT_NE (res, nullptr) << r.panel->getStatusText();
    EXPECT_GT (res->snrDb, SweepAnalysis::minChannelSnrDb);
    EXPECT_LT (res->snrDb, 20.0f);
    EXPECT_NEAR (res->delayMs, directMs (rear) + passbandPeakLagMs (rear, r.rig.sampleRate()), 0.02);
    EXPECT_EQ (r.panel->getRowStatusText ("rl_wf"),
               juce::String (res->delayMs, 2) + "ms / SNR " + juce::String (res->snrDb, 1) + "dB");
    ASSERT_EQ (r.panel->getTableRows().size(), 1u);
    EXPECT_EQ (r.panel->getTableRows()[0].snrText, juce::String (res->snrDb, 1));

    // Ten times quieter it sinks to what noise alone scores: refused, with the SNR it found.
    rear.splAtFullScaleDb = 30.0f;
    r.rig.vehicle().setScene (scene);
    r.measure ("rr_wf");
    EXPECT_EQ (resultOf (r, "rr_wf"), nullptr);
    const auto status = r.panel->getStatusText();
    EXPECT_TRUE (status.startsWith ("No sweep found in the recording (SNR ")) << status;
    EXPECT_LT (status.fromFirstOccurrenceOf ("(SNR ", false, false).getFloatValue(), SweepAnalysis::minChannelSnrDb) << status;
}

TEST (SweepPanel, ReferenceAdviceAndTableFollowFromTheMeasuredDelays)
{
    const auto scene = fullRangeScene ({ 0.8, 1.5, 1.2 });
    SweepPanelRig r (scene);
    r.calibrateLoopback();
    for (const auto& sp : scene.speakers)
        measureSpeaker (r, sp);
    EXPECT_TRUE (r.panel->getMeasuringText().isEmpty()) << "the measurements have ended";

    // fl_tw (0.8 m) is the earliest and the automatic reference; fl_mw (1.5 m) the furthest.
    const auto& rows = r.panel->getTableRows();
    ASSERT_EQ (rows.size(), 3u);
    std::map<juce::String, SweepResults::TableRow> byId;
    for (const auto& row : rows)
        byId[row.id] = row;
    EXPECT_EQ (byId["fl_tw"].vsRefText, "Ref");
    const double ms08 = 0.8 / 343.0 * 1000.0, ms15 = 1.5 / 343.0 * 1000.0, ms12 = 1.2 / 343.0 * 1000.0;
    EXPECT_NEAR (byId["fl_mw"].vsRefText.getDoubleValue(), ms15 - ms08, 0.011);
    EXPECT_NEAR (byId["fr_tw"].vsRefText.getDoubleValue(), ms12 - ms08, 0.011);
    EXPECT_EQ (byId["fl_mw"].polarityText, juce::String (juce::CharPointer_UTF8 ("정상")));

    const auto advice = juce::StringArray::fromLines (r.panel->getAdviceText());
    ASSERT_EQ (advice.size(), 3);
    EXPECT_TRUE (advice[0].startsWith ("FL Tweeter: add +"));
    EXPECT_NEAR (advice[0].fromFirstOccurrenceOf ("+", false, false).getDoubleValue(), ms15 - ms08, 0.011);
    EXPECT_TRUE (advice[1].startsWith ("FR Tweeter: add +"));
    EXPECT_NEAR (advice[1].fromFirstOccurrenceOf ("+", false, false).getDoubleValue(), ms15 - ms12, 0.011);
    EXPECT_EQ (advice[2], "(FL Midwoofer is furthest -- leave it at 0ms)");

    // The charts carry one curve per result, the impulse peak drawn at the delay.
    EXPECT_EQ (r.panel->getImpulseChart().getCurves().size(), 3u);
    EXPECT_EQ (r.panel->getFrequencyChart().getCurves().size(), 3u);
    EXPECT_EQ (r.panel->getPhaseChart().getCurves().size(), 3u);
    const auto& curve = r.panel->getImpulseChart().getCurves().at ("fl_mw");
    const auto peak = std::max_element (curve.ys.begin(), curve.ys.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_NEAR (curve.xs[(size_t) (peak - curve.ys.begin())], ms15, 0.021);
}

TEST (SweepPanel, ExportAfterImportGivesTheSameRecords)
{
    const auto scene = fullRangeScene ({ 0.9, 1.4 });
    SweepPanelRig r (scene);
    for (const auto& sp : scene.speakers)
        measureSpeaker (r, sp);
    const auto exported = r.panel->exportResults();
    ASSERT_EQ (exported.size(), 2u);

    auto bad = exported[0];
    bad.id = "rr_wf";
    bad.sampleRate = 0.0;
    auto records = exported;
    records.push_back (bad);

    SweepPanel other (r.engine);
    const auto message = other.importResults (records);
    EXPECT_TRUE (message.contains ("rr_wf")) << message;
    EXPECT_EQ (other.getStatusText(), message);

    const auto again = other.exportResults();
    ASSERT_EQ (again.size(), exported.size());
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ (again[i].id, exported[i].id);
        EXPECT_EQ (again[i].ir, exported[i].ir);
        EXPECT_EQ (again[i].magDb, exported[i].magDb);
        EXPECT_EQ (again[i].phaseDeg, exported[i].phaseDeg);
        EXPECT_EQ (again[i].sampleRate, exported[i].sampleRate);
        EXPECT_EQ (again[i].delayMs, exported[i].delayMs);
        EXPECT_EQ (again[i].snrDb, exported[i].snrDb);
        EXPECT_EQ (again[i].polarityPositive, exported[i].polarityPositive);
        EXPECT_EQ (again[i].polarityCertain, exported[i].polarityCertain);
    }
    EXPECT_EQ (other.getTableRows().size(), 2u);
}

TEST (SweepPanel, ResultCallbackGetsTheDisplayedCurves)
{
    const auto scene = fullRangeScene ({ 1.0 });
    SweepPanelRig r (scene);
    int calls = 0;
    r.panel->onChannelMeasured = [&] (const std::vector<float>& ir, double fs, const std::vector<float>& mag,
                                      const std::vector<float>& phase)
    {
        ++calls;
        const auto* res = resultOf (r, "fl_tw");
        ASSERT_NE (res, nullptr);
        EXPECT_EQ (ir, res->ir);
        EXPECT_EQ (fs, 48000.0);
        EXPECT_EQ (mag, res->magnitude);   // smoothed, as shown
        EXPECT_EQ (phase, res->phase);
        EXPECT_NE (mag, res->rawMagnitude);
    };
    r.calibrateLoopback();
    EXPECT_EQ (calls, 0);
    measureSpeaker (r, scene.speakers[0]);
    EXPECT_EQ (calls, 1);
}

//==============================================================================
TEST (SweepPanel, LeavingTheScreenStopsTheMeasurement)
{
    SweepPanelRig r;
    r.selectOutput (0);
    r.panel->startMeasurement ("fl_tw");
    r.rig.renderSeconds (0.5);
    ASSERT_TRUE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getMeasuringText(), "Measuring fl_tw...");

    r.panel->deactivate();
    EXPECT_FALSE (r.panel->isMeasuring());
    EXPECT_EQ (r.panel->getStatusText(), "Stopped: fl_tw not measured");
    EXPECT_TRUE (r.panel->getMeasuringText().isEmpty()) << "no stale measuring line";
    r.rig.renderSeconds (2.0);
    SweepPanelRig::pumpMessages();
    EXPECT_EQ (resultOf (r, "fl_tw"), nullptr);
    EXPECT_EQ (r.panel->getStatusText(), "Stopped: fl_tw not measured");
    EXPECT_EQ (r.panel->getRowStatusText ("fl_tw"), "Idle") << "the row as it was before the start";
}

// A channel measured again and stopped before the end keeps its result and its row; the status
// says what was stopped. Leaving a screen where nothing runs changes nothing on it.
TEST (SweepPanel, AMeasurementStoppedBeforeItsEndLeavesTheEarlierResult)
{
    const auto scene = fullRangeScene ({ 1.0, 1.5 });
    SweepPanelRig r (scene);
    measureSpeaker (r, scene.speakers[0]);
    const auto* measured = resultOf (r, "fl_tw");
    ASSERT_NE (measured, nullptr) << r.panel->getStatusText();
    const auto before = *measured;
    const auto row = r.panel->getRowStatusText ("fl_tw");
    const auto done = r.panel->getStatusText();
    ASSERT_TRUE (done.startsWith ("Done: fl_tw")) << done;

    r.panel->deactivate();   // nothing runs: nothing to say
    EXPECT_EQ (r.panel->getStatusText(), done);
    EXPECT_TRUE (r.panel->stopNote().isEmpty());

    struct Case { const char* channel; const char* status; const char* note; };
    const Case cases[] = {
        { "fl_tw", "Stopped: fl_tw not measured -- its earlier result stays", "시간 정렬 측정을 멈췄습니다 (fl_tw) — 그 채널은 그 전의 결과 그대로입니다." },
        { "fr_tw", "Stopped: fr_tw not measured", "시간 정렬 측정을 멈췄습니다 (fr_tw) — 그 채널의 결과는 없습니다." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel);
        const auto rowBefore = r.panel->getRowStatusText (c.channel);
        ASSERT_TRUE (rowBefore.isNotEmpty());
        r.panel->startMeasurement (c.channel);
        r.rig.renderSeconds (0.5);
        ASSERT_TRUE (r.panel->isMeasuring());
        EXPECT_EQ (r.panel->getRowStatusText (c.channel), "Measuring...");
        EXPECT_EQ (r.panel->stopNote(), juce::String::fromUTF8 (c.note));

        r.panel->deactivate();
        r.rig.renderSeconds (2.0);
        SweepPanelRig::pumpMessages();
        EXPECT_EQ (r.panel->getStatusText(), c.status);
        EXPECT_EQ (r.panel->getRowStatusText (c.channel), rowBefore);
        EXPECT_TRUE (r.panel->stopNote().isEmpty());
    }
    ASSERT_NE (resultOf (r, "fl_tw"), nullptr);
    EXPECT_EQ (resultOf (r, "fl_tw")->delayMs, before.delayMs);
    EXPECT_EQ (resultOf (r, "fl_tw")->magnitude, before.magnitude);
    EXPECT_EQ (r.panel->getRowStatusText ("fl_tw"), row);
    EXPECT_EQ (resultOf (r, "fr_tw"), nullptr);
}

TEST (SweepPanel, MeasurementsThatCannotSucceedEndWithAClearText)
{
    struct Case
    {
        const char* what;
        VirtualVehicleRig::Options options;
        int output;
        std::function<void (SweepPanelRig&)> during;
        juce::String status;
    };
    const Case cases[] = {
        { "no input", { 48000.0, 512, 0, 8 }, 0, nullptr,
          "No input signal recorded -- check the input device and channels" },
        { "output without a speaker", { 48000.0, 512, 2, 8 }, 7, nullptr,
          "No sweep found in the recording (SNR *dB, noise alone reaches 1.2dB) -- check the output channel, cables and levels" },
        { "device closed", { 48000.0, 512, 2, 8 }, 0,
          [] (SweepPanelRig& r) { r.engine.getDeviceManager().closeAudioDevice(); },
          "Audio device stopped -- measurement ended" },
        { "device restarted at another rate", { 48000.0, 512, 2, 8 }, 0,
          [] (SweepPanelRig& r)
          {
              auto& dm = r.engine.getDeviceManager();
              auto setup = dm.getAudioDeviceSetup();
              setup.sampleRate = 96000.0;
              dm.setAudioDeviceSetup (setup, true);
          },
          "Audio device stopped -- measurement ended" },
    };
    for (const auto& c : cases)
    {
        auto scene = Scene::defaultCar();
        scene.speakers.pop_back();   // nothing on output 8
        SweepPanelRig r (scene, c.options);
        r.selectOutput (c.output);
        r.panel->startMeasurement ("fl_tw");
        ASSERT_TRUE (r.panel->isMeasuring()) << c.what;
        r.rig.renderSeconds (0.3);
        if (c.during)
            c.during (r);
        // Whatever happens, the measurement is over within its own length plus one block.
        if (r.engine.getDeviceManager().getCurrentAudioDevice() != nullptr)
            r.rig.renderSeconds (1.0 + SweepResults::recordingTailMs / 1000.0 - 0.3 + 0.02);
        SweepPanelRig::pumpMessages();

        EXPECT_FALSE (r.panel->isMeasuring()) << c.what;
        // A refused arrival states the SNR it found, below the floor.
        const auto status = r.panel->getStatusText();
        const juce::String expected (c.status);
        if (expected.contains ("*"))
        {
            EXPECT_TRUE (status.startsWith (expected.upToFirstOccurrenceOf ("*", false, false))) << status;
            EXPECT_TRUE (status.endsWith (expected.fromFirstOccurrenceOf ("*", false, false))) << status;
            const auto snr = status.fromFirstOccurrenceOf ("(SNR ", false, false).getFloatValue();
            EXPECT_LT (snr, SweepAnalysis::minChannelSnrDb) << status;
        }
        else
        {
            EXPECT_EQ (status, expected) << c.what;
        }
        EXPECT_EQ (resultOf (r, "fl_tw"), nullptr) << c.what;
        EXPECT_EQ (r.panel->getRowStatusText ("fl_tw"), "Failed") << c.what;
    }
}

TEST (SweepPanel, StartsThatCannotWorkAreRefusedAtOnce)
{
    {
        SweepPanelRig r (Scene::defaultCar(), { 48000.0, 512, 2, 2 });
        r.selectOutput (4);
        r.panel->startMeasurement ("ce_wf");
        EXPECT_FALSE (r.panel->isMeasuring());
        EXPECT_EQ (r.panel->getStatusText(), notEnabledText (4));
    }
    {
        SweepPanelRig r;
        r.engine.getDeviceManager().closeAudioDevice();
        r.panel->startMeasurement ("ce_wf");
        EXPECT_FALSE (r.panel->isMeasuring());
        EXPECT_EQ (r.panel->getStatusText(), "No audio device open -- choose one on the Device screen");
    }
}

TEST (SweepPanel, AWeakLoopbackIsRefusedAndTheOldCalibrationKept)
{
    // Calibrating on the microphone of a noisy cabin, hearing only the subwoofer:
    // an impulse, but far too weak to stand for a wire.
    auto scene = Scene::defaultCar();
    scene.noiseDbSpl = 70.0f;
    SweepPanelRig r (scene);
    r.calibrateLoopback();
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated);
    const auto good = r.panel->getLoopbackCalibration().ms;
    const auto label = r.panel->getLoopbackText();

    r.selectOutput (5);
    r.measure (loopbackChannelId);
    EXPECT_TRUE (r.panel->getStatusText().startsWith ("Loopback impulse too weak to trust")) << r.panel->getStatusText();
    EXPECT_EQ (r.panel->getLoopbackCalibration().ms, good);
    EXPECT_EQ (r.panel->getLoopbackText(), label);

    // A loopback input that carries nothing is refused as well.
    scene.loopbackOutput = -1;
    r.rig.vehicle().setScene (scene);
    r.selectOutput (-1);
    r.calibrateLoopback();
    EXPECT_EQ (r.panel->getStatusText(), "No input signal recorded -- check the input device and channels");
    EXPECT_EQ (r.panel->getLoopbackCalibration().ms, good);
}

TEST (SweepPanel, AnAnalysisIsStoredForItsOwnChannelAndIsSafeWhenThePanelIsGone)
{
    const auto scene = fullRangeScene ({ 0.7, 2.2 });
    SweepPanelRig r (scene);

    // The first recording completes; before its hand-over runs, the user starts the next channel.
    r.selectOutput (0);
    r.panel->startMeasurement ("fl_tw");
    while (r.panel->isMeasuring())
        r.rig.renderBlocks (1);
    r.selectOutput (1);
    r.measure ("fl_mw");

    const auto* first = resultOf (r, "fl_tw");
    const auto* second = resultOf (r, "fl_mw");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    const double hiddenMs = scene.converterLatencySamples * 1000.0 / 48000.0;
    EXPECT_NEAR (first->delayMs, directMs (scene.speakers[0]) + hiddenMs, 0.02);
    EXPECT_NEAR (second->delayMs, directMs (scene.speakers[1]) + hiddenMs, 0.02);

    // A completed recording whose panel is deleted before the analysis runs.
    r.selectOutput (0);
    r.panel->startMeasurement ("fl_tw");
    while (r.panel->isMeasuring())
        r.rig.renderBlocks (1);
    r.panel.reset();
    SweepPanelRig::pumpMessages();
}

TEST (SweepPanel, TheAudioCallbackNeverAllocates)
{
    const auto scene = fullRangeScene ({ 1.0 });
    SweepPanelRig r (scene);
    r.selectOutput (0);
    r.selectLength (1);
    r.panel->startMeasurement ("fl_tw");
    ASSERT_TRUE (r.panel->isMeasuring());

    // Blocks larger than the device announced (8192 samples) still only fill the
    // buffer made at the start.
    const int n = 8192;
    std::vector<float> in ((size_t) n, 0.01f), out0 ((size_t) n), out1 ((size_t) n);
    const float* ins[] = { in.data() };
    float* outs[] = { out0.data(), out1.data() };
    long allocations = 0;
    {
        ScopedAllocationCounter counter;
        for (int i = 0; i < 10 && r.panel->isMeasuring(); ++i)
            r.panel->audioDeviceIOCallbackWithContext (ins, 1, outs, 2, n, {});
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (r.panel->isMeasuring());
    SweepPanelRig::pumpMessages();
}

TEST (SweepPanel, MeasuresOnTheDeviceThreadInRealTime)
{
    AudioEngine engine;
    auto& dm = engine.getDeviceManager();
    ASSERT_TRUE (openVirtualVehicle (dm, fullRangeScene ({ 1.1 }), { 48000.0, 256, 1, 2 }, false).isEmpty());

    SweepPanel panel (engine);
    panel.startMeasurement ("fl_tw");
    ASSERT_TRUE (panel.isMeasuring());
    velq::test::waitUntil ([&] { return ! panel.getResults().results().empty(); },
                           [] { SweepPanelRig::pumpMessages(); });
    ASSERT_EQ (panel.getResults().results().size(), 1u) << panel.getStatusText();
    EXPECT_NEAR (panel.getResults().results().begin()->second.delayMs,
                 1.1 / 343.0 * 1000.0 + 53 * 1000.0 / 48000.0, 0.02);
    dm.closeAudioDevice();
}

// A loopback calibration on "Out: 8" while the wire is on Out 1 names what to choose; on the
// right output it succeeds, and a channel measured before it gets its delay corrected too.
TEST (SweepPanel, LoopbackCalibrationFindsTheWireAndCorrectsEarlierResults)
{
    const auto scene = Scene::defaultCar();
    SweepPanelRig r (scene);
    const auto& tweeter = scene.speakers[2];
    const double acoustic = directMs (tweeter) + passbandPeakLagMs (tweeter, r.rig.sampleRate());
    const double hiddenMs = scene.converterLatencySamples * 1000.0 / r.rig.sampleRate();

    measureSpeaker (r, tweeter);
    const auto* before = resultOf (r, "fr_tw");
    ASSERT_NE (before, nullptr) << r.panel->getStatusText();
    EXPECT_NEAR (before->delayMs, acoustic + hiddenMs, 0.02);   // the driver's latency only
    EXPECT_EQ (before->outputIndex, 2);

    r.selectOutput (7);
    r.useOnlyInput (1);
    r.measure (loopbackChannelId);
    EXPECT_FALSE (r.panel->getLoopbackCalibration().calibrated);
    EXPECT_EQ (r.panel->getStatusText(), "No signal on the loopback input with the sweep on Out 8 only -- choose the "
                                         "output wired to the input (or Out: All) and calibrate again");
    r.selectOutput (0);
    r.measure (loopbackChannelId);
    r.useOnlyInput (0);
    ASSERT_TRUE (r.panel->getLoopbackCalibration().calibrated) << r.panel->getStatusText();
    EXPECT_TRUE (r.panel->getStatusText().endsWith ("(1 measured channel corrected)")) << r.panel->getStatusText();
    EXPECT_NEAR (resultOf (r, "fr_tw")->delayMs, acoustic, 0.02);
    ASSERT_EQ (r.panel->getTableRows().size(), 1u);
    EXPECT_EQ (r.panel->getTableRows()[0].delayText, juce::String (resultOf (r, "fr_tw")->delayMs, 2) + "ms");
}

// "Out: All" plays every speaker: measuring one channel so says so when it starts, marks its
// row, and the record keeps that it was measured on all outputs.
TEST (SweepPanel, AChannelMeasuredOnAllOutputsIsMarked)
{
    SweepPanelRig r;
    r.calibrateLoopback();
    r.selectOutput (-1);
    r.panel->startMeasurement ("fl_tw");
    EXPECT_TRUE (r.panel->getStatusText().contains ("ALL outputs")) << r.panel->getStatusText();
    const int maxBlocks = (int) std::ceil (8.0 * r.rig.sampleRate() / r.rig.blockSize());
    for (int i = 0; i < maxBlocks && r.panel->isMeasuring(); ++i)
        r.rig.renderBlocks (1);
    SweepPanelRig::pumpMessages();

    const auto* res = resultOf (r, "fl_tw");
    ASSERT_NE (res, nullptr) << r.panel->getStatusText();
    EXPECT_EQ (res->outputIndex, SweepResults::allOutputs);
    EXPECT_TRUE (r.panel->getRowStatusText ("fl_tw").endsWith (" (all outputs)"));
    // The status line carries the row's mark, and the row shows no polarity to wire or invert.
    ASSERT_EQ (r.panel->getTableRows().size(), 1u);
    const auto allRow = r.panel->getTableRows()[0];
    EXPECT_TRUE (allRow.delayText.endsWith ("(All)")) << allRow.delayText;
    EXPECT_EQ (r.panel->getStatusText(), "Done: fl_tw (" + allRow.delayText + ")");
    EXPECT_FALSE (allRow.polarityApplies);
    EXPECT_EQ (allRow.polarityText, "-");
    const auto records = r.panel->exportResults();
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].outputIndex, SweepResults::allOutputs);

    r.selectOutput (0);
    r.measure ("fl_tw");
    EXPECT_EQ (resultOf (r, "fl_tw")->outputIndex, 0);
    EXPECT_FALSE (r.panel->getRowStatusText ("fl_tw").contains ("all outputs"));
    EXPECT_EQ (r.panel->getStatusText(), "Done: fl_tw (" + juce::String (resultOf (r, "fl_tw")->delayMs, 2) + "ms)");
    EXPECT_TRUE (r.panel->getTableRows()[0].polarityApplies);
    EXPECT_EQ (r.panel->getTableRows()[0].polarityText, juce::String::fromUTF8 ("정상"));
}

// A rear speaker turned down step by step in a noisy cabin, from about 30 dB SNR to nothing:
// while it is measured its delay is right and its SNR falls with its level (dB for dB, the
// noise staying put), weak arrivals keep their amber and red SNR; only where no arrival stands
// above what the noise alone reaches is it refused, and noise alone reads about 0 dB.
TEST (SweepPanel, ASpeakerTurnedDownIsMeasuredUntilOnlyNoiseIsLeft)
{
    auto scene = Scene::defaultCar();
    scene.noiseDbSpl = 76.0f;
    auto& rear = scene.speakers[6];
    const float loudest = 77.0f;
    rear.splAtFullScaleDb = loudest;
    SweepPanelRig r (scene);
    r.calibrateLoopback();
    measureSpeaker (r, rear);
    const auto* first = resultOf (r, "rl_wf");
    ASSERT_NE (first, nullptr) << r.panel->getStatusText();
    const float reference = first->snrDb;
    EXPECT_GT (reference, 25.0f);
    EXPECT_LT (reference, 35.0f);
    const double expectedDelay = directMs (rear) + passbandPeakLagMs (rear, r.rig.sampleRate());

    bool sawAmber = false, sawRed = false;
    for (float down = 3.0f; down <= 36.0f; down += 3.0f)
    {
        SCOPED_TRACE (down);
        rear.splAtFullScaleDb = loudest - down;
        r.rig.vehicle().setScene (scene);
        velq::test::click (*findButtonByText (*r.panel, "Reset"));
        measureSpeaker (r, rear);
        const float expected = reference - down;
        if (const auto* res = resultOf (r, "rl_wf"))
        {
            EXPECT_NEAR (res->delayMs, expectedDelay, 0.05);
            if (expected > 8.0f)
            {
                EXPECT_NEAR (res->snrDb, expected, 2.0f);
            }
            const float shown = r.panel->getTableRows().at (0).snrText.getFloatValue();
            sawAmber = sawAmber || (shown > 5.0f && shown <= 15.0f);
            sawRed = sawRed || shown <= 5.0f;
        }
        else
        {
            // Refused only where the arrival no longer stands clear of the noise's own peaks.
            EXPECT_LT (expected, SweepAnalysis::minChannelSnrDb + 3.0f) << r.panel->getStatusText();
        }
    }
    EXPECT_TRUE (sawAmber);
    EXPECT_TRUE (sawRed);

    // Noise alone: refused, at about 0 dB.
    scene.speakers.erase (scene.speakers.begin() + 6);
    r.rig.vehicle().setScene (scene);
    velq::test::click (*findButtonByText (*r.panel, "Reset"));
    r.selectOutput (6);
    r.measure ("rl_wf");
    EXPECT_EQ (resultOf (r, "rl_wf"), nullptr);
    const auto status = r.panel->getStatusText();
    ASSERT_TRUE (status.startsWith ("No sweep found in the recording (SNR ")) << status;
    const float noiseAlone = status.fromFirstOccurrenceOf ("(SNR ", false, false).getFloatValue();
    EXPECT_LE (noiseAlone, SweepAnalysis::noiseOnlySnrDb) << status;
    EXPECT_GT (noiseAlone, -8.0f) << status;
}

// The default car's speakers all play within 3 dB of each other (94 to 97 dB at full scale),
// yet a record's 0 dB is its level at 1 kHz, where the subwoofer hardly plays and a tweeter plays
// little. The magnitude chart draws each channel about its own passband level, and says so: every
// speaker reads about 0 dB where it plays.
TEST (SweepPanel, TheMagnitudeChartShowsEachChannelAboutItsOwnPassbandLevel)
{
    SweepPanelRig r;
    const auto car = Scene::defaultCar();
    for (const auto& sp : car.speakers)
        measureSpeaker (r, sp);
    const auto& chart = r.panel->getFrequencyChart();
    ASSERT_EQ (chart.getCurves().size(), car.speakers.size());
    EXPECT_EQ (chart.getNote(), "0 dB = each channel's passband level");

    for (const auto& sp : car.speakers)
    {
        SCOPED_TRACE (sp.channelId.toStdString());
        // Well inside the speaker's crossover corners.
        const float lowHz = std::max (30.0f, sp.highPassHz * 1.4f);
        const float highHz = sp.lowPassHz > 0.0f ? sp.lowPassHz / 1.4f : 16000.0f;
        const auto& c = chart.getCurves().at (sp.channelId);
        std::vector<float> inBand;
        for (size_t i = 0; i < c.xs.size(); ++i)
            if (c.xs[i] >= lowHz && c.xs[i] <= highHz)
                inBand.push_back (c.ys[i]);
        ASSERT_FALSE (inBand.empty());
        std::nth_element (inBand.begin(), inBand.begin() + (long) inBand.size() / 2, inBand.end());
        EXPECT_NEAR (inBand[inBand.size() / 2], 0.0f, 3.0f) << "median level from " << lowHz << " to " << highHz << " Hz";
    }
}

TEST (SweepPanel, TheMagnitudeChartHoldsEveryMeasuredChannel)
{
    // However far a stop band lies below a channel's passband, every curve stays in view.
    SweepPanelRig r;
    for (const auto& sp : Scene::defaultCar().speakers)
        measureSpeaker (r, sp);
    ASSERT_EQ (r.panel->getResults().results().size(), Scene::defaultCar().speakers.size());

    const auto& chart = r.panel->getFrequencyChart();
    const auto v = chart.getView();
    ASSERT_EQ (chart.getCurves().size(), Scene::defaultCar().speakers.size());
    for (const auto& [id, c] : chart.getCurves())
    {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (size_t i = 0; i < c.xs.size(); ++i)
            if (c.xs[i] >= v.xMin && c.xs[i] <= v.xMax && std::isfinite (c.ys[i]))
            {
                lo = std::min (lo, c.ys[i]);
                hi = std::max (hi, c.ys[i]);
            }
        EXPECT_LE (hi, v.yMax) << id;
        EXPECT_GE (lo, v.yMin) << id;
    }
}

// "Out: N" is the device's output N whatever else is enabled: the sweep plays there, the row
// names it, and an output that is not enabled is refused by name, never replaced by another.
TEST (SweepPanel, OutNIsTheDevicesOutputNWhateverElseIsEnabled)
{
    using Outcome = OutputChoiceCase::Outcome;
    for (const auto& c : outputChoiceCases)
    {
        SCOPED_TRACE (c.name);
        SweepPanelRig r (speakerOnOut2Only(), velq::test::optionsFor (c));
        r.selectOutput (c.chosen);
        r.measure ("fl_mw");
        const auto* result = resultOf (r, "fl_mw");
        if (c.outcome == Outcome::heard)
        {
            ASSERT_NE (result, nullptr) << r.panel->getStatusText();
            EXPECT_EQ (result->outputIndex, c.chosen);
            EXPECT_TRUE (r.panel->getStatusText().startsWith ("Done: fl_mw")) << r.panel->getStatusText();
        }
        else
        {
            EXPECT_EQ (result, nullptr);
            if (c.outcome == Outcome::refused)
            {
                EXPECT_EQ (r.panel->getStatusText(), notEnabledText (c.chosen));
            }
            else
            {
                EXPECT_EQ (r.panel->getRowStatusText ("fl_mw"), "Failed");
            }
        }
    }
}

// A refusal of an output that is not enabled goes once the Device screen enables it, and only
// then, whether or not the screen is shown (a report's picture of it is taken while hidden).
TEST (SweepPanel, ARefusedOutputsNoticeGoesOnceTheOutputIsEnabled)
{
    SweepPanelRig r (speakerOnOut2Only(), velq::test::optionsFor ({ "only Out 2", 1, 1, 2, OutputChoiceCase::Outcome::refused }));
    r.selectOutput (2);
    r.measure ("fl_mw");
    ASSERT_EQ (r.panel->getStatusText(), notEnabledText (2));

    auto& dm = r.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.outputChannels.setBit (5);   // another output: the refusal still holds
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    SweepPanelRig::pumpMessages();
    EXPECT_EQ (r.panel->getStatusText(), notEnabledText (2));

    setup.outputChannels.setBit (2);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    SweepPanelRig::pumpMessages();
    EXPECT_EQ (r.panel->getStatusText(), juce::String());
}
