#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The decay map: time (rows, earliest at the top) against frequency (columns), -60..0 dB
    in a violet-to-green scale. Message thread only. */
class WaterfallDisplay : public juce::Component
{
public:
    static constexpr const char* emptyText = "Run Time Alignment sweep first, then Refresh";
    static constexpr const char* noSignalText = "No signal in the impulse response";

    /** Replaces the slices (dB per frequency), the frequencies (Hz) and the step between rows. */
    void setData (const std::vector<std::vector<float>>& slices, const std::vector<float>& frequencies, float stepMs);

    /** Drops the map and shows the no-signal text in its place. */
    void showNoSignal();

    /** Opaque colour of a position u (0 = -60 dB, 1 = 0 dB) on the scale. */
    static juce::Colour colourFor (float u);

    const std::vector<std::vector<float>>& getSlices() const noexcept { return slices; }
    const std::vector<float>& getFrequencies() const noexcept { return frequencies; }
    float getStepMs() const noexcept { return stepMs; }
    bool isShowingNoSignal() const noexcept { return noSignal; }

    void paint (juce::Graphics&) override;

private:
    std::vector<std::vector<float>> slices;
    std::vector<float> frequencies;
    float stepMs = 10.0f;
    bool noSignal = false;
};
