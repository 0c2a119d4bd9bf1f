/*
 * Draws a decay map in which each slice is a row and each pair of adjacent frequencies is a cell,
 * coloured by the slice's level. Frequency labels go under the plot and time labels to its left.
 * setData and showNoSignal replace the stored state and repaint. paint reads slices, frequencies,
 * stepMs and noSignal. With no slices it shows noSignalText or emptyText instead of the map.
 */
#include "panels/response/WaterfallDisplay.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>
#include <cmath>

void WaterfallDisplay::setData (const std::vector<std::vector<float>>& newSlices, const std::vector<float>& newFrequencies,
                                float newStepMs)
{
    slices = newSlices;
    frequencies = newFrequencies;
    stepMs = newStepMs;
    noSignal = false;
    repaint();
}

void WaterfallDisplay::showNoSignal()
{
    slices.clear();
    frequencies.clear();
    noSignal = true;
    repaint();
}

juce::Colour WaterfallDisplay::colourFor (float u)
{
    // Each channel is a cubic in u scaled to 0..255 and clamped. Worked through: u = 0 gives about
    // (68, 1, 83), and u = 1 gives about (69, 243, 127).
    auto channel = [u] (double c0, double c1, double c2, double c3)
    {
        const double v = 255.0 * (c0 + c1 * u + c2 * u * u + c3 * u * u * u);
        return (juce::uint8) juce::jlimit (0.0, 255.0, v);
    };
    return juce::Colour (channel (0.267, 0.004, 1.22, -1.22), channel (0.005, 1.398, -0.725, 0.277),
                         channel (0.329, 1.747, -3.534, 1.958));
}

void WaterfallDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214));
    const int w = getWidth(), h = getHeight();
    // The plot keeps 36 px below for the frequency labels and 100 px of width, 50 of it on the
    // left for time labels; both sizes are clamped at 0.
    const int pH = std::max (0, h - 36);
    const int pW = std::max (0, w - 100);

    if (slices.empty())
    {
        g.setColour (ChartStyle::dimText);
        g.drawText (noSignal ? noSignalText : emptyText, getLocalBounds(), juce::Justification::centred);
        g.setColour (ChartStyle::plotOutline);
        g.drawRect (juce::Rectangle<int> (1, 1, w - 2, h - 2), 1);
        return;
    }

    const int S = (int) slices.size();
    const int F = (int) frequencies.size();
    const float rowH = (float) pH / (float) S;
    // There are F - 1 cells per row, each spanning frequency j to j + 1, so a single frequency
    // draws no cells.
    const float colW = F > 1 ? (float) pW / (float) (F - 1) : 0.0f;
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < F - 1; ++j)
        {
            // A slice shorter than the frequency list reads as -60 dB, the bottom of the scale.
            // Levels map as u = (dB + 60) / 60, so -30 dB gives 0.5.
            const float value = j < (int) slices[(size_t) i].size() ? slices[(size_t) i][(size_t) j] : -60.0f;
            g.setColour (colourFor (juce::jlimit (0.0f, 1.0f, (value + 60.0f) / 60.0f)));
            // The extra pixel on each side closes gaps between fractional cell edges.
            g.fillRect (50.0f + (float) j * colW, 8.0f + (float) i * rowH, colW + 1.0f, rowH + 1.0f);
        }

    g.setColour (ChartStyle::dimText);
    g.setFont (juce::Font (8.5f, juce::Font::plain));
    if (F > 1 && frequencies.front() > 0.0f && frequencies.back() > frequencies.front())
        for (const float f : { 100.0f, 500.0f, 1000.0f, 5000.0f, 10000.0f })
        {
            // Labels are placed on a log axis. With 20 Hz to 20 kHz, 1 kHz lands at 50 + pW/2.
            const float x = 50.0f + (float) pW * std::log10 (f / frequencies.front())
                                        / std::log10 (frequencies.back() / frequencies.front());
            const auto text = f >= 1000.0f ? juce::String ((int) (f / 1000.0f)) + "k" : juce::String ((int) f);
            g.drawText (text, (int) ChartStyle::clampPixel (x) - 14, pH + 10, 28, 14, juce::Justification::centred);
        }

    // This gives about eight time labels. For example, 40 slices at 10 ms label every 5th row:
    // 0ms, 50ms, 100ms and so on.
    const int every = std::max (1, S / 8);
    for (int row = 0; row < S; row += every)
    {
        const int y = (int) (8.0f + (float) row * rowH);
        g.drawText (juce::String ((double) row * stepMs, 0) + "ms", 2, y - 7, 46, 14, juce::Justification::centredRight);
    }

    g.setColour (ChartStyle::plotOutline);
    g.drawRect (juce::Rectangle<int> (50, 8, pW, pH), 1);
}
