#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The system's file dialog (zenity, or kdialog on a KDE desktop), run as a program of its own
    whose answer is read here: only an answer that names a file counts. The dialog ends with
    this object, so it never outlives the program that asked. Message thread only. */
class SystemFileDialog : private juce::Timer
{
public:
    SystemFileDialog() = default;
    /** Ends the dialog if it still runs; its callback is not called. */
    ~SystemFileDialog() override;

    /** Whether the system has a file dialog program. */
    static bool isAvailable();

    /** The dialog program's arguments: a save or open dialog titled `title`, starting at
        `start` (a file proposed, or the folder to start in), showing files that match
        `pattern` ("*.pdf"; "*" or empty for every file); kdialog's when `kdialog`. */
    static juce::StringArray arguments (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                        bool save, bool kdialog);

    /** The file an answer names: one absolute path, without control characters, as the
        dialog prints it (a line end after it is dropped). Anything else is no file chosen:
        an empty file. */
    static juce::File answeredFile (const juce::String& answer);

    /** How a file dialog ended: the file chosen, or none, either because it was cancelled or
        because it was confirmed with an answer that names no file (unusable). */
    struct Answer
    {
        Answer() = default;
        Answer (const juce::File& chosen) : file (chosen) {}   // NOLINT: a file is an answer
        static Answer unusableAnswer() { Answer a; a.unusable = true; return a; }

        juce::File file;
        bool unusable = false;
    };

    /** What a dialog program that ended with this exit code and output answered: a file only
        from a confirmed dialog (status 0) whose output names one (answeredFile); a confirmed
        dialog that names none answered unusably; any other status is a cancel. */
    static Answer answerOf (int exitCode, const juce::String& output);

    /** Starts the dialog; once it ends, calls back with its answer (answerOf). False,
        calling nothing, when it could not start. */
    bool launch (const juce::String& title, const juce::File& start, const juce::String& pattern, bool save,
                 std::function<void (const Answer&)> done);

    /** True while the dialog program runs. */
    bool isRunning() const;

private:
    void timerCallback() override;

    std::unique_ptr<juce::ChildProcess> child;
    std::function<void (const Answer&)> callback;

    JUCE_DECLARE_NON_COPYABLE (SystemFileDialog)
};
