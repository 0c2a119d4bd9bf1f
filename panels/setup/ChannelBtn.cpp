/*
 * Draws and toggles one channel card. mouseDown flips isOn, repaints and reports the new state
 * through onToggle. paint draws the card from isOn, the fixed colour and the name and range texts:
 * a filled dot, a thicker coloured border, bold name text and an "ON" badge when on, and a faint
 * ring and a thin grey border when off.
 */
#include "panels/setup/ChannelBtn.h"

ChannelBtn::ChannelBtn (const juce::String& channelId, const juce::String& channelName, juce::uint32 argb,
                        const juce::String& rangeText)
    : id (channelId), name (channelName), range (rangeText), colour (argb)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ChannelBtn::~ChannelBtn() = default;

void ChannelBtn::mouseDown (const juce::MouseEvent&)
{
    // The state flips before the callback, so onToggle receives the new value. Setting isOn
    // directly changes the look without any callback.
    isOn = ! isOn;
    repaint();
    if (onToggle)
        onToggle (id, isOn);
}

void ChannelBtn::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The card is inset 1 px on every side, and its size never goes below 0.
    const juce::Rectangle<float> card (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2));

    g.setColour (juce::Colour (isOn ? 0xff091a16 : 0xff0f1319));
    g.fillRoundedRectangle (card, 12.0f);
    g.setColour (isOn ? colour : juce::Colour (0x9938383a));
    g.drawRoundedRectangle (card, 12.0f, isOn ? 2.0f : 1.0f);

    const juce::Rectangle<float> dot (8.0f, (float) h / 2.0f - 6.0f, 12.0f, 12.0f);
    if (isOn)
    {
        g.setColour (colour);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x80));
        g.drawEllipse (dot, 2.0f);
    }

    g.setColour (juce::Colour (isOn ? 0xffe6e9f0 : 0xff9ba8bf));
    g.setFont (juce::Font (13.0f, isOn ? juce::Font::bold : juce::Font::plain));
    g.drawText (name, 28, 0, juce::jmax (0, w - 98), h, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff5a6580));
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    // The range text is right-aligned in the last 68 px, ending 6 px before the right edge.
    g.drawText (range, w - 68, 0, 62, h, juce::Justification::centredRight, true);

    if (isOn)
    {
        // The badge is 26 by 16 px, centred vertically.
        const juce::Rectangle<int> badge (w - 98, (h - 16) / 2, 26, 16);
        g.setColour (colour);
        g.fillRoundedRectangle (badge.toFloat(), 8.0f);
        g.setColour (juce::Colour (0xff000000));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText ("ON", badge, juce::Justification::centred, false);
    }
}
