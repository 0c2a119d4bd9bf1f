#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/UiHelpers.h"

/** The framework's own look with the program's message boxes. Every message and question the
    program shows is a framework alert window, and the framework draws each one with the
    process-wide default look-and-feel, whichever component asked for it: the program makes
    this look the default (installAsDefault), and the main window's look derives from it. */
class MessageBoxLook : public juce::LookAndFeel_V4
{
public:
    MessageBoxLook() = default;

    /** A message box: its text laid out beside the icon, and keys answered by the box itself,
        not by the buttons' key-state shortcuts (which miss a key whose press or release the
        window did not see): Escape gives the last button's answer (the cancel or the only
        button), Return the focused button's or else the default one's. The default button
        (the first unless set) has the keyboard focus when the box opens. */
    class Box : public juce::AlertWindow
    {
    public:
        Box (const juce::String& title, const juce::String& message, juce::MessageBoxIconType, juce::Component* associated);

        /** Adds a button that ends the box with this result; the last one added answers Escape. */
        void addAnswer (const juce::String& text, int result);
        /** The result Escape ends the box with (0 without buttons). */
        int getEscapeResult() const noexcept { return escapeResult; }
        /** Makes the button with that result the default: Return presses it unless the user
            moved the focus to another button. */
        void setDefaultAnswer (int result);

        /** A box with these buttons (one to three) ending it with the results the framework's
            message box functions expect: the first button 1, the second 2, the last (or only)
            one 0. */
        static Box* create (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                            juce::MessageBoxIconType, juce::Component* associated);

        /** The title and message laid out to the area's width, in the largest size up to the
            normal one whose lines fit its height. */
        const juce::TextLayout& layoutFor (juce::Rectangle<int> area);

        bool keyPressed (const juce::KeyPress&) override;
        /** Focus goes first to the default button. */
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
        /** Shown while another box is on screen, it moves clear of that box's text. Shown, it
            is marked as belonging to its owner, so the window manager keeps it above it. */
        void visibilityChanged() override;

        /** The window the box belongs to: the top-level window of the component it was asked
            about, else the program's front-most window showing that is not a message box, a
            menu or a dialog already answered (the main window, for the program's questions);
            null when there is none. */
        juce::Component* getOwner() const noexcept { return owner.getComponent(); }
        /** Put elsewhere by the window system, the box goes back to where it was shown; where
            the user drags it, it stays. */
        void moved() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** Where a box of this size goes within the display area so as not to cover the text
            (in the same coordinates) of a box already shown: below it, else above it, else
            where it is. */
        static juce::Rectangle<int> placeClearOf (juce::Rectangle<int> box, juce::Rectangle<int> otherText,
                                                  juce::Rectangle<int> display);

    private:
        juce::String message;
        juce::TextLayout layout;
        juce::Rectangle<int> laidOutFor;
        int escapeResult = 0;
        juce::Array<juce::Button*> answers;
        juce::Array<int> results;          // each answer's result
        juce::Button* defaultAnswer = nullptr;
        KeepPlace keepPlace;
        bool draggedByUser = false;
        juce::Component::SafePointer<juce::Component> owner;
    };

    /** Shows a question in a box and calls back with the index of the button chosen (one to
        three buttons, in order). Escape answers the last; Return, and the keyboard focus at
        first, the one at defaultIndex: over a question that can lose work, the one that loses
        nothing. */
    static void ask (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                     const juce::StringArray& buttons, int defaultIndex, std::function<void (int)> chosen);

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType, int numButtons, juce::Component* associated) override;

    /** The box, its icon beside the text and the text above the buttons. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    /** Where a box of this size draws its icon (left of the text, level with the title). */
    static juce::Rectangle<int> alertIconArea (juce::Rectangle<int> bounds) { return { bounds.getX() + 22, bounds.getY() + 28, 36, 36 }; }
    /** Where a box draws its text: right of the icon's column (the whole width without an
        icon), from below its top edge to above its buttons. */
    static juce::Rectangle<int> alertTextArea (const juce::AlertWindow&);

    /** Makes a MessageBoxLook the process-wide default look-and-feel, with "NanumGothic" (which
        has Hangul glyphs) as its sans-serif typeface; once per process, gone at shutdown. Call
        before the first window is built. */
    static void installAsDefault();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBoxLook)
};
