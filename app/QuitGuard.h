#pragma once

#include "session/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** What a request to close the program does (the window's close button, Alt+F4, the window
    manager's or the desktop session's quit request): with nothing unsaved it quits at once;
    with unsaved work it asks first whether to save and quit (only when a session can be
    saved), quit anyway or stay. One question at a time: a request while a question or file
    dialog of the program is open (this question, its save's dialog, any other) asks nothing
    new and brings that one to the front; once it is answered (and a session file it started
    is written), the close goes on: it quits, or asks should work still be unsaved. "종료" quits
    only when the question named everything a quit loses: work that became unsaved while it
    was open (a measurement that ended) is asked about again. */
class QuitGuard : private juce::Timer
{
public:
    /** The answers to the question. */
    enum class Answer { quit, save, stay };

    /** The question's words: its buttons in order, the last one (stay, which loses nothing)
        answering Return and Escape. */
    struct Question
    {
        struct Button
        {
            juce::String text;
            Answer answer;
            bool operator== (const Button& o) const { return text == o.text && answer == o.answer; }
        };
        juce::String title, message;
        std::vector<Button> buttons;
    };

    QuitGuard();
    ~QuitGuard();

    /** What a quit would lose (the rule a session load asks by). */
    std::function<Session::Unsaved()> unsavedWork;
    /** Shows the question for that work and later calls back once with the answer. Returns
        false, calling nothing, when it cannot be shown. */
    std::function<bool (const Session::Unsaved&, std::function<void (Answer)>)> ask;
    /** Ends the program. */
    std::function<void()> quit;
    /** Saves the work and calls back once the save has ended, true when it was written; a
        save that is cancelled or fails stays (the screen that saves says why, and
        notSavedNote). */
    std::function<void (std::function<void (bool written)> ended)> save;
    /** Brings the program's open questions and file dialogs (the system's one too) to the front. */
    std::function<void()> bringForward;
    /** Whether the save under way shows a dialog that can still be answered. A close request
        while none does (the file being written, or the system's dialog ended but its outcome
        not yet handed on) is kept for the save's end all the same. */
    std::function<bool()> saveShowing;
    /** Whether a question or file dialog of the program is open, or work that can end in one
        (a session file being written or read): a close request waits for it. */
    std::function<bool()> questionOpen;

    /** Whether a message box (question or notice) or a file dialog of the program is open: a
        modal alert window or file dialog box, or a file dialog (the system's too) or overwrite
        question FileActions runs. */
    static bool programQuestionOpen();

    /** The note under the reason a save before quitting did not happen. */
    static juce::String notSavedNote();

    /** Handles one request to close: quits, or asks and acts on the answer. */
    void request();

    /** True while the question is open. */
    bool isAsking() const noexcept { return state == State::asking; }
    /** True while the save the question started is under way. */
    bool isSaving() const noexcept { return state == State::saving; }
    /** True while a close request waits for another question or file dialog to be answered. */
    bool isWaiting() const noexcept { return state == State::waiting; }

    /** The question over that work, naming what a quit loses: "저장하기" (save, then quit;
        only when a session can be saved), "종료" (quit anyway) and "취소" (stay). */
    static Question questionFor (const Session::Unsaved&);

    /** The question in a message box; Return and Escape answer "취소". False when there is no
        display. */
    static bool showQuestion (const Session::Unsaved&, std::function<void (Answer)>);

private:
    enum class State { idle, asking, saving, waiting };
    State state = State::idle;

    /** While waiting: goes on with the close once nothing is open any more. */
    void timerCallback() override;
    static constexpr int waitLookMs = 100;

    bool closeAfterSave = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (QuitGuard)
};
