/*
 * Checks that the main component registers the "thd" and "distortion" screens, and that leaving
 * the THD screen for the distortion screen stops a run started with its "Start" button.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/THDPanel.h"
#include "support/GuiTestHelpers.h"

TEST (MainComponentVerifyScreens, ThdAndDistortionAreRegisteredAndStopWhenLeft)
{
    // The default device may or may not open here; the screens' start and stop must work either way.
    MainComponent main;
    // dynamic_cast gives null both when the id is not registered and when it names another panel
    // type, so the asserts below catch either case.
    auto* thd = dynamic_cast<THDPanel*> (main.findPanel ("thd"));
    auto* distortion = dynamic_cast<DistortionPanel*> (main.findPanel ("distortion"));
    ASSERT_NE (thd, nullptr);
    ASSERT_NE (distortion, nullptr);

    main.showPanel ("thd");
    EXPECT_TRUE (thd->isVisible());
    auto* start = findButtonByText (*thd, "Start");
    ASSERT_NE (start, nullptr);
    velq::test::click (*start);
    EXPECT_TRUE (thd->isRunning());

    main.showPanel ("distortion");
    // Only showPanel switches screens here; no stop is pressed, so the THD run must end as its
    // screen is left.
    EXPECT_FALSE (thd->isRunning());
    EXPECT_TRUE (distortion->isVisible());
    // The distortion screen, just shown, holds no good result and no output text.
    EXPECT_FALSE (distortion->getResult().ok);
    EXPECT_TRUE (distortion->getResultOutputText().isEmpty());
}
