#pragma once

#include "core/SweepDistortion.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The distortion sweep's chart: THD, Rub&Buzz and H2 to H5 in percent of the fundamental on a
    logarithmic 20 Hz..5 kHz and 0.01 %..100 % plot, the noise floor dashed, with a legend; a
    prompt while it holds no valid result. Points the summary leaves out are drawn apart, grey
    on a shaded stretch, and named. Holds its own copy of the result. */
class DistortionChart : public juce::Component
{
public:
    DistortionChart() = default;
    ~DistortionChart() override = default;

    void setData (const DistortionResult& result);
    void clear();
    /** While a sweep runs, a chart with no result says so instead of asking for one. */
    void setMeasuring (bool running);
    /** The text a chart with no valid result shows: the start prompt, or that a sweep runs. */
    juce::String promptText() const;
    const DistortionResult& getData() const noexcept { return data; }

    /** The plot rectangle for a chart of this size. */
    static juce::Rectangle<float> plotArea (int width, int height);

    /** A run of points the summary leaves out: the frequencies of its first and last point. */
    struct ExcludedSpan
    {
        float fromHz = 0.0f, toHz = 0.0f;
        DistortionPointUse why = DistortionPointUse::weakFundamental;
    };

    /** The runs of a result's points that its summary leaves out, ascending; a run changes
        where the reason does. */
    static std::vector<ExcludedSpan> excludedSpans (const DistortionResult& result);

    /** What the chart names such a run with: "제외: 기본파가 10 dB 이상 낮음" for a weak fundamental. */
    static juce::String exclusionText (DistortionPointUse why);

    /** The colour every curve takes over the points its summary leaves out. */
    static constexpr juce::uint32 excludedColour = 0xff5a5a62;

    void paint (juce::Graphics&) override;

private:
    DistortionResult data;
    bool measuring = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionChart)
};
