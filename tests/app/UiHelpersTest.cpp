#include <gtest/gtest.h>

#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"

// The main window (1440 x 900, at least 1100 x 700) and the guide (1020 x 860) on the usual
// laptop and desktop displays, with a 32 px title bar and 2 px borders: always whole inside the
// display's usable area, centred, as large as the default where it fits.
TEST (PlaceWindow, StaysInsideTheUsableAreaCentredAndShrinksBelowTheMinimumOnlyWhenItMust)
{
    const juce::BorderSize<int> frame (32, 2, 2, 2);
    struct Case { juce::Rectangle<int> usable; int w, h, minW, minH; juce::Rectangle<int> expected; int expMinW, expMinH; };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, 1440, 900, 1100, 700, { 240, 105, 1440, 900 }, 1100, 700 },
        { { 0, 0, 1366, 768 }, 1440, 900, 1100, 700, { 2, 32, 1362, 734 }, 1100, 700 },
        { { 0, 0, 1280, 720 }, 1440, 900, 1100, 700, { 2, 32, 1276, 686 }, 1100, 686 },
        { { 0, 24, 1024, 576 }, 1440, 900, 1100, 700, { 2, 56, 1020, 542 }, 1020, 542 },
        { { 0, 0, 1366, 768 }, 1020, 860, 480, 360, { 173, 32, 1020, 734 }, 480, 360 },
        { { 1920, 0, 1280, 720 }, 1020, 860, 480, 360, { 2050, 32, 1020, 686 }, 480, 360 },
    };
    for (const auto& c : cases)
    {
        const auto place = placeWindow (c.usable, frame, c.w, c.h, c.minW, c.minH);
        EXPECT_EQ (place.bounds, c.expected) << c.usable.toString() << " " << c.w << "x" << c.h;
        EXPECT_TRUE (c.usable.contains (frame.addedTo (place.bounds))) << c.usable.toString();
        EXPECT_EQ (place.minWidth, c.expMinW);
        EXPECT_EQ (place.minHeight, c.expMinH);
    }
}

TEST (PlaceWindow, WithoutAFrameTheWindowFillsASmallDisplayExactly)
{
    const auto place = placeWindow ({ 0, 0, 1280, 720 }, {}, 1440, 900, 1100, 700);
    EXPECT_EQ (place.bounds, juce::Rectangle<int> (0, 0, 1280, 720));
    EXPECT_EQ (place.minHeight, 700);
}

// A row of controls wider than its area continues below instead of squeezing the last ones to nothing.
TEST (PlaceWrappingRow, ControlsThatDoNotFitStartANewRow)
{
    juce::TextButton a ("A"), b ("B"), c ("C");
    juce::Rectangle<int> area (0, 0, 200, 100);
    placeWrappingRow (area, 30, { { &a, 90 }, { &b, 90 }, { &c, 90 } });
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (2, 2, 86, 26));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (92, 2, 86, 26));
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (2, 32, 86, 26));
    EXPECT_EQ (area, juce::Rectangle<int> (0, 60, 200, 40));

    juce::Rectangle<int> wide (0, 0, 400, 100);
    placeWrappingRow (wide, 30, { { &a, 90 }, { &b, 90 }, { &c, 90 } });
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (182, 2, 86, 26));
    EXPECT_EQ (wide.getY(), 30);
}

TEST (WrappedTextHeight, GrowsWithEveryWrappedAndBrokenLine)
{
    const juce::Font font (12.0f);
    const int one = wrappedTextHeight ("short", font, 400);
    EXPECT_NEAR (one, font.getHeight(), 2.0);
    EXPECT_NEAR (wrappedTextHeight ("short\nshort\nshort", font, 400), 3 * font.getHeight(), 3.0);
    const juce::String longLine = juce::String::repeatedString ("word ", 60);
    EXPECT_GT (wrappedTextHeight (longLine, font, 200), 4 * one);
    EXPECT_EQ (wrappedTextHeight ({}, font, 200), 0);
}

// A narrow combo box (a meter's setting) shows its whole text; a wide one keeps the usual margins.
TEST (VelqLookAndFeelComboText, NarrowBoxesKeepTheirTextWhole)
{
    VelqLookAndFeel lnf;
    struct Case { int width; const char* text; };
    const Case cases[] = { { 52, "LPF" }, { 52, "FIFO" }, { 52, "M:1" }, { 68, "0.25Hz/4" }, { 76, "Power:14" }, { 74, "Z (flat)" }, { 200, "Auto (min delay)" } };
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setLookAndFeel (&lnf);
        box.addItem (c.text, 1);
        box.setSelectedId (1, juce::dontSendNotification);
        box.setSize (c.width, 23);
        EXPECT_TRUE (velq::test::LayoutAudit::run (box).empty()) << c.text << " in " << c.width;
        box.setLookAndFeel (nullptr);
    }
}

TEST (UiHelpers, DisplaysWithoutARefreshRateAreRepaintedAtSixtyHertz)
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    const auto original = displays.displays;
    if (displays.displays.isEmpty())
        displays.displays.add (juce::Displays::Display());
    // A reported rate stays; none, zero (what virtual displays report) or nonsense become 60 Hz.
    const std::optional<double> reported[] = { 75.0, std::nullopt, 0.0, -5.0, 0.4 };
    const double expected[] = { 75.0, 60.0, 60.0, 60.0, 60.0 };
    while (displays.displays.size() < 5)
        displays.displays.add (displays.displays.getFirst());
    for (int i = 0; i < 5; ++i)
        displays.displays.getReference (i).verticalFrequencyHz = reported[i];

    assumeRefreshRateWhereUnreported();
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (displays.displays[i].verticalFrequencyHz.has_value()) << i;
        EXPECT_EQ (*displays.displays[i].verticalFrequencyHz, expected[i]) << i;
    }
    displays.displays = original;
}

// One rule for every status line: whatever colour a screen gives its statuses, a refusal or a
// failure is drawn in the warning colour, never in that of a success.
TEST (UiHelpers, ARefusalOrFailureTakesTheWarningColourWhateverTheScreensColour)
{
    const juce::Colour warning (warningStatusColour);
    struct Case { StatusKind kind; juce::Colour usual, expected; };
    const juce::Colour green (0xff34d399), grey (0xff6e6e76);
    const Case cases[] = {
        { StatusKind::success, green, green }, { StatusKind::info, green, green }, { StatusKind::failure, green, warning },
        { StatusKind::success, grey, grey },   { StatusKind::info, grey, grey },   { StatusKind::failure, grey, warning },
    };
    for (const auto& c : cases)
    {
        juce::Label label;
        showStatus (label, "text", c.kind, c.usual);
        EXPECT_EQ (label.getText(), "text");
        EXPECT_EQ (label.findColour (juce::Label::textColourId), c.expected) << (int) c.kind;
        EXPECT_NE (statusColour (StatusKind::failure, c.usual), statusColour (StatusKind::success, c.usual));
    }
}

TEST (ButtonStyles, StartStopIsAGreenRedToggle)
{
    juce::TextButton b;
    int clicks = 0;
    b.onClick = [&clicks] { ++clicks; };
    styleStartStopButton (b);
    // A click alone leaves the state: only the screen, once it has started or stopped, sets it.
    EXPECT_FALSE (b.getClickingTogglesState());
    b.triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (b.getToggleState());
    showStartStopState (b, true);
    b.triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (b.getButtonText(), "Stop");
    EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff30d158));
    EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffff453a));
    EXPECT_EQ (b.findColour (juce::TextButton::textColourOnId), juce::Colours::white);

    juce::TextButton g, r;
    styleButtonGreen (g);
    styleButtonRed (r);
    EXPECT_FALSE (g.getClickingTogglesState());
    EXPECT_EQ (g.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff30d158));
    EXPECT_EQ (r.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffff453a));
    EXPECT_EQ (r.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
}
