#pragma once

#include "panels/timephase/XoverAlignPanel.h"
#include "support/GuiTestHelpers.h"

#include <gtest/gtest.h>

namespace velq::test
{
/** Picks the channels of that name in the two boxes of Crossover Align, as a user does, and
    runs Auto Align. */
inline void alignPair (XoverAlignPanel& screen, const juce::String& a, const juce::String& b)
{
    for (auto* box : { &screen.getChannelA(), &screen.getChannelB() })
    {
        const auto& name = box == &screen.getChannelA() ? a : b;
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == name)
                box->setSelectedId (box->getItemId (i), juce::sendNotificationSync);
        ASSERT_EQ (box->getText(), name);
    }
    screen.getAutoAlignButton().triggerClick();
    runPendingMessages();
}
} // namespace velq::test
