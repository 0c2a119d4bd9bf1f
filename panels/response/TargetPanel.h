#pragma once

#include "core/AudioEngine.h"
#include "core/charts/EQ31Display.h"
#include "core/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

/** The "Target Curve" screen: picks the response the car should reach (a
    formula curve or a custom one drawn on a 31-band editor), tilts it about
    1 kHz and hands it on with "Apply Curve". Plays and records nothing. */
class TargetPanel : public juce::Component
{
public:
    /** The engine is taken like every screen's, and not used. */
    explicit TargetPanel (AudioEngine& engine);
    ~TargetPanel() override;

    /** "Apply Curve": the grid frequencies (Hz) and the current curve's levels (dB), tilt included. */
    std::function<void (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)> onApply;

    /** Recomputes the curve from the selected curve, the tilt and the custom
        points and shows it; an unknown selection keeps and reshows the last curve. */
    void recompute();

    //==============================================================================
    const std::vector<float>& getGridFrequencies() const noexcept { return gridFreqs; }
    const std::vector<float>& getCurveDb() const noexcept         { return curveDb; }
    juce::ComboBox& getCurveBox() noexcept                        { return curveBox; }
    juce::Slider& getTiltSlider() noexcept                        { return tiltSlider; }
    const juce::Label& getTiltLabel() const noexcept              { return tiltLabel; }
    juce::TextButton& getApplyButton() noexcept                   { return applyButton; }
    const juce::Label& getStatusLabel() const noexcept            { return statusLabel; }
    EQ31Display& getCustomEditor() noexcept                       { return *customEditor; }
    juce::TextButton& getCustomResetButton() noexcept             { return customResetButton; }
    const SpectrumDisplay& getDisplay() const noexcept            { return *display; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool customSelected() const;

    std::unique_ptr<SpectrumDisplay> display;
    juce::ComboBox curveBox;
    juce::Slider tiltSlider;
    juce::Label tiltLabel;
    juce::TextButton applyButton { "Apply Curve" };
    juce::Label statusLabel;
    std::unique_ptr<EQ31Display> customEditor;
    juce::TextButton customResetButton { "Reset" };

    std::vector<float> gridFreqs;
    std::vector<float> curveDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetPanel)
};
