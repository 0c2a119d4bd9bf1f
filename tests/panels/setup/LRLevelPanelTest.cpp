#include <gtest/gtest.h>

#include "panels/setup/LRLevelPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/AllocationCounter.h"
#include "panels/setup/LevelMatchBoard.h"
#include "support/OutputChoiceCases.h"
#include "support/PanelOnVirtualVehicle.h"
#include "panels/timephase/SweepAnalysis.h"

#include <cmath>

namespace
{
using Scene = VirtualVehicle::Scene;
using velq::test::runPendingMessages;

/** Two speakers at the same seat distance on outputs 1 and 2, the second 2.5 dB quieter;
    a quiet, dry cabin. */
Scene twoGroupCar()
{
    Scene s = Scene::defaultCar();
    s.speakers = { { 0, 1.2, 94.0f, false, 80.0f, 0.0f, 0.0f, 0.0f },
                   { 1, 1.2, 91.5f, false, 80.0f, 0.0f, 0.0f, 0.0f } };
    s.reverbTimeSeconds = 0.0f;
    s.noiseDbSpl = VirtualVehicle::noNoise;
    return s;
}

struct LRRig : velq::test::PanelOnVirtualVehicle<LRLevelPanel>
{
    // Repeatable noise: a half-second level of random noise scatters by tenths of a dB.
    explicit LRRig (const Scene& scene = twoGroupCar(), VirtualVehicleRig::Options options = {})
        : PanelOnVirtualVehicle (scene, options)
    {
        panel->setNoiseSeed (7);
    }

    void click (juce::Button& b)
    {
        b.triggerClick();
        runPendingMessages();
    }

    /** Renders the given audio, ticking the 100 ms timer as it goes. */
    void run (double seconds)
    {
        const int blocksPerTick = std::max (1, (int) (0.1 * rig.sampleRate() / rig.blockSize()));
        const int blocks = (int) std::ceil (seconds * rig.sampleRate() / rig.blockSize());
        for (int i = 0; i < blocks; ++i)
        {
            rig.renderBlocks (1);
            if ((i + 1) % blocksPerTick == 0)
                panel->timerCallback();
        }
    }

    /** One block of sound with the timer ticking after it: what the row shows then. */
    juce::String tickBlock (const LRLevelPanel::SourceRow& row)
    {
        rig.renderBlocks (1);
        panel->timerCallback();
        return row.levelLabel->getText();
    }

    /** "pick n": choose "Out: n" (0 for All); "play r" / "save r": press the row's button;
        "run": a second of sound with the timer ticking. */
    void perform (const std::vector<const char*>& actions)
    {
        for (const juce::String action : actions)
        {
            const int n = action.fromLastOccurrenceOf (" ", false, false).getIntValue();
            if (action.startsWith ("pick"))
                panel->getOutputBox().setSelectedId (n + 1, juce::sendNotificationSync);
            else if (action.startsWith ("play"))
                click (panel->getPlayButton (n));
            else if (action.startsWith ("save"))
                click (panel->getSaveButton (n));
            else
                run (1.0);
        }
    }

    /** Plays a row on one output (0-based) until its half-second window holds only it, then saves. */
    void measureRow (int row, int output)
    {
        click (panel->getPlayButton (row));
        panel->getOutputBox().setSelectedId (output + 2, juce::sendNotificationSync);
        run (1.0);
        click (panel->getSaveButton (row));
    }
};
} // namespace

//==============================================================================
TEST (LRLevelPanel, TwoGroupsReadTheirLevelDifference)
{
    LRRig r;
    r.measureRow (0, 0);
    r.measureRow (1, 1);

    const auto& rows = r.panel->getRows();
    ASSERT_TRUE (rows[0].saved && rows[1].saved);
    EXPECT_EQ (rows[0].output, 0);
    EXPECT_EQ (rows[1].output, 1);
    EXPECT_GT (rows[1].savedLevel, -90.0f) << "the quieter group still reaches the microphone";
    EXPECT_NEAR (rows[0].savedLevel - rows[1].savedLevel, 2.5, 0.5);

    // The first group keeps its saved level on its label while the second plays on.
    r.panel->timerCallback();
    EXPECT_EQ (rows[0].levelLabel->getText(), LRLevelPanel::levelText (rows[0].savedLevel));
    EXPECT_EQ (rows[1].levelLabel->getText(), juce::String (rows[1].level, 1) + " dB");
    EXPECT_FALSE (r.panel->getDisplay().getTrace (0).magnitudesDb.empty()) << "the microphone spectrum is shown";

    // Playing the first group again plays the output the box shows, not the one it played before.
    r.click (r.panel->getPlayButton (0));
    EXPECT_EQ (r.panel->getOutputBox().getSelectedId(), 3);
    EXPECT_EQ (r.panel->getOutputChannel(), 1);
    EXPECT_EQ (r.panel->getRows()[0].output, 1);
}

TEST (LRLevelPanel, PlayStartsTheMicrophoneAndLeavingStopsEverything)
{
    LRRig r;
    r.click (r.panel->getPlayButton (3));
    EXPECT_TRUE (r.panel->isMicRunning());
    EXPECT_EQ (r.panel->getPlayButton (3).getButtonText(), "Stop Rear Right");
    EXPECT_EQ (r.panel->getStartMicButton().getButtonText(), "Stop Mic");
    EXPECT_EQ (r.panel->getPlayingRow(), 3);

    // Another row takes the signal; the first keeps its last level, unsaved.
    r.run (0.7);
    EXPECT_GT (r.panel->getRows()[3].level, -119.0f);
    r.click (r.panel->getPlayButton (0));
    EXPECT_EQ (r.panel->getPlayingRow(), 0);
    EXPECT_EQ (r.panel->getPlayButton (3).getButtonText(), "Play Rear Right");
    const float rearRight = r.panel->getRows()[3].level;
    r.run (0.7);
    EXPECT_EQ (r.panel->getRows()[3].level, rearRight);
    EXPECT_FALSE (r.panel->getRows()[3].saved);

    r.panel->deactivate();
    EXPECT_FALSE (r.panel->isMicRunning());
    EXPECT_FALSE (r.panel->isPlaying());
    EXPECT_EQ (r.panel->getPlayButton (0).getButtonText(), "Play Front Left");
    EXPECT_EQ (r.panel->getStartMicButton().getButtonText(), "Start Mic");

    r.click (r.panel->getClearButton());
    for (const auto& row : r.panel->getRows())
        EXPECT_EQ (row.levelLabel->getText(), "--");
}

TEST (LRLevelPanel, ChangingTheBufferSizeWhileMeasuringStopsTheMicrophoneAndTheNextStartUsesTheNewRate)
{
    LRRig r;
    r.click (r.panel->getPlayButton (0));
    r.run (0.3);

    auto& dm = r.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.bufferSize = 256;
    setup.sampleRate = 96000.0;
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    runPendingMessages();
    EXPECT_FALSE (r.panel->isMicRunning());
    EXPECT_FALSE (r.panel->isPlaying());
    EXPECT_EQ (r.panel->getPlayButton (0).getButtonText(), "Play Front Left");

    r.click (r.panel->getPlayButton (0));
    r.panel->getOutputBox().setSelectedId (2, juce::sendNotificationSync);
    r.run (1.0);
    EXPECT_EQ (r.panel->getSampleRate(), 96000.0);
    EXPECT_EQ (r.panel->getDisplay().sampleRate, 96000.0);
    EXPECT_GT (r.panel->getRows()[0].level, -90.0f);
}

TEST (LRLevelPanel, LevelTextShowsDashesAtMinus119AndBelow)
{
    EXPECT_EQ (LRLevelPanel::levelText (-119.0f), "--");
    EXPECT_EQ (LRLevelPanel::levelText (-120.0f), "--");
    EXPECT_EQ (LRLevelPanel::levelText (-118.9f), "-118.9 dB");
    EXPECT_EQ (LRLevelPanel::levelText (-23.44f), "-23.4 dB");
}

TEST (LRLevelPanel, AudioThreadNeverAllocatesWhilePlaying)
{
    LRRig r;
    r.click (r.panel->getPlayButton (0));
    ASSERT_TRUE (r.panel->isPlaying());
    ScopedAllocationCounter allocations;
    r.rig.renderSeconds (1.0);
    EXPECT_EQ (allocations.count(), 0);
}

// Play plays the output the box shows when it is pressed (a group played before too), a change
// while a group plays moves it there, and a saved level's tag names the output it was measured
// on, whatever the group plays later.
TEST (LRLevelPanel, PlayPlaysTheOutputTheBoxShowsAndTheSavedTagNamesWhereTheLevelWasTaken)
{
    // The actions as LRRig::perform takes them.
    struct Case
    {
        const char* name;
        std::vector<const char*> actions;
        int boxOutput;                     // what "Out:" shows at the end (-1 all): what plays, while a row plays
        std::vector<const char*> tags;     // rows 0 and 1
    };
    const Case cases[] = {
        { "the manual's order", { "pick 1", "play 0", "run", "save 0" }, 0, { "Out 1", "" } },
        { "each group its output, chosen first", { "pick 1", "play 0", "run", "save 0", "pick 2", "play 1", "run", "save 1" }, 1,
          { "saved  Out 1", "Out 2" } },
        { "the default plays every output and says so", { "play 0", "run", "save 0" }, -1, { "all outputs", "" } },
        { "a group played before plays what the box shows",
          { "pick 1", "play 0", "run", "play 0", "pick 2", "play 1", "run", "play 0", "run" }, 1,
          { "Out 2", "Out 2" } },
        { "a group played on every output, then another moved while it plays",
          { "play 1", "run", "play 1", "pick 2", "play 0", "run", "save 0", "pick 1", "run", "play 1", "run", "save 1", "play 1" }, 0,
          { "saved  Out 2", "saved  Out 1" } },
        { "a choice made before Play wins over the remembered output",
          { "pick 1", "play 0", "run", "play 0", "pick 2", "play 0" }, 1,
          { "pending  Out 2", "" } },
        { "a switch while playing, unsaved, leaves the saved tag",
          { "play 0", "run", "save 0", "pick 1", "run", "play 0" }, 0, { "saved  all outputs", "" } },
        { "the other order still works", { "play 0", "pick 2", "run", "save 0" }, 1, { "Out 2", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LRRig r;
        r.perform (c.actions);
        EXPECT_EQ (r.panel->getOutputBox().getSelectedId(), c.boxOutput + 2);
        if (r.panel->isPlaying())
        {
            EXPECT_EQ (r.panel->getOutputChannel(), c.boxOutput) << "the box shows what plays";
        }
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ (r.panel->outputTagText (r.panel->getRows()[(size_t) row]), c.tags[(size_t) row]) << "row " << row;
    }
}

// The level of the group on its own output is that speaker's: on every output it is all of them.
TEST (LRLevelPanel, ALevelOnOneOutputIsThatSpeakersAndOnEveryOutputTheirSum)
{
    LRRig r;
    r.panel->getOutputBox().setSelectedId (3, juce::sendNotificationSync);   // Out 2: the quieter speaker
    r.click (r.panel->getPlayButton (1));
    r.run (1.0);
    r.click (r.panel->getSaveButton (1));
    r.panel->getOutputBox().setSelectedId (1, juce::sendNotificationSync);   // Out: All
    r.click (r.panel->getPlayButton (0));
    r.run (1.0);
    r.click (r.panel->getSaveButton (0));

    const auto& rows = r.panel->getRows();
    // The same noise through two equal paths, 2.5 dB apart: their amplitudes add.
    const double sumDb = 20.0 * std::log10 (1.0 + std::pow (10.0, -2.5 / 20.0));
    EXPECT_NEAR (rows[0].savedLevel - rows[1].savedLevel, 2.5 + sumDb, 0.6);
    EXPECT_EQ (rows[0].savedOutput, -1);
    EXPECT_EQ (rows[1].savedOutput, 1);
}

// A level taken after the box moved a playing group is the new output's alone, never a mixture
// with what played before.
TEST (LRLevelPanel, ALevelAfterTheOutputChangesIsTheNewOutputsAlone)
{
    LRRig r;
    r.measureRow (1, 1);   // Out 2 alone, the reference
    r.measureRow (0, 0);   // Out 1, 2.5 dB louder, and still playing
    r.panel->getOutputBox().setSelectedId (3, juce::sendNotificationSync);   // Out 2 while it plays
    r.run (0.3);
    r.click (r.panel->getSaveButton (0));

    const auto& rows = r.panel->getRows();
    EXPECT_EQ (rows[0].savedOutput, 1);
    EXPECT_NEAR (rows[0].savedLevel, rows[1].savedLevel, 0.5);
}

// Out 1 plays 20 dB louder than Out 2. After Play, or a change of the box, a group's level waits
// for the round trip and the cabin's tail: it reads "--" (pending) meanwhile, Save is refused
// while it does, and no level shown or saved holds anything of what played before.
TEST (LRLevelPanel, NoReadingAfterPlayOrAMoveHoldsWhatPlayedBefore)
{
    Scene loudOut1 = Scene::defaultCar();
    loudOut1.speakers = { { 0, 1.2, 94.0f, false, 80.0f, 0.0f, 0.0f, 0.0f },
                          { 1, 1.2, 74.0f, false, 80.0f, 0.0f, 0.0f, 0.0f } };
    loudOut1.noiseDbSpl = VirtualVehicle::noNoise;   // the default car's tail stays

    // Out 2 alone, long after it started.
    float out2Alone = 0.0f;
    {
        LRRig r (loudOut1);
        r.panel->getOutputBox().setSelectedId (3, juce::sendNotificationSync);
        r.click (r.panel->getPlayButton (0));
        r.run (1.5);
        out2Alone = r.panel->getRows()[0].level;
        ASSERT_GT (out2Alone, -90.0f);
    }

    struct Case
    {
        const char* name;
        std::vector<const char*> before;   // as LRRig::perform takes them; the last one starts Out 2
        bool savedOnOut1;                  // row 0 holds a level saved on Out 1 before
    };
    const Case cases[] = {
        { "the box moved while the group plays", { "pick 1", "play 0", "run", "pick 2" }, false },
        { "Play right after another group played Out 1", { "pick 1", "play 1", "run", "play 1", "pick 2", "play 0" }, false },
        { "Play of a group saved on Out 1", { "pick 1", "play 0", "run", "save 0", "play 0", "pick 2", "play 0" }, true },
        { "a saved group moved while it plays", { "pick 1", "play 0", "run", "save 0", "pick 2" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LRRig r (loudOut1);
        r.perform (c.before);
        ASSERT_EQ (r.panel->getPlayingRow(), 0);
        ASSERT_EQ (r.panel->getOutputChannel(), 1);
        const auto& row = r.panel->getRows()[0];
        const float savedBefore = row.savedLevel;

        // Block by block, the screen read and Save pressed after each.
        int pendingReads = 0, levelReads = 0;
        const int blocks = (int) std::ceil (1.0 * r.rig.sampleRate() / r.rig.blockSize());
        for (int i = 0; i < blocks; ++i)
        {
            const auto shown = r.tickBlock (row);
            if (shown == "--")
            {
                ++pendingReads;
                EXPECT_EQ (r.panel->outputTagText (row), "pending  Out 2") << "block " << i;
            }
            else
            {
                ++levelReads;
                EXPECT_NEAR (shown.getFloatValue(), out2Alone, 1.5f) << "block " << i << ": " << shown;
                EXPECT_EQ (r.panel->outputTagText (row), "Out 2") << "block " << i;
            }

            r.click (r.panel->getSaveButton (0));
            if (row.saved && row.savedOutput == 1)
                EXPECT_NEAR (row.savedLevel, out2Alone, 1.5f) << "block " << i;
            else if (c.savedOnOut1)
                EXPECT_EQ (row.savedLevel, savedBefore) << "block " << i << ": a pending figure replaced the saved one";
            else
                EXPECT_FALSE (row.saved) << "block " << i << ": a pending figure was saved";
        }
        EXPECT_GT (pendingReads, 0) << "the round trip and the tail are waited for";
        EXPECT_GT (levelReads, 0) << "a level comes once Out 2 is heard alone";
        EXPECT_TRUE (row.saved);
        EXPECT_EQ (row.savedOutput, 1);
    }
}

// A driver that reports its latencies as unknown (-1) still has a round trip: after the box
// moves a group from Out 1 (20 dB louder) to Out 2, the level waits for the round trip the
// loopback calibration measured where one applies, else for a bound that covers real
// interfaces. It reads "--" until then, and no figure shown or saved holds Out 1.
TEST (LRLevelPanel, AnUnreportedRoundTripIsWaitedForBeforeALevel)
{
    struct Case
    {
        const char* name;
        int hiddenSamples;      // the round trip the driver does not report, beyond its buffers
        bool calibrated;        // a loopback calibration of this very set-up is in use
    };
    const Case cases[] = {
        { "4800 samples unreported", 4800, false },
        { "9600 samples unreported", 9600, false },
        { "9600 samples, measured by the loopback calibration", 9600, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene = Scene::defaultCar();
        scene.speakers = { { 0, 1.2, 94.0f, false, 80.0f, 0.0f, 0.0f, 0.0f },
                           { 1, 1.2, 74.0f, false, 80.0f, 0.0f, 0.0f, 0.0f } };
        scene.noiseDbSpl = VirtualVehicle::noNoise;
        scene.converterLatencySamples = c.hiddenSamples;
        scene.latencyReported = false;

        float out2Alone = 0.0f;
        {
            LRRig r (scene);
            r.perform ({ "pick 2", "play 0", "run", "run" });
            out2Alone = r.panel->getRows()[0].level;
            ASSERT_GT (out2Alone, -100.0f);
        }

        LRRig r (scene);
        auto* device = r.engine.getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getOutputLatencyInSamples(), -1);
        const int roundTrip = 2 * r.rig.blockSize() + c.hiddenSamples;
        if (c.calibrated)
            r.panel->setLoopbackCalibration ({ true, (float) (roundTrip * 1000.0 / r.rig.sampleRate()), setupOf (*device) });
        r.perform ({ "pick 1", "play 0", "run", "pick 2" });
        ASSERT_EQ (r.panel->getOutputChannel(), 1);

        const auto& row = r.panel->getRows()[0];
        int blocksPending = 0, firstLevelBlock = -1;
        const int blocks = (int) std::ceil (1.5 * r.rig.sampleRate() / r.rig.blockSize());
        for (int i = 0; i < blocks; ++i)
        {
            const auto shown = r.tickBlock (row);
            if (shown == "--")
            {
                EXPECT_LT (firstLevelBlock, 0) << "block " << i << ": a level went back to pending";
                ++blocksPending;
            }
            else
            {
                if (firstLevelBlock < 0)
                    firstLevelBlock = i;
                EXPECT_NEAR (shown.getFloatValue(), out2Alone, 1.0f) << "block " << i << ": " << shown;
            }
            r.click (r.panel->getSaveButton (0));
            if (row.saved)
                EXPECT_NEAR (row.savedLevel, out2Alone, 1.0f) << "block " << i;
        }
        ASSERT_GE (firstLevelBlock, 0) << "a level comes once Out 2 is heard alone";
        EXPECT_GT (blocksPending * r.rig.blockSize(), roundTrip) << "the whole round trip is waited for";
        EXPECT_TRUE (row.saved);
        EXPECT_EQ (row.savedOutput, 1);
        if (c.calibrated)
        {
            // The measured round trip and a short tail are waited for, not the bound for an unknown one
            // (350 ms and two buffers).
            EXPECT_LT (blocksPending * r.rig.blockSize(), roundTrip + 0.25 * r.rig.sampleRate()) << "the calibration's round trip";
        }
    }
}

// "Out: N" is the device's output N whatever else is enabled; an output that is not enabled is
// refused by name (a playing group stops), and another output is never played in its place.
TEST (LRLevelPanel, OutNIsTheDevicesOutputNWhateverElseIsEnabled)
{
    using Outcome = velq::test::OutputChoiceCase::Outcome;
    for (const auto& c : velq::test::outputChoiceCases)
    {
        SCOPED_TRACE (c.name);
        LRRig r (velq::test::speakerOnOut2Only(), velq::test::optionsFor (c));
        r.panel->getOutputBox().setSelectedId (velq::test::outputItemId (c), juce::sendNotificationSync);
        r.click (r.panel->getPlayButton (0));
        r.run (1.0);
        const auto& row = r.panel->getRows()[0];
        if (c.outcome == Outcome::refused)
        {
            EXPECT_FALSE (r.panel->isPlaying());
            EXPECT_EQ (r.panel->getOutputNotice(), velq::test::notEnabledText (c.chosen));
            EXPECT_LE (row.level, -119.0f);
            EXPECT_EQ (r.panel->outputTagText (row), "");
            continue;
        }
        EXPECT_TRUE (r.panel->isPlaying());
        EXPECT_EQ (r.panel->getOutputNotice(), "");
        EXPECT_EQ (r.panel->outputTagText (row), levelOutputTag (c.chosen));
        if (c.outcome == Outcome::heard)
        {
            EXPECT_GT (row.level, -70.0f);
        }
        else
        {
            EXPECT_LT (row.level, -90.0f);
        }
    }

    // A playing group moved to an output that is not enabled stops and says why.
    LRRig r (velq::test::speakerOnOut2Only(), { 48000.0, 512, 2, 7, 0, 1 });
    r.panel->getOutputBox().setSelectedId (3, juce::sendNotificationSync);
    r.click (r.panel->getPlayButton (0));
    r.run (0.5);
    r.panel->getOutputBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (r.panel->isPlaying());
    EXPECT_EQ (r.panel->getOutputNotice(), velq::test::notEnabledText (0));
}

// The notice of an output that is not enabled goes once the Device screen enables it.
TEST (LRLevelPanel, ARefusedOutputsNoticeGoesOnceTheOutputIsEnabled)
{
    LRRig r (velq::test::speakerOnOut2Only(), { 48000.0, 512, 2, 1, 0, 1 });
    r.panel->getOutputBox().setSelectedId (4, juce::sendNotificationSync);   // "Out: 3"
    r.click (r.panel->getPlayButton (0));
    ASSERT_EQ (r.panel->getOutputNotice(), velq::test::notEnabledText (2));

    auto& dm = r.engine.getDeviceManager();
    auto setup = dm.getAudioDeviceSetup();
    setup.outputChannels.setBit (5);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    runPendingMessages();
    EXPECT_EQ (r.panel->getOutputNotice(), velq::test::notEnabledText (2));

    setup.outputChannels.setBit (2);
    ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
    runPendingMessages();
    EXPECT_EQ (r.panel->getOutputNotice(), "");
}
