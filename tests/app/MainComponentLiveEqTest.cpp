/*
 * Checks the live EQ screen inside the main window. It must be created before the other screens
 * and stop its own playback when another screen is shown. It must also receive the target applied
 * on the Target screen and the channel set chosen on the Channels screen. Pending messages are run
 * after each Apply or card click before the live EQ is read.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"

namespace
{
struct MainComponentLiveEq : velq::test::MainOnOwnSettings
{
    LiveEQPanel& liveEq() { return *dynamic_cast<LiveEQPanel*> (main.findPanel ("liveeq")); }
};
} // namespace

TEST_F (MainComponentLiveEq, CreatedFirstOfAllScreensAndStoppedWhenLeft)
{
    auto* panel = dynamic_cast<LiveEQPanel*> (main.findPanel ("liveeq"));
    ASSERT_NE (panel, nullptr);
    // A lower child index than each listed screen shows the live EQ was added earlier.
    for (const char* other : { "scope", "device", "target", "channels" })
        EXPECT_LT (main.getIndexOfChildComponent (panel), main.getIndexOfChildComponent (main.findPanel (other))) << other;

    main.showPanel ("liveeq");
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), main.getPanelArea());
    panel->togglePlay();
    EXPECT_TRUE (panel->isPlayingHere());
    main.showPanel ("target");
    EXPECT_FALSE (main.getAudioEngine().isPlaying());
    EXPECT_EQ (panel->getPlayButton().getButtonText(), "Play");
}

TEST_F (MainComponentLiveEq, AppliedTargetAndActiveChannelsReachTheLiveEq)
{
    EXPECT_EQ (liveEq().getChannelBox().getNumItems(), 20) << "the empty start set lists every channel";

    auto* target = dynamic_cast<TargetPanel*> (main.findPanel ("target"));
    ASSERT_NE (target, nullptr);
    target->getApplyButton().triggerClick();
    velq::test::runPendingMessages();
    const auto& freqs = target->getGridFrequencies();
    const auto& levels = target->getCurveDb();
    ASSERT_FALSE (freqs.empty());
    // Every seventh grid point is sampled, enough to confirm the curve arrived without checking
    // each one.
    for (size_t i = 0; i < freqs.size(); i += 7)
        EXPECT_FLOAT_EQ (liveEq().getEqualiser().targetAt (freqs[i]), levels[i]) << freqs[i];

    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    ASSERT_NE (channels, nullptr);
    // A mouse down on the Sub C card changes the active set, leaving the live EQ box with two
    // items, Sub C second.
    for (auto& card : channels->getChannelButtons())
        if (card->id == "sub_c")
            card->mouseDown (velq::test::mouseEventAt (*card, { 10.0f, 10.0f }));
    velq::test::runPendingMessages();
    ASSERT_EQ (liveEq().getChannelBox().getNumItems(), 2);
    EXPECT_EQ (liveEq().getChannelBox().getItemText (1), "Sub C");
}
