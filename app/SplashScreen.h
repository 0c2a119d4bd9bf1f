#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The borderless start-up window: logo, name, version line and a progress
    bar. After 90 ticks of 30 ms it calls onFinished once and deletes itself;
    create it with new and keep no pointer to it. */
class SplashScreen : public juce::DocumentWindow,
                     private juce::Timer
{
public:
    /** Shows the window at once; without the desktop (tests) it is built but not shown on screen. */
    explicit SplashScreen (bool addToDesktop = true);

    /** Called once when the splash ends, just before it deletes itself; must not delete the splash. */
    std::function<void()> onFinished;

    /** Fill fraction of the progress bar, 0..1. */
    float getProgress() const noexcept { return progress; }

    /** The line under the name: "v" + the application's version + "  |  JUCE Edition". */
    static juce::String versionLine();

    void paint (juce::Graphics&) override;

    /** A system close request ends the splash early; start-up still goes on. */
    void closeButtonPressed() override;

    /** One 30 ms tick (public so the count can be driven directly). */
    void timerCallback() override;

    static constexpr int ticksToFull = 80;
    static constexpr int ticksToFinish = 90;

private:
    void finish();

    juce::Image logo;
    float progress = 0.0f;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};
