#pragma once

// Driving the EQ proposal screen, whose proposal is computed on a thread of its own.

#include "panels/response/EQRecommendPanel.h"
#include "support/GuiTestHelpers.h"

#include <gtest/gtest.h>

namespace velq::test
{
/** "Auto Calc EQ" clicked, then the message loop run until the proposal has come back (shown,
    or dropped when something it was made from changed); fails the test if it never does. */
inline void calculateAndWait (EQRecommendPanel& panel)
{
    click (panel.getCalcButton());
    EXPECT_TRUE (runLoopUntil ([&panel] { return ! panel.isCalculating(); })) << "the EQ proposal never came back";
}
} // namespace velq::test
