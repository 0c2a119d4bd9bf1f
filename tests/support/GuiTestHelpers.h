#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "support/Polling.h"

#include <algorithm>
#include <dlfcn.h>
#include <optional>
#include <vector>

namespace juce
{
// The framework's own dispatcher of one queued message (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace velq::test
{
/** Runs every message already queued on the message thread (posted calls,
    async button clicks), then returns. */
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop alone (posted calls, timers, window events as the loop sees them),
    never touching the X server itself, until the condition holds or `seconds` have passed
    (by default, until the work counts as hung); returns whether it holds. */
template <typename Condition>
bool runLoopUntil (Condition condition, double seconds = hungAfterSeconds)
{
    return pollUntil (condition, seconds, [] { runPendingMessages(); });
}

/** The first child of the component that is a Child, or nullptr. */
template <typename Child>
Child* childOfType (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* found = dynamic_cast<Child*> (c))
            return found;
    return nullptr;
}

/** The framework asks the X server about window-manager atoms; on a bare virtual display
    without a window manager they do not exist and Xlib's default handler ends the process.
    The program itself installs the framework's tolerant handler; a test run does not. */
inline void tolerateXErrors()
{
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
        if (auto* setHandler = reinterpret_cast<void* (*) (int (*) (void*, void*))> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

/** A message box on screen as its reader meets it: its title and text (as the framework
    reads them out) and its buttons' texts from left to right. */
struct ShownBox
{
    juce::String text;
    juce::StringArray buttons;
};

/** The message box open now (the modal alert window), closed with that result (0: its last
    button, the cancel), or nothing when none is open. */
inline std::optional<ShownBox> takeShownBox (int result = 0)
{
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    if (box == nullptr)
        return std::nullopt;
    std::vector<juce::Button*> buttons;
    for (auto* child : box->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            buttons.push_back (b);
    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    ShownBox shown { box->getDescription(), {} };
    for (auto* b : buttons)
        shown.buttons.add (b->getButtonText());
    box->exitModalState (result);
    runPendingMessages();
    return shown;
}

/** A user's click on a button: one that toggles by itself flips first, then its handler runs. */
inline void click (juce::Button& b)
{
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    if (b.onClick)
        b.onClick();
}

/** Text typed into a slider's own text box and committed, as the user does. */
inline void typeInto (juce::Slider& slider, const juce::String& text)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setText (text, juce::sendNotificationSync);
}

/** The text a slider's own text box shows. */
inline juce::String textBoxText (const juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();
    return {};
}

/** A user's pick in a combo box: the handler runs at once. */
inline void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

/** A mouse event at a position in the component's own coordinates, pressed at
    downPosition, with modifier keys. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPosition, now, clicks, position != downPosition);
}

/** A mouse event at a position in the component's own coordinates. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    return mouseEvent (component, position, position);
}

/** A component rendered on its own into an ARGB image of its size, on black. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, true);
    return image;
}

/** src drawn at its alpha over an opaque background, per channel, as the renderer blends. */
inline juce::Colour blendOver (juce::Colour background, juce::Colour src)
{
    const float a = src.getFloatAlpha();
    auto mix = [a] (juce::uint8 b, juce::uint8 s) { return (juce::uint8) juce::roundToInt (b + (s - b) * a); };
    return juce::Colour (mix (background.getRed(), src.getRed()), mix (background.getGreen(), src.getGreen()),
                         mix (background.getBlue(), src.getBlue()));
}

/** Whether two colours agree within tol per channel (RGB). */
inline bool near (juce::Colour a, juce::Colour b, int tol = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tol && std::abs (a.getGreen() - b.getGreen()) <= tol
        && std::abs (a.getBlue() - b.getBlue()) <= tol;
}
/** Whether a label's text fits on one line inside its borders, unsquashed, in the font its
    look-and-feel draws it with. */
inline bool labelTextFits (juce::Label& label)
{
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto inner = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    return font.getStringWidthFloat (label.getText()) <= (float) inner.getWidth();
}
}
