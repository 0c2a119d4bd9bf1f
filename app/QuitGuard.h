#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What a request to close the program does (the window's close button, Alt+F4, the window
    manager's or the desktop session's quit request): with nothing unsaved it quits at once;
    with unsaved work it asks first whether to quit anyway, save first or stay. One question
    at a time: a request while it is open asks nothing more. */
class QuitGuard
{
public:
    /** The answers to the question. */
    enum class Answer { quit, save, stay };

    QuitGuard();
    ~QuitGuard();

    /** Whether there is work a quit would lose (the rule a session load asks by). */
    std::function<bool()> hasUnsavedWork;
    /** Shows the question and later calls back once with the answer. Returns false, calling
        nothing, when it cannot be shown. */
    std::function<bool (std::function<void (Answer)>)> ask;
    /** Ends the program. */
    std::function<void()> quit;
    /** Takes the user to where the work is saved. */
    std::function<void()> save;

    /** Handles one request to close: quits, or asks and acts on the answer. */
    void request();

    /** True while the question is open. */
    bool isAsking() const noexcept { return asking; }

    /** The question in a message box: "저장하기", "종료" (quit anyway) and "취소" (stay, and
        Escape). False when there is no display. */
    static bool showQuestion (std::function<void (Answer)>);

private:
    bool asking = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (QuitGuard)
};
