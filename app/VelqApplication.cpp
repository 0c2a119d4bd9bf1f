#include "app/VelqApplication.h"

#include "app/MainComponent.h"
#include "app/MessageBoxLook.h"
#include "app/SplashScreen.h"
#include "app/UiHelpers.h"
#include "core/LargeBuffer.h"
#include "app/WindowEvents.h"
#include "guide/ModeSelectDialog.h"
#include "session/SessionPanel.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

VelqApplication::~VelqApplication()
{
    mainWindow.reset();
}

namespace
{
/** A quit signal that came before the framework could take it (it takes SIGINT once its
    message loop is set up, and SIGTERM from initialise); a program started in the background
    of a script would otherwise ignore it, and an unhandled SIGTERM ends it with no clean-up. */
volatile std::sig_atomic_t quitSignalledEarly = 0;

void noteQuitSignal (int)
{
    quitSignalledEarly = 1;
}

/** SIGTERM (kill, a desktop session's end) ends the program as Ctrl+C does: at once, without a
    question, but through the framework's quit, so it shuts down cleanly with status 0. The
    framework turns SIGINT alone into its quit; a second signal is safe to send from here. */
void endOnTerminateAsOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = [] (int) { ::kill (::getpid(), SIGINT); };
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
}
/** The window system's libraries the framework loaded stay loaded until the process ends. The
    framework unloads them at its shutdown, and what they keep until exit on purpose then reads
    as memory leaked by no known library (a quit during the splash, before anything else holds
    them). */
void keepWindowSystemLibrariesLoaded()
{
    for (const char* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" })
        if (void* library = dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose (library);
}
} // namespace

void VelqApplication::holdQuitSignalsUntilStarted()
{
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool VelqApplication::quitSignalledBeforeStart() noexcept
{
    return quitSignalledEarly != 0;
}

void VelqApplication::initialise (const juce::String&)
{
    endOnTerminateAsOnInterrupt();
    if (quitSignalledBeforeStart())
    {
        quit();
        return;
    }

    // Without a display (none set, or its server gone) no window can be placed: say so and end.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto where = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        std::fprintf (stderr, "Velq: no display to show the window on (%s); start it on a desktop or a virtual display.\n",
                      where.isEmpty() ? "DISPLAY is not set" : ("cannot open DISPLAY " + where).toRawUTF8());
        setApplicationReturnValue (1);
        quit();
        return;
    }

    keepWindowSystemLibrariesLoaded();
    keepLargeFreedMemory();
    MessageBoxLook::installAsDefault();
    watchWaitingWindowEvents();
    assumeRefreshRateWhereUnreported();

    // The splash deletes itself after calling onFinished; a quit before that deletes it here.
    auto* screen = new SplashScreen();
    screen->onFinished = [this] { askModeThenOpen(); };
    splash = screen;
}

void VelqApplication::askModeThenOpen()
{
    ModeSelectDialog::show ([this] (bool autoChosen)
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), autoChosen);
    });
}

void VelqApplication::shutdown()
{
    delete splash.getComponent();
    mainWindow.reset();
    closeRemainingWindows();
}

void VelqApplication::closeRemainingWindows()
{
    // The dialogs still open (the report preview, a guide, a question) belong to the modal
    // manager, which deletes them as it goes: here, while the windowing and the looks they use
    // are still there, rather than among the framework's last deletions. Their callbacks are
    // not called.
    juce::ModalComponentManager::deleteInstance();
}

void VelqApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->requestQuit();
    else
        quit();
}

//==============================================================================
VelqApplication::MainWindow::MainWindow (const juce::String& name, bool autoChosen, bool addToDesktop)
    : juce::DocumentWindow (name, juce::Colour (0xff080d14), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    auto* content = new MainComponent();
    setContentOwned (content, true);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    if (addToDesktop)
    {
        // On a display smaller than the window the whole window, title bar included, stays on
        // it. The system window is made once, at its place: every earlier size or place sent
        // to the window manager could still be applied after the last one (the window once
        // came up at its content's full size, off a small display).
        placeOnDisplay (*this, 1440, 900, minWidth, minHeight, maxWidth, maxHeight);
        this->addToDesktop();
    }
    setVisible (true);

    // A quit asks first while the work is not saved, as a session load does.
    juce::Component::SafePointer<MainComponent> safeMain (content);
    quitGuard.unsavedWork = [safeMain] { return safeMain != nullptr ? safeMain->unsavedWork() : Session::Unsaved(); };
    // A close waits for any question or file dialog, and for a session file being written or
    // read, whose end changes what is unsaved.
    quitGuard.questionOpen = [safeMain]
    {
        auto* session = safeMain != nullptr ? dynamic_cast<SessionPanel*> (safeMain->findPanel ("session")) : nullptr;
        return QuitGuard::programQuestionOpen() || (session != nullptr && session->isFileJobRunning());
    };
    quitGuard.save = [safeMain] (std::function<void (bool)> ended)
    {
        if (safeMain != nullptr)
            safeMain->saveWork (std::move (ended), QuitGuard::notSavedNote());
        else if (ended != nullptr)
            ended (false);   // nothing to save with: the guard must not wait for it
    };

    if (autoChosen)
    {
        juce::MessageManager::callAsync ([safeMain]
        {
            if (auto* main = safeMain.getComponent())
                main->startAutoMode();
        });
    }
}

bool VelqApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getContentComponent(); content != nullptr && content->keyPressed (key))
        return true;
    return juce::DocumentWindow::keyPressed (key);
}

void VelqApplication::MainWindow::closeButtonPressed()
{
    // The same road as the application's quit request: the window may be one of a test's.
    requestQuit();
}

void VelqApplication::MainWindow::requestQuit()
{
    // An open list would float over the question, and its screen may be left for Save & Report.
    MainComponent::closePopups();
    quitGuard.request();
}
