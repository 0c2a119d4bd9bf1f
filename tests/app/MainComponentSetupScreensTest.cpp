/*
 * Checks how the main window wires the reference-level and level-match setup screens. Both are
 * registered and fill the panel area, channel cards switched on in the channels screen turn up as
 * level-match cards, and leaving either screen stops its playback, monitoring or microphone. The
 * helpers look each screen up through findPanel on every call and press channel cards the way a
 * mouse would.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"

namespace
{
struct MainComponentSetupScreens : velq::test::MainOnOwnSettings
{
    // Dereferences the cast without a check, so every test here relies on a channels screen being
    // registered under "channels".
    ChannelsPanel& channels() { return *dynamic_cast<ChannelsPanel*> (main.findPanel ("channels")); }
    LevelMatchPanel* levelMatch() { return dynamic_cast<LevelMatchPanel*> (main.findPanel ("levelmatch")); }
    ReferenceLevelPanel* refLevel() { return dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")); }

    // Sends a mouse-down at (10, 10) inside each card whose id matches; each press toggles that
    // channel, so pressing an id twice switches it back off.
    void press (const juce::String& id)
    {
        for (auto& card : channels().getChannelButtons())
            if (card->id == id)
                card->mouseDown (velq::test::mouseEventAt (*card, { 10.0f, 10.0f }));
    }

    // Ids of the level-match board in board order, which need not be press order: pressing fr_wf
    // and then fl_wf yields fl_wf first.
    std::vector<juce::String> cards()
    {
        std::vector<juce::String> ids;
        for (const auto& e : levelMatch()->getBoard().entries())
            ids.push_back (e.id);
        return ids;
    }
};
} // namespace

TEST_F (MainComponentSetupScreens, BothScreensAreRegisteredWithTheirHandOffs)
{
    ASSERT_NE (refLevel(), nullptr);
    ASSERT_NE (levelMatch(), nullptr);
    EXPECT_TRUE (refLevel()->onCalibrationChanged != nullptr);

    for (const char* id : { "reflevel", "levelmatch" })
    {
        main.showPanel (id);
        EXPECT_EQ (main.getCurrentPanel(), main.findPanel (id));
        EXPECT_EQ (main.getCurrentPanel()->getBounds(), main.getPanelArea());
    }
}

TEST_F (MainComponentSetupScreens, ActiveChannelsReachTheLevelMatchCardsWhichKeepTheirSavedLevels)
{
    EXPECT_TRUE (cards().empty()) << "the start set, empty, reached the screen";

    press ("fr_wf");
    press ("fl_wf");
    EXPECT_EQ (cards(), (std::vector<juce::String> { "fl_wf", "fr_wf" }));

    auto& screen = *levelMatch();
    // The saved level and the reference mark on the first card must survive the rebuild that
    // adding sub_l causes, so the board keeps per-id state across channel changes.
    screen.saveRow ("fl_wf");
    screen.toggleReference ("fl_wf");
    press ("sub_l");
    EXPECT_EQ (cards(), (std::vector<juce::String> { "fl_wf", "fr_wf", "sub_l" }));
    EXPECT_TRUE (screen.getBoard().entries()[0].hasSaved);
    EXPECT_EQ (screen.getBoard().referenceIndex(), 0);

    // The All-off click acts through the message loop, so the cards only empty after the pending
    // messages have run.
    channels().getAllOffButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (cards().empty());
}

TEST_F (MainComponentSetupScreens, LeavingTheScreensStopsWhatTheyPlayAndRecord)
{
    press ("fl_wf");
    main.showPanel ("levelmatch");
    levelMatch()->playRow ("fl_wf");
    EXPECT_TRUE (levelMatch()->isMicRunning());

    main.showPanel ("reflevel");
    EXPECT_FALSE (levelMatch()->isMicRunning());
    refLevel()->toggleMonitor();
    refLevel()->startReferenceSignal();
    EXPECT_TRUE (main.getAudioEngine().isPlaying());

    main.showPanel ("channels");
    EXPECT_FALSE (refLevel()->isReferencePlaying());
    EXPECT_FALSE (refLevel()->isMonitorRunning());
    EXPECT_FALSE (main.getAudioEngine().isPlaying());
}
