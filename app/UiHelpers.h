#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/LevelHelpers.h"

#include <functional>
#include <optional>
#include <vector>

// Button styles shared by every screen; each sets the colours on the button
// itself so they win over the look-and-feel.
void styleButtonGreen (juce::TextButton& button);
void styleButtonRed (juce::TextButton& button);
/** Dark grey button 0xff2c2c2e with white text. */
void styleButtonDark (juce::TextButton& button);
/** Start/stop button: green while off (idle), red while on (running); a click alone leaves its
    state, which the screen sets with showStartStopState or setToggleState. */
void styleStartStopButton (juce::TextButton& button);
/** Shows a start/stop button's state: "Stop" and on while running, "Start" and off otherwise. */
void showStartStopState (juce::TextButton& button, bool running);

/** Buttons' looks (text, toggle and enabled state, colours) remembered as they are, so that a
    screen can show them as in another state for a picture and then put them back exactly. */
class RememberedLooks
{
public:
    /** Remembers the button's look as it is now. */
    void keep (juce::Button& button);
    /** A call that puts every remembered look back, last remembered first (empty when none). */
    std::function<void()> restorer() const;

private:
    struct Look
    {
        juce::Button* button;
        juce::String text;
        bool toggled, enabled;
        std::vector<std::pair<int, std::optional<juce::Colour>>> colours;
    };
    std::vector<Look> looks;
};

/** For a manual picture of a screen: its start/stop button as it looks while stopped, if the
    screen runs, drawn by showLook (button, false). Returns what puts the real look back (empty
    when nothing changed). */
std::function<void()> showStoppedLookWhileRunning (juce::TextButton& button, bool running,
                                                   void (*showLook) (juce::TextButton&, bool) = showStartStopState);

/** What a status line reports. A refusal or a failure must never look like a success. */
enum class StatusKind
{
    info,      // progress, hints, a stop the user asked for
    success,   // a measurement, calibration or save that worked
    failure    // a refusal, a measurement that failed, anything the user must act on
};

/** The warning colour of status lines and labels (the amber of the screens' warnings). */
constexpr juce::uint32 warningStatusColour = 0xffff9f0a;

/** The colour a status of that kind is drawn in on a screen whose statuses are usually drawn
    in `usual`: a failure or refusal in the warning colour, anything else in `usual`. */
juce::Colour statusColour (StatusKind kind, juce::Colour usual);

/** Shows a status text in a label, in statusColour (kind, usual). */
void showStatus (juce::Label& label, const juce::String& text, StatusKind kind, juce::Colour usual);

/** Gives a component the next width pixels off the left of a control row (what is left of
    the row when width is negative, or less is left), inset by 2 pixels. */
void placeInRow (juce::Rectangle<int>& row, juce::Component& component, int width);

/** Makes a slider's text box read typed text safely: a number is limited to the slider's range,
    anything else (empty, "abc") keeps the current value, which the box then shows again. */
void readTypedNumbers (juce::Slider& slider);

/** A horizontal linear slider without text box over lo..hi in steps, set to value without
    notification. */
void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value);

/** Keeps keys with the control the user last clicked or tabbed to. A click inside the root on
    something that takes no keys (a slider, a chart, a label) takes the focus from whatever had
    it, so the arrow keys no longer change a box picked earlier. */
class ClickFocusGuard : private juce::MouseListener
{
public:
    explicit ClickFocusGuard (juce::Component& root);
    ~ClickFocusGuard() override;

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& root;

    JUCE_DECLARE_NON_COPYABLE (ClickFocusGuard)
};

/** Gives every display that reports no refresh rate (virtual and remote displays) one of hz.
    The framework repaints a window at its display's rate and assumes 100 Hz where none is
    reported: more frames, and more wake-ups of an idle program, than any screen shows. */
void assumeRefreshRateWhereUnreported (double hz = 60.0);

/** Size, place and minimum size of a top-level window on a display. */
struct WindowPlace
{
    juce::Rectangle<int> bounds;   // the window's own area (without the frame the system adds)
    int minWidth = 0, minHeight = 0;
};

/** A window of the default size on a display's usable area, frame included: as large as the
    default where it fits, smaller where the area is smaller (below the window's minimum size
    too, where the area is smaller still), centred on the area. */
WindowPlace placeWindow (juce::Rectangle<int> usable, juce::BorderSize<int> frame, int width, int height,
                         int minWidth, int minHeight);

/** The title bar and borders a window system usually adds around a window: what placeOnDisplay
    leaves room for while a new window's real frame is not known yet. */
juce::BorderSize<int> usualWindowFrame();

/** Sizes and centres a window with placeWindow, on the display under its centre (the main
    display for a window not yet on the desktop, or when none), and lowers its minimum size to
    what fits there. A new window is best placed before it is put on the desktop, so that its
    system window is made at its place. */
void placeOnDisplay (juce::ResizableWindow& window, int width, int height, int minWidth, int minHeight,
                     int maxWidth = 3840, int maxHeight = 2160);

/** A modal dialog of the program: put on the display with placeOnDisplay (centred, never larger
    than the display's usable area) and kept whole on it, frame included, whenever its size
    changes (by its content, by the window system); moved, it keeps its title bar on the display.
    Escape or its close box dismisses it, and the windows under it are redrawn when it goes. It
    owns its content and deletes itself once dismissed. */
void launchDialog (const juce::String& title, juce::Component* content, juce::Colour background,
                   bool resizable, int minWidth, int minHeight);

/** Lays out a control row from the top of area, each control in its slot of the given width
    inset by 2 pixels (placeInRow); a control that does not fit beside the ones before it starts
    a new row below them, so no control is squeezed out on a narrow screen. Takes the rows'
    height off area. */
void placeWrappingRow (juce::Rectangle<int>& area, int rowHeight, std::initializer_list<std::pair<juce::Component*, int>> slots);

/** Height (pixels, rounded up) of a text wrapped by words, line breaks kept, to a width in a font,
    as a label draws it when its height allows. */
int wrappedTextHeight (const juce::String& text, const juce::Font& font, int width);

/** Gives a component of a window that has just been put on screen the keyboard focus as
    soon as the window can take it (the window system maps it a moment later), trying for
    about five seconds; the focus the user moves elsewhere in that window stays there. */
void focusOnceShown (juce::Component& component);

/** Keeps a window where the program placed it: a window manager can apply a stale place to a
    window it has just framed (one put a message box and the mode chooser at 0,0). Told of each
    move (from the window's moved()), it puts the window back while it lies elsewhere at the
    size it was placed at, a few times at most; a move at another size (a new layout) and one
    the user makes (userPlaced) become the place. */
class KeepPlace
{
public:
    /** The window is where it belongs now. */
    void placed (juce::Component& window);
    /** The user moved the window: where it is now is its place. */
    void userPlaced (juce::Component& window) { placed (window); }
    void moved (juce::Component& window);

private:
    std::optional<juce::Rectangle<int>> place;
    int restores = 0;
};
