#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <vector>

/** What a device's round trip depends on: the device, its sample rate, its buffer size and
    the input and output latencies its driver reports (samples). A size or latency that is not
    known (a set-up kept by an older session file) is notKnown. */
struct DeviceSetup
{
    static constexpr int notKnown = -1;
    /** Largest buffer size or reported latency a set-up holds, in samples. */
    static constexpr int maxSamples = 1 << 20;
    /** The least buffer size and the least reported latency a set-up holds, in samples. */
    static constexpr int leastBufferSize = 1, leastLatency = 0;

    /** A count a driver reports as a set-up keeps it: itself from least up to maxSamples, else
        notKnown (a driver's buffer of no samples or latency below 0 says nothing of its round trip). */
    static int kept (int samples, int least) noexcept { return samples >= least && samples <= maxSamples ? samples : notKnown; }

    juce::String deviceName;
    double sampleRate = 0.0;
    int bufferSize = notKnown;
    int inputLatency = notKnown, outputLatency = notKnown;

    bool operator== (const DeviceSetup&) const;
    bool operator!= (const DeviceSetup& o) const { return ! operator== (o); }
};

/** The loopback latency calibration: the delay of the interface and its driver,
    measured with an output wired straight to the input, and the set-up it was made on. */
struct LoopbackCalibration
{
    bool calibrated = false;
    float ms = 0.0f;
    DeviceSetup setup;

    /** Used only on the set-up it was made on: a device of the same name at the same sample
        rate (within 0.5 Hz), with the same buffer size and the same reported latencies, as far
        as the driver reports them: what it does not report must be unreported on both. */
    bool appliesTo (const DeviceSetup& now) const;

    /** What keeps a calibration made on one set-up from another. */
    /** setupNotKnown: one of the two reports a buffer size or a latency the other does not. */
    enum class Difference { none, notCalibrated, device, sampleRate, bufferSize, latency, setupNotKnown };
    /** The first of the device, the rate, the buffer size and the reported latencies that
        differs (none where it applies). */
    Difference differenceFrom (const DeviceSetup& now) const;

    bool operator== (const LoopbackCalibration&) const;
    bool operator!= (const LoopbackCalibration& o) const { return ! operator== (o); }
};

/** One channel's time-alignment result as the time-alignment screen hands it out and a
    session stores it; the field names are the session file's keys. A plain value, with the
    bounds of the measurement that makes it, which are the bounds a stored record is held to. */
struct TimeAlignmentRecord
{
    juce::String id;
    juce::String name;
    juce::uint32 colour = 0xffffffff;
    std::vector<float> ir;
    std::vector<float> magDb;    // unsmoothed
    std::vector<float> phaseDeg; // unsmoothed
    /** What the measurement's noise alone reads, on magDb's scale and of its length; empty: not
        known (a record of an older file), and then no reading is limited by it. */
    std::vector<float> noiseDb;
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
    /** The timing basis of the delay: what was subtracted for the device's own latency (the
        loopback calibration, or the latency the driver reports); a record without it has
        unknown (an older file). */
    enum class Latency { unknown, driver, loopback };
    Latency latency = Latency::unknown;

    //==============================================================================
    /** Output values of a record: the sweep played on every output, or (imported from an
        older file) it is not known where. */
    static constexpr int allOutputs = -1, unknownOutput = -2;

    /** A speaker channel a record can belong to. */
    struct Channel
    {
        juce::String id, name;
        juce::uint32 colour;
    };
    /** The 19 speaker channels in screen order. */
    static const std::vector<Channel>& channelTable();

    /** Sample rates a record may carry, in Hz. */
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

    /** The timing basis delays are compared on: the one most of these records share (on a tie
        the loopback calibration, then the driver's latency, then none kept). A delay on
        another basis cannot be compared with them. */
    static Latency sharedBasis (const std::vector<Latency>& bases);
    static Latency sharedBasis (const std::vector<TimeAlignmentRecord>& records);
    /** What a delay on another basis shows where a delay to enter would stand: "비교 불가 *". */
    static juce::String notComparableText() { return juce::String::fromUTF8 ("비교 불가 *"); }
    /** What a timing basis is, as a line names it: "루프백 보정", "드라이버가 알린 지연" or
        "기록되지 않은 기준" (an older file). */
    static juce::String basisText (Latency);
};
