#pragma once

#include "core/charts/ColumnCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <deque>
#include <vector>

/** Drawing surface of the oscilloscope: the last four windows of CH1, CH2 and
    the math channel over a 10 x 8 division grid, snapshots, trigger line, zero
    markers, time cursors and the CH1 scale. Only the newest window of each channel
    is drawn unless persistence is on. Message thread only; the screen writes the
    settings directly and asks for a repaint. */
class ScopeDisplay : public juce::Component
{
public:
    /** One frozen pair of windows; only ch1 is drawn. */
    struct Snapshot
    {
        std::vector<float> ch1;
        std::vector<float> ch2;
        juce::uint32 colour = 0;
    };

    ScopeDisplay();
    ~ScopeDisplay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Appends a new pair of windows (and its math window) to the histories. */
    void pushTraces (const std::vector<float>& ch1, const std::vector<float>& ch2);
    /** Empties the three histories; snapshots and settings stay. */
    void clear();
    /** Off also empties the histories. */
    void setPersistence (bool shouldPersist);
    void setSnapshots (const std::vector<Snapshot>& newSnapshots);

    //==============================================================================
    // Geometry, in component pixels.
    static constexpr int maxHistory = 4;
    static constexpr int pointsPerTrace = 1200;

    /** Plot rectangle: 40 px free left and right, 8 px top, 28 px bottom. */
    static juce::Rectangle<int> getPlotArea (int width, int height) noexcept;
    juce::Rectangle<int> getPlotArea() const noexcept { return getPlotArea (getWidth(), getHeight()); }
    /** Row of value v with D units per division and position P (positive moves up). */
    static float valueToY (float v, float voltsPerDiv, float position, juce::Rectangle<int> plot) noexcept;
    /** Decimated trace of a window over the full plot width, rows clamped to 2 px beyond the plot. */
    static juce::Path buildTracePath (const std::vector<float>& window, juce::Rectangle<int> plot,
                                      float voltsPerDiv, float position);

    //==============================================================================
    std::deque<std::vector<float>> ch1History, ch2History, mathHistory;

    bool ch1On = true;
    bool ch2On = true;
    bool mathOn = false;
    int mathMode = 0;              // 0 CH1-CH2, 1 CH1+CH2, 2 CH1xCH2
    float ch1VoltsPerDiv = 0.5f;
    float ch2VoltsPerDiv = 0.5f;
    float mathVoltsPerDiv = 0.5f;
    float ch1Position = 0.0f;
    float ch2Position = 0.0f;
    float triggerLevel = 0.0f;     // drawn line, CH1 units
    bool persistence = false;
    bool cursorsOn = false;
    float cursorX1 = 0.25f;        // fractions of the plot width
    float cursorX2 = 0.75f;
    float cursorY1 = 0.0f;         // CH1 units
    float cursorY2 = 0.0f;
    int dragCursor = -1;           // -1 none, 0 first, 1 second
    std::vector<Snapshot> snapshots;

private:
    void drawGrid (juce::Graphics&, juce::Rectangle<int> plot) const;
    void drawBackground (juce::Graphics&, juce::Rectangle<int> plot);
    void drawTraces (juce::Graphics&, juce::Rectangle<int> plot);
    void drawWindow (juce::Graphics&, juce::Rectangle<int> plot, const std::vector<float>& window,
                     float voltsPerDiv, float position, float thickness);
    void drawTriggerLevel (juce::Graphics&, juce::Rectangle<int> plot) const;
    void drawZeroMarkers (juce::Graphics&, juce::Rectangle<int> plot) const;
    void drawZeroMarker (juce::Graphics&, juce::Rectangle<int> plot, float voltsPerDiv, float position,
                         juce::uint32 colour) const;
    void drawCursors (juce::Graphics&, juce::Rectangle<int> plot) const;
    void drawScaleLabels (juce::Graphics&, juce::Rectangle<int> plot) const;

    // The background, plot and grid, drawn once per size and scale.
    juce::Image backgroundCache;
    // 0, 1, 2, ... as x values of a window of that length; the pixel column edges over it.
    std::vector<float> sampleIndices, columnEdges;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
