#include "app/QuitGuard.h"

#include "app/MessageBoxLook.h"
#include "session/FileActions.h"

#include <utility>

namespace
{
/** Whether everything unsaved now was named by a question asked over `asked`. */
bool named (const Session::Unsaved& asked, const Session::Unsaved& now)
{
    for (const auto& r : now.results)
        if (! asked.results.contains (r))
            return false;
    for (const auto& t : now.texts)
        if (! asked.texts.contains (t))
            return false;
    return true;
}

} // namespace

QuitGuard::QuitGuard()
{
    ask = showQuestion;
    quit = [] { juce::JUCEApplicationBase::quit(); };
    // An open file dialog may be the system's, another program's window.
    bringForward = [] { FileActions::showOpenDialog(); };
    saveShowing = [] { return FileActions::isDialogShowing(); };
    questionOpen = programQuestionOpen;
}

QuitGuard::~QuitGuard()
{
    stopTimer();
    *alive = false;
}

bool QuitGuard::programQuestionOpen()
{
    if (FileActions::isDialogOpen())
        return true;
    auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (modal == nullptr)
        return false;
    // Only those not yet answered are counted.
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* c = modal->getModalComponent (i);
            dynamic_cast<juce::AlertWindow*> (c) != nullptr || dynamic_cast<juce::FileChooserDialogBox*> (c) != nullptr)
            return true;
    return false;
}

void QuitGuard::request()
{
    if (state == State::asking || state == State::waiting)
    {
        // The question open (this one, or the one the close waits for) is the one to answer.
        if (bringForward != nullptr)
            bringForward();
        return;
    }
    if (state == State::saving)
    {
        // The save decides: its dialog is the one to answer, not a second question over it.
        // The close is kept for the save's end: should it end without a file, it is asked about
        // (also when nothing of the save could be answered, as after the system's dialog was
        // killed but before its end was seen).
        closeAfterSave = true;
        if ((saveShowing == nullptr || saveShowing()) && bringForward != nullptr)
            bringForward();
        return;
    }
    if (questionOpen != nullptr && questionOpen())
    {
        // A question over another would hide its buttons, and its answer could save the work
        // (or lose it): the close goes on once that one is answered.
        state = State::waiting;
        if (bringForward != nullptr)
            bringForward();
        startTimer (waitLookMs);
        return;
    }
    const auto unsaved = unsavedWork != nullptr ? unsavedWork() : Session::Unsaved();
    if (! unsaved.any())
    {
        if (quit != nullptr)
            quit();
        return;
    }

    std::weak_ptr<bool> weak = alive;
    state = State::asking;
    const bool asked = ask != nullptr && ask (unsaved, [this, weak, unsaved] (Answer answer)
    {
        if (weak.expired())
            return;
        state = State::idle;
        if (answer == Answer::quit)
        {
            // A result that came while the question was open (a sweep that ended) was not
            // named in it: asked about again rather than lost.
            if (unsavedWork != nullptr && ! named (unsaved, unsavedWork()))
                return request();
            if (quit != nullptr)
                quit();
        }
        else if (answer == Answer::save && save != nullptr)
        {
            state = State::saving;
            closeAfterSave = false;
            // Saved, the close is asked for again: it quits unless work came after the save.
            save ([this, weak] (bool written)
            {
                if (weak.expired() || state != State::saving)
                    return;
                state = State::idle;
                const bool closeAsked = std::exchange (closeAfterSave, false);
                if (written || closeAsked)
                    request();
            });
        }
    });
    // Without a display there is nothing to ask on, nor a window to keep open.
    if (! asked)
    {
        state = State::idle;
        if (quit != nullptr)
            quit();
    }
}

void QuitGuard::timerCallback()
{
    if (state == State::waiting && questionOpen != nullptr && questionOpen())
        return;
    stopTimer();
    if (state != State::waiting)
        return;
    state = State::idle;
    request();
}

QuitGuard::Question QuitGuard::questionFor (const Session::Unsaved& unsaved)
{
    const auto ko = [] (const char* text) { return juce::String::fromUTF8 (text); };
    Question q { ko ("프로그램 종료"), Session::unsavedWorkLine (unsaved), {} };
    if (unsaved.canSave)
    {
        q.message << ko ("\n종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?");
        q.buttons.push_back ({ ko ("저장하기"), Answer::save });
    }
    else
    {
        // A save would be refused: only what is lost is said, and no save is offered.
        q.message << ko ("\n종료하면 입력한 ") << Session::typedJobTexts (unsaved) << ko ("는 사라집니다. 종료하시겠습니까?");
    }
    q.message = Session::withNamesWhole (q.message, unsaved);
    q.buttons.push_back ({ ko ("종료"), Answer::quit });
    q.buttons.push_back ({ ko ("취소"), Answer::stay });
    return q;
}

bool QuitGuard::showQuestion (const Session::Unsaved& unsaved, std::function<void (Answer)> answer)
{
    if (! FileActions::hasDisplay())
        return false;
    const auto q = questionFor (unsaved);
    juce::StringArray texts;
    for (const auto& b : q.buttons)
        texts.add (b.text);
    MessageBoxLook::ask (juce::MessageBoxIconType::WarningIcon, q.title, q.message, texts, texts.size() - 1,
                         [answer, buttons = q.buttons] (int chosen) { answer (buttons[(size_t) chosen].answer); });
    return true;
}

juce::String QuitGuard::notSavedNote()
{
    return juce::String::fromUTF8 ("프로그램을 종료하지 않았습니다. 측정 결과와 입력한 내용은 그대로 있습니다.");
}
