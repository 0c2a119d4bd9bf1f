#pragma once

/** The stop hook of a screen: the main component calls deactivate() on the
    screen it leaves, which stops whatever that screen plays or records. */
class PanelActivity
{
public:
    virtual ~PanelActivity() = default;

    /** Stops playback and capture, removes the screen's audio callback, stops
        its measurement timer and restores its start button. */
    virtual void deactivate() = 0;
};
