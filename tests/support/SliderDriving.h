#pragma once

#include "app/StepSlider.h"
#include "tests/support/GuiTestHelpers.h"

#include <cmath>

/** A user's ways to a value on a step slider: keys on the focused slider, a press on the
    track and a Shift-drag, or a value typed into the label that shows it. Each returns
    what the slider holds afterwards. */
namespace velq::test
{
inline void pressKey (juce::Component& c, int keyCode, juce::ModifierKeys mods = {})
{
    c.keyPressed (juce::KeyPress (keyCode, mods, 0));
}

/** Page Up / Page Down towards the target while that does not pass it, then the arrow keys;
    at most a few thousand presses. */
inline double reachByKeys (StepSlider& slider, double target)
{
    for (int i = 0; i < 400; ++i)
    {
        const auto before = slider.getValue();
        const int key = target > before ? juce::KeyPress::pageUpKey : juce::KeyPress::pageDownKey;
        const auto next = slider.stepFrom (before, target > before ? 1 : -1, true);
        if (before == target || (next - target) * (before - target) < 0.0 || next == before)
            break;
        pressKey (slider, key);
    }
    for (int i = 0; i < 5000 && slider.getValue() != target; ++i)
        pressKey (slider, target > slider.getValue() ? juce::KeyPress::upKey : juce::KeyPress::downKey);
    return slider.getValue();
}

/** A press on the track where the target lies (the value jumps near it), then a drag with
    Shift held by as many pixels as steps remain. */
inline double reachByFineDrag (StepSlider& slider, double target, double step)
{
    const auto track = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds.toFloat();
    const auto x = slider.getPositionOfValue (target);
    const juce::Point<float> at (x, track.getCentreY());
    slider.mouseDown (mouseEvent (slider, at, at, juce::ModifierKeys::leftButtonModifier));
    slider.mouseUp (mouseEvent (slider, at, at));

    const auto steps = (float) std::round ((target - slider.getValue()) / step);
    const juce::ModifierKeys fine (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    slider.mouseDown (mouseEvent (slider, at, at, fine));
    const auto to = at.translated (steps, 0.0f);
    slider.mouseDrag (mouseEvent (slider, to, at, fine));
    slider.mouseUp (mouseEvent (slider, to, at, juce::ModifierKeys::shiftModifier));
    return slider.getValue();
}

/** Opens the label's editor (as a click or Tab does), types text and presses Enter. */
inline void typeIntoLabel (juce::Label& label, const juce::String& text)
{
    label.showEditor();
    if (auto* editor = label.getCurrentTextEditor())
    {
        editor->setText (text, true);
        label.hideEditor (false);
    }
}
} // namespace velq::test
