#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/VelqApplication.h"
#include "session/SessionPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"

namespace
{
using velq::test::runLoopUntil;

/** A window of the program's on the display other than the main one (a list's, a call-out's). */
juce::Component* popupShowing (const juce::Component& main)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &main && c->isShowing() && dynamic_cast<juce::AlertWindow*> (c) == nullptr)
            return c;
    return nullptr;
}

juce::ComboBox* boxShowing (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getText() == text && box->isShowing())
            return box;
        if (auto* found = boxShowing (*child, text))
            return found;
    }
    return nullptr;
}

/** The main window on the display, holding its focus: a list stays open only while the
    program is the active one. Made after velq::test::tolerateXErrors(). */
struct MainOnDisplay
{
    MainOnDisplay()
    {
        main = dynamic_cast<MainComponent*> (window.getContentComponent());
        ok = main != nullptr && runLoopUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; })
          && velq::test::waitUntil ([&] { return window.getPeer()->isFocused(); }, [&]
             {
                 window.getPeer()->grabFocus();
                 velq::test::runPendingMessages();
             });
    }
    ~MainOnDisplay()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runLoopUntil ([&] { return popupShowing (window) == nullptr; });
    }

    /** Opens the Oscilloscope's CH1 list. */
    juce::ComboBox* openScopeList()
    {
        main->showPanel ("scope");
        auto* box = boxShowing (*main, "0.50 V");
        if (box == nullptr)
            return nullptr;
        box->showPopup();
        const bool open = runLoopUntil ([&] { return box->isPopupActive() && popupShowing (window) != nullptr; });
        return open ? box : nullptr;
    }

    VelqApplication::MainWindow window { "Velq - Tessvane", false, true };
    MainComponent* main = nullptr;
    bool ok = false;
};
} // namespace

// A screen switch closes what the screen left has open over the window: a drop-down's list (the
// Oscilloscope's CH1 "0.50 V") or a call-out box. Nothing of it floats over the next screen.
TEST (ScreenSwitch, ClosesTheListsOfTheScreenLeft_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    MainOnDisplay d;
    ASSERT_TRUE (d.ok) << "the main window never showed with the focus";

    const struct
    {
        const char* what;
        std::function<bool (MainOnDisplay&)> open;
    } cases[] = {
        { "a drop-down's list", [] (MainOnDisplay& m) { return m.openScopeList() != nullptr; } },
        { "a call-out box", [] (MainOnDisplay& m)
          {
              m.main->showPanel ("sweep");
              auto content = std::make_unique<juce::Label> (juce::String(), "swatch");
              content->setSize (120, 40);
              juce::CallOutBox::launchAsynchronously (std::move (content), m.main->getScreenBounds().withSizeKeepingCentre (10, 10), nullptr);
              return runLoopUntil ([&] { return popupShowing (m.window) != nullptr; });
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.open (d)) << "it did not open";
        d.main->showPanel ("session");
        EXPECT_TRUE (runLoopUntil ([&] { return popupShowing (d.window) == nullptr; }, 3.0)) << "it stays over Save & Report";
    }

    // Showing the screen that is already shown is no switch: its list stays.
    auto* box = d.openScopeList();
    ASSERT_NE (box, nullptr);
    d.main->showPanel ("scope");
    runLoopUntil ([] { return false; }, 0.3);
    EXPECT_TRUE (box->isPopupActive());
}

// A close request (the window manager's, as Alt+F4 sends it) while a list is open still asks
// the quit question over unsaved work, and the list does not stay over the question.
TEST (ScreenSwitch, ACloseRequestWithAListOpenAsks_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    MainOnDisplay d;
    ASSERT_TRUE (d.ok) << "the main window never showed with the focus";
    auto* session = dynamic_cast<SessionPanel*> (d.main->findPanel ("session"));
    ASSERT_NE (session, nullptr);
    session->getTitleEditor().setText ("Sonata", false);
    int quits = 0;
    d.window.getQuitGuard().quit = [&] { ++quits; };

    auto* box = d.openScopeList();
    ASSERT_NE (box, nullptr);
    d.window.getPeer()->handleUserClosingWindow();
    juce::Component::SafePointer<juce::AlertWindow> question;
    ASSERT_TRUE (runLoopUntil ([&] { return (question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }))
        << "no question";
    EXPECT_TRUE (runLoopUntil ([&] { return popupShowing (d.window) == nullptr; }, 3.0)) << "the list stays over the question";
    EXPECT_EQ (quits, 0);
    question->exitModalState (0);   // 취소, the last button
    ASSERT_TRUE (runLoopUntil ([&] { return question == nullptr; }));
    EXPECT_EQ (quits, 0);
}
