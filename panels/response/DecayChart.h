#pragma once

#include "core/charts/ColumnCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <utility>
#include <vector>

/** The Schroeder decay curve in dB against time in ms, with up to three dashed regression
    lines (EDT, T20, T30) from 0 dB at 0 ms to -60 dB at the decay time. Message thread only. */
class DecayChart : public juce::Component
{
public:
    struct Line
    {
        bool visible = false;
        float startMs = 0.0f, startDb = 0.0f, endMs = 0.0f, endDb = 0.0f;
        juce::Colour colour { 0x00000000 };
        juce::String label;
    };

    /** Copies the curve (dB per sample); a rate not above 0 counts as 48000. A non-empty
        curve sets the time axis to its length, at least 50 ms. */
    void setCurve (const std::vector<float>& curveDb, double rate);

    /** Replaces line 0 (EDT), 1 (T20) or 2 (T30); other indices are ignored. */
    void setLine (int index, const Line& line);

    const std::vector<float>& getCurve() const noexcept { return curve; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getVisibleMs() const noexcept { return visibleMs; }
    const Line& getLine (int index) const { return lines[(size_t) juce::jlimit (0, 2, index)]; }

    /** Grid step of the time axis in ms for the current span. */
    float timeStepMs() const noexcept;

    juce::Rectangle<float> plotArea() const noexcept;
    float msToX (float ms) const noexcept;
    float dbToY (float db) const noexcept;

    /** Where each visible line's label goes (one per visible line, in line order): after the
        line's end, or before it where the chart ends; moved down a row at a time past the
        labels placed before it, so equal decay times never print over each other. */
    std::vector<std::pair<int, juce::Rectangle<float>>> lineLabelBoxes() const;
    static juce::Font lineLabelFont() { return juce::Font (10.5f, juce::Font::bold); }

    void paint (juce::Graphics&) override;

private:
    void drawGrid (juce::Graphics&) const;

    std::vector<float> curve;
    std::vector<float> curveMs;                 // the time of each value, for drawing per pixel column
    ColumnCurve::Reduction reduction;
    double sampleRate = 48000.0;
    float visibleMs = 1000.0f;
    float floorDb = -80.0f;
    float topDb = 5.0f;
    std::array<Line, 3> lines;
};
