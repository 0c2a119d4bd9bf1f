#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

/** The graphic-EQ editor: one column per band, gains set with the mouse
    (drag, wheel, double-click to 0 dB) and drawn as the smooth curve through
    them that smoothCurveDb gives. Every mouse edit is reported through
    onChange; gains set by the owner are not.
    Message thread only. */
class EQ31Display : public juce::Component
{
public:
    /** numBands columns with gains limited to +/- maxDb. */
    EQ31Display (int numBands, float maxDb);
    ~EQ31Display() override;

    /** Called after every mouse edit with the band and its new gain in dB. */
    std::function<void (int band, float gainDb)> onChange;

    /** Band gains in dB; owners read them directly. */
    std::vector<float> gains;

    /** Copies exactly bandCount gains (not limited); other sizes are ignored. Not reported. */
    void setGains (const std::vector<float>& newGains);
    /** All gains to 0 dB. Not reported. */
    void resetGains();

    int getBandCount() const noexcept { return bandCount; }
    float getMaxDb() const noexcept { return maxDb; }
    const std::vector<float>& getCentres() const noexcept { return centres; }

    /** Column centre x of a band. */
    float xForBand (int band) const noexcept;
    /** The band under x, limited to 0..n-1 (-1 without bands). */
    int bandAtX (int x) const noexcept;
    /** y of a gain in dB: +maxDb at 12, -maxDb at H - 12. */
    float yForGain (float gainDb) const noexcept;
    /** The frequency in Hz at x: a band's centre at its column centre, ln f linear between
        neighbouring centres, held at the first and last centre beyond them. */
    float frequencyAtX (float x) const noexcept;
    /** The level in dB the drawn curve has at x: smoothCurveDb of the gains at frequencyAtX. */
    float curveDbAtX (float x) const noexcept;

    /** "31", "1.0k", "12.5k": a band's frequency label. */
    static juce::String bandLabel (float hz);
    /** "-7dB", "15dB": a grid line's label. */
    static juce::String gridLabel (float gainDb);
    /** "-0.3", "6.0": a band's gain label. */
    static juce::String gainLabel (float gainDb);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void store (int band, float gainDb);

    int bandCount;
    float maxDb;
    std::vector<float> centres;
    int dragBand = -1;
    float dragStartY = 0.0f;
    float dragStartGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ31Display)
};
