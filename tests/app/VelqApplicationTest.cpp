/*
 * Checks the application object and its main window: name, version and single instance, the
 * window's buttons and size limits, auto mode started by a posted call, Escape handed to the
 * content, and the close path through QuitGuard. Each close test builds a WindowWithWork, replaces
 * the guard's ask and quit with counters, calls closeButtonPressed and then answers the captured
 * callback itself. A save answer runs through FakeFileDialogs and finishFileJob, so the session
 * file is written before quits are counted. The saved files are then checked by running python3 or
 * qpdf on them.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/VelqApplication.h"
#include "session/ReportPreview.h"
#include "session/SessionPanel.h"
#include "session/SessionData.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

#include <optional>

TEST (VelqApplication, NameVersionAndSingleInstance)
{
    VelqApplication app;
    EXPECT_EQ (app.getApplicationName(), "Velq - Tessvane");
    EXPECT_EQ (app.getApplicationVersion(), "0.3.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());
    EXPECT_EQ (app.getMainWindow(), nullptr) << "no main window before the mode is chosen";
}

TEST (MainWindow, TitleContentAndSizeLimits)
{
    // The second argument set true gives an auto-mode window, as the next test shows; with both
    // false the window opens in manual mode.
    VelqApplication::MainWindow window ("Velq - Tessvane", false, false);
    EXPECT_EQ (window.getName(), "Velq - Tessvane");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_NE (dynamic_cast<MainComponent*> (window.getContentComponent()), nullptr);
    EXPECT_EQ (window.getContentComponent()->getWidth(), 1440);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 900);
    EXPECT_TRUE (window.isVisible());

    const int flags = window.getDesktopWindowStyleFlags();
    for (int button : { juce::ComponentPeer::windowHasMinimiseButton, juce::ComponentPeer::windowHasMaximiseButton,
                        juce::ComponentPeer::windowHasCloseButton })
        EXPECT_NE (flags & button, 0);

    // Each case pairs a requested size with the size the constraint gives. 500 x 400 rises to the
    // 1100 x 700 minimum and 5000 x 3000 falls to the 3840 x 2160 maximum. Width and height are
    // clamped on their own: 1099 x 2161 becomes 1100 x 2160.
    struct Case { juce::Rectangle<int> asked, got; };
    const Case cases[] = {
        { { 0, 0, 500, 400 },    { 0, 0, 1100, 700 } },
        { { 0, 0, 1440, 900 },   { 0, 0, 1440, 900 } },
        { { 0, 0, 5000, 3000 },  { 0, 0, 3840, 2160 } },
        { { 0, 0, 1099, 2161 },  { 0, 0, 1100, 2160 } },
    };
    for (const auto& c : cases)
    {
        window.setBoundsConstrained (c.asked);
        // Only the size is compared; the window's position is not checked.
        EXPECT_EQ (window.getBounds().withPosition (0, 0), c.got) << c.asked.toString();
    }
}

TEST (MainWindow, AutoChoiceStartsAutoModeOnTheFirstStepOnceTheLoopRuns)
{
    VelqApplication::MainWindow window ("Velq - Tessvane", true, false);
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    EXPECT_FALSE (main->isAutoMode()) << "started by a posted call, not in the constructor";

    // Delivers the posted call that switches the content into auto mode.
    velq::test::runPendingMessages();
    EXPECT_TRUE (main->isAutoMode());
    EXPECT_EQ (main->getAutoStep(), 0);
    ASSERT_NE (main->getAutoStatusBar(), nullptr);
    EXPECT_TRUE (main->getAutoStatusBar()->isVisible());
    // The label counts steps from 1, so getAutoStep() 0 reads as step 1 of 17.
    EXPECT_EQ (main->getAutoStatusBar()->getStepLabel().getText(), juce::String::fromUTF8 ("단계 1 / 17  ·  필수"));

    // Built with the auto flag false, the window stays manual even after the message loop has run.
    VelqApplication::MainWindow manual ("Velq - Tessvane", false, false);
    velq::test::runPendingMessages();
    EXPECT_FALSE (dynamic_cast<MainComponent*> (manual.getContentComponent())->isAutoMode());
}

// A key the window itself receives (nothing in it has the focus) reaches its content: Escape
// closes the help card.
TEST (MainWindow, EscapeOnTheWindowClosesTheHelpCard)
{
    VelqApplication::MainWindow window ("Velq - Tessvane", false, false);
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    main->getHelpButton().triggerClick();
    // Lets any posted work from the click run before the card's state is read.
    velq::test::runPendingMessages();
    ASSERT_TRUE (main->isMenuInfoShown());
    // Sent to the window itself rather than its content; true means the key was handled there.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main->isMenuInfoShown());
}

namespace
{
/** One measured speaker, as a loaded session hands it to Time Alignment. */
Session::Data oneMeasuredSpeaker()
{
    // The id "fl_tw" is what the save test later expects to read back from the saved file's
    // channels.
    TimeAlignmentRecord r;
    r.id = "fl_tw";
    r.name = "FL Tweeter";
    r.ir = { 0.0f, 1.0f, 0.0f };
    r.magDb.assign (257, 0.0f);
    r.phaseDeg.assign (257, 0.0f);
    r.delayMs = 2.25f;
    Session::Data d;
    d.channels.push_back (r);
    return d;
}

/** A main window in manual mode with that job title typed and, when measured, one speaker's
    record on Time Alignment. */
struct WindowWithWork
{
    // Throws instead of using ASSERT_*, because gtest's fatal assertions only work in functions
    // that return void; gtest reports an uncaught exception as a failure of the test.
    WindowWithWork (const char* jobTitle, bool measured)
    {
        main = dynamic_cast<MainComponent*> (window.getContentComponent());
        if (main == nullptr)
            throw std::runtime_error ("no main component");
        // An empty string from applyLoadedSession means the record was taken; any text means it
        // was refused.
        if (measured && main->applyLoadedSession (oneMeasuredSpeaker()).isNotEmpty())
            throw std::runtime_error ("the record was refused");
        session = dynamic_cast<SessionPanel*> (main->findPanel ("session"));
        if (session == nullptr)
            throw std::runtime_error ("no Save & Report screen");
        // The false argument sends no change notification.
        session->getTitleEditor().setText (juce::String::fromUTF8 (jobTitle), false);
    }

    // main and session point into this window's content, so they stay valid only while the window
    // lives.
    VelqApplication::MainWindow window { "Velq - Tessvane", false, false };
    MainComponent* main = nullptr;
    SessionPanel* session = nullptr;
};
} // namespace

// Closing the window (close button, Alt+F4, the window manager's request) over work not yet
// saved asks first; nothing unsaved, it quits at once. The rule is the one a session load
// asks by: typed job texts count, as measured channels do; the question is told what is
// unsaved and whether a session can be saved.
TEST (MainWindow, CloseAsksFirstOnlyOverUnsavedWork)
{
    using A = QuitGuard::Answer;
    // asked and quits are the expected call counts of the guard's ask and quit. panelAfter is the
    // panel shown afterwards, and canSave is what the question must be told.
    struct Case { const char* what; const char* jobTitle; bool measured; std::optional<A> answer; int asked, quits; const char* panelAfter; bool canSave; };
    // Traced: with nothing unsaved, ask is never called and quit runs once. A typed title answered
    // quit gives one ask and one quit, and cancel gives no quit. Measured work answered save
    // switches to "session" without quitting, because no file dialog answers here. canSave is true
    // only over a measurement.
    const Case cases[] = {
        { "nothing unsaved",             "",        false, std::nullopt, 0, 1, "device",  false },
        { "typed title, quit anyway",    "Sonata",  false, A::quit,      1, 1, "device",  false },
        { "typed title, cancel",         "Sonata",  false, A::stay,      1, 0, "device",  false },
        { "measured, save first",        "",        true,  A::save,      1, 0, "session", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowWithWork w (c.jobTitle, c.measured);

        int asked = 0, quits = 0;
        std::function<void (A)> pending;
        Session::Unsaved askedAbout;
        auto& guard = w.window.getQuitGuard();
        // Replaces the on-screen question; the answer callback is kept so the test can check that
        // nothing quit before it answers.
        guard.ask = [&] (const Session::Unsaved& unsaved, std::function<void (A)> answer)
        {
            ++asked;
            askedAbout = unsaved;
            pending = std::move (answer);
            return true;
        };
        guard.quit = [&] { ++quits; };

        w.window.closeButtonPressed();
        if (c.answer.has_value())
        {
            ASSERT_TRUE (pending != nullptr);
            EXPECT_EQ (quits, 0) << "asked, not quit";
            EXPECT_EQ (askedAbout.canSave, c.canSave);
            // Answers the question as the user would, after the checks above.
            pending (*c.answer);
        }
        EXPECT_EQ (asked, c.asked);
        EXPECT_EQ (quits, c.quits);
        EXPECT_EQ (w.main->getCurrentPanelId(), c.panelAfter);
        EXPECT_EQ (w.window.getContentComponent(), w.main) << "the window and its work stay until the program ends";
    }
}

// The question on screen offers only what can be done: a job title typed with nothing
// measured cannot be saved (the save would be refused), so the question names what a quit
// loses and offers "종료" and "취소"; over a measurement it offers "저장하기" as well.
TEST (MainWindow, CloseQuestionOffersOnlyWhatCanBeDone_NeedsDisplay)
{
    // The question box is a real window, so it needs a display.
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    const auto ko = [] (const char* t) { return juce::String::fromUTF8 (t); };
    struct Case { const char* what; const char* jobTitle; bool measured; const char* text; juce::StringArray buttons; };
    const Case cases[] = {
        { "nothing typed or measured", "", false, nullptr, {} },
        { "a job title typed", "Sonata", false,
          "프로그램 종료. 측정 결과가 없어 세션을 저장할 수 없습니다.\n"
          "종료하면 입력한 작업 정보(작업 제목)는 사라집니다. 종료하시겠습니까?",
          { ko ("종료"), ko ("취소") } },
        { "a speaker measured", "", true,
          "프로그램 종료. 저장하지 않은 내용이 있습니다: 시간 정렬 결과.\n"
          "종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?",
          { ko ("저장하기"), ko ("종료"), ko ("취소") } },
        { "a speaker measured and a title typed", "Sonata", true,
          "프로그램 종료. 저장하지 않은 내용이 있습니다: 시간 정렬 결과, 작업 정보(작업 제목).\n"
          "종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?",
          { ko ("저장하기"), ko ("종료"), ko ("취소") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowWithWork w (c.jobTitle, c.measured);
        int quits = 0;
        w.window.getQuitGuard().quit = [&] { ++quits; };

        w.window.closeButtonPressed();
        // Returns the box that closeButtonPressed put on screen, or nothing when no question was
        // asked.
        const auto shown = velq::test::takeShownBox();
        if (c.text == nullptr)
        {
            EXPECT_FALSE (shown.has_value()) << "nothing to lose: no question";
            EXPECT_EQ (quits, 1);
            continue;
        }
        ASSERT_TRUE (shown.has_value()) << "no question";
        // No-break spaces in the shown text are turned into plain spaces before it is compared
        // with the expected text.
        EXPECT_EQ (shown->text.replace (juce::String::charToString ((juce::juce_wchar) 0x00a0), " "), ko (c.text));
        EXPECT_EQ (shown->buttons, c.buttons);
        EXPECT_EQ (quits, 0) << "closed with its last button, 취소";
    }
}

// "저장하기" in the quit question saves the session and then ends the program; when the file
// dialog is closed or the save fails the program stays, and Save & Report says why and that
// the program was not closed. The saved file is read back by python3's json.
TEST (MainWindow, SaveAnswerSavesThenQuitsOrStaysAndSaysWhy)
{
    using A = QuitGuard::Answer;
    const auto ko = [] (const char* t) { return juce::String::fromUTF8 (t); };
    TempFolder temp;
    // A plain file, so that a save to plain/job.velq fails: its parent is not a folder.
    const auto plainFile = temp.file ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    // why builds the status text expected before the not-saved note. unusable makes the fake
    // dialog answer with a name that cannot be used.
    struct Case { const char* what; juce::File target; int quits; std::function<juce::String()> why; bool unusable = false; };
    // An empty target makes the fake dialog answer as if it was closed without a choice.
    const Case cases[] = {
        { "saved", temp.file ("job.velq"), 1, [] { return juce::String(); } },
        { "the file dialog closed", {}, 0, [&] { return ko ("저장을 취소해 세션을 저장하지 않았습니다."); } },
        { "the file dialog answered with no usable file name", {}, 0,
          [&] { return ko ("파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 세션을 저장하지 않았습니다."); }, true },
        { "the save failed", plainFile.getChildFile ("job.velq"), 0, [&]
          {
              juce::String error;
              // The expected error comes from calling Session::save with the same data and path,
              // so the test does not depend on the exact wording of the system's failure. The
              // panel then adds the path it could not write.
              Session::save (oneMeasuredSpeaker(), plainFile.getChildFile ("job.velq"), error);
              return error + ko ("\n저장하지 못한 파일: ") + plainFile.getChildFile ("job.velq").getFullPathName();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowWithWork w ("Sonata", true);
        velq::test::FakeFileDialogs dialogs;
        // The fake dialogs answer the session panel's file requests with the case's target instead
        // of opening a real dialog.
        dialogs.install (w.session->getFileActions());
        dialogs.answer = c.target;
        dialogs.unusableAnswer = c.unusable;
        int quits = 0;
        std::function<void (A)> pending;
        auto& guard = w.window.getQuitGuard();
        guard.ask = [&] (const Session::Unsaved&, std::function<void (A)> answer)
        {
            pending = std::move (answer);
            return true;
        };
        guard.quit = [&] { ++quits; };

        w.window.closeButtonPressed();
        ASSERT_TRUE (pending != nullptr);
        // pending is cleared before the answer is called, so a second question during the save
        // would set it again and fail the check below.
        std::exchange (pending, nullptr) (A::save);
        // The session is written on its own thread; this waits for that job to finish before quits
        // are counted.
        velq::test::finishFileJob (*w.session);
        EXPECT_EQ (quits, c.quits);
        EXPECT_EQ (pending, nullptr) << "no second question";
        EXPECT_EQ (w.main->getCurrentPanelId(), "session");
        if (c.quits == 1)
        {
            EXPECT_FALSE (w.session->hasUnsavedWork());
            // Reads the saved file with python3's json module and prints the title and the channel
            // ids.
            const auto read = velq::test::runTool ({ "python3", "-c",
                                                     "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                                     "print(d['title'], [c['id'] for c in d['channels']])",
                                                     c.target.getFullPathName() });
            EXPECT_EQ (read.output.trim(), "Sonata ['fl_tw']") << read.output;
            continue;
        }
        EXPECT_TRUE (w.session->hasUnsavedWork());
        // Failed or cancelled saves leave the reason, a newline and QuitGuard::notSavedNote() as
        // the status text.
        EXPECT_EQ (w.session->getStatusText(), c.why() + "\n" + QuitGuard::notSavedNote());
        EXPECT_EQ (w.session->getStatusColour(), juce::Colour (warningStatusColour));
    }
}

// One question at a time: a close request while a file dialog or the overwrite question is
// open asks nothing over it (twice over, as a window manager repeats it). Once it is answered
// the close goes on: the file is written (a session on its own thread, a PDF at once) before the
// program ends, and a close over work still unsaved asks, naming it.
TEST (MainWindow, ACloseWhileAFileQuestionIsOpenWaitsForItsAnswer)
{
    TempFolder temp;
    struct Case { const char* what; bool measured, pdf, answer; int asked, quits; };
    const Case cases[] = {
        { "a session's file dialog answered with a file: saved, then the program ends", true, false, true, 0, 1 },
        { "a session's file dialog cancelled: the close asks", true, false, false, 1, 0 },
        { "the preview's overwrite question, nothing unsaved, answered 덮어쓰기: written, then the end", false, true, true, 0, 1 },
        { "the preview's overwrite question declined, nothing unsaved: the program ends", false, true, false, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowWithWork w ("", c.measured);
        ReportPreview preview (velq::test::oneSpeaker(), {}, velq::test::reportTime());
        // The PDF cases work on the preview's own file actions; the session cases work on the Save
        // & Report panel's.
        auto& files = c.pdf ? preview.getFileActions() : w.session->getFileActions();
        velq::test::FakeFileDialogs dialogs;
        dialogs.install (files);
        const auto target = temp.file (c.pdf ? "report.pdf" : "job.velq");
        std::function<void (bool)> heldAnswer;
        if (c.pdf)
        {
            // An earlier report there: the overwrite question is asked, and held open.
            ASSERT_TRUE (target.replaceWithText ("old report"));
            dialogs.answer = target;
            // A file already exists at the target, so the overwrite question is asked. Its answer
            // is held until the test gives it.
            files.askOverwrite = [&heldAnswer] (const juce::File&, std::function<void (bool)> answer)
            {
                heldAnswer = std::move (answer);
                return true;
            };
        }
        else
        {
            // The file dialog held open until answered.
            files.chooseFile = [&heldAnswer, target] (const FileActions::Request&, FileActions::FileCallback done)
            {
                // Answering true hands the dialog the target; false hands an empty File, as a
                // cancelled dialog does.
                heldAnswer = [done, target] (bool chosen) { done (chosen ? target : juce::File()); };
                return true;
            };
        }

        int asked = 0, quits = 0;
        std::optional<Session::Unsaved> askedAbout;
        juce::String fileAtQuit;
        auto& guard = w.window.getQuitGuard();
        guard.ask = [&] (const Session::Unsaved& unsaved, std::function<void (QuitGuard::Answer)>)
        {
            ++asked;
            askedAbout = unsaved;
            return true;
        };
        // The first five characters of the target are read at the moment of quitting, so a file
        // only partly written by then would fail the checks below.
        guard.quit = [&] { ++quits; fileAtQuit = target.loadFileAsString().substring (0, 5); };

        if (c.pdf)
            preview.getPdfButton().triggerClick();
        else
            w.session->doSave();
        // Lets the PDF or save request reach its file question, which is then held open.
        velq::test::runPendingMessages();
        ASSERT_TRUE (heldAnswer != nullptr) << "no question held open";

        // Two close requests, as a window manager may repeat one; neither may ask over the open
        // question.
        w.window.closeButtonPressed();
        w.window.closeButtonPressed();
        velq::test::runPendingMessages();
        EXPECT_EQ (asked, 0) << "the quit question over an open one";
        EXPECT_EQ (quits, 0) << "ended while a file question was open";
        EXPECT_TRUE (guard.isWaiting());

        // The held answer is cleared before it is called, then given with the case's answer.
        std::exchange (heldAnswer, nullptr) (c.answer);
        // Waits until the guard has finished waiting and the session's file job, if any, is done.
        ASSERT_TRUE (velq::test::runLoopUntil ([&] { return ! guard.isWaiting() && ! w.session->isFileJobRunning(); }));
        EXPECT_EQ (asked, c.asked);
        EXPECT_EQ (quits, c.quits);
        if (c.asked == 1)
        {
            ASSERT_TRUE (askedAbout.has_value());
            // The question names exactly the work that main reports as unsaved at that moment.
            EXPECT_EQ (*askedAbout, w.main->unsavedWork());
            EXPECT_TRUE (askedAbout->any());
        }
        if (c.quits == 1 && c.answer)
        {
            // Whole when the program ends, as independent readers see it.
            if (c.pdf)
            {
                // Five characters are read at quit time, which is exactly the length of "%PDF-".
                EXPECT_TRUE (fileAtQuit.startsWith ("%PDF-")) << fileAtQuit;
                const auto check = velq::test::runTool ({ "qpdf", "--check", target.getFullPathName() });
                EXPECT_EQ (check.exitCode, 0) << check.output;
            }
            else
            {
                EXPECT_TRUE (fileAtQuit.startsWith ("{")) << fileAtQuit;
                const auto read = velq::test::runTool ({ "python3", "-c", "import json,sys\njson.load(open(sys.argv[1],encoding='utf-8'))",
                                                         target.getFullPathName() });
                EXPECT_EQ (read.exitCode, 0) << read.output;
            }
        }
        if (c.pdf && ! c.answer)
        {
            EXPECT_EQ (fileAtQuit, "old r") << "the declined file was replaced";
        }
    }
}
