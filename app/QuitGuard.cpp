#include "app/QuitGuard.h"

#include "session/FileActions.h"

QuitGuard::QuitGuard()
{
    ask = showQuestion;
    quit = [] { juce::JUCEApplicationBase::quit(); };
}

QuitGuard::~QuitGuard()
{
    *alive = false;
}

void QuitGuard::request()
{
    if (asking)
        return;
    const auto unsaved = unsavedWork != nullptr ? unsavedWork() : Session::Unsaved();
    if (! unsaved.any())
    {
        if (quit != nullptr)
            quit();
        return;
    }

    std::weak_ptr<bool> weak = alive;
    asking = true;
    const bool asked = ask != nullptr && ask (unsaved, [this, weak] (Answer answer)
    {
        if (weak.expired())
            return;
        asking = false;
        if (answer == Answer::quit && quit != nullptr)
            quit();
        else if (answer == Answer::save && save != nullptr)
            save();
    });
    // Without a display there is nothing to ask on, nor a window to keep open.
    if (! asked)
    {
        asking = false;
        if (quit != nullptr)
            quit();
    }
}

QuitGuard::Question QuitGuard::questionFor (const Session::Unsaved& unsaved)
{
    const auto ko = [] (const char* text) { return juce::String::fromUTF8 (text); };
    Question q { ko ("프로그램 종료"), Session::unsavedWorkLine (unsaved), {} };
    if (unsaved.canSave)
    {
        // Saving comes first, so that Return, which presses the first button, loses nothing.
        q.message << ko ("\n종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?");
        q.buttons.push_back ({ ko ("저장하기"), Answer::save });
    }
    else
    {
        // A save would be refused: only what is lost is said, and no save is offered.
        q.message << ko ("\n종료하면 입력한 ") << Session::typedJobTexts (unsaved) << ko ("는 사라집니다. 종료하시겠습니까?");
    }
    q.buttons.push_back ({ ko ("종료"), Answer::quit });
    q.buttons.push_back ({ ko ("취소"), Answer::stay });
    return q;
}

bool QuitGuard::showQuestion (const Session::Unsaved& unsaved, std::function<void (Answer)> answer)
{
    if (! FileActions::hasDisplay())
        return false;
    const auto q = questionFor (unsaved);
    const auto buttons = q.buttons;
    // The boxes answer 1 for the first button, 2 for the second and 0 for the last.
    auto callback = juce::ModalCallbackFunction::create ([answer, buttons] (int result)
    {
        answer (buttons[result == 0 ? buttons.size() - 1 : (size_t) result - 1].answer);
    });
    if (buttons.size() == 3)
        juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::WarningIcon, q.title, q.message, buttons[0].text,
                                               buttons[1].text, buttons[2].text, nullptr, callback);
    else
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, q.title, q.message, buttons[0].text,
                                            buttons[1].text, nullptr, callback);
    return true;
}
