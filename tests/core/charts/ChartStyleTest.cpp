#include <gtest/gtest.h>

#include "core/charts/ChartStyle.h"

#include <algorithm>

// Slots that would overlap move apart as a run centred on where they want to be, inside the
// range, and keep their order; slots with room stay where they want to be.
TEST (ChartStyle, SpreadApartKeepsSlotsInOrderApartAndInsideTheRange)
{
    struct Case { const char* name; std::vector<float> wanted; float lo, hi; std::vector<float> tops; };
    const Case cases[] = {
        { "room for all", { 10.0f, 40.0f, 70.0f }, 0.0f, 200.0f, { 10.0f, 40.0f, 70.0f } },
        { "two on one place", { 50.0f, 50.0f }, 0.0f, 200.0f, { 44.0f, 56.0f } },
        { "eight on one place", std::vector<float> (8, 100.0f), 0.0f, 300.0f,
          { 58.0f, 70.0f, 82.0f, 94.0f, 106.0f, 118.0f, 130.0f, 142.0f } },
        { "against the top", { 0.0f, 2.0f, 4.0f }, 10.0f, 200.0f, { 10.0f, 22.0f, 34.0f } },
        { "against the bottom", { 195.0f, 190.0f }, 0.0f, 200.0f, { 188.0f, 176.0f } },
        { "a run reaching the next", { 50.0f, 50.0f, 65.0f }, 0.0f, 200.0f, { 43.0f, 55.0f, 67.0f } },
        { "order kept", { 90.0f, 30.0f, 60.0f }, 0.0f, 200.0f, { 90.0f, 30.0f, 60.0f } },
        { "no room: from the top", { 0.0f, 0.0f, 0.0f }, 0.0f, 20.0f, { 0.0f, 12.0f, 24.0f } },
    };
    for (const auto& c : cases)
    {
        const auto tops = ChartStyle::spreadApart (c.wanted, 12.0f, c.lo, c.hi);
        ASSERT_EQ (tops.size(), c.tops.size()) << c.name;
        for (size_t i = 0; i < tops.size(); ++i)
            EXPECT_NEAR (tops[i], c.tops[i], 1.0e-3f) << c.name << " slot " << i;
    }
    EXPECT_TRUE (ChartStyle::spreadApart ({}, 12.0f, 0.0f, 100.0f).empty());
}

// Axis labels centred on their grid lines: one past the chart's edge moves in until its text
// lies whole inside; one that would then touch a label kept before it is left out, the axis's
// two ends being kept first.
TEST (ChartStyle, KeptInsideMovesLabelsIntoTheAreaAndLeavesOutThoseThatWouldTouch)
{
    const juce::Font font (10.0f);
    const juce::Rectangle<float> area (0.0f, 0.0f, 300.0f, 40.0f);
    const auto at = [] (const char* text, float centre) { return ChartStyle::TextLabel { text, { centre - 14.0f, 20.0f, 28.0f, 14.0f } }; };

    const auto kept = ChartStyle::keptInside (font, { at ("20", 2.0f), at ("1K", 150.0f), at ("16K", 286.0f), at ("20K", 298.0f) }, area, 2.0f);
    ASSERT_EQ (kept.size(), 3u);
    EXPECT_EQ (kept[0].text, "20");
    EXPECT_EQ (kept[1].text, "1K");
    EXPECT_EQ (kept[2].text, "20K");   // the end, whole; "16K" beside it left out
    for (const auto& label : kept)
    {
        const auto ink = ChartStyle::textInk (font, label);
        EXPECT_TRUE (area.contains (ink)) << label.text << " at " << ink.toString();
    }
    EXPECT_EQ (kept[1].box, at ("1K", 150.0f).box);   // a label inside stays where it was

    // With room beside the end, nothing is left out.
    EXPECT_EQ (ChartStyle::keptInside (font, { at ("8K", 200.0f), at ("16K", 250.0f), at ("20K", 298.0f) }, area, 2.0f).size(), 3u);
    EXPECT_TRUE (ChartStyle::keptInside (font, {}, area, 2.0f).empty());
}
