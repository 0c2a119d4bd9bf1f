#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The help card the shell lays over the top of the panel area while "?" is on:
    the screen's English title and its Korean help text, scrolling when the text
    is taller than the card. A card whose text fits lets every click through to
    the screen below. */
class MenuInfoPanel : public juce::Component
{
public:
    MenuInfoPanel();
    ~MenuInfoPanel() override;

    /** Shows a new title and body from the top of the text. */
    void setInfo (const juce::String& newTitle, const juce::String& newBody);

    /** The body's height in whole pixels when laid out at width (at least 40). */
    int bodyHeightForWidth (int width) const;

    /** The card height (pixels) that shows the whole body at card width W. */
    int preferredHeight (int width) const;

    /** The one attributed run that both measuring and painting lay out. */
    static juce::AttributedString makeBodyText (const juce::String& text);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getBodyText() const noexcept { return body.text; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getBodyView() noexcept { return body; }
    /** Whether the text is taller than the card (then the viewport takes the mouse). */
    bool needsScrolling() const noexcept { return scrolling; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Paints the body text at its own width. */
    class BodyView : public juce::Component
    {
    public:
        ~BodyView() override;
        void paint (juce::Graphics&) override;

        juce::String text;
    };

private:
    juce::String title;
    juce::Viewport viewport;
    BodyView body;
    bool scrolling = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuInfoPanel)
};
