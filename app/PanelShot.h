#pragma once

#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <map>

/** A screen rendered off screen: its image (null when nothing was rendered) and,
    per requested button text, that button's bounds in the image's pixels. */
struct PanelShot
{
    juce::Image image;
    std::map<juce::String, juce::Rectangle<int>> areas;
};

/** A screen whose controls follow a mode: for the manual's picture it shows itself in the
    state the manual describes, and the returned call puts back the state it was in (an
    empty call when nothing was changed). Nothing starts, stops or is cleared. */
struct ManualShotState
{
    virtual ~ManualShotState() = default;
    virtual std::function<void()> showManualState() = 0;
};
