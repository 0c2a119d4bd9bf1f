#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "guide/AutoFlow.h"

/** Whether a dialog can be put on a screen (there is a display); without one the
    AUTO dialogs are not opened. */
bool autoDialogsCanOpen();

/** Opens an AUTO dialog (modal, black, centred on the display and never larger than its usable area, Escape closes it,
    resizable) that owns the content, and returns at once. */
void launchAutoDialog (const juce::String& title, juce::Component* content);

/** The dialog "AUTO 모드 안내": a fixed header (step, required mark, title), a scrolling
    body (instructions, figure with caption, the verdict in a coloured box) and three
    buttons whose actions the caller supplies. It decides nothing about the AUTO flow. */
class AutoGuideContent : public juce::Component
{
public:
    /** primaryMovesOn: the main button goes to the next step (after a check the step may
        leave), and says so; otherwise it opens the step's screen. */
    AutoGuideContent (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict,
                      bool primaryMovesOn = false);
    ~AutoGuideContent() override;

    /** Each button first closes the dialog, then calls its action. */
    std::function<void()> onPrimary, onSecondary, onBackTo;

    /** Opens the guide as a modal dialog and returns at once; Escape or the close box
        calls none of the actions. */
    static void show (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict, bool primaryMovesOn,
                      std::function<void()> primary, std::function<void()> secondary, std::function<void()> backTo);

    /** The main button's text: "다음 단계로" when it moves on, else "이 화면으로 이동" for a
        step with a screen and "확인했습니다" for one without. */
    static juce::String primaryButtonText (const AutoFlow::Step& step, bool primaryMovesOn);

    /** The title every guide dialog carries. */
    static juce::String dialogTitle();

    /** Height of the scrolling body at this guide width (pixels). */
    int contentHeight (int width) const;

    /** The verdict's box in the scrolling body as the body is laid out now; empty when the
        guide shows no verdict (opened to read the step). */
    juce::Rectangle<int> verdictArea() const;

    const AutoFlow::Step& getStep() const noexcept       { return step; }
    const AutoFlow::Verdict& getVerdict() const noexcept { return verdict; }
    juce::TextButton& getPrimaryButton() noexcept        { return primaryButton; }
    juce::TextButton& getSecondaryButton() noexcept      { return secondaryButton; }
    juce::TextButton& getBackToButton() noexcept         { return backToButton; }
    juce::Viewport& getViewport() noexcept               { return viewport; }

    /** The keys: Tab goes through the buttons in reading order (from the guide itself, which
        holds the focus when it opens); Enter presses the focused button, or the primary one
        while the guide itself has the focus; the arrow and page keys scroll the body; Escape
        closes the dialog (the dialog's own key). */
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    void paint (juce::Graphics&) override;
    /** The focus ring round the focused button, or round the primary one (what Enter
        presses) while the guide itself has the focus. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    struct Body : public juce::Component
    {
        AutoGuideContent* owner = nullptr;
        void paint (juce::Graphics&) override;
    };

    /** Tells its guide when the view moves other than by the guide's own layout: the user
        scrolled. */
    struct BodyViewport : public juce::Viewport
    {
        AutoGuideContent* owner = nullptr;
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
    };

    /** Where the body's parts lie at a body width (body coordinates). */
    struct BodyLayout
    {
        int textWidth = 0;
        juce::Rectangle<int> text, figure, caption, verdict;
        int headlineHeight = 0, height = 0;
        std::vector<int> detailHeights;   // each verdict line's own height, wrapped to the box
    };
    BodyLayout layoutBody (int bodyWidth) const;

    void press (std::function<void()> AutoGuideContent::* action);
    bool showsVerdict() const;
    /** Scrolls the least that shows the whole verdict box, or its top (the headline and the
        lines that fit) when it is taller than the view. */
    void showVerdictInView();

    const AutoFlow::Step& step;
    int index, count;
    AutoFlow::Verdict verdict;
    BodyViewport viewport;
    Body body;
    juce::TextButton primaryButton, secondaryButton, backToButton;
    bool focusRequested = false;
    // Opened for a verdict, the view keeps the verdict in sight through every resize until the
    // user scrolls.
    bool followVerdict = false, layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGuideContent)
};
