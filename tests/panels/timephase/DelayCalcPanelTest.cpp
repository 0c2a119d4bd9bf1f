/*
 * Tests the delay calculator panel, which turns each channel's distance and the air temperature
 * into the delay to add so every channel lines up with a chosen reference row. The fixture builds
 * the panel on an engine it never opens a device for, and drives the sliders, reference box and
 * result labels as a user would, with synchronous notifications so the labels are updated before
 * each check. Expected delays come from a separate double-precision formula, and the colour, CSV,
 * clipboard, layout and input-precision rules are each checked on their own.
 */
#include <gtest/gtest.h>

#include "panels/timephase/DelayCalcPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/SliderDriving.h"

#include <cmath>
#include <cstdio>

namespace
{
// Appended to the speed line only while the reference row is not among the furthest; leading
// spaces included, so tests compare the exact label text.
const juce::String hint = "   (pick the furthest channel as Ref -- negative delays cannot be dialled in)";

// Result-label colours by the size of the delay: green below 0.5 ms, orange below 3 ms, red from 3
// ms, whatever the sign.
const juce::Colour green (0xff30d158), orange (0xffff9f0a), red (0xffff453a);

struct DelayCalcPanelTest : ::testing::Test
{
    AudioEngine engine;
    DelayCalcPanel panel { engine };

    // Rows are indexed from 0 in panel order; the label text has the form "<cm> cm  |  add <signed
    // ms> ms".
    juce::String result (int row) const { return panel.getRows()[(size_t) row].resultLabel->getText(); }
    juce::Colour resultColour (int row) const
    {
        return panel.getRows()[(size_t) row].resultLabel->findColour (juce::Label::textColourId);
    }
    // Combo IDs are row + 1, so row 0 is ID 1.
    void selectReference (int row) { panel.getReferenceBox().setSelectedId (row + 1, juce::sendNotificationSync); }
    void setDistance (int row, double cm) { panel.getRowSlider (row).setValue (cm, juce::sendNotificationSync); }
};

// (ref - d) / 100 / (c / 1000) in ms, worked in double precision apart from the code.
double referenceDelay (double refCm, double cm, double celsius)
{
    // Speed in m/s divided by 1000 is metres per millisecond, so metres over it give ms. Example:
    // ref 100 cm, row 170 cm, 20 C: -0.7 m / 0.34342 = -2.038 ms.
    return (refCm - cm) / 100.0 / ((331.3 + 0.606 * celsius) / 1000.0);
}

// Three decimals, as the CSV writes delays, so the expected text is built independently of the
// panel's formatting.
juce::String printf3 (double v)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.3f", v);
    return buffer;
}
}

TEST_F (DelayCalcPanelTest, SpeedOfSoundAtTemperatures)
{
    struct Case { double celsius; const char* speed; };
    const Case cases[] = { { -20.0, "319.18" }, { 0.0, "331.3" }, { 20.0, "343.42" }, { 60.0, "367.66" }, { 25.5, "346.753" } };
    for (const auto& c : cases)
    {
        panel.getTemperatureSlider().setValue (c.celsius, juce::sendNotificationSync);
        // FL Tweeter, the start reference, is the nearest row: the hint stays.
        EXPECT_EQ (panel.getInfoLabel().getText(), juce::String ("Sound: ") + c.speed + " m/s" + hint) << c.celsius;
        EXPECT_NEAR (DelayCalcPanel::speedOfSound ((float) c.celsius), 331.3 + 0.606 * c.celsius, 1e-3);
    }
    // The loop ends at 25.5 C; the temperature label always shows one decimal, including
    // negatives.
    EXPECT_EQ (panel.getTemperatureLabel().getText(), "Temp: 25.5 C");
    panel.getTemperatureSlider().setValue (-20.0, juce::sendNotificationSync);
    EXPECT_EQ (panel.getTemperatureLabel().getText(), "Temp: -20.0 C");
}

// Start state: row i at 100 + 5i cm, reference row 0 at 20 C. Row 1 is 5 cm further, so -0.05 m /
// 0.34342 = -0.146, shown as -0.15; row 14's -2.04 ms falls in the orange band.
TEST_F (DelayCalcPanelTest, StartRowsAgainstNearestReference)
{
    EXPECT_EQ (panel.getTemperatureLabel().getText(), "Temp: 20.0 C");
    EXPECT_EQ (panel.getInfoLabel().getText(), "Sound: 343.42 m/s" + hint);

    EXPECT_EQ (panel.getRows()[0].nameLabel->getText(), "FL Tweeter");
    EXPECT_EQ (result (0), "100 cm  |  add +0.00 ms");
    EXPECT_EQ (resultColour (0), green);
    EXPECT_EQ (result (1), "105 cm  |  add -0.15 ms");
    EXPECT_EQ (resultColour (1), green);
    EXPECT_EQ (panel.getRows()[14].name, "Center");
    EXPECT_EQ (result (14), "170 cm  |  add -2.04 ms");
    EXPECT_EQ (resultColour (14), orange);

    for (int i = 0; i < 15; ++i)
    {
        const auto& row = panel.getRows()[(size_t) i];
        EXPECT_EQ (row.name, juce::String (delayCalcChannelNames[i]));
        EXPECT_FLOAT_EQ (row.distanceCm, 100.0f + 5.0f * (float) i);
        EXPECT_NEAR (row.delayToAddMs, referenceDelay (100.0, row.distanceCm, 20.0), 1e-4) << row.name;
    }
}

// With row 14 (170 cm) as reference, row 0 is 70 cm nearer, +2.04 ms, and no row needs a negative
// delay.
TEST_F (DelayCalcPanelTest, FurthestReferenceRemovesHintAndGivesPositiveDelays)
{
    selectReference (14);
    EXPECT_EQ (panel.getInfoLabel().getText(), "Sound: 343.42 m/s");
    EXPECT_EQ (result (0), "100 cm  |  add +2.04 ms");
    for (const auto& row : panel.getRows())
        EXPECT_GE (row.delayToAddMs, 0.0f) << row.name;
    EXPECT_EQ (result (14), "170 cm  |  add +0.00 ms");
}

// Rows 3 and 9 tied at 400 cm both count as furthest; once row 9 is 1 cm further, row 3 leaves the
// hint and row 9 reads -0.01 m / 0.34342 = -0.03 ms.
TEST_F (DelayCalcPanelTest, TiedFurthestRowsBothCountAsFurthest)
{
    setDistance (3, 400.0);
    setDistance (9, 400.0);
    for (int ref : { 3, 9 })
    {
        selectReference (ref);
        EXPECT_EQ (panel.getInfoLabel().getText(), "Sound: 343.42 m/s") << ref;
    }
    setDistance (9, 401.0);
    selectReference (3);
    EXPECT_EQ (panel.getInfoLabel().getText(), "Sound: 343.42 m/s" + hint);
    EXPECT_FLOAT_EQ (panel.getRows()[9].distanceCm, 401.0f);
    EXPECT_EQ (result (9), "401 cm  |  add -0.03 ms");
}

// Each limit itself takes the next colour: 0.5 ms is orange, 3.0 ms red, for both signs.
TEST (DelayCalcColours, LimitsBelongToTheNextColour)
{
    struct Case { float ms; juce::uint32 colour; };
    const Case cases[] = {
        { 0.0f, 0xff30d158 }, { 0.4999f, 0xff30d158 }, { -0.4999f, 0xff30d158 },
        { 0.5f, 0xffff9f0a }, { -0.5f, 0xffff9f0a }, { 2.999f, 0xffff9f0a },
        { 3.0f, 0xffff453a }, { -3.0f, 0xffff453a }, { 14.0f, 0xffff453a },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DelayCalcPanel::delayColour (c.ms), juce::Colour (c.colour)) << c.ms;
}

TEST_F (DelayCalcPanelTest, LargeDelaysShowRed)
{
    setDistance (14, 500.0);
    EXPECT_EQ (result (14), "500 cm  |  add -11.65 ms");
    EXPECT_EQ (resultColour (14), red);
    setDistance (14, 0.0);
    EXPECT_EQ (result (14), "0 cm  |  add +2.91 ms");
    EXPECT_EQ (resultColour (14), orange);
}

// Header, then one line per row, each ended by a single line feed and no carriage return.
TEST_F (DelayCalcPanelTest, CsvHasHeaderAndFifteenRows)
{
    const auto text = panel.csvText();
    juce::String expected = "Channel,Distance(cm),DelayToAdd(ms)\n";
    for (int i = 0; i < 15; ++i)
    {
        const int cm = 100 + 5 * i;
        expected << delayCalcChannelNames[i] << "," << cm << "," << printf3 (referenceDelay (100.0, cm, 20.0)) << "\n";
    }
    EXPECT_EQ (text, expected);
    EXPECT_TRUE (text.startsWith ("Channel,Distance(cm),DelayToAdd(ms)\nFL Tweeter,100,0.000\n"));
    EXPECT_TRUE (text.endsWith ("Center,170,-2.038\n"));
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::StringArray lines;
    lines.addTokens (text, "\n", "");
    ASSERT_EQ (lines.size(), 17) << "header, 15 rows, and the empty rest after the last line feed";
    EXPECT_TRUE (lines[16].isEmpty());
}

TEST_F (DelayCalcPanelTest, CopyPutsCsvOnClipboard_NeedsDisplay)
{
    // Child index 5 is taken to be the Copy button; its text is checked before clicking so a
    // layout change fails here rather than clicking something else.
    auto* copy = dynamic_cast<juce::Button*> (panel.getChildComponent (5));
    ASSERT_NE (copy, nullptr);
    ASSERT_EQ (copy->getButtonText(), "Copy");
    copy->triggerClick();
    velq::test::runPendingMessages();
    // The click runs before the skip, so a headless run still proves the copy returns without a
    // clipboard.
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "no display: the copy must return without a clipboard, which it did";
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), panel.csvText());
}

TEST_F (DelayCalcPanelTest, LayoutAtTypicalPanelSize)
{
    // Rows sit on a 44 px pitch from y 49 with 42 px labels; the temperature slider starts at x
    // 172 and the reference box ends 8 px from the right edge.
    panel.setSize (1176, 728);
    const auto& row0 = panel.getRows()[0];
    EXPECT_EQ (row0.nameLabel->getBounds(), juce::Rectangle<int> (9, 49, 128, 42));
    EXPECT_EQ (row0.slider->getBounds(), juce::Rectangle<int> (139, 49, 178, 42));
    EXPECT_EQ (row0.resultLabel->getBounds(), juce::Rectangle<int> (319, 49, 848, 42));
    EXPECT_EQ (panel.getRows()[14].nameLabel->getY(), 49 + 14 * 44);
    EXPECT_EQ (panel.getTemperatureSlider().getBounds(), juce::Rectangle<int> (8 + 90 + 72 + 2, 10, 116, 32));
    // The speed line takes the width the others leave, so the reference choice ends at the right edge.
    EXPECT_EQ (panel.getReferenceBox().getBounds(), juce::Rectangle<int> (1176 - 8 - 150 + 2, 10, 146, 32));

    // Too little height: rows keep at least 22 px and the last ones get nothing.
    panel.setSize (400, 200);
    // At this height the first label is 20 px, 2 px short of its slot as at full size, and later
    // rows run out of space.
    EXPECT_EQ (panel.getRows()[0].nameLabel->getHeight(), 20);
    EXPECT_EQ (panel.getRows()[14].nameLabel->getHeight(), 0);
}

// Each distance is reached by arrow keys, by a fine drag in 1 cm steps and by typing into the
// result label, from the same 100 cm start, on the first, middle and last rows.
TEST_F (DelayCalcPanelTest, EveryDistanceOnTheCentimetreGridCanBeSetExactly)
{
    panel.setSize (1176, 728);
    // 85 cm used to come out as 81; both ends and values between the old pixel positions.
    const double distances[] = { 85, 81, 86, 0, 1, 137, 250, 333, 499, 500 };

    for (int rowIndex : { 0, 7, 14 })
    {
        auto& slider = panel.getRowSlider (rowIndex);
        EXPECT_TRUE (slider.getWantsKeyboardFocus());

        for (const auto cm : distances)
        {
            const auto expectedStart = DelayCalcPanel::generalNumber (cm) + " cm  |  add ";

            slider.setValue (100.0, juce::sendNotificationSync);
            EXPECT_EQ (velq::test::reachByKeys (slider, cm), cm) << "keys, row " << rowIndex;
            EXPECT_TRUE (result (rowIndex).startsWith (expectedStart)) << result (rowIndex);

            slider.setValue (100.0, juce::sendNotificationSync);
            EXPECT_EQ (velq::test::reachByFineDrag (slider, cm, 1.0), cm) << "drag, row " << rowIndex;
            EXPECT_EQ (panel.getRows()[(size_t) rowIndex].distanceCm, (float) cm);

            slider.setValue (100.0, juce::sendNotificationSync);
            // The typed text carries the " cm" unit as the label shows it, and is still read as
            // the distance.
            velq::test::typeIntoLabel (panel.getResultLabel (rowIndex), juce::String ((int) cm) + " cm");
            EXPECT_EQ (slider.getValue(), cm) << "typed, row " << rowIndex;
            EXPECT_TRUE (result (rowIndex).startsWith (expectedStart)) << result (rowIndex);
        }
    }

    // Typed texts that are no number keep the distance; numbers out of range are limited.
    auto& label = panel.getResultLabel (3);
    panel.getRowSlider (3).setValue (120.0, juce::sendNotificationSync);
    velq::test::typeIntoLabel (label, "abc");
    EXPECT_EQ (panel.getRowSlider (3).getValue(), 120.0);
    EXPECT_TRUE (result (3).startsWith ("120 cm  |  add ")) << result (3);
    // 900 is above the 500 cm maximum the earlier cases reach, so it is clamped there.
    velq::test::typeIntoLabel (label, "900");
    EXPECT_EQ (panel.getRowSlider (3).getValue(), 500.0);

    // One wheel notch is a coarse step.
    auto& slider = panel.getRowSlider (3);
    slider.setValue (85.0, juce::sendNotificationSync);
    juce::MouseWheelDetails notch {};
    // A positive deltaY of one notch moves up by one coarse step: 85 to 95 cm.
    notch.deltaY = 0.2f;
    slider.mouseWheelMove (velq::test::mouseEventAt (slider, { 5.0f, 5.0f }), notch);
    EXPECT_EQ (slider.getValue(), 95.0);   // a coarse step: ten centimetres

    // The temperature by keys and typed, on its 0.5 degree grid.
    auto& temperature = panel.getTemperatureSlider();
    EXPECT_EQ (velq::test::reachByKeys (temperature, 23.5), 23.5);
    EXPECT_EQ (panel.getTemperatureLabel().getText(), "Temp: 23.5 C");
    velq::test::typeIntoLabel (panel.getTemperatureLabel(), "-7.5");
    EXPECT_EQ (temperature.getValue(), -7.5);
    EXPECT_EQ (panel.getTemperatureLabel().getText(), "Temp: -7.5 C");
}
