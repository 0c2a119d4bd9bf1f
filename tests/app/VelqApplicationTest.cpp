#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/VelqApplication.h"
#include "session/SessionPanel.h"
#include "support/GuiTestHelpers.h"

#include <optional>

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

// Closing the window (close button, Alt+F4, the window manager's request) over work not yet
// saved asks first; nothing unsaved, it quits at once. The rule is the one a session load
// asks by: typed job texts count, as measured channels do.
TEST (MainWindow, CloseAsksFirstOnlyOverUnsavedWork)
{
    using A = QuitGuard::Answer;
    struct Case { const char* what; const char* jobTitle; std::optional<A> answer; int asked, quits; const char* panelAfter; };
    const Case cases[] = {
        { "nothing unsaved",             "",        std::nullopt, 0, 1, "device" },
        { "typed title, quit anyway",    "Sonata",  A::quit,      1, 1, "device" },
        { "typed title, cancel",         "Sonata",  A::stay,      1, 0, "device" },
        { "typed title, save first",     "Sonata",  A::save,      1, 0, "session" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelqApplication::MainWindow window ("Velq - Tessvane", false, false);
        auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
        ASSERT_NE (main, nullptr);
        auto* session = dynamic_cast<SessionPanel*> (main->findPanel ("session"));
        ASSERT_NE (session, nullptr);
        session->getTitleEditor().setText (c.jobTitle, false);

        int asked = 0, quits = 0;
        std::function<void (A)> pending;
        auto& guard = window.getQuitGuard();
        guard.ask = [&] (std::function<void (A)> answer) { ++asked; pending = std::move (answer); return true; };
        guard.quit = [&] { ++quits; };

        window.closeButtonPressed();
        if (c.answer.has_value())
        {
            ASSERT_TRUE (pending != nullptr);
            EXPECT_EQ (quits, 0) << "asked, not quit";
            pending (*c.answer);
        }
        EXPECT_EQ (asked, c.asked);
        EXPECT_EQ (quits, c.quits);
        EXPECT_EQ (main->getCurrentPanelId(), c.panelAfter);
        EXPECT_EQ (window.getContentComponent(), main) << "the window and its work stay until the program ends";
    }
}
