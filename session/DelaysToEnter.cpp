/*
 * Builds the delay table from time-alignment records: records become arrivals, the timing basis
 * shared by rows measured on their own outputs is chosen, each row is marked enterable or not, and
 * each enterable row's delay is the latest enterable arrival less its own, rounded to 0.01 ms. The
 * static helpers format those figures and marks for tables, and the two notes name the marked rows
 * for the sentence under a table.
 */
#include "session/DelaysToEnter.h"

#include "core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

// One Arrival per record, in the records' order, so both constructors build the same table.
std::vector<DelaysToEnter::Arrival> arrivalsOf (const std::vector<TimeAlignmentRecord>& records)
{
    std::vector<DelaysToEnter::Arrival> arrivals;
    arrivals.reserve (records.size());
    for (const auto& r : records)
        arrivals.push_back ({ r.id, r.name, r.delayMs, r.outputIndex, r.latency });
    return arrivals;
}
} // namespace

DelaysToEnter::DelaysToEnter (const std::vector<TimeAlignmentRecord>& records)
    : DelaysToEnter (arrivalsOf (records))
{
}

DelaysToEnter::DelaysToEnter (const std::vector<Arrival>& arrivals)
{
    // The basis is the one most rows that could be entered share: a mixture of every output
    // says nothing of which basis the speakers' own arrivals are on.
    std::vector<Latency> bases;
    // Rows measured on all outputs are left out of the vote, so they cannot change which rows
    // count as otherBasis.
    for (const auto& a : arrivals)
        if (a.outputIndex != TimeAlignmentRecord::allOutputs)
            bases.push_back (a.latency);
    shared = TimeAlignmentRecord::sharedBasis (bases);

    for (const auto& a : arrivals)
    {
        Row row;
        row.id = a.id;
        row.name = a.name;
        row.arrivalMs = a.delayMs;
        // The all-outputs test comes first: such a row is marked allOutputs whatever its basis.
        row.mark = a.outputIndex == TimeAlignmentRecord::allOutputs ? Mark::allOutputs
                 : a.latency != shared                              ? Mark::otherBasis
                                                                    : Mark::none;
        table.push_back (row);
    }

    // This has to follow the marking loop, since latest() reads the marks; with no enterable row
    // every row keeps 0 ms.
    if (const auto* last = latest())
    {
        // In double, where the difference of two floats is exact: 7.875 - 3.25 stays 4.625.
        const double latestMs = last->arrivalMs;
        for (auto& row : table)
            if (row.enterable())
            {
                // The latest row itself gets 0; with latest 7.875 and this row at 3.25, exactMs is
                // 4.625 and ms is 4.63.
                row.exactMs = std::max (0.0, latestMs - (double) row.arrivalMs);
                row.ms = rounded (row.exactMs);
            }
    }
}

const DelaysToEnter::Row* DelaysToEnter::find (const juce::String& id) const
{
    const auto found = std::find_if (table.begin(), table.end(), [&id] (const Row& r) { return r.id == id; });
    return found != table.end() ? &*found : nullptr;
}

const DelaysToEnter::Row* DelaysToEnter::latest() const
{
    const Row* last = nullptr;
    for (const auto& row : table)
        if (row.enterable() && (last == nullptr || row.arrivalMs > last->arrivalMs))
            last = &row;
    return last;
}

juce::StringArray DelaysToEnter::namesMarked (Mark mark) const
{
    juce::StringArray names;
    for (const auto& row : table)
        if (row.mark == mark)
            names.add (row.name);
    return names;
}

double DelaysToEnter::largestMs() const
{
    double largest = 0.0;
    // Rows that cannot be entered hold 0, so they never raise the result.
    for (const auto& row : table)
        largest = std::max (largest, row.ms);
    return largest;
}

//==============================================================================
double DelaysToEnter::rounded (double ms)
{
    // std::round takes halves away from zero: 4.625 becomes 462.5, then 463, then 4.63.
    const double r = std::round (ms * 100.0) / 100.0;
    // Something like -0.001 rounds to -0.0, which compares equal to 0.0 and is returned as +0.0,
    // so it never prints as "-0.00".
    return r == 0.0 ? 0.0 : r;
}

juce::String DelaysToEnter::number (double ms)
{
    return formatDecimals (rounded (ms), 2);
}

juce::String DelaysToEnter::text (const Row& row)
{
    if (! row.enterable())
        return markText (row.mark);
    // A delay under 0.005 ms has ms 0 and reads as the reference, not "+0.00 ms".
    return row.ms > 0.0 ? "+" + number (row.ms) + " ms" : ko ("기준 (0)");
}

juce::String DelaysToEnter::markText (Mark mark)
{
    switch (mark)
    {
        case Mark::otherBasis: return TimeAlignmentRecord::notComparableText();
        case Mark::allOutputs: return ko ("비교 불가 (All)");
        case Mark::none:       break;
    }
    return {};
}

juce::String DelaysToEnter::markTag (Mark mark)
{
    switch (mark)
    {
        case Mark::otherBasis: return "*";
        case Mark::allOutputs: return "(All)";
        case Mark::none:       break;
    }
    return {};
}

juce::String DelaysToEnter::allOutputsNote() const
{
    const auto names = namesMarked (Mark::allOutputs);
    if (names.isEmpty())
        return {};
    return ko ("(All) 모든 출력(Out: All)으로 측정되어 모든 스피커가 함께 울린 채널: ") + names.joinIntoString (", ")
         + ko (" — 그 채널만의 도달 시간이 아니라 넣을 지연이 없습니다. 그 채널의 출력을 골라 다시 측정하세요.");
}

juce::String DelaysToEnter::otherBasisNote() const
{
    const auto names = namesMarked (Mark::otherBasis);
    if (names.isEmpty())
        return {};
    return ko ("* 시간 기준(루프백 보정)이 나머지와 다른 채널: ") + names.joinIntoString (", ")
         + ko (" — 그 지연은 나머지 채널과 비교할 수 없으니 같은 기준으로 다시 측정하세요.");
}
