/*
 * Drives the whole main component, on the test's own settings, through its screens. Controls are
 * found by walking each panel's component tree. The tests press every start/stop button twice,
 * type bad and out-of-range text into each editable slider box, and check that tooltip windows
 * come and go with pointer activity. On a real display, mouse and key events go through the
 * window's peer to check that keys follow the last clicked control.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/VelqLookAndFeel.h"
#include "panels/timephase/DelayCalcPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"

#include <map>

namespace
{
using velq::test::runPendingMessages;
using velq::test::tolerateXErrors;

// The ids passed to showPanel and findPanel; each test visits the screens in this order.
const char* const screenIds[] = { "liveeq", "rta", "scope", "sweep", "levelmatch", "device", "reflevel", "session",
                                  "waterfall", "thd", "impedance", "distortion", "target", "xover", "spl",
                                  "delay_calc", "eq_recommend", "pinknoise", "lr_level", "channels", "soundmeter",
                                  "acoustics", "xoveralign" };

template <typename Type>
void collect (juce::Component& c, std::vector<Type*>& found)
{
    // Checks the component before its children, so parents come before nested matches in found,
    // and every match at any depth is collected.
    if (auto* t = dynamic_cast<Type*> (&c))
        found.push_back (t);
    for (auto* child : c.getChildren())
        collect (*child, found);
}

/** A button in the start/stop style: green while idle, red while running. */
bool isStartStopButton (const juce::TextButton& b)
{
    // Matches by the exact idle and running colour pair, not by text or type, so a button coloured
    // otherwise is never counted.
    return b.findColour (juce::TextButton::buttonColourId) == juce::Colour (0xff30d158)
        && b.findColour (juce::TextButton::buttonOnColourId) == juce::Colour (0xffff453a);
}

/** The framework's own click, as the mouse gives it, and what it posts. */
void press (juce::Button& b)
{
    b.triggerClick();
    // Runs the posted messages so that updates the click queues are applied before the caller
    // reads the button's state.
    runPendingMessages();
}

struct MainComponentControls : velq::test::MainOnOwnSettings
{
    // Every screen opens straight away, the crossover screen without its question about channels.
    void SetUp() override { main.hasActiveChannels = [] { return true; }; }

    std::vector<juce::TextButton*> startStopButtons (const juce::String& id)
    {
        std::vector<juce::TextButton*> all, found;
        // Dereferenced without a check, so id must name an existing panel.
        collect (*main.findPanel (id), all);
        for (auto* b : all)
            if (isStartStopButton (*b))
                found.push_back (b);
        return found;
    }

    /** Presses each start/stop button of every screen twice; after each press the button
        shows what really happened: on and "Stop..." while running, off otherwise. */
    void pressEveryStartStopButtonTwice()
    {
        // Screens with no start/stop button are left out, because seen only gains an entry when a
        // button is found, so the maps compare equal only if each count matches exactly; reflevel
        // has two.
        const std::map<juce::String, size_t> expected = { { "liveeq", 1 }, { "rta", 1 }, { "scope", 1 },
            { "levelmatch", 1 }, { "device", 1 }, { "reflevel", 2 }, { "thd", 1 }, { "distortion", 1 },
            { "spl", 1 }, { "pinknoise", 1 }, { "lr_level", 1 }, { "acoustics", 1 } };
        std::map<juce::String, size_t> seen;
        for (const char* id : screenIds)
        {
            main.showPanel (id);
            for (auto* button : startStopButtons (id))
            {
                ++seen[id];
                SCOPED_TRACE (juce::String (id) + " " + button->getButtonText());
                // Clicking must not flip the state by itself; the screen sets it from whether it
                // really started.
                EXPECT_FALSE (button->getClickingTogglesState());
                EXPECT_FALSE (button->getToggleState());
                for (int i = 0; i < 2; ++i)
                {
                    press (*button);
                    // For example, a start that succeeds gives on and "Stop...", the next press
                    // gives off; a refused start gives off both times.
                    EXPECT_EQ (button->getToggleState(), button->getButtonText().startsWith ("Stop"))
                        << "after press " << i + 1 << ": " << button->getButtonText();
                }
                // Leaves the button idle so a screen still running cannot affect the next screen's
                // buttons.
                if (button->getToggleState())
                    press (*button);
                EXPECT_FALSE (button->getToggleState());
            }
        }
        EXPECT_EQ (seen, expected);
    }
};
} // namespace

TEST_F (MainComponentControls, EveryStartStopButtonShowsWhetherItsScreenRuns)
{
    pressEveryStartStopButtonTwice();
}

TEST_F (MainComponentControls, AStartRefusedForWantOfADeviceLeavesEveryStartStopButtonIdle)
{
    // With no device every start is refused, so each press must leave its button off and not
    // labelled "Stop", with the same counts.
    main.getAudioEngine().shutdownDevice();
    pressEveryStartStopButtonTwice();
}

TEST_F (MainComponentControls, EveryTypedSliderValueIsANumberInRangeOrTheValueBefore)
{
    size_t fields = 0;
    for (const char* id : screenIds)
    {
        main.showPanel (id);
        std::vector<juce::Slider*> sliders;
        collect (*main.findPanel (id), sliders);
        for (auto* slider : sliders)
        {
            // Only sliders whose text box exists and is editable can be typed into.
            if (slider->getTextBoxPosition() == juce::Slider::NoTextBox || ! slider->isTextBoxEditable())
                continue;
            ++fields;
            const double lo = slider->getMinimum(), hi = slider->getMaximum();
            const double before = slider->getValue();
            SCOPED_TRACE (juce::String (id) + " " + juce::String (lo) + ".." + juce::String (hi));
            for (const char* text : { "abc", "", "-", "1,5", "12abc" })
            {
                velq::test::typeInto (*slider, text);
                EXPECT_EQ (slider->getValue(), before) << "\"" << text << "\"";
                // The box must show the previous value's text again, not the rejected input.
                EXPECT_EQ (velq::test::textBoxText (*slider), slider->getTextFromValue (before)) << "\"" << text << "\"";
            }
            // Out-of-range numbers clamp: for a range of 0..2000, "-1e9" gives 0, "99999" gives
            // 2000 and "1e300" gives 2000.
            velq::test::typeInto (*slider, "-1e9");
            EXPECT_EQ (slider->getValue(), lo);
            velq::test::typeInto (*slider, "99999");
            EXPECT_EQ (slider->getValue(), std::min (hi, 99999.0));
            velq::test::typeInto (*slider, "1e300");
            EXPECT_EQ (slider->getValue(), hi);
            // Restores the old value synchronously so later screens see the same state.
            slider->setValue (before, juce::sendNotificationSync);
        }
    }
    EXPECT_GE (fields, 6u) << "the reference levels, the time-alignment offset and the crossover-align delay at least";
}

// Tooltips live while the pointer moves: none before it has, and none once it has rested for
// the rest time, so an idle program does not ask the display for the pointer.
TEST_F (MainComponentControls, TooltipsFollowThePointersActivity)
{
    EXPECT_FALSE (main.hasTooltipWindow());
    main.pointerMoved();
    ASSERT_TRUE (main.hasTooltipWindow());
    const auto moved = juce::Time::getMillisecondCounter();
    // Retiring at the very moment of the move is within the rest time, so the window stays.
    main.retireIdleTooltips (moved);
    EXPECT_TRUE (main.hasTooltipWindow());
    main.pointerMoved();
    // Exactly tooltipRestMs after the latest move counts as rested, so the window goes.
    main.retireIdleTooltips (juce::Time::getMillisecondCounter() + MainComponent::tooltipRestMs);
    EXPECT_FALSE (main.hasTooltipWindow());
    main.pointerMoved();
    EXPECT_TRUE (main.hasTooltipWindow()) << "back as soon as the pointer moves";
}

TEST_F (MainComponentControls, KeysGoOnlyToTheControlLastClicked_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";

    tolerateXErrors();
    // Putting the component on the desktop gives it a peer, so events reach it as real input
    // would.
    main.addToDesktop (0);
    main.setVisible (true);
    main.showPanel ("delay_calc");
    auto& calc = *dynamic_cast<DelayCalcPanel*> (main.findPanel ("delay_calc"));
    auto* peer = main.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto mouse = [&] (juce::Component& target, juce::Point<int> at, bool down)
    {
        // Peer events are in main's coordinates, so the point local to target is converted first.
        const auto p = main.getLocalPoint (&target, at).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p,
                                down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    const auto key = [&] (int code) { peer->handleKeyPress (juce::KeyPress (code)); };

    // The reference box, tabbed to, takes the arrow keys and shows where they go.
    auto& box = calc.getReferenceBox();
    box.grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (false));
    velq::test::runPendingMessages();   // the focus change is announced to its listeners
    EXPECT_TRUE (VelqLookAndFeel::showsFocusRing (box));
    key (juce::KeyPress::downKey);
    // Down moves the selection from id 1 to id 2; up brings it back, which the drag part relies
    // on.
    EXPECT_EQ (box.getSelectedId(), 2);
    key (juce::KeyPress::upKey);
    ASSERT_EQ (box.getSelectedId(), 1);

    // A drag on a distance slider: the keys after it go to that slider (one step each), no
    // longer to the box.
    auto& slider = calc.getRowSlider (0);
    const auto start = slider.getLocalBounds().getCentre();
    mouse (slider, start, true);
    // Presses, moves 20 px right with the button held, then releases; dragged is the value after
    // that drag.
    mouse (slider, start + juce::Point<int> (20, 0), true);
    mouse (slider, start + juce::Point<int> (20, 0), false);
    const double dragged = slider.getValue();
    // Down, up, down nets one step down, which is why the slider should read dragged minus one
    // interval.
    for (int code : { juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
        key (code);
    EXPECT_EQ (box.getSelectedId(), 1) << "the reference stays";
    EXPECT_TRUE (slider.hasKeyboardFocus (false));
    EXPECT_NEAR (slider.getValue(), dragged - slider.getInterval(), 1e-9);
    EXPECT_FALSE (VelqLookAndFeel::showsFocusRing (slider)) << "a clicked control stays unmarked";
    EXPECT_TRUE (main.hasTooltipWindow()) << "the pointer's moves in the window bring the tooltips";
    box.grabKeyboardFocus();
    EXPECT_TRUE (VelqLookAndFeel::showsFocusRing (box)) << "focus given other than by a press is marked";

    // Takes main off the desktop before the fixture destroys it.
    main.removeFromDesktop();
}
