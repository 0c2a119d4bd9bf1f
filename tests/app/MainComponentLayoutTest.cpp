#include <gtest/gtest.h>

#include "app/SidebarComponent.h"
#include "panels/setup/ChannelsPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"
#include "support/MainOnOwnSettings.h"

namespace
{
using velq::test::LayoutAudit;

struct MainComponentLayout : velq::test::MainOnOwnSettings
{
    MainComponentLayout()
    {
        // Every channel on, so that every screen opens (the crossover screen asks otherwise)
        // and every screen shows its full set of rows.
        auto& channels = *dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
        velq::test::click (channels.getAllOnButton());
    }

    /** The audit's findings on every sidebar screen at this window size, one line each. */
    std::vector<juce::String> auditEveryScreen (int width, int height)
    {
        main.setSize (width, height);
        std::vector<juce::String> found;
        for (const auto& item : SidebarComponent::navigationTable())
        {
            if (item.isHeader || item.id == "auto")
                continue;
            main.showPanel (item.id);
            velq::test::runPendingMessages();
            for (const auto& problem : LayoutAudit::run (main))
                found.push_back (item.id + " at " + juce::String (width) + "x" + juce::String (height) + ": " + problem);
        }
        return found;
    }
};

juce::String joined (const std::vector<juce::String>& lines)
{
    juce::StringArray a;
    for (const auto& l : lines)
        a.add (l);
    return a.joinIntoString ("\n");
}
} // namespace

// The audit itself: a text that would be cut, a control out of its parent, two controls on
// top of each other and a viewport that cannot scroll to its content are each found, and a
// tidy row is not.
TEST (LayoutAudit, FindsCutTextOverlapsAndUnreachableControls)
{
    VelqLookAndFeel lnf;
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (300, 100);
    juce::Label fits ({}, "Level"), cut ({}, "Target Input Level (dBFS)");
    juce::TextButton button ("Load Cal File..."), outside ("Out");
    for (auto* c : std::initializer_list<juce::Component*> { &fits, &cut, &button, &outside })
        root.addAndMakeVisible (c);
    fits.setBounds (0, 0, 60, 20);
    button.setBounds (70, 0, 140, 28);
    cut.setBounds (220, 0, 60, 20);
    outside.setBounds (250, 80, 80, 28);
    EXPECT_EQ (LayoutAudit::run (root).size(), 2u) << joined (LayoutAudit::run (root));

    cut.setBounds (0, 40, 200, 20);
    outside.setBounds (150, 30, 80, 28);
    const auto overlap = LayoutAudit::run (root);
    ASSERT_EQ (overlap.size(), 1u) << joined (overlap);
    EXPECT_TRUE (overlap[0].contains ("overlapped by")) << overlap[0];

    outside.setBounds (210, 70, 80, 28);
    juce::Viewport viewport;
    juce::Component content;
    root.addAndMakeVisible (viewport);
    viewport.setBounds (0, 70, 100, 30);
    content.setSize (80, 200);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, false);
    EXPECT_EQ (LayoutAudit::run (root).size(), 1u) << joined (LayoutAudit::run (root));
    viewport.setScrollBarsShown (true, false);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

TEST (LayoutAudit, FindsACutTextShownWhileNothingIsChosen)
{
    VelqLookAndFeel lnf;
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (400, 40);
    juce::ComboBox box;
    root.addAndMakeVisible (box);
    box.setTextWhenNothingSelected ("(no channel measured)");
    box.addItem ("FL", 1);
    box.setBounds (0, 0, 120, 28);
    EXPECT_EQ (LayoutAudit::run (root).size(), 1u) << joined (LayoutAudit::run (root));
    box.setBounds (0, 0, 260, 28);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    // A chosen item is the label's own text, checked as any label's.
    box.setBounds (0, 0, 120, 28);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

TEST (LayoutAudit, TextFitsOnlyWhenEveryCharacterIsDrawnInsideTheArea)
{
    const juce::Font font (15.0f);
    struct Case { const char* text; int w, h, lines; bool fits; };
    const Case cases[] = {
        { "Load Cal File...", 200, 24, 1, true },
        { "Load Cal File...", 60, 24, 1, false },        // ellipsis
        { "Power", 24, 24, 1, false },                   // "Po..."
        { "pick the furthest channel", 100, 40, 2, true },   // two lines
        { "pick the furthest channel", 100, 18, 2, false },  // two lines in one line's height
    };
    for (const auto& c : cases)
        EXPECT_EQ (LayoutAudit::textFits (c.text, font, { 0, 0, c.w, c.h }, juce::Justification::centredLeft, c.lines, 0.0f),
                   c.fits) << c.text << " in " << c.w << "x" << c.h;
}

// Every screen of the sidebar, at the smallest window, at what a window manager's frame leaves
// of a 1280x720 and a 1366x768 display, at a common laptop's and a full-HD one, in manual and
// in AUTO mode (whose status bar takes a strip off the screen).
TEST_F (MainComponentLayout, EveryScreenShowsEveryControlWholeAtEverySize)
{
    const std::pair<int, int> sizes[] = { { 1100, 700 }, { 1276, 686 }, { 1362, 734 }, { 1440, 900 }, { 1920, 1080 } };
    for (const auto& [w, h] : sizes)
        EXPECT_EQ (joined (auditEveryScreen (w, h)), "");

    main.startAutoMode();
    for (const auto& [w, h] : sizes)
        EXPECT_EQ (joined (auditEveryScreen (w, h)), "") << "in AUTO mode";
}
