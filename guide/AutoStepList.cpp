/*
 * Shows the AUTO step list as a dialog. show puts a Rows component in a vertically scrolling
 * Viewport and hands it to launchAutoDialog. Rows holds one button per AutoFlow step, with a dot
 * beside each button coloured by that step's verdict state. A click on a row goes through pick,
 * which closes the enclosing DialogWindow and then reports the row's index to the caller's
 * callback.
 */
#include "guide/AutoStepList.h"

#include "guide/AutoGuide.h"

juce::String AutoStepList::dialogTitle() { return juce::String::fromUTF8 ("AUTO 모드 — 전체 단계"); }

// The rows come from AutoFlow::steps(), not from the states vector. states only colours the dots
// and may be shorter than the step list.
AutoStepList::Rows::Rows (int currentIndex, std::vector<AutoFlow::Verdict::State> s, std::function<void (int)> pickCallback)
    : current (currentIndex), states (std::move (s)), onPick (std::move (pickCallback))
{
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        auto text = juce::String ((int) i + 1) + ".  " + juce::String::fromUTF8 (steps[i].title);
        if (steps[i].required)
            text += juce::String::fromUTF8 ("   (필수)");
        auto button = std::make_unique<juce::TextButton> (text);
        // Only the row at currentIndex gets the highlight colour. An index outside the step range
        // highlights no row.
        button->setColour (juce::TextButton::buttonColourId, juce::Colour ((int) i == current ? 0x470a84ffu : 0xff2c2c2eu));
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button->onClick = [this, i] { pick ((int) i); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
    // The rows are 40 px apart with 16 px of margin in all. For example, 17 steps give a height of
    // 16 + 680 = 696 px.
    setSize (700, 16 + 40 * (int) steps.size());
}

void AutoStepList::Rows::pick (int index)
{
    // The callback is copied to a local before the dialog is closed, and it is called from that
    // copy rather than through this component's member after exitModalState.
    auto callback = onPick;
    // When Rows is not inside a DialogWindow, nothing is closed but the pick is still reported.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    if (callback)
        callback (index);
}

void AutoStepList::Rows::resized()
{
    // Each button is 34 px high at x = 30, leaving room for the dot. Row i starts at 40·i + 8 and
    // ends 12 px short of the right edge.
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (30, 40 * (int) i + 8, getWidth() - 42, 34);
}

void AutoStepList::Rows::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // A row with no entry in states gets a fixed fallback colour. The dot's top sits at 40·i +
        // 23, inside the row's button span.
        g.setColour (i < states.size() ? verdictStateColour (states[i]) : juce::Colour (0xff6e6e76));
        g.fillEllipse (10.0f, (float) (40 * (int) i + 23), 10.0f, 10.0f);
    }
}

void AutoStepList::show (int currentIndex, const std::vector<AutoFlow::Verdict::State>& states, std::function<void (int)> onPick)
{
    // Without a display, nothing opens and onPick is never called.
    if (! autoDialogsCanOpen())
        return;
    auto rows = std::make_unique<Rows> (currentIndex, states, std::move (onPick));
    auto viewport = std::make_unique<juce::Viewport>();
    // Only the vertical scrollbar is shown; the rows are a fixed 700 px wide inside a 720-px
    // viewport.
    viewport->setScrollBarsShown (true, false, false, false);
    // The viewport is the rows' height plus 4, capped at 760. For example, 17 steps give 700 px
    // with no scrolling. From 19 steps, where 16 + 760 = 776, the list scrolls.
    const int height = std::min (rows->getHeight() + 4, 760);
    // The viewport takes ownership of the rows, and launchAutoDialog then takes the viewport.
    viewport->setViewedComponent (rows.release(), true);
    viewport->setSize (720, height);

    launchAutoDialog (dialogTitle(), viewport.release());
}
