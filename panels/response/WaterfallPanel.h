#pragma once

#include "core/AudioEngine.h"
#include "core/charts/PhaseCoherenceStrip.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/response/WaterfallDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

/** The "waterfall" screen: the impulse response the time-alignment screen measured last,
    shown as its magnitude, its phase and a cumulative spectral decay. Measures nothing itself. */
class WaterfallPanel : public juce::Component
{
public:
    explicit WaterfallPanel (AudioEngine& engine);
    ~WaterfallPanel() override;

    /** Takes a channel's impulse response (peak 1), its sample rate, and the magnitude (dB)
        and phase (degrees) as displayed there (value i of n at i * sampleRate / 2n Hz), then
        recomputes. */
    void setImpulseResponse (const std::vector<float>& impulse, double sampleRate,
                             const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg);

    /** Rebuilds the waterfall from the stored impulse response with the chosen step and span. */
    void recompute();

    //==============================================================================
    juce::String getStatusText() const { return statusLabel.getText(); }
    const WaterfallDisplay& getWaterfall() const noexcept { return *waterfall; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    const PhaseCoherenceStrip& getPhaseStrip() const noexcept { return *phaseStrip; }
    juce::ComboBox& getStepBox() noexcept { return stepBox; }
    juce::ComboBox& getSpanBox() noexcept { return spanBox; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AudioEngine& engine;
    std::unique_ptr<WaterfallDisplay> waterfall;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    juce::ComboBox stepBox, spanBox;
    juce::Label statusLabel;
    juce::TextButton refreshButton { "Refresh" };

    std::vector<float> impulse, magnitudeDb, phaseDeg;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaterfallPanel)
};
