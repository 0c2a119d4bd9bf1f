#include "core/charts/WindowFrames.h"

WindowFrames::WindowFrames (juce::Component& c, std::function<bool()> wantedIn, std::function<void()> onFrameIn,
                            std::function<void()> changedIn)
    : juce::ComponentMovementWatcher (&c),
      component (c),
      wanted (std::move (wantedIn)),
      onFrame (std::move (onFrameIn)),
      changed (std::move (changedIn))
{
    update();
}

WindowFrames::~WindowFrames()
{
    attachment.reset();
}

void WindowFrames::update()
{
    auto* peer = component.getPeer();
    const bool follow = peer != nullptr && wanted();
    if (follow == isFollowing())
        return;

    if (follow)
    {
        attachment = std::make_unique<juce::VBlankAttachment> (&component, [this] { onFrame(); });
        // A window with nothing to paint has let its frames stop: asking it to paint nothing
        // starts them again.
        peer->repaint ({});
    }
    else
    {
        attachment.reset();
    }

    if (changed != nullptr)
        changed();
}
