#pragma once

#include <vector>

/** The framework's X11 event loop sleeps until the display connection's socket has data.
    A round trip to the X server made outside that loop (the framework waits for the server
    when it destroys a window, and reads the pointer while a menu is open) reads the events
    that have arrived meanwhile into the client's own queue: the socket is then empty, and
    they wait there until some unrelated event wakes the loop. A closed drop-down's area then
    kept the menu's pixels, and a click could go unanswered, for a second or more. */

/** Dispatches the window events already read from the server but not yet handled (none
    without an X display). Returns how many were waiting. Message thread only. */
int dispatchWaitingWindowEvents();

/** From now on, looks for such events and dispatches them: every few milliseconds while a
    menu is open and for a moment after any window comes or goes, a few times a second
    otherwise. Once per process; stopped when the program shuts down. */
void watchWaitingWindowEvents();

/** The watch's current period in milliseconds (0 before it is started). */
int windowEventWatchIntervalMs();

namespace juce { class Component; }

/** Marks a window as one that belongs to another, as a window manager expects of a dialog
    (WM_TRANSIENT_FOR on its system window): the window manager keeps it above its owner, also
    when the owner is activated from a task bar or with Alt-Tab. A null owner, or one without a
    system window, clears the mark. False when the window has no system window (or there is no
    X display). */
bool setWindowOwner (juce::Component& window, const juce::Component* owner);

/** The window a new dialog or question of the program belongs to: the top-level window of the
    component it is about, else the program's front-most window showing that is not a message
    box, a menu or a dialog already answered (the main window, for the program's own
    questions; a dialog it opened, for a question over that dialog); never `except`. Null when
    there is none. */
juce::Component* programWindowFor (const juce::Component* about, const juce::Component* except);

/** Marks the windows that child processes of this program show (the system's file dialog,
    started by the framework) as belonging to the owner's window, as setWindowOwner does, and
    when `activate`, asks the window manager to bring them to the front. A window is known by
    the process id a window manager lists it with (_NET_WM_PID). Returns how many were found. */
int adoptChildProcessWindows (const juce::Component* owner, bool activate);

/** The processes this program started that still run, by process id: one that has ended is
    left out although the framework has not yet collected its exit status (it looks a few times
    a second). Empty where the system does not list processes. */
std::vector<long> runningChildProcesses();

/** Drops the modifier keys (Shift, Ctrl, Alt) the framework takes as held while the X server
    says they are up, and tells the focused window. A key released while another client holds
    the keyboard (the window manager, as it takes Alt+F4) never reaches the program: Alt then
    stayed "held", so Escape and Return read as Alt+Escape and Alt+Return and did nothing. Asks
    the server only while a modifier is taken as held. Returns the modifier flags dropped. The
    watch calls it on each look. */
int releaseStaleModifierKeys();
