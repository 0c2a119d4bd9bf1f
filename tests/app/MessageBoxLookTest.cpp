#include <gtest/gtest.h>

#include "app/MessageBoxLook.h"
#include "app/MainComponent.h"
#include "app/QuitGuard.h"
#include "core/ReferenceLevels.h"
#include "guide/AutoFlow.h"
#include "session/FileActions.h"
#include "support/GuiTestHelpers.h"
#include "support/PaintRecorder.h"
#include "support/Polling.h"
#include "tests/core/TempFolder.h"

#include <functional>
#include <optional>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A message box as the program shows one. */
struct BoxCase
{
    const char* what;
    juce::MessageBoxIconType icon;
    juce::String title, message;
    juce::StringArray buttons;
};

juce::String endMessage (bool nothingMeasured)
{
    AutoFlow::Snapshot snapshot;
    std::vector<AutoFlow::Verdict> verdicts;
    for (const auto& step : AutoFlow::steps())
        verdicts.push_back (AutoFlow::evaluate (step, snapshot));
    if (! nothingMeasured)
        for (auto& v : verdicts)
            v.state = AutoFlow::Verdict::pass;
    return AutoFlow::completionMessage (verdicts);
}

std::vector<BoxCase> programBoxes()
{
    using Icon = juce::MessageBoxIconType;
    return {
        { "the channel question", Icon::WarningIcon, utf8 ("채널 선택 필요"),
          utf8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"), { utf8 ("확인"), utf8 ("취소") } },
        { "the AUTO end message, nothing measured", Icon::WarningIcon, utf8 ("AUTO 모드 완료"), endMessage (true), { "OK" } },
        { "the AUTO end message, all passed", Icon::InfoIcon, utf8 ("AUTO 모드 완료"), endMessage (false), { "OK" } },
        { "the overwrite question with a long path", Icon::QuestionIcon, utf8 ("파일 덮어쓰기"),
          utf8 ("같은 이름의 파일이 이미 있습니다:\n")
              + "/home/installer/Documents/Velq sessions/2026 customers/Kim Sonata DN8 after tuning with the new amplifier and DSP.velq"
              + utf8 ("\n바꿔 쓰시겠습니까?"),
          { utf8 ("덮어쓰기"), utf8 ("취소") } },
        { "the quit question", Icon::WarningIcon, utf8 ("프로그램 종료"),
          QuitGuard::questionFor ({ { utf8 ("작업 제목"), utf8 ("메모") }, { utf8 ("시간 정렬 결과"), utf8 ("왜율 측정 결과"), utf8 ("실내 음향 측정 결과") },
                                    true }).message,
          { utf8 ("저장하기"), utf8 ("종료"), utf8 ("취소") } },
        { "the quit question with every job text typed and nothing measured", Icon::WarningIcon, utf8 ("프로그램 종료"),
          QuitGuard::questionFor ({ { utf8 ("작업 제목"), utf8 ("차량"), utf8 ("측정자"), utf8 ("메모") }, {}, false }).message,
          { utf8 ("종료"), utf8 ("취소") } },
        { "a message without an icon", Icon::NoIcon, "Velq", utf8 ("안내 문구입니다."), { "OK" } },
    };
}

/** The box the framework's message box functions make: by the default look-and-feel. */
std::unique_ptr<juce::AlertWindow> makeBox (const BoxCase& c)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    return std::unique_ptr<juce::AlertWindow> (lf.createAlertWindow (c.title, c.message, c.buttons[0], c.buttons[1], c.buttons[2],
                                                                     c.icon, c.buttons.size(), nullptr));
}
} // namespace

// Every message box (AUTO's messages, the file questions, the quit question) is drawn with
// its icon beside the text, never under it, and its whole text inside the box above the
// buttons, on the smallest displays the program supports. The framework's stock box laid a
// 130 px icon under the title and first lines.
TEST (MessageBoxLook, IconBesideTheTextAndTheWholeTextAboveTheButtons_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "a message box sizes itself on the display";
    velq::test::tolerateXErrors();
    for (const auto& display : { juce::Rectangle<int> (1280, 720), juce::Rectangle<int> (1366, 768) })
    {
        for (const auto& c : programBoxes())
        {
            SCOPED_TRACE (juce::String (c.what) + " on " + juce::String (display.getWidth()) + "x" + juce::String (display.getHeight()));
            auto box = makeBox (c);
            ASSERT_NE (box, nullptr);
            // Laid out for the display: the box takes its size from the area it is shown in.
            juce::Component screen;
            screen.setBounds (display);
            screen.addAndMakeVisible (*box);
            box->sendLookAndFeelChange();
            // The box centres itself on the display the test runs on (taller than this one): on
            // a display of this size it stands at this display's centre.
            box->setCentrePosition (screen.getLocalBounds().getCentre());
            ASSERT_TRUE (screen.getLocalBounds().contains (box->getBounds())) << box->getBounds().toString();

            int buttonsTop = box->getHeight();
            for (auto* child : box->getChildren())
                if (dynamic_cast<juce::Button*> (child) != nullptr)
                    buttonsTop = std::min (buttonsTop, child->getY());

            velq::test::PaintRecorder rec;
            rec.paintTree (*box);
            const auto boxArea = box->getLocalBounds().toFloat();
            std::vector<juce::Rectangle<float>> icon, glyphs;
            for (const auto& m : rec.marks)
                if (m.owner == 0 && m.box.getWidth() * m.box.getHeight() < 0.25f * boxArea.getWidth() * boxArea.getHeight())
                    icon.push_back (m.box);
            size_t drawn = 0;
            for (const auto& t : rec.texts)
                if (t.owner == 0)
                {
                    glyphs.insert (glyphs.end(), t.inks.begin(), t.inks.end());
                    drawn += t.glyphs.size();
                }

            EXPECT_EQ (icon.empty(), c.icon == juce::MessageBoxIconType::NoIcon);
            ASSERT_FALSE (glyphs.empty());
            for (const auto& i : icon)
                for (const auto& g : glyphs)
                    EXPECT_FALSE (i.intersects (g)) << "icon " << i.toString() << " over text at " << g.toString();
            for (const auto& g : glyphs)
            {
                EXPECT_TRUE (boxArea.reduced (1.0f).contains (g)) << "text cut at " << g.toString();
                EXPECT_LE (g.getBottom(), (float) buttonsTop) << "text under the buttons at " << g.toString();
            }
            // Every character is drawn: none falls outside the box (a space inside a name does
            // not break, and draws nothing either).
            const auto spaces = juce::String (" \t\r\n") + juce::String::charToString ((juce::juce_wchar) 0x00a0);
            EXPECT_EQ (drawn, (size_t) (c.title + c.message).removeCharacters (spaces).length());
        }
    }
}

namespace
{
/** The main component with its AUTO messages at hand, on settings of its own. */
struct MainWithMessages : MainComponent
{
    using MainComponent::MainComponent;
    using MainComponent::askToGoToChannels;
    using MainComponent::showAutoCompleted;
};

juce::AlertWindow* openBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Presses or releases a key on the display as a keyboard does (the server's test extension,
    through xdotool): the event goes to the window with the input focus. */
bool keyOnDisplay (const char* action, const char* key)
{
    juce::ChildProcess xdotool;
    return xdotool.start (juce::StringArray { "xdotool", action, key }) && xdotool.waitForProcessToFinish (velq::test::hungAfterMs)
        && xdotool.getExitCode() == 0;
}
} // namespace

namespace
{
/** The main component on settings of its own, on the device screen. */
struct ScreenWithMessages
{
    ScreenWithMessages() { main.showPanel ("device"); }

    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    MainWithMessages main { calibration };
};

/** Presses the keys (xdotool's names, in turn) on the display's keyboard at the message box
    open now, once its window has the focus, and waits for it to close; a box that stays open
    is closed with its cancel so the next case starts clean. False when it stayed open. */
bool pressOnOpenBox (std::initializer_list<const char*> keys)
{
    auto* box = openBox();
    if (box == nullptr)
    {
        ADD_FAILURE() << "no message box opened";
        return false;
    }
    juce::Component::SafePointer<juce::Component> safeBox (box);
    const auto focused = [&]
    {
        if (auto* peer = box->getPeer(); peer != nullptr && box->isShowing())
        {
            if (! peer->isFocused())
                peer->grabFocus();
            return peer->isFocused();
        }
        return false;
    };
    if (! velq::test::pollUntil (focused, velq::test::hungAfterSeconds, velq::test::runPendingMessages))
    {
        ADD_FAILURE() << "the box never had the focus";
        box->exitModalState (0);
        velq::test::runPendingMessages();
        return false;
    }
    // The display hands the keys over in order: one that moves the focus comes before the last.
    for (const auto* key : keys)
    {
        EXPECT_TRUE (keyOnDisplay ("keydown", key));
        if (key != keys.end()[-1])
            keyOnDisplay ("keyup", key);
    }
    const bool closed = velq::test::pollUntil ([&] { return safeBox == nullptr; }, velq::test::hungAfterSeconds, velq::test::runPendingMessages);
    keyOnDisplay ("keyup", keys.end()[-1]);
    velq::test::runPendingMessages();
    if (! closed && safeBox != nullptr)
        box->exitModalState (0);
    velq::test::pollUntil ([&] { return safeBox == nullptr; }, velq::test::hungAfterSeconds, velq::test::runPendingMessages);
    return closed;
}
} // namespace

// Escape closes every AUTO message and question as its cancel (or its only) button, pressed
// on the display's keyboard while the box has the focus. Under a window manager the key's
// release does not always reach the box (it read the press, and a second Escape too, and
// stayed open with "취소" drawn pressed): the press alone must close it.
TEST (MessageBoxLook, EscapeClosesEachAutoMessageAsItsCancel_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    if (! keyOnDisplay ("keyup", "Escape"))
        GTEST_SKIP() << "needs xdotool";
    velq::test::tolerateXErrors();
    ScreenWithMessages screen;
    auto& main = screen.main;

    std::optional<QuitGuard::Answer> quitAnswer;
    struct Case { const char* what; std::function<void()> open; std::function<void()> check; };
    const Case cases[] = {
        { "the channel question", [&] { main.askToGoToChannels(); },
          [&] { EXPECT_EQ (main.getCurrentPanelId(), "device") << "cancelled: the Channels screen is not shown"; } },
        { "the end message, steps named", [&] { main.showAutoCompleted (endMessage (true), false); }, [] {} },
        { "the end message, all passed", [&] { main.showAutoCompleted (endMessage (false), true); }, [] {} },
        { "the quit question", [&] { QuitGuard::showQuestion ({ {}, { utf8 ("시간 정렬 결과") }, true }, [&] (QuitGuard::Answer a) { quitAnswer = a; }); },
          [&] { EXPECT_EQ (quitAnswer, QuitGuard::Answer::stay); } },
        { "the quit question without a result", [&]
          {
              quitAnswer.reset();
              QuitGuard::showQuestion ({ { utf8 ("작업 제목") }, {}, false }, [&] (QuitGuard::Answer a) { quitAnswer = a; });
          },
          [&] { EXPECT_EQ (quitAnswer, QuitGuard::Answer::stay); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open();
        EXPECT_TRUE (pressOnOpenBox ({ "Escape" })) << "Escape did not close it";
        c.check();
    }
}

// Return on a question that can lose work (the quit questions, the question before a load
// replaces unsaved work, the overwrite question) answers the choice that loses nothing,
// "취소": a reflexive Return loses nothing. A button the user moved the focus to is pressed
// by Return; a question that loses nothing keeps its first button as the default.
TEST (MessageBoxLook, ReturnAnswersTheChoiceThatLosesNothing_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    if (! keyOnDisplay ("keyup", "Return"))
        GTEST_SKIP() << "needs xdotool";
    velq::test::tolerateXErrors();
    ScreenWithMessages screen;
    auto& main = screen.main;

    using A = QuitGuard::Answer;
    const Session::Unsaved measured { {}, { utf8 ("시간 정렬 결과") }, true }, typedOnly { { utf8 ("작업 제목") }, {}, false };
    std::optional<A> quitAnswer;
    std::optional<bool> yes;
    FileActions files;
    const auto file = screen.temp.file ("job.velq");
    struct Case
    {
        const char* what;
        std::function<void()> open;
        std::initializer_list<const char*> keys;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "the quit question with 저장하기", [&] { QuitGuard::showQuestion (measured, [&] (A a) { quitAnswer = a; }); }, { "Return" },
          [&] { EXPECT_EQ (quitAnswer, A::stay); } },
        { "the quit question with 종료 and 취소", [&] { QuitGuard::showQuestion (typedOnly, [&] (A a) { quitAnswer = a; }); },
          { "Return" }, [&] { EXPECT_EQ (quitAnswer, A::stay); } },
        { "the load question", [&] { files.askReplaceUnsaved (file, measured, [&] (bool b) { yes = b; }); }, { "Return" },
          [&] { EXPECT_EQ (yes, false); } },
        { "the overwrite question", [&] { files.askOverwrite (file, [&] (bool b) { yes = b; }); }, { "Return" },
          [&] { EXPECT_EQ (yes, false); } },
        { "the quit question, the focus moved back to 종료", [&] { QuitGuard::showQuestion (measured, [&] (A a) { quitAnswer = a; }); },
          { "shift+Tab", "Return" }, [&] { EXPECT_EQ (quitAnswer, A::quit); } },
        { "the channel question, which loses nothing", [&] { main.askToGoToChannels(); }, { "Return" },
          [&] { EXPECT_EQ (main.getCurrentPanelId(), "channels") << "its first button, 확인"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        quitAnswer.reset();
        yes.reset();
        c.open();
        EXPECT_TRUE (pressOnOpenBox (c.keys)) << "Return did not close it";
        c.check();
    }
}

// A box shown while another is on screen goes below that box's text, else above it; it stays
// where it is when it covers none of it or fits neither way.
TEST (MessageBoxLook, SecondBoxKeepsClearOfTheFirstOnesText)
{
    const juce::Rectangle<int> display (0, 0, 1280, 720);
    struct Case { const char* what; juce::Rectangle<int> box, otherText, expected; };
    const Case cases[] = {
        { "clear already",        { 440, 500, 400, 180 }, { 400, 100, 480, 300 }, { 440, 500, 400, 180 } },
        { "room below",           { 440, 270, 400, 180 }, { 400, 100, 480, 300 }, { 440, 412, 400, 180 } },
        { "room above only",      { 440, 270, 400, 180 }, { 400, 300, 480, 300 }, { 440, 108, 400, 180 } },
        { "no room either side",  { 440, 270, 400, 300 }, { 400, 200, 480, 300 }, { 440, 270, 400, 300 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto placed = MessageBoxLook::Box::placeClearOf (c.box, c.otherText, display);
        EXPECT_EQ (placed, c.expected);
        if (placed != c.box || ! c.box.intersects (c.otherText))
        {
            EXPECT_FALSE (placed.intersects (c.otherText));
            EXPECT_TRUE (display.contains (placed));
        }
    }
}

// Two messages at once (the quit question over the AUTO end message): the second, centred
// as each box is, would lie on the first one's text; it is shown clear of it.
TEST (MessageBoxLook, AMessageShownOverAnotherLeavesItsTextInSight_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("AUTO 모드 완료"), endMessage (true), "OK");
    auto* first = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (first, nullptr);
    QuitGuard::showQuestion ({ {}, { utf8 ("시간 정렬 결과") }, true }, [] (QuitGuard::Answer) {});
    auto* second = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (second, nullptr);
    ASSERT_NE (second, first);

    const auto firstText = MessageBoxLook::alertTextArea (*first) + first->getScreenPosition();
    EXPECT_FALSE (second->getScreenBounds().intersects (firstText))
        << second->getScreenBounds().toString() << " over " << firstText.toString();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (second->getScreenBounds()));

    second->exitModalState (0);
    first->exitModalState (0);
    velq::test::runPendingMessages();
}

// The quit question lists what a quit loses by name, and a message box wraps its text at
// spaces: a name must never be split over two lines ("왜율 측정 / 결과." read as two things).
// Laid out as the box draws it, at its real width, with every name at once.
TEST (MessageBoxLook, QuestionsOverUnsavedWorkKeepEachNameOnOneLine_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "a message box sizes itself on the display";
    velq::test::tolerateXErrors();
    const juce::StringArray allTexts { utf8 ("작업 제목"), utf8 ("차량"), utf8 ("측정자"), utf8 ("메모") };
    const juce::StringArray allResults { utf8 ("시간 정렬 결과"), utf8 ("왜율 측정 결과"), utf8 ("실내 음향 측정 결과") };
    const juce::String everyTextName = utf8 ("작업 정보(작업 제목, 차량, 측정자, 메모)");
    struct Case { const char* what; Session::Unsaved unsaved; juce::StringArray names; };
    const Case cases[] = {
        { "every result and every job text", { allTexts, allResults, true }, { allResults[0], allResults[1], allResults[2], everyTextName } },
        { "every job text, nothing measured", { allTexts, {}, false }, { everyTextName } },
        { "two results and a note", { { utf8 ("메모") }, { allResults[1], allResults[2] }, true },
          { allResults[1], allResults[2], utf8 ("작업 정보(메모)") } },
    };
    const auto noBreakSpace = juce::String::charToString ((juce::juce_wchar) 0x00a0);
    // The quit question and the load question name the same work.
    struct Question { juce::String title, message; juce::StringArray buttons; };
    const auto quitQuestion = [] (const Session::Unsaved& u)
    {
        const auto q = QuitGuard::questionFor (u);
        Question out { q.title, q.message, {} };
        for (const auto& b : q.buttons)
            out.buttons.add (b.text);
        return out;
    };
    const auto loadQuestion = [] (const Session::Unsaved& u)
    {
        return Question { utf8 ("세션 불러오기"), FileActions::replaceUnsavedMessage (juce::File ("/home/installer/job.velq"), u),
                          { utf8 ("불러오기"), utf8 ("취소") } };
    };
    for (const auto& display : { juce::Rectangle<int> (1280, 720), juce::Rectangle<int> (1366, 768) })
        for (const auto& c : cases)
            for (const auto& ask : { std::function<Question (const Session::Unsaved&)> (quitQuestion), std::function<Question (const Session::Unsaved&)> (loadQuestion) })
            {
                const auto q = ask (c.unsaved);
                SCOPED_TRACE (juce::String (c.what) + " on " + juce::String (display.getWidth()) + "x" + juce::String (display.getHeight()) + ": " + q.title);
                const auto& buttons = q.buttons;
                auto box = makeBox ({ c.what, juce::MessageBoxIconType::WarningIcon, q.title, q.message, buttons });
                auto* quitBox = dynamic_cast<MessageBoxLook::Box*> (box.get());
                ASSERT_NE (quitBox, nullptr);
                juce::Component screen;
                screen.setBounds (display);
                screen.addAndMakeVisible (*box);
                box->sendLookAndFeelChange();

                // The lines as drawn: the title, a blank line, then the message.
                const auto& layout = quitBox->layoutFor (MessageBoxLook::alertTextArea (*box));
                const auto drawnText = q.title + "\n\n" + q.message;
                juce::StringArray lines;
                for (const auto& line : layout)
                    lines.add (drawnText.substring (line.stringRange.getStart(), line.stringRange.getEnd())
                                   .replace (noBreakSpace, " ").trim());
                ASSERT_GE (lines.size(), 4) << "the message is laid out over several lines";
                for (const auto& name : c.names)
                {
                    bool whole = false;
                    for (const auto& line : lines)
                        whole = whole || line.contains (name);
                    EXPECT_TRUE (whole) << name << " split over lines:\n" << lines.joinIntoString ("\n");
                }
            }
}
