#pragma once

#include "core/MessageLanguage.h"
#include "core/SkipList.h"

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
    struct ChannelInfo
    {
        juce::String id, name;
        juce::uint32 colour;
    };

    /** One channel's result. Curve value k stands at k * (sampleRate / 2) / n Hz. */
    struct ChannelResult
    {
        std::vector<float> ir;           // window 5 ms before to 250 ms after the peak, peak magnitude 1
        std::vector<float> magnitude;    // dB, as displayed (smoothed when smoothing is on)
        std::vector<float> phase;        // degrees, as displayed
        std::vector<float> rawMagnitude; // dB, mic-corrected, 0 dB at about 1 kHz
        float normOffsetDb = 0.0f;       // level taken out of rawMagnitude: measured dB = rawMagnitude + this
        std::vector<float> rawPhase;     // degrees, -180..180, arrival's linear phase removed
        float delayMs = 0.0f;            // arrival after latency correction
        float snrDb = 0.0f;
        bool polarityPositive = true;
        float polarityConfidence = 0.0f; // 0..1
        double sampleRate = 48000.0;
        bool visible = true;
        int outputIndex = unknownOutput; // output the sweep played on: allOutputs, or 0-based
        /** How the delay was corrected for the device's own latency. */
        enum class Latency { unknown, driver, loopback } latency = Latency::unknown;
        float rawMs = 0.0f;              // delay before that correction (known unless imported)
        juce::String deviceName;         // device it was measured on
    };

    /** Output values of a result: the sweep played on every output, or (imported from an
        older file) it is not known where. */
    static constexpr int allOutputs = -1, unknownOutput = -2;

    /** Keys compare by their UTF-8 bytes (juce::String compares code points, the same order). */
    using ResultMap = std::map<juce::String, ChannelResult>;

    struct TableRow
    {
        juce::String id, name, delayText, vsRefText, snrText, polarityText;
        juce::uint32 colour = 0xffffffff;
        bool isReference = false;
        bool polarityNormal = true;
        bool polarityReliable = false;
    };

    /** A result as handed out and stored in a session; the field names are the session file's keys. */
    struct ExportRecord
    {
        juce::String id;
        juce::String name;
        juce::uint32 colour = 0xffffffff;
        std::vector<float> ir;
        std::vector<float> magDb;    // unsmoothed
        std::vector<float> phaseDeg; // unsmoothed
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
        float snrDb = 0.0f;
        bool polarityPositive = true;
        bool polarityCertain = true;
        /** Level in dB taken out of magDb by its 0 dB normalisation, so that channels can
            be compared at their measured levels; a record without it counts as 0 dB. */
        float normOffsetDb = 0.0f;
        /** Output the sweep played on (allOutputs: every speaker at once, a mixture); a record
            without it has unknownOutput. */
        int outputIndex = unknownOutput;
    };

    /** What the screen shows, rebuilt from the results. */
    struct Derived
    {
        juce::StringArray referenceItems; // names behind the reference combo's items 2, 3, ...
        int selectedReferenceItem = 1;    // 1 = "Auto (min delay)"
        std::vector<TableRow> rows;
        juce::String advice;               // DSP delays, then the marks' notes
    };

    //==============================================================================
    /** The 19 speaker channels in screen order. */
    static const std::vector<ChannelInfo>& channelTable();
    /** The table's display name, or the id itself for an unknown id. */
    static juce::String displayName (const juce::String& id);
    /** Sample rates an imported record may carry, in Hz. */
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;
    /** The longest sweep the screen plays, in ms. */
    static constexpr int longestSweepMs = 4000;
    /** The impulse-response window around an arrival's peak, in ms before and after it. */
    static constexpr int windowBeforeMs = 5, windowAfterMs = 250;
    /** The latest arrival measured, in ms after the sweep's start (a device's round trip and
        the acoustic path), and the recording time after the sweep: that and the window after
        the arrival. */
    static constexpr int latestArrivalMs = 350, recordingTailMs = latestArrivalMs + windowAfterMs;
    /** Delays an imported record may carry, in ms: a measurement gives an arrival no later than
        latestArrivalMs after the sweep's start, less the device's latency (measured on the
        loopback wire, itself such an arrival, or reported by the driver), so no delay lies
        further from 0 than that. */
    static constexpr float maxImportDelayMs = (float) latestArrivalMs;
    /** Levels an imported record may carry: level offset and SNR within +-this many dB, curve values up to it. */
    static constexpr float maxImportLevelDb = 200.0f;
    /** Most values a magnitude or phase curve measured at a sample rate can have (the longest sweep's). */
    static size_t maxCurveLength (double sampleRate);
    /** Most values an impulse-response window measured at a sample rate can have. */
    static size_t maxImpulseLength (double sampleRate);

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
    /** Rebuilds the reference choice, the table rows and the advice. */
    Derived refresh();
    /** Smallest delay of all results in ms; false when there are none. */
    bool smallestDelay (float& delayMs) const;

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
    ResultMap map;
    std::map<juce::String, juce::uint32> userColours;
    std::vector<juce::String> referenceIds;
    juce::String referenceChannel;
    float smoothingFraction = 1.0f / 6.0f;
};
