#pragma once

#include "core/MessageLanguage.h"
#include "core/SkipList.h"
#include "session/CrossoverAdvice.h"
#include "session/DelaysToEnter.h"
#include "session/TimeAlignmentRecord.h"

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

/** Pseudo channel id under which the loopback calibration is measured. */
constexpr const char* loopbackChannelId = "__loopback_cal__";

/** The time-alignment results: one result per measured channel, the display
    smoothing of their curves, the table rows with the reference channel and
    polarity verdicts, the DSP-delay advice, and the records in which results
    leave the screen and come back. Plain logic; the screen only draws it. */
class SweepResults
{
public:
    using ChannelInfo = TimeAlignmentRecord::Channel;

    /** One channel's result. Curve value k stands at k * (sampleRate / 2) / n Hz. */
    struct ChannelResult
    {
        std::vector<float> ir;           // window 5 ms before to 250 ms after the peak, peak magnitude 1
        std::vector<float> magnitude;    // dB, as displayed (smoothed when smoothing is on)
        std::vector<float> phase;        // degrees, as displayed
        std::vector<float> rawMagnitude; // dB, mic-corrected, 0 dB at about 1 kHz
        float normOffsetDb = 0.0f;       // level taken out of rawMagnitude: measured dB = rawMagnitude + this
        std::vector<float> rawNoise;     // dB on rawMagnitude's scale: what the noise alone reads there; empty: not known
        std::vector<float> impulseNoise; // a loaded record without rawNoise: the noise its impulse gives, read on loading (never saved)
        /** What the noise alone reads (rawNoise, else the impulse's estimate); empty: not known. */
        const std::vector<float>& noise() const noexcept { return rawNoise.empty() ? impulseNoise : rawNoise; }
        std::vector<float> rawPhase;     // degrees, -180..180, arrival's linear phase removed
        float delayMs = 0.0f;            // arrival after latency correction
        float snrDb = 0.0f;
        bool polarityPositive = true;
        float polarityConfidence = 0.0f; // 0..1
        double sampleRate = 48000.0;
        bool visible = true;
        int outputIndex = unknownOutput; // output the sweep played on: allOutputs, or 0-based
        /** How the delay was corrected for the device's own latency: its timing basis. */
        using Latency = TimeAlignmentRecord::Latency;
        Latency latency = Latency::unknown;
        float rawMs = 0.0f;              // delay before that correction (known unless imported)
        DeviceSetup setup;               // device set-up it was measured on
    };

    /** Output values of a result: the sweep played on every output, or (imported from an
        older file) it is not known where. */
    static constexpr int allOutputs = TimeAlignmentRecord::allOutputs, unknownOutput = TimeAlignmentRecord::unknownOutput;

    /** Keys compare by their UTF-8 bytes (juce::String compares code points, the same order). */
    using ResultMap = std::map<juce::String, ChannelResult>;

    struct TableRow
    {
        juce::String id, name, delayText, vsRefText, snrText, polarityText;
        juce::uint32 colour = 0xffffffff;
        bool isReference = false;
        bool polarityNormal = true;
        bool polarityReliable = false;
        bool polarityApplies = true;     // false: measured on all outputs, no polarity shown
    };

    /** A result as handed out and stored in a session. */
    using ExportRecord = TimeAlignmentRecord;

    /** What the screen shows, rebuilt from the results. */
    struct Derived
    {
        juce::StringArray referenceItems; // names behind the reference combo's items 2, 3, ...: the rows that can be entered
        int selectedReferenceItem = 1;    // 1 = "Auto (min delay)"
        std::vector<TableRow> rows;
        juce::String advice;               // DSP delays with their polarity actions, then the marks' notes
    };

    //==============================================================================
    /** The 19 speaker channels in screen order. */
    static const std::vector<ChannelInfo>& channelTable() { return TimeAlignmentRecord::channelTable(); }
    /** The table's display name, or the id itself for an unknown id. */
    static juce::String displayName (const juce::String& id);
    // The measurement's bounds, kept with the record they bound.
    static constexpr double minSampleRate = TimeAlignmentRecord::minSampleRate, maxSampleRate = TimeAlignmentRecord::maxSampleRate;
    static constexpr int longestSweepMs = TimeAlignmentRecord::longestSweepMs;
    static constexpr int windowBeforeMs = TimeAlignmentRecord::windowBeforeMs, windowAfterMs = TimeAlignmentRecord::windowAfterMs;
    static constexpr int latestArrivalMs = TimeAlignmentRecord::latestArrivalMs, recordingTailMs = TimeAlignmentRecord::recordingTailMs;
    static constexpr float maxImportDelayMs = TimeAlignmentRecord::maxImportDelayMs;
    static constexpr float maxImportLevelDb = TimeAlignmentRecord::maxImportLevelDb;
    static size_t maxCurveLength (double sampleRate) { return TimeAlignmentRecord::maxCurveLength (sampleRate); }
    static size_t maxImpulseLength (double sampleRate) { return TimeAlignmentRecord::maxImpulseLength (sampleRate); }

    //==============================================================================
    ResultMap& results() noexcept { return map; }
    const ResultMap& results() const noexcept { return map; }
    /** The entry of the id, inserted with defaults when missing. */
    ChannelResult& operator[] (const juce::String& id) { return map[id]; }
    void clear() { map.clear(); }

    /** A channel row's line for its result ("3.41ms / SNR 38.2dB"), marked when measured on all outputs. */
    static juce::String rowStatusText (const ChannelResult&);

    /** The user's colour for the id, else the table colour, else white. */
    juce::uint32 channelColour (const juce::String& id) const;
    void setUserColour (const juce::String& id, juce::uint32 argb) { userColours[id] = argb; }

    //==============================================================================
    /** Display smoothing width in octaves (0 = none). */
    void setSmoothingFraction (float octaves) noexcept { smoothingFraction = octaves; }
    float getSmoothingFraction() const noexcept { return smoothingFraction; }
    /** Width in octaves of the smoothing combo's item (1 "1/48 oct" .. 6 "None"). */
    static float smoothingForItem (int itemId);
    /** Copies the raw curves into the displayed ones and smooths them. */
    void applyDisplaySmoothing (ChannelResult&) const;
    void resmoothResults();
    /** Fractional-octave smoothing of a dB curve in the power domain, in place. */
    static void smoothMagnitude (std::vector<float>& magnitudeDb, float widthOctaves);

    //==============================================================================
    /** Reference chosen by a reference-combo item id (1 = automatic). */
    void selectReferenceItem (int itemId);
    const juce::String& getReferenceChannel() const noexcept { return referenceChannel; }
    /** Rebuilds the reference choice, the table rows and the advice. The reference is a row
        that can be entered (the earliest, unless one was chosen); with none, no row is. */
    Derived refresh();
    /** The crossover-alignment advice the DSP-delay advice gives each channel's total with
        (where a current pair moves it), as every other place does. */
    void setCrossoverAdvice (const CrossoverAdvice& advice) { crossover = advice; }
    /** Each result's figures to enter with that advice, in key order (CrossoverAdvice::figuresToEnter). */
    std::vector<CrossoverAdvice::Row> figuresToEnter() const;
    /** Which results can be entered and the delay to enter of each, as every screen and
        report works them out (DelaysToEnter), one row per result in key order. */
    DelaysToEnter delaysToEnter() const;
    /** Smallest delay of all results in ms; false when there are none. */
    bool smallestDelay (float& delayMs) const;
    /** The DSP delay in ms the advice gives the channel: its delay to enter as shown, to
        0.01 ms (DelaysToEnter::Row::ms). False when the channel has no result or cannot be
        entered (measured on all outputs, or on another timing basis). */
    bool dspDelay (const juce::String& id, float& delayMs) const;

    //==============================================================================
    /** One record per result with both raw curves, in key order. */
    std::vector<ExportRecord> exportResults() const;
    /** Replaces all results with the records that pass checkRecord; returns the
        skipped records, counted, the first few with their reason. */
    SkipList importResults (const std::vector<ExportRecord>&);
    /** The records importResults skips, counted, the first few with their reason in the
        given language. */
    static SkipList skippedRecords (const std::vector<ExportRecord>&, MessageLanguage);
    /** Why a record cannot be imported, or an empty string when it can. */
    static juce::String checkRecord (const ExportRecord&, MessageLanguage = MessageLanguage::english);

private:
    /** The advice's note on the rows of a basis other than the table's. */
    static juce::String offBasisNote (ChannelResult::Latency latency, ChannelResult::Latency tableBasis);

    /** A result as a record, its curves as they are (empty ones too). */
    ExportRecord recordOf (const juce::String& id, const ChannelResult&) const;

    ResultMap map;
    CrossoverAdvice crossover;
    std::map<juce::String, juce::uint32> userColours;
    std::vector<juce::String> referenceIds;
    juce::String referenceChannel;
    float smoothingFraction = 1.0f / 6.0f;
};
