#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The stop hook of a screen: the main component calls deactivate() on the
    screen it leaves, which stops whatever that screen plays or records. */
class PanelActivity
{
public:
    virtual ~PanelActivity() = default;

    /** Stops playback and capture, removes the screen's audio callback, stops
        its measurement timer and restores its start button. */
    virtual void deactivate() = 0;

    /** While a measurement runs: one line saying that leaving the screen now stops it before
        its end and what of its result stays, for the screen shown instead. Empty otherwise. */
    virtual juce::String stopNote() const { return {}; }
};

/** A screen whose rows need a least height: where the panel area is lower, the main
    component scrolls the screen at that height instead of squeezing it. */
class PanelMinimumHeight
{
public:
    virtual ~PanelMinimumHeight() = default;

    /** The least height (pixels) at which every control of the screen fits at this width. */
    virtual int minimumHeight (int width) const = 0;

    /** Set by the component that places the screen; the screen calls it when its least height
        has changed (a message that needs more lines), so that it is placed again. */
    std::function<void()> minimumHeightChanged;
};
