/*
 * Drives SplashScreen by calling timerCallback directly, then checks progress, self-deletion, the
 * close request and painting. The fixture creates the splash and watches it through a SafePointer,
 * because the splash deletes itself when it finishes. Progress rises by 1/80 on each tick. On the
 * tick numbered ticksToFinish, or on a close request, onFinished runs once while the splash still
 * exists, and then the splash is gone.
 */
#include <gtest/gtest.h>

#include "app/SplashScreen.h"
#include "app/VelqApplication.h"
#include "support/GuiTestHelpers.h"

namespace
{
// The splash deletes itself; a safe pointer shows when it has gone.
struct SplashFixture : ::testing::Test
{
    SplashScreen* splash = new SplashScreen (false);
    juce::Component::SafePointer<SplashScreen> alive { splash };
    int finishedCalls = 0;

    // Deleting a null pointer does nothing, so a splash that has already deleted itself is not
    // freed a second time.
    void TearDown() override { delete alive.getComponent(); }
};
}

TEST_F (SplashFixture, ProgressFillsInEightyTicksAndEndsOnceAtNinety)
{
    splash->onFinished = [this]
    {
        ++finishedCalls;
        EXPECT_NE (alive.getComponent(), nullptr) << "the splash still exists while its callback runs";
    };
    EXPECT_EQ (splash->getWidth(), 480);
    EXPECT_EQ (splash->getHeight(), 320);
    EXPECT_EQ (splash->getProgress(), 0.0f);

    for (int n = 1; n < SplashScreen::ticksToFinish; ++n)
    {
        splash->timerCallback();
        // Progress is capped at 1: tick 40 gives 0.5, and every tick from 80 up to the finishing
        // one gives 1.
        ASSERT_FLOAT_EQ (splash->getProgress(), std::min (n / 80.0f, 1.0f)) << "tick " << n;
        ASSERT_EQ (finishedCalls, 0);
    }

    splash->timerCallback();
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_EQ (alive.getComponent(), nullptr);
}

TEST_F (SplashFixture, EndsWithoutCallback)
{
    // Even with onFinished unset, the final tick still deletes the splash.
    for (int n = 0; n < SplashScreen::ticksToFinish; ++n)
        splash->timerCallback();
    EXPECT_EQ (alive.getComponent(), nullptr);
}

TEST_F (SplashFixture, CloseRequestContinuesStartUpOnce)
{
    splash->onFinished = [this] { ++finishedCalls; };
    for (int n = 0; n < 10; ++n)
        splash->timerCallback();
    // A close after 10 ticks finishes early: onFinished runs once and the splash is deleted.
    splash->closeButtonPressed();
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_EQ (alive.getComponent(), nullptr);
}

TEST_F (SplashFixture, PaintsTrackThenGradientBar)
{
    const juce::Colour track (0xff1a2a40);
    const int barY = 285;

    auto empty = velq::test::render (*splash);
    // Before the first tick the bar has zero width, so x 81, just inside the track's left end at
    // 80, shows the track colour.
    EXPECT_TRUE (velq::test::near (empty.getPixelAt (81, barY), track)) << "no bar before the first tick";
    EXPECT_FALSE (velq::test::near (empty.getPixelAt (240, 100), juce::Colour (0xff08101c)))
        << "logo drawn at (160, 30, 160, 160)";
    EXPECT_TRUE (velq::test::near (empty.getPixelAt (20, 100), juce::Colour (0xff08101c)));

    for (int n = 0; n < 40; ++n)
        splash->timerCallback();
    auto half = velq::test::render (*splash);
    // Bar ends at 80 + 320 * 0.5 = 240; its colour runs from 0xff00c9a7 at x 80 to 0xff7c3aed at x 400.
    const auto start = juce::Colour (0xff00c9a7), end = juce::Colour (0xff7c3aed);
    // At tick 40 the progress is 0.5. x 90 is 10 px into the 320 px gradient, so its colour is
    // 10/320 of the way from start to end, within a tolerance of 4.
    EXPECT_TRUE (velq::test::near (half.getPixelAt (90, barY), start.interpolatedWith (end, 10.0f / 320.0f), 4));
    EXPECT_TRUE (velq::test::near (half.getPixelAt (230, barY), start.interpolatedWith (end, 150.0f / 320.0f), 4));
    // x 250 is past the bar's end at 240, so only the track shows there.
    EXPECT_TRUE (velq::test::near (half.getPixelAt (250, barY), track));

    for (int n = 40; n < 80; ++n)
        splash->timerCallback();
    auto full = velq::test::render (*splash);
    EXPECT_TRUE (velq::test::near (full.getPixelAt (390, barY), start.interpolatedWith (end, 310.0f / 320.0f), 4));
    // x 405 is beyond the track's right end at 400, so the background shows there even at full
    // progress.
    EXPECT_TRUE (velq::test::near (full.getPixelAt (405, barY), juce::Colour (0xff08101c))) << "never wider than the track";
}

TEST_F (SplashFixture, ShowsTheApplicationsVersion)
{
    VelqApplication app;
    const auto expected = "v" + app.getApplicationVersion() + "  |  JUCE Edition";
    EXPECT_EQ (SplashScreen::versionLine(), expected);

    // What is painted is that line: the same text drawn alone on the splash's
    // background gives the same pixels in the version row.
    const auto shown = velq::test::render (*splash);
    // A reference image: the expected text drawn on the splash background with the same colour,
    // font and box, so any pixel difference in rows 230 to 247 means the painted line differs.
    juce::Image alone (juce::Image::ARGB, 480, 320, true);
    {
        juce::Graphics g (alone);
        g.fillAll (juce::Colour (0xff08101c));
        g.setColour (juce::Colour (0xff4a6a9a));
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.drawText (expected, juce::Rectangle<int> (0, 230, 480, 18), juce::Justification::centred, true);
    }
    int differing = 0;
    for (int y = 230; y < 248; ++y)
        for (int x = 2; x < 478; ++x)   // inside the window's outline
            differing += velq::test::near (shown.getPixelAt (x, y), alone.getPixelAt (x, y), 8) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}
