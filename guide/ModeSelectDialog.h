#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/UiHelpers.h"

#include <optional>

/** One large clickable card of the mode chooser. The choice is made on a
    mouse-up that lies inside the card. */
class ModeCard : public juce::Component
{
public:
    ModeCard (juce::String badge, juce::String tag, juce::String title, juce::String description,
              juce::StringArray bullets, juce::Colour accent, juce::String footer);
    ~ModeCard() override;

    std::function<void()> onClick;

    bool isHovered() const noexcept { return hovered; }
    bool isPressed() const noexcept { return pressed; }
    const juce::String& getTitle() const noexcept { return title; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Enter or Space on the focused card chooses it. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paint (juce::Graphics&) override;

private:
    juce::String badge, tag, title, description, footer;
    juce::StringArray bullets;
    juce::Colour accent;
    bool hovered = false, pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeCard)
};

/** The chooser's content: heading, the AUTO card (left) and the manual card (right). */
class ModeSelectContent : public juce::Component
{
public:
    ModeSelectContent();
    ~ModeSelectContent() override;

    /** Called with true for AUTO, false for manual; only the first choice is delivered. */
    std::function<void (bool)> onChosen;
    /** Escape: the same as closing the window. */
    std::function<void()> onCancel;

    ModeCard& getAutoCard() noexcept   { return *autoCard; }
    ModeCard& getManualCard() noexcept { return *manualCard; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    /** Tab moves between the cards (the framework's order: left, then right); Enter
        chooses the focused card, or AUTO (the recommended one) when none has the focus;
        Escape cancels. */
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void choose (bool autoMode);

    std::unique_ptr<ModeCard> autoCard, manualCard;
    juce::Image logo;
    juce::ComponentDragger dragger;
    bool chosen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSelectContent)
};

/** The chooser's borderless, always-on-top window. Closing it quits the program. */
class ModeWindow : public juce::DocumentWindow,
                   public juce::DeletedAtShutdown
{
public:
    ModeWindow (ModeSelectContent* content, bool addToDesktop);
    ~ModeWindow() override;

    void closeButtonPressed() override;
    /** The window system gives the focus to the window itself: it goes on to the card that
        takes keys at once, so a key pressed as soon as the window is active chooses. */
    void focusGained (FocusChangeType) override;
    /** No frame: the window is exactly the size of its rounded content. */
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    /** The user cannot move the chooser: moved elsewhere than it was placed (a window manager
        applying a stale place once left it at 0,0), it goes back, a few times at most. */
    void moved() override;

private:
    KeepPlace keepPlace;
};

/** Asks once, at start-up, whether to work in AUTO or manual mode. */
class ModeSelectDialog
{
public:
    /** Opens the chooser and returns at once. After the first choice the
        window is deleted, then onChoice runs with true for AUTO. */
    static void show (std::function<void (bool)> onChoice);

    /** As show(), returning the window; without the desktop it is built but not put on screen. */
    static ModeWindow* open (std::function<void (bool)> onChoice, bool addToDesktop);
};
