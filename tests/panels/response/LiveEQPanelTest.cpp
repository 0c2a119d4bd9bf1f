#include <gtest/gtest.h>

#include "core/LevelHelpers.h"
#include "core/PinkNoiseFilter.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/SplMeasurement.h"
#include "panels/response/TargetCurves.h"
#include "support/AllocationCounter.h"
#include "support/AudioFileFixtures.h"
#include "support/GuiTestHelpers.h"
#include "support/PanelOnVirtualVehicle.h"
#include "support/Polling.h"
#include "session/FakeFileDialogs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>

namespace
{
using Scene = VirtualVehicle::Scene;
using Gains = LiveEqualiser::Gains;

constexpr size_t band125 = 8, band160 = 9, band200 = 10;

/** One full-range speaker on output 1, 1 m from the microphone, in a quiet, dry cabin,
    with the given resonances in its path. */
Scene fullRangeCar (std::vector<VirtualVehicle::Resonance> resonances = {})
{
    Scene s;
    VirtualVehicle::Speaker speaker;
    speaker.output = 0;
    speaker.distanceMetres = 1.0;
    speaker.splAtFullScaleDb = 100.0f;
    speaker.resonances = std::move (resonances);
    s.speakers = { speaker };
    s.noiseDbSpl = VirtualVehicle::noNoise;
    s.converterLatencySamples = 37;
    s.loopbackOutput = 0;
    return s;
}

/** The live EQ on the engine, the engine on the Virtual Vehicle's manual clock; the
    screen is shown, with its own clock for the graph delay. */
struct LiveEqRig : velq::test::PanelOnVirtualVehicle<LiveEQPanel>
{
    explicit LiveEqRig (const Scene& scene) : PanelOnVirtualVehicle (scene)
    {
        engine.getDeviceManager().addAudioCallback (&engine);
        engine.setNoiseSeed (20240101);
        panel->clockMs = [this] { return nowMs; };
        panel->setVisible (true);
        velq::test::runPendingMessages();   // the volume's first notification
    }

    ~LiveEqRig() { engine.getDeviceManager().removeAudioCallback (&engine); }

    /** Renders one timer period of audio, lets the transfer worker take it in, then ticks. */
    void tick()
    {
        rig.renderSeconds (LiveEQPanel::tickMs / 1000.0);
        EXPECT_TRUE (velq::test::waitUntil ([this] { return engine.transferEngine->hasCaughtUp(); }));
        nowMs += LiveEQPanel::tickMs;
        panel->timerCallback();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    void flatTarget() { panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f }); }

    juce::int64 nowMs = 0;
};

/** A mono 16-bit WAV file of a 382 Hz tone at half scale, deleted with the object. */
struct ToneFile
{
    explicit ToneFile (double seconds)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.getFile().createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, (int) (seconds * 48000.0));
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    juce::File get() const { return file.getFile(); }

    juce::TemporaryFile file { ".wav" };
};

float largestMagnitude (const Gains& g)
{
    float m = 0.0f;
    for (float v : g)
        m = std::max (m, std::abs (v));
    return m;
}

/** The largest distance in dB of a smoothed response (dB per bin) from a flat target over
    100 to 300 Hz, both aligned at 1 kHz. */
double worstDeviation100To300 (const std::vector<float>& response, double fs)
{
    const double binWidth = fs * 0.5 / (double) response.size();
    const double ref = response[(size_t) std::lround (1000.0 / binWidth)];
    double worst = 0.0;
    for (size_t k = (size_t) std::ceil (100.0 / binWidth); k * binWidth <= 300.0; ++k)
        worst = std::max (worst, std::abs (response[k] - ref));
    return worst;
}

/** Runs the H1 view until the transfer results reflect the current bands, and returns
    the screen's smoothed response. */
std::vector<float> settledResponse (LiveEqRig& r)
{
    if (! r.panel->isTransferMode())
        velq::test::click (r.panel->getTransferButton());
    r.ticks (150);   // five seconds: the averages forget the earlier bands
    return r.panel->getScoreInput();
}
} // namespace

//==============================================================================
TEST (LiveEQPanel, AutoEqFlattensA150HzResonanceAgainstAFlatTarget)
{
    for (const bool transfer : { false, true })
    {
        SCOPED_TRACE (transfer ? "transfer mode" : "Origin and Mic");
        LiveEqRig r (fullRangeCar ({ { 150.0f, 6.0f, 4.0f } }));
        r.flatTarget();
        if (transfer)
            velq::test::click (r.panel->getTransferButton());
        velq::test::click (r.panel->getPlayButton());
        ASSERT_TRUE (r.panel->isPlayingHere());
        r.ticks (100);   // the first results and scores before Auto EQ starts
        const float scoreBefore = r.panel->getGauge().score;

        velq::test::click (r.panel->getAutoEqButton());
        EXPECT_TRUE (r.engine.isEq31Enabled()) << "Auto EQ switches the EQ on";
        Gains previous = r.panel->getEqualiser().getGains();
        // A transfer-mode step waits for an average of the new bands alone (about 2 s).
        for (int i = 0; i < (transfer ? 1200 : 450); ++i)
        {
            r.tick();
            const auto& gains = r.panel->getEqualiser().getGains();
            ASSERT_LE (largestMagnitude (gains), 12.0f);
            for (size_t b = 0; b < gains.size(); ++b)
                ASSERT_LE (std::abs (gains[b] - previous[b]), 1.5f + 1.0e-5f) << "band " << b;
            previous = gains;
        }
        velq::test::click (r.panel->getAutoEqButton());

        const auto& gains = r.panel->getEqualiser().getGains();
        const auto deepest = (size_t) (std::min_element (gains.begin(), gains.end()) - gains.begin());
        EXPECT_TRUE (deepest == band160 || deepest == band125 || deepest == band200) << "deepest band " << deepest;
        EXPECT_LT (gains[band160] + std::min (gains[band125], gains[band200]), -3.0f) << "the cut sits on 160 Hz and beside it";
        EXPECT_EQ (r.panel->getEqEditor().gains, std::vector<float> (gains.begin(), gains.end()));

        const auto response = settledResponse (r);
        // Read through the screen's smoothing, whose span is centred on each bin: the equaliser's
        // 1/3-octave bands leave about 1.5 dB beside the resonance.
        EXPECT_LE (worstDeviation100To300 (response, r.rig.sampleRate()), 1.6);
        EXPECT_GT (r.panel->getGauge().score, scoreBefore) << "the score rises as the response nears the target";
    }
}

TEST (LiveEQPanel, FlatResponseAgainstAFlatTargetScoresTheMaximum)
{
    LiveEqRig r (fullRangeCar());
    r.flatTarget();
    const auto response = settledResponse (r);   // Transfer Fn on, not playing yet: nothing
    EXPECT_TRUE (response.empty());
    velq::test::click (r.panel->getPlayButton());
    r.ticks (150);
    EXPECT_LE (worstDeviation100To300 (r.panel->getScoreInput(), r.rig.sampleRate()), 0.2);
    EXPECT_GE (r.panel->getGauge().score, 99.0f);
}

// The same car scores alike in the Origin / Mic view and in the transfer view (the microphone's
// pink spectrum per bin scored 44 to 46), and the applied target is drawn through the measured
// trace's level at 1 kHz in both (it was drawn at 0 dB, tens of dB above the trace).
TEST (LiveEQPanel, BothViewsScoreTheSameCarAlikeWithTheTargetOnTheTrace)
{
    const auto grid = targetCurveGrid();
    const auto harman = computeTargetCurve ((int) TargetCurveId::harmanInCar, 0.0f, grid, {}, {});
    LiveEqRig r (fullRangeCar ({ { 150.0f, 6.0f, 4.0f }, { 3000.0f, -4.0f, 2.0f } }));
    r.panel->setTargetCurve (grid, harman);
    velq::test::click (r.panel->getPlayButton());

    std::array<float, 2> scores {};
    for (const bool transfer : { false, true })
    {
        if (transfer)
            velq::test::click (r.panel->getTransferButton());
        r.ticks (150);
        ASSERT_TRUE (r.panel->getGauge().scored);
        scores[transfer ? 1 : 0] = r.panel->getGauge().score;

        const float at1k = SplMeasurement::levelAt1kHz (r.panel->getScoreInput(), r.rig.sampleRate());
        const auto& drawn = r.panel->getDisplay().getTargetLevels();
        ASSERT_EQ (drawn.size(), grid.size());
        EXPECT_NEAR (interpolateTable (grid, drawn, 1000.0f) - interpolateTable (grid, harman, 1000.0f), at1k, 0.5)
            << "transfer " << transfer;
    }
    EXPECT_NEAR (scores[0], scores[1], 5.0f);
}

TEST (LiveEQPanel, SilenceMovesNoBandAndScoresNothing)
{
    for (const bool transfer : { false, true })
    {
        SCOPED_TRACE (transfer ? "transfer mode" : "Origin and Mic");
        Scene silent = fullRangeCar();
        silent.speakers.clear();   // nothing reaches the microphone
        LiveEqRig r (silent);
        r.flatTarget();
        if (transfer)
            velq::test::click (r.panel->getTransferButton());
        velq::test::click (r.panel->getAutoEqButton());
        velq::test::click (r.panel->getPlayButton());
        r.ticks (200);
        EXPECT_EQ (r.panel->getEqualiser().getGains(), Gains {});
        EXPECT_EQ (r.panel->getGauge().score, 0.0f) << "silence does not score as a perfect match";
    }
}

// With nothing playing from this screen the microphone still hears the cabin (the sound meter
// keeps the engine's analyser fed): that is no signal to score, and the dial shows "--".
TEST (LiveEQPanel, NothingPlayingGivesNoScore)
{
    LiveEqRig r (Scene::defaultCar());
    r.flatTarget();
    const auto cabin = r.rig.playAndRecord ({}, 2 * AudioEngine::analyserSize)[0];
    r.engine.inputAnalyser->pushSamples (cabin.data(), (int) cabin.size());
    r.ticks (3);
    const auto& gauge = r.panel->getGauge();
    EXPECT_FALSE (gauge.scored) << gauge.score;
    EXPECT_EQ (gauge.score, 0.0f);

    velq::test::click (r.panel->getPlayButton());
    r.ticks (30);
    EXPECT_TRUE (gauge.scored);
    EXPECT_GT (gauge.score, 0.0f);

    velq::test::click (r.panel->getPlayButton());   // Stop
    r.ticks (3);
    EXPECT_FALSE (gauge.scored) << "the score of a signal that stopped is no score of what is heard now";
    EXPECT_EQ (gauge.score, 0.0f);
}

TEST (LiveEQPanel, HiddenScreenTakesNothingWhileAnotherScreenPlaysPinkNoise)
{
    LiveEqRig r (fullRangeCar ({ { 150.0f, 6.0f, 4.0f } }));
    r.flatTarget();
    velq::test::click (r.panel->getTransferButton());
    velq::test::click (r.panel->getAutoEqButton());
    const auto before = r.panel->getEqualiser().getGains();

    // Another screen (an analyser's transfer view) plays the engine's pink noise.
    struct Case { const char* what; bool visible; };
    for (const auto& c : { Case { "hidden", false }, Case { "shown", true } })
    {
        SCOPED_TRACE (c.what);
        r.panel->setVisible (c.visible);
        ASSERT_TRUE (r.engine.start (AudioEngine::modePinkNoise));
        r.engine.acquireCapture();
        r.ticks (200);
        EXPECT_TRUE (r.engine.transferEngine->hasNewResults()) << "the other screen's results are left to it";
        EXPECT_EQ (r.panel->getEqualiser().getGains(), before);
        EXPECT_EQ (r.panel->getEqualiser().getCollectedFrames(), 0);
        EXPECT_TRUE (r.engine.isPlaying()) << "the other screen's signal plays on";
        EXPECT_FALSE (r.panel->isPlayingHere());
        r.engine.releaseCapture();
        r.engine.stop();
    }
}

TEST (LiveEQPanel, TickRunsWhileTheScreenIsShownOrPlaysAndRestsWhileHiddenAndSilent)
{
    LiveEqRig r (fullRangeCar());
    EXPECT_TRUE (r.panel->isTimerRunning()) << "shown";
    r.panel->setVisible (false);
    EXPECT_FALSE (r.panel->isTimerRunning()) << "hidden, nothing playing";

    // Shown again: it ticks and draws what plays.
    r.panel->setVisible (true);
    EXPECT_TRUE (r.panel->isTimerRunning());
    velq::test::click (r.panel->getPlayButton());
    ASSERT_TRUE (r.panel->isPlayingHere());
    r.ticks (30);
    EXPECT_FALSE (r.panel->getDisplay().getTrace (0).magnitudesDb.empty()) << "the Origin trace";

    // Hidden while it plays, it keeps ticking, so it notices when the engine stops behind its
    // back; having given up its playback it rests.
    r.panel->setVisible (false);
    EXPECT_TRUE (r.panel->isTimerRunning());
    r.engine.stop();
    r.tick();
    EXPECT_FALSE (r.panel->isPlayingHere());
    EXPECT_EQ (r.panel->getPlayButton().getButtonText(), "Play");
    EXPECT_FALSE (r.panel->isTimerRunning());
}

// In a window the screen ticks at the window's frames, which paint what a tick found in the same
// wake-up: no timer of its own wakes the program between them. Out of a window it ticks on the
// timer again.
TEST (LiveEQPanel, InAWindowTicksAtTheWindowsFrames_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();

    LiveEqRig r (fullRangeCar());
    juce::Component window;
    window.setBounds (100, 100, r.panel->getWidth(), r.panel->getHeight());
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (*r.panel);
    EXPECT_FALSE (r.panel->isTimerRunning()) << "a timer of its own beside the window's frames";

    velq::test::click (r.panel->getPlayButton());
    ASSERT_TRUE (r.panel->isPlayingHere());
    EXPECT_FALSE (r.panel->isTimerRunning());
    const auto& origin = r.panel->getDisplay().getTrace (0).magnitudesDb;
    EXPECT_TRUE (velq::test::waitUntil ([&] { return ! origin.empty(); }, [&]
    {
        r.rig.renderSeconds (LiveEQPanel::tickMs / 1000.0);
        velq::test::runPendingMessages();
    })) << "no tick came with the frames";

    window.removeChildComponent (r.panel.get());
    EXPECT_TRUE (r.panel->isTimerRunning()) << "out of the window while it plays";
    velq::test::click (r.panel->getPlayButton());
    EXPECT_TRUE (r.panel->isTimerRunning()) << "out of the window, shown";
}

TEST (LiveEQPanel, ChannelBoxRestoresEachChannelsBands)
{
    LiveEqRig r (fullRangeCar());
    r.panel->setEnabledChannels ({ "fr_tw", "sub_c" });
    auto& box = r.panel->getChannelBox();
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (1), "FR Tweet");
    EXPECT_EQ (box.getItemId (2), 3);

    auto& editor = r.panel->getEqEditor();
    const auto edit = [&editor] (int band, float gain)
    {
        editor.gains[(size_t) band] = gain;
        editor.onChange (band, gain);
    };
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (r.panel->getEqualiser().getSelectedChannel(), "sub_c");
    edit (2, 6.0f);
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor.gains[2], 0.0f);
    edit (20, -4.0f);
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (editor.gains, std::vector<float> (31, 0.0f));

    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (editor.gains[2], 6.0f);
    EXPECT_EQ (r.panel->getEqualiser().getGains()[2], 6.0f);
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor.gains[20], -4.0f);

    velq::test::click (r.panel->getResetButton());
    box.setSelectedId (1, juce::sendNotificationSync);
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor.gains, std::vector<float> (31, 0.0f)) << "Reset removed FR Tweet's bands";

    // A proposal lands on the selected channel and switches the EQ on.
    r.panel->applyEqCurve ({ { 1000.0f, 4.0f }, { 1100.0f, 10.0f } });
    EXPECT_EQ (editor.gains[17], 12.0f);
    EXPECT_EQ (r.panel->getEqButton().getButtonText(), "EQ: ON");
    EXPECT_EQ (r.panel->getEqualiser().getStoredChannels().at ("fr_tw")[17], 12.0f);
}

// The Live EQ plays the curve it draws at any rate: a 1.0k cut set at 48 kHz dips the
// microphone's response at 1 kHz, and at 1 kHz again (not at 2 kHz) once the device has
// started at 96 kHz, with no band touched in between.
TEST (LiveEQPanel, ACutStaysWhereItIsDrawnWhenTheDeviceStartsAtAnotherRate)
{
    const auto scene = fullRangeCar();
    LiveEqRig r (scene);
    r.flatTarget();
    r.panel->applyEqCurve ({ { 1000.0f, -10.8f } });
    if (! r.engine.isEq31Enabled())
        velq::test::click (r.panel->getEqButton());
    ASSERT_TRUE (r.engine.isEq31Enabled());

    // The response at a frequency against its level at 250 Hz, where the band takes off little.
    const auto relativeDb = [] (const std::vector<float>& response, double fs, double hz)
    {
        const double binWidth = fs * 0.5 / (double) response.size();
        return response[(size_t) std::lround (hz / binWidth)] - response[(size_t) std::lround (250.0 / binWidth)];
    };
    const auto measure = [&r]
    {
        if (! r.panel->isPlayingHere())
            velq::test::click (r.panel->getPlayButton());
        EXPECT_TRUE (r.panel->isPlayingHere());
        return settledResponse (r);
    };

    const auto at48 = measure();
    EXPECT_LT (relativeDb (at48, 48000.0, 1000.0), -8.0) << "the cut is heard at 1 kHz";

    VirtualVehicleRig::Options options;
    options.sampleRate = 96000.0;
    ASSERT_TRUE (openVirtualVehicle (r.engine.getDeviceManager(), scene, options, true).isEmpty());
    velq::test::runPendingMessages();
    ASSERT_EQ (r.rig.sampleRate(), 96000.0);
    r.tick();
    const auto at96 = measure();
    for (const double hz : { 1000.0, 2000.0 })
        EXPECT_NEAR (relativeDb (at96, 96000.0, hz), relativeDb (at48, 48000.0, hz), 0.5) << hz << " Hz";
}

TEST (LiveEQPanel, EqOffPassesThePinkNoiseUnchanged)
{
    LiveEqRig r (fullRangeCar());
    r.panel->applyEqCurve ({ { 100.0f, 9.0f }, { 1000.0f, -9.0f }, { 8000.0f, 6.0f } });
    velq::test::click (r.panel->getEqButton());
    ASSERT_FALSE (r.engine.isEq31Enabled());

    velq::test::click (r.panel->getPlayButton());
    const int lag = r.rig.reportedLatency() + 37, n = 48000;
    const auto recorded = r.rig.playAndRecord ({}, n + lag)[1];   // the loopback of output 1

    juce::Random white (20240101);
    PinkNoiseFilter pink;
    std::vector<float> expected ((size_t) n);
    renderPinkNoise (white, pink, expected.data(), n, 1.0f);
    const float gain = r.engine.getOutputGain();
    ASSERT_GT (gain, 0.0f);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, (double) std::abs (recorded[(size_t) (i + lag)] - expected[(size_t) i] * gain));
    EXPECT_LE (worst, 1.0e-6);

    // Switched on, the same bands change the signal.
    velq::test::click (r.panel->getEqButton());
    const auto filtered = r.rig.playAndRecord ({}, 4096)[1];
    float peak = 0.0f;
    for (float v : filtered)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.0f);
}

TEST (LiveEQPanel, UnplayableFileLeavesAMessageAndThePreviousFile)
{
    LiveEqRig r (fullRangeCar());
    const ToneFile good (1.0);
    r.panel->onFileChosen (good.get());
    ASSERT_TRUE (r.panel->isPlayingHere());
    EXPECT_EQ (r.panel->getFileLabel().getText(), good.get().getFileName());

    juce::TemporaryFile text (".wav");
    ASSERT_TRUE (text.getFile().replaceWithText ("this is not audio"));
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto fixture = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto f = folder.getFile().getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    };
    const std::vector<short> frames (2 * 65535, 0);
    struct Case { juce::File file; const char* reason; };
    const Case cases[] = {
        { text.getFile(), "not an audio file that can be played" },
        { good.get().getSiblingFile ("missing.wav"), "file not found" },
        { folder.getFile(), "cannot be read: the path is a folder, not a file" },
        { fixture ("stopped.wav", velq::test::wavBytes (1, 2, 48000, 16, nullptr, 0)), "it holds no samples" },
        { fixture ("channels.wav", velq::test::wavBytes (1, 65535, 48000, 16, frames.data(), frames.size() * 2)),
          "it claims an impossible number of channels (at most 64 can be played)" },   // read from a 16-bit field as -1
        { fixture ("rate.wav", velq::test::wavBytes (1, 1, 1000000000u, 16, frames.data(), 200)),
          "its sample rate of 1000000000 Hz lies outside 1000 to 768000 Hz" },
        { fixture ("noise.mp3", velq::test::randomBytes (100000, 5)),
          "not an audio file that can be played (no MPEG audio frames)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        r.panel->onFileChosen (c.file);
        EXPECT_EQ (r.panel->getFileLabel().getText(), "Load failed: " + c.file.getFileName() + " (" + c.reason + ")");
        EXPECT_EQ (r.panel->getFileLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff453a));
        EXPECT_EQ (r.engine.getPlaybackFileName(), good.get().getFileName()) << "the previous file stays";
        EXPECT_TRUE (r.panel->isPlayingHere()) << "and keeps playing";
        r.ticks (2);
        EXPECT_TRUE (r.panel->getFileLabel().getText().startsWith ("Load failed: ")) << "the message stays";
    }
    folder.getFile().deleteRecursively();
}

TEST (LiveEQPanel, ChosenFilePlaysAtOnceInTransferModeAndTheViewFollowsIt)
{
    LiveEqRig r (fullRangeCar());
    velq::test::click (r.panel->getTransferButton());
    const ToneFile tone (3.0);
    r.panel->onFileChosen (tone.get());
    ASSERT_TRUE (r.panel->isPlayingHere());
    EXPECT_EQ (r.engine.getMode(), AudioEngine::modeFile);
    EXPECT_EQ (r.panel->getSourceBox().getSelectedId(), 2);
    EXPECT_TRUE (r.engine.isCaptureAcquired());
    EXPECT_TRUE (r.panel->getPositionSlider().isVisible());

    for (int i = 0; i < 120; ++i)
    {
        ASSERT_TRUE (r.engine.waitForReadAhead (2 * r.rig.blockSize() + 2048, velq::test::hungAfterMs));
        r.tick();
    }
    const auto& h1 = r.panel->getDisplay().getTrace (1);
    ASSERT_EQ (h1.magnitudesDb.size(), LiveEQPanel::displayGrid().size());
    EXPECT_EQ (h1.name, "Mic (H1)");
    EXPECT_FALSE (r.panel->getPhaseStrip().getCoherence().empty());
    EXPECT_EQ (r.panel->getTimeLabel().getText(), LiveEQPanel::formatTime (r.engine.getPlaybackPosition()) + " / 0:03");
    EXPECT_GT (r.panel->getPositionSlider().getValue(), 0.0);
}

TEST (LiveEQPanel, TicksAllocateNothingOnceTheirBuffersHaveGrown)
{
    for (const bool transfer : { false, true })
    {
        SCOPED_TRACE (transfer ? "transfer mode" : "Origin and Mic");
        LiveEqRig r (fullRangeCar ({ { 150.0f, 6.0f, 4.0f } }));
        r.panel->getGraphDelayBox().setSelectedId (4, juce::sendNotificationSync);   // 60 ms
        if (transfer)
            velq::test::click (r.panel->getTransferButton());
        velq::test::click (r.panel->getAutoEqButton());
        velq::test::click (r.panel->getPlayButton());
        r.ticks (150);

        long allocations = 0;
        for (int i = 0; i < 60; ++i)
        {
            r.rig.renderSeconds (LiveEQPanel::tickMs / 1000.0);
            ASSERT_TRUE (velq::test::waitUntil ([&r] { return r.engine.transferEngine->hasCaughtUp(); }));
            r.nowMs += LiveEQPanel::tickMs;
            ScopedAllocationCounter counter;
            r.panel->timerCallback();
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0);
    }
}

TEST (LiveEQPanel, TransferViewHoldsOneCaptureExactlyWhileItPlays)
{
    LiveEqRig r (fullRangeCar());
    auto& transfer = r.panel->getTransferButton();
    velq::test::click (transfer);
    EXPECT_FALSE (r.engine.isCaptureAcquired()) << "switched on while stopped: no capture yet";
    EXPECT_TRUE (r.panel->getPhaseStrip().isVisible());

    velq::test::click (r.panel->getPlayButton());
    EXPECT_TRUE (r.engine.isCaptureAcquired());
    EXPECT_EQ (r.panel->getPlayButton().getButtonText(), "Stop");
    velq::test::click (transfer);
    EXPECT_FALSE (r.engine.isCaptureAcquired());
    velq::test::click (transfer);
    EXPECT_TRUE (r.engine.isCaptureAcquired());

    r.panel->deactivate();
    EXPECT_FALSE (r.engine.isCaptureAcquired());
    EXPECT_FALSE (r.engine.isPlaying());
    EXPECT_EQ (r.panel->getPlayButton().getButtonText(), "Play");

    // The engine stopped by someone else: the screen lets go of its capture on the next tick.
    velq::test::click (r.panel->getPlayButton());
    r.engine.stop();
    r.tick();
    EXPECT_FALSE (r.engine.isCaptureAcquired());
    EXPECT_EQ (r.panel->getPlayButton().getButtonText(), "Play");
}

TEST (LiveEQPanel, CrossoverOverlayShowsTheLastResponseWhileSwitchedOn)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    const auto& display = panel.getDisplay();
    velq::test::click (panel.getXoverButton());
    EXPECT_TRUE (display.getTrace (2).magnitudesDb.empty()) << "nothing arrived yet";

    const std::vector<float> levels (8193, -3.0f);
    panel.setCrossoverResponse ({ 20.0f, 20000.0f }, levels);
    EXPECT_EQ (display.getTrace (2).magnitudesDb, levels);
    EXPECT_TRUE (display.getTrace (2).frequencies.empty()) << "values per FFT bin";
    EXPECT_TRUE (display.getTrace (2).noBars);

    velq::test::click (panel.getXoverButton());
    EXPECT_TRUE (display.getTrace (2).magnitudesDb.empty());
    panel.setCrossoverResponse ({ 20.0f, 20000.0f }, std::vector<float> (8193, -6.0f));
    EXPECT_TRUE (display.getTrace (2).magnitudesDb.empty()) << "kept, not shown, while off";
    velq::test::click (panel.getXoverButton());
    EXPECT_EQ (display.getTrace (2).magnitudesDb.front(), -6.0f);
}

TEST (LiveEQPanel, LayoutMakesRoomForTheStripAndTheFileRow)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setBounds (0, 0, 1176, 728);
    const auto chart = panel.getDisplay().getBounds();
    EXPECT_EQ (chart.getX(), 6);
    EXPECT_EQ (chart.getY(), 50);
    const auto gauge = panel.getGauge().getBounds();
    EXPECT_EQ (gauge.getWidth(), gauge.getHeight());
    EXPECT_EQ (gauge.getRight(), 1176 - 6 - 10);
    EXPECT_EQ (gauge.getY(), chart.getY() + 10);
    EXPECT_EQ (panel.getPlayButton().getBounds(), juce::Rectangle<int> (1176 - 106, 2, 100, 36));

    velq::test::click (panel.getTransferButton());
    const auto strip = panel.getPhaseStrip().getBounds();
    EXPECT_TRUE (panel.getPhaseStrip().isVisible());
    EXPECT_EQ (strip.getHeight(), 90);
    EXPECT_EQ (panel.getDisplay().getBottom() + 4, strip.getY());

    panel.getSourceBox().setSelectedId (2, juce::dontSendNotification);
    panel.updateTransportDisplay();
    panel.resized();
    EXPECT_TRUE (panel.getPositionSlider().isVisible());
    EXPECT_FALSE (panel.getPositionSlider().isEnabled()) << "no file loaded";
    EXPECT_EQ (panel.getTimeLabel().getText(), juce::String::fromUTF8 ("파일 없음"));
    EXPECT_EQ (panel.getDisplay().getY(), chart.getY() + 32);

    const auto image = velq::test::render (panel);
    const auto editor = panel.getEqEditor().getBounds();
    EXPECT_EQ (image.getPixelAt (editor.getX() - 3, editor.getCentreY()), juce::Colour (0xff1c1c1e)) << "the EQ's frame";
}

TEST (LiveEQPanel, FormatTimeAndVolume)
{
    struct Case { double seconds; const char* text; };
    for (const auto& c : { Case { -3.0, "0:00" }, Case { 59.9, "0:59" }, Case { 61.0, "1:01" }, Case { 600.0, "10:00" },
                           Case { std::nan (""), "0:00" } })
        EXPECT_EQ (LiveEQPanel::formatTime (c.seconds), c.text) << c.seconds;
    // The length beside it: under a second, in the precision that shows it.
    for (const auto& c : { Case { 1473.0 / 44100.0, "33.4 ms" }, Case { 0.5, "500 ms" }, Case { 1.0, "0:01" },
                           Case { 61.0, "1:01" }, Case { 0.0, "0:00" }, Case { std::nan (""), "0:00" } })
        EXPECT_EQ (LiveEQPanel::formatLength (c.seconds), c.text) << c.seconds;

    AudioEngine engine;
    LiveEQPanel panel (engine);
    velq::test::runPendingMessages();
    EXPECT_EQ (panel.getVolumeSlider().getValue(), 25.0);
    EXPECT_FLOAT_EQ (engine.getOutputGain(), 0.0625f);
    EXPECT_EQ (panel.getVolumeLabel().getText(), formatLevelPercent (25.0));
    panel.getVolumeSlider().setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getOutputGain(), 0.0f);
    EXPECT_TRUE (panel.getVolumeLabel().getText().endsWith ("mute"));
    panel.getVolumeSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getOutputGain(), 1.0f);
}

TEST (LiveEQPanel, PlayWithoutAFileOpensTheChooserAndACancelLeavesTheButtonNotRunning)
{
    LiveEqRig r (fullRangeCar());
    velq::test::FakeFileDialogs dialogs;   // no answer: the user cancels
    dialogs.install (r.panel->getFileActions());
    auto& play = r.panel->getPlayButton();
    const auto pressPlay = [&play]
    {
        play.triggerClick();   // the framework's own click, as the mouse gives it
        velq::test::runPendingMessages();
    };

    r.panel->getSourceBox().setSelectedId (2, juce::dontSendNotification);
    pressPlay();
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_FALSE (dialogs.requests[0].save);
    EXPECT_FALSE (r.engine.isPlaying());
    EXPECT_EQ (play.getButtonText(), "Play");
    EXPECT_FALSE (play.getToggleState()) << "a cancelled choice must not look like running";

    // With a file chosen it plays, and the next press stops it.
    const ToneFile tone (1.0);
    dialogs.answer = tone.get();
    r.panel->getSourceBox().setSelectedId (2, juce::dontSendNotification);
    pressPlay();
    ASSERT_TRUE (r.panel->isPlayingHere());
    EXPECT_EQ (play.getButtonText(), "Stop");
    EXPECT_TRUE (play.getToggleState());
    pressPlay();
    EXPECT_FALSE (r.engine.isPlaying());
    EXPECT_EQ (play.getButtonText(), "Play");
    EXPECT_FALSE (play.getToggleState());
}

// The default car played on every output: below the subwoofer's reach (20-25 Hz) and in
// the speakers' top octaves (12.5-20 kHz) the response lies far below the level the car plays
// at. Auto EQ raises no band there (it would climb to the limit and only drive the speakers
// where they cannot play) and still corrects where the car plays.
TEST (LiveEQPanel, AutoEqRaisesNoBandWhereTheCarDoesNotPlay)
{
    for (const bool transfer : { false, true })
    {
        SCOPED_TRACE (transfer ? "transfer mode" : "Origin and Mic");
        LiveEqRig r (Scene::defaultCar());
        if (transfer)
            velq::test::click (r.panel->getTransferButton());
        velq::test::click (r.panel->getPlayButton());
        r.ticks (60);
        velq::test::click (r.panel->getAutoEqButton());
        r.ticks (transfer ? 900 : 450);

        const auto& gains = r.panel->getEqualiser().getGains();
        const auto& centres = deviationBandCentres();
        juce::String all;
        for (size_t b = 0; b < gains.size(); ++b)
            all << centres[b] << " Hz: " << juce::String (gains[b], 1) << "  ";
        for (size_t b = 0; b < gains.size(); ++b)
        {
            if (centres[b] <= 25.0f || centres[b] >= 12500.0f)
            {
                EXPECT_LE (gains[b], 0.0f) << centres[b] << " Hz\n" << all;
            }
        }
        EXPECT_LT (*std::min_element (gains.begin(), gains.end()), -1.0f) << "the car's peaks are still cut\n" << all;
    }
}

// A file holding one second of the ten minutes its header claims: its name comes with what it
// holds, the time shows that second, and once it is cut short while playing the screen says so.
TEST (LiveEQPanel, AFileShorterThanItClaimsSaysSoBesideItsName)
{
    LiveEqRig r (fullRangeCar());
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.05f * (float) i);
    juce::TemporaryFile file (".wav");
    const auto dataBytes = (juce::int64) (tone.size() * sizeof (float));
    const auto bytes = velq::test::wavBytes (3, 1, 48000, 32, tone.data(), (size_t) dataBytes, 600 * dataBytes);
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    r.panel->onFileChosen (file.getFile());
    ASSERT_TRUE (r.panel->isPlayingHere());
    const auto name = file.getFile().getFileName();
    EXPECT_EQ (r.panel->getFileLabel().getText(), name + " -- " + PlaybackFile::shorterThanClaimedNotice (48000, 48000.0));
    EXPECT_EQ (r.panel->getFileLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff9f0a));
    r.ticks (2);
    EXPECT_TRUE (r.panel->getTimeLabel().getText().endsWith (" / 0:01")) << r.panel->getTimeLabel().getText();

    ASSERT_EQ (::truncate (file.getFile().getFullPathName().toRawUTF8(), 44 + 12000 * 4), 0);
    // Playing on reaches where the file now ends.
    ASSERT_TRUE (velq::test::waitUntil ([&r] { return r.engine.playbackEndedEarly(); }, [&r]
    {
        r.engine.waitForReadAhead (2 * r.rig.blockSize(), 1000);
        r.tick();
    }));
    r.tick();
    EXPECT_EQ (r.panel->getFileLabel().getText(), name + " -- " + PlaybackFile::endedEarlyNotice (12000, 48000.0));
    // A quarter of a second left: said as such, not as "0:00".
    EXPECT_TRUE (r.panel->getTimeLabel().getText().endsWith (" / 250 ms")) << r.panel->getTimeLabel().getText();
}
