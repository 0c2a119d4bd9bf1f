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
    const bool unsaved = hasUnsavedWork != nullptr && hasUnsavedWork();
    if (! unsaved)
    {
        if (quit != nullptr)
            quit();
        return;
    }

    std::weak_ptr<bool> weak = alive;
    asking = true;
    const bool asked = ask != nullptr && ask ([this, weak] (Answer answer)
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

bool QuitGuard::showQuestion (std::function<void (Answer)> answer)
{
    // Saving comes first, so that Return, which presses the first button, loses nothing.
    if (! FileActions::hasDisplay())
        return false;
    juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8 ("프로그램 종료"),
                                           FileActions::unsavedWorkLine()
                                               + juce::String::fromUTF8 ("\n종료하면 저장하지 않은 내용은 사라집니다. "
                                                                         "종료하시겠습니까?"),
                                           juce::String::fromUTF8 ("저장하기"), juce::String::fromUTF8 ("종료"),
                                           juce::String::fromUTF8 ("취소"), nullptr,
                                           juce::ModalCallbackFunction::create ([answer] (int result)
                                           {
                                               answer (result == 1 ? Answer::save : result == 2 ? Answer::quit : Answer::stay);
                                           }));
    return true;
}
