#pragma once

#include "core/ExpSweep.h"
#include "core/LoopbackWire.h"
#include "panels/timephase/SweepResults.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** The set-up a device runs on now: its name, rate, buffer size and reported latencies. */
DeviceSetup setupOf (juce::AudioIODevice&);

/** What the loopback label says of a calibration on the set-up running now (an empty device
    name and rate 0 when none is open), and whether it warns: a calibration made on another
    set-up is not used, and the label says so and which part of the set-up differs. */
struct LoopbackState
{
    juce::String text;
    bool warning = false;
};
LoopbackState describeLoopback (const LoopbackCalibration&, const DeviceSetup& now);

/** Why a calibration is not used on a set-up, naming what differs ("48 kHz calibration not
    used at 96 kHz"); empty where it applies or none was made. */
juce::String calibrationNotUsedText (const LoopbackCalibration&, const DeviceSetup& now);

/** The calibration a session load leaves in use: this run's where it applies to the set-up in
    use; else the file's where that applies, or where this run has none; else this run's (a load
    never puts a calibration of another set-up in place of one made in this run). */
LoopbackCalibration calibrationAfterLoad (const LoopbackCalibration& run, const LoopbackCalibration& file, const DeviceSetup& now);

/** Latency to subtract from a raw delay, in ms: the calibration when it applies to the set-up,
    otherwise the input and output latency the set-up's driver reports. */
float latencyCorrectionMs (const LoopbackCalibration&, const DeviceSetup&);

/** The analysis of one sweep recording. */
struct SweepAnalysis
{
    enum class Verdict
    {
        ok,        // an impulse was found
        tooShort,  // the recording is shorter than the sweep
        silent,    // the input carried no signal at all
        noSweep,   // the recording holds no arrival of the sweep
        late       // an arrival too late for the window after it to have been recorded
    };

    /** The SNR is the arrival's peak against the highest peak that the noise before it would
        reach over the whole deconvolved response (its RMS times sqrt (2 ln m)), so that noise
        alone reads about 0 dB. The most that background noise alone scored: recordings of cabin
        (pink) and white noise without any sweep, 0.5 to 4 s sweeps at 44.1 to 96 kHz, many seeds. */
    static constexpr float noiseOnlySnrDb = 1.2f;
    /** A channel impulse must stand this far above that: where a peak of the noise no longer
        passes for an arrival, so that a weak but real arrival is kept. */
    static constexpr float minChannelSnrDb = 3.0f;
    /** Peak level below which a recording counts as silence (about -100 dBFS). */
    static constexpr float silenceLevel = 1.0e-5f;

    Verdict verdict = Verdict::tooShort;
    /** Delay from output buffer to input buffer in ms: driver, converters, cables and the acoustic path. */
    float rawMs = 0.0f;
    /** The latest arrival the recording can measure, in ms after the sweep's start: its length
        after the sweep less the 250 ms window after the arrival. */
    float latestMs = 0.0f;
    /** The channel's result; its delay has the latency correction subtracted. */
    SweepResults::ChannelResult result;
    /** For a loopback run with an arrival: whether it is a wire's. */
    LoopbackWireCheck wire;
};

/** Deconvolves a recording of input 0 made while the sweep played (from the
    sweep's first sample on) and reads the arrival delay, polarity, SNR and the
    magnitude (mic-corrected, 0 dB at 1 kHz) and phase of a window around it.
    The display curves of the result are left empty. A loopback run (isLoopback) also judges
    whether the arrival is a wire's. */
SweepAnalysis analyseSweepRecording (const std::vector<float>& recording, const ExpSweep& sweep,
                                     float latencyCorrectionMs, bool isLoopback = false);

/** What the noise alone reads on a stored channel's magnitude (dB per bin, on its scale), for a
    record that carries no estimate of its own: the second half of its impulse's window after
    the arrival's peak, read through the window the magnitude was read through, as
    analyseSweepRecording reads noise, 3 dB higher (read from few bins, the bass's noise can read
    some dB low). Where that stretch still decays (its later half 6 dB under its earlier, over an
    octave: a cabin mode or a speaker's ringing, not noise), only its later half is read. Empty
    where the impulse cannot give it (too short, not finite, or no magnitude of its window). */
std::vector<float> noiseOfStoredImpulse (const std::vector<float>& ir, const std::vector<float>& magnitudeDb, double sampleRate);

/** Status text for an analysis whose verdict is not ok; a refused arrival states its SNR. */
juce::String describeVerdict (const SweepAnalysis&);
