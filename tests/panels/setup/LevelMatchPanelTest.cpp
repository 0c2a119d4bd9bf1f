#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "panels/setup/LevelGuidance.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "support/CallbackChecks.h"
#include "support/GuiTestHelpers.h"
#include "support/OutputChoiceCases.h"
#include "support/TestSignals.h"
#include "support/VirtualVehicleRig.h"
#include "tests/core/TempFolder.h"

#include <algorithm>
#include <cmath>

namespace
{
using velq::test::rmsDb;

// Four channels whose speakers share one passband and differ by known levels.
const char* const channelIds[] = { "fl_tw", "fl_mw", "fr_tw", "fr_mw" };   // card order
const float speakerOffsetsDb[] = { 0.0f, -3.5f, 2.0f, -6.0f };

VirtualVehicle::Scene levelledCar (float noiseDbSpl)
{
    VirtualVehicle::Scene s;
    const double distances[] = { 0.9, 1.1, 1.4, 1.6 };
    for (int i = 0; i < 4; ++i)
    {
        VirtualVehicle::Speaker sp;
        sp.output = i;
        sp.distanceMetres = distances[i];
        sp.splAtFullScaleDb = 100.0f + speakerOffsetsDb[i];
        sp.highPassHz = 300.0f;
        sp.lowPassHz = 12000.0f;
        sp.inverted = i == 3;
        s.speakers.push_back (sp);
    }
    s.reverbTimeSeconds = 0.12f;
    s.reverbLevelDb = -10.0f;
    s.noiseDbSpl = noiseDbSpl;
    s.micDbfsAt94DbSpl = -26.0f;
    s.converterLatencySamples = 37;
    s.seed = 7;
    return s;
}

class LevelMatchScreen : public ::testing::Test
{
protected:
    void open (const VirtualVehicle::Scene& scene, VirtualVehicleRig::Options options = {})
    {
        engine.initialiseDevice();
        rig = std::make_unique<VirtualVehicleRig> (engine.getDeviceManager(), scene, options);
        panel = std::make_unique<LevelMatchPanel> (engine, calibration);
        panel->setSize (1100, 700);
        probe = std::make_unique<LevelMatchPanelProbe> (*panel);
        probe->random().setSeed (20240101);
    }

    void TearDown() override
    {
        probe.reset();
        panel.reset();
        rig.reset();
        engine.shutdownDevice();
    }

    // Renders while the screen's timer runs, as it does every 100 ms.
    void runFor (double seconds)
    {
        for (double t = 0.0; t < seconds - 1.0e-9; t += 0.1)
        {
            rig->renderSeconds (0.1);
            panel->timerCallback();
        }
    }

    // Plays each card's channel on its own output for two seconds and saves its level.
    void measureEveryCard()
    {
        for (int row = 0; row < probe->numRows(); ++row)
        {
            probe->outputBox().setSelectedId (row + 2, juce::sendNotificationSync);
            clickButton (probe->playButton (row));
            runFor (2.0);
            clickButton (probe->saveButton (row));
        }
    }

    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
    std::unique_ptr<LevelMatchPanel> panel;
    std::unique_ptr<LevelMatchPanelProbe> probe;
};
} // namespace

TEST_F (LevelMatchScreen, DifferencesShownEqualTheSpeakersLevelDifferences)
{
    open (levelledCar (VirtualVehicle::noNoise));
    panel->setEnabledChannels ({ channelIds[0], channelIds[1], channelIds[2], channelIds[3] });
    ASSERT_EQ (probe->numRows(), 4);

    measureEveryCard();
    clickButton (probe->refButton (0));
    EXPECT_TRUE (probe->refButton (0).getToggleState());

    const auto& board = panel->getBoard();
    for (int row = 1; row < 4; ++row)
    {
        const auto d = board.difference (row);
        ASSERT_TRUE (d.has_value()) << row;
        EXPECT_NEAR (*d, speakerOffsetsDb[row], 0.5f) << channelIds[row];
    }
    // The microphone heard the noise itself, far above the silence of this cabin.
    EXPECT_GT (board.entries()[0].saved, -80.0f);

    // With background noise 30 dB below the reference speaker.
    const float referenceSpl = board.entries()[0].saved - (-26.0f) + 94.0f;
    TearDown();
    open (levelledCar (referenceSpl - 30.0f));
    panel->setEnabledChannels ({ channelIds[0], channelIds[1], channelIds[2], channelIds[3] });
    measureEveryCard();
    clickButton (probe->refButton (0));
    for (int row = 1; row < 4; ++row)
    {
        const auto d = panel->getBoard().difference (row);
        ASSERT_TRUE (d.has_value()) << row;
        EXPECT_NEAR (*d, speakerOffsetsDb[row], 0.7f) << channelIds[row] << " with noise";
    }

    panel->timerCallback();
    EXPECT_TRUE (probe->refText().startsWith ("Ref: FL Tweeter  ")) << probe->refText();
}

TEST_F (LevelMatchScreen, PlayStartsTheMicrophoneAndTheNoiseGoesToTheChosenOutputOnly)
{
    auto scene = levelledCar (VirtualVehicle::noNoise);
    scene.loopbackOutput = 0;   // input 2 carries output 1
    open (scene, { 48000.0, 512, 2, 2 });
    panel->setEnabledChannels ({ "fl_tw", "fr_tw" });

    // Whatever gain the engine was left with, this screen's signal is its own.
    engine.setOutputGain (4.0f);

    clickButton (probe->playButton (1));
    EXPECT_TRUE (panel->isMicRunning());
    EXPECT_EQ (probe->startMicButton().getButtonText(), "Stop Mic");
    EXPECT_EQ (probe->playButton (1).getButtonText(), "Stop");
    EXPECT_TRUE (probe->playButton (1).getToggleState());
    EXPECT_EQ (probe->playButton (0).getButtonText(), "Play");
    EXPECT_EQ (panel->getPlayingRow(), 1);

    rig->renderSeconds (0.2);
    const auto all = rig->playAndRecord ({}, 3 * 48000)[1];
    EXPECT_NEAR (rmsDb (all), 20.0 * std::log10 (LevelMatchPanel::noiseLevel) + AudioEngine::pinkNoiseReferenceRms(), 0.3);

    // Output 3 on a two-output device: nothing anywhere.
    probe->outputBox().setSelectedId (4, juce::sendNotificationSync);
    rig->renderSeconds (0.2);
    const auto none = rig->playAndRecord ({}, 4800);
    EXPECT_LT (rmsDb (none[1]), -150.0);
    rig->renderSeconds (1.0);
    panel->timerCallback();
    EXPECT_LT (panel->getBoard().entries()[1].level, -100.0f);

    // Play on the playing card stops the noise, not the microphone; leaving the screen stops both.
    clickButton (probe->playButton (1));
    EXPECT_FALSE (panel->isPlaying());
    EXPECT_TRUE (panel->isMicRunning());
    EXPECT_EQ (probe->playButton (1).getButtonText(), "Play");

    clickButton (probe->playButton (0));
    clickButton (probe->saveButton (0));
    panel->deactivate();
    EXPECT_FALSE (panel->isMicRunning());
    EXPECT_FALSE (panel->isPlaying());
    EXPECT_EQ (probe->startMicButton().getButtonText(), "Start Mic");
    EXPECT_TRUE (panel->getBoard().entries()[0].hasSaved) << "saved levels survive leaving the screen";
}

TEST_F (LevelMatchScreen, SwitchingTheChannelSetKeepsSavedLevelsButStopsTheNoise)
{
    open (levelledCar (VirtualVehicle::noNoise));
    panel->setEnabledChannels ({ "fl_tw", "fl_mw" });
    measureEveryCard();
    clickButton (probe->refButton (1));
    const float saved = panel->getBoard().entries()[1].saved;
    clickButton (probe->playButton (0));
    ASSERT_TRUE (panel->isPlaying());

    panel->setEnabledChannels ({ "ce_tw", "fl_mw", "fr_tw" });
    EXPECT_FALSE (panel->isPlaying());
    EXPECT_TRUE (panel->isMicRunning());
    ASSERT_EQ (probe->numRows(), 3);
    EXPECT_EQ (panel->getBoard().entries()[1].id, "fl_mw");
    EXPECT_EQ (panel->getBoard().entries()[1].saved, saved);
    EXPECT_TRUE (probe->refButton (1).getToggleState());
    EXPECT_FALSE (probe->refButton (0).getToggleState());

    // The rebuilt buttons act on their own cards.
    clickButton (probe->playButton (2));
    EXPECT_EQ (panel->getPlayingRow(), 2);

    clickButton (probe->clearButton());
    EXPECT_EQ (panel->getBoard().referenceIndex(), -1);
    EXPECT_FALSE (panel->getBoard().entries()[1].hasSaved);
    EXPECT_FALSE (probe->refButton (1).getToggleState());
}

TEST_F (LevelMatchScreen, MicrophoneSpectrumReachesTheDisplay)
{
    open (levelledCar (VirtualVehicle::noNoise));
    panel->setEnabledChannels ({ "fl_tw" });
    clickButton (probe->startMicButton());
    ASSERT_TRUE (panel->isMicRunning());
    rig->renderSeconds (1.0);
    panel->timerCallback();
    EXPECT_TRUE (probe->display().getTrace (0).magnitudesDb.size() > 0);

    clickButton (probe->startMicButton());
    EXPECT_FALSE (panel->isMicRunning());
}

TEST_F (LevelMatchScreen, AudioCallbackAllocatesNothing)
{
    open (levelledCar (VirtualVehicle::noNoise));
    panel->setEnabledChannels ({ "fl_tw" });
    clickButton (probe->playButton (0));

    std::vector<std::vector<float>> outputs (2, std::vector<float> (8192));
    EXPECT_EQ (velq::test::allocationsInCallback (*panel, outputs), 0);
    EXPECT_NE (outputs[1][8000], 0.0f) << "a block longer than the prepared buffer is filled whole";
}

TEST_F (LevelMatchScreen, CardsPaintWithoutADevice)
{
    AudioEngine idle;
    LevelMatchPanel screen (idle, calibration);
    screen.setSize (900, 600);
    screen.setEnabledChannels ({ "fl_tw", "fr_tw", "sub_l" });
    LevelMatchPanelProbe p (screen);
    clickButton (p.playButton (1));
    clickButton (p.saveButton (1));
    clickButton (p.refButton (0));
    juce::Image image (juce::Image::ARGB, 900, 600, true);
    juce::Graphics g (image);
    screen.paintEntireComponent (g, true);
    EXPECT_EQ (p.playButton (2).getBounds().getY(), 2 * 56 + 8);
    screen.deactivate();
}

TEST_F (LevelMatchScreen, SpectrumShowsEveryTenDbValueWithoutTouchingAtAnyScreenSize)
{
    open (levelledCar (VirtualVehicle::noNoise));
    // The screen's area at the smallest main window, a laptop's and a full-HD one's.
    for (const auto size : { juce::Point<int> (924, 560), juce::Point<int> (1176, 728), juce::Point<int> (1700, 960) })
    {
        panel->setSize (size.x, size.y);
        auto& chart = probe->display();
        const auto labels = chart.axisLabels();
        int dbValues = 0;
        for (const auto& l : labels)
            dbValues += l.text.endsWith (" dB") ? 1 : 0;
        // -90 .. +10 dB: eleven lines, each with its value.
        EXPECT_EQ (dbValues, 11) << size.x << "x" << size.y << ", chart " << chart.getHeight() << " px";
    }
}

// On "Out: All" every speaker plays, so two channels read one level and the cards say so; with
// the speakers' outputs known, Play picks each one's output and the cards read each speaker.
TEST_F (LevelMatchScreen, LevelsOnEveryOutputAreMarkedAndKnownOutputsAreChosenForEachSpeaker)
{
    const auto car = VirtualVehicle::Scene::defaultCar();
    open (car);
    panel->setEnabledChannels ({ "fl_tw", "ce_wf" });
    const int tweeter = panel->getBoard().indexOf ("fl_tw"), centre = panel->getBoard().indexOf ("ce_wf");

    const auto measure = [this] (int row)
    {
        clickButton (probe->playButton (row));
        runFor (2.0);
        clickButton (probe->saveButton (row));
    };
    measure (tweeter);
    measure (centre);
    clickButton (probe->refButton (tweeter));
    panel->timerCallback();
    const auto& board = panel->getBoard();
    EXPECT_NEAR (board.entries()[(size_t) tweeter].saved, board.entries()[(size_t) centre].saved, 0.5f)
        << "every speaker at once reads the same on each card";
    EXPECT_TRUE (board.shownOnAllOutputs (tweeter) && board.shownOnAllOutputs (centre));
    EXPECT_TRUE (board.differenceOnAllOutputs (centre));
    EXPECT_TRUE (probe->refText().contains ("(all outputs)")) << probe->refText();
    EXPECT_TRUE (probe->refText().contains ("Saved on Out: All")) << probe->refText();

    std::map<juce::String, int> outputs;
    for (const auto& speaker : car.speakers)
        outputs[speaker.channelId] = speaker.output;
    panel->setSpeakerOutputs (outputs);
    for (const int row : { tweeter, centre })
    {
        measure (row);
        const auto& entry = board.entries()[(size_t) row];
        EXPECT_EQ (probe->outputBox().getSelectedId(), outputs.at (entry.id) + 2) << entry.id;
        EXPECT_EQ (entry.savedOutput, outputs.at (entry.id)) << entry.id;
    }
    // Alone the tweeter and the centre differ by what each plays in its own band: the model's
    // sensitivities there.
    const auto sensitivity = [&car] (const char* id)
    {
        for (const auto& speaker : car.speakers)
            if (speaker.channelId == id)
                return speaker.splAtFullScaleDb;
        ADD_FAILURE() << id << " is not in the car";
        return 0.0f;
    };
    EXPECT_NEAR (*board.difference (centre), sensitivity ("ce_wf") - sensitivity ("fl_tw"), 0.7f);
    EXPECT_FALSE (board.differenceOnAllOutputs (centre));
    panel->timerCallback();
    EXPECT_FALSE (probe->refText().contains ("all outputs")) << probe->refText();

    // Without known outputs the box's choice stands again.
    panel->setSpeakerOutputs ({});
    probe->outputBox().setSelectedId (1, juce::sendNotificationSync);
    clickButton (probe->playButton (tweeter));
    EXPECT_EQ (probe->outputBox().getSelectedId(), 1);
}

// "Out: N" is the device's output N whatever else is enabled: the level is taken there and
// names it; an output that is not enabled is refused by name and nothing plays in its place.
TEST_F (LevelMatchScreen, OutNIsTheDevicesOutputNWhateverElseIsEnabled)
{
    using Outcome = velq::test::OutputChoiceCase::Outcome;
    for (const auto& c : velq::test::outputChoiceCases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        open (velq::test::speakerOnOut2Only(), velq::test::optionsFor (c));
        panel->setEnabledChannels ({ "fl_mw" });
        probe->outputBox().setSelectedId (velq::test::outputItemId (c), juce::sendNotificationSync);
        clickButton (probe->playButton (0));
        runFor (2.5);
        const auto& entry = panel->getBoard().entries()[0];
        if (c.outcome == Outcome::refused)
        {
            EXPECT_FALSE (panel->isPlaying());
            EXPECT_TRUE (probe->refText().contains (velq::test::notEnabledText (c.chosen))) << probe->refText();
            EXPECT_LE (entry.level, LevelMatchBoard::noLevel);
            continue;
        }
        EXPECT_TRUE (panel->isPlaying());
        EXPECT_FALSE (probe->refText().contains ("not enabled")) << probe->refText();
        EXPECT_EQ (entry.levelOutput, c.chosen);
        if (c.outcome == Outcome::heard)
        {
            EXPECT_GT (entry.level, -70.0f);
        }
        else
        {
            EXPECT_LT (entry.level, -90.0f);
        }
    }
}

// The notice of an output that is not enabled goes once the Device screen enables it.
TEST_F (LevelMatchScreen, ARefusedOutputsNoticeGoesOnceTheOutputIsEnabled)
{
    TearDown();
    open (velq::test::speakerOnOut2Only(), { 48000.0, 512, 2, 1, 0, 1 });
    panel->setEnabledChannels ({ "fl_mw" });
    probe->outputBox().setSelectedId (4, juce::sendNotificationSync);   // "Out: 3"
    clickButton (probe->playButton (0));
    ASSERT_TRUE (probe->refText().contains (velq::test::notEnabledText (2))) << probe->refText();

    auto& dm = engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.outputChannels.setBit (5);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    velq::test::runPendingMessages();
    EXPECT_TRUE (probe->refText().contains (velq::test::notEnabledText (2))) << probe->refText();

    setup.outputChannels.setBit (2);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    velq::test::runPendingMessages();
    EXPECT_FALSE (probe->refText().contains ("not enabled")) << probe->refText();
}

// The playing output unticked on the Device screen stops the noise with the words Play gives
// for an output that is not enabled; one that stays enabled keeps playing.
TEST_F (LevelMatchScreen, UntickingThePlayingOutputStopsTheNoiseAndSaysWhy)
{
    struct Case
    {
        const char* name;
        int chosenItem;        // "Out:" item: 1 All, else output + 2
        int unticked;          // the 0-based device output taken off
        bool stops;
        int namedOutput;       // the output the notice names, when it stops
    };
    const Case cases[] = {
        { "Out 2 playing, Out 2 unticked", 3, 1, true, 1 },
        { "Out 2 playing, Out 3 unticked", 3, 2, false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        open (velq::test::speakerOnOut2Only());
        panel->setEnabledChannels ({ "fl_mw" });
        probe->outputBox().setSelectedId (c.chosenItem, juce::sendNotificationSync);
        clickButton (probe->playButton (0));
        runFor (0.5);
        ASSERT_TRUE (panel->isPlaying());

        auto& dm = engine.getDeviceManager();
        auto setup = dm.getAudioDeviceSetup();
        setup.outputChannels.clearBit (c.unticked);
        ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
        velq::test::runPendingMessages();
        runFor (0.5);

        EXPECT_EQ (panel->isPlaying(), ! c.stops);
        if (c.stops)
        {
            EXPECT_TRUE (probe->refText().contains (velq::test::notEnabledText (c.namedOutput))) << probe->refText();
            EXPECT_FALSE (probe->playButton (0).getToggleState());
        }
        else
        {
            EXPECT_FALSE (probe->refText().contains ("not enabled")) << probe->refText();
        }
    }
}

// The default car's speakers, each played on its own output: a tweeter above 2.5 kHz plays three
// of the pink noise's ten octaves, a subwoofer two, yet each card reads what its speaker plays in
// its own band, so the differences follow the speakers' in-band sensitivities (tweeter 95,
// midwoofer 96, centre 94.5, rear 94 dB), not how much of the noise's band each plays.
TEST_F (LevelMatchScreen, LevelsOfSpeakersOfDifferentBandsFollowTheirInBandSensitivities)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto car = VirtualVehicle::Scene::defaultCar();
        open (car, { rate, 512, 2, 8 });
        std::set<juce::String> ids;
        std::map<juce::String, int> outputs;
        for (const auto& speaker : car.speakers)
        {
            ids.insert (speaker.channelId);
            outputs[speaker.channelId] = speaker.output;
        }
        panel->setEnabledChannels (ids);
        panel->setSpeakerOutputs (outputs);
        ASSERT_EQ (probe->numRows(), (int) car.speakers.size());
        for (int row = 0; row < probe->numRows(); ++row)
        {
            clickButton (probe->playButton (row));
            runFor (2.5);
            clickButton (probe->saveButton (row));
        }

        // Each card less its speaker's sensitivity: one figure for every speaker but the
        // subwoofer, within 1 dB, so every trim between them lies within 1 dB of the model's.
        float lo = 1.0e9f, hi = -1.0e9f;
        const auto& board = panel->getBoard();
        const auto speakerOf = [&car] (const char* id)
        {
            return *std::find_if (car.speakers.begin(), car.speakers.end(), [id] (const auto& sp) { return sp.channelId == id; });
        };
        const auto tweeter = speakerOf ("fl_tw"), mid = speakerOf ("fl_mw");
        const float tweeterSaved = board.entries()[(size_t) board.indexOf ("fl_tw")].saved;
        for (const auto& speaker : car.speakers)
        {
            const auto& entry = board.entries()[(size_t) board.indexOf (speaker.channelId)];
            EXPECT_EQ (entry.savedOutput, speaker.output);
            const float offset = entry.saved - speaker.splAtFullScaleDb;
            if (speaker.channelId.startsWith ("sub_"))
            {
                // Its 72 Hz mode (+6 dB) fills a fair share of its two octaves.
                EXPECT_NEAR (entry.saved, tweeterSaved + speaker.splAtFullScaleDb - tweeter.splAtFullScaleDb, 3.0f);
                continue;
            }
            lo = std::min (lo, offset);
            hi = std::max (hi, offset);
        }
        EXPECT_LT (hi - lo, 1.0f) << "in-band levels less sensitivities spread over " << hi - lo << " dB";

        // The tweeter's difference to the midwoofer is their sensitivities'.
        clickButton (probe->refButton (board.indexOf ("fl_mw")));
        const auto tweeterToMid = board.difference (board.indexOf ("fl_tw"));
        ASSERT_TRUE (tweeterToMid.has_value());
        EXPECT_NEAR (*tweeterToMid, tweeter.splAtFullScaleDb - mid.splAtFullScaleDb, 0.7f);
        TearDown();
    }
}
