#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/setup/SoundMeterPanel.h"
#include "support/GuiTestHelpers.h"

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

// With no device open the meter hears nothing: it shows no figure (the level it read on the
// device before is no reading of now), and reads again once a device runs.
TEST (MainComponentSoundMeter, ShowsNoFigureWhileNoDeviceIsOpen)
{
    MainComponent main;
    auto& dm = main.getAudioEngine().getDeviceManager();
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
    const auto device = dm.getCurrentAudioDeviceType();
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    main.showPanel ("soundmeter");
    const auto reads = [&meter] { return ! meter.getLevelText().startsWith ("--"); };
    ASSERT_TRUE (velq::test::runLoopUntil (reads)) << meter.getLevelText();

    juce::String other;
    for (auto* type : dm.getAvailableDeviceTypes())
        if (type->getTypeName() != device && other.isEmpty())
            other = type->getTypeName();
    dm.setCurrentAudioDeviceType (other, true);
    dm.closeAudioDevice();
    velq::test::runPendingMessages();
    ASSERT_EQ (dm.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (meter.isRunning());
    EXPECT_TRUE (velq::test::runLoopUntil ([&meter] { return meter.getLevelText().startsWith ("--.-"); }))
        << meter.getLevelText();

    dm.setCurrentAudioDeviceType (device, true);
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (velq::test::runLoopUntil (reads)) << meter.getLevelText();
}
