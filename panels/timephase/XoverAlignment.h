#pragma once

#include "panels/timephase/SweepResults.h"
#include "core/OverlapSum.h"
#include "session/CrossoverAdvice.h"

#include <juce_graphics/juce_graphics.h>
#include <vector>

/** How two measured channels add up around their crossover: the overlap band,
    the mean summed level over it for a delay and polarity of the second
    channel, and the search for the delay and polarity that maximise it.
    Plain logic on a 320-point logarithmic grid; the screen only draws it. */
struct XoverAlignment
{
    /** One measured channel as crossover alignment receives it. */
    struct Measured
    {
        juce::String id;
        juce::String name;
        juce::Colour colour;
        std::vector<float> magDb;    // unsmoothed, value i at i * sampleRate / 2 / n Hz
        std::vector<float> phaseDeg; // unsmoothed, same bins
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
        /** Level in dB that was taken out of magDb to show it at 0 dB near 1 kHz:
            the measured magnitude is magDb + normOffsetDb. */
        float normOffsetDb = 0.0f;
        /** The DSP delay Time Alignment gives the channel (ms), when it gives one: the phase
            above has the channel's own arrival taken out, so an offset found here comes on
            top of it. */
        bool hasDspDelay = false;
        float dspDelayMs = 0.0f;
        juce::String noDelayText; // what stands in place of the delay where it has none
        /** Time Alignment finds it inverted and asks for its wiring to be put right: the
            phase above is already as it will be wired then. */
        bool fixWiring = false;
        /** The measurement it comes from (CrossoverAdvice::fingerprint). */
        juce::uint64 print = 0;
        /** Why it has no delay to enter (none where it has one). */
        DelaysToEnter::Mark mark = DelaysToEnter::Mark::none;
        /** The timing basis delayMs is on. */
        TimeAlignmentRecord::Latency latency = TimeAlignmentRecord::Latency::unknown;
        /** What reading the DSP delay to 0.01 ms adds to the exact one (ms). */
        float roundingMs = 0.0f;
    };

    /** One channel resampled onto the grid, and the band where two overlap. */
    using LogSpectrum = OverlapSum::LogSpectrum;
    using Band = OverlapSum::Band;

    /** The four curves the screen shows, in dB over freqHz. */
    struct Curves
    {
        std::vector<float> freqHz, aDb, bDb, sumDb, plainSumDb;
    };

    /** The best delay (ms, positive delays B) and polarity for B, with the gain in dB
        of that setting over B as measured (no delay, normal polarity). */
    using Alignment = OverlapSum::Setting;

    static constexpr int gridSize = OverlapSum::gridSize;
    static constexpr float noLevel = OverlapSum::noLevel;

    //==============================================================================
    /** One Measured per time-alignment record, in the records' order; the impulse,
        SNR and polarity verdicts are not needed here. */
    static std::vector<Measured> measuredFromRecords (const std::vector<SweepResults::ExportRecord>&);

    /** What the advice needs of the channels. */
    static std::vector<CrossoverAdvice::Channel> adviceChannels (const std::vector<Measured>&);
    /** The pair's advice for B offset by the alignment against A. */
    static CrossoverAdvice::Pair advicePair (const Measured& a, const Measured& b, const Alignment&, Band);

    /** The channel's magnitude (linear, at magDb + normOffsetDb) and phase (rad) at the
        nearest bin of each grid point from 20 Hz to 20 kHz; empty below 4 bins. */
    static LogSpectrum toLogSpectrum (const Measured&);

    /** Both channels on the grid at their measured relative level, scaled together so
        that the one with the larger normalisation offset keeps its curve as shown on the
        time-alignment screen. Equal offsets (or none) leave both as shown there. */
    static std::pair<LogSpectrum, LogSpectrum> toLogSpectra (const Measured& a, const Measured& b);

    /** First to last grid point where both lie within 15 dB of their own maximum and
        within 10 dB of each other. */
    static Band findOverlapBand (const LogSpectrum& a, const LogSpectrum& b);

    /** Mean linear magnitude over lo..hi Hz (inclusive) of A plus B delayed by tauMs
        and inverted when asked; noLevel when no point lies in the band. */
    static float bandSumLevel (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted,
                               float lo, float hi);

    /** A, B (as measured), their plain sum and their sum with B delayed by tauMs and
        inverted when asked, each in dB. */
    static Curves sumCurves (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted);

    /** Gain in dB over the band of B at tauMs and polarity against B as measured. */
    static float settingGainDb (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted, Band);

    /** Searches -3..+3 ms in 0.01 ms steps, normal polarity before inverted; on equal
        levels the earlier candidate stays. */
    static Alignment autoAlign (const LogSpectrum& a, const LogSpectrum& b, Band);

    //==============================================================================
    /** Why the pair gives no total to enter (a channel with no delay to enter), or empty. */
    static juce::String noTotalText (const Measured& a, const Measured& b);
    /** The result line for the current setting over an existing band. */
    static juce::String settingText (Band, float gainDb, bool inverted);
    /** The recommendation after a search, from every channel's figures once it is added to
        the advice (totals) and before (totalsBefore): the delay to enter in B's DSP channel
        (and in A's where the advice changes it), the total with Time Alignment's, with the
        gain over the band, each with its polarity action; on a second line what each of those
        totals is made of, and how many other channels' figures the new advice changed. Where either channel has
        no delay to enter, no total: the setting found, said to be no figure to enter, and why.
        Where the advice holds the pair back (heldBack: CrossoverAdvice::heldBackText), the setting
        found and that reason, with no figure to enter. */
    static juce::String recommendationText (const Measured& a, const Measured& b, const Alignment&, Band,
                                            const std::vector<CrossoverAdvice::Row>& totals,
                                            const std::vector<CrossoverAdvice::Row>& totalsBefore,
                                            const juce::String& heldBack = {});

    static const juce::String& fewChannelsText();
    static const juce::String& samePairText();
    static const juce::String& noOverlapText();
    static const juce::String& noOverlapAutoText();
};
