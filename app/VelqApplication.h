#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/QuitGuard.h"

/** The program's one application object: splash, mode choice, then the main window. */
class VelqApplication : public juce::JUCEApplication
{
public:
    VelqApplication() = default;
    ~VelqApplication() override;

    const juce::String getApplicationName() override    { return "Velq - Tessvane"; }
    const juce::String getApplicationVersion() override { return VELQ_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** A quit request (the window manager's or the desktop session's, or the main window's
        close button): the main window asks first when there is unsaved work. */
    void systemRequestedQuit() override;

    /** Deletes the windows still open besides the main window (dialogs, questions, file
        dialogs), each with what it owns, without answering them: the program's end. */
    static void closeRemainingWindows();

    /** From the program's start until the framework takes them, SIGINT and SIGTERM are noted,
        and initialise then quits at once. Called before main. */
    static void holdQuitSignalsUntilStarted();
    /** Whether such a signal came. */
    static bool quitSignalledBeforeStart() noexcept;

    /** Shows the mode chooser; its choice opens the main window. */
    void askModeThenOpen();

    /** The main window: native title bar, resizable within its limits, owns a MainComponent. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        /** Builds and shows the window; when autoChosen, AUTO mode starts once the
            message loop runs. Without the desktop (tests) it is not put on screen. */
        MainWindow (const juce::String& name, bool autoChosen, bool addToDesktop = true);
        /** The close button, Alt+F4 or the window manager's close request: requestQuit. */
        void closeButtonPressed() override;
        /** Quits, or asks first when the content holds unsaved work (getQuitGuard). */
        void requestQuit();
        /** What a request to quit does; its question and quit can be replaced (tests do). */
        QuitGuard& getQuitGuard() noexcept { return quitGuard; }
        /** A key that reaches the window itself (nothing in it has the focus) goes to its content. */
        bool keyPressed (const juce::KeyPress&) override;

        static constexpr int minWidth = 1100, minHeight = 700;
        static constexpr int maxWidth = 3840, maxHeight = 2160;

    private:
        QuitGuard quitGuard;
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
    juce::Component::SafePointer<juce::Component> splash;
};
