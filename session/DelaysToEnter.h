#pragma once

#include "session/TimeAlignmentRecord.h"

#include <juce_core/juce_core.h>
#include <vector>

/** The delays the installer dials into the DSP so that every speaker's sound arrives with the
    latest one, worked out once from the time-alignment records. Time Alignment, AUTO, Crossover
    Align and the CSV, HTML and PDF reports read their figures and texts here, so they agree.

    - Every record counts, whatever the Channels screen has switched on: a speaker that was
      measured plays in the car, and the others are delayed to meet it.
    - A row can be entered when it was measured on its own output and on the timing basis most
      such rows share (TimeAlignmentRecord::sharedBasis). A row measured on "Out: All" holds the
      mixture of every speaker that played, not its own arrival (Mark::allOutputs); a row on
      another basis cannot be compared with the rest (Mark::otherBasis). Neither gets a delay
      to enter, and neither moves the others'.
    - The delay to enter is the latest arrival among the enterable rows less the row's own, in
      ms: >= 0, the latest at 0. No threshold drops a delay: it is shown and entered to
      0.01 ms, halves rounded away from zero (an exact 4.625 ms reads 4.63 ms). */
class DelaysToEnter
{
public:
    using Latency = TimeAlignmentRecord::Latency;

    /** What a row is worked out from: a record's channel, its arrival in ms, the output its
        sweep played on and its timing basis. */
    struct Arrival
    {
        juce::String id, name;
        float delayMs = 0.0f;
        int outputIndex = TimeAlignmentRecord::unknownOutput;
        Latency latency = Latency::unknown;
    };

    /** Why a row has no delay to enter (none: it has one). */
    enum class Mark { none, allOutputs, otherBasis };

    struct Row
    {
        juce::String id, name;
        float arrivalMs = 0.0f;
        Mark mark = Mark::none;
        /** The delay to enter in ms, exact: the latest enterable arrival less this one (>= 0);
            0 on a row that cannot be entered. */
        double exactMs = 0.0;
        /** exactMs to 0.01 ms, halves away from zero: the figure every place shows and adds. */
        double ms = 0.0;

        bool enterable() const noexcept { return mark == Mark::none; }
    };

    //==============================================================================
    explicit DelaysToEnter (const std::vector<TimeAlignmentRecord>& records);
    explicit DelaysToEnter (const std::vector<Arrival>& arrivals);

    /** One row per record, in the records' order. */
    const std::vector<Row>& rows() const noexcept { return table; }
    /** The row of a channel id (the first with it), or nullptr. */
    const Row* find (const juce::String& id) const;
    /** The enterable row that arrives latest (the first on a tie), which stays at 0 ms; nullptr
        when no row can be entered. */
    const Row* latest() const;
    /** The timing basis the enterable rows share. */
    Latency basis() const noexcept { return shared; }
    /** Names of the rows with the mark, in order. */
    juce::StringArray namesMarked (Mark) const;
    /** The largest delay to enter in ms (0 without an enterable row). */
    double largestMs() const;

    //==============================================================================
    /** A delay in ms to 0.01 ms, halves rounded away from zero. */
    static double rounded (double ms);
    /** A delay in ms as a number to two decimals, halves away from zero ("4.63"). */
    static juce::String number (double ms);
    /** The row's delay to enter as the tables show it: "+4.63 ms", "기준 (0)" where it reads
        0.00, or its mark's text where it cannot be entered. */
    static juce::String text (const Row&);
    /** What stands in place of a delay to enter on a marked row: "비교 불가 *" (another timing
        basis) or "비교 불가 (All)" (all outputs); empty for Mark::none. */
    static juce::String markText (Mark);
    /** The tag a marked row's arrival carries in the tables: "*", "(All)", or empty. */
    static juce::String markTag (Mark);
    /** The sentence under a table naming the rows measured on all outputs, or an empty string. */
    juce::String allOutputsNote() const;
    /** The sentence under a table naming the rows on another timing basis, or an empty string. */
    juce::String otherBasisNote() const;

private:
    std::vector<Row> table;
    Latency shared = Latency::unknown;
};
