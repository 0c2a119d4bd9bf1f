#pragma once

#include "core/ExpSweep.h"

#include <juce_core/juce_core.h>

/** What a loopback calibration heard, judged from its deconvolved response: a wire (one clean,
    full-band arrival) or what a microphone hears of the speakers (an arrival that is
    band-limited, several arrivals, or an arrival followed by the room). */
struct LoopbackWireCheck
{
    enum class Heard
    {
        noArrival,        ///< nothing stands clear enough of the noise to be trusted (a far or low speaker, noise)
        severalArrivals,  ///< several arrivals (several speakers, or one and its reflections)
        bandLimited,      ///< one speaker's band: part of the sweep's band is missing
        roomTail,         ///< one full-band arrival with the room's reverberation after it
        wire              ///< one clean, full-band arrival
    };

    Heard heard = Heard::noArrival;
    float snrDb = 0.0f;       ///< the arrival against the highest peak of the noise before it
    float lowHz = 0.0f;       ///< band held within loopbackBandLimitDb of its strongest octave, Hz
    float highHz = 0.0f;
    float spreadDb = 0.0f;    ///< from the strongest octave to the weakest
    int arrivals = 0;         ///< distinct arrivals near the strongest
    float spanMs = 0.0f;      ///< from the first of them to the last
    float tailDb = -200.0f;   ///< energy after the arrival, beyond the noise's, against the arrival's

    bool isWire() const noexcept { return heard == Heard::wire; }
};

/** The arrival must stand this far above what the noise alone reaches (dB) to be trusted. */
constexpr float loopbackMinSnrDb = 26.0f;

/** An octave this far (dB) below the strongest one is outside the arrival's band: a wire is
    flat within a fraction of a dB, and within about 2 dB when barely clear of the noise. */
constexpr float loopbackBandLimitDb = 4.0f;
/** A lobe this fraction of the strongest, at least loopbackArrivalGapMs away from every
    stronger one, is an arrival of its own. */
constexpr float loopbackOtherArrivalFraction = 0.3f;
constexpr float loopbackArrivalGapMs = 0.5f;
/** Energy after the arrival above this (dB against the arrival's) is the room's, or a
    speaker's own ringing: a wire's is some 30 dB down, the band edges' ringing. */
constexpr float loopbackMaxTailDb = -27.0f;

/** Judges the response d of a loopback run made with sweep. The checks run in this order: the
    noise, the arrivals, the band, the tail. */
LoopbackWireCheck checkLoopbackWire (const DeconvolutionResult& d, const ExpSweep& sweep);

/** "heard ...": what a check that found no wire heard, in a few words. */
juce::String describeHeard (const LoopbackWireCheck&);
