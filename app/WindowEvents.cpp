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
struct Watch : juce::Timer,
               juce::DeletedAtShutdown
{
    Watch() { startTimer (5); }
    ~Watch() override { instance = nullptr; }
    void timerCallback() override { dispatchWaitingWindowEvents(); }
    static inline Watch* instance = nullptr;
};
} // namespace

void watchWaitingWindowEvents()
{
    if (Watch::instance == nullptr)
        Watch::instance = new Watch();
}
