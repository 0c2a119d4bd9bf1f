#pragma once

#include "panels/response/EQRecommendation.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The band list of the EQ proposal screen: a header and one row per band (bandRowText), in
    a rounded box, boosts green and cuts red. Rows close up to fit the box down to a height
    that still reads; a longer list scrolls. Hidden without bands. */
class EQBandList : public juce::Component,
                   private juce::ListBoxModel
{
public:
    EQBandList();
    ~EQBandList() override;

    /** The bands to list, ascending in frequency, shown from the first; none hides the list. */
    void setBands (std::vector<EQBand> bands);
    const std::vector<EQBand>& getBands() const noexcept { return bands; }

    /** The rows as laid out (their height, the scroll bar). */
    const juce::ListBox& getRows() const noexcept { return rows; }
    juce::ListBox& getRows() noexcept { return rows; }

    static constexpr int fullRowHeight = 16, leastRowHeight = 12;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    /** The row height that shows every band in the rows' height, within the limits above. */
    void fitRows();

    std::vector<EQBand> bands;
    juce::ListBox rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQBandList)
};
