/*
 * Checks the sidebar's navigation table against the panel header table, and checks its row layout,
 * marking, clicks and painting. The table is read in order: each header sets the group that the
 * rows after it must carry, and the "auto" row closes the list with no panel header of its own.
 * The markedRows helper reads each row's toggle state, so the tests see which rows setActive has
 * marked. Clicks only call onNavigate, and that call arrives once pending messages are run. The
 * layout and paint tests size the component, then read child bounds or rendered pixels.
 */
#include <gtest/gtest.h>

#include "app/PanelTable.h"
#include "app/SidebarComponent.h"
#include "support/GuiTestHelpers.h"

namespace
{
// Collects the ids of rows whose button is toggled on, in table order; header items are skipped
// because only rows are looked up through findRow.
std::vector<juce::String> markedRows (const SidebarComponent& sidebar)
{
    std::vector<juce::String> ids;
    for (const auto& item : SidebarComponent::navigationTable())
        if (! item.isHeader && sidebar.findRow (item.id)->getToggleState())
            ids.push_back (item.id);
    return ids;
}
}

TEST (SidebarComponent, TableCoversEveryScreenUnderItsGroup)
{
    // A row's expected group comes only from the nearest header above it, so a row placed before
    // any header is compared with an empty string.
    int headers = 0, rows = 0;
    juce::String currentHeader;
    for (const auto& item : SidebarComponent::navigationTable())
    {
        if (item.isHeader)
        {
            ++headers;
            currentHeader = item.title;
            continue;
        }
        ++rows;
        EXPECT_EQ (item.group, currentHeader) << item.id;
        // The "auto" row is not checked against the panel header table; only its title is tested.
        if (item.id == "auto")
        {
            EXPECT_EQ (item.title, "Start AUTO Mode");
            continue;
        }
        const auto* header = findPanelHeader (item.id);
        ASSERT_NE (header, nullptr) << item.id;
        EXPECT_EQ (item.group, header->group) << item.id;
        // Three rows carry a shorter title than the screen's header.
        if (item.id != "device" && item.id != "delay_calc" && item.id != "waterfall")
        {
            EXPECT_EQ (item.title, header->title) << item.id;
        }
    }
    // The layout test computes the list's content height from these same counts of 7 headers and
    // 25 rows.
    EXPECT_EQ (headers, 7);
    EXPECT_EQ (rows, 25);
    // The layout test relies on "auto" being last: its bottom sits 12 px above the end of the
    // content.
    EXPECT_EQ (SidebarComponent::navigationTable().back().id, "auto");
}

TEST (SidebarComponent, RowsCarryTheirAccentsAndShortTitles)
{
    struct Case { const char* id; const char* title; juce::uint32 accent; };
    const Case cases[] = {
        { "device",     "Device",           0xff0a84ff }, { "lr_level",  "L/R Level",       0xffff375f },
        { "sweep",      "Time Alignment",   0xff0a84ff }, { "delay_calc", "Delay Calc",     0xffff9f0a },
        { "waterfall",  "Waterfall/Phase",  0xff30d158 }, { "thd",       "THD / IMD",       0xffbf5af2 },
        { "session",    "Save & Report",    0xffffd60a }, { "manual",    "User Manual",     0xff0a84ff },
        { "auto",       "Start AUTO Mode",  0xff30d158 },
    };
    for (const auto& c : cases)
    {
        const auto& table = SidebarComponent::navigationTable();
        const auto it = std::find_if (table.begin(), table.end(), [&] (const auto& item) { return item.id == c.id; });
        ASSERT_NE (it, table.end()) << c.id;
        EXPECT_EQ (it->title, c.title);
        EXPECT_EQ (it->accentColour, c.accent) << c.id;
    }
}

TEST (SidebarComponent, SetActiveMarksExactlyOneRow)
{
    SidebarComponent sidebar;
    // A new sidebar starts with "device" marked.
    EXPECT_EQ (markedRows (sidebar), std::vector<juce::String> { "device" });

    sidebar.setActive ("waterfall");
    EXPECT_EQ (markedRows (sidebar), std::vector<juce::String> { "waterfall" });

    // An empty id, unknown ids, a differently cased id and "auto" all leave no row marked, yet
    // getActiveId returns each id as given.
    for (const char* id : { "", "nothing", "Waterfall", "auto" })
    {
        sidebar.setActive (id);
        EXPECT_TRUE (markedRows (sidebar).empty()) << id;
        EXPECT_EQ (sidebar.getActiveId(), id);
    }
}

TEST (SidebarComponent, ClickReportsTheIdWithoutMarkingIt)
{
    SidebarComponent sidebar;
    std::vector<juce::String> reported;
    sidebar.onNavigate = [&] (const juce::String& id) { reported.push_back (id); };

    for (const char* id : { "sweep", "auto", "device" })
        sidebar.findRow (id)->triggerClick();
    // Click callbacks arrive through the message queue, so the queue is drained before the
    // reported ids are checked.
    velq::test::runPendingMessages();

    EXPECT_EQ (reported, (std::vector<juce::String> { "sweep", "auto", "device" }));
    // "device" stays marked from construction even though it was clicked last, because clicks
    // never change the marking.
    EXPECT_EQ (markedRows (sidebar), std::vector<juce::String> { "device" }) << "only setActive marks rows";

    SidebarComponent unset;
    // With onNavigate unset, a click must pass without effect; the test only has to reach its end.
    unset.findRow ("rta")->triggerClick();
    velq::test::runPendingMessages();  // no callback set: nothing happens
}

TEST (SidebarComponent, LayoutScrollsOnlyWhenTheListIsTaller)
{
    // 8 px top padding + 7 headers × 38 + 25 rows × 54 + 12 px bottom padding = 8 + 266 + 1350 +
    // 12 = 1636.
    const int contentHeight = 8 + 7 * SidebarComponent::headerHeight + 25 * SidebarComponent::rowHeight + 12;
    ASSERT_EQ (contentHeight, 1636);

    SidebarComponent shortBar;
    // The list area is 900 − 72 = 828 px, shorter than 1636, so the list keeps its full content
    // height inside a scrolling parent.
    shortBar.setSize (232, 900);
    auto* list = shortBar.findRow ("device")->getParentComponent();
    EXPECT_EQ (list->getHeight(), contentHeight);
    EXPECT_LT (list->getWidth(), 232) << "the vertical scroll bar takes its width";
    // The first row sits below the 8 px padding and the first 38 px header, spans the list width
    // and is 54 px tall.
    EXPECT_EQ (shortBar.findRow ("device")->getBounds(), juce::Rectangle<int> (0, 8 + 38, list->getWidth(), 54));
    // Second group: one header and four rows further down, then its own header.
    EXPECT_EQ (shortBar.findRow ("soundmeter")->getY(), 8 + 38 + 4 * 54 + 38);
    EXPECT_EQ (shortBar.findRow ("auto")->getBottom(), contentHeight - 12);

    SidebarComponent tallBar;
    // The list area here is 2000 − 72 = 1928 px, taller than 1636, so the list fills the area and
    // no scroll bar takes any width.
    tallBar.setSize (232, 2000);
    auto* tallList = tallBar.findRow ("device")->getParentComponent();
    EXPECT_EQ (tallList->getHeight(), 2000 - 72);
    EXPECT_EQ (tallList->getWidth(), 232);
}

TEST (SidebarComponent, PaintsLogoBorderAndActiveRow)
{
    SidebarComponent sidebar;
    sidebar.setSize (232, 900);
    sidebar.setActive ("channels");
    const auto image = velq::test::render (sidebar);

    // Logo (86, 6, 60, 60); hairlines at y = 72 and x = 231.
    EXPECT_FALSE (velq::test::near (image.getPixelAt (116, 36), juce::Colours::black));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (116, 72), juce::Colour (0xff38383a)));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (231, 400), juce::Colour (0xff38383a)));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (4, 36), juce::Colours::black));

    // Between badge (ends at x 46) and title (starts at x 58), mid-row.
    auto rowPixel = [&] (const char* id)
    {
        auto* row = sidebar.findRow (id);
        // Converts the row centre from screen coordinates into sidebar coordinates, because the
        // row lies inside a scrolled list.
        const auto centre = row->getScreenBounds().getCentre() - sidebar.getScreenPosition();
        return image.getPixelAt (52, centre.y);
    };
    const juce::Colour groupCard (0xff1c1c1e);
    const juce::Colour green (0xff30d158);
    // The active row shows the group card with its green accent blended over at alpha 0x2e; an
    // inactive row shows only the card.
    EXPECT_TRUE (velq::test::near (rowPixel ("channels"), velq::test::blendOver (groupCard, green.withAlpha ((juce::uint8) 0x2e))));
    EXPECT_TRUE (velq::test::near (rowPixel ("xover"), groupCard));
}
