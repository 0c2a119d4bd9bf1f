#pragma once

#include "core/SweepDistortion.h"
#include "session/CrossoverAdvice.h"
#include "session/TimeAlignmentRecord.h"

#include <juce_core/juce_core.h>
#include <vector>

namespace Session
{

/** The record of one tuning job: job texts, reference levels, the time-alignment
    results, the distortion sweep and the room-acoustics figures. A plain value;
    it checks nothing itself (the session reader does). */
struct Data
{
    /** Result of the distortion sweep. */
    struct Distortion
    {
        bool hasDistortion = false;
        juce::String distortionChannel;        // "Out: All" or "Out: 1" .. "Out: 8"
        std::vector<float> distortionFreqs;    // Hz, ascending
        std::vector<float> thdPct;             // percent, per frequency
        std::vector<float> rubBuzzPct;         // percent, per frequency
        float worstThdPct = 0.0f;
        float worstThdHz = 0.0f;
        float worstRubPct = 0.0f;
        float worstRubHz = 0.0f;
        float noiseFloorPct = 0.0f;            // measurement limit, percent
        /** Per frequency: judged, or why the screen leaves it out; empty (an older file) marks none. */
        std::vector<DistortionPointUse> pointUse;
        bool fromFile = false;                 // kept from a loaded session file, not measured in this run

        bool operator== (const Distortion&) const;
    };

    /** Room-acoustic figures. */
    struct Acoustics
    {
        bool hasAcoustics = false;
        float edtMs = 0.0f;
        float t20Ms = 0.0f;
        float t30Ms = 0.0f;
        float c50Db = 0.0f;
        float c80Db = 0.0f;
        float d50Pct = 0.0f;
        float tsMs = 0.0f;
        float sti = 0.0f;                      // 0..1
        std::vector<float> bandCentres;        // octave-band centres, Hz
        std::vector<float> bandT20Ms;          // T20 per band, ms
        bool fromFile = false;                 // kept from a loaded session file, not measured in this run

        bool operator== (const Acoustics&) const;
    };

    /** A channel's line of AUTO's level step. */
    struct LevelTrim
    {
        juce::String id, name;
        /** A trim: the DSP gain to enter, 0.1 dB steps (0: leave it, the reference). A
            subwoofer: its level in its own band against the level the others are matched to,
            set by the target curve and by ear, not a gain to enter. */
        float db = 0.0f;
        bool subwoofer = false;
        bool allOutputs = false;               // taken while every output played: no figure to enter

        /** Whether db is a DSP gain to enter. */
        bool hasGainToEnter() const noexcept { return ! subwoofer && ! allOutputs; }

        bool operator== (const LevelTrim&) const;
    };

    /** The level trims AUTO told the installer to enter. */
    struct AutoGains
    {
        /** Where the levels the trims were read from were taken: Channel Level Match's meter or
            Time Alignment's sweeps; notSaid for a file that does not say. */
        enum class Source { notSaid, levelMatch, timeAlignment };

        std::vector<LevelTrim> trims;
        Source source = Source::notSaid;
        bool fromFile = false;                 // kept from a loaded session file
        /** The time-alignment records the trims were read from (channel id, fingerprint); empty
            where Channel Level Match's levels gave them. Trims are relative to each other, so one
            of these measured again or cleared leaves none standing. */
        std::vector<std::pair<juce::String, juce::uint64>> readFrom;
        /** The levels of this run's level-match screen they were read from (channel id, the
            screen's number for that save); none in a file. Cleared or saved again, none stand. */
        std::vector<std::pair<juce::String, int>> levelSaves;

        bool operator== (const AutoGains&) const;
        bool operator!= (const AutoGains& o) const { return ! operator== (o); }
    };

    juce::String title;
    juce::String vehicle;
    juce::String engineer;
    juce::String notes;          // line breaks belong to the text
    juce::String createdAt;      // ISO 8601, only in a record read from a file

    float outputRefDBFS = 0.0f;  // dBFS RMS
    float targetSPL = 0.0f;      // dB SPL
    float inputTargetDBFS = 0.0f;// dBFS RMS
    float micCalOffset = 0.0f;   // dB from dBFS to dB SPL
    bool micCalibrated = false;
    juce::String micCalFile;     // file name of the loaded correction curve

    std::vector<TimeAlignmentRecord> channels;
    /** The loopback calibration the delays were measured on (the timing basis of those whose
        latency is Latency::loopback); not calibrated when none was made. */
    LoopbackCalibration loopback;

    Distortion distortion;
    Acoustics acoustics;
    AutoGains autoGains;
    /** The crossover-alignment advice given on the channels above. */
    CrossoverAdvice crossover;

    juce::String app;            // version that assembled the record

    //==============================================================================
    /** Exchanges every member with the other record. */
    void swap (Data& other) noexcept;

    /** Member-wise equality; floats compare by value, curves element by element. A result block's
        figures compare, not where they come from (fromFile). */
    bool operator== (const Data&) const;
    bool operator!= (const Data& other) const { return ! operator== (other); }
};

/** Member-wise equality of two time-alignment records. */
bool sameRecord (const TimeAlignmentRecord&, const TimeAlignmentRecord&);

/** Whether the record holds something to save or report (channels, distortion, acoustics or
    AUTO's gains): without it a session save is refused. */
bool holdsResult (const Data&);

} // namespace Session
