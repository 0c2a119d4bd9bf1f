/*
 * Checks DelaysToEnter, which turns measured arrival times into the delay each row needs to line
 * up with the latest comparable arrival. Rows it cannot compare get a mark, and every row gets its
 * display text. The table-driven test builds each case's arrivals and constructs DelaysToEnter
 * once. It then checks the latest row chosen, and each row's mark, rounded and exact delay, text
 * and lookup by id. Separate tests pin the hundredth rounding of number() and the notes that list
 * the marked rows.
 */
#include <gtest/gtest.h>

#include "session/DelaysToEnter.h"

namespace
{
using Latency = TimeAlignmentRecord::Latency;
using Mark = DelaysToEnter::Mark;
// Output value for a row played on every output; such rows get Mark::allOutputs.
constexpr int all = TimeAlignmentRecord::allOutputs;

juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

// The id is the lowercased name, so names within a case must differ case-insensitively for
// find(id) to tell rows apart; output defaults to 0 and the basis to loopback.
DelaysToEnter::Arrival arrival (const char* name, float ms, int output = 0, Latency latency = Latency::loopback)
{
    return { juce::String (name).toLowerCase(), name, ms, output, latency };
}

struct Expected
{
    const char* name;
    Mark mark;
    double ms;          // the delay to enter as shown, 0.01 ms
    const char* text;
};

struct Case
{
    const char* what;
    std::vector<DelaysToEnter::Arrival> arrivals;
    const char* latest;  // nullptr: no row can be entered
    // One entry per arrival, in arrival order, since rows are compared by index.
    std::vector<Expected> rows;
};
} // namespace

// Which rows can be entered, the delay each gets and its text, for record sets that once read
// differently on different screens.
TEST (DelaysToEnterTest, EachRowsDelayMarkAndText)
{
    // In the first case Sub arrives last at 7.875 ms, so Centre needs 7.875 - 3.25 = 4.625 ms,
    // shown as 4.63. In the third, A's 0.004 ms rounds to 0.00 and reads like the latest row,
    // while C's 0.006 ms reads 0.01.
    const std::vector<Case> cases {
        { "an exact half reads rounded away from zero",
          { arrival ("Centre", 3.25f), arrival ("Sub", 7.875f) }, "Sub",
          { { "Centre", Mark::none, 4.63, "+4.63 ms" }, { "Sub", Mark::none, 0.0, "기준 (0)" } } },
        { "a delay under a tenth of a millisecond stays",
          { arrival ("Tweeter", 3.263f), arrival ("Mid", 3.35f) }, "Mid",
          { { "Tweeter", Mark::none, 0.09, "+0.09 ms" }, { "Mid", Mark::none, 0.0, "기준 (0)" } } },
        { "under half a hundredth reads as the latest",
          { arrival ("A", 3.496f), arrival ("B", 3.5f), arrival ("C", 3.494f) }, "B",
          { { "A", Mark::none, 0.0, "기준 (0)" }, { "B", Mark::none, 0.0, "기준 (0)" }, { "C", Mark::none, 0.01, "+0.01 ms" } } },
        { "a row on another basis neither gets a delay nor moves the others'",
          { arrival ("FL", 2.48f), arrival ("FR", 9.0f, 2, Latency::driver), arrival ("Sub", 5.1f) }, "Sub",
          { { "FL", Mark::none, 2.62, "+2.62 ms" }, { "FR", Mark::otherBasis, 0.0, "비교 불가 *" }, { "Sub", Mark::none, 0.0, "기준 (0)" } } },
        { "a row on all outputs neither gets a delay nor moves the others'",
          { arrival ("FL", 2.0f), arrival ("FR", 3.25f, all), arrival ("Mid", 2.5f) }, "Mid",
          { { "FL", Mark::none, 0.5, "+0.50 ms" }, { "FR", Mark::allOutputs, 0.0, "비교 불가 (All)" }, { "Mid", Mark::none, 0.0, "기준 (0)" } } },
        { "rows on all outputs do not choose the basis",
          { arrival ("A", 1.0f, all, Latency::driver), arrival ("B", 1.5f, all, Latency::driver), arrival ("C", 2.0f), arrival ("D", 1.0f) }, "C",
          { { "A", Mark::allOutputs, 0.0, "비교 불가 (All)" }, { "B", Mark::allOutputs, 0.0, "비교 불가 (All)" },
            { "C", Mark::none, 0.0, "기준 (0)" }, { "D", Mark::none, 1.0, "+1.00 ms" } } },
        { "nothing to enter when every row played on all outputs",
          { arrival ("A", 1.0f, all), arrival ("B", 2.0f, all) }, nullptr,
          { { "A", Mark::allOutputs, 0.0, "비교 불가 (All)" }, { "B", Mark::allOutputs, 0.0, "비교 불가 (All)" } } },
        { "an older file's rows (output and basis not kept) are entered",
          { arrival ("A", 1.0f, TimeAlignmentRecord::unknownOutput, Latency::unknown),
            arrival ("B", 1.5f, TimeAlignmentRecord::unknownOutput, Latency::unknown) }, "B",
          { { "A", Mark::none, 0.5, "+0.50 ms" }, { "B", Mark::none, 0.0, "기준 (0)" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const DelaysToEnter delays (c.arrivals);
        // The loop below indexes rows() by the expected count, so a size mismatch must stop the
        // case.
        ASSERT_EQ (delays.rows().size(), c.rows.size());
        if (c.latest == nullptr)
        {
            EXPECT_EQ (delays.latest(), nullptr);
        }
        else
        {
            // Stops the case before latest() is dereferenced when it is null.
            ASSERT_NE (delays.latest(), nullptr);
            EXPECT_EQ (delays.latest()->name, c.latest);
        }
        for (size_t i = 0; i < c.rows.size(); ++i)
        {
            const auto& row = delays.rows()[i];
            const auto& want = c.rows[i];
            EXPECT_EQ (row.name, want.name);
            EXPECT_EQ (row.mark, want.mark) << want.name;
            // A row is enterable exactly when it carries no mark.
            EXPECT_EQ (row.enterable(), want.mark == Mark::none) << want.name;
            // ms holds the rounded delay; exactMs holds the unrounded one and is only required
            // never to be negative.
            EXPECT_NEAR (row.ms, want.ms, 1e-9) << want.name;
            EXPECT_GE (row.exactMs, 0.0) << want.name;
            EXPECT_EQ (DelaysToEnter::text (row), u (want.text)) << want.name;
            // find must return the very row held in rows(), compared by address.
            EXPECT_EQ (delays.find (row.id), &row);
        }
    }
}

TEST (DelaysToEnterTest, RoundingIsHalfAwayFromZeroToAHundredth)
{
    // 4.625 is exact in binary, so this pins half away from zero rather than half to even, which
    // would give 4.62.
    EXPECT_EQ (DelaysToEnter::number (4.625), "4.63");
    EXPECT_EQ (DelaysToEnter::number (0.125), "0.13");
    // A delay under a tenth keeps two decimals instead of being dropped.
    EXPECT_EQ (DelaysToEnter::number (0.087), "0.09");
    EXPECT_EQ (DelaysToEnter::number (0.004), "0.00");
    EXPECT_EQ (DelaysToEnter::number (0.0), "0.00");
}

TEST (DelaysToEnterTest, NotesNameTheMarkedRowsUnderATable)
{
    // Centre at 3.0 and Sub at 4.0 are the only comparable rows, so Sub is latest and Centre's 1.0
    // ms is the largest delay. The tweeters at 3.25 and Rear at 3.5 are marked and left out.
    const DelaysToEnter delays (std::vector<DelaysToEnter::Arrival> {
        arrival ("FL Tweeter", 3.25f, all), arrival ("FR Tweeter", 3.25f, all), arrival ("Centre", 3.0f),
        arrival ("Sub", 4.0f), arrival ("Rear", 3.5f, 6, Latency::driver) });
    // Marked names come back in arrival order.
    EXPECT_EQ (delays.namesMarked (Mark::allOutputs), juce::StringArray ({ "FL Tweeter", "FR Tweeter" }));
    EXPECT_EQ (delays.namesMarked (Mark::otherBasis), juce::StringArray ({ "Rear" }));
    // Each note starts with the same tag that its marked rows show in their text.
    EXPECT_TRUE (delays.allOutputsNote().startsWith ("(All) ")) << delays.allOutputsNote();
    EXPECT_TRUE (delays.allOutputsNote().contains ("FL Tweeter, FR Tweeter")) << delays.allOutputsNote();
    EXPECT_TRUE (delays.otherBasisNote().startsWith ("* ")) << delays.otherBasisNote();
    EXPECT_TRUE (delays.otherBasisNote().contains ("Rear")) << delays.otherBasisNote();
    EXPECT_DOUBLE_EQ (delays.largestMs(), 1.0);

    // With no marked rows both notes are empty, so a caller can skip them.
    const DelaysToEnter plain (std::vector<DelaysToEnter::Arrival> { arrival ("A", 1.0f), arrival ("B", 2.0f) });
    EXPECT_TRUE (plain.allOutputsNote().isEmpty());
    EXPECT_TRUE (plain.otherBasisNote().isEmpty());
}
