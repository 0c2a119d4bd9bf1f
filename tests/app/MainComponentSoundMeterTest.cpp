#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/setup/SoundMeterPanel.h"

// The sound meter measures from program start, hidden, and stops once it has been left.
TEST (MainComponentSoundMeter, RunsFromStartAndStopsWhenLeft)
{
    MainComponent main;
    auto* meter = dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    ASSERT_NE (meter, nullptr);
    EXPECT_TRUE (meter->isRunning());
    EXPECT_FALSE (meter->isVisible());
    EXPECT_EQ (main.getAudioEngine().getInputAnalyserFeederCount(), 1);

    main.showPanel ("soundmeter");
    EXPECT_TRUE (meter->isVisible());
    EXPECT_TRUE (meter->isRunning());
    main.showPanel ("channels");
    EXPECT_FALSE (meter->isRunning());
    EXPECT_EQ (main.getAudioEngine().getInputAnalyserFeederCount(), 0);
}
