#include <gtest/gtest.h>

#include "app/QuitGuard.h"
#include "session/ReportPreview.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"
#include "support/GuiTestHelpers.h"
#include "support/StartedProgram.h"

#include <memory>
#include <optional>

using Unsaved = Session::Unsaved;

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

/** A measured speaker not yet saved: a session can be saved. */
Unsaved measuredWork() { return { {}, { ko ("시간 정렬 결과") }, true }; }

/** A guard whose question, quit and save are counted; the question's answer is kept to be
    given later, as the real message box does. */
struct GuardRig
{
    GuardRig()
    {
        guard.unsavedWork = [this] { return unsaved; };
        guard.ask = [this] (const Unsaved& work, std::function<void (QuitGuard::Answer)> answer)
        {
            ++asked;
            askedAbout = work;
            pending = std::move (answer);
            return canAsk;
        };
        guard.quit = [this] { ++quits; };
        guard.save = [this] (std::function<void (bool)> ended)
        {
            ++saves;
            pendingSave = std::move (ended);
        };
        guard.bringForward = [this] { ++shown; };
        guard.saveShowing = [this] { return saveDialogShowing; };
        guard.questionOpen = [this] { return otherOpen; };
    }

    /** The save the question started ends: written (the work then saved) or not. */
    void finishSave (bool written)
    {
        ASSERT_TRUE (pendingSave != nullptr) << "no save is running";
        auto ended = std::exchange (pendingSave, nullptr);
        if (written)
            unsaved = {};
        ended (written);
    }

    void answer (QuitGuard::Answer a)
    {
        ASSERT_TRUE (pending != nullptr) << "no question is open";
        auto callback = std::exchange (pending, nullptr);
        callback (a);
    }

    /** A close over a measured speaker, answered "저장하기": its save is under way. */
    void startSaveAndQuit()
    {
        unsaved = measuredWork();
        guard.request();
        answer (QuitGuard::Answer::save);
    }

    Unsaved unsaved;
    std::optional<Unsaved> askedAbout;
    bool canAsk = true, saveDialogShowing = true, otherOpen = false;
    int asked = 0, quits = 0, saves = 0, shown = 0;
    std::function<void (QuitGuard::Answer)> pending;
    std::function<void (bool)> pendingSave;
    QuitGuard guard;
};
} // namespace

TEST (QuitGuard, QuitsAtOnceOrAsksAndFollowsTheAnswer)
{
    using A = QuitGuard::Answer;
    struct Case { const char* what; bool unsaved, canAsk; std::optional<A> answer; int asked, quits, saves; };
    const Case cases[] = {
        { "nothing unsaved: quits without a question", false, true, std::nullopt, 0, 1, 0 },
        { "unsaved, answered quit anyway",              true,  true, A::quit,      1, 1, 0 },
        { "unsaved, answered cancel: stays",            true,  true, A::stay,      1, 0, 0 },
        { "unsaved, answered save: stays while saving", true,  true, A::save,      1, 0, 1 },
        { "unsaved, no display to ask on",              true,  false, std::nullopt, 1, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.unsaved = c.unsaved ? measuredWork() : Unsaved();
        r.canAsk = c.canAsk;
        r.guard.request();
        if (c.answer.has_value())
        {
            EXPECT_TRUE (r.guard.isAsking());
            EXPECT_EQ (r.quits, 0) << "nothing happens before the answer";
            r.answer (*c.answer);
        }
        EXPECT_FALSE (r.guard.isAsking());
        EXPECT_EQ (r.asked, c.asked);
        EXPECT_EQ (r.quits, c.quits);
        EXPECT_EQ (r.saves, c.saves);
    }
}

// The window manager can repeat its request (a second Alt+F4) while the question is open:
// one question, and after "취소" the next request asks again.
TEST (QuitGuard, OneQuestionAtATime)
{
    GuardRig r;
    r.unsaved = measuredWork();
    r.guard.request();
    r.guard.request();
    EXPECT_EQ (r.asked, 1);
    EXPECT_EQ (r.shown, 1) << "the open question brought to the front";
    r.answer (QuitGuard::Answer::stay);
    EXPECT_EQ (r.quits, 0);

    r.guard.request();
    EXPECT_EQ (r.asked, 2);
    r.unsaved = {};      // saved meanwhile: the answer still decides
    r.answer (QuitGuard::Answer::quit);
    EXPECT_EQ (r.quits, 1);
}

// "저장하기" saves, then quits: once the save is written the program ends; a save that was
// cancelled or failed leaves it running (the saving screen says why). Work that came while
// the file was written is asked about again rather than lost.
TEST (QuitGuard, SaveAnswerSavesThenQuits)
{
    struct Case { const char* what; bool written; bool workDuringTheSave; int asked, quits; };
    const Case cases[] = {
        { "saved: quits", true, false, 1, 1 },
        { "save cancelled or failed: stays", false, false, 1, 0 },
        { "saved, notes typed meanwhile: asks again", true, true, 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.startSaveAndQuit();
        EXPECT_EQ (r.saves, 1);
        EXPECT_EQ (r.quits, 0) << "nothing ends before the file is written";
        if (c.workDuringTheSave)
        {
            auto ended = std::exchange (r.pendingSave, nullptr);
            r.unsaved = { { ko ("메모") }, {}, true };
            ended (true);
        }
        else
        {
            r.finishSave (c.written);
        }
        EXPECT_EQ (r.asked, c.asked);
        EXPECT_EQ (r.quits, c.quits);
        EXPECT_EQ (r.guard.isAsking(), c.workDuringTheSave);
    }
}

// An answer that comes after the window (and its guard) went does nothing.
TEST (QuitGuard, AnswerAfterTheGuardIsGoneDoesNothing)
{
    int quits = 0;
    std::function<void (QuitGuard::Answer)> pending;
    {
        QuitGuard guard;
        guard.unsavedWork = [] { return measuredWork(); };
        guard.ask = [&pending] (const Unsaved&, std::function<void (QuitGuard::Answer)> a) { pending = std::move (a); return true; };
        guard.quit = [&quits] { ++quits; };
        guard.request();
    }
    ASSERT_TRUE (pending != nullptr);
    pending (QuitGuard::Answer::quit);
    EXPECT_EQ (quits, 0);
}

// The question offers only what can be done and names what a quit loses: with nothing
// measured a session save would be refused, so it names the typed texts and offers "종료" and
// "취소"; with a result it names the unsaved results and job texts and offers "저장하기" first.
// "취소", which loses nothing, is last (Return and Escape answer it). The guard asks it over
// the work it was given.
TEST (QuitGuard, QuestionNamesWhatAQuitLosesAndOffersOnlyWhatCanBeDone)
{
    using A = QuitGuard::Answer;
    using B = QuitGuard::Question::Button;
    const auto quitLine = ko ("\n종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?");
    const std::vector<B> saveQuitStay { { ko ("저장하기"), A::save }, { ko ("종료"), A::quit }, { ko ("취소"), A::stay } };
    const std::vector<B> quitStay { { ko ("종료"), A::quit }, { ko ("취소"), A::stay } };
    struct Case { const char* what; Unsaved unsaved; juce::String message; std::vector<B> buttons; };
    const Case cases[] = {
        { "a job title typed, nothing measured", { { ko ("작업 제목") }, {}, false },
          ko ("측정 결과가 없어 세션을 저장할 수 없습니다.\n종료하면 입력한 작업 정보(작업 제목)는 사라집니다. 종료하시겠습니까?"),
          quitStay },
        { "every job text typed, nothing measured", { { ko ("작업 제목"), ko ("차량"), ko ("측정자"), ko ("메모") }, {}, false },
          ko ("측정 결과가 없어 세션을 저장할 수 없습니다.\n"
              "종료하면 입력한 작업 정보(작업 제목, 차량, 측정자, 메모)는 사라집니다. 종료하시겠습니까?"),
          quitStay },
        { "a speaker measured", measuredWork(), ko ("저장하지 않은 내용이 있습니다: 시간 정렬 결과.") + quitLine, saveQuitStay },
        { "a speaker measured, notes typed", { { ko ("메모") }, { ko ("시간 정렬 결과") }, true },
          ko ("저장하지 않은 내용이 있습니다: 시간 정렬 결과, 작업 정보(메모).") + quitLine, saveQuitStay },
        { "only a distortion sweep", { {}, { ko ("왜율 측정 결과") }, true },
          ko ("저장하지 않은 내용이 있습니다: 왜율 측정 결과.") + quitLine, saveQuitStay },
        { "only room acoustics", { {}, { ko ("실내 음향 측정 결과") }, true },
          ko ("저장하지 않은 내용이 있습니다: 실내 음향 측정 결과.") + quitLine, saveQuitStay },
        { "a measurement saved, only the vehicle changed", { { ko ("차량") }, {}, true },
          ko ("저장하지 않은 내용이 있습니다: 작업 정보(차량).") + quitLine, saveQuitStay },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto q = QuitGuard::questionFor (c.unsaved);
        EXPECT_EQ (q.title, ko ("프로그램 종료"));
        // Read with its names' unbreakable spaces as plain ones (a name kept whole is tested apart).
        EXPECT_EQ (q.message.replace (juce::String::charToString ((juce::juce_wchar) 0x00a0), " "), c.message);
        EXPECT_EQ (q.buttons, c.buttons);

        GuardRig r;
        r.unsaved = c.unsaved;
        r.guard.request();
        ASSERT_TRUE (r.askedAbout.has_value());
        EXPECT_EQ (*r.askedAbout, c.unsaved);
    }
}

// A close request while "저장하기"'s save is under way (its file dialog open, or the file being
// written) asks nothing new over that dialog: it brings the save's dialog to the front. Once the
// save has ended without a file the close is asked about again; written, the program ends.
TEST (QuitGuard, ACloseDuringItsSaveShowsTheSaveAndAsksNothingNew)
{
    struct Case { const char* what; bool written; int askedAfter, quitsAfter; };
    const Case cases[] = {
        { "the save cancelled or failed: the close is asked about again", false, 2, 0 },
        { "the save written: the program ends", true, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.startSaveAndQuit();
        ASSERT_TRUE (r.guard.isSaving());

        r.guard.request();
        r.guard.request();
        EXPECT_EQ (r.asked, 1) << "a second question over the save's dialog";
        EXPECT_EQ (r.pending, nullptr);
        EXPECT_EQ (r.shown, 2) << "the save's dialog brought to the front";
        EXPECT_EQ (r.saves, 1);
        EXPECT_EQ (r.quits, 0);

        r.finishSave (c.written);
        EXPECT_FALSE (r.guard.isSaving());
        EXPECT_EQ (r.asked, c.askedAfter);
        EXPECT_EQ (r.quits, c.quitsAfter);
        EXPECT_EQ (r.shown, 2);
    }
}

// A close request while the save is under way is not lost, whether its dialog shows (it comes
// to the front) or nothing of it can be answered (the file being written, or the system's
// dialog ended while its outcome is still on the way): should the save end without a file, the
// question is asked. A save "저장하기" starts with no close waiting ends quietly.
TEST (QuitGuard, ACloseDuringTheSaveAsksOnceTheSaveEndsUnwritten)
{
    struct Case { const char* what; bool dialogShowing, written; int shown, asked, quits; };
    const Case cases[] = {
        { "dialog showing, then cancelled: asks again", true, false, 2, 2, 0 },
        { "nothing showing, then not written: asks again", false, false, 0, 2, 0 },
        { "nothing showing, then written: quits once", false, true, 0, 1, 1 },
        { "dialog showing, then written: quits once", true, true, 2, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.startSaveAndQuit();
        r.saveDialogShowing = c.dialogShowing;
        r.guard.request();
        r.guard.request();
        EXPECT_EQ (r.asked, 1) << "a question while the save is under way";
        r.finishSave (c.written);
        EXPECT_EQ (r.shown, c.shown);
        EXPECT_EQ (r.asked, c.asked);
        EXPECT_EQ (r.quits, c.quits);
        if (c.asked == 2)
        {
            // Answered "취소" this time, the request is used up: the next save ends quietly.
            r.answer (QuitGuard::Answer::stay);
            r.guard.request();
            r.answer (QuitGuard::Answer::save);
            r.finishSave (false);
            EXPECT_EQ (r.asked, 3);
        }
    }
}

// One question at a time: a close request while another question or file dialog of the program
// is open (the overwrite question, a file dialog, the question before a load) asks nothing over
// it and brings it to the front, however often it comes. Once that one is answered the close
// goes on: it quits when nothing is unsaved then (the file written, say), else it asks, naming
// what is unsaved then.
TEST (QuitGuard, ACloseWhileAnotherQuestionIsOpenWaitsForItsAnswer)
{
    const Unsaved typed { { ko ("작업 제목") }, {}, false };
    struct Case { const char* what; Unsaved before, afterAnswer; int asked, quits; };
    const Case cases[] = {
        { "the overwrite question, nothing unsaved: the file is written, then the program ends", {}, {}, 0, 1 },
        { "a save's file dialog answered with a file: the work saved, the program ends", measuredWork(), {}, 0, 1 },
        { "a save's file dialog cancelled: the close asks", measuredWork(), measuredWork(), 1, 0 },
        { "a load replacing typed texts with saved work: the program ends", typed, {}, 0, 1 },
        { "a notice over typed texts: the close asks", typed, typed, 1, 0 },
        { "a file dialog opened with nothing unsaved, a result came meanwhile: the close asks", {}, measuredWork(), 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.unsaved = c.before;
        r.otherOpen = true;
        r.guard.request();
        r.guard.request();
        EXPECT_TRUE (r.guard.isWaiting());
        EXPECT_EQ (r.asked, 0) << "a question over the open one";
        EXPECT_EQ (r.quits, 0) << "ended under an open question (a save dropped)";
        EXPECT_EQ (r.shown, 2) << "the open one brought to the front at each request";

        // Still open a while: the close keeps waiting.
        velq::test::runPendingMessages();
        EXPECT_TRUE (r.guard.isWaiting());

        r.unsaved = c.afterAnswer;
        r.otherOpen = false;
        ASSERT_TRUE (velq::test::runLoopUntil ([&] { return ! r.guard.isWaiting(); }));
        EXPECT_EQ (r.asked, c.asked);
        EXPECT_EQ (r.quits, c.quits);
        if (c.asked == 1)
        {
            ASSERT_TRUE (r.askedAbout.has_value());
            EXPECT_EQ (*r.askedAbout, c.afterAnswer);
        }
    }
}

// "종료" never loses what the question did not name: work that became unsaved while it was
// open (a distortion sweep that ended, a note typed) makes "종료" ask again, naming everything
// now unsaved; "종료" then ends the program. Work saved or gone meanwhile does not ask again.
TEST (QuitGuard, QuitAsksAgainOverWorkThatCameWhileTheQuestionWasOpen)
{
    const Unsaved typedTitle { { ko ("작업 제목") }, {}, false };
    const Unsaved alignmentAndSweep { {}, { ko ("시간 정렬 결과"), ko ("왜율 측정 결과") }, true };
    struct Case { const char* what; Unsaved whenAsked, whenAnswered; bool asksAgain; };
    const Case cases[] = {
        { "a sweep ended while it was open", measuredWork(), alignmentAndSweep, true },
        { "the first result came where no save was possible", typedTitle,
          { { ko ("작업 제목") }, { ko ("왜율 측정 결과") }, true }, true },
        { "a note typed while it was open", measuredWork(), { { ko ("메모") }, { ko ("시간 정렬 결과") }, true }, true },
        { "nothing new", alignmentAndSweep, alignmentAndSweep, false },
        { "less than was named (one result saved meanwhile)", alignmentAndSweep, measuredWork(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.unsaved = c.whenAsked;
        r.guard.request();
        r.unsaved = c.whenAnswered;
        r.answer (QuitGuard::Answer::quit);
        if (! c.asksAgain)
        {
            EXPECT_EQ (r.quits, 1);
            EXPECT_EQ (r.asked, 1);
            continue;
        }
        EXPECT_EQ (r.quits, 0) << "quit over work the question did not name";
        EXPECT_EQ (r.asked, 2);
        ASSERT_TRUE (r.askedAbout.has_value());
        EXPECT_EQ (*r.askedAbout, c.whenAnswered);
        r.answer (QuitGuard::Answer::quit);
        EXPECT_EQ (r.quits, 1) << "asked over everything, 종료 ends the program";
    }
}

namespace
{
/** The guard over the screen that saves: its save before quitting is the screen's; quits and
    the save's dialog brought to the front are counted. */
void guardOverScreen (QuitGuard& guard, SessionPanel& panel, int& quits, int& shown)
{
    guard.unsavedWork = [&panel] { return panel.unsavedWork(); };
    guard.quit = [&quits] { ++quits; };
    guard.save = [&panel] (std::function<void (bool)> ended) { panel.saveThen (std::move (ended), QuitGuard::notSavedNote()); };
    guard.bringForward = [&shown] { ++shown; };
}

/** A file dialog that stays open until answered, as the system's does: the main window stays
    usable meanwhile. Showing another replaces it, and the framework then ends the first one
    without calling it back. */
struct OpenFileDialog
{
    std::vector<FileActions::Request> requests;
    FileActions::FileCallback pending;

    void install (FileActions& files)
    {
        files.chooseFile = [this] (const FileActions::Request& r, FileActions::FileCallback done)
        {
            requests.push_back (r);
            pending = std::move (done);   // an earlier one is dropped, never called
            return true;
        };
        files.askOverwrite = [] (const juce::File&, std::function<void (bool)> answer) { answer (true); return true; };
        files.askReplaceUnsaved = [] (const juce::File&, const Unsaved&, std::function<void (bool)> answer) { answer (true); return true; };
        files.startProcess = [] (const juce::StringArray&) { return true; };
    }

    void answer (const juce::File& chosen)
    {
        ASSERT_TRUE (pending != nullptr) << "no file dialog is open";
        std::exchange (pending, nullptr) (chosen);
    }
};
} // namespace

// "저장하기" in the quit question opens the save's file dialog. Whichever way that dialog ends
// (a file chosen, closed, after other file actions were tried while it was open), the guard
// learns it: a written session ends the program, anything else lets the next close ask again.
// While it is open every other file action of the program (the screen's five, the preview's
// two) leaves it in place, brings it to the front and says why it waits.
TEST (QuitGuard, TheSavesFileDialogEndsTheSaveWhicheverWayItEnds)
{
    TempFolder temp;
    const auto waiting = ko ("파일 대화상자가 이미 열려 있어 새로 열지 않았습니다.");
    struct Other { const char* what; std::function<void (SessionPanel&, ReportPreview&)> act; };
    const Other others[] = {
        { "세션 저장", [] (SessionPanel& p, ReportPreview&) { p.doSave(); } },
        { "세션 불러오기", [] (SessionPanel& p, ReportPreview&) { p.doLoad(); } },
        { "PDF", [] (SessionPanel& p, ReportPreview&) { p.doPdf(); } },
        { "HTML", [] (SessionPanel& p, ReportPreview&) { p.doReport(); } },
        { "CSV", [] (SessionPanel& p, ReportPreview&) { p.doCsv(); } },
        { "the preview's PDF", [] (SessionPanel&, ReportPreview& v) { v.getPdfButton().triggerClick(); } },
        { "the preview's HTML", [] (SessionPanel&, ReportPreview& v) { v.getHtmlButton().triggerClick(); } },
    };
    struct Case { const char* what; bool tryOthers; bool chooseFile; };
    const Case cases[] = {
        { "closed at once", false, false },
        { "closed after every other file action was tried", true, false },
        { "a file chosen after every other file action was tried", true, true },
        { "a file chosen at once", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto measured = velq::test::oneSpeaker();
        SessionPanel panel;
        panel.getSessionData = [&measured] { return measured; };
        ReportPreview preview (measured, {}, velq::test::reportTime());
        OpenFileDialog dialog, previewDialog;
        dialog.install (panel.getFileActions());
        previewDialog.install (preview.getFileActions());

        int quits = 0, shown = 0, asked = 0;
        QuitGuard guard;
        guardOverScreen (guard, panel, quits, shown);
        guard.ask = [&asked] (const Unsaved&, std::function<void (QuitGuard::Answer)> answer)
        {
            ++asked;
            answer (QuitGuard::Answer::save);
            return true;
        };
        guard.request();
        ASSERT_TRUE (guard.isSaving());
        ASSERT_EQ (dialog.requests.size(), 1u);

        if (c.tryOthers)
        {
            for (const auto& o : others)
            {
                SCOPED_TRACE (o.what);
                o.act (panel, preview);
                velq::test::runPendingMessages();
                EXPECT_EQ (dialog.requests.size() + previewDialog.requests.size(), 1u) << "another dialog replaced the save's";
                const auto said = juce::String (o.what).startsWith ("the preview") ? preview.getHintText() : panel.getStatusText();
                EXPECT_TRUE (said.startsWith (waiting)) << said;
                EXPECT_TRUE (guard.isSaving());
            }
            guard.request();
            EXPECT_EQ (shown, 1) << "a close while the dialog is open brings it to the front";
        }

        dialog.answer (c.chooseFile ? temp.file (juce::String (c.tryOthers ? "a" : "b") + ".velq") : juce::File());
        velq::test::finishFileJob (panel);
        if (c.tryOthers && ! c.chooseFile)
        {
            // The close made while the dialog was open is asked about once it ended unsaved:
            // answered "저장하기" again, the dialog opens again, and is closed.
            EXPECT_EQ (asked, 2);
            ASSERT_EQ (dialog.requests.size(), 2u);
            dialog.answer ({});
        }
        else
        {
            EXPECT_EQ (asked, 1);
        }
        EXPECT_FALSE (guard.isSaving()) << "the guard still waits for a save that has ended";
        EXPECT_EQ (quits, c.chooseFile ? 1 : 0);
        if (! c.chooseFile)
        {
            EXPECT_TRUE (panel.getStatusText().endsWith (QuitGuard::notSavedNote())) << panel.getStatusText();
            // The next close asks again (and, answered "저장하기", opens the dialog again).
            const auto before = dialog.requests.size();
            guard.request();
            EXPECT_EQ (dialog.requests.size(), before + 1);
            dialog.answer ({});
            EXPECT_FALSE (guard.isSaving());
        }
        // The dialog's end frees the one dialog: a later action opens its own.
        const auto before = dialog.requests.size();
        panel.doCsv();
        EXPECT_EQ (dialog.requests.size(), before + 1);
        dialog.answer ({});
    }
}

namespace
{
/** The system's file dialog as the framework runs it: a program of its own, whose end the
    framework sees only when it next looks (a few times a second). */
struct ProgramFileDialog
{
    std::unique_ptr<velq::test::StartedProgram> program;
    FileActions::FileCallback pending;

    void install (FileActions& files)
    {
        files.chooseFile = [this] (const FileActions::Request&, FileActions::FileCallback done)
        {
            program = std::make_unique<velq::test::StartedProgram>();
            pending = std::move (done);
            return program->pid != 0;
        };
    }

    /** The framework looks: a dialog that has ended calls back, without a file. */
    void look()
    {
        if (program != nullptr && program->collectIfEnded())
            std::exchange (pending, nullptr) ({});
    }
};
} // namespace

// The system's file dialog killed under "저장하기" (or crashed): a close request that comes
// before the framework has seen its end is kept, and asks the question once the save has ended
// without a file. One that came while the dialog still ran brought it to the front, and is
// asked about likewise.
TEST (QuitGuard, ACloseAfterTheSystemsDialogWasKilledAsksOnceItsEndIsSeen)
{
    struct Case { const char* what; bool killedBeforeTheClose; int shown, asked; };
    const Case cases[] = {
        { "killed, then a close", true, 0, 2 },
        { "a close while it runs, then killed", false, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto measured = velq::test::oneSpeaker();
        SessionPanel panel;
        panel.getSessionData = [&measured] { return measured; };
        ProgramFileDialog dialog;
        dialog.install (panel.getFileActions());

        int asked = 0, quits = 0, shown = 0;
        QuitGuard guard;
        guardOverScreen (guard, panel, quits, shown);
        guard.ask = [&asked] (const Unsaved&, std::function<void (QuitGuard::Answer)> answer)
        {
            if (++asked == 1)
                answer (QuitGuard::Answer::save);
            return true;
        };
        guard.request();
        ASSERT_TRUE (guard.isSaving());
        ASSERT_NE (dialog.program, nullptr) << "the dialog did not start";

        if (c.killedBeforeTheClose)
        {
            ASSERT_TRUE (dialog.program->killUncollected());
        }
        guard.request();
        if (! c.killedBeforeTheClose)
        {
            ASSERT_TRUE (dialog.program->killUncollected());
        }
        EXPECT_EQ (asked, 1) << "a question while the save's end is not yet seen";
        dialog.look();
        velq::test::runPendingMessages();
        EXPECT_FALSE (guard.isSaving());
        EXPECT_EQ (shown, c.shown);
        EXPECT_EQ (asked, c.asked) << "the close after the dialog's end was lost";
        EXPECT_EQ (quits, 0);
    }
}
