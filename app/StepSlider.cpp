/*
 * Implements step-exact sliders. StepSlider routes keys, Shift-drags and wheel notches through the
 * virtual stepFrom, so a subclass only has to redefine the grid. FrequencySlider replaces the
 * track mapping, snapping and stepping with a log scale that has an OFF zone. The free functions
 * let the user type a value into a label that shows a slider's value.
 */
#include "app/StepSlider.h"

#include "core/NumberText.h"

#include <cmath>

StepSlider::StepSlider()
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    setWantsKeyboardFocus (true);
}

double StepSlider::stepFrom (double value, int direction, bool coarse)
{
    // With no interval, a step is one hundredth of the range. Example: range 0..10, interval 0.5,
    // coarse 10: from 3, a coarse step up gives 8, and from 8 another gives 10 after clamping (not
    // 13).
    const auto interval = getInterval() > 0.0 ? getInterval() : (getMaximum() - getMinimum()) / 100.0;
    const auto next = value + (double) direction * interval * (coarse ? coarseSteps : 1);
    return juce::jlimit (getMinimum(), getMaximum(), next);
}

bool StepSlider::keyPressed (const juce::KeyPress& key)
{
    // Returning false for a disabled slider or an unhandled key passes the key on to the parent
    // components.
    if (! isEnabled())
        return false;

    const auto code = key.getKeyCode();
    const auto shift = key.getModifiers().isShiftDown();
    double next;

    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey)
        next = stepFrom (getValue(), 1, shift);
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey)
        next = stepFrom (getValue(), -1, shift);
    else if (code == juce::KeyPress::pageUpKey)
        next = stepFrom (getValue(), 1, true);
    else if (code == juce::KeyPress::pageDownKey)
        next = stepFrom (getValue(), -1, true);
    else if (code == juce::KeyPress::homeKey)
        next = getMinimum();
    else if (code == juce::KeyPress::endKey)
        next = getMaximum();
    else
        return false;

    // A synchronous notification, so listeners see the new value before the key handling returns.
    setValue (next, juce::sendNotificationSync);
    return true;
}

void StepSlider::mouseDown (const juce::MouseEvent& e)
{
    // Only Shift with the left button on an enabled slider starts a fine drag. The base class
    // never sees that press, so the value does not jump to the pointer.
    fineDrag = e.mods.isShiftDown() && e.mods.isLeftButtonDown() && isEnabled();

    if (! fineDrag)
    {
        juce::Slider::mouseDown (e);
        return;
    }

    // A fine drag starts from the value, wherever the press lands on the track.
    grabKeyboardFocus();
    fineStartValue = getValue();
    fineStartX = e.position.x;
}

void StepSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! fineDrag)
    {
        juce::Slider::mouseDrag (e);
        return;
    }

    // One grid step per pixel: every value on the grid passes under the pointer.
    const int steps = (int) std::lround (e.position.x - fineStartX);
    auto value = fineStartValue;
    for (int i = 0; i < std::abs (steps); ++i)
        value = stepFrom (value, steps > 0 ? 1 : -1, false);
    setValue (value, juce::sendNotificationSync);
}

void StepSlider::mouseUp (const juce::MouseEvent& e)
{
    // The base class saw neither the press nor the drag, so a fine drag ends here without it.
    if (! fineDrag)
    {
        juce::Slider::mouseUp (e);
        return;
    }

    fineDrag = false;
}

void StepSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel input is ignored while a button is held, so it cannot interfere with a drag.
    if (! isEnabled() || e.mods.isAnyMouseButtonDown())
        return;

    // The dominant axis decides, with horizontal right counting as up, and reversed scrolling
    // flips the sign. Any non-zero event is one coarse step, whatever its size.
    const auto amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                        * (wheel.isReversed ? -1.0f : 1.0f);
    if (amount == 0.0f)
        return;

    setValue (stepFrom (getValue(), amount > 0.0f ? 1 : -1, true), juce::sendNotificationSync);
}

void StepSlider::focusGained (FocusChangeType)
{
    repaint();
}

void StepSlider::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
FrequencySlider::FrequencySlider()
{
    setRange (0.0, highestHz, 1.0);
    setValue (0.0, juce::dontSendNotification);
}

double FrequencySlider::proportionOfLengthToValue (double proportion)
{
    // The bottom 4 % of the track means OFF; the rest maps logarithmically. Example: proportion
    // 0.52 gives t = 0.5 and 20 × 1000^0.5 ≈ 632 Hz.
    if (proportion < offShare)
        return 0.0;

    const auto t = juce::jlimit (0.0, 1.0, (proportion - offShare) / (1.0 - offShare));
    return std::round (lowestHz * std::pow (highestHz / lowestHz, t));
}

double FrequencySlider::valueToProportionOfLength (double value)
{
    // Any value below 20 Hz, including OFF, sits at the bottom end.
    if (value < lowestHz)
        return 0.0;

    const auto t = std::log (juce::jmin (value, highestHz) / lowestHz) / std::log (highestHz / lowestHz);
    return offShare + (1.0 - offShare) * t;
}

double FrequencySlider::snapValue (double attemptedValue, DragMode)
{
    // Written with a negation so that NaN also becomes 0. Values from 10 Hz up to 20 Hz snap to
    // 20, and values below 10 Hz snap to OFF.
    if (! (attemptedValue >= lowestHz * 0.5))
        return 0.0;

    return juce::jlimit (lowestHz, highestHz, std::round (attemptedValue));
}

double FrequencySlider::stepFrom (double value, int direction, bool coarse)
{
    if (value < lowestHz)
        return direction > 0 ? lowestHz : 0.0;

    // A coarse step multiplies by 2^(1/12) and rounds. Example: 20 up gives 21, and 20 down gives
    // 19, which is below 20 and so becomes OFF. If rounding would return the start value, the step
    // still moves by 1 Hz.
    auto next = coarse ? std::round (value * std::pow (2.0, (double) direction / 12.0)) : value + direction;
    if (next == value)
        next += direction;
    if (next < lowestHz)
        return 0.0;

    return juce::jmin (highestHz, next);
}

std::optional<double> FrequencySlider::parseTyped (const juce::String& text)
{
    auto t = text.fromLastOccurrenceOf (":", false, false).trim();
    if (t.equalsIgnoreCase ("off"))
        return 0.0;

    const auto number = parseTypedNumber (t);
    if (! number)
        return std::nullopt;

    // The unit is what remains after the number's characters, including a comma. Example: "2,5
    // kHz" reads as 2.5 with unit "khz", so it becomes 2500.
    const auto unit = t.trimCharactersAtStart ("+-0123456789.,").trim().toLowerCase();
    auto hz = *number * (unit.startsWith ("k") ? 1000.0 : 1.0);

    if (hz <= 0.0)
        return 0.0;

    return juce::jlimit (lowestHz, highestHz, std::round (hz));
}

//==============================================================================
std::optional<double> parseTypedNumber (const juce::String& text)
{
    const auto t = text.fromLastOccurrenceOf (":", false, false).trim().replaceCharacter (',', '.');
    // The text must start with a sign, dot or digit, and a digit must follow any leading signs and
    // dots, so "-" or "." alone are rejected.
    if (t.isEmpty() || ! juce::String ("+-.0123456789").containsChar (t[0]))
        return std::nullopt;

    const auto digits = t.trimCharactersAtStart ("+-.");
    if (digits.isEmpty() || ! juce::CharacterFunctions::isDigit (digits[0]))
        return std::nullopt;

    // Reads the leading number as readLeadingDouble does; infinite and NaN results are rejected.
    const auto value = readLeadingDouble (t);
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

void makeTypedEntryLabel (juce::Label& label, juce::Slider& slider, std::function<void()> showValue,
                          std::function<juce::String (double)> editText,
                          std::function<std::optional<double> (const juce::String&)> parse)
{
    // Edits start on a single click, and leaving the editor keeps the typed text (the third
    // argument is false).
    label.setEditable (true, true, false);
    label.setWantsKeyboardFocus (true);

    // The lambdas keep references to label and slider, so both must outlive these callbacks. The
    // editor shows editText of the value, not the label's display text, and selects all of it so
    // typing replaces it.
    label.onEditorShow = [&label, &slider, editText]
    {
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setText (editText (slider.getValue()), false);
            editor->selectAll();
        }
    };

    label.onTextChange = [&label, &slider, showValue, parse]
    {
        if (const auto value = parse (label.getText()))
            slider.setValue (*value, juce::sendNotificationSync);
        // Called even when parsing fails, so the label returns from what was typed to the
        // formatted value.
        showValue();
    };
}
