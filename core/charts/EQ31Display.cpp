/*
 * Lays out one column per band between two side margins, maps gains to y on a symmetric ±maxDb
 * scale, and turns presses, drags, wheel turns and double-clicks into gain edits. Every mouse edit
 * goes through store, which limits the gain, repaints and calls onChange; setGains and resetGains
 * change gains without calling onChange. paint samples the curve one pixel column at a time
 * through curveDbAtX, fills it toward 0 dB and adds a dot and labels per band. A drag relies on
 * mouseDown having recorded the band, start y and start gain first.
 */
#include "core/charts/EQ31Display.h"

#include "core/LevelHelpers.h"
#include "core/NumberText.h"
#include "core/charts/ChartStyle.h"

#include <cmath>

namespace
{
// Pixels kept free on each side of the band area; the `- 104` below takes both margins off the
// width.
constexpr float sideMargin = 52.0f;
}

// A negative band count becomes 0, which the layout helpers and paint treat as having no bands.
EQ31Display::EQ31Display (int numBands, float maxGainDb)
    : bandCount (juce::jmax (0, numBands)),
      maxDb (maxGainDb),
      centres (bandCentreFrequencies (juce::jmax (0, numBands)))
{
    gains.assign ((size_t) bandCount, 0.0f);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

EQ31Display::~EQ31Display() = default;

void EQ31Display::setGains (const std::vector<float>& newGains)
{
    // A vector of any other length is dropped whole, so gains keeps exactly bandCount entries,
    // which store and paint index without checks.
    if ((int) newGains.size() != bandCount)
        return;

    gains = newGains;
    repaint();
}

void EQ31Display::resetGains()
{
    std::fill (gains.begin(), gains.end(), 0.0f);
    repaint();
}

//==============================================================================
float EQ31Display::xForBand (int band) const noexcept
{
    if (bandCount <= 0)
        return sideMargin;

    // With width 414 and 31 bands the area is 310 px and each column 10 px, so band 0 sits at 52 +
    // 0.5 * 10 = 57 and band 30 at 357.
    return sideMargin + ((float) band + 0.5f) * (float) (getWidth() - 104) / (float) bandCount;
}

int EQ31Display::bandAtX (int x) const noexcept
{
    if (bandCount <= 0)
        return -1;

    const auto areaWidth = (float) (getWidth() - 104);

    // No band area: every press lands on the first band rather than dividing by zero.
    if (areaWidth <= 0.0f)
        return 0;

    // x = 57 gives 5 / 310 * 31 = 0.5, band 0. The inner limit keeps the float in int range before
    // conversion, and the outer one maps presses beside the area to the first or last band.
    const auto position = ((float) x - sideMargin) / areaWidth * (float) bandCount;
    return juce::jlimit (0, bandCount - 1, (int) juce::jlimit (-1.0f, (float) bandCount, position));
}

float EQ31Display::yForGain (float gainDb) const noexcept
{
    // Height 224 and maxDb 12 put +12 dB at y 12, 0 dB at 112 and -12 dB at 212; paint checks
    // maxDb is above 0 before using this.
    return 12.0f + (maxDb - gainDb) / (2.0f * maxDb) * (float) (getHeight() - 24);
}

juce::String EQ31Display::bandLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);

    const auto khz = hz / 1000.0f;

    if (hz < 10000.0f)
        return formatDecimals (khz, 1) + "k";

    // Shortest form: 10k, 12.5k, 16k.
    return (khz == std::floor (khz) ? juce::String ((int) khz) : juce::String (khz)) + "k";
}

juce::String EQ31Display::gridLabel (float gainDb)
{
    // The cast truncates toward zero, so -7.5 dB reads "-7dB".
    return juce::String ((int) gainDb) + "dB";
}

juce::String EQ31Display::gainLabel (float gainDb)
{
    return formatDecimals (gainDb, 1);
}

float EQ31Display::frequencyAtX (float x) const noexcept
{
    const auto areaWidth = (float) (getWidth() - 104);
    if (bandCount <= 0 || areaWidth <= 0.0f)
        return centres.empty() ? 0.0f : centres.front();
    // A fractional band index, k at band k's column centre, matching xForBand.
    return frequencyAtIndex (centres, (x - sideMargin) / areaWidth * (float) bandCount - 0.5f);
}

float EQ31Display::curveDbAtX (float x) const noexcept
{
    return smoothCurveDb (centres, gains, frequencyAtX (x));
}

//==============================================================================
void EQ31Display::store (int band, float gainDb)
{
    // band must be 0..bandCount-1; every caller passes only a bandAtX result of 0 or more.
    // onChange gets the limited value.
    gains[(size_t) band] = juce::jlimit (-maxDb, maxDb, gainDb);
    repaint();

    if (onChange)
        onChange (band, gains[(size_t) band]);
}

void EQ31Display::mouseDown (const juce::MouseEvent& e)
{
    // The drag works from these start values, not the previous event, so moving back restores the
    // start gain.
    dragBand = bandAtX (e.x);
    dragStartY = (float) e.y;
    dragStartGain = dragBand >= 0 ? gains[(size_t) dragBand] : 0.0f;
}

void EQ31Display::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0 || getHeight() <= 0)
        return;

    // Moving the full component height spans 2 * maxDb: height 224, maxDb 12, 56 px upward adds 56
    // / 224 * 24 = 6 dB before store limits it.
    store (dragBand, dragStartGain + (dragStartY - (float) e.y) / (float) getHeight() * 2.0f * maxDb);
}

void EQ31Display::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto band = bandAtX (e.x);

    if (band >= 0)
        store (band, 0.0f);
}

void EQ31Display::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto band = bandAtX (e.x);

    if (band >= 0)
        store (band, gains[(size_t) band] + 0.5f * wheel.deltaY);
}

//==============================================================================
void EQ31Display::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (ChartStyle::plotFill);

    // Without a band area or a scale there is nothing to place.
    if (bandCount <= 0 || getWidth() <= 104 || getHeight() <= 24 || ! (maxDb > 0.0f))
    {
        g.setColour (ChartStyle::plotOutline);
        g.drawRect (getLocalBounds(), 1);
        return;
    }

    const auto zeroY = (float) (int) yForGain (0.0f);
    g.setColour (juce::Colour (0x40ffffffu));
    g.fillRect (0.0f, zeroY, w, 1.0f);

    g.setFont (juce::Font (8.5f, juce::Font::plain));

    for (const auto gridDb : { -maxDb / 2.0f, -maxDb, maxDb / 2.0f, maxDb })
    {
        const auto y = yForGain (gridDb);
        g.setColour (juce::Colour (0x18ffffffu));
        g.fillRect (0.0f, (float) (int) y, w, 1.0f);
        g.setColour (ChartStyle::dimText);
        g.drawText (gridLabel (gridDb), juce::Rectangle<float> (2.0f, y - 8.0f, 30.0f, 16.0f),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (0x0dffffffu));

    for (int i = 0; i < bandCount; ++i)
        g.fillRect ((float) (int) xForBand (i), 0.0f, 1.0f, h);

    std::vector<juce::Point<float>> points;

    // bandCount is above 0 here, so points is never empty and front and back below are valid.
    for (int i = 0; i < bandCount; ++i)
        points.push_back ({ xForBand (i), yForGain (gains[(size_t) i]) });

    // The curve itself, column by column, so what is drawn is what smoothCurveDb gives.
    juce::Path curve;
    curve.startNewSubPath (points.front());
    // One point per pixel column strictly between the first and last column centres; with a single
    // band the loop does not run.
    for (auto x = std::floor (points.front().x) + 1.0f; x < points.back().x; x += 1.0f)
        curve.lineTo (x, yForGain (curveDbAtX (x)));
    curve.lineTo (points.back());

    auto area = curve;
    // Closing the area along the 0 dB line makes the fill lie above 0 dB for boosts and below it
    // for cuts.
    area.lineTo (points.back().x, yForGain (0.0f));
    area.lineTo (points.front().x, yForGain (0.0f));
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient (ChartStyle::accent.withAlpha (0.25f), 0.0f, 0.0f,
                                             ChartStyle::accent.withAlpha (0.05f), 0.0f, h, false));
    g.fillPath (area);

    g.setColour (ChartStyle::accent);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Over 40 bands the columns narrow: smaller dots, labels on every second band only, and no
    // gain labels.
    const auto many = bandCount > 40;
    const auto radius = many ? 3.5f : 5.0f;

    for (int i = 0; i < bandCount; ++i)
    {
        const auto p = points[(size_t) i];
        g.setColour (ChartStyle::accent);
        g.fillEllipse (p.x - radius, p.y - radius, radius * 2.0f, radius * 2.0f);
        g.setColour (ChartStyle::plotFill);
        const auto inner = radius * 0.6f;
        g.fillEllipse (p.x - inner, p.y - inner, inner * 2.0f, inner * 2.0f);

        const auto x = (float) (int) p.x, y = (float) (int) p.y;

        if (! many || i % 2 == 0)
        {
            g.setColour (ChartStyle::dimText);
            g.setFont (juce::Font (7.5f, juce::Font::plain));
            g.drawText (bandLabel (centres[(size_t) i]), juce::Rectangle<float> (x - 14.0f, h - 14.0f, 28.0f, 12.0f),
                        juce::Justification::centred, true);
        }

        const auto gain = gains[(size_t) i];

        // Gains within 0.1 dB of zero get no label; the rest are coloured by sign.
        if (! many && std::abs (gain) > 0.1f)
        {
            g.setColour (juce::Colour (gain > 0.0f ? 0xff30d158u : 0xffff453au));
            g.setFont (juce::Font (8.0f, juce::Font::plain));
            g.drawText (gainLabel (gain), juce::Rectangle<float> (x - 16.0f, y - 18.0f, 32.0f, 14.0f),
                        juce::Justification::centred, true);
        }
    }

    g.setColour (ChartStyle::plotOutline);
    g.drawRect (getLocalBounds(), 1);
}
