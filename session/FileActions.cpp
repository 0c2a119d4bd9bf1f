#include "session/FileActions.h"

#include "app/MessageBoxLook.h"
#include "app/WindowEvents.h"
#include "core/FileFailure.h"
#include "core/FileNames.h"

#include <algorithm>

FileActions::FileActions()
{
    chooseFile = [this] (const Request& r, FileCallback cb) { return showNativeChooser (r, std::move (cb)); };
    askOverwrite = showOverwriteQuestion;
    askReplaceUnsaved = showReplaceUnsavedQuestion;
    startProcess = [this] (const juce::StringArray& args) { return startChild (args); };
}

/** While the system's file dialog (another process) is open, marks its window as belonging to
    the dialog's owner: the framework lets it belong to whichever window was active as it
    started (a question being answered, soon gone), or to none. */
class FileActions::SystemDialogOwner : private juce::Timer
{
public:
    explicit SystemDialogOwner (juce::Component* ownerWindow) : owner (ownerWindow) { startTimer (200); }

private:
    void timerCallback() override
    {
        // Once found, the window stays the process's until the dialog ends.
        if (adoptChildProcessWindows (owner.getComponent(), false) > 0)
            stopTimer();
    }

    juce::Component::SafePointer<juce::Component> owner;
};

FileActions::~FileActions()
{
    *alive = false;
    if (openDialog == this)
        openDialog = nullptr;
}

juce::Component* FileActions::ownerWindow() const
{
    return programWindowFor (owner.getComponent(), nullptr);
}

void FileActions::showOpenDialog()
{
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
    // The system's dialog is another program's window: the window manager is asked.
    if (openDialog != nullptr && openDialog->systemDialogOwner != nullptr)
        adoptChildProcessWindows (openDialog->ownerWindow(), true);
}

bool FileActions::isDialogShowing()
{
    if (openDialog == nullptr)
        return false;
    const auto& started = openDialog->dialogProcesses;
    if (started.empty())
        return true;
    const auto running = runningChildProcesses();
    return std::any_of (started.begin(), started.end(),
                        [&running] (long pid) { return std::find (running.begin(), running.end(), pid) != running.end(); });
}

juce::String FileActions::waitingMessage()
{
    return juce::String::fromUTF8 ("파일 대화상자가 이미 열려 있어 새로 열지 않았습니다. 열려 있는 대화상자를 앞으로 가져왔으니 "
                                   "그 대화상자를 먼저 끝내세요.");
}

bool FileActions::hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::File FileActions::documentsFolder (const juce::File& documents, const juce::File& home)
{
    if (documents.isDirectory())
        return documents;
    if (home.isDirectory())
        return home;
    return {};
}

juce::File FileActions::withExtension (const juce::File& file, const juce::String& extension)
{
    // The name as it stands in its folder (juce::File::withFileExtension reads "~name" as a home
    // folder and takes ".." out of the path).
    const auto name = file.getFileName();
    if (name.isEmpty() || file.hasFileExtension (extension))
        return file;
    const auto dot = name.lastIndexOfChar ('.');
    return childFile (file.getParentDirectory(), (dot >= 0 ? name.substring (0, dot) : name) + "." + extension);
}

juce::StringArray FileActions::openCommand (const juce::File& file)
{
    return { "xdg-open", file.getFullPathName() };
}

bool FileActions::openWithDefaultApplication (const juce::File& file)
{
    return startProcess != nullptr && startProcess (openCommand (file));
}

//==============================================================================
void FileActions::chooseTarget (const Request& request, std::function<void (Outcome, const juce::File&)> toldEnd)
{
    if (openDialog != nullptr)
    {
        showOpenDialog();
        return toldEnd (Outcome::waiting, {});
    }
    std::weak_ptr<bool> weak = alive;
    // Open until its outcome is handed on (the overwrite question included).
    openDialog = this;
    dialogProcesses.clear();
    const auto done = [this, weak, toldEnd] (Outcome outcome, const juce::File& file)
    {
        if (! weak.expired() && openDialog == this)
        {
            openDialog = nullptr;
            systemDialogOwner.reset();
        }
        toldEnd (outcome, file);
    };
    // The system's dialog is a program of its own: while it runs, the dialog can be answered.
    const auto before = runningChildProcesses();
    const bool shown = chooseFile != nullptr && chooseFile (request, [this, weak, request, done] (const SystemFileDialog::Answer& answer)
    {
        if (weak.expired())
            return;
        dialogProcesses.clear();
        const auto& chosen = answer.file;
        if (chosen == juce::File())
            return done (answer.unusable ? Outcome::unusable : Outcome::cancelled, {});
        if (! request.save)
            return done (Outcome::chosen, chosen);

        // The dialogs ask nothing themselves (the framework's own question is in
        // English): an existing file under the final name is asked about here. Only one
        // that can be replaced: over a folder or a read-only file the writer says why not.
        const auto target = withExtension (chosen, request.extension);
        const auto there = pathFactsOf (target);
        if (! target.exists() || there.kind != PathFacts::Kind::regularFile || ! there.writable)
            return done (Outcome::chosen, target);
        const bool asked = askOverwrite != nullptr && askOverwrite (target, [weak, target, done] (bool replace)
        {
            if (! weak.expired())
                done (replace ? Outcome::chosen : Outcome::declined, target);
        });
        if (! asked)
            done (Outcome::noDialog, target);
    });
    if (! shown)
        return done (Outcome::noDialog, {});
    if (openDialog == this && ! weak.expired())
        for (const long pid : runningChildProcesses())
            if (std::find (before.begin(), before.end(), pid) == before.end())
                dialogProcesses.push_back (pid);
}

//==============================================================================
int FileActions::dialogFlags (const Request& request)
{
    // No warnAboutOverwriting: chooseTarget asks that question in the program's language.
    return (request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
         | juce::FileBrowserComponent::canSelectFiles;
}

bool FileActions::showNativeChooser (const Request& request, FileCallback callback)
{
    if (! hasDisplay())
        return false;
    // Found before the dialog shows, or the dialog would be its own owner.
    juce::Component::SafePointer<juce::Component> ownedBy (ownerWindow());
    // The system's dialog is another program's, marked as the owner's once it shows; its
    // answer counts only when it names a file.
    if (SystemFileDialog::isAvailable())
    {
        if (! systemDialog.launch (request.title, request.start, request.pattern, request.save, std::move (callback)))
            return false;
        systemDialogOwner = std::make_unique<SystemDialogOwner> (ownedBy.getComponent());
        return true;
    }
    chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern);
    chooser->launchAsync (dialogFlags (request), [callback] (const juce::FileChooser& fc)
    {
        // When a file is chosen, the framework's own dialog goes away while still shown,
        // and on an X server without a compositor the windows under it stay partly
        // undrawn: draw them again.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            desktop.getComponent (i)->repaint();
        callback (fc.getResult());
    });
    // The built-in dialog is a window of this program, shown modal at once.
    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
        setWindowOwner (*box, ownedBy.getComponent());
    return true;
}

bool FileActions::showQuestion (const juce::String& title, const juce::String& message, const juce::String& yes,
                                std::function<void (bool)> answer)
{
    if (! hasDisplay())
        return false;
    // Each question can lose work (a file replaced, work not saved): Return answers "취소".
    MessageBoxLook::ask (juce::MessageBoxIconType::QuestionIcon, title, message, { yes, juce::String::fromUTF8 ("취소") }, 1,
                         [answer] (int chosen) { answer (chosen == 0); });
    return true;
}

juce::String FileActions::overwriteMessage (const juce::File& file)
{
    // A save through a symbolic link replaces the file at its end: that one is named.
    auto replaced = file;
    int unfollowed = 0;
    const bool linked = file.isSymbolicLink() && followLinks (replaced, unfollowed);
    return juce::String::fromUTF8 ("같은 이름의 파일이 이미 있습니다:\n") + file.getFullPathName()
         + (linked ? juce::String::fromUTF8 ("\n(링크가 가리키는 파일: ") + replaced.getFullPathName() + ")" : juce::String())
         + juce::String::fromUTF8 ("\n바꿔 쓰시겠습니까?");
}

juce::String FileActions::unusableAnswerMessage (const juce::String& notDone)
{
    return juce::String::fromUTF8 ("파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 ") + notDone;
}

juce::String FileActions::declinedMessage (const juce::File& file)
{
    return juce::String::fromUTF8 ("같은 이름의 파일을 덮어쓰지 않기로 해 저장하지 않았습니다: ") + file.getFullPathName();
}

juce::String FileActions::failedMessage (const juce::String& error, const juce::File& file)
{
    // The writers' texts say why; which file it was is said here, for every writer alike.
    return error + juce::String::fromUTF8 ("\n저장하지 못한 파일: ") + file.getFullPathName();
}

juce::String FileActions::failedLoadMessage (const juce::String& error, const juce::File& file)
{
    return error + juce::String::fromUTF8 ("\n불러오지 못한 파일: ") + file.getFullPathName();
}

bool FileActions::showOverwriteQuestion (const juce::File& file, std::function<void (bool)> answer)
{
    return showQuestion (juce::String::fromUTF8 ("파일 덮어쓰기"), overwriteMessage (file), juce::String::fromUTF8 ("덮어쓰기"),
                         std::move (answer));
}

juce::String FileActions::replaceUnsavedMessage (const juce::File& file, const Session::Unsaved& unsaved)
{
    // Without a result only the typed texts are at stake: they are named.
    const auto replaced = unsaved.canSave ? juce::String::fromUTF8 ("지금 내용이")
                                          : juce::String::fromUTF8 ("입력한 ") + Session::typedJobTexts (unsaved)
                                                + juce::String::fromUTF8 ("가");
    // The names stay whole; the file's path is shown as it is.
    return Session::withNamesWhole (Session::unsavedWorkLine (unsaved) + juce::String::fromUTF8 ("\n불러오면 ") + replaced
                                        + juce::String::fromUTF8 (" 이 파일의 내용으로 바뀝니다:\n"), unsaved)
         + file.getFullPathName()
         + juce::String::fromUTF8 ("\n불러오시겠습니까?");
}

bool FileActions::showReplaceUnsavedQuestion (const juce::File& file, const Session::Unsaved& unsaved,
                                              std::function<void (bool)> answer)
{
    return showQuestion (juce::String::fromUTF8 ("세션 불러오기"), replaceUnsavedMessage (file, unsaved),
                         juce::String::fromUTF8 ("불러오기"), std::move (answer));
}

namespace
{
/** Whether a program of that name is on the search path (the forked child cannot tell us). */
bool onSearchPath (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (dir.isNotEmpty() && juce::File (dir).getChildFile (name).existsAsFile())
            return true;
    return false;
}
} // namespace

bool FileActions::startChild (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || ! onSearchPath (arguments[0]))
        return false;
    // Finished openers are reaped here, so none is left behind as a zombie.
    children.erase (std::remove_if (children.begin(), children.end(), [] (const auto& c) { return ! c->isRunning(); }),
                    children.end());
    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (arguments, 0))
        return false;
    children.push_back (std::move (child));
    return true;
}
