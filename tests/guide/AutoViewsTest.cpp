#include <gtest/gtest.h>

#include "app/UiHelpers.h"
#include "guide/AutoGuide.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "guide/ManualFigures.h"
#include "support/GuiTestHelpers.h"
#include "support/PaintRecorder.h"
#include "support/Polling.h"

using AutoFlow::Verdict;
using velq::test::click;
using velq::test::runLoopUntil;

namespace
{
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }
const AutoFlow::Step& stepAt (int i) { return AutoFlow::steps()[(size_t) i]; }
} // namespace

TEST (AutoStatusBar, StepLabelPreviousButtonAndCallbacks)
{
    AutoStatusBar bar;
    bar.setStep (4, 17, "T", true);
    EXPECT_EQ (bar.getStepLabel().getText(), u ("단계 5 / 17  ·  필수"));
    EXPECT_EQ (bar.getTitleLabel().getText(), "T");
    EXPECT_TRUE (bar.getPreviousButton().isEnabled());
    bar.setStep (0, 17, "T", false);
    EXPECT_EQ (bar.getStepLabel().getText(), u ("단계 1 / 17"));
    EXPECT_FALSE (bar.getPreviousButton().isEnabled());

    // Empty callbacks do nothing; set ones run for their own button only.
    for (auto* b : { &bar.getPreviousButton(), &bar.getConfirmButton(), &bar.getGuideButton(), &bar.getAllStepsButton(), &bar.getExitButton() })
        click (*b);
    juce::StringArray calls;
    bar.onPrevious = [&] { calls.add ("previous"); };
    bar.onConfirm = [&] { calls.add ("confirm"); };
    bar.onGuide = [&] { calls.add ("guide"); };
    bar.onAllSteps = [&] { calls.add ("all"); };
    bar.onExit = [&] { calls.add ("exit"); };
    for (auto* b : { &bar.getExitButton(), &bar.getConfirmButton(), &bar.getGuideButton(), &bar.getAllStepsButton(), &bar.getPreviousButton() })
        click (*b);
    EXPECT_EQ (calls, juce::StringArray ({ "exit", "confirm", "guide", "all", "previous" }));
    EXPECT_EQ (bar.getConfirmButton().getButtonText(), u ("확인하고 다음 ▶"));
}

TEST (AutoStatusBar, LayoutReadsLeftToRightAndGivesUpSpaceFromTheLeft)
{
    AutoStatusBar bar;
    bar.setSize (1176, 56);
    EXPECT_EQ (bar.getExitButton().getBounds(), juce::Rectangle<int> (1176 - 16 - 104, 8, 104, 40));
    EXPECT_EQ (bar.getConfirmButton().getBounds().getRight(), 1176 - 16 - 104 - 6);
    EXPECT_EQ (bar.getPreviousButton().getWidth(), 86);
    EXPECT_EQ (bar.getStepLabel().getBounds(), juce::Rectangle<int> (16, 8, 140, 40));
    EXPECT_EQ (bar.getTitleLabel().getRight(), bar.getPreviousButton().getX() - 14);

    // Narrower than the buttons' full widths (the minimum window): the buttons take what their
    // texts need, the step number goes above the title and the title gets the rest of the row.
    bar.setSize (836, 56);
    bar.setStep (0, 17, juce::String::fromUTF8 ("시작 전 — DSP를 백지 상태로"), true);
    EXPECT_EQ (bar.getExitButton().getRight(), 836 - 16);
    EXPECT_EQ (bar.getTitleLabel().getRight(), bar.getPreviousButton().getX() - 14);
    EXPECT_EQ (bar.getStepLabel().getBottom(), bar.getTitleLabel().getY());
    EXPECT_GE (bar.getTitleLabel().getWidth(), 240);
    for (auto* b : { &bar.getPreviousButton(), &bar.getAllStepsButton(), &bar.getConfirmButton(), &bar.getExitButton() })
        EXPECT_GE ((float) b->getWidth(), b->getLookAndFeel().getTextButtonFont (*b, 40).getStringWidthFloat (b->getButtonText()));

    bar.setSize (16 + 60 + 16, 56);
    EXPECT_EQ (bar.getExitButton().getWidth(), 60) << "the exit button keeps its width longest";
    EXPECT_EQ (bar.getConfirmButton().getWidth(), 0);
}

TEST (AutoStatusBar, StripShowsTheVerdictColour)
{
    AutoStatusBar bar;
    bar.setSize (800, 56);
    const std::pair<int, juce::uint32> cases[] = { { Verdict::pass, 0xff34d399 }, { Verdict::warning, 0xfffbbf24 },
                                                   { Verdict::fail, 0xfff87171 }, { Verdict::notMeasured, 0xff6e6e76 },
                                                   { 9, 0xff6e6e76 } };
    for (const auto& [state, colour] : cases)
    {
        bar.setState ((Verdict::State) state);
        const auto image = velq::test::render (bar);
        EXPECT_TRUE (velq::test::near (image.getPixelAt (1, 28), juce::Colour (colour))) << state;
    }
}

TEST (AutoGuide, ButtonsFollowTheStep)
{
    for (int i = 0; i < 17; ++i)
    {
        const auto& step = stepAt (i);
        SCOPED_TRACE (step.id);
        AutoGuideContent guide (step, i, 17, {});
        EXPECT_EQ (guide.getPrimaryButton().getButtonText(),
                   u (juce::String (step.panelId).isEmpty() ? "확인했습니다" : "이 화면으로 이동"));
        EXPECT_EQ (guide.getSecondaryButton().getButtonText(), u (step.required ? "나중에 (필수 단계)" : "건너뛰기"));
        EXPECT_EQ (guide.getBackToButton().isVisible(), juce::String (step.id) == "unitcheck");
        EXPECT_EQ (guide.getWidth(), 1020);
        EXPECT_EQ (guide.getHeight(), 860);
        EXPECT_EQ (guide.getViewport().getBounds(), juce::Rectangle<int> (0, 73, 1020, 860 - 73 - 66));
    }

    AutoGuideContent three (stepAt (8), 8, 17, {});
    EXPECT_EQ (three.getPrimaryButton().getBounds(), juce::Rectangle<int> (1020 - 22 - 190, 860 - 66 + 12, 190, 42));
    EXPECT_EQ (three.getBackToButton().getBounds().getRight(), 1020 - 22 - 190 - 10);
    EXPECT_EQ (three.getSecondaryButton().getX(), 22);

    three.setSize (600, 500);
    EXPECT_EQ (three.getViewport().getBounds(), juce::Rectangle<int> (0, 73, 600, 500 - 73 - 66)) << "the dialog can be resized";
}

TEST (AutoGuide, ButtonsRunTheirOwnAction)
{
    AutoGuideContent guide (stepAt (8), 8, 17, {});
    juce::StringArray calls;
    guide.onPrimary = [&] { calls.add ("primary"); };
    guide.onSecondary = [&] { calls.add ("secondary"); };
    guide.onBackTo = [&] { calls.add ("back"); };
    click (guide.getBackToButton());
    click (guide.getSecondaryButton());
    click (guide.getPrimaryButton());
    EXPECT_EQ (calls, juce::StringArray ({ "back", "secondary", "primary" }));
}

TEST (AutoGuide, VerdictBoxGrowsWithItsDetails)
{
    const auto& step = stepAt (7);
    AutoGuideContent empty (step, 7, 17, {});
    Verdict none { Verdict::fail, "Headline", {} };
    Verdict two { Verdict::fail, "Headline", { "a", "b" } };
    AutoGuideContent withNone (step, 7, 17, none), withTwo (step, 7, 17, two);
    EXPECT_GT (withNone.contentHeight (1020), empty.contentHeight (1020) + 40);
    // Two lines of 27 px, and 8 px more room under the lines than under a lone headline.
    EXPECT_EQ (withTwo.contentHeight (1020) - withNone.contentHeight (1020), 2 * 27 + 8);
    for (auto* guide : { &withNone, &withTwo })
        EXPECT_LE (guide->verdictArea().getBottom(), guide->contentHeight (1020)) << "the body holds the box it draws";

    // Without a figure the body is the text plus 24; a figure adds its height plus 34.
    const auto& withFigure = stepAt (1);
    AutoGuideContent figured (withFigure, 1, 17, {});
    EXPECT_GT (figured.contentHeight (1020), manualFigureHeight (withFigure.figure, 984) + 58);

    // The verdict box is drawn in the state's colour.
    withTwo.setSize (1020, 4000);
    const auto image = velq::test::render (withTwo);
    bool redSeen = false;
    for (int y = 73; y < image.getHeight() && ! redSeen; y += 2)
        redSeen = velq::test::near (image.getPixelAt (48, y), velq::test::blendOver (juce::Colours::black, verdictStateColour (Verdict::fail).withAlpha ((juce::uint8) 0x1f)));
    EXPECT_TRUE (redSeen);
}

namespace
{
// Every channel the Channels screen offers.
const char* const everyChannel[] = { "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw", "fr_mr", "fr_mw", "fr_wf", "rl_tw", "rl_mr",
                                     "rl_wf", "rr_tw", "rr_mr", "rr_wf", "sub_l", "sub_c", "sub_r", "ce_tw", "ce_wf" };

/** A snapshot with the first `active` channels switched on and the first `measured` of them
    measured, each nearer than the one before (flat level, positive polarity). */
AutoFlow::Snapshot channelsOn (int active, int measured)
{
    AutoFlow::Snapshot s;
    s.deviceOpen = true;
    s.deviceName = "Virtual Vehicle";
    s.sampleRate = 48000.0;
    s.inputChannels = 2;
    s.activeChannels = active;
    for (int i = 0; i < active; ++i)
        s.activeChannelIds.push_back (everyChannel[i]);
    for (int i = 0; i < measured; ++i)
    {
        TimeAlignmentRecord r;
        r.id = r.name = everyChannel[i];
        r.magDb.assign (512, 0.0f);
        r.phaseDeg.assign (512, 0.0f);
        r.delayMs = 5.0f - 0.2f * (float) i;
        r.snrDb = 40.0f;
        r.normOffsetDb = (float) i;
        s.session.channels.push_back (r);
    }
    return s;
}

/** The size the guide gets on a display's usable area (the dialog's frame left out). */
juce::Rectangle<int> guideOnDisplay (int width, int height)
{
    return placeWindow ({ 0, 0, width, height }, usualWindowFrame(), 1020, 860, 480, 360).bounds;
}
} // namespace

// A verdict line longer than the box wraps and shows whole, at the sizes the guide gets on a
// 1280x720 and a 1366x768 display: the level step's line naming eight channels levelled on every
// output at once ends in what to do, which a cut line would hide.
TEST (AutoGuide, LongVerdictLinesWrapAndShowWhole)
{
    AutoFlow::Snapshot s;
    const char* const ids[] = { "ce_wf", "fl_tw", "fl_mw", "fr_tw", "fr_mw", "rl_wf", "rr_wf", "sub_c" };
    for (const auto* id : ids)
    {
        s.activeChannelIds.push_back (id);
        s.savedLevels.push_back ({ id, id, -50.3f, true });
    }
    s.activeChannels = (int) s.activeChannelIds.size();
    const int stepIndex = AutoFlow::findStep ("levelmatch");
    const auto verdict = AutoFlow::evaluate (stepAt (stepIndex), s);
    ASSERT_GE (verdict.details.size(), 2);
    ASSERT_TRUE (verdict.details[0].endsWith (u ("다시 재세요."))) << verdict.details[0];

    const auto squeezed = [] (const juce::String& text) { return text.removeCharacters (" \t\r\n"); };
    for (const auto display : { juce::Point<int> (1280, 720), juce::Point<int> (1366, 768) })
    {
        SCOPED_TRACE (display.toString());
        AutoGuideContent guide (stepAt (stepIndex), stepIndex, 17, verdict, true);
        guide.setBounds (guideOnDisplay (display.x, display.y).withZeroOrigin());
        auto& body = *guide.getViewport().getViewedComponent();

        velq::test::PaintRecorder rec;
        rec.paintTree (body);
        juce::String painted;
        for (const auto& text : rec.texts)
        {
            painted << rec.textOf (text);
            EXPECT_EQ (text.cut, velq::test::PaintRecorder::Text::Cut::none) << rec.textOf (text);
            EXPECT_LE (text.ink.getBottom(), (float) guide.verdictArea().getBottom()) << rec.textOf (text);
        }
        EXPECT_FALSE (painted.contains ("...")) << "no line ends in an ellipsis";
        for (const auto& line : verdict.details)
            EXPECT_TRUE (squeezed (painted).contains (squeezed (line))) << line;
    }
}

// Opened for a verdict, the guide is scrolled so the verdict shows: the whole box where it fits
// the view, else its top (headline and the first lines) with the rest below to scroll to.
// Every step's verdict with nothing measured, and the long ones of 19 channels, at the sizes the
// guide gets on 1280x720, 1366x768 and larger displays. Opened to read a step, it starts at the top.
TEST (AutoGuide, OpensWithTheVerdictInView)
{
    struct Case { const char* name; AutoFlow::Snapshot snapshot; };
    const Case cases[] = {
        { "nothing measured, no device", {} },
        { "19 channels on, none measured", channelsOn (19, 0) },
        { "19 channels on, 5 measured", channelsOn (19, 5) },
        { "19 channels measured", channelsOn (19, 19) },
        { "5 channels measured", channelsOn (5, 5) },
    };
    const juce::Point<int> displays[] = { { 1280, 720 }, { 1366, 768 }, { 1440, 900 }, { 1920, 1080 } };

    int tallerThanTheView = 0;
    for (const auto& display : displays)
    {
        const auto size = guideOnDisplay (display.x, display.y);
        for (const auto& c : cases)
        {
            for (int i = 0; i < (int) AutoFlow::steps().size(); ++i)
            {
                const auto& step = stepAt (i);
                if (step.check == AutoFlow::none)
                    continue;
                const auto verdict = AutoFlow::evaluate (step, c.snapshot);
                if (verdict.state == Verdict::notMeasured)
                    continue;   // moves on without a guide
                SCOPED_TRACE (juce::String (display.x) + "x" + juce::String (display.y) + ", " + c.name + ", step " + step.id);

                AutoGuideContent guide (step, i, 17, verdict, true);
                guide.setBounds (size.withZeroOrigin());   // built at its full size, then fitted to the display
                auto& viewport = guide.getViewport();
                const auto view = viewport.getViewArea();
                const auto box = guide.verdictArea();
                ASSERT_FALSE (box.isEmpty());
                EXPECT_LE (box.getBottom(), viewport.getViewedComponent()->getHeight()) << "the body holds the whole box";
                if (box.getHeight() <= view.getHeight())
                {
                    EXPECT_TRUE (view.contains (box)) << box.toString() << " in view " << view.toString();
                }
                else
                {
                    ++tallerThanTheView;
                    EXPECT_LE (view.getY(), box.getY()) << "the headline shows";
                    EXPECT_LE (box.getY() - view.getY(), 12) << "the box fills the view from its headline";
                }

                AutoGuideContent reading (step, i, 17, {});
                reading.setBounds (size.withZeroOrigin());
                EXPECT_EQ (reading.getViewport().getViewPositionY(), 0);
                EXPECT_TRUE (reading.verdictArea().isEmpty());
            }
        }
    }
    EXPECT_GT (tallerThanTheView, 0) << "some verdict of 19 channels is taller than the view at 1280x720";
}

// The verdict stays in view through the resizes that place the dialog, until the user scrolls:
// then a resize leaves the view where the user put it.
TEST (AutoGuide, VerdictKeptInViewUntilTheUserScrolls)
{
    const auto step = AutoFlow::findStep ("timealign");
    const auto verdict = AutoFlow::evaluate (stepAt (step), channelsOn (5, 5));
    AutoGuideContent guide (stepAt (step), step, 17, verdict, true);
    auto& viewport = guide.getViewport();
    for (const auto size : { juce::Point<int> (1020, 860), juce::Point<int> (1020, 650), juce::Point<int> (900, 560) })
    {
        guide.setSize (size.x, size.y);
        EXPECT_TRUE (viewport.getViewArea().contains (guide.verdictArea())) << size.toString();
    }
    ASSERT_GT (viewport.getViewPositionY(), 0) << "scrolled down to the verdict";

    EXPECT_TRUE (guide.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    velq::test::runPendingMessages();   // the scroll bar tells its viewport asynchronously
    ASSERT_EQ (viewport.getViewPositionY(), 0);
    guide.setSize (1000, 600);
    EXPECT_EQ (viewport.getViewPositionY(), 0) << "the user's scroll is kept";
}

TEST (AutoStepList, RowsHighlightTheCurrentStepAndPaintStateDots)
{
    juce::Array<int> picks;
    AutoStepList::Rows rows (11, { Verdict::pass, Verdict::warning, Verdict::fail }, [&] (int i) { picks.add (i); });
    ASSERT_EQ (rows.getNumRows(), 17);
    EXPECT_EQ (rows.getWidth(), 700);
    EXPECT_EQ (rows.getHeight(), 696);
    EXPECT_EQ (rows.getRow (11).getButtonText(), u ("12.  타임 얼라인먼트   (필수)"));
    EXPECT_EQ (rows.getRow (3).getButtonText(), u ("4.  차 안 소음 확인"));
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (rows.getRow (i).findColour (juce::TextButton::buttonColourId).getARGB(), i == 11 ? 0x470a84ffu : 0xff2c2c2eu) << i;
    EXPECT_EQ (rows.getRow (5).getBounds(), juce::Rectangle<int> (30, 208, 658, 34));

    const auto image = velq::test::render (rows);
    const juce::uint32 expected[] = { 0xff34d399, 0xfffbbf24, 0xfff87171, 0xff6e6e76, 0xff6e6e76 };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (velq::test::near (image.getPixelAt (15, 40 * i + 28), juce::Colour (expected[i]))) << i;

    click (rows.getRow (11));
    click (rows.getRow (0));
    EXPECT_EQ (picks, juce::Array<int> ({ 11, 0 }));
}

TEST (AutoGuide, KeysReachEveryButtonInReadingOrderAndEnterPressesTheDefault)
{
    // Step 9 has all three buttons: back-to between the secondary and the primary.
    AutoGuideContent guide (stepAt (8), 8, 17, {});
    EXPECT_TRUE (guide.getWantsKeyboardFocus()) << "the guide takes the focus when it opens";

    const auto order = guide.createKeyboardFocusTraverser()->getAllComponents (&guide);
    const std::vector<juce::Component*> buttons { &guide.getSecondaryButton(), &guide.getBackToButton(), &guide.getPrimaryButton() };
    std::vector<juce::Component*> focusableButtons;
    for (auto* c : order)
        if (std::find (buttons.begin(), buttons.end(), c) != buttons.end())
            focusableButtons.push_back (c);
    EXPECT_EQ (focusableButtons, buttons) << "Tab goes left to right along the button row";

    juce::StringArray calls;
    guide.onPrimary = [&] { calls.add ("primary"); };
    guide.onSecondary = [&] { calls.add ("secondary"); };
    guide.onBackTo = [&] { calls.add ("back"); };

    // Enter while the guide itself holds the focus is the primary button; on a focused
    // button it is that button (the framework's own key).
    EXPECT_TRUE (guide.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (static_cast<juce::Component&> (guide.getSecondaryButton()).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    velq::test::runPendingMessages();
    EXPECT_EQ (calls, juce::StringArray ({ "primary", "secondary" }));

    // Escape is left to the dialog, which closes without any action.
    EXPECT_FALSE (guide.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    velq::test::runPendingMessages();
    EXPECT_EQ (calls.size(), 2);
}

TEST (AutoGuide, ArrowAndPageKeysScrollALongBody)
{
    AutoGuideContent guide (stepAt (8), 8, 17, {});
    guide.setSize (700, 320);   // a body taller than its viewport
    ASSERT_GT (guide.getViewport().getViewedComponent()->getHeight(), guide.getViewport().getHeight());
    EXPECT_EQ (guide.getViewport().getViewPositionY(), 0);
    EXPECT_TRUE (guide.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    velq::test::runPendingMessages();   // the scroll bar tells its viewport asynchronously
    EXPECT_GT (guide.getViewport().getViewPositionY(), 0);
}

namespace
{
/** The modal dialog opened last. */
juce::ResizableWindow* dialogShowing()
{
    return dynamic_cast<juce::ResizableWindow*> (juce::Component::getCurrentlyModalComponent());
}

juce::Rectangle<int> usableArea (const juce::Component& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (window.getScreenBounds().getCentre());
    return (display != nullptr ? display : displays.getPrimaryDisplay())->userArea;
}

/** The window and the frame a window manager would put round it (no window manager runs here:
    the window sits where the frame's corner would go) lie whole on the display's usable area. */
bool wholeOnDisplay (const juce::ResizableWindow& window)
{
    const auto frame = usualWindowFrame();
    const auto outer = window.getBounds().withSize (window.getWidth() + frame.getLeftAndRight(),
                                                    window.getHeight() + frame.getTopAndBottom());
    return usableArea (window).contains (outer);
}

/** The pointer's first button held down on the display's bottom-right corner, off every dialog,
    as while the user drags a window's corner (the window manager holds the pointer then); let go
    when this goes. */
struct HeldButton
{
    explicit HeldButton (juce::Point<int> spot)
    {
        pressed = xdotool ({ "mousemove", juce::String (spot.x), juce::String (spot.y), "mousedown", "1" });
    }
    ~HeldButton()
    {
        if (pressed)
            xdotool ({ "mouseup", "1" });
    }
    static bool xdotool (juce::StringArray args)
    {
        args.insert (0, "xdotool");
        juce::ChildProcess process;
        return process.start (args, 0) && process.waitForProcessToFinish (velq::test::hungAfterMs) && process.getExitCode() == 0;
    }
    bool pressed = false;
};
} // namespace

// The guide (1020 x 860 of content), a guide with a long verdict and the list of steps, on
// the display of the test run: opened, then given a size or place off the display by every
// way one reached them in the program (the content asking for its full size again, as a
// refreshed verdict does; the window system handing back the size the window had before it
// was placed; the title bar pushed above the display; a drag partly off the display and then
// a resize from the corner). Each dialog is back whole on the display, its buttons inside it.
TEST (AutoDialogs, StayWholeOnTheDisplayWhateverResizesThem_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();

    Verdict longVerdict { Verdict::fail, u ("역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요."), {} };
    for (int i = 0; i < 30; ++i)
        longVerdict.details.add (u ("프론트 우측 미드우퍼 : 역상 → 스피커 배선(+/-)을 바로잡으세요 (바로잡을 수 없으면 DSP에서 극성 반전)"));
    struct Opening { const char* name; std::function<void()> open; };
    const Opening openings[] = {
        { "the first step's guide", [] { AutoGuideContent::show (stepAt (0), 0, 17, {}, false, {}, {}, {}); } },
        { "the polarity step's guide with its verdict",
          [&longVerdict] { AutoGuideContent::show (stepAt (7), 7, 17, longVerdict, false, {}, {}, {}); } },
        { "the list of steps", [] { AutoStepList::show (3, std::vector<Verdict::State> (17, Verdict::notMeasured), {}); } },
    };
    struct Change { const char* name; std::function<void (juce::ResizableWindow&)> apply; };
    const Change changes[] = {
        { "as opened", [] (juce::ResizableWindow&) {} },
        { "its content asking for its full size again", [] (juce::ResizableWindow& w) { w.getContentComponent()->setSize (1020, 900); } },
        { "the window system handing back its first size",
          [] (juce::ResizableWindow& w) { w.getPeer()->setBounds (w.getBounds().withSize (1020, 860), false); } },
        { "its title bar pushed above the display",
          [] (juce::ResizableWindow& w) { w.getPeer()->setBounds (w.getBounds().withY (usableArea (w).getY() - 30), false); } },
        // The window manager keeps a window being resized where the drag has it, whatever place
        // the program asks for meanwhile, and reports that place again when the button is let go.
        { "dragged partly off the display, then enlarged from its bottom-right corner",
          [] (juce::ResizableWindow& w) {
              const auto area = usableArea (w);
              auto* peer = w.getPeer();
              const auto dragged = w.getBounds().withX (area.getX() - 169);
              peer->setBounds (dragged, false);
              const auto enlarged = dragged.withSize (std::min (w.getWidth() + 150, area.getWidth() - 20), w.getHeight());
              {
                  HeldButton held (area.getBottomRight() - juce::Point<int> (1, 1));
                  ASSERT_TRUE (held.pressed && juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
                      << "xdotool holds the pointer's button";
                  peer->setBounds (enlarged, false);
                  // While the corner is held: a place the dialog asks for is undone.
                  runLoopUntil ([&w, peer, enlarged]
                  {
                      if (w.getBounds() == enlarged)
                          return false;
                      peer->setBounds (enlarged, false);
                      return true;
                  }, 1.0);
              }
              peer->setBounds (enlarged, false);
          } },
    };

    for (const auto& opening : openings)
    {
        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (opening.name) + ", " + change.name);
            opening.open();
            ASSERT_TRUE (runLoopUntil ([] { return dialogShowing() != nullptr && dialogShowing()->getPeer() != nullptr; }));
            auto* dialog = dialogShowing();
            change.apply (*dialog);
            EXPECT_TRUE (runLoopUntil ([dialog] { return wholeOnDisplay (*dialog); }))
                << dialog->getBounds().toString() << " on " << usableArea (*dialog).toString();

            auto* content = dialog->getContentComponent();
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (content->getBounds(), dialog->getLocalBounds());
            if (auto* guide = dynamic_cast<AutoGuideContent*> (content))
            {
                for (auto* button : { &guide->getPrimaryButton(), &guide->getSecondaryButton() })
                    EXPECT_TRUE (guide->getLocalBounds().contains (button->getBounds())) << button->getButtonText();
            }

            juce::Component::SafePointer<juce::Component> closing (dialog);
            dialog->exitModalState (0);
            ASSERT_TRUE (runLoopUntil ([&closing] { return closing == nullptr; })) << "the dialog is deleted once dismissed";
        }
    }
}
