/*
 * Tests the channel-selection screen. The fixture builds the panel on an AudioEngine at 1176 by
 * 728 and records every id set the panel passes to onActiveChannelsChanged. Tests turn cards on
 * and off by calling their mouseDown handler, and drive All ON and All OFF through triggerClick
 * followed by a message-queue drain. They check the starting state, how the 19 cards are grouped
 * into six titled boxes, the announcements, the counter text, the layout arithmetic and the
 * rendered colours of cards that are on and off.
 */
#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/setup/ChannelsPanel.h"
#include "support/GuiTestHelpers.h"

namespace
{
using velq::test::runPendingMessages;
using Ids = std::set<juce::String>;

/** The channels screen at the size the main window gives every screen,
    recording what it announces. */
struct ChannelsPanelTest : ::testing::Test
{
    // Members are built in declaration order, so the engine exists before the panel that takes a
    // reference to it.
    AudioEngine engine;
    ChannelsPanel panel { engine };
    // Holds one entry per callback, in call order; each entry is the whole active set after that
    // change.
    std::vector<Ids> announced;

    void SetUp() override
    {
        // The layout test's numbers derive from this size; for example the info label is 1176 - 2
        // * 10 = 1156 wide.
        panel.setSize (1176, 728);
        panel.onActiveChannelsChanged = [this] (const Ids& ids) { announced.push_back (ids); };
    }

    // Searches the cards linearly. A misspelt id throws, so the test fails loudly instead of
    // returning a reference to nothing.
    ChannelBtn& card (const juce::String& id)
    {
        for (auto& c : panel.getChannelButtons())
            if (c->id == id)
                return *c;
        throw std::logic_error ("no card " + id.toStdString());
    }

    // Calls mouseDown directly at (30, 10) inside the card with no message drain, so the tests
    // expect the card's state and the announcement to change at once.
    static void press (ChannelBtn& c) { c.mouseDown (velq::test::mouseEventAt (c, { 30.0f, 10.0f })); }

    // triggerClick posts its work to the message queue, so the queue is drained before the caller
    // checks the result.
    void click (juce::Button& b)
    {
        b.triggerClick();
        runPendingMessages();
    }

    // Counts the cards' own isOn flags, separately from getActiveChannels, so the cards and the
    // set can be checked against each other.
    int cardsOn() const
    {
        int n = 0;
        for (auto& c : panel.getChannelButtons())
            n += c->isOn ? 1 : 0;
        return n;
    }
};

// A std::set ordered by string comparison, holding the same 19 ids as the cards.
const Ids allIds { "ce_tw", "ce_wf", "fl_mr", "fl_mw", "fl_tw", "fl_wf", "fr_mr", "fr_mw", "fr_tw", "fr_wf",
                   "rl_mr", "rl_tw", "rl_wf", "rr_mr", "rr_tw", "rr_wf", "sub_c", "sub_l", "sub_r" };
} // namespace

TEST_F (ChannelsPanelTest, StartsWithNoChannelOn)
{
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 0 / 19");
    EXPECT_TRUE (panel.getActiveChannels().empty());
    EXPECT_EQ (cardsOn(), 0);
    EXPECT_TRUE (panel.getInfoLabel().getText().startsWith ("Enable only the speakers actually installed in your car.\n"));
    EXPECT_EQ (card ("fl_tw").getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Six boxes in table order, each holding its own cards; 19 cards in all.
    const char* titles[] = { "Front Left", "Center (Dash)", "Front Right", "Rear Left", "Subwoofer", "Rear Right" };
    // 4 + 2 + 4 + 3 + 3 + 3 = 19, matching the card total asserted below.
    const size_t counts[] = { 4, 2, 4, 3, 3, 3 };
    ASSERT_EQ (panel.getGroupBoxes().size(), 6u);
    ASSERT_EQ (panel.getChannelButtons().size(), 19u);
    Ids seen;
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& box = *panel.getGroupBoxes()[i];
        EXPECT_EQ (box.title, titles[i]);
        ASSERT_EQ (box.buttons.size(), counts[i]) << titles[i];
        for (auto* c : box.buttons)
        {
            // Each card is parented by its box, not by the panel. The paint test relies on this
            // when it adds the box position to the card position.
            EXPECT_EQ (c->getParentComponent(), &box);
            seen.insert (c->id);
        }
    }
    // Nineteen cards whose ids equal these 19 distinct ids means no box repeats or leaves out a
    // channel.
    EXPECT_EQ (seen, allIds);
    EXPECT_EQ (card ("sub_c").name, "Sub Center");
    EXPECT_EQ (card ("sub_c").range, "20-200Hz");
    EXPECT_EQ (card ("sub_c").colour, juce::Colour (0xff3b82f6));
}

TEST_F (ChannelsPanelTest, PressingACardTwiceAnnouncesBothTimes)
{
    press (card ("fr_mw"));
    EXPECT_TRUE (card ("fr_mw").isOn);
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 1 / 19");
    press (card ("sub_l"));
    press (card ("fr_mw"));
    EXPECT_FALSE (card ("fr_mw").isOn);

    // Second press of fr_mw turns it off, so the third announcement drops it and keeps sub_l.
    const std::vector<Ids> expected { { "fr_mw" }, { "fr_mw", "sub_l" }, { "sub_l" } };
    EXPECT_EQ (announced, expected);
    EXPECT_EQ (panel.getActiveChannels(), Ids { "sub_l" });
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 1 / 19");
}

TEST_F (ChannelsPanelTest, AllOnAndAllOffAnnounceEvenWithoutAChange)
{
    press (card ("rl_wf"));
    click (panel.getAllOnButton());
    click (panel.getAllOnButton());
    EXPECT_EQ (cardsOn(), 19);
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 19 / 19");
    // The press of rl_wf gives announced[0], so announced[1] and announced[2] come from the two
    // All ON clicks; the second one repeats the full set even though nothing changed.
    ASSERT_EQ (announced.size(), 3u) << "one announcement per click, none per card";
    EXPECT_EQ (announced[1], allIds);
    EXPECT_EQ (announced[2], allIds);
    const std::vector<juce::String> inOrder (announced[1].begin(), announced[1].end());
    // The set iterates in string order, so ce_tw comes first even though Front Left is the first
    // box.
    EXPECT_EQ (inOrder.front(), "ce_tw") << "byte order, not table order";
    EXPECT_EQ (inOrder.back(), "sub_r");

    click (panel.getAllOffButton());
    click (panel.getAllOffButton());
    EXPECT_EQ (cardsOn(), 0);
    ASSERT_EQ (announced.size(), 5u);
    EXPECT_TRUE (announced[3].empty());
    EXPECT_TRUE (announced[4].empty());
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 0 / 19");

    // A card pressed after "All ON" leaves exactly its own channel out.
    click (panel.getAllOnButton());
    // After All ON this press turns ce_wf off.
    press (card ("ce_wf"));
    auto expected = allIds;
    expected.erase ("ce_wf");
    EXPECT_EQ (announced.back(), expected);
}

TEST_F (ChannelsPanelTest, WithoutAReceiverTheSetAndCounterStillFollow)
{
    panel.onActiveChannelsChanged = nullptr;
    press (card ("fl_tw"));
    click (panel.getAllOnButton());
    press (card ("fl_tw"));
    // Trace: fl_tw on gives 1, All ON gives 19, and fl_tw off gives 18.
    EXPECT_EQ (panel.getActiveChannels().size(), 18u);
    EXPECT_EQ (panel.getCounterLabel().getText(), "Active: 18 / 19");
    EXPECT_FALSE (card ("fl_tw").isOn);
}

TEST_F (ChannelsPanelTest, LayoutInThreeColumnsAndTwoRows)
{
    EXPECT_EQ (panel.getInfoLabel().getBounds(), juce::Rectangle<int> (10, 10, 1156, 46));
    EXPECT_EQ (panel.getAllOnButton().getBounds(), juce::Rectangle<int> (12, 64, 86, 30));
    EXPECT_EQ (panel.getAllOffButton().getBounds(), juce::Rectangle<int> (102, 64, 86, 30));
    // The counter starts at 102 + 86 + 4 = 192 and is 1156 - 180 - 4 = 972 wide.
    EXPECT_EQ (panel.getCounterLabel().getBounds(), juce::Rectangle<int> (192, 64, 1156 - 180 - 4, 30));

    // 1156 / 3 truncates to 385.
    const int column = 1156 / 3;
    const int rowY[] = { 104, 104 + 212 + 10 };
    const int rowH[] = { 212, 168 };
    for (int i = 0; i < 6; ++i)
    {
        const auto& box = *panel.getGroupBoxes()[(size_t) i];
        // Box i sits in column i % 3 and row i / 3. For example Subwoofer (i = 4) is at x = 14 +
        // 385 = 399, y = 326, with width 377 and height 168.
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (14 + (i % 3) * column, rowY[i / 3], column - 8, rowH[i / 3]))
            << box.title;
        for (size_t k = 0; k < box.buttons.size(); ++k)
            EXPECT_EQ (box.buttons[k]->getBounds(), juce::Rectangle<int> (6, 28 + 42 * (int) k, column - 20, 38));
    }
    // The centre box holds two cards: 2 * 44 + 36 = 124.
    EXPECT_EQ (panel.getGroupBoxes()[1]->getPreferredHeight(), 2 * 44 + 36);

    // A tiny panel never gets negative sizes.
    panel.setSize (12, 9);
    for (auto* child : panel.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
        for (auto* grandChild : child->getChildren())
            EXPECT_GE (grandChild->getWidth(), 0);
    }
    // Painting at this tiny size must complete without failing.
    velq::test::render (panel);
}

TEST_F (ChannelsPanelTest, PaintsCardsOnAndOff)
{
    press (card ("fl_tw"));
    const auto image = velq::test::render (panel);

    // Turns a card-local point into image coordinates by adding the box position in the panel to
    // the card position in the box.
    auto at = [&] (const ChannelBtn& c, int x, int y)
    {
        const auto p = c.getParentComponent()->getPosition() + c.getPosition();
        return image.getPixelAt (p.x + x, p.y + y);
    };

    EXPECT_TRUE (velq::test::near (image.getPixelAt (5, 600), juce::Colour (0xff000000)));
    const auto& box = *panel.getGroupBoxes()[0];
    EXPECT_TRUE (velq::test::near (image.getPixelAt (box.getX() + 3, box.getBottom() - 20), juce::Colour (0xff0d1520)));

    const auto& on = card ("fl_tw");
    const auto& off = card ("fl_mr");
    const int mid = on.getHeight() / 2;
    EXPECT_TRUE (velq::test::near (at (on, 24, mid), juce::Colour (0xff091a16)));
    EXPECT_TRUE (velq::test::near (at (off, 24, mid), juce::Colour (0xff0f1319)));
    EXPECT_TRUE (velq::test::near (at (on, 14, mid), on.colour)) << "a filled dot when on";
    EXPECT_TRUE (velq::test::near (at (off, 14, mid), juce::Colour (0xff0f1319))) << "only a ring when off";
    EXPECT_TRUE (velq::test::near (at (on, on.getWidth() - 95, mid), on.colour)) << "the ON badge";
    EXPECT_TRUE (velq::test::near (at (off, off.getWidth() - 95, mid), juce::Colour (0xff0f1319)));
    // The tolerance is looser here because the one-pixel outline at the card's top edge is
    // antialiased.
    EXPECT_TRUE (velq::test::near (at (on, on.getWidth() / 2, 1), on.colour, 40)) << "outlined in the channel colour";
}
