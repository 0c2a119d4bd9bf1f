#pragma once

#include "session/SystemFileDialog.h"
#include "session/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

/** The file side of a screen that saves reports: its one file dialog, the
    overwrite question, the question before a load replaces unsaved work and
    opening a written file with the default application. Each can be replaced
    (the tests do), so the screens' file actions run without a display and
    without starting anything. */
class FileActions
{
public:
    /** One file dialog. */
    struct Request
    {
        juce::String title;
        juce::File start;            // proposed file, or the folder to start in
        juce::String pattern;        // "*.pdf"
        juce::String extension;      // "pdf": a saved file gets it unless it has it (any letter case)
        bool save = true;            // false: an open dialog, no extension forced
    };

    /** The dialog's answer: the chosen file, or none (cancelled, or answered unusably). */
    using FileCallback = std::function<void (const SystemFileDialog::Answer&)>;

    FileActions();
    ~FileActions();

    //==============================================================================
    /** Shows a file dialog and later calls back with its answer (an empty file when
        cancelled). Returns false, calling nothing, when no dialog can be shown. */
    std::function<bool (const Request&, FileCallback)> chooseFile;

    /** Asks whether an existing file may be replaced and later calls back with the
        answer. Returns false, calling nothing, when the question cannot be shown. */
    std::function<bool (const juce::File&, std::function<void (bool)>)> askOverwrite;

    /** Asks whether work not yet saved (what of it) may be replaced by the session file's
        content and later calls back with the answer. Returns false, calling nothing, when
        the question cannot be shown. */
    std::function<bool (const juce::File&, const Session::Unsaved&, std::function<void (bool)>)> askReplaceUnsaved;

    /** Starts a program from an argument list, never through a shell; true when it started. */
    std::function<bool (const juce::StringArray&)> startProcess;

    //==============================================================================
    /** What became of a save dialog: a file to write, the dialog closed, the replacing of an
        existing file declined (the file is that one), no dialog or question could be shown,
        another file dialog of the program was open (it was brought to the front instead), or
        the dialog was confirmed with an answer that names no file. */
    enum class Outcome { chosen, cancelled, declined, noDialog, waiting, unusable };

    /** The status after a dialog answered with no usable file name, with what was not done:
        the user did not cancel, so it is not called a cancel. */
    static juce::String unusableAnswerMessage (const juce::String& notDone);

    /** Runs a save (or open) dialog; for a save the chosen file gets the request's
        extension, and when that names a file that already exists and may be replaced, the
        user is asked (askOverwrite) whether to replace it; a folder or read-only file there
        is handed on unasked, for the writer to say why it cannot be written. Calls back once
        with the outcome and the file. One file dialog at a time in the whole program: while
        one is open (until its outcome is handed on), another is not shown, that one comes to
        the front and the outcome is `waiting`; the system's dialog would otherwise be ended
        without a word to whoever waits for it. */
    void chooseTarget (const Request&, std::function<void (Outcome, const juce::File&)> done);

    /** True while a file dialog of the program (or its overwrite question) is open. */
    static bool isDialogOpen() noexcept { return openDialog != nullptr; }
    /** True while that dialog can still be answered: false once a dialog that runs as a
        program of its own (the system's) has ended, answered or killed, although the framework,
        which looks for its end a few times a second, has not yet handed on its outcome. */
    static bool isDialogShowing();
    /** Brings the open file dialog and its questions to the front, the system's one too. */
    static void showOpenDialog();
    /** The status of a file action that did not open its dialog because another was open. */
    static juce::String waitingMessage();

    /** The component whose window the dialogs belong to (kept above it by the window
        manager); without one, the program's front-most window. */
    void setOwner (juce::Component* c) { owner = c; }

    /** Opens the file with the desktop's default application: "xdg-open" and the
        full path as one argument. False when it could not be started. */
    bool openWithDefaultApplication (const juce::File&);

    /** The argument list that opens the file. */
    static juce::StringArray openCommand (const juce::File&);

    /** The folder the dialogs start in: the Documents folder, else the home folder,
        else an empty file (the dialog then starts where the system puts it). */
    static juce::File documentsFolder (const juce::File& documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                       const juce::File& home = juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    /** The file with the extension, unless it has it already in any letter case. */
    static juce::File withExtension (const juce::File&, const juce::String& extension);

    /** The file dialog's flags for a request: a save or open dialog for files. The
        dialog asks no overwrite question of its own. */
    static int dialogFlags (const Request&);

    /** Whether windows can be shown (an X display is connected). */
    static bool hasDisplay();

    /** The overwrite question: the file there and whether to replace it; for a symbolic
        link also the file at its end, the one a save really replaces. */
    static juce::String overwriteMessage (const juce::File&);

    /** The status after the replacing of an existing file was declined, naming the file kept. */
    static juce::String declinedMessage (const juce::File&);

    /** The status after a failed write: the writer's error and the file it could not write. */
    static juce::String failedMessage (const juce::String& error, const juce::File&);
    /** The status after a failed load: the reader's error and the file it could not load. */
    static juce::String failedLoadMessage (const juce::String& error, const juce::File&);

    /** The question before a load replaces unsaved work: what would be lost, the file and
        whether to load it. */
    static juce::String replaceUnsavedMessage (const juce::File&, const Session::Unsaved&);

private:
    bool showNativeChooser (const Request&, FileCallback);
    static bool showOverwriteQuestion (const juce::File&, std::function<void (bool)>);
    static bool showReplaceUnsavedQuestion (const juce::File&, const Session::Unsaved&, std::function<void (bool)>);
    /** A question box with the given button for yes and "취소", which Return and Escape answer;
        false when there is no display. */
    static bool showQuestion (const juce::String& title, const juce::String& message, const juce::String& yes,
                              std::function<void (bool)>);
    bool startChild (const juce::StringArray&);
    /** The window the dialogs belong to now. */
    juce::Component* ownerWindow() const;

    class SystemDialogOwner;
    std::unique_ptr<SystemDialogOwner> systemDialogOwner;
    juce::Component::SafePointer<juce::Component> owner;
    static inline FileActions* openDialog = nullptr;
    std::unique_ptr<juce::FileChooser> chooser;
    SystemFileDialog systemDialog;
    /** The processes the open dialog started (the system's dialog), until it calls back. */
    std::vector<long> dialogProcesses;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (FileActions)
};
