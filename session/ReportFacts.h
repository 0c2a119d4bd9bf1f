#pragma once

#include "session/DelaysToEnter.h"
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

/** Every channel's figures to enter, in the channels' order: Time Alignment's delays with the
    crossover-alignment advice's totals where it moves a channel (CrossoverAdvice::figuresToEnter). */
std::vector<CrossoverAdvice::Row> figuresToEnter (const Data& record);

/** One channel's row of the channel table, with its figures to enter: the delay to add (the
    total where a crossover-alignment pair moves the channel, marked so), and its polarity with
    the action that goes with the delay. A row that cannot be entered carries its mark on its
    arrival and its mark's text in place of a delay to add. */
juce::StringArray channelCells (const TimeAlignmentRecord& channel, const CrossoverAdvice::Row& figure);

/** The polarity cell: the verdict, and the action where there is one ("역상 → 배선 바로잡기");
    "-" for a row measured on all outputs. */
juce::String polarityCell (const TimeAlignmentRecord& channel, const CrossoverAdvice::Row& figure);

/** The note under the channel table: what the delay to add means (totals where the crossover
    alignment moves a channel) and what an inverted channel asks, and which channels cannot be
    entered (measured on all outputs, or on another timing basis than the rest). */
juce::String channelTableNote (const DelaysToEnter& delays, const std::vector<CrossoverAdvice::Row>& figures);

/** The crossover-alignment section's title. */
juce::String crossoverTitle();

/** The crossover-alignment advice as the screen lists it: each pair's line (a stale one
    marked), then the wiring it assumes, then what it costs where no choice keeps every
    overlap; empty when no pair was aligned. */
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

/** What AUTO's level step says of one channel, after its name: "DSP 게인 -0.9 dB", "그대로 (기준)",
    or a subwoofer's level against the others'; a level taken while every output played gets
    no figure, only why. */
juce::String levelTrimText (const Data::LevelTrim& trim);

/** The reports' title for AUTO's level trims: "AUTO 레벨 게인". */
juce::String autoGainsTitle();
/** Where a set of trims came from, as every place names it: "Time Alignment 스윕",
    "Channel Level Match", with ", 불러온 파일의 값" for one kept from a file;
    empty for this run's trims of no source said. */
juce::String autoGainsOrigin (const Data::AutoGains& gains);
/** The trims' section title in the reports, naming where they came from. */
juce::String autoGainsHeading (const Data::AutoGains& gains);

/** Each channel of AUTO's level trims with its levelTrimText. */
std::vector<Fact> autoGainsFacts (const Data::AutoGains& gains);

/** A report section's title, marked when its figures were kept from a loaded session file
    rather than measured in this run. */
juce::String sectionTitle (const juce::String& title, bool fromFile);

} // namespace Session
