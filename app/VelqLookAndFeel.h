#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MessageBoxLook.h"

#include <functional>

/** The main window's dark theme: colours of the standard colour ids, the
    drawing of the common controls and their fonts. Stateless apart from the
    colour scheme it registers. Its message boxes are the program's (MessageBoxLook). */
class VelqLookAndFeel : public MessageBoxLook
{
public:
    VelqLookAndFeel();

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    //==============================================================================
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    //==============================================================================
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    //==============================================================================
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    //==============================================================================
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    //==============================================================================
    /** Fill colour of a text button from its base colour and state. */
    static juce::Colour buttonFillColour (juce::Colour base, bool highlighted, bool down, bool enabled);
    /** Corner size of a text button of this height. */
    static float buttonCornerSize (float height) noexcept { return height >= 46.0f ? height * 0.5f : 12.0f; }
    /** Where a text button of this size draws its text: 8 px in from each side, less in a
        button too narrow for that, so that a text that fits the button shows whole. */
    static juce::Rectangle<int> buttonTextArea (const juce::Font& font, const juce::String& text, int width, int height);
    /** A combo box this narrow draws its text and chevron with smaller margins. */
    static bool isCompactComboBox (int width) noexcept { return width < 100; }
    /** Lines a label of this height wraps its text into: as many as its height holds, at least 2. */
    static int labelLines (const juce::Font& font, int height) { return std::max (2, (int) ((float) height / font.getHeight())); }

    //==============================================================================
    /** True when the component holds the keyboard focus and got it other than by a mouse
        press on it (Tab, or given when its window opened): a ring then shows where the keys
        go, and a clicked control stays unmarked. */
    static bool showsFocusRing (const juce::Component&);
    /** The focus ring: a 2 px accent outline just inside area, with this corner size. */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);
    /** Starts following mouse presses for showsFocusRing (once; every window's content calls it). */
    static void followFocusChanges();
    /** Calls callback whenever the pointer moves, presses, drags or scrolls in a window that has
        held the focus; one callback per owner, replaced by the next, removed by a null one. */
    static void onPointerActivity (const void* owner, std::function<void()> callback);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelqLookAndFeel)
};
