/*
 * Gives tests direct access to the controls and state of the reference-level and level-match setup
 * panels, so they can be driven as a user would. clickButton reproduces a click, and each probe
 * holds a reference to its panel. The probes return controls by reference and label texts as
 * copies taken at call time.
 */
#pragma once

#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"

/** A click as the user makes it: a toggling button flips first, then its handler runs. */
inline void clickButton (juce::Button& b)
{
    /* The toggle flips first without notification, so the handler sees the new state as it would
       after a real click. */
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    /* If no handler is set, only the toggle changes. */
    if (b.onClick)
        b.onClick();
}

/** The reference-level screen's controls, for tests that drive it like its user. */
struct ReferenceLevelPanelProbe
{
    /* Only a reference is kept, so the panel must outlive the probe. */
    explicit ReferenceLevelPanelProbe (ReferenceLevelPanel& p) : target (p) {}

    juce::Slider& outputRefSlider() { return target.outputRefSlider; }
    juce::Slider& targetSplSlider() { return target.targetSplSlider; }
    juce::Slider& micRefSlider() { return target.micRefSlider; }
    juce::Slider& inputTargetSlider() { return target.inputTargetSlider; }
    juce::ComboBox& sourceBox() { return target.sourceBox; }
    juce::TextButton& playRefButton() { return target.playRefButton; }
    juce::TextButton& monitorButton() { return target.monitorButton; }
    juce::TextButton& calibrateButton() { return target.calibrateButton; }
    juce::TextButton& clearCalButton() { return target.clearCalButton; }
    juce::TextButton& removeCalButton() { return target.removeCalButton; }
    juce::TextButton& resetButton() { return target.resetButton; }
    /* The texts are copies, so tests re-read them after each action. */
    juce::String inputText() { return target.inputLabel.getText(); }
    juce::String inputGuidance() { return target.inputGuidanceLabel.getText(); }
    juce::String outputStatus() { return target.outputStatusLabel.getText(); }
    juce::Label& clipWarning() { return target.clipWarningLabel; }
    juce::String calibrationText() { return target.calibrationLabel.getText(); }
    juce::String calFileText() { return target.calFileLabel.getText(); }
    juce::Label& calFileLabel() { return target.calFileLabel; }
    juce::String status() { return target.statusLabel.getText(); }
    juce::Label& statusLabel() { return target.statusLabel; }
    const InputMonitor& monitor() { return target.monitor; }
    int timerInterval() { return target.getTimerInterval(); }

    ReferenceLevelPanel& target;
};

/** The level-match screen's controls and generator, for tests that drive it like its user. */
struct LevelMatchPanelProbe
{
    explicit LevelMatchPanelProbe (LevelMatchPanel& p) : target (p) {}

    juce::TextButton& startMicButton() { return target.startMicButton; }
    juce::TextButton& clearButton() { return target.clearButton; }
    juce::ComboBox& outputBox() { return target.outputBox; }
    juce::String refText() { return target.refLabel.getText(); }
    int numRows() { return (int) target.rowButtons.size(); }
    /* The row index is not checked and must be below numRows(); the stored button pointer is
       dereferenced. */
    juce::TextButton& playButton (int row) { return *target.rowButtons[(size_t) row].play; }
    juce::TextButton& saveButton (int row) { return *target.rowButtons[(size_t) row].save; }
    juce::TextButton& refButton (int row) { return *target.rowButtons[(size_t) row].ref; }
    /* The panel's own generator is returned, so tests can act on the random source it uses. */
    juce::Random& random() { return target.random; }
    /* The display pointer is dereferenced, so it must be set before this is called. */
    SpectrumDisplay& display() { return *target.display; }

    LevelMatchPanel& target;
};
