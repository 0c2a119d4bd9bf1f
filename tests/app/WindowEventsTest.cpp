#include <gtest/gtest.h>

// The framework's X11 classes (after gtest, whose names the X headers' macros would take): the
// tests below speak to the X server as a window manager does.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/QuitGuard.h"
#include "app/VelqApplication.h"
#include "app/WindowEvents.h"
#include "app/UiHelpers.h"
#include "session/FileActions.h"
#include "session/ReportPreview.h"
#include "session/SessionPanel.h"
#include "tests/session/SessionTestData.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"
#include "support/StartedProgram.h"

#include <algorithm>
#include <dlfcn.h>
#include <optional>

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

/** Puts the window on the display with these style flags and waits until it has painted and
    holds the display's focus: a menu stays open only while the program is the active one. */
void showWithFocus (Canvas& canvas, int styleFlags)
{
    canvas.setOpaque (true);
    canvas.setBounds (100, 100, 500, 400);
    canvas.addToDesktop (styleFlags);
    canvas.setVisible (true);
    ASSERT_TRUE (runLoopUntil ([&] { return ! canvas.painted.isEmpty(); }));
    auto* peer = canvas.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (velq::test::waitUntil ([&] { return peer->isFocused(); }, [&]
    {
        peer->grabFocus();
        velq::test::runPendingMessages();
    })) << "the window never got the display's focus";
}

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
    showWithFocus (canvas, 0);
    if (testing::Test::HasFatalFailure())
        return;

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

namespace
{
/** The framework's own connection to the X server. */
::Display* xDisplay() { return juce::XWindowSystem::getInstance()->getDisplay(); }

/** Has the server handle every request sent so far, which puts the events they caused in the
    connection's queue, then handles those events as the program's loop does. */
void settleWindowEvents()
{
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (xDisplay(), False);
    }
    while (dispatchWaitingWindowEvents() > 0)
    {
    }
    velq::test::runPendingMessages();
}

/** The window's geometry as the server has it: its place on the root window and its size. */
juce::Rectangle<int> serverGeometry (::Window window)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    ::Window root = 0, child = 0;
    int wx = 0, wy = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    x->xGetGeometry (xDisplay(), window, &root, &wx, &wy, &width, &height, &border, &depth);
    x->xTranslateCoordinates (xDisplay(), window, root, 0, 0, &rootX, &rootY, &child);
    return { rootX, rootY, (int) width, (int) height };
}

/** What a window manager sends a client whose window it did not move or resize (ICCCM 4.1.5),
    as it does when it activates the window: a configure notice with the geometry unchanged. */
void sendUnchangedConfigure (::Window window)
{
    const auto at = serverGeometry (window);
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.send_event = True;
    event.xconfigure.display = xDisplay();
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = at.getX();
    event.xconfigure.y = at.getY();
    event.xconfigure.width = at.getWidth();
    event.xconfigure.height = at.getHeight();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSendEvent (xDisplay(), window, False, StructureNotifyMask, &event);
}

void moveResize (::Window window, juce::Rectangle<int> to)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xMoveResizeWindow (xDisplay(), window, to.getX(), to.getY(),
                                                        (unsigned int) to.getWidth(), (unsigned int) to.getHeight());
}
} // namespace

// A window manager answers the activation every click asks for with a configure notice that
// changes nothing; when it came after the click had opened a drop-down's list, the list closed
// before it showed. Only a real move or resize of the window (its title bar dragged) closes it.
TEST (WindowEvents, ADropDownsListClosesOnlyWhenItsWindowMovesOrResizes_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    watchWaitingWindowEvents();

    Canvas canvas;
    juce::ComboBox box;
    box.addItemList ({ "Out: All", "Out: 1", "Out: 2" }, 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (20, 20, 120, 24);
    canvas.addAndMakeVisible (box);
    showWithFocus (canvas, juce::ComponentPeer::windowHasTitleBar);
    if (HasFatalFailure())
        return;
    const auto window = (::Window) canvas.getPeer()->getNativeHandle();

    const struct
    {
        const char* what;
        std::function<void()> configure;
        bool listStays;
    } cases[] = {
        { "a configure notice with the geometry unchanged", [&] { sendUnchangedConfigure (window); }, true },
        { "the window moved", [&] { moveResize (window, serverGeometry (window).translated (40, 30)); }, false },
        { "the window resized", [&] { moveResize (window, serverGeometry (window).withSizeKeepingCentre (560, 440)); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        box.showPopup();
        ASSERT_TRUE (runLoopUntil ([&] { return otherWindowShowing (canvas) != nullptr; })) << "the list did not open";
        settleWindowEvents();
        ASSERT_TRUE (box.isPopupActive()) << "the list closed before anything happened";

        c.configure();
        if (c.listStays)
        {
            settleWindowEvents();
            EXPECT_TRUE (box.isPopupActive()) << "the list closed";
            EXPECT_NE (otherWindowShowing (canvas), nullptr) << "the list's window went";
            // Closed as Escape closes it; the box hears of it once the loop runs.
            juce::PopupMenu::dismissAllActiveMenus();
        }
        ASSERT_TRUE (runLoopUntil ([&] { return ! box.isPopupActive(); }))
            << (c.listStays ? "the list did not close when dismissed" : "the list stayed open");
        ASSERT_TRUE (runLoopUntil ([&] { return otherWindowShowing (canvas) == nullptr; })) << "the list's window stayed";
        EXPECT_EQ (box.getSelectedId(), 1) << "closing the list picked an item";
    }
    canvas.removeFromDesktop();
}

// Task bars and window tools (wmctrl -c "title") find a window by its EWMH name, which the
// framework left unset: only the older WM_NAME carried the title.
TEST (WindowEvents, AWindowsTitleIsItsEwmhName_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();

    const auto readUtf8 = [] (::Window window, const char* property) -> juce::String
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (xDisplay(), property);
        if (atom == None)
            return "(no such atom)";
        juce::XWindowSystemUtilities::GetXProperty prop (xDisplay(), window, atom, 0, 1024, false,
                                                        juce::XWindowSystem::getInstance()->getAtoms().utf8String);
        if (! prop.success || prop.actualFormat != 8 || prop.data == nullptr)
            return "(not set as UTF8_STRING)";
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (prop.data), (int) prop.numItems);
    };

    juce::Component window;
    window.setBounds (100, 100, 300, 200);
    for (const auto& title : { juce::String ("Velq - Tessvane"), juce::String::fromUTF8 ("프로그램 종료") })
    {
        SCOPED_TRACE (title);
        // A window on the desktop takes a new name as its title at once.
        window.setName (title);
        if (! window.isOnDesktop())
            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        settleWindowEvents();
        const auto handle = (::Window) window.getPeer()->getNativeHandle();
        EXPECT_EQ (readUtf8 (handle, "_NET_WM_NAME"), title);
        EXPECT_EQ (readUtf8 (handle, "_NET_WM_ICON_NAME"), title);
    }
    window.removeFromDesktop();
}

namespace
{
/** The window a window is marked as belonging to (WM_TRANSIENT_FOR), 0 when none. */
::Window transientFor (::Window window)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::XWindowSystemUtilities::GetXProperty prop (xDisplay(), window, XA_WM_TRANSIENT_FOR, 0, 1, false, XA_WINDOW);
    if (! prop.success || prop.actualType != XA_WINDOW || prop.actualFormat != 32 || prop.numItems != 1 || prop.data == nullptr)
        return 0;
    return *reinterpret_cast<const ::Window*> (prop.data);
}

::Window systemWindowOf (const juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
}

/** The message box open now (the modal one), or null. */
juce::AlertWindow* openBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}
} // namespace

// A question the program asks over its main window belongs to that window, as a window manager
// expects of a dialog: marked transient for it before it is shown, so that activating the main
// window (a task bar click, Alt-Tab) leaves the question above it rather than hidden behind a
// window that no longer answers. Also a question shown over another message belongs to the
// main window, which outlives that message.
TEST (WindowEvents, AQuestionBelongsToTheMainWindow_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    const auto ko = [] (const char* t) { return juce::String::fromUTF8 (t); };
    VelqApplication::MainWindow main ("Velq - Tessvane", false, true);
    ASSERT_TRUE (runLoopUntil ([&] { return main.isShowing() && main.getPeer() != nullptr; }));
    const auto mainWindow = systemWindowOf (main);
    ASSERT_NE (mainWindow, 0u);
    FileActions files;

    const struct
    {
        const char* what;
        std::function<void()> ask;
        bool overAnotherMessage;
    } cases[] = {
        { "the quit question", [] { QuitGuard::showQuestion ({ {}, { juce::String::fromUTF8 ("왜율 측정 결과") }, true }, [] (QuitGuard::Answer) {}); }, false },
        { "the overwrite question", [&] { files.askOverwrite (juce::File ("/tmp/job.velq"), [] (bool) {}); }, false },
        { "a message of the framework's", [&] { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, ko ("AUTO 모드 완료"), ko ("모든 단계를 통과했습니다."), "OK"); }, false },
        { "the quit question over another message", [] { QuitGuard::showQuestion ({ { juce::String::fromUTF8 ("메모") }, {}, false }, [] (QuitGuard::Answer) {}); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component::SafePointer<juce::AlertWindow> first;
        if (c.overAnotherMessage)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, ko ("채널 선택 필요"), ko ("선택된 채널이 없습니다."), "OK");
            first = openBox();
            ASSERT_NE (first, nullptr);
        }
        c.ask();
        juce::Component::SafePointer<juce::AlertWindow> box (openBox());
        ASSERT_NE (box, nullptr) << "no box";
        ASSERT_NE (box.getComponent(), first.getComponent());
        settleWindowEvents();
        EXPECT_EQ (transientFor (systemWindowOf (*box)), mainWindow) << "the box does not belong to the main window";
        box->exitModalState (0);
        if (first != nullptr)
            first->exitModalState (0);
        ASSERT_TRUE (runLoopUntil ([&] { return box == nullptr && first == nullptr; })) << "the boxes stayed";
    }
}

namespace
{
/** The dialog window open now (the modal one) of that kind, or null. */
template <typename Kind>
Kind* openWindowOf()
{
    return dynamic_cast<Kind*> (juce::Component::getCurrentlyModalComponent());
}

using velq::test::oneSpeaker;

/** Save & Report in a window of its own on the display, with one measured speaker. */
struct ScreenInWindow
{
    ScreenInWindow()
    {
        panel.getSessionData = [] { return oneSpeaker(); };
        panel.setSize (1000, 640);
        window.setContentNonOwned (&panel, true);
        window.setBounds (60, 60, 1000, 640);
        window.addToDesktop();
        window.setVisible (true);
    }
    ~ScreenInWindow() { window.clearContentComponent(); }

    /** Shown, the screen's save before quitting opens its built-in file dialog, returned (null
        when none opened); `written` gets how the save ended. */
    juce::FileChooserDialogBox* saveBeforeQuitting()
    {
        if (! runLoopUntil ([this] { return window.isShowing(); }))
            return nullptr;
        panel.saveThen ([this] (bool w) { written = w; }, QuitGuard::notSavedNote());
        return openWindowOf<juce::FileChooserDialogBox>();
    }

    /** Why the built-in file dialog cannot be shown here (null when it can). */
    static const char* whyNoBuiltInDialog()
    {
        if (juce::Desktop::getInstance().isHeadless())
            return "needs a display";
        if (juce::FileChooser::isPlatformDialogAvailable())
            return "the system's file dialog is installed: the built-in one is not shown";
        return nullptr;
    }

    std::optional<bool> written;
    SessionPanel panel;
    juce::DocumentWindow window { "Velq - Tessvane", juce::Colours::black, 0, false };
};
} // namespace

// Every window the program opens belongs to the window it was opened over, and through it to
// the main window: the report preview and a guide to the main window, the preview's file
// dialog and a question asked over the preview to the preview, Save & Report's file dialog to
// the window the screen is on. A window manager then keeps each above its owner when the
// owner is activated (a click, Alt-Tab), so no question hides behind the window it blocks.
TEST (WindowEvents, EveryWindowBelongsToTheWindowItWasOpenedOver_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    velq::test::tolerateXErrors();
    VelqApplication::MainWindow main ("Velq - Tessvane", false, true);
    ASSERT_TRUE (runLoopUntil ([&] { return main.isShowing() && main.getPeer() != nullptr; }));
    const auto mainWindow = systemWindowOf (main);

    // The preview, and the windows over it.
    ASSERT_TRUE (ReportPreview::show (oneSpeaker(), {}, velq::test::reportTime()));
    juce::Component::SafePointer<juce::DialogWindow> preview (openWindowOf<juce::DialogWindow>());
    ASSERT_NE (preview, nullptr);
    settleWindowEvents();
    EXPECT_EQ (transientFor (systemWindowOf (*preview)), mainWindow) << "the report preview belongs to no window";

    QuitGuard::showQuestion ({ {}, { juce::String::fromUTF8 ("시간 정렬 결과") }, true }, [] (QuitGuard::Answer) {});
    juce::Component::SafePointer<juce::AlertWindow> question (openBox());
    ASSERT_NE (question, nullptr);
    settleWindowEvents();
    EXPECT_EQ (transientFor (systemWindowOf (*question)), systemWindowOf (*preview)) << "the quit question over the preview";
    question->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return question == nullptr; }));

    auto* content = dynamic_cast<ReportPreview*> (preview->getContentComponent());
    ASSERT_NE (content, nullptr);
    content->getPdfButton().triggerClick();
    juce::Component::SafePointer<juce::FileChooserDialogBox> fileDialog;
    ASSERT_TRUE (runLoopUntil ([&] { return (fileDialog = openWindowOf<juce::FileChooserDialogBox>()) != nullptr; }));
    settleWindowEvents();
    EXPECT_EQ (transientFor (systemWindowOf (*fileDialog)), systemWindowOf (*preview)) << "the preview's file dialog";
    fileDialog->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return fileDialog == nullptr; }));
    preview->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return preview == nullptr; }));

    // A guide (the program's other dialogs open the same way).
    auto* guideContent = new juce::Component();
    guideContent->setSize (500, 400);
    launchDialog (juce::String::fromUTF8 ("AUTO 모드 안내"), guideContent, juce::Colours::black, true, 480, 360);
    juce::Component::SafePointer<juce::DialogWindow> guide (openWindowOf<juce::DialogWindow>());
    ASSERT_NE (guide, nullptr);
    settleWindowEvents();
    EXPECT_EQ (transientFor (systemWindowOf (*guide)), mainWindow) << "a guide";
    guide->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return guide == nullptr; }));

    // Save & Report's file dialog belongs to the window the screen is on.
    ScreenInWindow screen;
    ASSERT_TRUE (runLoopUntil ([&] { return screen.window.isShowing() && screen.window.getPeer() != nullptr; }));
    screen.panel.doSave();
    juce::Component::SafePointer<juce::FileChooserDialogBox> saveDialog (openWindowOf<juce::FileChooserDialogBox>());
    ASSERT_NE (saveDialog, nullptr);
    settleWindowEvents();
    EXPECT_EQ (transientFor (systemWindowOf (*saveDialog)), systemWindowOf (screen.window)) << "Save & Report's file dialog";
    saveDialog->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return saveDialog == nullptr; }));
}

// The built-in file dialog of a save before quitting: another file action tried while it is
// open (from the keys, or a button the modal state does not hold back) leaves it open and says
// why; closed, it ends the save, so the quit can be asked again.
TEST (WindowEvents, TheBuiltInSaveDialogStaysAndEndsItsSave_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    velq::test::tolerateXErrors();
    ScreenInWindow screen;
    auto& written = screen.written;
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog (screen.saveBeforeQuitting());
    ASSERT_NE (dialog, nullptr);
    for (auto action : { &SessionPanel::doLoad, &SessionPanel::doPdf, &SessionPanel::doCsv, &SessionPanel::doReport, &SessionPanel::doSave })
    {
        (screen.panel.*action)();
        velq::test::runPendingMessages();
        ASSERT_NE (dialog, nullptr) << "another file action ended the save's dialog";
        EXPECT_EQ (openWindowOf<juce::FileChooserDialogBox>(), dialog.getComponent());
        EXPECT_TRUE (screen.panel.getStatusText().startsWith (juce::String::fromUTF8 ("파일 대화상자가 이미 열려 있어")))
            << screen.panel.getStatusText();
    }
    EXPECT_FALSE (written.has_value());
    dialog->exitModalState (0);
    ASSERT_TRUE (runLoopUntil ([&] { return written.has_value(); })) << "the save never learnt its dialog closed";
    EXPECT_FALSE (*written);
    EXPECT_TRUE (screen.panel.getStatusText().endsWith (QuitGuard::notSavedNote()));
}

namespace
{
/** Another client of the display holding the keyboard for a moment, as a window manager does
    while it takes one of its keys (Alt+F4): the keys released meanwhile go to it. */
struct KeyboardTakenElsewhere
{
    KeyboardTakenElsewhere()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (x11 == nullptr)
            return;
        open = reinterpret_cast<decltype (open)> (dlsym (x11, "XOpenDisplay"));
        grab = reinterpret_cast<decltype (grab)> (dlsym (x11, "XGrabKeyboard"));
        ungrab = reinterpret_cast<decltype (ungrab)> (dlsym (x11, "XUngrabKeyboard"));
        sync = reinterpret_cast<decltype (sync)> (dlsym (x11, "XSync"));
        close = reinterpret_cast<decltype (close)> (dlsym (x11, "XCloseDisplay"));
        rootOf = reinterpret_cast<decltype (rootOf)> (dlsym (x11, "XDefaultRootWindow"));
        if (open != nullptr && grab != nullptr && ungrab != nullptr && sync != nullptr && close != nullptr && rootOf != nullptr)
            display = open (nullptr);
    }
    ~KeyboardTakenElsewhere()
    {
        if (display != nullptr)
            close (display);
    }
    bool take()
    {
        if (display == nullptr)
            return false;
        const bool taken = grab (display, rootOf (display), 0, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        sync (display, 0);
        return taken;
    }
    void giveBack()
    {
        ungrab (display, CurrentTime);
        sync (display, 0);
    }

    void* x11 = nullptr;
    ::Display* display = nullptr;
    ::Display* (*open) (const char*) = nullptr;
    int (*grab) (::Display*, ::Window, int, int, int, ::Time) = nullptr;
    int (*ungrab) (::Display*, ::Time) = nullptr;
    int (*sync) (::Display*, int) = nullptr;
    int (*close) (::Display*) = nullptr;
    ::Window (*rootOf) (::Display*) = nullptr;
};

bool xdotoolKey (const char* action, const char* key)
{
    juce::ChildProcess xdotool;
    return xdotool.start (juce::StringArray { "xdotool", action, key }) && xdotool.waitForProcessToFinish (velq::test::hungAfterMs)
        && xdotool.getExitCode() == 0;
}
} // namespace

// Alt pressed on the built-in file dialog and released while the window manager holds the
// keyboard (Alt+F4): the release never reaches the program, which must not go on taking Alt as
// held. Escape then answers the dialog (closes it), as it does on a dialog never asked to close.
TEST (WindowEvents, AModifierReleasedElsewhereIsNotLeftHeld_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    if (! xdotoolKey ("keyup", "Escape"))
        GTEST_SKIP() << "needs xdotool";
    velq::test::tolerateXErrors();
    watchWaitingWindowEvents();
    ScreenInWindow screen;
    auto& written = screen.written;
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog (screen.saveBeforeQuitting());
    ASSERT_NE (dialog, nullptr);
    const auto focused = [&]
    {
        auto* peer = dialog != nullptr ? dialog->getPeer() : nullptr;
        if (peer == nullptr || ! dialog->isShowing())
            return false;
        if (! peer->isFocused())
            peer->grabFocus();
        return peer->isFocused();
    };
    ASSERT_TRUE (velq::test::pollUntil (focused, velq::test::hungAfterSeconds, velq::test::runPendingMessages));

    KeyboardTakenElsewhere elsewhere;
    ASSERT_TRUE (xdotoolKey ("keydown", "Alt_L"));
    ASSERT_TRUE (runLoopUntil ([] { return juce::ModifierKeys::currentModifiers.isAltDown(); })) << "the program never saw Alt";
    ASSERT_TRUE (elsewhere.take()) << "could not hold the keyboard";
    xdotoolKey ("keyup", "Alt_L");
    elsewhere.giveBack();

    EXPECT_TRUE (runLoopUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAltDown(); }, 2.0))
        << "Alt is still taken as held after its release went elsewhere";
    xdotoolKey ("keydown", "Escape");
    xdotoolKey ("keyup", "Escape");
    const bool closed = runLoopUntil ([&] { return written.has_value(); }, 5.0);
    EXPECT_TRUE (closed) << "Escape did not answer the file dialog";
    if (! closed && dialog != nullptr)
        dialog->exitModalState (0);
    runLoopUntil ([&] { return written.has_value(); });
}

using velq::test::StartedProgram;

// The processes the program started are known while they run, and no longer once ended (also
// before their end is collected): how a killed system file dialog is told from an open one.
TEST (WindowEvents, RunningChildProcessesListsOnlyThoseStillRunning)
{
    StartedProgram child;
    ASSERT_NE (child.pid, 0);
    const auto listed = [&child]
    {
        const auto running = runningChildProcesses();
        return std::find (running.begin(), running.end(), (long) child.pid) != running.end();
    };
    EXPECT_TRUE (listed());
    ASSERT_TRUE (child.killUncollected());
    EXPECT_FALSE (listed());
}

// The system's file dialog is another program's window: found by the process id its window is
// listed with (as a window manager lists it), it is marked as belonging to the owner's window.
TEST (WindowEvents, TheSystemsFileDialogBelongsToItsOwner_NeedsDisplay)
{
    velq::test::tolerateXErrors();
    juce::DocumentWindow owner ("Velq - Tessvane", juce::Colours::black, 0, true);
    owner.setBounds (60, 60, 400, 300);
    owner.setVisible (true);
    ASSERT_TRUE (runLoopUntil ([&] { return owner.isShowing() && owner.getPeer() != nullptr; }));
    StartedProgram dialogProgram;
    ASSERT_NE (dialogProgram.pid, 0);

    auto* display = xDisplay();
    auto* x = juce::X11Symbols::getInstance();
    ::Window dialog = 0, root = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        root = x->xRootWindow (display, x->xDefaultScreen (display));
        XSetWindowAttributes attributes {};
        dialog = x->xCreateWindow (display, root, 100, 100, 300, 200, 0, CopyFromParent, InputOutput, nullptr, 0, &attributes);
        unsigned long pid = (unsigned long) dialogProgram.pid;
        x->xChangeProperty (display, dialog, juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_PID"),
                            XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&pid), 1);
        // The window manager's list of its clients: no window manager runs here.
        x->xChangeProperty (display, root, juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_CLIENT_LIST"),
                            XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&dialog), 1);
    }
    settleWindowEvents();

    EXPECT_EQ (adoptChildProcessWindows (&owner, false), 1) << "the dialog's window was not found";
    settleWindowEvents();
    EXPECT_EQ (transientFor (dialog), systemWindowOf (owner)) << "the system's dialog belongs to no window";

    juce::XWindowSystemUtilities::ScopedXLock lock;
    x->xDeleteProperty (display, root, juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_CLIENT_LIST"));
    x->xDestroyWindow (display, dialog);
    x->xSync (display, False);
}

// The window manager's close request on the built-in file dialog (Alt+F4, its close box)
// answers as its Cancel does: the dialog goes, and the save it was opened for ends unwritten and
// says so.
TEST (WindowEvents, ACloseRequestOnTheBuiltInFileDialogCancelsIt_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    velq::test::tolerateXErrors();
    ScreenInWindow screen;
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog (screen.saveBeforeQuitting());
    ASSERT_NE (dialog, nullptr);
    settleWindowEvents();
    ASSERT_NE (dialog->getPeer(), nullptr);
    // What the framework does on the window manager's WM_DELETE_WINDOW.
    dialog->getPeer()->handleUserClosingWindow();
    ASSERT_TRUE (runLoopUntil ([&] { return screen.written.has_value(); }, 10.0)) << "the close request was ignored";
    EXPECT_FALSE (*screen.written);
    ASSERT_TRUE (runLoopUntil ([&] { return dialog == nullptr; }));
    EXPECT_FALSE (FileActions::isDialogOpen());
    EXPECT_TRUE (screen.panel.getStatusText().startsWith (juce::String::fromUTF8 ("저장을 취소해 세션을 저장하지 않았습니다.")))
        << screen.panel.getStatusText();
}

namespace
{
/** The report preview opened over nothing else; null when it did not open. */
juce::DialogWindow* showPreview()
{
    if (! ReportPreview::show (oneSpeaker(), {}, velq::test::reportTime()))
        return nullptr;
    return openWindowOf<juce::DialogWindow>();
}

/** The preview's own file dialog, opened by its PDF or HTML button. */
juce::FileChooserDialogBox* openPreviewDialog (juce::DialogWindow& preview, bool pdf)
{
    auto* content = dynamic_cast<ReportPreview*> (preview.getContentComponent());
    if (content == nullptr)
        return nullptr;
    (pdf ? content->getPdfButton() : content->getHtmlButton()).triggerClick();
    juce::FileChooserDialogBox* dialog = nullptr;
    runLoopUntil ([&] { return (dialog = openWindowOf<juce::FileChooserDialogBox>()) != nullptr; });
    return dialog;
}
} // namespace

// The program ends with any of its windows open: the remaining ones are deleted, each with what
// it owns, without a fault (the built-in file dialog a chooser holds was once freed by the
// framework too, and the program aborted) and without answering them.
TEST (WindowEvents, TheProgramsEndClosesEveryWindowLeftOpen_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    velq::test::tolerateXErrors();
    using Opened = std::vector<juce::Component::SafePointer<juce::Component>>;
    const auto question = [] (Opened& opened)
    {
        QuitGuard::showQuestion ({ {}, { juce::String::fromUTF8 ("시간 정렬 결과") }, true },
                                 [] (QuitGuard::Answer) { ADD_FAILURE() << "a question was answered at the end"; });
        opened.push_back (openBox());
    };
    struct Case { const char* what; std::function<void (Opened&)> open; };
    const Case cases[] = {
        { "the report preview", [] (Opened& o) { o.push_back (showPreview()); } },
        { "the preview and its PDF dialog", [] (Opened& o)
          {
              auto* preview = showPreview();
              o.push_back (preview);
              if (preview != nullptr)
                  o.push_back (openPreviewDialog (*preview, true));
          } },
        { "the preview and its HTML dialog", [] (Opened& o)
          {
              auto* preview = showPreview();
              o.push_back (preview);
              if (preview != nullptr)
                  o.push_back (openPreviewDialog (*preview, false));
          } },
        { "the preview and the quit question over it", [&] (Opened& o) { o.push_back (showPreview()); question (o); } },
        { "a guide", [] (Opened& o)
          {
              auto* content = new juce::Component();
              content->setSize (500, 400);
              launchDialog (juce::String::fromUTF8 ("AUTO 모드 안내"), content, juce::Colours::black, true, 480, 360);
              o.push_back (openWindowOf<juce::DialogWindow>());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Opened opened;
        c.open (opened);
        for (const auto& w : opened)
            ASSERT_NE (w, nullptr) << "a window did not open";
        settleWindowEvents();

        VelqApplication::closeRemainingWindows();
        for (const auto& w : opened)
            EXPECT_EQ (w, nullptr) << "a window outlived the program's end";
        EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
        EXPECT_FALSE (FileActions::isDialogOpen());
        velq::test::runPendingMessages();
    }
}

// A close request while a question or file dialog of the program is open asks nothing over it:
// the open one is found (a message box, the built-in file dialog), and the close waits for its
// answer. The preview or a guide alone is no question: a close over it goes on at once.
TEST (WindowEvents, ACloseWaitsForTheQuestionOrFileDialogOpen_NeedsDisplay)
{
    if (const auto* why = ScreenInWindow::whyNoBuiltInDialog())
        GTEST_SKIP() << why;
    velq::test::tolerateXErrors();
    VelqApplication::MainWindow main ("Velq - Tessvane", false, true);
    ASSERT_TRUE (runLoopUntil ([&] { return main.isShowing() && main.getPeer() != nullptr; }));
    int quits = 0;
    main.getQuitGuard().quit = [&quits] { ++quits; };

    struct Case { const char* what; bool previewDialog, message, question; };
    const Case cases[] = {
        { "the preview alone", false, false, false },
        { "the preview's file dialog", true, false, true },
        { "a message over the preview", false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        quits = 0;
        juce::Component::SafePointer<juce::DialogWindow> preview (showPreview());
        ASSERT_NE (preview, nullptr);
        juce::Component::SafePointer<juce::Component> open;
        if (c.previewDialog)
            open = openPreviewDialog (*preview, true);
        if (c.message)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, juce::String::fromUTF8 ("AUTO 모드 완료"),
                                                    juce::String::fromUTF8 ("모든 단계를 통과했습니다."), "OK");
            open = openBox();
        }
        EXPECT_EQ (QuitGuard::programQuestionOpen(), c.question);
        EXPECT_EQ (open != nullptr, c.question);
        settleWindowEvents();

        main.closeButtonPressed();
        velq::test::runPendingMessages();
        EXPECT_EQ (quits, c.question ? 0 : 1);
        EXPECT_EQ (main.getQuitGuard().isWaiting(), c.question);
        if (c.question)
        {
            ASSERT_NE (open, nullptr) << "the open one went";
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), open.getComponent()) << "not the front one";
            open->exitModalState (0);
            ASSERT_TRUE (runLoopUntil ([&] { return quits == 1; }, 10.0)) << "the close was lost once it was answered";
            EXPECT_FALSE (main.getQuitGuard().isWaiting());
        }
        preview->exitModalState (0);
        ASSERT_TRUE (runLoopUntil ([&] { return preview == nullptr; }));
    }
}
