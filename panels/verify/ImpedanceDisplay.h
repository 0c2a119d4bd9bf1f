#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/charts/ColumnCurve.h"

#include <vector>

/** The impedance curve: |Z| in ohms on a linear axis over 20 Hz .. 20 kHz on a
    logarithmic one, lines at the nominal 4, 8 and 16 ohms, and the phase of Z as a
    thinner second curve (+-90 degrees over 45 % of the height either side of the
    middle, its scale on the right). The ticks carry plain numbers; the titles above the
    plot name each axis's unit. Draws only what it was last given. */
class ImpedanceDisplay : public juce::Component
{
public:
    ImpedanceDisplay() = default;
    ~ImpedanceDisplay() override = default;

    /** Replaces the curve (Hz, ohms, degrees; equal lengths, ascending frequency) and repaints. */
    void setData (const std::vector<float>& frequencies, const std::vector<float>& magnitudes,
                  const std::vector<float>& phases);

    const std::vector<float>& getFrequencies() const noexcept { return frequencies; }
    const std::vector<float>& getMagnitudes() const noexcept { return magnitudes; }
    const std::vector<float>& getPhases() const noexcept { return phases; }

    /** The unit of the ohm axis, U+2126 (the title font draws it). */
    static juce::String ohmSign() { return juce::String::charToString ((juce::juce_wchar) 0x2126); }

    /** The ohm axis for a curve whose largest finite |Z| is given: top (ohms) and grid step. */
    struct OhmAxis
    {
        float top = 32.0f;
        int step = 4;
    };
    static OhmAxis ohmAxisFor (float largestOhms);

    void paint (juce::Graphics&) override;

private:
    /** The finite points of one curve and their reduction, made once per curve so a paint
        costs per pixel column, not per point. */
    struct DrawnCurve
    {
        std::vector<float> xs, ys;
        ColumnCurve::Reduction reduction;
    };
    static DrawnCurve drawnCurveOf (const std::vector<float>& xs, const std::vector<float>& ys);

    std::vector<float> frequencies, magnitudes, phases;
    DrawnCurve magnitudeCurve, phaseCurve;
    float largestMagnitude = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpedanceDisplay)
};
