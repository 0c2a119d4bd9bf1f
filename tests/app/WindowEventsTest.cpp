#include <gtest/gtest.h>

#include "app/WindowEvents.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"

namespace
{
/** A window that notes every area it was asked to paint. */
struct Canvas : juce::Component
{
    juce::RectangleList<int> painted;

    void paint (juce::Graphics& g) override
    {
        painted.add (g.getClipBounds());
        g.fillAll (juce::Colours::black);
    }
};

juce::Component* otherWindowShowing (const juce::Component& except)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &except && c->isShowing())
            return c;
    return nullptr;
}

using velq::test::runLoopUntil;

/** A drop-down's menu over a window, an item chosen with the keys: the window must redraw
    what the menu covered. The framework waits for the X server as it destroys the menu's
    window, and the server's notices that the window below is exposed are read during that
    wait; only the watch hands them on, since no other event comes to wake the loop. */
void chooseFromMenuOver (Canvas& canvas, int& result)
{
    juce::PopupMenu menu;
    menu.addItem (1, "First");
    menu.addItem (2, "Second");
    const auto origin = canvas.getScreenPosition() + juce::Point<int> (60, 40);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ origin.x, origin.y, 1, 1 }),
                        [&result] (int chosen) { result = chosen; });

    juce::Component::SafePointer<juce::Component> menuWindow;
    ASSERT_TRUE (runLoopUntil ([&] { return (menuWindow = otherWindowShowing (canvas)) != nullptr; }));
    // With a menu open the watch looks every few milliseconds.
    EXPECT_TRUE (runLoopUntil ([] { return windowEventWatchIntervalMs() <= 10; }));
    // The menu's window is mapped and drawn before it is used.
    runLoopUntil ([] { return false; }, 0.3);
    ASSERT_NE (menuWindow, nullptr) << "the menu closed by itself";
    const auto covered = canvas.getLocalArea (nullptr, menuWindow->getScreenBounds()).getIntersection (canvas.getLocalBounds());
    ASSERT_FALSE (covered.isEmpty());

    canvas.painted.clear();
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    const bool redrawn = runLoopUntil ([&] { return result != 0 && canvas.painted.containsRectangle (covered); }, 3.0);
    EXPECT_EQ (result, 1);
    EXPECT_TRUE (redrawn) << "the area the menu covered (" << covered.toString() << ") was not redrawn; redrawn: "
                          << canvas.painted.getBounds().toString();
}
} // namespace

TEST (WindowEvents, AreaUnderAClosedMenuIsRedrawnAtOnce_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    watchWaitingWindowEvents();

    Canvas canvas;
    canvas.setOpaque (true);
    canvas.setBounds (100, 100, 500, 400);
    canvas.addToDesktop (0);
    canvas.setVisible (true);
    ASSERT_TRUE (runLoopUntil ([&] { return ! canvas.painted.isEmpty(); }));
    // A menu stays open only while the program is the active one.
    auto* peer = canvas.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (velq::test::waitUntil ([&] { return peer->isFocused(); }, [&]
    {
        peer->grabFocus();
        velq::test::runPendingMessages();
    })) << "the window never got the display's focus";

    // Twice: the second menu opens over a window the first one has already left.
    for (int round = 0; round < 2; ++round)
    {
        int result = 0;
        chooseFromMenuOver (canvas, result);
    }
    canvas.removeFromDesktop();
    // Once windows stop coming and going it rests again: an idle program wakes rarely.
    EXPECT_TRUE (runLoopUntil ([] { return windowEventWatchIntervalMs() >= 100; }));
}

// A window with nothing to paint lets its repaint timer stop once the framework has freed its
// paint buffer (3 s unused); a repaint asked for after that still reaches the screen.
TEST (WindowEvents, AWindowLeftIdleRepaintsWhenAsked_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();

    Canvas canvas;
    canvas.setOpaque (true);
    canvas.setBounds (100, 100, 300, 200);
    canvas.addToDesktop (0);
    canvas.setVisible (true);
    ASSERT_TRUE (runLoopUntil ([&] { return ! canvas.painted.isEmpty(); }));

    for (int round = 0; round < 2; ++round)
    {
        runLoopUntil ([] { return false; }, 3.5);   // idle past the buffer's 3 s
        canvas.painted.clear();
        const juce::Rectangle<int> area (10 + 40 * round, 10, 50, 40);
        canvas.repaint (area);
        EXPECT_TRUE (runLoopUntil ([&] { return canvas.painted.containsRectangle (area); }))
            << "round " << round << ": not repainted";
    }
    canvas.removeFromDesktop();
}

// The framework asks the X server for the pointer ten times a second while anything listens to
// the mouse on the whole desktop. Its text boxes did so from their making to their end (the
// program's whole life), though only a box whose outside clicks dismiss a virtual keyboard
// reads what it hears.
TEST (WindowEvents, TextBoxesLeaveTheDesktopsMouseAlone)
{
    // The desktop's own timer is what polls the pointer.
    const auto desktopPolls = [] { return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning(); };
    ASSERT_FALSE (desktopPolls()) << "something else listens to the whole desktop";
    {
        juce::TextEditor box;
        EXPECT_FALSE (desktopPolls());
        box.setClicksOutsideDismissVirtualKeyboard (true);
        EXPECT_TRUE (desktopPolls()) << "a box that reads the clicks outside it listens";
        box.setClicksOutsideDismissVirtualKeyboard (false);
        EXPECT_FALSE (desktopPolls());
        box.setClicksOutsideDismissVirtualKeyboard (true);
    }
    EXPECT_FALSE (desktopPolls()) << "a box that is gone listens no more";
}
