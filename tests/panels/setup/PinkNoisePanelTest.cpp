#include <gtest/gtest.h>

#include "core/LevelHelpers.h"
#include "guide/AutoFlow.h"
#include "app/UiHelpers.h"
#include "panels/response/ResponseMatching.h"
#include "panels/setup/PinkNoisePanel.h"
#include "support/GuiTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/PanelOnVirtualVehicle.h"

#include <algorithm>
#include <cmath>

namespace
{
using Scene = VirtualVehicle::Scene;

/** One full-range speaker on output 1 in a quiet, dry cabin. */
Scene fullRangeCar()
{
    Scene s = Scene::defaultCar();
    s.speakers = { { 0, 1.0, 94.0f, false, 0.0f, 0.0f, 0.0f, 0.0f } };
    s.reverbTimeSeconds = 0.0f;
    s.noiseDbSpl = VirtualVehicle::noNoise;
    return s;
}

/** The pink-noise screen on the Virtual Vehicle's manual clock. */
struct PinkRig : velq::test::PanelOnVirtualVehicle<PinkNoisePanel>
{
    explicit PinkRig (const Scene& scene = fullRangeCar()) : PanelOnVirtualVehicle (scene) {}

    /** The sound as the screen hears it running: a timer tick after each 33 ms or so (whole
        blocks); returns the seconds rendered. */
    double run (double seconds)
    {
        const int blocksPerTick = std::max (1, (int) std::lround (0.033 * rig.sampleRate() / rig.blockSize()));
        const double tick = blocksPerTick * rig.blockSize() / rig.sampleRate();
        double done = 0.0;
        while (done + 0.5 * tick < seconds)
        {
            rig.renderBlocks (blocksPerTick);
            panel->timerCallback();
            done += tick;
        }
        return done;
    }

    /** Presses Snapshot and runs until it is saved (its seconds and a little more at most). */
    void snapshot()
    {
        panel->takeSnapshot();
        for (double t = 0.0; t < PinkNoisePanel::snapshotSeconds + 1.0 && panel->isTakingSnapshot();)
            t += run (0.033);
    }

    /** Renders one analyser length of fresh audio, then one timer tick, n times: each
        tick takes a spectrum of samples no other tick saw. */
    void ticks (int n)
    {
        const int blocks = (AudioEngine::analyserSize + rig.blockSize() - 1) / rig.blockSize();
        for (int i = 0; i < n; ++i)
        {
            rig.renderBlocks (blocks);
            panel->timerCallback();
        }
    }
};

/** Power in a third-octave band around fc (dB), from a spectrum of dB per bin. */
double thirdOctaveBandDb (const std::vector<float>& spectrum, double fs, float fc)
{
    const double binWidth = fs * 0.5 / (double) spectrum.size();
    const double bandwidth = fc * (std::pow (2.0, 1.0 / 6.0) - std::pow (2.0, -1.0 / 6.0));
    return bandAverageDb (spectrum, binWidth, fc, 1.0f / 3.0f) + 10.0 * std::log10 (bandwidth / binWidth);
}
} // namespace

//==============================================================================
TEST (PinkNoisePanel, FreshScreenPlaysAtThirtyTwoPercentWithThreeSpectraAveraged)
{
    AudioEngine engine;
    PinkNoisePanel panel (engine);
    velq::test::runPendingMessages();
    EXPECT_EQ (panel.getLevelSlider().getValue(), 32.0);
    EXPECT_FLOAT_EQ (panel.getLevelGain(), 0.1024f);
    EXPECT_EQ (panel.getLevelText(), formatLevelPercent (32.0));
    EXPECT_EQ (panel.getAveragingBox().getText(), "Avg x3");

    panel.getLevelSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel.getLevelGain(), 1.0f);
    panel.getLevelSlider().setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel.getLevelGain(), 0.0025f);
}

TEST (PinkNoisePanel, AveragedSpectrumOfAFullRangeSpeakerIsFlatInThirdOctaves)
{
    // Fixed seeds: ten spectra of 2.9 Hz bins leave about 0.8 dB of scatter (one sigma)
    // in the 100 Hz band, so a run of random noise could miss 1.5 dB by chance there.
    const auto centres = bandCentreFrequencies (31);
    for (const juce::int64 seed : { 1, 20240101, 987654321 })
    {
        SCOPED_TRACE (seed);
        PinkRig r;
        r.panel->setNoiseSeed (seed);
        r.panel->getAveragingBox().setSelectedId (4, juce::dontSendNotification);   // Avg x10
        r.panel->toggleStart();
        ASSERT_TRUE (r.panel->isRunning());
        r.ticks (12);

        EXPECT_EQ (r.panel->getHistorySize(), 10u);
        EXPECT_EQ (r.panel->getStatusText(), "Measuring... (12 frames)");
        const auto& avg = r.panel->getAverageSpectrum();
        ASSERT_EQ (avg.size(), (size_t) AudioEngine::analyserSize / 2 + 1);

        std::vector<double> bands;
        for (const float fc : centres)
            if (fc >= 100.0f && fc <= 10000.0f)
                bands.push_back (thirdOctaveBandDb (avg, r.rig.sampleRate(), fc));
        ASSERT_EQ (bands.size(), 21u);
        double mean = 0.0;
        for (double b : bands)
            mean += b / (double) bands.size();
        for (size_t i = 0; i < bands.size(); ++i)
            EXPECT_NEAR (bands[i], mean, 1.5) << "band " << i;
        EXPECT_GT (mean, -80.0) << "the noise reaches the microphone";

        // The trace on the chart is the average, at the device's rate.
        EXPECT_EQ (r.panel->getDisplay().getTrace (1).magnitudesDb, avg);
        EXPECT_EQ (r.panel->getDisplay().sampleRate, r.rig.sampleRate());
    }
}

TEST (PinkNoisePanel, SnapshotsTakeTheChartsFourSlotsInTurnAndClear)
{
    PinkRig r;
    r.panel->takeSnapshot();
    EXPECT_TRUE (r.panel->getSnapshots().empty()) << "nothing to freeze before the first spectrum";

    r.panel->toggleStart();
    const auto& display = r.panel->getDisplay();
    for (int k = 1; k <= 6; ++k)
    {
        r.ticks (1);
        r.panel->takeSnapshot();
        EXPECT_TRUE (r.panel->getStatusText().startsWith ("Snapshot " + juce::String (k) + ": averaging")) << r.panel->getStatusText();
        r.snapshot();
        ASSERT_FALSE (r.panel->isTakingSnapshot());
        ASSERT_EQ (r.panel->getSnapshots().size(), (size_t) k);
        EXPECT_EQ (r.panel->getStatusText(), "Snapshot " + juce::String (k) + " saved");

        const int slot = 2 + (k - 1) % 4;
        const auto& trace = display.getTrace (slot);
        EXPECT_EQ (trace.name, "Snap " + juce::String (k));
        EXPECT_EQ (trace.colour, juce::Colour (PinkNoisePanel::snapshotPalette[(k - 1) % 5]));
        EXPECT_EQ (trace.magnitudesDb, r.panel->getSnapshots().back());
    }
    EXPECT_EQ (display.getTrace (4).name, "Snap 3") << "a slot is taken again only in turn";

    r.panel->clearSnapshots();
    EXPECT_TRUE (r.panel->getSnapshots().empty());
    for (int slot = 2; slot < SpectrumDisplay::numTraces; ++slot)
        EXPECT_TRUE (display.getTrace (slot).magnitudesDb.empty()) << slot;
    EXPECT_FALSE (display.getTrace (0).magnitudesDb.empty()) << "the live and average curves stay";
    EXPECT_EQ (r.panel->getStatusText(), "Snapshots cleared");
}

// The left/right step compares two snapshots band by band: each averages seconds of the sound
// heard after its press, never a frame or a few of noise, whose bins scatter by several dB,
// whatever average the chart shows.
TEST (PinkNoisePanel, ASnapshotAveragesSecondsOfTheSoundAfterItsPress)
{
    const auto roughnessDb = [] (const std::vector<float>& spectrum, double fs)
    {
        // RMS of the step from bin to bin over 200 Hz .. 5 kHz.
        const double binHz = fs * 0.5 / (double) (spectrum.size() - 1);
        double sum = 0.0;
        int n = 0;
        for (size_t i = (size_t) (200.0 / binHz); i + 1 < spectrum.size() && (double) i * binHz < 5000.0; ++i, ++n)
            sum += juce::square ((double) spectrum[i + 1] - spectrum[i]);
        return std::sqrt (sum / std::max (1, n));
    };
    for (const int averagingId : { 1, 4 })   // Instant, Avg x10
    {
        SCOPED_TRACE (averagingId);
        PinkRig r;
        r.panel->setNoiseSeed (11);
        r.panel->getAveragingBox().setSelectedId (averagingId, juce::dontSendNotification);
        r.panel->toggleStart();
        r.run (1.0);
        r.panel->takeSnapshot();
        r.run (PinkNoisePanel::snapshotSeconds - 0.5);
        EXPECT_TRUE (r.panel->isTakingSnapshot()) << "not saved before its seconds are heard";
        EXPECT_TRUE (r.panel->getSnapshots().empty());
        r.snapshot();
        ASSERT_EQ (r.panel->getSnapshots().size(), 1u) << r.panel->getStatusText();
        const auto& snap = r.panel->getSnapshots().front();
        EXPECT_EQ (r.panel->getDisplay().getTrace (2).magnitudesDb, snap) << "the chart shows the snapshot kept";
        EXPECT_EQ (r.panel->getSnapshotSampleRate(), r.rig.sampleRate());
        const double fs = r.rig.sampleRate();
        const double frame = roughnessDb (r.panel->getLiveSpectrum(), fs), kept = roughnessDb (snap, fs);
        EXPECT_GT (frame, 5.0) << "one frame of noise is jagged";
        EXPECT_LT (kept, frame / 4.0) << "the snapshot is smoother than any average the chart offers";
    }

    // Stopped before its seconds: no snapshot, and the status says so.
    PinkRig r;
    r.panel->toggleStart();
    r.run (0.5);
    r.panel->takeSnapshot();
    r.run (1.0);
    r.panel->deactivate();
    EXPECT_TRUE (r.panel->getSnapshots().empty());
    EXPECT_FALSE (r.panel->isTakingSnapshot());
    EXPECT_TRUE (r.panel->getStatusText().endsWith ("snapshot not saved")) << r.panel->getStatusText();
}

// The same sound, snapshot twice on the default car (every speaker, the cabin's reverb and
// noise): the two read alike within the left/right step's own 3 dB in every band it compares,
// and the step's verdict on them is a pass with no band named.
TEST (PinkNoisePanel, TwoSnapshotsOfOneSoundReadAlikeInEveryBandTheStepCompares)
{
    for (const juce::int64 seed : { 3, 2024 })
    {
        SCOPED_TRACE (seed);
        PinkRig r (Scene::defaultCar());
        r.panel->setNoiseSeed (seed);
        r.panel->toggleStart();
        r.run (1.0);
        r.snapshot();
        r.run (2.0);
        r.snapshot();
        ASSERT_EQ (r.panel->getSnapshots().size(), 2u) << r.panel->getStatusText();

        const auto& snaps = r.panel->getSnapshots();
        const auto bands = AutoFlow::snapshotBandDifferences (snaps[0], snaps[1], r.panel->getSnapshotSampleRate());
        ASSERT_EQ (bands.size(), 23u);   // 63 Hz .. 10 kHz
        for (const auto& [hz, diff] : bands)
            EXPECT_LT (std::abs (diff), 3.0f) << hz << " Hz";

        AutoFlow::Snapshot s;
        s.pinkSnapshots = snaps;
        s.pinkSampleRate = r.panel->getSnapshotSampleRate();
        const auto v = AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::findStep ("leftright")], s);
        EXPECT_EQ (v.state, AutoFlow::Verdict::pass) << v.headline << "\n" << v.details.joinIntoString ("\n");
        EXPECT_EQ (v.details.size(), 1) << v.details.joinIntoString ("\n");
    }
}

TEST (PinkNoisePanel, ChangingTheSampleRateWhileMeasuringEndsTheRunAndTheNextRunUsesTheNewRate)
{
    PinkRig r;
    r.panel->toggleStart();
    r.ticks (2);
    ASSERT_EQ (r.panel->getFrameCount(), 2);

    auto& dm = r.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    velq::test::runPendingMessages();

    // (The screen's own timer may have ticked once more meanwhile.)
    EXPECT_FALSE (r.panel->isRunning());
    EXPECT_GE (r.panel->getFrameCount(), 2);
    EXPECT_EQ (r.panel->getStatusText(),
               "Audio device stopped -- measurement ended (" + juce::String (r.panel->getFrameCount()) + " frames)");
    EXPECT_EQ (r.panel->getStatusColour(), juce::Colour (warningStatusColour));
    EXPECT_EQ (r.panel->getStartButton().getButtonText(), "Start");
    EXPECT_FALSE (r.panel->getStartButton().getToggleState());

    r.panel->toggleStart();
    r.ticks (1);
    EXPECT_EQ (r.panel->getSampleRate(), 44100.0);
    EXPECT_EQ (r.panel->getDisplay().sampleRate, 44100.0);
    EXPECT_EQ (r.panel->getStatusText(), "Measuring... (1 frame)");
    EXPECT_EQ (r.panel->getStatusColour(), juce::Colour (0xff6e6e76));

    r.panel->deactivate();
    EXPECT_EQ (r.panel->getStatusText(), "Stopped  (1 frame)");
    EXPECT_EQ (r.panel->getStatusColour(), juce::Colour (0xff6e6e76));
}

TEST (PinkNoisePanel, AudioThreadNeverAllocatesWhileMeasuring)
{
    PinkRig r;
    r.panel->toggleStart();
    ScopedAllocationCounter allocations;
    r.rig.renderSeconds (1.0);
    EXPECT_EQ (allocations.count(), 0);
}
