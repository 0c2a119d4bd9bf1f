#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/VelqApplication.h"
#include "support/GuiTestHelpers.h"

TEST (VelqApplication, NameVersionAndSingleInstance)
{
    VelqApplication app;
    EXPECT_EQ (app.getApplicationName(), "Velq - Tessvane");
    EXPECT_EQ (app.getApplicationVersion(), "0.3.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());
    EXPECT_EQ (app.getMainWindow(), nullptr) << "no main window before the mode is chosen";
}

TEST (MainWindow, TitleContentAndSizeLimits)
{
    VelqApplication::MainWindow window ("Velq - Tessvane", false, false);
    EXPECT_EQ (window.getName(), "Velq - Tessvane");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_NE (dynamic_cast<MainComponent*> (window.getContentComponent()), nullptr);
    EXPECT_EQ (window.getContentComponent()->getWidth(), 1440);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 900);
    EXPECT_TRUE (window.isVisible());

    const int flags = window.getDesktopWindowStyleFlags();
    for (int button : { juce::ComponentPeer::windowHasMinimiseButton, juce::ComponentPeer::windowHasMaximiseButton,
                        juce::ComponentPeer::windowHasCloseButton })
        EXPECT_NE (flags & button, 0);

    struct Case { juce::Rectangle<int> asked, got; };
    const Case cases[] = {
        { { 0, 0, 500, 400 },    { 0, 0, 1100, 700 } },
        { { 0, 0, 1440, 900 },   { 0, 0, 1440, 900 } },
        { { 0, 0, 5000, 3000 },  { 0, 0, 3840, 2160 } },
        { { 0, 0, 1099, 2161 },  { 0, 0, 1100, 2160 } },
    };
    for (const auto& c : cases)
    {
        window.setBoundsConstrained (c.asked);
        EXPECT_EQ (window.getBounds().withPosition (0, 0), c.got) << c.asked.toString();
    }
}

TEST (MainWindow, AutoChoiceStartsAutoModeOnTheFirstStepOnceTheLoopRuns)
{
    VelqApplication::MainWindow window ("Velq - Tessvane", true, false);
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    EXPECT_FALSE (main->isAutoMode()) << "started by a posted call, not in the constructor";

    velq::test::runPendingMessages();
    EXPECT_TRUE (main->isAutoMode());
    EXPECT_EQ (main->getAutoStep(), 0);
    ASSERT_NE (main->getAutoStatusBar(), nullptr);
    EXPECT_TRUE (main->getAutoStatusBar()->isVisible());
    EXPECT_EQ (main->getAutoStatusBar()->getStepLabel().getText(), juce::String::fromUTF8 ("단계 1 / 17  ·  필수"));

    VelqApplication::MainWindow manual ("Velq - Tessvane", false, false);
    velq::test::runPendingMessages();
    EXPECT_FALSE (dynamic_cast<MainComponent*> (manual.getContentComponent())->isAutoMode());
}

// A key the window itself receives (nothing in it has the focus) reaches its content: Escape
// closes the help card.
TEST (MainWindow, EscapeOnTheWindowClosesTheHelpCard)
{
    VelqApplication::MainWindow window ("Velq - Tessvane", false, false);
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    main->getHelpButton().triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (main->isMenuInfoShown());
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main->isMenuInfoShown());
}
