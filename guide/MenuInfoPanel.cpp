/*
 * Draws the help card and sizes its scrolling body. setInfo stores the text, resets the scroll and
 * runs resized, which measures the body with the same attributed text that BodyView paints with,
 * so the measured height matches what is drawn. When the text is taller than the viewport, resized
 * narrows the body by the scrollbar width and measures it again, and only then lets the card's
 * children take mouse clicks.
 */
#include "guide/MenuInfoPanel.h"

#include <cmath>

namespace
{
// Vertical bound for createLayout, large enough that text is never cut off; only the width limits
// wrapping.
constexpr float layoutHeightLimit = 10000000.0f;

juce::TextLayout layOut (const juce::String& text, int width)
{
    juce::TextLayout layout;
    layout.createLayout (MenuInfoPanel::makeBodyText (text), (float) width, layoutHeightLimit);
    return layout;
}
}

MenuInfoPanel::MenuInfoPanel()
{
    // The card itself never takes the mouse; its viewport does only while the text scrolls.
    setInterceptsMouseClicks (false, false);
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e6e76));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff2c2c2e));
    addAndMakeVisible (viewport);
}

MenuInfoPanel::~MenuInfoPanel()
{
    // Members are destroyed in reverse order, so body goes before viewport; the viewport does not
    // own body and must drop its pointer first.
    viewport.setViewedComponent (nullptr, false);
}

MenuInfoPanel::BodyView::~BodyView() = default;

juce::AttributedString MenuInfoPanel::makeBodyText (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (8.0f);
    s.append (text, juce::Font (17.5f), juce::Colour (0xff9a9aa2));
    return s;
}

void MenuInfoPanel::setInfo (const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body.text = newBody;
    // Back to the top, so a new text is not shown at the previous text's scroll offset.
    viewport.setViewPosition (0, 0);
    // Called directly because the card's size may not change, and then the framework would not lay
    // the body out again for the new text.
    resized();
    body.repaint();
    repaint();
}

int MenuInfoPanel::bodyHeightForWidth (int width) const
{
    if (body.text.isEmpty())
        return 0;
    // Widths under 40 are raised to 40, so a zero-width card still measures a finite height; the
    // ceil keeps a fractional last line from being clipped.
    return (int) std::ceil (layOut (body.text, std::max (width, 40)).getHeight());
}

int MenuInfoPanel::preferredHeight (int width) const
{
    // 32 is the 16-pixel margin on each side, and 60 is the 46-pixel header plus the 14-pixel
    // bottom used in resized. For example, width 400 lays the body out at 368.
    return bodyHeightForWidth (std::max (width - 32, 40)) + 60;
}

void MenuInfoPanel::resized()
{
    const int W = getWidth(), H = std::max (getHeight(), 0);
    const int innerW = std::max (W - 32, 0);
    // Header and bottom margin are each cut to what the height allows, so viewH is never negative:
    // H = 50 gives top 46, bottom 4 and viewH 0.
    const int top = std::min (H, 46);
    const int rest = H - top;
    const int bottom = std::min (rest, 14);
    const int viewH = rest - bottom;
    viewport.setBounds (16, top, innerW, viewH);

    int bodyW = innerW;
    int bodyH = bodyHeightForWidth (innerW);
    scrolling = bodyH > viewH;
    // A narrower body can wrap into more lines, so the height is measured again at the width left
    // beside the 10-pixel scrollbar.
    if (scrolling)
    {
        // Room for the scrollbar.
        bodyW = std::max (innerW - 10, 40);
        bodyH = bodyHeightForWidth (bodyW);
    }
    body.setBounds (0, 0, bodyW, bodyH);
    // Only the children become clickable, and only while scrolling; the card itself stays
    // click-through.
    setInterceptsMouseClicks (false, scrolling);
}

void MenuInfoPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xf51c1c1e));
    g.fillRoundedRectangle (bounds, 16.0f);
    g.setColour (juce::Colour (0x800a84ff));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
                            std::max (bounds.getHeight() - 1.0f, 0.0f), 16.0f, 1.0f);

    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (19.0f, juce::Font::bold));
    // The title row is at most 28 high and shrinks with the card (height minus 24), so it never
    // spills past the bottom edge.
    g.drawText (title, 16, 12, std::max (getWidth() - 32, 0), std::min (std::max (getHeight() - 24, 0), 28),
                juce::Justification::topLeft, true);
}

void MenuInfoPanel::BodyView::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;
    // Laid out afresh at the view's current width, which is the width resized measured it at.
    layOut (text, getWidth()).draw (g, getLocalBounds().toFloat());
}
