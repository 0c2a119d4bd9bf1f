#include "app/VelqApplication.h"
#include "app/VelqFonts.h"
#include "app/MainComponent.h"

VelqApplication::~VelqApplication()
{
    mainWindow.reset();
}

void VelqApplication::initialise (const juce::String&)
{
    velq::installDefaultTypeface();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), false);
}

void VelqApplication::shutdown()
{
    mainWindow.reset();
}

void VelqApplication::systemRequestedQuit()
{
    quit();
}

VelqApplication::MainWindow::MainWindow (const juce::String& name, bool)
    : juce::DocumentWindow (name, juce::Colour (0xff080d14), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (1100, 700, 3840, 2160);
    centreWithSize (1440, 900);
    setVisible (true);
}

void VelqApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
