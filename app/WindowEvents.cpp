#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <unistd.h>
#endif

#include <vector>

int dispatchWaitingWindowEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;

    int waiting = 0, connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is queued already: this neither flushes nor reads the socket.
        waiting = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }
    // The same handler the loop runs when the socket has data: it dispatches until the
    // client's queue is empty.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return waiting;
   #else
    return 0;
   #endif
}

namespace
{
/** Looks often only while windows come and go (a menu, a dialog, the splash) and for a
    moment after: an idle program keeps its few wake-ups a second. */
struct Watch : juce::Timer,
               juce::DeletedAtShutdown
{
    Watch() { startTimer (restMs); }
    ~Watch() override { instance = nullptr; }

    void timerCallback() override
    {
        // First: the server's answer reads the events that came meanwhile, handed on next.
        releaseStaleModifierKeys();
        dispatchWaitingWindowEvents();
        const auto now = juce::Time::getMillisecondCounter();
        if (const int windows = juce::Desktop::getInstance().getNumComponents(); windows != lastWindows)
        {
            lastWindows = windows;
            busyUntil = now + busyMs;
        }
        const bool busy = menuOpen() || (int) (busyUntil - now) > 0;
        if (const int wanted = busy ? busyTickMs : restMs; getTimerInterval() != wanted)
            startTimer (wanted);
    }

    static bool menuOpen()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu")
                return true;
        return false;
    }

    static constexpr int restMs = 100, busyTickMs = 5;
    static constexpr juce::uint32 busyMs = 1500;
    int lastWindows = -1;
    juce::uint32 busyUntil = 0;
    static inline Watch* instance = nullptr;
};
} // namespace

void watchWaitingWindowEvents()
{
    if (Watch::instance == nullptr)
        Watch::instance = new Watch();
}

int windowEventWatchIntervalMs()
{
    return Watch::instance != nullptr ? Watch::instance->getTimerInterval() : 0;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* xDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

::Window systemWindowOf (const juce::Component* c)
{
    auto* peer = c != nullptr ? c->getPeer() : nullptr;
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

/** WM_TRANSIENT_FOR on a window, or none without an owner. Call with the X lock held. */
void markOwner (::Display* display, ::Window window, ::Window ownerWindow)
{
    auto* x = juce::X11Symbols::getInstance();
    if (ownerWindow == 0 || ownerWindow == window)
        x->xDeleteProperty (display, window, XA_WM_TRANSIENT_FOR);
    else
        x->xChangeProperty (display, window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*> (&ownerWindow), 1);
}

/** A process's state letter and parent process id, as the system lists them (none, 0 when
    they cannot be read). */
struct ProcessFacts
{
    juce::juce_wchar state = 0;
    long parent = 0;
};

ProcessFacts processFacts (long pid)
{
    // "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the last ')'.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const int close = stat.lastIndexOfChar (')');
    if (close < 0)
        return {};
    const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", {});
    if (fields.size() < 2)
        return {};
    return { fields[0][0], (long) fields[1].getLargeIntValue() };
}

/** The parent process id of a process (0 when it cannot be read). */
long parentOf (long pid)
{
    return processFacts (pid).parent;
}
} // namespace
#endif

bool setWindowOwner (juce::Component& window, const juce::Component* owner)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = xDisplay();
    const auto handle = systemWindowOf (&window);
    if (display == nullptr || handle == 0)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The owner's own window, not the frame a window manager put around it (ICCCM 4.1.2.6).
    markOwner (display, handle, systemWindowOf (owner));
    // At once: a window already on screen is restacked as soon as the window manager reads it.
    juce::X11Symbols::getInstance()->xFlush (display);
    return true;
   #else
    juce::ignoreUnused (window, owner);
    return false;
   #endif
}

juce::Component* programWindowFor (const juce::Component* about, const juce::Component* except)
{
    if (about != nullptr)
        if (auto* top = about->getTopLevelComponent(); top != except && top->isOnDesktop())
            return top;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* c = desktop.getComponent (i);
        auto* peer = c->getPeer();
        // Another box can go before this one: the window under both is the one to stay above.
        // So does a dialog already answered (a file dialog is still shown as its answer is
        // handed on, and asks about overwriting).
        const bool answeredDialog = (dynamic_cast<juce::DialogWindow*> (c) != nullptr || dynamic_cast<juce::FileChooserDialogBox*> (c) != nullptr)
                                    && ! c->isCurrentlyModal (false);
        if (c != except && c->isShowing() && peer != nullptr && dynamic_cast<juce::TopLevelWindow*> (c) != nullptr
            && dynamic_cast<juce::AlertWindow*> (c) == nullptr && ! answeredDialog
            && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0)
            return c;
    }
    return nullptr;
}

int adoptChildProcessWindows (const juce::Component* owner, bool activate)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = xDisplay();
    if (display == nullptr)
        return 0;
    const auto ownerWindow = systemWindowOf (owner);
    const long self = (long) ::getpid();
    int found = 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    const auto clientList = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_CLIENT_LIST");
    const auto pidAtom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_PID");
    if (clientList == None || pidAtom == None)
        return 0;
    juce::XWindowSystemUtilities::GetXProperty clients (display, root, clientList, 0, 4096, false, XA_WINDOW);
    if (! clients.success || clients.actualFormat != 32 || clients.data == nullptr)
        return 0;
    std::vector<::Window> windows (reinterpret_cast<const ::Window*> (clients.data),
                                   reinterpret_cast<const ::Window*> (clients.data) + clients.numItems);
    for (const auto window : windows)
    {
        juce::XWindowSystemUtilities::GetXProperty pid (display, window, pidAtom, 0, 1, false, XA_CARDINAL);
        if (! pid.success || pid.actualFormat != 32 || pid.numItems != 1 || pid.data == nullptr)
            continue;
        const long processId = (long) *reinterpret_cast<const unsigned long*> (pid.data);
        if (processId == self || parentOf (processId) != self)
            continue;
        ++found;
        markOwner (display, window, ownerWindow);
        if (activate)
        {
            // As a pager asks (source 2): a window manager honours it without focus-stealing rules.
            XClientMessageEvent message {};
            message.type = ClientMessage;
            message.window = window;
            message.message_type = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_ACTIVE_WINDOW");
            message.format = 32;
            message.data.l[0] = 2;
            message.data.l[1] = CurrentTime;
            auto event = reinterpret_cast<XEvent*> (&message);
            x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, event);
        }
    }
    if (found > 0)
        x->xFlush (display);
    return found;
   #else
    juce::ignoreUnused (owner, activate);
    return 0;
   #endif
}

std::vector<long> runningChildProcesses()
{
    std::vector<long> running;
   #if JUCE_LINUX || JUCE_BSD
    const long self = (long) ::getpid();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        const long pid = (long) name.getLargeIntValue();
        // An ended child stays listed ("Z") until the framework collects its exit status.
        const auto facts = processFacts (pid);
        if (facts.parent == self && facts.state != 'Z' && facts.state != 'X' && facts.state != 0)
            running.push_back (pid);
    }
   #endif
    return running;
}

int releaseStaleModifierKeys()
{
   #if JUCE_LINUX || JUCE_BSD
    constexpr int keyFlags = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier;
    auto& mods = juce::ModifierKeys::currentModifiers;
    auto* display = xDisplay();
    if ((mods.getRawFlags() & keyFlags) == 0 || display == nullptr)
        return 0;
    unsigned int mask = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        ::Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        if (x->xQueryPointer (display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask) == False)
            return 0;
        // The modifier bit Alt is mapped to, as the framework finds it.
        unsigned int altMask = 0;
        const auto altCode = x->xKeysymToKeycode (display, XK_Alt_L);
        if (auto* map = x->xGetModifierMapping (display))
        {
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (altCode != 0 && map->modifiermap[m * map->max_keypermod + k] == altCode)
                        altMask = 1u << m;
            x->xFreeModifiermap (map);
        }
        int held = 0;
        if ((mask & ShiftMask) != 0)   held |= juce::ModifierKeys::shiftModifier;
        if ((mask & ControlMask) != 0) held |= juce::ModifierKeys::ctrlModifier;
        if ((mask & altMask) != 0)     held |= juce::ModifierKeys::altModifier;
        mask = (unsigned int) held;
    }
    const int stale = mods.getRawFlags() & keyFlags & ~(int) mask;
    if (stale == 0)
        return 0;
    mods = mods.withoutFlags (stale);
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (auto* peer = focused->getPeer())
            peer->handleModifierKeysChange();
    return stale;
   #else
    return 0;
   #endif
}
