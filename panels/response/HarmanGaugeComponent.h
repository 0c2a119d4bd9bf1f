#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** Circular dial showing a Harman score from 0 to 100. The owner writes score and repaints;
    the gauge only draws. Not opaque: nothing is drawn outside its disc. The dial is centred and
    sized from the smaller side of the bounds; the scale runs clockwise from 4:30 (0) through
    9 o'clock (50) to 1:30 (100).

    It sits over a live chart and is painted again with every frame of it: the dial and the
    texts are kept in images (per size and screen scale, the texts per number and colour, the
    last few numbers kept, as a live score moves among a few values), so a frame only strokes
    the needle; each image only as large as what it draws, as blending its empty rest over the
    chart would change no pixel. */
class HarmanGaugeComponent : public juce::Component
{
public:
    HarmanGaugeComponent() = default;
    ~HarmanGaugeComponent() override = default;

    void paint (juce::Graphics& g) override;

    /** Paints everything directly, without the kept images (what paint() must look like). */
    void paintUncached (juce::Graphics& g) const;

    /** Angle in radians, clockwise from 12 o'clock, of a score (clamped to 0..100). */
    static float scoreAngle (float score) noexcept;

    /** The point at a distance from the centre (cx, cy) and an angle clockwise from 12 o'clock. */
    static juce::Point<float> pointOnDial (float cx, float cy, float radius, float angle) noexcept;

    /** Needle and number colour of a score: green above 70, orange above 40, else red. */
    static juce::Colour needleColour (float score) noexcept;

    float score = 0.0f;   // the value drawn; not clamped (the needle clamps, the number does not)
    bool scored = false;  // false: no score (not measured yet, or no signal); the dial shows "--" and no needle

private:
    // The three layers, bottom up: the dial (disc, scale, ticks), the needle with its hub, the
    // number and caption (drawn over the needle so it never hides them).
    void drawDial (juce::Graphics&) const;
    void drawNeedle (juce::Graphics&) const;
    void drawTexts (juce::Graphics&, const juce::String& number, juce::Colour colour) const;
    juce::String numberText() const;
    juce::Colour scoreColour() const noexcept;

    // A layer drawn once into an image at the screen's scale and reused while its key holds:
    // the part of it that is not fully transparent, at `origin` in physical pixels.
    struct Layer
    {
        juce::Image image;
        juce::Point<int> origin;
        int width = 0, height = 0;
        float scale = 0.0f;
        juce::String text;
        juce::uint32 colour = 0;
        juce::uint32 lastUse = 0;
    };
    template <typename Draw>
    void drawLayer (juce::Graphics&, Layer&, const juce::String& text, juce::Colour colour, Draw&& draw);

    /** The smallest area holding every pixel of an ARGB image that is not fully transparent. */
    static juce::Rectangle<int> drawnBounds (const juce::Image& image);

    /** The texts layer kept for this number and colour, or the one used longest ago. */
    Layer& textsLayerFor (const juce::String& number, juce::Colour colour);

    Layer dial;
    std::array<Layer, 8> texts;
    juce::uint32 uses = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmanGaugeComponent)
};
