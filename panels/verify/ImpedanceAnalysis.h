#pragma once

#include "core/ExpSweep.h"

#include <juce_core/juce_core.h>
#include <vector>

/** A loudspeaker's impedance from two recordings of one sweep: CH1 across the
    speaker, CH2 across a reference resistor in series with it. */
namespace ImpedanceAnalysis
{
/** Band of the curve, Hz. */
constexpr float lowestHz = 20.0f;
constexpr float highestHz = 20000.0f;

/** |Z| and phase per FFT bin, in ascending frequency. */
struct Curve
{
    std::vector<float> frequencies;   ///< Hz
    std::vector<float> magnitudes;    ///< ohms
    std::vector<float> phases;        ///< degrees, of the speaker's voltage against the current
};

/** Readings of a curve. */
struct Readout
{
    bool valid = false;          ///< false for an empty curve
    float resonanceHz = 0.0f;    ///< Fs
    float minimumOhms = 0.0f;    ///< Z_min
};

enum class Verdict
{
    ok,
    noSignal,          // neither input carries the sweep
    noSpeakerSignal,   // CH1 carries no sweep
    noReferenceSignal, // CH2 carries no sweep
    tooShort,          // no bin between 20 Hz and 20 kHz
    notAnImpedance     // both carry the sweep, but their ratio is no loudspeaker's impedance
};

struct Result
{
    Verdict verdict = Verdict::noSignal;
    Curve curve;        ///< empty unless ok
    Readout readout;
};

/** |Z| = refOhms |V1| / |V2| and the phase of V1 against V2 per bin of a transform of at
    least 2n points, for the bins from 20 Hz to 20 kHz. */
Curve impedanceCurve (const float* speaker, const float* reference, int n, double sampleRate, float refOhms);

/** Whether a recording carries the sweep: its deconvolved impulse peaks at least
    20 dB above the rest of it. A recording shorter than the sweep counts as padded
    with silence. */
bool carriesSweep (const std::vector<float>& recording, const ExpSweep& sweep);

/** Fs and Z_min of a curve, read on a copy smoothed over 1/12 octave. Fs is the resonance,
    never the rise of the voice coil's inductance at the top of the band: of the places below
    2 kHz where the phase falls through zero, the one with the largest |Z| within 1/6 octave;
    without one, the largest peak below 2 kHz that stands above everything within 1/6 octave;
    without one, the largest |Z| below 500 Hz. */
Readout readCurve (const Curve& curve);

/** Whether a curve can be a loudspeaker's impedance: over at least 85 % of the band from
    20 Hz to topHz (log-spaced, smoothed over 1/12 octave), |Z| lies between 0.25 and
    1000 ohms and its phase within +-95 degrees, as a passive load's does. */
bool isPlausibleImpedance (const Curve& curve, float topHz);

/** Checks both recordings against the sweep that was played, then the curve (a plausible
    impedance over the band the sweep covered) and its readout. */
Result analyse (const std::vector<float>& speaker, const std::vector<float>& reference,
                const ExpSweep& sweep, float refOhms);

/** Status text of a verdict other than ok. */
juce::String describe (Verdict);
/** Result-line text of a verdict other than ok; empty when the status says it all. */
juce::String describeResult (Verdict);
/** "Fs = 55.0 Hz  |  Z_min = 3.4 Ohm" */
juce::String formatReadout (const Readout&);
} // namespace ImpedanceAnalysis
