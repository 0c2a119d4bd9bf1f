#include <gtest/gtest.h>

#include "app/MessageBoxLook.h"
#include "app/SplashScreen.h"
#include "app/VelqApplication.h"
#include "guide/ModeSelectDialog.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"

#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <vector>

// Last: the X headers define short macros (None, Status, ...).
#include <X11/Xlib.h>

namespace
{
/** A second client of the display that watches the top-level windows come, change and go, and
    moves them, as a window manager does. Xlib is the one the framework has loaded. */
class TopLevelWatch
{
public:
    TopLevelWatch()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (x11 == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (defaultRoot, "XDefaultRootWindow");
        load (selectInput, "XSelectInput");
        load (sync, "XSync");
        load (pending, "XPending");
        load (nextEvent, "XNextEvent");
        load (moveWindow, "XMoveWindow");
        if (openDisplay == nullptr || closeDisplay == nullptr || defaultRoot == nullptr || selectInput == nullptr
            || sync == nullptr || pending == nullptr || nextEvent == nullptr || moveWindow == nullptr)
            return;
        display = openDisplay (nullptr);
        if (display == nullptr)
            return;
        selectInput (display, defaultRoot (display), SubstructureNotifyMask);
        sync (display, False);
    }

    ~TopLevelWatch()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool isWatching() const noexcept { return display != nullptr; }

    /** Reads what the server has reported so far. */
    void read()
    {
        while (pending (display) > 0)
        {
            XEvent e;
            nextEvent (display, &e);
            if (e.type == CreateNotify)
                created.push_back (e.xcreatewindow.window);
            else if (e.type == DestroyNotify)
                destroyed.push_back (e.xdestroywindow.window);
            else if (e.type == ConfigureNotify)
                configures[e.xconfigure.window].push_back ({ e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height });
        }
    }

    /** Moves a window and waits until the server has done so. */
    void move (::Window window, juce::Point<int> to)
    {
        moveWindow (display, window, to.x, to.y);
        sync (display, False);
    }

    std::vector<::Window> created, destroyed;
    std::map<::Window, std::vector<juce::Rectangle<int>>> configures;

private:
    template <typename Function>
    void load (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (dlsym (x11, name));
    }

    void* x11 = nullptr;
    ::Display* display = nullptr;
    ::Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (::Display*) = nullptr;
    ::Window (*defaultRoot) (::Display*) = nullptr;
    int (*selectInput) (::Display*, ::Window, long) = nullptr;
    int (*sync) (::Display*, int) = nullptr;
    int (*pending) (::Display*) = nullptr;
    int (*nextEvent) (::Display*, XEvent*) = nullptr;
    int (*moveWindow) (::Display*, ::Window, int, int) = nullptr;
};
} // namespace

// A window manager may apply the sizes and places a new window was given in another order than
// they were asked for, or apply an early one again once it has framed the window: the main
// window once came up at its content's full 1440 x 900, off a 1280 x 720 display, and the mode
// chooser at 0,0. So each window of the start is made as a system window once, at its place:
// the window system never hears of another size or place of it, and no system window is made
// and dropped on the way.
TEST (WindowPlacement, EachStartWindowIsMadeOnceAtItsPlace_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();

    const struct
    {
        const char* what;
        std::function<juce::Component*()> open;
    } cases[] = {
        { "the splash", [] { return new SplashScreen (true); } },
        { "the mode chooser", [] { return ModeSelectDialog::open ([] (bool) {}, true); } },
        { "the main window", [] { return new VelqApplication::MainWindow ("Velq - Tessvane", false, true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TopLevelWatch watch;
        ASSERT_TRUE (watch.isWatching()) << "no second connection to the display";

        juce::Component::SafePointer<juce::Component> window (c.open());
        ASSERT_NE (window, nullptr);
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr) << "not on the desktop";
        const auto handle = (::Window) peer->getNativeHandle();
        const auto placed = peer->getBounds();

        // The server reports the window at its place once it has handled the framework's requests.
        const auto reportedAtPlace = [&]
        {
            watch.read();
            const auto& seen = watch.configures[handle];
            return ! seen.empty() && seen.back() == placed;
        };
        EXPECT_TRUE (velq::test::pollUntil (reportedAtPlace, velq::test::hungAfterSeconds, [] { velq::test::runPendingMessages(); }))
            << "never reported at " << placed.toString();

        for (const auto& r : watch.configures[handle])
            EXPECT_EQ (r, placed) << "the window system was given another size or place first";
        for (auto w : watch.destroyed)
            EXPECT_EQ (std::count (watch.created.begin(), watch.created.end(), w), 0)
                << "a system window was made and dropped while the window was set up";

        delete window.getComponent();
        velq::test::runPendingMessages();
    }
}

// The user cannot move the mode chooser. Put elsewhere by the window system (a window manager
// applying a stale place once left it at 0,0), it goes back to where it was placed.
TEST (WindowPlacement, TheModeChooserGoesBackToItsPlace_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    TopLevelWatch windowManager;
    ASSERT_TRUE (windowManager.isWatching()) << "no second connection to the display";

    juce::Component::SafePointer<juce::Component> chooser (ModeSelectDialog::open ([] (bool) {}, true));
    ASSERT_NE (chooser, nullptr);
    const auto placed = chooser->getScreenBounds();
    const auto handle = (::Window) chooser->getPeer()->getNativeHandle();
    const auto shownAt = [&] (juce::Rectangle<int> where)
    {
        return velq::test::pollUntil ([&] { return chooser != nullptr && chooser->getScreenBounds() == where; }, velq::test::hungAfterSeconds,
                                      [] { velq::test::runPendingMessages(); });
    };
    ASSERT_TRUE (shownAt (placed));

    // What the server does with the window from here on, as the window manager sees it.
    windowManager.read();
    windowManager.configures.clear();
    windowManager.move (handle, { 0, 0 });
    const auto backInPlace = [&]
    {
        windowManager.read();
        const auto& seen = windowManager.configures[handle];
        return seen.size() >= 2 && seen.front().getPosition().isOrigin() && seen.back() == placed;
    };
    EXPECT_TRUE (velq::test::pollUntil (backInPlace, velq::test::hungAfterSeconds, [] { velq::test::runPendingMessages(); }))
        << "left at " << (chooser != nullptr ? chooser->getScreenBounds().toString() : juce::String ("(gone)"))
        << ", placed at " << placed.toString();
    delete chooser.getComponent();
    velq::test::runPendingMessages();
}

namespace
{
/** The message box on the desktop, if one is. */
MessageBoxLook::Box* shownBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<MessageBoxLook::Box*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

/** A press or release on the box, as the pointer would give it. */
juce::MouseEvent pointerOn (juce::Component& box)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &box, &box, now, { 20.0f, 20.0f }, now, 1, false };
}
} // namespace

// A message box put elsewhere by the window system (a window manager applying a stale place
// once left the quit question at 0,0 over the sidebar) goes back to where it was shown; one the
// user drags stays where it is dropped, and goes back there.
TEST (WindowPlacement, AMessageBoxGoesBackToItsPlaceAndStaysWhereTheUserDropsIt_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    TopLevelWatch windowManager;
    ASSERT_TRUE (windowManager.isWatching()) << "no second connection to the display";

    MessageBoxLook::ask (juce::MessageBoxIconType::WarningIcon, "A question", "Some text", { "Yes", "No" }, 1, nullptr);
    juce::Component::SafePointer<juce::Component> box (shownBox());
    ASSERT_NE (box, nullptr);
    const auto handle = (::Window) box->getPeer()->getNativeHandle();
    const auto reportedAt = [&] (juce::Rectangle<int> where)
    {
        return velq::test::pollUntil ([&]
        {
            windowManager.read();
            const auto& seen = windowManager.configures[handle];
            return box != nullptr && ! seen.empty() && seen.back() == where && box->getScreenBounds() == where;
        }, velq::test::hungAfterSeconds, [] { velq::test::runPendingMessages(); });
    };
    const auto shown = box->getScreenBounds();
    ASSERT_TRUE (reportedAt (shown));

    windowManager.configures.clear();
    windowManager.move (handle, { 0, 0 });
    EXPECT_TRUE (reportedAt (shown)) << "left at " << (box != nullptr ? box->getScreenBounds().toString() : juce::String ("(gone)"));
    EXPECT_TRUE (windowManager.configures[handle].front().getPosition().isOrigin()) << "the window system never moved it";

    // The user drags it: a move while the pointer holds it.
    const auto dropped = shown + juce::Point<int> (40, 30);
    box->mouseDown (pointerOn (*box));
    box->setTopLeftPosition (dropped.getPosition());
    box->mouseUp (pointerOn (*box));
    ASSERT_TRUE (reportedAt (dropped));
    windowManager.move (handle, { 0, 0 });
    EXPECT_TRUE (reportedAt (dropped)) << "left at " << (box != nullptr ? box->getScreenBounds().toString() : juce::String ("(gone)"));

    delete box.getComponent();
    velq::test::runPendingMessages();
}
