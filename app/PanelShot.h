#pragma once

#include <juce_graphics/juce_graphics.h>
#include <map>

/** A screen rendered off screen: its image (null when nothing was rendered) and,
    per requested button text, that button's bounds in the image's pixels. */
struct PanelShot
{
    juce::Image image;
    std::map<juce::String, juce::Rectangle<int>> areas;
};
