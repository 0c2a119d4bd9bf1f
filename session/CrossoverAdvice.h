#pragma once

#include "core/OverlapSum.h"
#include "session/DelaysToEnter.h"
#include "session/TimeAlignmentRecord.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <tuple>
#include <vector>

/** The crossover-alignment advice given so far: the aligned pairs with their offsets and
    polarities, and the figures each channel takes once every one of them and Time
    Alignment's advice are entered together.

    A pair's offset is found on responses with each channel's own arrival taken out, so it
    comes on top of Time Alignment's delays, on channels wired as Time Alignment asks (a
    channel it finds inverted has its wiring put right). A pair moves one channel against the
    other: a pair with a subwoofer moves the subwoofer, so that every other channel keeps its
    alignment with the rest (where the subwoofer would have to come earlier, every other
    channel comes later instead). A channel moved by a pair carries the channels it anchors
    with it, so pairs that share a channel keep each other. A pair that would move a channel
    another pair already moves, or close a loop, replaces the earlier one.

    Which channel of a pair takes its delay and its flip is chosen against every overlap of
    two channels with a delay to enter (Overlap): entered together, the figures keep each
    overlap's summed level, as far as any choice can; then they change as few overlaps as they
    can (a flip falls on the tweeter, which shares its band with few others, not on the
    midwoofer), and otherwise a pair moves its second channel. A pair whose figures, however they
    are chosen, lower another overlap by more than the pair gains is held back: its channels keep
    the figures the other pairs give them, and its line says why. Plain values; a test can drive
    it without a window. */
class CrossoverAdvice
{
public:
    /** One aligned pair: B delayed by offsetMs (negative: advanced) against A and inverted
        when asked, raising their sum over the overlap band by gainDb. */
    struct Pair
    {
        juce::String aId, aName, bId, bName;
        float offsetMs = 0.0f;
        bool invertB = false;
        float gainDb = 0.0f;
        float bandLo = 0.0f, bandHi = 0.0f;
        /** The measurements it was found on (fingerprint): once either is measured again the
            pair is stale and gives no figure until it is aligned again. */
        juce::uint64 aPrint = 0, bPrint = 0;
        /** The channels' delays (ms, as measured) when it was found, where known: a calibration
            that corrects both alike keeps it; one that moves them apart leaves it stale. */
        float aDelayMs = 0.0f, bDelayMs = 0.0f;
        bool delaysKnown = false;

        /** Every field, for comparing and for keying the plan: a field left out here would let
            a changed pair be read from a plan worked out before the change. */
        auto fields() const
        {
            return std::tie (aId, aName, bId, bName, offsetMs, invertB, gainDb, bandLo, bandHi, aPrint, bPrint,
                             aDelayMs, bDelayMs, delaysKnown);
        }
        bool operator== (const Pair& o) const { return fields() == o.fields(); }
    };

    /** What the advice needs of one measured channel. */
    struct Channel
    {
        juce::String id, name;
        /** Time Alignment gives it a delay to enter (delayMs, as entered); false for a row
            that cannot be entered (another timing basis, all outputs). */
        bool hasDelay = false;
        float delayMs = 0.0f;
        /** What stands in place of the delay where it has none ("비교 불가 *"). */
        juce::String noDelayText;
        /** Time Alignment finds it inverted and asks for its wiring to be put right. */
        bool fixWiring = false;
        juce::uint64 print = 0;
        /** Its response with its own arrival taken out, wired as Time Alignment asks; empty
            where not known (it then takes part in no overlap). */
        OverlapSum::LogSpectrum spectrum {};
        /** Why it has no delay (DelaysToEnter::Mark::none where it has one). */
        DelaysToEnter::Mark mark = DelaysToEnter::Mark::none;
        /** Time Alignment could not tell its polarity. */
        bool polarityUnknown = false;
        /** Its delay as measured (ms) and the timing basis it is on. */
        float measuredDelayMs = 0.0f;
        TimeAlignmentRecord::Latency latency = TimeAlignmentRecord::Latency::unknown;
        /** What reading Time Alignment's delay to 0.01 ms adds to the exact one (ms): the car
            hears it, so the overlaps are weighed with it. */
        float roundingMs = 0.0f;

        /** Every field, as Pair::fields(). */
        auto fields() const
        {
            return std::tie (id, name, hasDelay, delayMs, noDelayText, fixWiring, print, spectrum.freqHz,
                             spectrum.magnitude, spectrum.phaseRad, mark, polarityUnknown, measuredDelayMs,
                             latency, roundingMs);
        }
    };

    /** How a pair stands to the channels now measured. */
    enum class Link
    {
        current,       // both measurements as they were, their delays corrected alike if at all
        measuredAgain, // a channel was measured again since
        retimed,       // the two delays were corrected by different amounts since
        notHeld        // a channel has no measurement at all
    };

    /** One channel's figures to enter with every current pair's advice. */
    struct Row
    {
        juce::String id, name;
        bool hasDelay = false;
        juce::String noDelayText;  // in place of the figures where it has none
        float timeAlignMs = 0.0f;  // Time Alignment's delay to enter
        float offsetMs = 0.0f;     // what the pairs add to it
        float totalMs = 0.0f;      // the delay to enter: timeAlignMs + offsetMs, never below 0
        bool fixWiring = false;    // put the wiring right, as Time Alignment asks
        bool invert = false;       // invert in the DSP
        bool moved = false;        // a pair changes its delay or polarity
        DelaysToEnter::Mark mark = DelaysToEnter::Mark::none; // why it has no delay
        bool polarityUnknown = false; // Time Alignment could not tell its polarity
    };

    /** Two channels with a delay to enter that play within 10 dB of each other over a band,
        and what the figures entered together do to their sum there. */
    struct Overlap
    {
        juce::String aId, aName, bId, bName;
        OverlapSum::Band band;
        /** The mean summed level over the band with every figure entered, in dB against Time
            Alignment's figures alone. */
        float changeDb = 0.0f;
    };

    /** What the figures make of one pair of the advice. */
    struct PairOutcome
    {
        enum class Kind
        {
            advised,  // its figures are among the totals
            stale,    // measured again since: no figure
            noFigure, // a channel has no delay to enter: no figure
            heldBack  // every choice of its figures lowers another overlap by more than the pair gains
        };
        Kind kind = Kind::advised;
        /** Held back: the overlap its figures would lower most, and by how much (dB against the
            figures without it). */
        Overlap cost;
        /** Where its figures are good only together with the same pair on the other side of the
            car, and that pair gives no figures yet: that pair as Auto Align finds it (empty ids
            otherwise). */
        Pair alignNext;
        bool needsMirror() const { return alignNext.aId.isNotEmpty(); }
    };

    /** An overlap of a channel the figures move or flip with one that has no delay to enter
        (another timing basis, all outputs): it still plays, but the sum cannot be weighed. */
    struct Unweighed
    {
        juce::String movedId, movedName, otherId, otherName;
        OverlapSum::Band band;
        DelaysToEnter::Mark mark = DelaysToEnter::Mark::none; // why the other has no delay
    };

    /** An overlap whose level falls by no more than this (dB) is kept: a 0.01 ms step and a
        measurement's noise move it that much. */
    static constexpr float keptWithinDb = 0.5f;

    //==============================================================================
    /** The channels of the time-alignment records, in their order, with the delays to enter
        DelaysToEnter works out for them. */
    static std::vector<Channel> channelsOf (const std::vector<TimeAlignmentRecord>&);
    /** A fingerprint of a record's measurement (its curves, rate and level, not its delay, which
        a loopback calibration corrects), the same for the record read back from a session file. */
    static juce::uint64 fingerprint (const TimeAlignmentRecord&);
    /** The fingerprint with the record's delay in it, as files of earlier versions hold a pair's. */
    static juce::uint64 fingerprintWithDelay (const TimeAlignmentRecord&);
    /** Delays corrected by amounts closer than this (ms) are corrected alike: float rounding of
        one correction, far below a sample. */
    static constexpr float sameCorrectionMs = 0.001f;
    /** Every record's figures to enter with the advice's current pairs, in the records' order:
        the one place every screen, step and report reads a channel's delay and polarity from. */
    static std::vector<Row> figuresToEnter (const std::vector<TimeAlignmentRecord>&, const CrossoverAdvice&);
    /** Whether the channel is a subwoofer. */
    static bool isSubwoofer (const juce::String& id);
    /** The same speaker on the other side of the car ("fl_tw" and "fr_tw"), or empty. */
    static juce::String mirrorOf (const juce::String& id);
    /** Whether two pairs are of the same two channels, in either order. */
    static bool samePair (const Pair&, const Pair&);

    CrossoverAdvice();

    //==============================================================================
    /** Adds a pair's advice (after the others) and returns the earlier pairs it replaces. */
    std::vector<Pair> add (const Pair&);
    const std::vector<Pair>& pairs() const noexcept { return list; }
    void clear() { list.clear(); }
    /** Removes every pair with a channel among the ids (their measurements are gone); returns
        how many went. */
    int removeOn (const juce::StringArray& channelIds);
    /** Removes these pairs; returns how many went. */
    int remove (const std::vector<Pair>& pairs);
    bool operator== (const CrossoverAdvice& o) const { return list == o.list; }

    /** How the pair stands to the channels' current measurements. */
    static Link linkOf (const Pair&, const std::vector<Channel>&);
    /** Whether the pair was found on the channels' current measurements (their delays
        corrected alike at most). */
    static bool isCurrent (const Pair& p, const std::vector<Channel>& channels) { return linkOf (p, channels) == Link::current; }
    /** Whether the pair gives figures to enter: it is current and both its channels have a
        delay to enter (a total built on a channel measured on all outputs or on another
        timing basis would rest on a figure nobody can enter). */
    static bool givesFigures (const Pair&, const std::vector<Channel>&);
    /** Why a pair of these channels gives no total, naming the channel that has no delay to
        enter and what to do; empty when both have one. */
    static juce::String noTotalText (const Channel& a, const Channel& b);

    /** Every channel's figures, in the channels' order, with the current pairs' advice. */
    std::vector<Row> totals (const std::vector<Channel>&) const;

    /** Every overlap of two channels, in the channels' order, under the figures of totals(). */
    std::vector<Overlap> overlaps (const std::vector<Channel>&) const;

    /** What the figures make of each pair, in the pairs' order. */
    std::vector<PairOutcome> outcomes (const std::vector<Channel>&) const;

    /** The overlaps the figures change that cannot be weighed, in the channels' order. */
    std::vector<Unweighed> unweighed (const std::vector<Channel>&) const;

    /** The "주의:" lines wherever the advice reaches the installer: what it costs (costText),
        each pair good only together with its mirror pair and the pair to align next, and the
        overlaps it changes that could not be weighed with the channel to measure again. */
    juce::StringArray warnings (const std::vector<Channel>&) const;

    /** Each pair's advice line, read from the totals (each of its channels' figure to enter and
        polarity action; a stale pair, one without figures or one held back marked as such), then
        the line naming the wiring it assumes. */
    juce::StringArray adviceLines (const std::vector<Channel>&) const;

    //==============================================================================
    /** A pair's line from its channels' rows among the totals: "<A> + <B>: <A> 5.20 ms (Time
        Alignment 값 그대로), <B> 7.93 ms + DSP 극성 반전, 겹침 1234~5678 Hz 합산 +3.8 dB". */
    static juce::String pairText (const Pair&, const Row& a, const Row& b);
    /** Why a pair gives no figures though it was aligned: what it gains, the overlap its figures
        would lower and by how much, and that its channels stay as they are. */
    static juce::String heldBackText (const Pair&, const Overlap& cost);
    /** Whether Auto Align's best setting gains too little to be advice: Time Alignment's figures
        already sum the two within keptWithinDb of it. Such a pair is never advice, alone or beside
        earlier pairs, and never takes an earlier pair's place. */
    static bool gainsNothing (const Pair& p) { return p.gainDb < keptWithinDb; }
    /** Why such a pair is not added, and the earlier advice it leaves as it is. */
    static juce::String gainsNothingText (const Pair&, const std::vector<Pair>& kept);
    /** The line saying a pair is good only together with its mirror pair, naming the pair to align next. */
    static juce::String mirrorText (const Pair&, const Pair& alignNext);
    /** "겹침 1234~5678 Hz 합산 +3.8 dB": the pair's band and what it gains there. */
    static juce::String bandGainText (const Pair&);
    /** The line under the advice naming the wiring it assumes, or empty when no channel's
        wiring is to be put right. */
    static juce::String wiringText (const std::vector<Channel>&);
    /** The polarity cell of a row: "그대로", "DSP 극성 반전", "배선 바로잡기" or both. */
    static juce::String polarityText (const Row&);
    /** What the advice costs where no choice keeps every overlap: the overlaps it lowers by more
        than keptWithinDb, worst first, with their bands and how much; empty when it keeps all. */
    static juce::String costText (const std::vector<Overlap>&);
    /** The phase of a record's curve as the channel is wired once Time Alignment's advice is
        followed (a channel it finds inverted turned over). */
    static std::vector<float> phaseAsWired (const TimeAlignmentRecord&);
    /** The polarity action that goes with a row's delay ("DSP 극성 반전", "배선 바로잡기" or
        both), empty where the channel stays as it is. */
    static juce::String polarityAction (const Row&);
    /** What Time Alignment's own delay is, where a pair moves the row: "정합 전 Time Alignment
        5.23 ms"; empty for a row no pair moves. */
    static juce::String beforeText (const Row&);
    /** The table's column titles. */
    static juce::StringArray columns();
    /** A row's cells under columns(). */
    static juce::StringArray cells (const Row&);
    /** The sentence saying which earlier advice a new one replaces. */
    static juce::String replacedText (const std::vector<Pair>& replaced);
    /** The mark a stale pair carries. */
    static juce::String staleText();
    /** The mark a pair carries that is not current, saying why (measured again, its delays
        corrected apart, or a channel not measured at all, named). */
    static juce::String staleText (const Pair&, const std::vector<Channel>&);
    /** The mark a pair carries whose channel has no delay to enter. */
    static juce::String noFigureText();

private:
    struct Plan;
    struct PlanCache;
    /** The plan for these channels, worked out once per change of the pairs or the channels. */
    std::shared_ptr<const Plan> plan (const std::vector<Channel>&) const;
    /** Every channel's offset and flip, chosen against the overlaps; with the mirror pairs to
        name where asked. */
    Plan work (const std::vector<Channel>&, bool withMirrors) const;
    /** Marks each pair whose figures are good only together with its mirror pair, which gives
        none yet, with that pair. */
    void nameMirrors (const std::vector<Channel>&, Plan&) const;

    std::vector<Pair> list;
    // Shared by copies: the key holds the pairs as well as the channels.
    std::shared_ptr<PlanCache> cache;
};
