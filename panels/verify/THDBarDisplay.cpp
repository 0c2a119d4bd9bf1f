/*
 * Draws a bar chart of harmonic or intermodulation levels. setData replaces the rows, total and
 * labels, then repaints. paint splits the height into a title band, a chart band and a label band,
 * and draws one coloured bar per row with its order label below and its percentage above. The
 * total goes in the title band. With no rows it shows only a prompt.
 */
#include "panels/verify/THDBarDisplay.h"

#include "core/NumberText.h"

void THDBarDisplay::setData (const std::vector<HarmonicRow>& newRows, float newTotal, const juce::String& newTotalLabel,
                             const juce::String& newRowPrefix)
{
    rows = newRows;
    total = newTotal;
    totalLabel = newTotalLabel;
    rowPrefix = newRowPrefix;
    repaint();
}

juce::Colour THDBarDisplay::barColour (int index)
{
    static const juce::uint32 colours[] = { 0xff4fc3f7, 0xfff59e0b, 0xffa78bfa, 0xff6bcb77, 0xfff87171,
                                            0xff60a5fa, 0xff34d399, 0xfffbbf24, 0xffe879f9 };
    // The double modulo wraps any index, negatives included, into 0 to 8. For example, -1 gives 8
    // and 10 gives 1.
    return juce::Colour (colours[((index % 9) + 9) % 9]);
}

void THDBarDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff121214));

    if (rows.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawFittedText (juce::String ("Press Start to measure ") + (totalLabel == "IMD" ? "intermodulation products" : "harmonics"),
                          getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    const float W = (float) std::max (0, w - 16);
    const float H = (float) std::max (0, h - 16);
    // The title band takes up to 24 px, then the labels up to 16 px, and the chart gets the rest.
    // On short components the chart shrinks to zero first.
    const float t = std::min (24.0f, H);
    const float s = std::min (16.0f, H - t);
    const float c = H - t - s;
    const float chartTop = 8.0f + t;
    const float base = 8.0f + t + c;
    const int n = (int) rows.size();
    // A bar is 65 % of the spacing between bar centres.
    const float barWidth = W / (float) (n + 1) * 0.65f;

    for (int i = 0; i < n; ++i)
    {
        const auto& row = rows[(size_t) i];
        // Bar i is centred at (i+1)/(n+1) of the width. With n 3 and W 300 that gives 75, 150 and
        // 225, each plus the 8 px margin.
        const float centre = (float) ((i + 1) * (int) W) / (float) (n + 1) + 8.0f;
        const float L = juce::jlimit (-80.0f, 0.0f, row.levelDb);
        // The level is clamped to -80 to 0 dB and mapped linearly. For example, -40 dB with c 100
        // gives 100 * 40/80 * 0.85 = 42.5 px.
        const float barHeight = std::max (2.0f, c * (L + 80.0f) / 80.0f * 0.85f);
        const auto colour = barColour (i);

        g.setColour (colour);
        g.fillRect (centre - barWidth / 2.0f, base - barHeight, barWidth, barHeight);

        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (9.0f));
        g.drawText (rowPrefix + juce::String (row.order), (int) (centre - 16.0f), (int) base, 32, (int) s,
                    juce::Justification::centred);

        g.setColour (colour);
        g.setFont (juce::Font (7.5f));
        // The percentage sits 12 px above the bar but never above the chart band's top.
        const int top = std::max ((int) chartTop, (int) (base - barHeight) - 12);
        g.drawText (formatDecimals (row.percent, 2) + "%", (int) (centre - 18.0f), top, 36, 12, juce::Justification::centred);
    }

    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (totalLabel + " = " + formatDecimals (total, 3) + "%", 12, 8, 240, (int) t, juce::Justification::centredLeft);

    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (1, 1, std::max (0, w - 2), std::max (0, h - 2), 1);
}
