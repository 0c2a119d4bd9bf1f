#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <optional>

/** A horizontal slider on which every value of its step grid can be set exactly: on the
    focused slider the arrow keys move one step, Page Up / Page Down a coarse step and
    Home / End go to the ends; a drag with Shift held moves one step per pixel; a wheel
    notch moves a coarse step. It takes keyboard focus (Tab reaches it), and the
    look-and-feel draws that focus. */
class StepSlider : public juce::Slider
{
public:
    StepSlider();

    /** The value one step (coarse: one coarse step) from value in a direction (+1 up,
        -1 down), kept inside the range. */
    virtual double stepFrom (double value, int direction, bool coarse);

    /** Steps of the grid in a coarse step (keys and wheel). */
    void setCoarseSteps (int steps) noexcept { coarseSteps = juce::jmax (1, steps); }

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    int coarseSteps = 10;
    bool fineDrag = false;
    double fineStartValue = 0.0;
    float fineStartX = 0.0f;
};

/** A corner-frequency slider: 20 Hz .. 20 kHz on a logarithmic track on the 1 Hz grid, with
    0 ("OFF") at the bottom end below 20 Hz. A coarse step is a twelfth of an octave. */
class FrequencySlider : public StepSlider
{
public:
    FrequencySlider();

    static constexpr double lowestHz = 20.0, highestHz = 20000.0;
    /** The share of the track at its bottom end that means OFF. */
    static constexpr double offShare = 0.04;

    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;
    double snapValue (double attemptedValue, DragMode) override;
    double stepFrom (double value, int direction, bool coarse) override;

    /** A frequency typed by the user, in Hz: "2500", "2.5k", "2,5 kHz", "80 Hz" or a label's
        own text ("HPF: 80 Hz"); "OFF" and 0 or below give 0, a value between 0 and 20 Hz gives
        20, above 20 kHz gives 20000, everything on the 1 Hz grid. Nothing for a text that is not
        a number. */
    static std::optional<double> parseTyped (const juce::String& text);
};

/** A value typed into a label that shows a slider's value: the label becomes editable (a
    click, or Tab onto it, opens the editor holding editText of the value); a text that parse
    reads sets the slider (with notification), any other keeps the value, and showValue then
    writes the label's own text again either way. */
void makeTypedEntryLabel (juce::Label& label, juce::Slider& slider,
                          std::function<void()> showValue,
                          std::function<juce::String (double)> editText,
                          std::function<std::optional<double> (const juce::String&)> parse);

/** A plain number typed by the user ("85", "85 cm", "+85"), or a label's own text after its
    prefix ("Temp: 20.5 C"); nothing for a text that does not start with a number. */
std::optional<double> parseTypedNumber (const juce::String& text);
