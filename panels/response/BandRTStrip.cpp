/*
 * Draws the octave-band T20 strip. Below a title, each band gets a column holding its value or the
 * reason it is missing, a bar scaled against the longest valid T20, and the band's centre label.
 * bands is set from outside and repainted by the caller. An empty list shows a prompt instead of
 * columns. limitText also supplies the reasons in the acoustics panel's figure texts.
 */
#include "panels/response/BandRTStrip.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>

juce::String BandRTStrip::bandLabel (float centreHz)
{
    // Whole kHz from 1000 Hz up, truncated: 1000 gives "1k", 4000 gives "4k", and 500 stays "500".
    if (centreHz >= 1000.0f)
        return juce::String ((int) (centreHz / 1000.0f)) + "k";
    return juce::String ((int) centreHz);
}

juce::String BandRTStrip::limitText (DecayLimit limit)
{
    switch (limit)
    {
        case DecayLimit::frame: return "raise Power";
        case DecayLimit::noise: return "too much noise";
        case DecayLimit::none:  break;
    }
    // Empty for DecayLimit::none, which callers turn into "--" or "-".
    return {};
}

juce::Colour BandRTStrip::barColour (float seconds)
{
    // Three colours split at 0.35 s and 0.6 s; 0.5 s, for example, takes the middle one.
    return juce::Colour (seconds < 0.35f ? 0xff30d158u : seconds < 0.6f ? 0xffff9f0au : 0xffff453au);
}

void BandRTStrip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214));
    // 6 px margins on every side; W and H never go negative on a tiny strip.
    const int W = std::max (0, getWidth() - 12);
    const int H = std::max (0, getHeight() - 12);
    const int titleH = std::min (H, 15);

    g.setColour (ChartStyle::secondaryText);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("옥타브 밴드별 T20 (초)"), 6, 6, W, titleH, juce::Justification::centredLeft);

    const int y0 = 6 + titleH;
    const int A = H - titleH;
    if (bands.empty())
    {
        g.setColour (ChartStyle::dimText);
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 ("측정을 시작하면 밴드별 잔향시간이 표시됩니다."), 6, y0, W, A,
                    juce::Justification::centred);
        return;
    }

    // A scale floor of 0.1 s keeps the division finite when every valid T20 is tiny or none is
    // valid.
    float maxT = 0.1f;
    for (const auto& b : bands)
        if (b.t20Valid)
            maxT = std::max (maxT, b.t20Ms / 1000.0f);

    // From the top: title, value row l, bars, then band label row v. Example: height 80 gives H
    // 68, titleH 15, A 53, v 13, r 40, l 13 and barArea 27.
    const float c = (float) W / (float) bands.size();
    const int v = std::min (A, 13);
    const int r = A - v;
    const int l = std::min (r, 13);
    const int barArea = r - l;

    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        const float x = 6.0f + (float) i * c;
        // Three px narrower than its column, leaving a gap between bars.
        const float boxW = c - 3.0f;
        const auto valueBox = juce::Rectangle<float> (x, (float) y0, boxW, (float) l).toNearestInt();

        if (band.t20Valid)
        {
            const float T = band.t20Ms / 1000.0f;
            // At least 2 px tall so that a short decay still shows; T = maxT / 2 with barArea 27
            // gives 13.5 px.
            const float barH = std::max ((float) barArea * juce::jlimit (0.0f, 1.0f, T / maxT), 2.0f);
            g.setColour (barColour (T));
            g.fillRoundedRectangle (x, (float) (y0 + r) - barH, boxW, barH, 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.drawText (juce::String (T, 2), valueBox, juce::Justification::centred);
        }
        else
        {
            const auto why = limitText (band.t20Limit);
            // A band with no limit text shows a dim "-"; one with a reason shows it in a smaller
            // font fitted to the box.
            g.setColour (why.isEmpty() ? ChartStyle::dimText : juce::Colour (0xffff9f0a));
            g.setFont (juce::Font (why.isEmpty() ? 10.5f : 9.5f, juce::Font::plain));
            g.drawFittedText (why.isEmpty() ? juce::String ("-") : why, valueBox, juce::Justification::centred, 1, 0.6f);
        }

        g.setColour (ChartStyle::dimText);
        g.setFont (juce::Font (9.5f, juce::Font::plain));
        g.drawText (bandLabel (band.centreHz),
                    juce::Rectangle<float> (x, (float) (y0 + A - v), boxW, (float) v).toNearestInt(),
                    juce::Justification::centred);
    }
}
