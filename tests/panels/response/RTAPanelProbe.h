/*
 * Gives tests direct references to every control, label, chart and phase strip of one RTA screen,
 * so a test can pick items and click as a user would and then read what the screen shows. Each
 * accessor returns a reference into the panel the probe was built on, so the probe must not
 * outlive that panel.
 */
#pragma once

#include "panels/response/RTAPanel.h"
#include "support/GuiTestHelpers.h"

/** The RTA screen's controls, for tests that drive it as its user would. */
struct RTAPanelProbe
{
    explicit RTAPanelProbe (RTAPanel& panelToProbe) : target (panelToProbe) {}

    /* Forward to the shared GUI helpers, so tests reach them through the probe without naming
       their namespace. */
    static void click (juce::Button& b) { velq::test::click (b); }
    static void choose (juce::ComboBox& box, int id) { velq::test::choose (box, id); }

    juce::ComboBox& modeBox() { return target.modeBox; }
    juce::ComboBox& smoothingBox() { return target.smoothingBox; }
    juce::ComboBox& rangeBox() { return target.rangeBox; }
    juce::ComboBox& ncBox() { return target.ncBox; }
    juce::ComboBox& averagingBox() { return target.averagingBox; }
    juce::TextButton& playButton() { return target.playButton; }
    juce::TextButton& peakHoldButton() { return target.peakHoldButton; }
    juce::TextButton& resetPeakButton() { return target.resetPeakButton; }
    juce::TextButton& averageButton() { return target.averageButton; }
    juce::TextButton& snapAButton() { return target.snapAButton; }
    juce::TextButton& snapBButton() { return target.snapBButton; }
    juce::TextButton& resetViewButton() { return target.resetViewButton; }
    juce::TextButton& calibrateButton() { return target.calibrateButton; }
    juce::Slider& refSplSlider() { return target.refSplSlider; }
    juce::Label& refSplLabel() { return target.refSplLabel; }
    juce::Label& calLabel() { return target.calLabel; }
    juce::Label& ncLabel() { return target.ncLabel; }
    /* The chart and the strip are reached by dereferencing the panel's members, so these assume
       the panel has already created them. */
    SpectrumDisplay& display() { return *target.display; }
    PhaseCoherenceStrip& phaseStrip() { return *target.phaseStrip; }
    const std::vector<float>& snapshotA() { return target.snapshotA; }
    const std::vector<float>& snapshotB() { return target.snapshotB; }

    /** The ten controls that only RTA mode shows. */
    std::vector<juce::Component*> rtaOnlyControls()
    {
        /* Transfer mode hides all ten and RTA mode shows them again; the mode-change test checks
           each one both ways. */
        return { &target.refSplSlider, &target.refSplLabel, &target.calibrateButton, &target.calLabel, &target.ncBox,
                 &target.ncLabel, &target.averageButton, &target.averagingBox, &target.snapAButton, &target.snapBButton };
    }

    /* Held by reference, so every read shows the panel's current state. */
    RTAPanel& target;
};
