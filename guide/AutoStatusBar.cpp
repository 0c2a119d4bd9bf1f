/*
 * Builds and lays out the AUTO status bar. The constructor styles the two labels and wires the
 * five buttons through member pointers to their std::function callbacks. setStep and setState only
 * store what to show and repaint. paint draws the rounded panel with a strip in the verdict's
 * colour at its left edge. resized places the buttons from the right and gives what is left to the
 * labels, and stacks the labels when the inner width drops below 900 pixels.
 */
#include "guide/AutoStatusBar.h"

#include "app/UiHelpers.h"

AutoStatusBar::AutoStatusBar()
{
    stepLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    stepLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    addAndMakeVisible (stepLabel);
    addAndMakeVisible (titleLabel);

    // Each row pairs a button with its text and a pointer to the callback member, so one loop
    // styles and wires all five buttons.
    struct Def { juce::TextButton& button; const char* text; std::function<void()> AutoStatusBar::* callback; };
    const Def defs[] = { { previousButton, "◀ 이전", &AutoStatusBar::onPrevious },
                         { confirmButton, "확인하고 다음 ▶", &AutoStatusBar::onConfirm },
                         { guideButton, "안내 다시 보기", &AutoStatusBar::onGuide },
                         { allStepsButton, "전체 단계", &AutoStatusBar::onAllSteps },
                         { exitButton, "AUTO 종료", &AutoStatusBar::onExit } };
    for (const auto& d : defs)
    {
        d.button.setButtonText (juce::String::fromUTF8 (d.text));
        // The confirm button is the only one styled green; the other four go through
        // styleButtonDark.
        if (&d.button == &confirmButton)
            styleButtonGreen (d.button);
        else
            styleButtonDark (d.button);
        // The lambda captures the member pointer, not the std::function. It reads the member at
        // click time, so a callback assigned or cleared after construction takes effect without
        // rewiring.
        auto member = d.callback;
        d.button.onClick = [this, member]
        {
            // The callback is copied before the call, so it runs to its end even if it reassigns
            // or clears its own member. An empty std::function tests false, so the click does
            // nothing.
            if (auto callback = this->*member)
                callback();
        };
        addAndMakeVisible (d.button);
    }
}

void AutoStatusBar::setStep (int index, int count, const juce::String& title, bool required)
{
    // index is zero-based. For example, index 2 of 17 shows "단계 3 / 17".
    auto text = juce::String::fromUTF8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (count);
    if (required)
        text += juce::String::fromUTF8 ("  ·  필수");
    stepLabel.setText (text, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    // The previous button is disabled only at index 0. The bar has no upper-bound check against
    // count.
    previousButton.setEnabled (index > 0);
    repaint();
}

void AutoStatusBar::setState (AutoFlow::Verdict::State newState)
{
    state = newState;
    repaint();
}

void AutoStatusBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    g.setColour (juce::Colour (0xff38383a));
    // The border is inset half a pixel so the 1-pixel stroke lands on whole pixels. std::max keeps
    // the size non-negative on a component smaller than one pixel.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 12.0f, 1.0f);
    g.setColour (verdictStateColour (state));
    // The strip is 4 px wide and 8 px in from the top and bottom. On a bar 16 px high or less, its
    // height clamps to zero.
    g.fillRoundedRectangle (0.0f, 8.0f, 4.0f, std::max (h - 16.0f, 0.0f), 2.0f);
}

void AutoStatusBar::resized()
{
    // The inner area leaves 16-px margins left and right and 8-px margins top and bottom, each
    // clamped at zero.
    auto area = juce::Rectangle<int> (16, 8, std::max (getWidth() - 32, 0), std::max (getHeight() - 16, 0));
    // On a narrow window the buttons take only what their texts need and the step number
    // goes above the title, so the title keeps room to be read.
    const bool narrow = area.getWidth() < 900;
    // In the wide layout, the button gets its nominal width. In the narrow one, it gets its text
    // width in the look-and-feel's button font plus 24 px, capped at the nominal width. For
    // example, a text measuring 60.3 px gives 61 + 24 = 85, so the 86-px previous button shrinks
    // by one pixel.
    auto width = [this, narrow, &area] (juce::TextButton& b, int nominal)
    {
        if (! narrow)
            return nominal;
        const auto font = getLookAndFeel().getTextButtonFont (b, area.getHeight());
        return std::min (nominal, (int) std::ceil (font.getStringWidthFloat (b.getButtonText())) + 24);
    };
    // The buttons are cut from the right edge, so left to right they read previous, all steps,
    // guide, confirm, exit. At full widths they take 596 px plus four 6-px gaps and the 14-px gap
    // before the labels, 634 px in all. At an area width of 900, that leaves 266 px, of which the
    // step label gets 140.
    exitButton.setBounds (area.removeFromRight (width (exitButton, 104)));
    area.removeFromRight (6);
    confirmButton.setBounds (area.removeFromRight (width (confirmButton, 170)));
    area.removeFromRight (6);
    guideButton.setBounds (area.removeFromRight (width (guideButton, 136)));
    area.removeFromRight (6);
    allStepsButton.setBounds (area.removeFromRight (width (allStepsButton, 100)));
    area.removeFromRight (6);
    previousButton.setBounds (area.removeFromRight (width (previousButton, 86)));
    area.removeFromRight (14);
    if (narrow)
    {
        // The step label takes the top 16 px, or the whole height if the area is shorter. The
        // title gets the rest beneath it.
        stepLabel.setBounds (area.removeFromTop (std::min (16, area.getHeight())));
        titleLabel.setBounds (area);
        return;
    }
    stepLabel.setBounds (area.removeFromLeft (140));
    titleLabel.setBounds (area);
}
