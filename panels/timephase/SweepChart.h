#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/charts/ColumnCurve.h"

#include <map>
#include <utility>
#include <vector>

/** Zoomable chart of the time-alignment screen: one curve per channel id over
    a time axis (impulse) or a logarithmic frequency axis (magnitude, phase).
    The screen pushes ready-made curves in axis units; the user changes the
    view with the X/Y buttons, the wheel, dragging and a double-click. */
class SweepChart : public juce::Component
{
public:
    enum Mode : int
    {
        Impulse = 0,   // ms against amplitude
        Frequency = 1, // Hz (log) against dB
        Phase = 2      // Hz (log) against degrees
    };

    struct Curve
    {
        std::vector<float> xs;  // ms or Hz, ascending
        std::vector<float> ys;  // amplitude, dB or degrees
        juce::Colour colour;
        juce::String label;
        bool visible = true;
    };

    struct View
    {
        float xMin, xMax, yMin, yMax;
    };

    SweepChart();
    ~SweepChart() override = default;

    //==============================================================================
    /** Sets the mode and its default view. */
    void setMode (Mode newMode);
    Mode getMode() const noexcept { return mode; }

    void clearCurves();
    /** Inserts or replaces the curve of a channel. */
    void setCurve (const juce::String& id, const Curve& curve);
    /** Replaces every curve at once (the held range is worked out once, for all of them). */
    void setCurves (const std::map<juce::String, Curve>& newCurves);
    /** A line under the title saying what the values are read against (what 0 dB is); empty
        for none. */
    void setNote (const juce::String& text);
    const juce::String& getNote() const noexcept { return note; }
    /** Shows or hides an existing curve; an unknown id changes nothing. */
    void setChannelVisible (const juce::String& id, bool visible);
    /** Impulse mode only: moves or widens the time axis so that lo..hi (ms) is visible. */
    void showTimeRange (float lo, float hi);
    /** The mode's default view; the caller repaints. In Frequency mode its dB range holds
        every shown curve from 20 Hz to 20 kHz (see heldRange). */
    void resetView();
    /** The Frequency mode's default dB range: -40 .. +20, widened in steps to hold every
        shown curve's finite levels from 20 Hz to 20 kHz (a subwoofer's passband stands far
        above its level at 1 kHz, a tweeter's stop band far below). */
    std::pair<float, float> heldRange() const;

    View getView() const noexcept { return { xMin, xMax, yMin, yMax }; }
    const std::map<juce::String, Curve>& getCurves() const noexcept { return curves; }
    /** Plot rectangle inside the component: 44 px left for y labels, 18 px below for x labels. */
    juce::Rectangle<int> getPlotArea() const;

    /** A shown curve's name as drawn: its box in the plot and the point at the curve's
        right end its leader line runs to. */
    struct NameTag
    {
        juce::String text;
        juce::Colour colour;
        juce::Rectangle<float> box;
        juce::Point<float> anchor;
    };
    /** Where the names of the shown curves go in this plot (those with no room are left out),
        names and leader lines clear of the X zoom buttons. */
    std::vector<NameTag> nameTags (juce::Rectangle<int> plot) const;
    /** Where the X zoom buttons ("X+", "X-") lie in this plot: side by side at its bottom right. */
    static juce::Rectangle<int> xZoomArea (juce::Rectangle<int> plot);
    /** The box the chart's title ("Impulse", "Frequency" or "Phase") and its note (beside or under it) are
        drawn in, at the top right of this plot. */
    juce::Rectangle<float> titleBox (juce::Rectangle<int> plot) const;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void zoomX (float factor);
    void zoomY (float factor);
    void clampView();
    float xToPixel (float v, juce::Rectangle<int> area) const;
    float yToPixel (float v, juce::Rectangle<int> area) const;
    /** The x value at a pixel column (the inverse of xToPixel). */
    float pixelToX (float column, juce::Rectangle<int> area) const;
    /** One curve, reduced to what each pixel column shows; columnEdges are the x values at the
        plot's pixel column edges. */
    void drawCurve (juce::Graphics&, juce::Rectangle<int> plot, const Curve&, const ColumnCurve::Reduction&,
                    const std::vector<float>& columnEdges);
    void drawGrid (juce::Graphics&, juce::Rectangle<int> plot);
    void drawCurveNames (juce::Graphics&, juce::Rectangle<int> plot);
    static constexpr float nameFontHeight = 10.0f;
    /** The title's text width, measured when the mode is set rather than at every paint. */
    void measureTitle();
    static void includeValue (float& lo, float& hi, float v);
    /** After the curves or their visibility changed: a new held range becomes the view's
        dB range (a range the curves still fit keeps the user's zoom). */
    void holdCurves();
    bool isLogX() const noexcept { return mode != Impulse; }

    Mode mode = Impulse;
    float titleWidth = 0.0f;
    juce::String note;
    float noteWidth = 0.0f;
    std::map<juce::String, Curve> curves;
    std::map<juce::String, ColumnCurve::Reduction> reductions;
    float xMin = -5.0f, xMax = 80.0f, yMin = -1.2f, yMax = 1.2f;
    std::pair<float, float> held { -40.0f, 20.0f };
    bool dragging = false;
    juce::Point<float> dragStart;
    float xMin0 = 0.0f, xMax0 = 0.0f, yMin0 = 0.0f, yMax0 = 0.0f;
    juce::TextButton zoomInX { "X+" }, zoomOutX { "X-" }, zoomInY { "Y+" }, zoomOutY { "Y-" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepChart)
};
