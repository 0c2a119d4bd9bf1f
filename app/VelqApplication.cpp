#include "app/VelqApplication.h"

#include "app/MainComponent.h"
#include "app/MessageBoxLook.h"
#include "app/SplashScreen.h"
#include "app/UiHelpers.h"
#include "core/LargeBuffer.h"
#include "app/WindowEvents.h"
#include "guide/ModeSelectDialog.h"

#include <cstdio>

VelqApplication::~VelqApplication()
{
    mainWindow.reset();
}

void VelqApplication::initialise (const juce::String&)
{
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

    keepLargeFreedMemory();
    MessageBoxLook::installAsDefault();
    watchWaitingWindowEvents();
    assumeRefreshRateWhereUnreported();

    // The splash deletes itself after calling onFinished.
    auto* splash = new SplashScreen();
    splash->onFinished = [this] { askModeThenOpen(); };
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
    mainWindow.reset();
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
