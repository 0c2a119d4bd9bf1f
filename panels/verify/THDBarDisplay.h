#pragma once

#include "panels/verify/ToneDistortion.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The THD / IMD bar chart: one coloured bar per harmonic or sideband, its height from the
    level in dB (0 dB fills 85 %, -80 dB and below the 2-pixel minimum), label under it,
    percentage above it, and the total in the top left corner. Draws only what it was given. */
class THDBarDisplay : public juce::Component
{
public:
    THDBarDisplay() = default;
    ~THDBarDisplay() override = default;

    /** Replaces the bars; totalLabel "THD" or "IMD" (also picks the empty-state text), rowPrefix "H" or "IM". */
    void setData (const std::vector<HarmonicRow>& rows, float total, const juce::String& totalLabel,
                  const juce::String& rowPrefix);

    const std::vector<HarmonicRow>& getRows() const noexcept { return rows; }
    float getTotal() const noexcept { return total; }
    const juce::String& getTotalLabel() const noexcept { return totalLabel; }

    /** Bar colour of the bar with this 0-based index. */
    static juce::Colour barColour (int index);

    void paint (juce::Graphics&) override;

private:
    std::vector<HarmonicRow> rows;
    float total = 0.0f;
    juce::String totalLabel { "THD" };
    juce::String rowPrefix { "H" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (THDBarDisplay)
};
