/*
 * Gives tests a handle on an OscilloscopePanel's controls and measuring state through one stored
 * reference, so a test can press its buttons, pick combo items, move sliders and read back the
 * captured windows, readout, generator and display as the user and the audio device would leave
 * them. Each accessor reads through to the live panel member on every call, so a read after an
 * audio block or a timer tick sees the newest state. The probe owns nothing, and the panel it
 * refers to must outlive it.
 */
#pragma once

#include "panels/timephase/OscilloscopePanel.h"
#include "support/GuiTestHelpers.h"

/** The oscilloscope's controls and measuring state, for tests that drive the
    screen like its user and its device would. */
struct OscilloscopePanelProbe
{
    /* Only the reference is kept here, so this constructor may run before the referenced panel is
       fully built, as long as no accessor is called until it is. */
    explicit OscilloscopePanelProbe (OscilloscopePanel& panelToProbe) : target (panelToProbe) {}

    /* Both helpers forward to the shared GUI test helpers, so the probe's clicks and choices
       behave the same as in other panel tests. */
    static void click (juce::Button& b) { velq::test::click (b); }
    static void choose (juce::ComboBox& box, int id) { velq::test::choose (box, id); }

    ScopeDisplay& display() { return *target.display; }
    /* Returns a reference into the panel, so a caller that wants to keep a window across later
       timer ticks must copy it. */
    const std::vector<float>& lastCh1() { return target.lastCh1; }
    const std::vector<float>& lastCh2() { return target.lastCh2; }
    juce::String readout() { return target.readoutLabel.getText(); }
    ScopeGenerator& generator() { return target.generator; }
    float timeDivMs() { return target.timeDivMs; }
    int timeDivIndex() { return target.timeDivIndex; }
    int snapshotCount() { return target.snapshotCount; }

    juce::TextButton& generatorButton() { return target.generatorButton; }
    juce::TextButton& startButton() { return target.startButton; }
    juce::TextButton& snapButton() { return target.snapButton; }
    juce::TextButton& clearSnapButton() { return target.clearSnapButton; }
    juce::TextButton& timeDivDownButton() { return target.timeDivDownButton; }
    juce::TextButton& timeDivUpButton() { return target.timeDivUpButton; }
    juce::ComboBox& timeDivBox() { return target.timeDivBox; }
    juce::ComboBox& triggerModeBox() { return target.triggerModeBox; }
    juce::ComboBox& waveformBox() { return target.waveformBox; }
    juce::ComboBox& ch1VoltsBox() { return target.ch1VoltsBox; }
    juce::ComboBox& ch2VoltsBox() { return target.ch2VoltsBox; }
    juce::ComboBox& mathModeBox() { return target.mathModeBox; }
    juce::Slider& frequencySlider() { return target.frequencySlider; }
    juce::Slider& triggerLevelSlider() { return target.triggerLevelSlider; }
    juce::Slider& ch1PositionSlider() { return target.ch1PositionSlider; }
    juce::Slider& ch2PositionSlider() { return target.ch2PositionSlider; }
    juce::Label& frequencyLabel() { return target.frequencyLabel; }
    juce::Label& triggerLabel() { return target.triggerLabel; }
    juce::Label& readoutLabel() { return target.readoutLabel; }

    /* Every accessor above reads through this reference, never from a copy. */
    OscilloscopePanel& target;
};
