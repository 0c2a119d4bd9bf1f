#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The narrow chart under a magnitude chart: phase in degrees and, below it,
    coherence (0..1), both over 20 Hz to 20 kHz on a logarithmic axis. Only
    draws what it is given; no mouse handling. Message thread only. */
class SpectrumDisplay;

class PhaseCoherenceStrip : public juce::Component
{
public:
    PhaseCoherenceStrip();
    ~PhaseCoherenceStrip() override;

    /** Copies phase (degrees) and coherence per FFT bin; value i of an n-value
        curve lies at i * sampleRate / (2n) Hz. A rate not above 0 counts as 48000. */
    void setData (const std::vector<float>& phaseDegrees, const std::vector<float>& coherenceValues, double sampleRate);

    /** Drops both curves. */
    void clear();

    /** Shows or hides the coherence panel; without it the phase panel grows
        and carries the frequency labels. */
    void setShowCoherence (bool show);

    const std::vector<float>& getPhase() const noexcept { return phaseDeg; }
    const std::vector<float>& getCoherence() const noexcept { return coherence; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isShowingCoherence() const noexcept { return showCoherence; }

    /** The strip's bounds within row (its y and height) that put its panels from x = left to
        x = right of row's parent, as the plot of a chart above it, so the frequency axes line up. */
    static juce::Rectangle<int> boundsWithPanelsAt (juce::Rectangle<int> row, int left, int right) noexcept;
    /** The same under a spectrum chart already placed in the same parent: its plot's x range. */
    static juce::Rectangle<int> boundsWithPanelsAt (juce::Rectangle<int> row, const SpectrumDisplay& chartAbove) noexcept;

    /** The phase panel's rectangle in the strip's own pixels. */
    juce::Rectangle<int> getPhasePanel() const noexcept;
    /** The coherence panel's rectangle (empty while it is hidden). */
    juce::Rectangle<int> getCoherencePanel() const noexcept;

    /** x of a frequency in a panel: log scale, limited to the panel; f <= 0 at its left. */
    float xForFrequency (juce::Rectangle<int> panel, float hz) const noexcept;
    /** y of a phase in degrees in the phase panel (-180 at the bottom, +180 at the top; not limited). */
    float yForPhase (float degrees) const noexcept;
    /** y of a coherence value in the coherence panel, limited to 0..1. */
    float yForCoherence (float value) const noexcept;

    void paint (juce::Graphics&) override;

private:
    void drawFrequencyGrid (juce::Graphics&, juce::Rectangle<int> panel, bool withLabels, float labelTop) const;
    std::vector<juce::Point<float>> curvePoints (const std::vector<float>& values, juce::Rectangle<int> panel,
                                                 bool isPhase) const;

    std::vector<float> phaseDeg;
    std::vector<float> coherence;
    double sampleRate = 48000.0;
    float freqMin = 20.0f, freqMax = 20000.0f;
    // Room for the degree labels at the left, and a margin at the right.
    static constexpr int panelLeft = 42, panelRightMargin = 4;
    bool showCoherence = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCoherenceStrip)
};
