#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The crossover-alignment response chart: 20 Hz..20 kHz (log) by -50..+10 dB,
    labelled curves with a legend, and the overlap band as a translucent blue
    strip. No interaction; it shows what the screen hands it. */
class XoverAlignChart : public juce::Component
{
public:
    struct Curve
    {
        std::vector<float> xs;   // Hz
        std::vector<float> ys;   // dB
        juce::Colour colour;
        juce::String label;
        float width = 1.5f;      // stroke, px
    };

    XoverAlignChart() = default;
    ~XoverAlignChart() override = default;

    /** Replaces every curve; the band stays. */
    void setData (std::vector<Curve> newCurves);
    /** The overlap band in Hz; nothing is drawn unless 0 < lo < hi. */
    void setBand (float lo, float hi);

    const std::vector<Curve>& getCurves() const noexcept { return curves; }
    float getBandLo() const noexcept { return bandLo; }
    float getBandHi() const noexcept { return bandHi; }

    /** The plot area for the component's current size. */
    juce::Rectangle<float> plotArea() const;
    /** Pixel column of a frequency and row of a level, limited to the axes. */
    float xOf (float hz) const;
    float yOf (float db) const;

    void paint (juce::Graphics&) override;

private:
    std::vector<Curve> curves;
    float bandLo = 0.0f, bandHi = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignChart)
};
