#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Calls back at every frame of the window a component is in, while its owner wants that: live
    work done there shares the wake-up in which the window paints what it changed, where a timer
    of its own would wake the program once more between two frames. Message thread only. */
class WindowFrames : private juce::ComponentMovementWatcher
{
public:
    /** wanted: whether frames are wanted, asked again whenever the component's window or its
        own or a parent's visibility changes, and at update(). onFrame: at each frame while
        followed. changed (may be empty): after the frames began or stopped being followed. */
    WindowFrames (juce::Component& component, std::function<bool()> wanted, std::function<void()> onFrame,
                  std::function<void()> changed = {});
    ~WindowFrames() override;

    /** Asks `wanted` again: call it when what it reads has changed. */
    void update();

    /** True while the frames are followed: wanted, and the component is in a window. */
    bool isFollowing() const noexcept { return attachment != nullptr; }

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }

    juce::Component& component;
    std::function<bool()> wanted;
    std::function<void()> onFrame, changed;
    std::unique_ptr<juce::VBlankAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (WindowFrames)
};
