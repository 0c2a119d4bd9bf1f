/*
 * Exercises the main window shell: its start size and first screen, how showPanel sets title,
 * breadcrumb, sidebar mark and tab for every id, the fixed layout, the help card, the status line,
 * and how channel toggles, target curves and calibration pass between screens. The fixture builds
 * MainComponent on settings kept in a temporary folder, registers fake screens that count
 * deactivate calls, and reads the sidebar's toggle states to see which row is marked. Button
 * clicks are followed by runPendingMessages because triggerClick delivers the click through the
 * message loop. Some tests subclass MainComponent to replace its dialogs and notices with
 * counters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/MainComponent.h"
#include "app/PanelActivity.h"
#include "app/PanelTable.h"
#include "guide/MenuInfo.h"
#include "core/ReferenceLevels.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/RTAPanelProbe.h"
#include "panels/response/TargetPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"

namespace
{
// A screen that counts how often it was told to stop.
struct FakePanel : juce::Component, PanelActivity
{
    // The shell calls this on the screen being left; showing the same id again must not call it.
    void deactivate() override { ++deactivations; }
    int deactivations = 0;
};

// Tab of a workflow group as the tab bar numbers them; the manual marks none.
int expectedTabForGroup (const juce::String& group)
{
    // The Help group belongs to no tab, so the bar is expected to show none selected.
    if (group == "Help")
        return -1;
    // Groups start with their number, so "3. Time & Phase" gives 3 - 1 = 2, the zero-based tab
    // index.
    return group.substring (0, 1).getIntValue() - 1;
}

// Members are built in declaration order, and each needs the one before it: the folder for the
// settings file, the settings for the calibration, the calibration for the shell.
struct MainComponentTest : ::testing::Test
{
    // Settings of its own, so the user's calibration setting is never read or changed.
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    // The default device may or may not open here; either way the shell must work.
    MainComponent main { calibration };

    // Hands ownership to the shell and returns a reference to the object it now holds, which stays
    // valid for as long as main lives.
    FakePanel& addFake (const juce::String& id)
    {
        auto panel = std::make_unique<FakePanel>();
        auto& ref = *panel;
        main.addPanel (id, std::move (panel));
        return ref;
    }

    juce::Button* sidebarRow (const juce::String& id) { return main.getSidebar()->findRow (id); }

    // Every non-header navigation row whose button is toggled on; after a screen change that marks
    // a row, exactly one id is expected here.
    std::vector<juce::String> markedRows()
    {
        std::vector<juce::String> ids;
        for (const auto& item : SidebarComponent::navigationTable())
            if (! item.isHeader && sidebarRow (item.id)->getToggleState())
                ids.push_back (item.id);
        return ids;
    }
};
}

// The first screen is the device screen, on the first tab, with a single marked row.
TEST_F (MainComponentTest, StartsOnDeviceScreenAtFullSize)
{
    EXPECT_EQ (main.getWidth(), 1440);
    EXPECT_EQ (main.getHeight(), 900);
    EXPECT_EQ (main.getCurrentPanelId(), "device");
    EXPECT_EQ (main.getTitleLabel().getText(), "Device Settings");
    EXPECT_EQ (main.getBreadcrumbLabel().getText(), "1. Setup  /  Device Settings");
    EXPECT_EQ (markedRows(), std::vector<juce::String> { "device" });
    EXPECT_EQ (main.getTabBar()->getCurrentTab(), 0);
    // The status text is set only by timerCallback, so right after construction it is empty.
    EXPECT_TRUE (main.getStatusLabel().getText().isEmpty()) << "the status line waits for the first tick";
    EXPECT_FALSE (main.isMenuInfoShown());
}

// A calibration file chosen in an earlier run, as the settings file remembers it, is loaded
// again when the shell starts; one that no longer loads is forgotten.
TEST (MainComponentStart, ReloadsTheCalibrationFileTheSettingsName)
{
    // A null text means the file is never written, which stands for a calibration file that has
    // since been removed.
    struct Case { const char* what; const char* calFile; const char* text; bool loads; };
    const Case cases[] = {
        { "a calibration file", "mic.txt", "20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n", true },
        { "a file that has gone", "gone.txt", nullptr, false },
        { "a file with no data", "empty.txt", "no numbers here\n", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto settingsFile = temp.file ("Velq Reference Levels.settings");
        const auto calFile = temp.file (c.calFile);
        if (c.text != nullptr)
        {
            ASSERT_TRUE (calFile.replaceWithText (c.text));
        }
        // Writes the path through a temporary instance, as an earlier run would have; the fresh
        // ReferenceLevels below reads it back from disk.
        ASSERT_TRUE (ReferenceLevels (settingsFile).setMicCalPath (calFile.getFullPathName()));

        ReferenceLevels settings (settingsFile);
        MicCalibration calibration (settings);
        // Nothing is loaded before the shell exists, so any load seen afterwards happens while
        // MainComponent is being constructed.
        ASSERT_FALSE (calibration.isLoaded());
        MainComponent main (calibration);

        // Files that are missing or hold no numbers leave the calibration unloaded and its file
        // name empty.
        EXPECT_EQ (calibration.isLoaded(), c.loads);
        EXPECT_EQ (calibration.fileName(), c.loads ? calFile.getFileName() : juce::String());
        if (c.loads)
        {
            // The file gives 2.0 at 100 Hz, and the expected correction there is -2.0, the stored
            // value negated.
            EXPECT_NEAR (calibration.correctionAt (100.0f), -2.0f, 1.0e-5f);
        }
        // What the next start finds in the file: the same path, whether it loaded now or not.
        EXPECT_EQ (ReferenceLevels (settingsFile).getMicCalPath(), calFile.getFullPathName());
        // The reference-level screen says why it did not.
        auto* refLevel = dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel"));
        ASSERT_NE (refLevel, nullptr);
        // The problem text is empty exactly when the file loaded; otherwise the reference-level
        // screen shows that same text.
        EXPECT_EQ (calibration.storedFileProblem().isEmpty(), c.loads);
        if (! c.loads)
        {
            EXPECT_EQ (ReferenceLevelPanelProbe (*refLevel).status(), calibration.storedFileProblem());
        }
    }
}

TEST_F (MainComponentTest, EveryScreenIdSetsItsHeaderSidebarRowAndTab)
{
    // The crossover screen opens only with a channel switched on.
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    ASSERT_NE (channels, nullptr);
    // All ON switches channels on so that the crossover screen is not refused; the click acts only
    // once pending messages run.
    channels->getAllOnButton().triggerClick();
    velq::test::runPendingMessages();

    int rows = 0;
    // The header table ends with an entry whose id is null; rows counts the entries before it.
    for (auto* row = panelHeaderTable; row->id != nullptr; ++row, ++rows)
    {
        SCOPED_TRACE (row->id);
        main.showPanel (row->id);
        EXPECT_EQ (main.getCurrentPanelId(), row->id);
        EXPECT_EQ (main.getTitleLabel().getText(), row->title);
        // The breadcrumb is group, two spaces, slash, two spaces, title, e.g. "3. Time & Phase  /
        // Time Alignment".
        EXPECT_EQ (main.getBreadcrumbLabel().getText(), juce::String (row->group) + "  /  " + row->title);
        EXPECT_EQ (markedRows(), std::vector<juce::String> { row->id });
        EXPECT_EQ (main.getTabBar()->getCurrentTab(), expectedTabForGroup (row->group));
    }
    // The table is expected to hold 24 screens.
    EXPECT_EQ (rows, 24);

    const auto* sweep = findPanelHeader ("sweep");
    ASSERT_NE (sweep, nullptr);
    EXPECT_EQ (panelBreadcrumb (*sweep), "3. Time & Phase  /  Time Alignment");
    // Lookup is case-sensitive, so "Sweep" does not find "sweep".
    EXPECT_EQ (findPanelHeader ("Sweep"), nullptr) << "ids compare exactly";
}

TEST_F (MainComponentTest, UnknownIdShowsLiveEqUnderTheOldHeader)
{
    // "auto" has no screen of its own; the fake registered as "liveeq" is what the shell must fall
    // back to.
    auto* liveEqPtr = &addFake ("liveeq");

    main.showPanel ("thd");
    // The "thd" step sets the header that an unknown id leaves standing.
    main.showPanel ("auto");

    EXPECT_EQ (main.getCurrentPanelId(), "auto");
    EXPECT_EQ (main.getCurrentPanel(), liveEqPtr);
    EXPECT_TRUE (liveEqPtr->isVisible());
    EXPECT_EQ (liveEqPtr->getBounds(), main.getPanelArea());
    // The title and breadcrumb still show THD / IMD, because an id with no header entry does not
    // change them.
    EXPECT_EQ (main.getTitleLabel().getText(), "THD / IMD");
    EXPECT_EQ (main.getBreadcrumbLabel().getText(), "5. Verify  /  THD / IMD");
    // No row is marked, since "auto" is not a row the shell marks for a shown screen.
    EXPECT_TRUE (markedRows().empty());
    // Tab 4 is the "5. Verify" group of the header left by "thd".
    EXPECT_EQ (main.getTabBar()->getCurrentTab(), 4);
}

TEST_F (MainComponentTest, EverySidebarScreenHasItsPanelAndShowsItAlone)
{
    // The crossover screen opens only with a channel switched on.
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    ASSERT_NE (channels, nullptr);
    channels->getAllOnButton().triggerClick();
    velq::test::runPendingMessages();

    std::vector<juce::Component*> seen;
    for (const auto& item : SidebarComponent::navigationTable())
    {
        // Headers have no screen, and "auto" starts AUTO mode instead of showing one, so both are
        // skipped.
        if (item.isHeader || item.id == "auto")
            continue;
        SCOPED_TRACE (item.id);
        auto* panel = main.findPanel (item.id);
        ASSERT_NE (panel, nullptr) << "no screen may show an empty panel area";
        // Each id must map to a distinct panel object.
        EXPECT_EQ (std::count (seen.begin(), seen.end(), panel), 0) << "one screen per id";
        seen.push_back (panel);

        main.showPanel (item.id);
        EXPECT_EQ (main.getCurrentPanel(), panel);
        EXPECT_TRUE (panel->isVisible());
        EXPECT_EQ (panel->getBounds(), main.getPanelArea());
        // After each switch, only the panel just shown may be visible among all those seen so far.
        for (auto* other : seen)
            EXPECT_EQ (other->isVisible(), other == panel);
    }
    // Twenty-four distinct panels, the same count as the header table.
    EXPECT_EQ (seen.size(), 24u);
}

TEST_F (MainComponentTest, LeavingAScreenStopsItButReshowingDoesNot)
{
    auto* sweepPtr = &addFake ("sweep");
    auto* rtaPtr = &addFake ("rta");
    EXPECT_FALSE (sweepPtr->isVisible()) << "screens are added hidden";

    main.showPanel ("sweep");
    EXPECT_TRUE (sweepPtr->isVisible());
    // At 1440×900 the panel area runs from x 248 to 1424 and from y 80 to 808.
    EXPECT_EQ (sweepPtr->getBounds(), juce::Rectangle<int> (248, 80, 1176, 728));

    // Showing the screen already shown neither deactivates nor hides it.
    main.showPanel ("sweep");
    EXPECT_EQ (sweepPtr->deactivations, 0);
    EXPECT_TRUE (sweepPtr->isVisible());

    main.showPanel ("rta");
    EXPECT_EQ (sweepPtr->deactivations, 1);
    EXPECT_FALSE (sweepPtr->isVisible());
    EXPECT_TRUE (rtaPtr->isVisible());
    EXPECT_EQ (rtaPtr->deactivations, 0);

    main.showPanel ("channels");
    EXPECT_EQ (rtaPtr->deactivations, 1);
    EXPECT_FALSE (rtaPtr->isVisible());
}

TEST_F (MainComponentTest, SidebarAndTabBarNavigateThroughShowPanel)
{
    // The tab bar's callback is called directly and acts at once, with no message loop needed.
    main.getTabBar()->onTabSelected ("sweep");
    EXPECT_EQ (main.getCurrentPanelId(), "sweep");

    sidebarRow ("spl")->triggerClick();
    // The sidebar row's click only reaches showPanel through the message loop.
    velq::test::runPendingMessages();
    EXPECT_EQ (main.getCurrentPanelId(), "spl");
    // Tab 3 means the group of "spl" begins with 4, by the numbering in expectedTabForGroup.
    EXPECT_EQ (main.getTabBar()->getCurrentTab(), 3);

    // "Start AUTO Mode" is not a screen: it starts AUTO mode, whose first step has no screen.
    sidebarRow ("auto")->triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (main.getCurrentPanelId(), "spl");
    // The shown screen stays "spl" while AUTO mode starts at step 0, which has no screen.
    EXPECT_TRUE (main.isAutoMode());
    EXPECT_EQ (main.getAutoStep(), 0);
}

TEST_F (MainComponentTest, LayoutAtStartSize)
{
    struct Case { const juce::Component* component; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { main.getSidebar(),            { 0, 0, 232, 900 } },
        { &main.getBreadcrumbLabel(),   { 248, 12, 560, 16 } },
        { &main.getTitleLabel(),        { 248, 28, 620, 36 } },
        { &main.getHelpButton(),        { 1384, 20, 40, 40 } },
        { main.getTabBar(),             { 248, 824, 1176, 68 } },
        // Between the panel area (ending at 808) and the tab bar, overlapping neither.
        { &main.getStatusLabel(),       { 1104, 808, 310, 16 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
    // The panel area leaves 16 px at the right (248 + 1176 = 1424) and ends at 808; the tab bar
    // sits at 900 - 76 = 824 and ends at 892.
    EXPECT_EQ (main.getPanelArea(), juce::Rectangle<int> (248, 80, 1176, 728));
    EXPECT_FALSE (main.getStatusLabel().getBounds().intersects (main.getPanelArea()));
    EXPECT_FALSE (main.getStatusLabel().getBounds().intersects (main.getTabBar()->getBounds()));
}

TEST_F (MainComponentTest, PanelAreaNeverNegative)
{
    // A window far smaller than the layout's fixed offsets clamps the panel area to zero size
    // instead of a negative one.
    main.setSize (200, 100);
    EXPECT_EQ (main.getPanelArea(), juce::Rectangle<int> (248, 80, 0, 0));
    // The tab bar keeps its 68 px height and its offset of 76 from the bottom, so it sits at y 24.
    EXPECT_EQ (main.getTabBar()->getBounds(), juce::Rectangle<int> (248, 100 - 76, 0, 68));
    // Both expected x values equal the panel area's right edge minus 320: 1424 - 320 = 1104 at
    // full size, and 248 - 320 = -72 here.
    EXPECT_EQ (main.getStatusLabel().getX(), -72) << "the status label may start left of 0";
}

TEST_F (MainComponentTest, HelpButtonTogglesOnlyItsFlag)
{
    auto& help = main.getHelpButton();
    EXPECT_EQ (help.getButtonText(), "?");
    // The help state flips only after the click's message has run.
    help.triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (main.isMenuInfoShown());
    EXPECT_TRUE (help.getToggleState());

    main.showPanel ("rta");
    // The help state belongs to the shell, not to the screen, so switching screens leaves it as it
    // is.
    EXPECT_TRUE (main.isMenuInfoShown()) << "a screen change keeps the help state";

    help.triggerClick();
    velq::test::runPendingMessages();
    EXPECT_FALSE (main.isMenuInfoShown());
    EXPECT_FALSE (help.getToggleState());
}

TEST_F (MainComponentTest, StatusLineFollowsTheDevice)
{
    // With a device, the text shows rate, buffer and version; 95999.9 Hz shows as "95 kHz", so the
    // rate is truncated, not rounded. Without a device, it shows the version and "JUCE".
    struct Case { bool hasDevice; double rate; int buffer; const char* expected; };
    const Case cases[] = {
        { true,  44100.0, 512,  "44 kHz  |  512 buf  |  Velq v0.3.0" },
        { true,  48000.0, 256,  "48 kHz  |  256 buf  |  Velq v0.3.0" },
        { true,  95999.9, 1024, "95 kHz  |  1024 buf  |  Velq v0.3.0" },
        { false, 0.0,     0,    "Velq v0.3.0  |  JUCE" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::statusText (c.hasDevice, c.rate, c.buffer), c.expected);

    // The tick is called directly, and the expected text depends on whether the default device
    // opened in this environment.
    main.timerCallback();
    auto* device = main.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    const auto expected = device != nullptr
        ? MainComponent::statusText (true, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples())
        : juce::String ("Velq v0.3.0  |  JUCE");
    EXPECT_EQ (main.getStatusLabel().getText(), expected);
}

TEST_F (MainComponentTest, PaintsHairlinesOnBlack)
{
    const auto image = velq::test::render (main);
    // The hairline colour is translucent, so the expected pixel is that colour blended over the
    // black background.
    const auto hairline = velq::test::blendOver (juce::Colours::black, juce::Colour (0x9938383a));
    // Row 47 holds the horizontal hairline and row 46 does not, so the line is one pixel tall;
    // (240, 876) lies between the sidebar's right edge at 232 and the panel area at 248.
    EXPECT_TRUE (velq::test::near (image.getPixelAt (600, 47), hairline));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (600, 46), juce::Colours::black));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (240, 900 - 24), hairline));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (600, 300), juce::Colours::black));
}

TEST (FindButtonByText, SearchesDepthFirstForExactText)
{
    // The tree is root → other, group → inner, later; every child is added hidden, so this search
    // does not depend on visibility.
    juce::Component root, group;
    juce::TextButton inner ("Measure"), later ("Measure"), other ("Measure All");
    group.addChildComponent (inner);
    root.addChildComponent (other);
    root.addChildComponent (group);
    root.addChildComponent (later);

    // inner is nested inside group, which comes before later, so depth-first order finds inner
    // first.
    EXPECT_EQ (findButtonByText (root, "Measure"), &inner) << "a child's descendants come before its next sibling";
    EXPECT_EQ (findButtonByText (root, "Measure All"), &other);
    // Matching is exact and case-sensitive.
    EXPECT_EQ (findButtonByText (root, "measure"), nullptr);
}

namespace
{
// The question box itself needs a display; this one records that it was asked.
struct QuietMain : MainComponent
{
    // Counts each question instead of opening the dialog.
    void askToGoToChannels() override { ++questions; }
    using MainComponent::answerChannelsQuestion;
    int questions = 0;
};

// A press on a channel card of the channels screen, as the installer's click.
void pressCard (ChannelsPanel& channels, const juce::String& id)
{
    // Same press as a mouse-down at (10, 10): each call toggles the matching channel.
    for (auto& card : channels.getChannelButtons())
        if (card->id == id)
            card->mouseDown (velq::test::mouseEventAt (*card, { 10.0f, 10.0f }));
}
}

TEST (MainComponentChannels, CrossoverWithoutChannelsAsksFirst)
{
    QuietMain main;
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    ASSERT_NE (channels, nullptr);
    main.showPanel ("rta");

    // Answer 0 cancels and answer 1 goes to the channels screen; each round first refuses the
    // crossover and asks once more.
    for (int answer : { 0, 1 })
    {
        main.showPanel ("xover");
        EXPECT_EQ (main.questions, answer + 1);
        EXPECT_EQ (main.getCurrentPanelId(), "rta") << "refused: nothing changes while asking";
        EXPECT_EQ (main.getTitleLabel().getText(), "RTA Spectrum");

        // Marks the crossover row as a sidebar click would, so the cancel branch can show that the
        // mark is moved back.
        main.getSidebar()->setActive ("xover");  // as the click on its row leaves it
        // The first round ends on "rta" and the second on "channels"; the later steps then start
        // from the channels screen.
        main.answerChannelsQuestion (answer);
        if (answer == 0)
        {
            EXPECT_EQ (main.getCurrentPanelId(), "rta");
            EXPECT_EQ (main.getSidebar()->getActiveId(), "rta") << "cancel re-marks the visible screen";
        }
        else
        {
            EXPECT_EQ (main.getCurrentPanelId(), "channels");
            EXPECT_EQ (main.getCurrentPanel(), channels);
            EXPECT_EQ (main.getTitleLabel().getText(), "Channels");
        }
    }

    // One channel on: the crossover screen opens without asking.
    auto& card = *channels->getChannelButtons().front();
    // Switches the first card's channel on, so the check passes and the question count stays at 2.
    card.mouseDown (velq::test::mouseEventAt (card, { 10.0f, 10.0f }));
    main.showPanel ("xover");
    EXPECT_EQ (main.getCurrentPanelId(), "xover");
    EXPECT_EQ (main.questions, 2);

    // Off again: it asks again.
    card.mouseDown (velq::test::mouseEventAt (card, { 10.0f, 10.0f }));
    main.showPanel ("rta");
    main.showPanel ("xover");
    EXPECT_EQ (main.questions, 3);
    EXPECT_EQ (main.getCurrentPanelId(), "rta");

    // Without the check (no channels screen to ask about) nothing is refused.
    main.hasActiveChannels = nullptr;
    main.showPanel ("xover");
    EXPECT_EQ (main.getCurrentPanelId(), "xover");
    EXPECT_EQ (main.questions, 3);
}

TEST (MainComponentChannels, ChannelTogglesReachTheTimeAlignmentRows)
{
    MainComponent main;
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    auto* sweep = dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    ASSERT_NE (channels, nullptr);
    ASSERT_NE (sweep, nullptr);

    // Ids from the sweep channel table whose row has status text, i.e. the rows the screen
    // currently shows.
    auto rows = [&]
    {
        std::set<juce::String> ids;
        for (const auto& entry : SweepResults::channelTable())
            if (sweep->getRowStatusText (entry.id).isNotEmpty())
                ids.insert (entry.id);
        return ids;
    };
    EXPECT_TRUE (rows().empty()) << "the start set, empty, reached the screen";

    auto press = [channels] (const juce::String& id) { pressCard (*channels, id); };
    press ("fr_tw");
    press ("sub_l");
    EXPECT_EQ (rows(), (std::set<juce::String> { "fr_tw", "sub_l" }));
    // Pressing fr_tw a second time switches it off and removes its row.
    press ("fr_tw");
    EXPECT_EQ (rows(), std::set<juce::String> { "sub_l" });

    channels->getAllOnButton().triggerClick();
    velq::test::runPendingMessages();
    // All ON is expected to give 19 rows, and All OFF none.
    EXPECT_EQ (rows().size(), 19u);
    channels->getAllOffButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (rows().empty());
}

TEST (MainComponentTarget, TargetScreenIsRegisteredAndItsCurveHasAReceiver)
{
    MainComponent main;
    auto* target = dynamic_cast<TargetPanel*> (main.findPanel ("target"));
    ASSERT_NE (target, nullptr);
    // The apply callback must be set for the click below to report its receiver in the status
    // text.
    EXPECT_TRUE (target->onApply != nullptr);

    main.showPanel ("target");
    EXPECT_EQ (main.getCurrentPanel(), target);
    EXPECT_EQ (target->getBounds(), main.getPanelArea());
    target->getApplyButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (target->getStatusLabel().getText(), "Curve applied to RTA and Live EQ");
}

TEST_F (MainComponentTest, HelpButtonShowsTheCurrentScreensCardAndHidesIt)
{
    auto* card = main.getMenuInfoPanel();
    ASSERT_NE (card, nullptr);
    EXPECT_FALSE (card->isVisible()) << "hidden until \"?\" is pressed";
    // The card is filled for the first screen even while it is hidden.
    EXPECT_EQ (card->getTitle(), "Device") << "loaded for the first screen while hidden";

    main.showPanel ("sweep");
    EXPECT_EQ (card->getTitle(), "Time Alignment");
    EXPECT_FALSE (card->isVisible());

    main.getHelpButton().triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (card->isVisible());
    EXPECT_EQ (card->getTitle(), "Time Alignment");
    EXPECT_EQ (card->getBodyText(), findMenuInfo ("sweep")->body);
    EXPECT_EQ (card->getParentComponent(), &main);
    // Being the last child puts the card on top of the screen it explains.
    EXPECT_EQ (main.getChildren().getLast(), card) << "above the screen it explains";

    // Over the top of the panel area, as high as its text within the area less 40.
    const auto area = main.getPanelArea();
    // The height is clamped to at least 70 and at most the area height less 40 (728 - 40 = 688): a
    // wanted height of 50 gives 70, and one of 900 gives 688.
    const int wanted = card->preferredHeight (area.getWidth());
    EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(),
                                                         std::max (70, std::min (wanted, area.getHeight() - 40))));

    // Another screen while shown: its card, still visible and still in front.
    main.showPanel ("thd");
    EXPECT_TRUE (card->isVisible());
    EXPECT_EQ (card->getTitle(), "THD / IMD");
    EXPECT_EQ (main.getChildren().getLast(), card);

    // The image of the window shows the card's colour where the screen was.
    const auto image = velq::test::render (main);
    // The card colour is translucent, so the check is its blend over black, sampled 300 px in and
    // 6 px above the card's bottom, with a tolerance of 6.
    const auto cardColour = velq::test::blendOver (juce::Colours::black, juce::Colour (0xf51c1c1e));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (area.getX() + 300, card->getBottom() - 6), cardColour, 6));

    main.getHelpButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_FALSE (card->isVisible());
    EXPECT_FALSE (main.getHelpButton().getToggleState());

    // An id without a card: the id as title, no text.
    main.showPanel ("auto");
    // An id with no card entry uses the id itself as the title and leaves the body text empty.
    EXPECT_EQ (card->getTitle(), "auto");
    EXPECT_TRUE (card->getBodyText().isEmpty());
}

TEST (FindButtonByText, PicturesFindTheButtonOnScreenNotAHiddenOrUnplacedOne)
{
    juce::Component root, hiddenGroup;
    juce::TextButton unplaced ("All ON"), hidden ("All ON"), shown ("All ON");
    root.addAndMakeVisible (unplaced);          // kept for its click handler, never laid out
    hiddenGroup.addAndMakeVisible (hidden);
    hidden.setBounds (0, 0, 50, 20);
    root.addChildComponent (hiddenGroup);       // its whole group is hidden
    hiddenGroup.setBounds (0, 0, 100, 100);
    root.addAndMakeVisible (shown);
    shown.setBounds (10, 40, 72, 22);

    // The plain search takes the first match depth-first (unplaced, with no bounds). The shown
    // search skips unplaced for its empty bounds and hidden because its group is hidden.
    EXPECT_EQ (findButtonByText (root, "All ON"), &unplaced);
    EXPECT_EQ (findShownButtonByText (root, "All ON"), &shown);
    EXPECT_EQ (findShownButtonByText (root, "All OFF"), nullptr);
}

TEST (MainComponentCrossover, ChannelTogglesReachTheCrossoverScreenAndLeavingItEndsThePreview)
{
    MainComponent main;
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    auto* xover = dynamic_cast<XoverPanel*> (main.findPanel ("xover"));
    ASSERT_NE (channels, nullptr);
    ASSERT_NE (xover, nullptr);
    EXPECT_TRUE (xover->onResponseChanged != nullptr);
    EXPECT_TRUE (xover->getEnabledChannels().empty()) << "the start set, empty, reached the screen";

    auto press = [channels] (const juce::String& id) { pressCard (*channels, id); };
    press ("sub_c");
    // The first channel switched on becomes the current channel.
    EXPECT_EQ (xover->getCurrentChannel(), "sub_c");
    press ("rr_wf");
    EXPECT_EQ (xover->getEnabledChannels(), (std::set<juce::String> { "rr_wf", "sub_c" }));
    // Adding another channel keeps the current one while it is still enabled.
    EXPECT_EQ (xover->getCurrentChannel(), "sub_c") << "still enabled: kept";

    main.showPanel ("xover");
    EXPECT_EQ (main.getCurrentPanel(), xover);
    EXPECT_EQ (xover->getBounds(), main.getPanelArea());
    xover->getPreviewButton().triggerClick();
    velq::test::runPendingMessages();
    // The preview turns on crossover filtering in the engine; leaving the screen must turn off the
    // preview, the filtering and playback together.
    EXPECT_TRUE (main.getAudioEngine().isCrossoverEnabled());

    main.showPanel ("channels");
    EXPECT_FALSE (xover->isPreviewOn());
    EXPECT_FALSE (main.getAudioEngine().isCrossoverEnabled());
    EXPECT_FALSE (main.getAudioEngine().isPlaying());
}

// Leaving the RTA stops what it started: the engine's pink noise and capture in transfer
// mode, its own audio callback in RTA mode.
TEST (MainComponentRta, LeavingTheAnalyserStopsItsAudio)
{
    MainComponent main;
    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    RTAPanelProbe probe (*rta);
    auto& engine = main.getAudioEngine();

    main.showPanel ("rta");
    // Mode 2 is the mode that plays through the engine and acquires capture; mode 1 runs the
    // panel's own audio and timer, which is what the second half checks.
    probe.choose (probe.modeBox(), 2);
    probe.click (probe.playButton());
    ASSERT_TRUE (engine.isPlaying());
    ASSERT_TRUE (engine.isCaptureAcquired());
    main.showPanel ("device");
    EXPECT_FALSE (rta->isRunning());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.isCaptureAcquired());

    main.showPanel ("rta");
    probe.choose (probe.modeBox(), 1);
    probe.click (probe.playButton());
    ASSERT_TRUE (rta->isRunning());
    main.showPanel ("target");
    EXPECT_FALSE (rta->isRunning());
    EXPECT_FALSE (rta->isTimerRunning());
}

// The applied target curve reaches the RTA's chart; a calibration handed on reaches its scale.
TEST (MainComponentRta, TargetAndCalibrationReachTheAnalyser)
{
    MainComponent main;
    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    auto* target = dynamic_cast<TargetPanel*> (main.findPanel ("target"));
    ASSERT_NE (rta, nullptr);
    ASSERT_NE (target, nullptr);

    // onClick is called directly, so the curve arrives without running the message loop.
    target->getApplyButton().onClick();
    EXPECT_EQ (rta->getDisplay().getTargetFrequencies(), target->getGridFrequencies());
    EXPECT_EQ (rta->getDisplay().getTargetLevels(), target->getCurveDb());

    // The offset reaches the analysis only when it is flagged as calibrated; passing false leaves
    // the analysis uncalibrated with an offset of 0.
    main.passCalibration (118.0f, true);
    EXPECT_TRUE (rta->getAnalysis().isCalibrated());
    EXPECT_EQ (rta->getAnalysis().getCalOffsetDb(), 118.0f);
    main.passCalibration (118.0f, false);
    EXPECT_FALSE (rta->getAnalysis().isCalibrated());
    EXPECT_EQ (rta->getAnalysis().getCalOffsetDb(), 0.0f);
}

// A microphone calibrated in an earlier session: the RTA shows the stored offset from the start.
// HOME points at a temporary folder so that the real settings are never touched.
TEST (MainComponentRta, StoredCalibrationReachesTheAnalyserAtStart)
{
    TempFolder home;
    const auto settingsFile = home.folder.getChildFile (".config/Velq/Velq Reference Levels.settings");
    {
        ReferenceLevels stored (settingsFile);
        stored.micCalOffset = 117.5f;
        stored.micCalibrated = true;
        ASSERT_TRUE (stored.save());
    }

    // HOME is changed only around the first call to getInstance and is restored right after it,
    // because the instance fixes its settings path when it is first made.
    const auto* oldHome = std::getenv ("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    // If another test already made the process-wide instance, its file is a different one and this
    // test skips.
    const bool freshSettings = ReferenceLevels::getInstance().getSettingsFile() == settingsFile;
    ::setenv ("HOME", savedHome.c_str(), 1);
    if (! freshSettings)
        GTEST_SKIP() << "the process-wide settings were opened earlier in this process";

    MainComponent main;
    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    EXPECT_TRUE (rta->getAnalysis().isCalibrated());
    EXPECT_EQ (rta->getAnalysis().getCalOffsetDb(), 117.5f);
}

//==============================================================================
// A settings file that could not be read is told once, at the first tick of the window's
// timer (the window is up by then); a readable one is not mentioned.
TEST (MainComponentStart, AnUnreadableSettingsFileIsToldOnce)
{
    // Records each notice instead of showing it.
    struct NoticingMain : MainComponent
    {
        using MainComponent::MainComponent;
        void showSettingsNotice (const juce::String& message) override { notices.add (message); }
        juce::StringArray notices;
    };

    struct Case { const char* what; const char* text; int notices; };
    const Case cases[] = {
        { "unreadable", "<PROPERTIES><VALUE name=\"targetSPL\" val=", 1 },
        { "readable", "<PROPERTIES><VALUE name=\"targetSPL\" val=\"70\"/></PROPERTIES>", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto file = temp.file ("Velq Reference Levels.settings");
        ASSERT_TRUE (file.replaceWithText (c.text));
        ReferenceLevels settings (file);
        MicCalibration calibration (settings);

        NoticingMain main (calibration);
        // Construction and the pending messages give no notice; the first notice comes at the
        // first tick.
        velq::test::runPendingMessages();
        EXPECT_TRUE (main.notices.isEmpty()) << "not while the window is being made";
        main.timerCallback();
        ASSERT_EQ (main.notices.size(), c.notices);
        // A second tick adds nothing, so a notice is given at most once.
        main.timerCallback();
        EXPECT_EQ (main.notices.size(), c.notices) << "told once";
        if (c.notices > 0)
        {
            EXPECT_TRUE (main.notices[0].contains (file.getFullPathName())) << main.notices[0];
        }
        // Opening an unreadable file must not overwrite it with defaults.
        EXPECT_EQ (file.loadFileAsString(), c.text) << "starting writes nothing";
    }
}
