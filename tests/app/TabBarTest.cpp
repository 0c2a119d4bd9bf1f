/*
 * Checks how TabBar maps screens to tabs, along with its hit testing, click and hover reporting
 * and its painting. panelGroups gives one list of ids per tab, and each tab reports the first id
 * of its list. tabIndexAt splits the width into equal integer-sized tabs, so any leftover pixels
 * at the right belong to no tab. A click reports its tab's id through onTabSelected even when that
 * tab is already current.
 */
#include <gtest/gtest.h>

#include "app/PanelTable.h"
#include "app/TabBar.h"
#include "support/GuiTestHelpers.h"

// Every screen of the work belongs to one tab; the manual (group "Help") to none.
TEST (TabBar, EveryScreenBelongsToExactlyOneTab)
{
    TabBar bar;
    const auto& groups = TabBar::panelGroups();
    ASSERT_EQ (groups.size(), bar.getTabs().size());

    // panelHeaderTable ends with a row whose id is null.
    for (auto* row = panelHeaderTable; row->id != nullptr; ++row)
    {
        int owners = 0;
        for (const auto& group : groups)
            owners += group.contains (row->id) ? 1 : 0;
        // Screens in the "Help" group must belong to no tab; every other screen must belong to
        // exactly one.
        EXPECT_EQ (owners, juce::String (row->group) == "Help" ? 0 : 1) << row->id;
    }
    // Each tab reports the first screen of its group.
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ (bar.getTabs()[i].id, groups[i][0]);
}

TEST (TabBar, SetActiveForPanelMarksTheGroupsTab)
{
    TabBar bar;
    struct Case { const char* id; int tab; };
    // "manual", "" and a first "auto" leave no tab current, but "auto" after "session" keeps tab
    // 5, so "auto" leaves the current tab unchanged.
    const Case cases[] = {
        { "channels", 0 }, { "lr_level", 1 }, { "xoveralign", 2 }, { "waterfall", 3 },
        { "impedance", 4 }, { "manual", -1 }, { "auto", -1 }, { "", -1 }, { "session", 5 }, { "auto", 5 },
        { "device", 0 },
    };
    for (const auto& c : cases)
    {
        bar.setActiveForPanel (c.id);
        EXPECT_EQ (bar.getCurrentTab(), c.tab) << c.id;
    }
}

TEST (TabBar, TabIndexAtSplitsTheWidthEvenly)
{
    TabBar bar;
    bar.setSize (1180, 68);  // tab width 196, 4 px left over
    struct Case { int x, y, tab; };
    // Tab 0 covers x 0 to 195 and tab 1 starts at 196. x 1175 = 5 × 196 + 195 is the last pixel of
    // tab 5. x 1176 to 1179 fall in the leftover, and points left of 0 or outside y 0 to 67 give
    // -1.
    const Case cases[] = {
        { 0, 0, 0 }, { 195, 67, 0 }, { 196, 30, 1 }, { 1175, 30, 5 },
        { 1176, 30, -1 }, { 1179, 30, -1 }, { -1, 30, -1 }, { 100, -1, -1 }, { 100, 68, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bar.tabIndexAt ({ c.x, c.y }), c.tab) << c.x << "," << c.y;

    // At width 5, 5 / 6 gives tabs 0 px wide, so no point hits a tab.
    bar.setSize (5, 68);
    EXPECT_EQ (bar.tabIndexAt ({ 0, 30 }), -1);
}

TEST (TabBar, ClickReportsTheTabAlsoWhenCurrent)
{
    TabBar bar;
    bar.setSize (1176, 68);
    std::vector<juce::String> reported;
    bar.onTabSelected = [&] (const juce::String& id) { reported.push_back (id); };

    bar.setActiveForPanel ("xoveralign");
    // x 442 lies in tab 2, which is already current, and the click still reports "sweep"; the two
    // clicks at x 1030 each report "session".
    bar.mouseDown (velq::test::mouseEventAt (bar, { 2.0f * 196 + 50, 30 }));
    bar.mouseDown (velq::test::mouseEventAt (bar, { 5.0f * 196 + 50, 30 }));
    bar.mouseDown (velq::test::mouseEventAt (bar, { 5.0f * 196 + 50, 30 }));
    bar.mouseDown (velq::test::mouseEventAt (bar, { 100, 70 }));  // below the bar

    EXPECT_EQ (reported, (std::vector<juce::String> { "sweep", "session", "session" }));
    EXPECT_EQ (bar.getCurrentTab(), 5);
}

TEST (TabBar, HoverFollowsTheMouse)
{
    TabBar bar;
    bar.setSize (1176, 68);
    bar.mouseMove (velq::test::mouseEventAt (bar, { 300, 30 }));
    EXPECT_EQ (bar.getHoverTab(), 1);
    // Leaving the bar clears the hover tab.
    bar.mouseExit (velq::test::mouseEventAt (bar, { 300, 80 }));
    EXPECT_EQ (bar.getHoverTab(), -1);
}

TEST (TabBar, PaintsCurrentTabInItsColour)
{
    TabBar bar;
    bar.setSize (1176, 68);
    bar.mouseMove (velq::test::mouseEventAt (bar, { 500, 30 }));  // hover tab 2
    const auto image = velq::test::render (bar);

    const juce::Colour card (0xff1c1c1e);
    // 1176 / 6 = 196 px per tab. The circle's width is the tab width minus 8 px on each side, and
    // y 14 falls near its top.
    const int tw = 1176 / 6, iw = tw - 16;
    auto circleTop = [&] (int i) { return image.getPixelAt (i * tw + 8 + iw / 2, 14); };

    // With no setActiveForPanel call, tab 0 is current and draws its circle in its palette accent;
    // tab 1, neither current nor hovered, draws grey.
    EXPECT_TRUE (velq::test::near (circleTop (0), juce::Colour (navAccentPalette[0])));
    EXPECT_TRUE (velq::test::near (circleTop (1), juce::Colour (0xff323238)));
    // Inside the inner rectangle, away from circle and label.
    EXPECT_TRUE (velq::test::near (image.getPixelAt (30, 50),
                                   velq::test::blendOver (card, juce::Colour (navAccentPalette[0]).withAlpha ((juce::uint8) 0x24))));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (tw + 30, 50), card));
    // The hovered tab 2 gets white at alpha 0x0d blended over the card.
    EXPECT_TRUE (velq::test::near (image.getPixelAt (2 * tw + 30, 50),
                                   velq::test::blendOver (card, juce::Colours::white.withAlpha ((juce::uint8) 0x0d))));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (600, 0), juce::Colour (0xff2e2e34)));
}
