#pragma once

#include "session/SessionData.h"

#include <vector>

// What the reports state about a record, section by section: the HTML report and the
// report pages (so the PDF) lay out these same facts, so no format leaves one out.
namespace Session
{

/** A label and its value as the reports show them ("최대 THD", "1.23% @ 1234 Hz"). */
struct Fact
{
    juce::String label, value;
};

/** Output reference, target SPL, input target, microphone calibration and, when one is
    loaded, the correction curve's file. */
std::vector<Fact> referenceFacts (const Data& record);

/** The channel table's column titles. */
juce::StringArray channelColumns();

/** One channel's row of the channel table; latestMs is the latest arrival of the channels on
    the shared timing basis (latestArrivalMs). A delay on another basis is marked "*" and gets
    no delay to add. */
juce::StringArray channelCells (const TimeAlignmentRecord& channel, float latestMs, TimeAlignmentRecord::Latency sharedBasis);

/** The sentence naming the channels measured on another timing basis than the rest (their
    delays cannot be compared with the others'), or an empty string when all share one. */
juce::String offBasisNote (const std::vector<TimeAlignmentRecord>& channels);

/** The note under the channel table: what the delay to add means and what an inverted channel
    asks, and which channels were measured on another timing basis than the rest. */
juce::String channelTableNote (const std::vector<TimeAlignmentRecord>& channels);

/** The crossover-alignment section's title. */
juce::String crossoverTitle();

/** The crossover-alignment advice as the screen lists it: each pair's line (a stale one
    marked), then the wiring it assumes; empty when no pair was aligned. */
juce::StringArray crossoverLines (const Data& record);

/** Every channel's figures to enter with that advice, cells under CrossoverAdvice::columns();
    empty when no pair was aligned. */
std::vector<juce::StringArray> crossoverRows (const Data& record);

/** The distortion sweep's worst THD and rub & buzz, its measurement limit and the output it played on. */
std::vector<Fact> distortionFacts (const Data::Distortion& distortion);

/** EDT, T20, T30, C50, C80 and STI. */
std::vector<Fact> acousticsFacts (const Data::Acoustics& acoustics);

/** The octave bands' labels and their T20 in seconds ("-" where a band has none), at most
    eight, in band order. */
std::vector<Fact> acousticsBandFacts (const Data::Acoustics& acoustics);

} // namespace Session
