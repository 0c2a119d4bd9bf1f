#pragma once

#include "core/SweepDistortion.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The distortion sweep's chart: THD, Rub&Buzz and H2 to H5 in percent of the fundamental on a
    logarithmic 20 Hz..5 kHz and 0.01 %..100 % plot, the noise floor dashed, with a legend; a
    prompt while it holds no valid result. Holds its own copy of the result. */
class DistortionChart : public juce::Component
{
public:
    DistortionChart() = default;
    ~DistortionChart() override = default;

    void setData (const DistortionResult& result);
    void clear();
    const DistortionResult& getData() const noexcept { return data; }

    /** The plot rectangle for a chart of this size. */
    static juce::Rectangle<float> plotArea (int width, int height);

    void paint (juce::Graphics&) override;

private:
    DistortionResult data;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionChart)
};
