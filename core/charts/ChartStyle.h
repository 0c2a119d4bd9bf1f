#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

/** Colours, grids and small drawing pieces the shared charts have in common. */
namespace ChartStyle
{
const juce::Colour background    { 0xff000000 };
const juce::Colour plotFill      { 0xff121214 };
const juce::Colour plotOutline   { 0x9938383a };   // 0xff38383a at alpha 0.6
const juce::Colour dimText       { 0xff6e6e76 };
const juce::Colour secondaryText { 0xff9a9aa2 };
const juce::Colour accent        { 0xff0a84ff };

/** Where value sits between lo and hi on a logarithmic axis: 0 at lo, 1 at hi
    (not clamped). All three must be positive. */
float logFraction (float value, float lo, float hi) noexcept;

/** A pixel coordinate that is safe to draw and to convert to int: held within
    +-1e6 and NaN taken as 0, whatever value the data gave. */
float clampPixel (float pixel) noexcept;

/** The top (dB) of a level axis that holds the curve: usualTop, or the first multiple of 5 dB
    at least headroomDb above the curve's highest finite level when that lies higher. */
float dbTopHolding (const std::vector<float>& levelsDb, float usualTop, float headroomDb = 2.0f) noexcept;

/** The labelled frequency grid, Hz. */
const std::vector<float>& majorGridFrequencies();

/** "20" .. "500" below 1 kHz, then "1k", "2k" .. "20k". */
juce::String frequencyGridLabel (float hz);

/** The monospaced grid-label font at a height. */
juce::Font monoFont (float height);

/** A text drawn in a box with a justification. */
struct TextLabel
{
    juce::String text;
    juce::Rectangle<float> box;
    juce::Justification justification { juce::Justification::centred };
};

/** The part of a label's box its text covers in this font (no wider than the box). */
juce::Rectangle<float> textInk (const juce::Font& font, const TextLabel& label);

/** True when the label's text comes within gap pixels of any of the others' text. */
bool inkCollides (const juce::Font& font, const TextLabel& label, const std::vector<TextLabel>& others, float gap);

/** The labels of an axis as they can be drawn whole: each moved as far as its text needs to
    lie inside the area (a label centred on the plot's last line reaches past the chart's
    edge), and left out where it would then come within gap pixels of a label kept before it.
    The axis's two ends (the first and last labels) are kept first, then the others in order;
    the result is in the labels' order. */
std::vector<TextLabel> keptInside (const juce::Font& font, const std::vector<TextLabel>& labels,
                                   juce::Rectangle<float> area, float gap);

/** Draws each label in its box with an ellipsis when it does not fit. */
void drawLabels (juce::Graphics& g, const std::vector<TextLabel>& labels);

/** Places slots of the given height as near their wanted tops as they go without
    overlapping, all inside lo .. hi: each run of slots that would overlap is centred on
    its wanted tops and moved inside the range as a whole. Returns the tops in the order
    of wanted. Slots that cannot all fit (count x height > hi - lo) fill the range from lo
    and overlap below hi. */
std::vector<float> spreadApart (const std::vector<float>& wantedTops, float height, float lo, float hi);

/** A line through the points whose segments are cubic Béziers with their
    control points at the middle x, so the curve runs flat at every point. */
juce::Path smoothPathThrough (const std::vector<juce::Point<float>>& points);
} // namespace ChartStyle
