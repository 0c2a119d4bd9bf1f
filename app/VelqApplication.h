#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VelqApplication : public juce::JUCEApplication
{
public:
    VelqApplication() = default;
    ~VelqApplication() override;

    const juce::String getApplicationName() override    { return "Velq - Tessvane"; }
    const juce::String getApplicationVersion() override { return "0.3.0"; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, bool autoChosen);
        void closeButtonPressed() override;
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
