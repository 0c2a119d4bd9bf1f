/*
 * Checks VelqLookAndFeel by drawing into images filled with black and reading their pixels. It
 * covers button font sizes by height, whole and centred button text, pill or rounded corners by
 * height, fills for each state, outlines on grey buttons only, dimmed disabled buttons, the switch
 * track's clamped height and the unfocused editor. The fixture's drawButton attaches the look and
 * feel only for the one draw and removes it again, so no button still points at it when the
 * fixture ends. brightened and darkened recompute the expected fills channel by channel.
 */
#include <gtest/gtest.h>

#include "app/VelqLookAndFeel.h"
#include "support/GuiTestHelpers.h"

namespace
{
// Brightening and darkening as the theme defines them, per channel.
juce::Colour brightened (juce::Colour c, float amount)
{
    // Moves each channel toward 255 and truncates the result. For a channel of 38 (0x26) and 0.12:
    // 255 - 217 / 1.12 = 61.25, giving 61.
    auto ch = [amount] (int v) { return (juce::uint8) (255 - (255 - v) / (1.0f + amount)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()));
}

juce::Colour darkened (juce::Colour c, float amount)
{
    // Divides each channel and truncates: 38 / 1.1 = 34.5, giving 34.
    auto ch = [amount] (int v) { return (juce::uint8) (v / (1.0f + amount)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()));
}

struct LookAndFeelTest : ::testing::Test
{
    VelqLookAndFeel lnf;

    // A text button with no text, drawn in the given state onto black.
    juce::Image drawButton (juce::TextButton& button, int w, int h, bool highlighted, bool down)
    {
        button.setLookAndFeel (&lnf);
        button.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        lnf.drawButtonBackground (g, button, {}, highlighted, down);
        // Removes the look and feel from the button, so the button does not point at lnf after the
        // fixture is gone.
        button.setLookAndFeel (nullptr);
        return image;
    }
};
}

TEST_F (LookAndFeelTest, ButtonFontGrowsWithHeight)
{
    juce::TextButton button;
    struct Case { int height; float font; };
    // The font is 13 up to height 33, 15 from 34 to 45, and 17 from 46 upward. The cases sit on
    // each edge of those steps.
    const Case cases[] = { { 20, 13 }, { 33, 13 }, { 34, 15 }, { 45, 15 }, { 46, 17 }, { 80, 17 } };
    for (const auto& c : cases)
    {
        const auto font = lnf.getTextButtonFont (button, c.height);
        EXPECT_FLOAT_EQ (font.getHeight(), c.font) << c.height;
        EXPECT_TRUE (font.isBold());
    }
}

namespace
{
// Left and right ends (exclusive) of the lit pixels of an image on black; {0, 0} when none.
std::pair<int, int> inkSpan (const juce::Image& image)
{
    // left starts at the width and right at 0, so the first lit pixel moves both. With no lit
    // pixel, left stays >= right and the span is {0, 0}. The 0.25 brightness threshold leaves out
    // faint edge pixels.
    int left = image.getWidth(), right = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.25f)
            {
                left = std::min (left, x);
                right = std::max (right, x + 1);
            }
    return left < right ? std::make_pair (left, right) : std::make_pair (0, 0);
}
}

// A text that fits its button shows whole, however narrow the button: the charts' 20 x 16
// zoom buttons read "X+", not "..". Its ink matches the same text drawn freely.
TEST_F (LookAndFeelTest, ButtonTextShowsWholeWhereverItFits)
{
    struct Case { const char* text; int width, height; };
    const Case cases[] = { { "X+", 20, 16 }, { "X-", 20, 16 }, { "Y+", 20, 16 }, { "Y-", 20, 16 },
                           { "OK", 24, 20 }, { "Measure", 120, 30 }, { "Measure", 70, 36 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::TextButton button (c.text);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setLookAndFeel (&lnf);
        button.setSize (c.width, c.height);
        const auto font = lnf.getTextButtonFont (button, c.height);
        // This is a precondition: a case whose text is wider than its button would test nothing
        // here.
        ASSERT_LE (font.getStringWidthFloat (c.text), (float) c.width) << "the case must fit";

        juce::Image drawn (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (drawn);
            g.fillAll (juce::Colours::black);
            lnf.drawButtonText (g, button, false, false);
        }
        // The free image has 50 px of room on each side, so nothing is clipped; its text is drawn
        // with the baseline at c.height.
        juce::Image free (juce::Image::ARGB, c.width + 100, c.height + 20, true);
        {
            juce::Graphics g (free);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText (c.text, 50, c.height);
        }
        button.setLookAndFeel (nullptr);

        const auto [left, right] = inkSpan (drawn);
        const auto [freeLeft, freeRight] = inkSpan (free);
        // Ink widths within 1 px of each other mean no character was dropped or replaced by an
        // ellipsis.
        EXPECT_NEAR (right - left, freeRight - freeLeft, 1);
        // Centred ink has left + right equal to the width. For example, ink from 4 to 16 in a 20
        // px button gives 20.
        EXPECT_NEAR (left + right, c.width, 2) << "centred";
    }

    // Wide buttons keep their 8 px margins.
    const auto font = lnf.getTextButtonFont (*std::make_unique<juce::TextButton>(), 30);
    // An 8 px margin on each side leaves 120 - 16 = 104 px for the text.
    EXPECT_EQ (VelqLookAndFeel::buttonTextArea (font, "Measure", 120, 30), juce::Rectangle<int> (8, 0, 104, 30));
}

TEST_F (LookAndFeelTest, TallButtonsArePills)
{
    juce::TextButton button;
    // (5, 5) lies inside a corner of size 12 but outside one of size 23.
    const auto pill = drawButton (button, 120, 46, false, false);
    const auto rounded = drawButton (button, 120, 45, false, false);
    // At height 46 the corner at (5, 5) stays black; at 45 the same pixel is inside the fill.
    EXPECT_TRUE (velq::test::near (pill.getPixelAt (5, 5), juce::Colours::black));
    EXPECT_TRUE (velq::test::near (rounded.getPixelAt (5, 5), juce::Colour (0xff26262a)));
}

TEST_F (LookAndFeelTest, ButtonFillFollowsState)
{
    juce::TextButton button;
    const juce::Colour grey (0xff26262a);
    struct Case { bool highlighted, down; juce::Colour fill; };
    const Case cases[] = {
        { false, false, grey },
        { true,  false, brightened (grey, 0.12f) },
        { false, true,  darkened (grey, 0.1f) },
        { true,  true,  darkened (brightened (grey, 0.12f), 0.1f) },
    };
    for (const auto& c : cases)
    {
        const auto image = drawButton (button, 120, 40, c.highlighted, c.down);
        // The centre pixel carries the state's fill, within a tolerance of 1 per channel.
        EXPECT_TRUE (velq::test::near (image.getPixelAt (60, 20), c.fill, 1)) << c.highlighted << c.down;
        // Pressed: 1.5 px smaller on every side, so the first column stays empty.
        EXPECT_EQ (velq::test::near (image.getPixelAt (0, 20), juce::Colours::black), c.down);
    }
}

TEST_F (LookAndFeelTest, OnlyGreyButtonsHaveAnOutline)
{
    juce::TextButton grey, green, dark;
    green.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30d158));
    dark.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));

    // Row 0 is where an outline would be drawn. Grey and dark buttons show the outline colour
    // there; green shows its own fill.
    EXPECT_TRUE (velq::test::near (drawButton (grey, 120, 40, false, false).getPixelAt (60, 0), juce::Colour (0xff2e2e34)));
    EXPECT_TRUE (velq::test::near (drawButton (dark, 120, 40, false, false).getPixelAt (60, 0), juce::Colour (0xff2e2e34)));
    EXPECT_TRUE (velq::test::near (drawButton (green, 120, 40, false, false).getPixelAt (60, 0), juce::Colour (0xff30d158)));

    // A toggled button is drawn in its on colour (the accent), which has no outline.
    grey.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (velq::test::near (drawButton (grey, 120, 40, false, false).getPixelAt (60, 0), juce::Colour (0xff0a84ff)));
}

TEST_F (LookAndFeelTest, DisabledButtonIsDimmedButKeepsOutline)
{
    juce::Component parent;
    juce::TextButton button;
    parent.addAndMakeVisible (button);
    // A component counts as enabled only when its parents are, so disabling the parent disables
    // the button.
    parent.setEnabled (false);

    const auto image = drawButton (button, 120, 40, false, false);
    const auto fill = image.getPixelAt (60, 20);
    EXPECT_LT (fill.getBrightness(), juce::Colour (0xff26262a).getBrightness());
    EXPECT_TRUE (velq::test::near (image.getPixelAt (60, 0), juce::Colour (0xff2e2e34)));
}

TEST_F (LookAndFeelTest, SwitchTrackHeightIsClamped)
{
    struct Case { int height; float track; };
    // A 20 px toggle still gets a 24 px track, and a 40 px one gets only 30: the track's height is
    // clamped at both ends.
    const Case cases[] = { { 20, 24.0f }, { 40, 30.0f } };
    for (const auto& c : cases)
    {
        juce::ToggleButton toggle;
        toggle.setLookAndFeel (&lnf);
        toggle.setSize (120, c.height);
        toggle.setToggleState (true, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 120, c.height, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            lnf.drawToggleButton (g, toggle, false, false);
        }
        // The track is 1.62 times its height. For 24 that is 38.88, so pixel 37 must be green and
        // pixel 40 background.
        const float w = 1.62f * c.track;
        const int mid = c.height / 2;
        // In the 2.5 px margin between the knob (on: at the right) and the track's end: green.
        EXPECT_TRUE (velq::test::near (image.getPixelAt ((int) (w - 1.6f), mid), juce::Colour (0xff30d158), 40)) << c.height;
        // Just right of it is background.
        EXPECT_TRUE (velq::test::near (image.getPixelAt ((int) w + 2, mid), juce::Colours::black)) << c.height;
        toggle.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, UnfocusedEditorHasNoOutline)
{
    // The editor has no focus, so its top edge at row 0 must stay the black background.
    juce::TextEditor editor;
    editor.setLookAndFeel (&lnf);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        lnf.drawTextEditorOutline (g, 100, 30, editor);
    }
    EXPECT_TRUE (velq::test::near (image.getPixelAt (50, 0), juce::Colours::black));
    editor.setLookAndFeel (nullptr);
}
