#include "panels/verify/DistortionPanel.h"
#include "VerifyTestRig.h"

#include <gtest/gtest.h>

#include "app/UiHelpers.h"
#include "support/OutputChoiceCases.h"

struct DistortionPanelProbe
{
    explicit DistortionPanelProbe (DistortionPanel& p) : panel (p) {}

    void setLength (int id) { panel.lengthBox.setSelectedId (id, juce::sendNotificationSync); }
    void setLevel (int id) { panel.levelBox.setSelectedId (id, juce::sendNotificationSync); }
    void setOutput (int id) { panel.outputBox.setSelectedId (id, juce::sendNotificationSync); }
    juce::TextButton& startButton() { return panel.startButton; }

    DistortionPanel& panel;
};

namespace
{
using velq::test::distortingSpeaker;
using velq::test::SpeakerPolynomial;

const juce::String measuringText = juce::String::fromUTF8 ("측정 중");

/** The distortion screen on the Virtual Vehicle. */
struct DistortionRig : velq::test::PanelOnVehicle<DistortionPanel, DistortionPanelProbe>
{
    using PanelOnVehicle::PanelOnVehicle;

    /** Starts a sweep and renders until the recording ends (at most maxSeconds of audio), then
        runs the posted hand-over and analysis. */
    void measure (double maxSeconds = 6.0)
    {
        panel->startSweep();
        const int maxBlocks = (int) std::ceil (maxSeconds * rig.sampleRate() / rig.blockSize());
        for (int i = 0; i < maxBlocks && panel->isMeasuring(); ++i)
        {
            rig.renderBlocks (1);
            velq::test::runPendingMessages();
        }
        velq::test::runPendingMessages();
    }
};
} // namespace

TEST (DistortionPanelTest, SweepGivesTheScenesHarmonicsPerFrequency)
{
    struct Case { double sr; int lengthId; int levelId; float h2, h3; };
    const Case cases[] = { { 48000.0, 2, 3, 4.0f, 3.0f }, { 44100.0, 1, 3, 2.0f, 6.0f }, { 96000.0, 2, 2, 8.0f, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, length " << c.lengthId << ", level " << c.levelId
                                         << ", H2 " << c.h2 << " %, H3 " << c.h3 << " %");
        DistortionRig t (distortingSpeaker (c.h2, c.h3), { c.sr, 512, 2, 8 });
        t.probe.setLength (c.lengthId);
        t.probe.setLevel (c.levelId);
        t.measure();
        ASSERT_FALSE (t.panel->isMeasuring());
        const auto& r = t.panel->getResult();
        ASSERT_TRUE (r.ok) << t.panel->getStatusText();

        const double A = DistortionPanel::levelForId (c.levelId);
        const SpeakerPolynomial poly { c.h2 / 100.0, c.h3 / 100.0, c.sr };
        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            const double f = r.freqs[i];
            if (f < 100.0 || f > 5000.0)
                continue;
            SCOPED_TRACE (f);
            const double fundamental = poly.fundamental (A);
            const double h2 = 100.0 * poly.second (A, f) / fundamental;
            const double h3 = 100.0 * poly.third (A) / fundamental;
            const double thd = std::hypot (h2, h3);
            EXPECT_NEAR (r.thdPct[i], thd, 0.05 * thd);
            EXPECT_NEAR (r.h2Pct[i], h2, 0.05 * h2);
            EXPECT_NEAR (r.h3Pct[i], h3, 0.05 * h3);
            ++checked;
        }
        EXPECT_GE (checked, 60);

        // What the screen shows of it, and what the session and the AUTO check read.
        EXPECT_TRUE (t.panel->getSummaryText().startsWith (juce::String::fromUTF8 ("최대 THD (사용 대역) ")));
        EXPECT_TRUE (t.panel->getTableText().startsWith ("Hz     "));
        EXPECT_TRUE (t.panel->getChart().getData().ok);
        EXPECT_EQ (t.panel->getResultOutputText(), "Out: All");
        EXPECT_EQ (t.probe.startButton().getButtonText(), "Start Sweep");
    }
}

TEST (DistortionPanelTest, ALinearSpeakerReadsUnderATenthOfAPercent)
{
    // The 2 s and 4 s sweeps read from 20 Hz; the 1 s sweep's harmonic responses lie too close
    // for windows of two periods below about 38 Hz, so its band starts there.
    struct Case { int lengthId; float fromHz; float bandStartsByHz; };
    const Case cases[] = { { 1, 40.0f, 40.0f }, { 2, 20.0f, 20.5f }, { 3, 20.0f, 20.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lengthId);
        DistortionRig t (distortingSpeaker (0.0f, 0.0f));
        t.probe.setLength (c.lengthId);
        t.measure();
        const auto& r = t.panel->getResult();
        ASSERT_TRUE (r.ok) << t.panel->getStatusText();
        EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (0xff6e6e76)) << "a result in the usual colour";
        EXPECT_LE (r.firstHz, c.bandStartsByHz);
        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            if (r.freqs[i] < c.fromHz)
                continue;
            EXPECT_LT (r.thdPct[i], 0.1f) << r.freqs[i];
            EXPECT_LT (r.thdPct[i], 0.05f) << r.freqs[i];
            ++checked;
        }
        EXPECT_GE (checked, 75);
        EXPECT_LT (r.worstThdPct, 0.05f);
    }
}

TEST (DistortionPanelTest, TheLowestOctaveIsMeasuredAtFullDrive)
{
    // The sweep fades in below 20 Hz, so the scene's harmonics read true from 20 Hz up: at the
    // bottom of the table, in the summary and in the 31.5 Hz column. A subwoofer's high-pass
    // lowers the fundamental more than its harmonics: h_k = c_k |HP(k f)| / |HP(f)|.
    struct Case { double sr; int lengthId; int levelId; float h2, h3; float highPassHz; };
    const Case cases[] = {
        { 48000.0, 2, 3, 4.0f, 3.0f, 0.0f },
        { 44100.0, 3, 3, 2.0f, 6.0f, 0.0f },
        { 96000.0, 2, 2, 8.0f, 2.0f, 0.0f },
        { 48000.0, 2, 3, 3.0f, 2.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, length " << c.lengthId << ", level " << c.levelId
                                         << ", H2 " << c.h2 << " %, H3 " << c.h3 << " %, high-pass " << c.highPassHz);
        auto scene = distortingSpeaker (c.h2, c.h3);
        scene.speakers[0].highPassHz = c.highPassHz;
        DistortionRig t (scene, { c.sr, 512, 2, 8 });
        t.probe.setLength (c.lengthId);
        t.probe.setLevel (c.levelId);
        t.measure();
        const auto& r = t.panel->getResult();
        ASSERT_TRUE (r.ok) << t.panel->getStatusText();

        const double A = DistortionPanel::levelForId (c.levelId);
        const SpeakerPolynomial poly { c.h2 / 100.0, c.h3 / 100.0, c.sr };
        const auto expected = [&] (double f, int k)
        {
            const double level = k == 2 ? poly.second (A, f) : poly.third (A);
            return 100.0 * level * poly.highPass (k * f, c.highPassHz) / (poly.fundamental (A) * poly.highPass (f, c.highPassHz));
        };

        // The grid points nearest 25, 31.5 and 40 Hz, and every point from 24 Hz to 5 kHz.
        for (const double F : { 25.0, 31.5, 40.0 })
        {
            SCOPED_TRACE (F);
            size_t nearest = 0;
            for (size_t i = 1; i < r.freqs.size(); ++i)
                if (std::abs (r.freqs[i] - F) < std::abs (r.freqs[nearest] - F))
                    nearest = i;
            ASSERT_LT (std::abs (r.freqs[nearest] - F), 0.03 * F);
        }
        int checked = 0;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            const double f = r.freqs[i];
            if (f < 24.0 || f > 5000.0)
                continue;
            SCOPED_TRACE (f);
            EXPECT_NEAR (r.h2Pct[i], expected (f, 2), 0.02 * expected (f, 2));
            EXPECT_NEAR (r.h3Pct[i], expected (f, 3), 0.02 * expected (f, 3));
            ++checked;
        }
        EXPECT_GE (checked, 85);

        // The summary counts the lowest octave, and the table's 31.5 Hz column shows a value.
        EXPECT_LE (r.representativeFromHz, 20.5f);
        const auto rows = juce::StringArray::fromLines (t.panel->getTableText());
        ASSERT_EQ (rows.size(), 3);
        auto thdCells = juce::StringArray::fromTokens (rows[1].substring (7), " ", "");
        thdCells.removeEmptyStrings();
        ASSERT_GT (thdCells.size(), 0);
        EXPECT_NE (thdCells[0], "-") << rows[1];
        EXPECT_TRUE (thdCells[0].containsOnly ("0123456789.")) << rows[1];
    }
}

TEST (DistortionPanelTest, NoiseFloorAndBandFollowTheScenesNoise)
{
    // A small speaker cut off below 300 Hz: the louder the cabin, the higher the band starts and
    // the higher the noise floor, by about the noise's own ratio (30 dB: 31.6 times).
    std::vector<DistortionResult> results;
    for (const float noise : { 30.0f, 60.0f })
    {
        auto scene = distortingSpeaker (1.0f, 1.0f, noise);
        scene.speakers[0].highPassHz = 300.0f;
        DistortionRig t (scene);
        t.measure();
        ASSERT_TRUE (t.panel->getResult().ok) << t.panel->getStatusText();
        results.push_back (t.panel->getResult());
    }
    const auto& quiet = results[0];
    const auto& loud = results[1];
    EXPECT_LT (quiet.firstHz, loud.firstHz);
    EXPECT_GT (quiet.noiseFloorPct, 0.0f);
    const double ratio = loud.noiseFloorPct / quiet.noiseFloorPct;
    EXPECT_GT (ratio, 31.6 / 2.0);
    EXPECT_LT (ratio, 31.6 * 2.0);
    // The noise floor in percent of the fundamental: above the floor the harmonics are measured.
    // The mean counts only the points the summary judges (this speaker's passband), not those far
    // below it where the recorded noise reads 0.2 to 0.7 % of the fundamental; it stays well under
    // the scene's 2nd harmonic (1 % at full scale, 0.25 % at this level).
    EXPECT_LT (quiet.noiseFloorPct, 0.1f);
}

TEST (DistortionPanelTest, LeavingTheScreenMidMeasurementStopsIt)
{
    DistortionRig t (distortingSpeaker (3.0f, 1.0f));
    t.panel->startSweep();
    ASSERT_TRUE (t.panel->isMeasuring());
    t.rig.renderSeconds (0.5);
    t.panel->timerCallback();
    const auto progress = t.panel->getStatusText();
    EXPECT_TRUE (progress.startsWith (measuringText)) << progress;

    t.panel->deactivate();
    EXPECT_FALSE (t.panel->isMeasuring());
    EXPECT_FALSE (t.panel->isTimerRunning());
    EXPECT_EQ (t.probe.startButton().getButtonText(), "Start Sweep");
    EXPECT_FALSE (t.probe.startButton().getToggleState());
    const auto stopped = t.panel->getStatusText();
    EXPECT_TRUE (stopped.startsWith (juce::String::fromUTF8 ("측정을 멈췄습니다 ("))) << stopped;
    EXPECT_FALSE (stopped.contains (measuringText)) << "no progress left standing";

    // Nothing plays or records any more, and no analysis arrives.
    t.rig.renderSeconds (3.0);
    velq::test::runPendingMessages();
    EXPECT_FALSE (t.panel->getResult().ok);
    EXPECT_EQ (t.panel->getStatusText(), stopped);
    const auto heard = t.rig.playAndRecord ({}, 24000)[0];
    float loudest = 0.0f;
    for (float v : heard)
        loudest = std::max (loudest, std::abs (v));
    EXPECT_LT (loudest, 1.0e-4f);
}

TEST (DistortionPanelTest, MeasurementsThatCannotRunEndWithAClearText)
{
    // No input on the device; an output the device does not have.
    {
        DistortionRig t (distortingSpeaker (3.0f, 1.0f), { 48000.0, 512, 0, 8 });
        t.measure();
        EXPECT_FALSE (t.panel->isMeasuring());
        EXPECT_TRUE (t.panel->getStatusText().contains (juce::String::fromUTF8 ("입력이 없습니다"))) << t.panel->getStatusText();
        EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (warningStatusColour));
    }
    {
        DistortionRig t (distortingSpeaker (3.0f, 1.0f), { 48000.0, 512, 2, 2 });
        t.probe.setOutput (6);   // "Out: 5"
        t.measure();
        EXPECT_FALSE (t.panel->isMeasuring());
        EXPECT_TRUE (t.panel->getStatusText().startsWith ("Out 5 ")) << t.panel->getStatusText();
        EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (warningStatusColour));
    }
    // The device stops mid-sweep: the measurement ends within one posted message.
    {
        DistortionRig t (distortingSpeaker (3.0f, 1.0f));
        t.panel->startSweep();
        t.rig.renderSeconds (0.3);
        t.engine.getDeviceManager().closeAudioDevice();
        velq::test::runPendingMessages();
        EXPECT_FALSE (t.panel->isMeasuring());
        EXPECT_TRUE (t.panel->getStatusText().contains (juce::String::fromUTF8 ("멈춰"))) << t.panel->getStatusText();
        EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (warningStatusColour));
        EXPECT_FALSE (t.panel->getResult().ok);
    }
    // A silent microphone: no signal, never a perfect result.
    {
        auto scene = distortingSpeaker (3.0f, 1.0f, VirtualVehicle::noNoise);
        scene.speakers.clear();
        DistortionRig t (scene);
        t.measure();
        EXPECT_FALSE (t.panel->isMeasuring());
        EXPECT_FALSE (t.panel->getResult().ok);
        EXPECT_TRUE (t.panel->getStatusText().contains ("no signal")) << t.panel->getStatusText();
        EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (warningStatusColour));
        EXPECT_TRUE (t.panel->getSummaryText().isEmpty());
    }
}

TEST (DistortionPanelTest, APostedAnalysisOfAnOlderSweepIsDropped)
{
    DistortionRig t (distortingSpeaker (3.0f, 1.0f));
    t.probe.setLength (1);
    t.panel->startSweep();
    // Render past the end of the recording (1 s sweep and 0.5 s), holding back the posted messages.
    t.rig.renderSeconds (2.0);
    // The stop keeps the finished recording's analysis; a new start makes it moot.
    t.panel->deactivate();
    t.panel->startSweep();
    ASSERT_TRUE (t.panel->isMeasuring());
    velq::test::runPendingMessages();
    EXPECT_FALSE (t.panel->getResult().ok);
    EXPECT_TRUE (t.panel->isMeasuring());
    t.panel->deactivate();
}

// A sweep that does not reach its end leaves the screen as it was before its start: the earlier
// result (held, shown and kept by a save all along) and its status, under a line that says it was
// stopped and how far it got. A sweep that fails (the device stops) leaves no result, as before.
TEST (DistortionPanelTest, ASweepStoppedBeforeItsEndLeavesTheEarlierResultAndSaysSo)
{
    const auto ko = [] (const char* t) { return juce::String::fromUTF8 (t); };
    struct Case
    {
        const char* what;
        bool measuredBefore;
        std::function<void (DistortionRig&)> end;
        bool stopped;   // false: a failure
    };
    const auto pressStop = [] (DistortionRig& t)
    {
        t.probe.startButton().triggerClick();
        velq::test::runPendingMessages();   // the click, as the button posts it
    };
    const auto leave = [] (DistortionRig& t) { t.panel->deactivate(); };
    const Case cases[] = {
        { "Stop over a result", true, pressStop, true },
        { "leaving over a result", true, leave, true },
        { "Stop with no result yet", false, pressStop, true },
        { "leaving with no result yet", false, leave, true },
        { "the device stopping over a result", true, [] (DistortionRig& t)
          {
              t.engine.getDeviceManager().closeAudioDevice();
              velq::test::runPendingMessages();
          }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DistortionRig t (distortingSpeaker (3.0f, 1.0f));
        t.probe.setLength (1);
        if (c.measuredBefore)
        {
            t.measure();
            ASSERT_TRUE (t.panel->getResult().ok) << t.panel->getStatusText();
        }
        const auto before = t.panel->getResult();
        const auto statusBefore = t.panel->getStatusText();
        const auto colourBefore = t.panel->getStatusColour();
        const auto summaryBefore = t.panel->getSummaryText();
        const auto tableBefore = t.panel->getTableText();

        t.probe.setLength (2);
        t.panel->startSweep();
        t.rig.renderSeconds (1.0);   // about 40 % of the 2 s sweep and its half second
        t.panel->timerCallback();
        ASSERT_TRUE (t.panel->isMeasuring());
        const int percent = t.panel->getStatusText().fromFirstOccurrenceOf (ko ("측정 중... "), false, false).getIntValue();
        EXPECT_GT (percent, 20) << t.panel->getStatusText();
        EXPECT_LT (percent, 60) << t.panel->getStatusText();
        // While it runs, the earlier result is what the session and a quit's question read.
        EXPECT_EQ (t.panel->getResult().ok, before.ok);
        EXPECT_EQ (t.panel->getResult().thdPct, before.thdPct);
        // An empty chart says the sweep runs; it asks for a start only once none does.
        const auto startPrompt = ko ("'Start Sweep'을 눌러 측정하세요");
        EXPECT_FALSE (t.panel->getChart().promptText().contains (startPrompt)) << t.panel->getChart().promptText();
        EXPECT_TRUE (t.panel->getChart().promptText().contains (ko ("측정 중"))) << t.panel->getChart().promptText();

        c.end (t);
        if (t.engine.getDeviceManager().getCurrentAudioDevice() != nullptr)
            t.rig.renderSeconds (2.0);   // nothing more arrives
        velq::test::runPendingMessages();
        EXPECT_FALSE (t.panel->isMeasuring());
        EXPECT_EQ (t.probe.startButton().getButtonText(), "Start Sweep");
        EXPECT_TRUE (t.panel->getChart().promptText().contains (startPrompt));
        const auto status = t.panel->getStatusText();
        EXPECT_FALSE (status.contains (measuringText)) << status;
        if (! c.stopped)
        {
            EXPECT_FALSE (t.panel->getResult().ok);
            EXPECT_FALSE (t.panel->getChart().getData().ok);
            EXPECT_TRUE (t.panel->getSummaryText().isEmpty());
            EXPECT_TRUE (status.contains (ko ("멈춰"))) << status;
            EXPECT_EQ (t.panel->getStatusColour(), juce::Colour (warningStatusColour));
            continue;
        }
        const auto& after = t.panel->getResult();
        EXPECT_EQ (after.ok, before.ok);
        EXPECT_EQ (after.freqs, before.freqs);
        EXPECT_EQ (after.thdPct, before.thdPct);
        EXPECT_EQ (after.rubBuzzPct, before.rubBuzzPct);
        EXPECT_EQ (t.panel->getChart().getData().ok, before.ok);
        EXPECT_EQ (t.panel->getChart().getData().thdPct, before.thdPct);
        EXPECT_EQ (t.panel->getSummaryText(), summaryBefore);
        EXPECT_EQ (t.panel->getTableText(), tableBefore);
        const auto expectedFirst = ko ("측정을 멈췄습니다 (") + juce::String (percent) + "%)"
                                 + (c.measuredBefore ? ko (" — 이전 결과를 그대로 둡니다.") : juce::String ("."));
        EXPECT_EQ (status, expectedFirst + "\n" + statusBefore);
        EXPECT_EQ (t.panel->getStatusColour(), colourBefore);
    }
}

// "Out: N" is the device's output N whatever else is enabled: the sweep plays there, the result
// (the figures on screen too) names it, and an output that is not enabled is refused by name, never replaced by another.
TEST (DistortionPanelTest, OutNIsTheDevicesOutputNWhateverElseIsEnabled)
{
    velq::test::forEachOutputChoice ([] (const velq::test::OutputChoiceCase& c)
    {
        DistortionRig t (velq::test::speakerOnOut2Only(), velq::test::optionsFor (c));
        t.probe.setOutput (velq::test::outputItemId (c));
        t.measure();
        EXPECT_FALSE (t.panel->isMeasuring());
        const auto status = t.panel->getStatusText();
        const bool heard = c.outcome == velq::test::OutputChoiceCase::Outcome::heard;
        EXPECT_EQ (t.panel->getResult().ok, heard) << status;
        if (heard)
        {
            const auto swept = c.chosen < 0 ? juce::String ("Out: All") : "Out: " + juce::String (c.chosen + 1);
            EXPECT_EQ (t.panel->getResultOutputText(), swept);
            // The figures on screen name the output they were measured on, whatever the box
            // shows afterwards.
            const auto named = juce::String::fromUTF8 ("측정 채널: ") + swept;
            EXPECT_TRUE (t.panel->getSummaryText().endsWith (named)) << t.panel->getSummaryText();
            t.probe.setOutput (velq::test::outputItemId (c) == 1 ? 3 : 1);
            EXPECT_TRUE (t.panel->getSummaryText().endsWith (named)) << t.panel->getSummaryText();
        }
        else if (c.outcome == velq::test::OutputChoiceCase::Outcome::refused)
        {
            const auto name = "Out " + juce::String (c.chosen + 1);
            EXPECT_EQ (status, name + juce::String::fromUTF8 (" 출력이 꺼져 있습니다 — Device 화면의 \"Active output channels\"에서 ") + name
                                   + juce::String::fromUTF8 ("을 켜세요."));
        }
    });
}

// A refusal of an output that is not enabled goes once the Device screen enables it, and the
// status of what the screen shows comes back; while it still holds, it stays.
TEST (DistortionPanelTest, ARefusedOutputsNoticeGoesOnceTheOutputIsEnabled)
{
    DistortionRig t (velq::test::speakerOnOut2Only(), velq::test::optionsFor ({ "only Out 2", 1, 1, 2, velq::test::OutputChoiceCase::Outcome::refused }));
    const auto before = t.panel->getStatusText();
    t.probe.setOutput (4);   // "Out: 3"
    t.measure();
    const auto refused = t.panel->getStatusText();
    ASSERT_TRUE (refused.startsWith ("Out 3 ")) << refused;

    auto& dm = t.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.outputChannels.setBit (5);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    velq::test::runPendingMessages();
    EXPECT_EQ (t.panel->getStatusText(), refused);

    setup.outputChannels.setBit (2);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    velq::test::runPendingMessages();
    EXPECT_EQ (t.panel->getStatusText(), before);
}
