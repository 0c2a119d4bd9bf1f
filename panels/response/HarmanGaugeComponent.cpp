/*
 * Draws the score dial in three layers: the dial, then the needle, then the number and caption.
 * The dial and the texts are each rendered once into an image at the screen's physical pixel
 * scale, cropped to their drawn pixels by drawnBounds, and redrawn only when their key (size,
 * scale, text, colour) changes; the needle is stroked straight onto the screen on every paint. The
 * dial has one layer, while the texts rotate among eight, which textsLayerFor keeps as a
 * least-recently-used cache keyed by the printed number and its colour. paintUncached draws the
 * same three layers in the same order without any image.
 */
#include "panels/response/HarmanGaugeComponent.h"

namespace
{
const juce::Colour red (0xffff453a), orange (0xffff9f0a), green (0xff30d158), labelGrey (0xff6e6e76);
}

float HarmanGaugeComponent::scoreAngle (float score) noexcept
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // A NaN reads as 0 and the score is clamped, so the angle spans 0.75π..2.25π: 0 gives 135°
    // (4:30), 50 gives 270° (9 o'clock), and 100 gives 405°, that is 45° (1:30).
    const float fraction = std::isnan (score) ? 0.0f : juce::jlimit (0.0f, 1.0f, score / 100.0f);
    return 0.75f * pi + 1.5f * pi * fraction;
}

juce::Point<float> HarmanGaugeComponent::pointOnDial (float cx, float cy, float radius, float angle) noexcept
{
    // Screen y grows downwards, hence the minus: angle 0 gives (cx, cy - radius), straight above
    // the centre, and π/2 gives (cx + radius, cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

juce::Colour HarmanGaugeComponent::needleColour (float value) noexcept
{
    // Both thresholds are strict: exactly 70 is orange and exactly 40 is red. A NaN fails both
    // comparisons and is red.
    return value > 70.0f ? green : (value > 40.0f ? orange : red);
}

namespace
{
struct Geometry
{
    float cx, cy, r;
    // The square bounds of a circle of the given radius about the centre, in the form fillEllipse
    // and drawEllipse take.
    juce::Rectangle<float> disc (float radius) const { return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius }; }
};

Geometry geometryOf (const juce::Component& c)
{
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    // The dial's radius is 0.34 of the smaller side; the rim reaches r + 8 and the tick numbers
    // are centred at 0.93 r + 13.
    return { w / 2.0f, h / 2.0f, 0.34f * juce::jmin (w, h) };
}

const juce::Colour face (0xeb2c2c2e);
} // namespace

void HarmanGaugeComponent::paint (juce::Graphics& g)
{
    // The dial's key holds no text and no colour, so only a change of size or screen scale redraws
    // it. The number and colour are computed once and serve both as the texts layer's key and as
    // what its drawing lambda prints, so the two cannot disagree.
    drawLayer (g, dial, {}, {}, [this] (juce::Graphics& d) { drawDial (d); });
    drawNeedle (g);
    const auto number = numberText();
    const auto colour = scoreColour();
    drawLayer (g, textsLayerFor (number, colour), number, colour,
               [this, &number, colour] (juce::Graphics& d) { drawTexts (d, number, colour); });
}

HarmanGaugeComponent::Layer& HarmanGaugeComponent::textsLayerFor (const juce::String& number, juce::Colour colour)
{
    auto* chosen = &texts[0];
    for (auto& layer : texts)
    {
        // A layer matches only once it has been drawn (width above 0). Its size and scale are
        // checked afterwards by drawLayer, which redraws it if they differ.
        if (layer.text == number && layer.colour == colour.getARGB() && layer.width > 0)
        {
            chosen = &layer;
            break;
        }
        // Until a match is found, the least recently used layer is tracked. Among equal counts the
        // first stays chosen, so unused layers (count 0) are filled in array order.
        if (layer.lastUse < chosen->lastUse)
            chosen = &layer;
    }
    // Each lookup stamps the layer with a newer count, so the eight most recently shown
    // number-and-colour pairs survive.
    chosen->lastUse = ++uses;
    return *chosen;
}

void HarmanGaugeComponent::paintUncached (juce::Graphics& g) const
{
    drawDial (g);
    drawNeedle (g);
    drawTexts (g, numberText(), scoreColour());
}

template <typename Draw>
void HarmanGaugeComponent::drawLayer (juce::Graphics& g, Layer& layer, const juce::String& text, juce::Colour colour, Draw&& draw)
{
    // Made at the screen's pixel scale so the dial stays sharp on a high-density display.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt ((float) getWidth() * scale), height = juce::roundToInt ((float) getHeight() * scale);
    if (width <= 0 || height <= 0)
        return;

    if (layer.width != width || layer.height != height || layer.scale != scale
        || layer.text != text || layer.colour != colour.getARGB())
    {
        // A fresh transparent image on each redraw, so nothing of the previous key's drawing
        // stays.
        juce::Image whole (juce::Image::ARGB, width, height, true);
        layer.width = width;
        layer.height = height;
        layer.scale = scale;
        layer.text = text;
        layer.colour = colour.getARGB();
        {
            // The Graphics lives only within this block, so its drawing is finished before
            // drawnBounds reads the pixels.
            juce::Graphics d (whole);
            d.addTransform (juce::AffineTransform::scale (scale));
            draw (d);
        }
        // Two empty pixels kept around it: drawn at a fractional place, an image's edge pixels
        // are blended with their neighbours, which must stay the empty ones.
        const auto drawn = drawnBounds (whole);
        const auto kept = drawn.expanded (2).getIntersection (whole.getBounds());
        layer.origin = kept.getPosition();
        // A layer that drew nothing keeps a null image and is skipped when painting.
        layer.image = drawn.isEmpty() ? juce::Image() : whole.getClippedImage (kept);
    }

    if (layer.image.isNull())
        return;
    // origin is in physical pixels: at scale 2, an origin of (40, 30) lands at (20, 15) in
    // component coordinates after the 1/scale transform.
    if (scale == 1.0f)
        g.drawImageAt (layer.image, layer.origin.x, layer.origin.y);
    else
        g.drawImageTransformed (layer.image, juce::AffineTransform::translation ((float) layer.origin.x, (float) layer.origin.y)
                                                 .scaled (1.0f / scale));
}

juce::Rectangle<int> HarmanGaugeComponent::drawnBounds (const juce::Image& image)
{
    jassert (image.getFormat() == juce::Image::ARGB);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Starting left and top past the far edge, and right and bottom at -1, lets the first visible
    // pixel set all four. If right stays -1, no pixel had any alpha.
    int left = pixels.width, right = -1, top = pixels.height, bottom = -1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    // right and bottom are inclusive pixel indices, so one is added to each for
    // leftTopRightBottom's exclusive edges.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// The colour reads the unrounded value, so a score of 70.4 prints "70" in green while 70.0 prints
// "70" in orange.
juce::String HarmanGaugeComponent::numberText() const
{
    // Truncated toward zero; kept within int range so any value the owner writes prints.
    return ! scored || std::isnan (score) ? juce::String ("--") : juce::String ((int) juce::jlimit (-1.0e9f, 1.0e9f, score));
}

juce::Colour HarmanGaugeComponent::scoreColour() const noexcept
{
    // Without a score, everything coloured by it turns grey, including the hub's centre. A NaN
    // score that is marked as scored prints "--" in red.
    return scored ? needleColour (score) : labelGrey;
}

void HarmanGaugeComponent::drawDial (juce::Graphics& g) const
{
    const auto geometry = geometryOf (*this);
    const auto [cx, cy, r] = geometry;

    // A shadow disc reaching r + 8 and a rim ring at r + 6 surround the face.
    g.setColour (juce::Colour (0x8c000000));
    g.fillEllipse (geometry.disc (r + 8.0f));
    g.setColour (juce::Colour (0x9938383a));
    g.drawEllipse (geometry.disc (r + 6.0f), 1.5f);
    g.setColour (face);
    g.fillEllipse (geometry.disc (r));

    // Coloured scale.
    const float scaleRadius = 0.86f * r, scaleThickness = 0.14f * r;
    struct Zone { float from, to; juce::Colour colour; };
    // Each zone's arc is stroked with butt ends, so neighbouring zones meet at the boundary angle
    // without overlapping.
    for (const auto& zone : { Zone { 0.0f, 40.0f, red }, Zone { 40.0f, 70.0f, orange }, Zone { 70.0f, 100.0f, green } })
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, scaleRadius, scaleRadius, 0.0f, scoreAngle (zone.from), scoreAngle (zone.to), true);
        g.setColour (zone.colour.withAlpha (0.85f));
        g.strokePath (arc, juce::PathStrokeType (scaleThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Ticks and their numbers.
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    const float halfTick = 0.07f * r;
    // Six ticks at 0, 20 .. 100, each running from just inside the scale's band to 5 px beyond it.
    // The number is centred in a 32 by 16 box a further 8 px out.
    for (int v = 0; v <= 100; v += 20)
    {
        const float a = scoreAngle ((float) v);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawLine (juce::Line<float> (pointOnDial (cx, cy, scaleRadius - halfTick - 2.0f, a),
                                       pointOnDial (cx, cy, scaleRadius + halfTick + 5.0f, a)), 1.8f);
        const auto at = pointOnDial (cx, cy, scaleRadius + halfTick + 13.0f, a);
        g.setColour (labelGrey);
        g.drawText (juce::String (v), (int) at.x - 16, (int) at.y - 8, 32, 16, juce::Justification::centred, true);
    }
}

void HarmanGaugeComponent::drawNeedle (juce::Graphics& g) const
{
    const auto geometry = geometryOf (*this);
    const auto [cx, cy, r] = geometry;

    // Without a score no needle points anywhere.
    const auto colour = scoreColour();
    if (scored)
    {
        const float a = scoreAngle (score);
        juce::Path needle;
        // The tail starts 0.16 r behind the centre. The tip at 0.78 r stops short of the scale
        // band's inner edge at 0.79 r (0.86 r less half of 0.14 r).
        needle.startNewSubPath (pointOnDial (cx, cy, 0.16f * r, a + juce::MathConstants<float>::pi));
        needle.lineTo (pointOnDial (cx, cy, 0.78f * r, a));
        g.setColour (colour);
        g.strokePath (needle, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // The hub is drawn with or without a score: white, with a centre in the score's colour, or
    // grey.
    g.setColour (juce::Colours::white);
    g.fillEllipse (geometry.disc (7.0f));
    g.setColour (colour);
    g.fillEllipse (geometry.disc (3.5f));
}

void HarmanGaugeComponent::drawTexts (juce::Graphics& g, const juce::String& number, juce::Colour colour) const
{
    const auto [cx, cy, r] = geometryOf (*this);

    // Each glyph edged in the dial's colour, so the needle never hides the texts wherever it points.
    auto edgedText = [&g] (const juce::String& text, juce::Font font, juce::Rectangle<float> area, juce::Colour fill, float edge)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centred, 1);
        juce::Path path;
        glyphs.createPath (path);
        // The stroke is centred on the glyph outlines, so half its width edges outward in the
        // face's colour, made fully opaque; the fill then covers the inner half.
        g.setColour (face.withAlpha (1.0f));
        g.strokePath (path, juce::PathStrokeType (edge, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (fill);
        g.fillPath (path);
    };
    // The number sits in a band starting 0.12 r below the centre and the caption below it from
    // 0.56 r. The edges are never thinner than 2 px and 1.5 px on a small dial.
    edgedText (number, juce::Font (0.42f * r, juce::Font::bold), { cx - r, cy + 0.12f * r, 2.0f * r, 0.5f * r }, colour,
               std::max (2.0f, 0.08f * r));
    edgedText ("HARMAN SCORE", juce::Font (0.13f * r, juce::Font::plain), { cx - r, cy + 0.56f * r, 2.0f * r, 0.2f * r },
               labelGrey, std::max (1.5f, 0.04f * r));
}
