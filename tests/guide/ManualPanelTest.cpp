#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "guide/ManualPanel.h"
#include "guide/MenuInfo.h"
#include "panels/response/RTAPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "tests/panels/response/RTAPanelProbe.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

int chapterIndex (const ManualPanel& manual, const juce::String& title)
{
    const auto& chapters = manual.getChapters();
    for (size_t i = 0; i < chapters.size(); ++i)
        if (chapters[i].title == title)
            return (int) i;
    return -1;
}

// A screen of grey with the buttons it names drawn at fixed places; counts requests.
struct FakeScreens
{
    struct Request { juce::String id; int width, height; juce::StringArray labels; };
    std::vector<Request> requests;
    std::map<juce::String, juce::Rectangle<int>> buttons;

    ManualPanel::PanelShot operator() (const juce::String& id, int w, int h, const juce::StringArray& labels)
    {
        requests.push_back ({ id, w, h, labels });
        ManualPanel::PanelShot shot;
        shot.image = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics (shot.image).fillAll (juce::Colour (0xff404040));
        for (const auto& label : labels)
            if (buttons.count (label) != 0)
                shot.areas[label] = buttons[label];
        return shot;
    }
};

struct ManualPanelTest : ::testing::Test
{
    ManualPanelTest()
    {
        manual.setVisible (true);
        manual.setSize (1176, 728);
    }

    void install()
    {
        manual.shotProvider = [this] (const juce::String& id, int w, int h, const juce::StringArray& labels)
        {
            return screens (id, w, h, labels);
        };
    }

    // The page of the current chapter as painted at the content's width.
    juce::Image page()
    {
        auto& content = manual.getContent();
        juce::Image image (juce::Image::RGB, content.getWidth(), content.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1c1c1e));
        manual.paintBlocks (&g, content.getWidth());
        return image;
    }

    FakeScreens screens;
    ManualPanel manual;
    const int deviceChapter = 7;
};

bool isOrange (juce::Colour c) { return velq::test::near (c, juce::Colour (0xffff9f0a), 30); }

int countOrange (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isOrange (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}
}

TEST_F (ManualPanelTest, TableOfContentsListsEveryChapterWithTheFirstLit)
{
    ASSERT_EQ (manual.getChapters().size(), 31u);
    for (int i = 0; i < 31; ++i)
    {
        auto* button = manual.getTocButton (i);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), manual.getChapters()[(size_t) i].title);
        EXPECT_EQ (button->getToggleState(), i == 0);
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (0, 34 * i, button->getWidth(), 32));
    }
    EXPECT_EQ (manual.getCurrentChapter(), 0);

    manual.getTocButton (deviceChapter)->triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (manual.getCurrentChapter(), deviceChapter);
    EXPECT_FALSE (manual.getTocButton (0)->getToggleState());
    EXPECT_TRUE (manual.getTocButton (deviceChapter)->getToggleState());

    manual.selectChapter (-1);
    manual.selectChapter (31);
    EXPECT_EQ (manual.getCurrentChapter(), deviceChapter) << "out of range is ignored";
}

TEST_F (ManualPanelTest, PageNeverShorterThanTheViewAndScrolledToTopOnChange)
{
    auto& view = manual.getContentViewport();
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (268, 10, 1176 - 278, 728 - 20));
    EXPECT_EQ (manual.getContent().getWidth(), view.getWidth() - 12 - 8);
    EXPECT_GE (manual.getContent().getHeight(), view.getHeight());

    manual.selectChapter (1);   // a long chapter
    ASSERT_GT (manual.getContent().getHeight(), view.getHeight());
    view.setViewPosition (0, 400);
    manual.selectChapter (2);
    EXPECT_EQ (view.getViewPositionY(), 0);
}

TEST_F (ManualPanelTest, ChapterPicturesAreRequestedOnceAndRetakenAfterTheScreensChanged)
{
    install();
    screens.buttons["Enable Loopback (Level Monitor)"] = { 100, 600, 260, 24 };
    screens.buttons["Monitor Loopback"] = { 400, 640, 150, 28 };

    manual.selectChapter (0);
    EXPECT_TRUE (screens.requests.empty()) << "the first chapter has no picture";

    manual.selectChapter (deviceChapter);
    ASSERT_EQ (screens.requests.size(), 1u);
    EXPECT_EQ (screens.requests[0].id, "device");
    EXPECT_EQ (screens.requests[0].width, 1230);
    EXPECT_EQ (screens.requests[0].height, 780);
    EXPECT_EQ (screens.requests[0].labels, (juce::StringArray { "Enable Loopback (Level Monitor)", "Monitor Loopback" }));

    manual.selectChapter (0);
    manual.selectChapter (deviceChapter);
    EXPECT_EQ (screens.requests.size(), 1u) << "cached while the manual stays on screen";

    // The user goes to another screen and comes back: the picture is taken again.
    manual.setVisible (false);
    manual.setVisible (true);
    EXPECT_EQ (screens.requests.size(), 2u);
    EXPECT_TRUE (manual.getMissingCallouts().isEmpty());
}

TEST_F (ManualPanelTest, TheSameScreenWithOtherCalloutsIsTakenWithItsOwnLabels)
{
    install();
    screens.buttons["Play Reference Signal"] = { 20, 100, 200, 30 };
    screens.buttons["Start Mic Monitor"] = { 20, 300, 200, 30 };
    screens.buttons["Calibrate Mic"] = { 240, 300, 140, 30 };
    screens.buttons["Reset to Defaults"] = { 1000, 700, 180, 30 };

    const int screenChapter = chapterIndex (manual, "11. Reference Level");
    const int levelChapter = chapterIndex (manual, ko ("4. 레벨 기준 잡기"));
    ASSERT_GE (screenChapter, 0);
    ASSERT_GE (levelChapter, 0);

    manual.selectChapter (screenChapter);
    manual.selectChapter (levelChapter);
    ASSERT_EQ (screens.requests.size(), 2u);
    EXPECT_EQ (screens.requests[1].labels.size(), 4);
    const auto* shot = manual.findShot ("reflevel");
    ASSERT_NE (shot, nullptr);
    EXPECT_EQ (shot->areas.count ("Reset to Defaults"), 1u) << "chapter 4's fourth callout gets its mark";

    // Its badge sits on that button's corner in the picture.
    const auto image = page();
    EXPECT_GT (countOrange (image, { 0, 0, image.getWidth(), image.getHeight() }), 0);
}

TEST_F (ManualPanelTest, CalloutWithoutItsButtonIsLoggedAndNotMarked)
{
    install();
    screens.buttons["Monitor Loopback"] = { 400, 640, 150, 28 };   // the other label names nothing

    manual.selectChapter (deviceChapter);
    EXPECT_EQ (manual.getMissingCallouts(), juce::StringArray { "device: Enable Loopback (Level Monitor)" });

    // The picture starts under the lead; find it by its grey and check its corners.
    const auto image = page();
    int top = -1;
    for (int y = 0; y < image.getHeight() && top < 0; ++y)
        if (velq::test::near (image.getPixelAt (200, y), juce::Colour (0xff404040), 3))
            top = y;
    ASSERT_GT (top, 0);
    const float s = (float) std::min (image.getWidth() - 44, 1040) / 1230.0f;
    EXPECT_EQ (countOrange (image, { 0, top - 16, 60, 40 }), 0) << "no mark at the picture's origin";
    const int bx = 22 + (int) (400 * s), by = top + (int) (640 * s);
    EXPECT_GT (countOrange (image, { bx - 16, by - 16, 32, 32 }), 20) << "the found button is marked";
}

TEST_F (ManualPanelTest, WithoutPicturesThePlaceholderAndEveryLegendLineShow)
{
    manual.selectChapter (deviceChapter);   // no provider installed
    EXPECT_EQ (manual.findShot ("device"), nullptr);
    const auto image = page();
    int placeholderRows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        placeholderRows += velq::test::near (image.getPixelAt (300, y), juce::Colour (0xff2c2c2e), 2) ? 1 : 0;
    EXPECT_GT (placeholderRows, 300);
    // Two orange legend badges at x 34, none on the picture area.
    int legendBadges = 0;
    bool inBadge = false;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const bool orange = isOrange (image.getPixelAt (30, y));
        legendBadges += orange && ! inBadge ? 1 : 0;
        inBadge = orange;
    }
    EXPECT_EQ (legendBadges, 2);

    // Installed later: choosing the chapter again asks for the picture.
    install();
    manual.selectChapter (deviceChapter);
    EXPECT_EQ (screens.requests.size(), 1u);
    ASSERT_NE (manual.findShot ("device"), nullptr);
}

//==============================================================================
// The manual inside the real shell: every callout finds its button on every screen
// that is built, and the manual shows a live picture.
namespace
{
struct ManualInTheShell : ::testing::Test
{
    // Settings of its own, so the user's calibration setting is never read or changed.
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    MainComponent main { calibration };
    ManualPanel* manual = dynamic_cast<ManualPanel*> (main.findPanel ("manual"));
};
}

TEST_F (ManualInTheShell, EveryCalloutFindsItsButtonOnTheRealScreens)
{
    ASSERT_NE (manual, nullptr);

    int checkedScreens = 0;
    juce::StringArray notBuilt;
    for (const auto& chapter : manual->getChapters())
        for (const auto& block : chapter.blocks)
        {
            if (block.kind != ManualPanel::screenshot)
                continue;
            if (main.findPanel (block.panelId) == nullptr)
            {
                notBuilt.addIfNotAlreadyThere (block.panelId);
                continue;
            }
            SCOPED_TRACE (chapter.title + " / " + block.panelId);
            juce::StringArray labels;
            for (const auto& c : block.callouts)
                labels.add (c.first);
            const auto shot = main.snapshotPanel (block.panelId, 1230, 780, labels);
            ASSERT_TRUE (shot.image.isValid());
            for (const auto& label : labels)
            {
                const auto it = shot.areas.find (label);
                ASSERT_NE (it, shot.areas.end()) << label;
                EXPECT_FALSE (it->second.isEmpty()) << label;
                EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1230, 780).contains (it->second)) << label;
            }
            ++checkedScreens;
        }
    EXPECT_GE (checkedScreens, 16);
    if (! notBuilt.isEmpty())
        std::cout << "[ note ] screens not built here, callouts unchecked: " << notBuilt.joinIntoString (", ") << std::endl;
}

TEST_F (ManualInTheShell, ShowsAChapterWithALivePicture)
{
    ASSERT_NE (manual, nullptr);

    main.showPanel ("manual");
    EXPECT_EQ (main.getCurrentPanel(), manual);
    manual->getTocButton (7)->triggerClick();
    velq::test::runPendingMessages();

    const auto* shot = manual->findShot ("device");
    ASSERT_NE (shot, nullptr);
    ASSERT_TRUE (shot->image.isValid());
    EXPECT_EQ (shot->image.getWidth(), 1230);
    EXPECT_EQ (shot->image.getHeight(), 780);
    EXPECT_EQ (shot->areas.size(), 2u);
    EXPECT_TRUE (manual->getMissingCallouts().isEmpty());
    EXPECT_FALSE (main.findPanel ("device")->isVisible()) << "the pictured screen stays hidden";

    const auto image = velq::test::render (main);
    int orange = 0;
    const auto area = main.getPanelArea();
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX() + 258; x < area.getRight(); x += 2)
            orange += isOrange (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (orange, 50) << "marks and badges on the live picture";
}

TEST_F (ManualInTheShell, PicturesShowTheDocumentedModeAndLeaveTheUsersModeAlone)
{
    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    RTAPanelProbe probe (*rta);

    // The user measured a transfer function last: "Average" and "Calibrate" are hidden there.
    probe.modeBox().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (rta->isTransferMode());
    const juce::StringArray labels { "Play", "Peak Hold", "Average", "Calibrate" };

    const auto shot = main.snapshotPanel ("rta", 1230, 780, labels);
    ASSERT_TRUE (shot.image.isValid());
    for (const auto& label : labels)
    {
        const auto it = shot.areas.find (label);
        ASSERT_NE (it, shot.areas.end()) << label << " has no button on the picture";
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1230, 780).contains (it->second)) << label;
    }

    // The screen itself is still in the user's mode, with its layout.
    EXPECT_TRUE (rta->isTransferMode());
    EXPECT_EQ (probe.modeBox().getSelectedId(), 2);
    const auto again = main.snapshotPanel ("rta", 1230, 780, labels);
    EXPECT_EQ (again.areas.size(), labels.size());
    EXPECT_TRUE (rta->isTransferMode());
}

namespace
{
/** Everything under root as the user sees it: each component shown or not and its place (a
    scrolled list's content moves), each button's text, toggle and enabled state and colour. */
juce::StringArray screenLooks (juce::Component& root)
{
    juce::StringArray looks;
    for (auto* child : root.getChildren())
    {
        auto look = juce::String ((int) child->isVisible()) + "|" + child->getBounds().toString();
        if (auto* b = dynamic_cast<juce::Button*> (child))
            look << "|" << b->getButtonText() << "|" << (int) b->getToggleState() << (int) b->isEnabled() << "|"
                 << b->findColour (juce::TextButton::buttonColourId).toString();
        looks.add (look);
        looks.addArray (screenLooks (*child));
    }
    return looks;
}
} // namespace

// The user left screens measuring, playing, switched on, calibrated or with a long list, where a
// button the manual explains carries another text, is hidden or lies out of sight. Every
// chapter's picture still shows each button its callouts point at, and afterwards the screen is
// as the user left it: its buttons, its scrolling, its measurement and the engine's playback.
TEST_F (ManualInTheShell, EveryPictureShowsItsCalloutsWhateverStateTheUserLeftTheScreenIn)
{
    ASSERT_NE (manual, nullptr);
    auto* rta = dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    // Every channel on, so that the crossover screen opens.
    velq::test::click (dynamic_cast<ChannelsPanel&> (*main.findPanel ("channels")).getAllOnButton());

    // What the user pressed on a screen, in order; some screens need more than a press.
    struct UserState { const char* panelId; std::vector<const char*> presses; std::function<void()> also; };
    const UserState userStates[] = {
        { "device", { "Enable Loopback (Level Monitor)", "Monitor Loopback" }, {} },
        { "xover", { "Preview" }, {} },
        { "reflevel", { "Play Reference Signal", "Start Mic Monitor" }, {} },
        { "levelmatch", { "Start Mic" }, {} },
        { "pinknoise", { "Start" }, {} },
        { "soundmeter", { "Stop" }, {} },
        { "spl", { "Start" }, {} },
        { "liveeq", { "EQ: OFF", "Auto EQ", "Play" }, {} },
        { "acoustics", { "Start" }, {} },
        { "thd", { "Start" }, {} },
        { "impedance", { "Measure" }, {} },
        { "distortion", { "Start Sweep" }, {} },
        { "sweep", {}, {} },   // every channel on: "All ON" lies under the last one, out of sight
        { "rta", { "Play" }, [&] { main.passCalibration (3.5f, true); } },
        { "rta", {}, [&] { RTAPanelProbe (*rta).modeBox().setSelectedId (2, juce::sendNotificationSync);
                           velq::test::click (*findButtonByText (*rta, "Play")); } },
    };

    std::map<juce::String, std::vector<ManualPanel::Callout>> calloutsOf;
    for (const auto& chapter : manual->getChapters())
        for (const auto& block : chapter.blocks)
            if (block.kind == ManualPanel::screenshot)
                calloutsOf[block.panelId] = block.callouts;

    for (const auto& state : userStates)
    {
        SCOPED_TRACE (state.panelId);
        ASSERT_EQ (calloutsOf.count (state.panelId), 1u);
        juce::StringArray labels;
        for (const auto& c : calloutsOf[state.panelId])
            labels.add (c.first);

        main.showPanel (state.panelId);
        auto* panel = main.findPanel (state.panelId);
        ASSERT_NE (panel, nullptr);
        for (const auto* text : state.presses)
        {
            auto* button = findShownButtonByText (*panel, juce::String::fromUTF8 (text));
            ASSERT_NE (button, nullptr) << text;
            velq::test::click (*button);
        }
        if (state.also)
            state.also();
        velq::test::runPendingMessages();

        // The state matters: the live screen lacks at least one button the chapter explains,
        // shows it greyed out or scrolled out of sight.
        int shownOnScreen = 0;
        for (const auto& label : labels)
            if (auto* b = findShownButtonByText (*panel, label))
                shownOnScreen += b->isEnabled() && shownPartOf (*panel, *b) == panel->getLocalArea (b->getParentComponent(), b->getBounds())
                                     ? 1 : 0;
        EXPECT_LT (shownOnScreen, labels.size()) << "this state hides no callout";

        const auto before = screenLooks (*panel);
        const bool playing = main.getAudioEngine().isPlaying();
        const auto shot = main.snapshotPanel (state.panelId, 1230, 780, labels);
        ASSERT_TRUE (shot.image.isValid());
        for (const auto& label : labels)
        {
            const auto it = shot.areas.find (label);
            ASSERT_NE (it, shot.areas.end()) << label << " has no button on the picture";
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1230, 780).contains (it->second)) << label;
        }
        EXPECT_EQ (screenLooks (*panel).joinIntoString ("\n"), before.joinIntoString ("\n"));
        EXPECT_EQ (main.getAudioEngine().isPlaying(), playing);
        EXPECT_TRUE (panel->isVisible());
    }

    // Leaving a screen stops it but keeps what was switched on or stopped there: the manual,
    // opened afterwards, finds every button on every chapter's picture.
    main.showPanel ("manual");
    EXPECT_FALSE (main.getAudioEngine().isPlaying());
    for (int i = 0; i < (int) manual->getChapters().size(); ++i)
    {
        manual->getTocButton (i)->triggerClick();
        velq::test::runPendingMessages();
        EXPECT_TRUE (manual->getMissingCallouts().isEmpty())
            << manual->getChapters()[(size_t) i].title << ": " << manual->getMissingCallouts().joinIntoString (", ");
    }
}
