/*
 * Shows the proposal's bands in a rounded box: a header over a separator line, then a ListBox with
 * one row per band, green for a boost and red otherwise. The component is its own list model.
 * setBands replaces the bands, hides the component when there are none, and resets selection and
 * scroll. fitRows shares the list's height among the rows, between leastRowHeight and
 * fullRowHeight. It runs both on new bands and on resize.
 */
#include "panels/response/EQBandList.h"

#include "core/charts/ChartStyle.h"

#include <algorithm>

namespace
{
constexpr int headerTop = 8, headerHeight = 16, separatorY = 26, rowsTop = 30, inset = 6;
} // namespace

EQBandList::EQBandList()
{
    // Stays hidden until setBands gets a non-empty list.
    setVisible (false);
    rows.setModel (this);
    rows.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    rows.setRowHeight (fullRowHeight);
    addAndMakeVisible (rows);
}

EQBandList::~EQBandList()
{
    // Cleared so the list never calls back into this component once it is gone.
    rows.setModel (nullptr);
}

void EQBandList::setBands (std::vector<EQBand> newBands)
{
    bands = std::move (newBands);
    setVisible (! bands.empty());
    fitRows();
    rows.updateContent();
    rows.deselectAllRows();
    rows.scrollToEnsureRowIsOnscreen (0);
    repaint();
}

void EQBandList::fitRows()
{
    // At least 1, so an empty list does not divide by zero. For example, 120 px for 4 bands gives
    // 30 px, then limited to the range.
    const int n = std::max (1, (int) bands.size());
    rows.setRowHeight (juce::jlimit (leastRowHeight, fullRowHeight, rows.getHeight() / n));
}

int EQBandList::getNumRows()
{
    return (int) bands.size();
}

void EQBandList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // Rows outside the bands are left blank.
    if (row < 0 || row >= (int) bands.size())
        return;
    const auto& b = bands[(size_t) row];
    g.setFont (ChartStyle::monoFont (9.5f));
    // A gain of exactly 0 is shown red.
    g.setColour (juce::Colour (b.gainDb > 0.0f ? 0xff30d158 : 0xffff453a));
    g.drawText (EQRecommendation::bandRowText (b), 0, 0, width, height, juce::Justification::centredLeft, true);
}

void EQBandList::paint (juce::Graphics& g)
{
    if (bands.empty())
        return;
    const auto box = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (box, 16.0f);

    g.setFont (ChartStyle::monoFont (9.5f));
    g.setColour (juce::Colour (0xff6e6e76));
    g.drawText (EQRecommendation::bandListHeader(), inset, headerTop, getWidth() - inset - 2, headerHeight,
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0x9938383a));
    g.fillRect (0.0f, (float) separatorY, box.getWidth(), 1.0f);
}

void EQBandList::resized()
{
    // Below the header, clear of the box's rounded bottom corners.
    rows.setBounds (getLocalBounds().withTrimmedTop (rowsTop).withTrimmedLeft (inset).withTrimmedRight (4).withTrimmedBottom (8));
    // Row heights follow the list's new height.
    fitRows();
}
