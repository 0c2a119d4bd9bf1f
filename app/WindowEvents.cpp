#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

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

bool setWindowOwner (juce::Component& window, const juce::Component* owner)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* peer = window.getPeer();
    if (display == nullptr || peer == nullptr)
        return false;
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* ownerPeer = owner != nullptr ? owner->getPeer() : nullptr;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    if (ownerPeer == nullptr || ownerPeer == peer)
    {
        x->xDeleteProperty (display, handle, XA_WM_TRANSIENT_FOR);
    }
    else
    {
        // The owner's own window, not the frame a window manager put around it (ICCCM 4.1.2.6).
        auto ownerWindow = (::Window) (juce::pointer_sized_uint) ownerPeer->getNativeHandle();
        x->xChangeProperty (display, handle, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*> (&ownerWindow), 1);
    }
    // At once: a window already on screen is restacked as soon as the window manager reads it.
    x->xFlush (display);
    return true;
   #else
    juce::ignoreUnused (window, owner);
    return false;
   #endif
}
