#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The crossover-alignment response chart: 20 Hz..20 kHz (log) by 60 dB, -50..+10 dB
    unless a curve stands higher (its top then moves up in 5 dB steps to hold it with 2 dB
    to spare, so a sum louder than +10 dB is drawn where it is), labelled curves with a
    legend, and the overlap band as a translucent blue strip. No interaction; it shows what
    the screen hands it. */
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

    /** Replaces every curve and sets the dB range that holds them; the band stays. */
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

    /** The level axis shown, in dB: bottom and top. */
    std::pair<float, float> dbRange() const noexcept { return { topDb - spanDb, topDb }; }
    static constexpr float usualTopDb = 10.0f, spanDb = 60.0f;

    void paint (juce::Graphics&) override;

private:
    std::vector<Curve> curves;
    float bandLo = 0.0f, bandHi = 0.0f;
    float topDb = usualTopDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignChart)
};
