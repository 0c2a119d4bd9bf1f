#pragma once

// The channels the time-alignment screen holds, as the response screens that work from them
// (waterfall, EQ proposal) offer them in a channel box, and the level each is shown about.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** One measured channel: its impulse response (peak 1) and its magnitude (dB) and phase
    (degrees) as shown on the time-alignment screen, value i of n at i * sampleRate / 2n Hz,
    and its magnitude unsmoothed (whatever that screen shows; empty: magnitudeDb is), and what the
    measurement's own noise reads on that scale (empty: not known). */
struct MeasuredChannel
{
    juce::String id, name;
    std::vector<float> impulse, magnitudeDb, phaseDeg;
    double sampleRate = 48000.0;
    std::vector<float> unsmoothedDb;
    std::vector<float> noiseDb;
    bool onAllOutputs = false;   // its sweep played on every output: a mixture of every speaker

    const std::vector<float>& unsmoothed() const noexcept { return unsmoothedDb.empty() ? magnitudeDb : unsmoothedDb; }
};

/** Refills a channel box with the channels' names (item id = index + 1) and selects, in this
    order, the channel wanted, the one selected before, or the first; returns the index of
    the selected channel, -1 for an empty list. Sends no change message. */
int fillChannelBox (juce::ComboBox& box, const std::vector<MeasuredChannel>& channels, const juce::String& wantedId,
                    const juce::String& previousId);

/** A magnitude (dB, value i of n at i * sampleRate / 2n Hz) less the level of the passband of
    unsmoothedDb (the same measurement unsmoothed; empty: magnitudeDb itself), so the channel's
    own passband lies at 0 dB; unchanged where none is found. */
std::vector<float> passbandNormalised (const std::vector<float>& magnitudeDb, const std::vector<float>& unsmoothedDb,
                                       double sampleRate);

/** Why no EQ is proposed for the channel, or empty when one can be: a sweep played on every
    output holds every speaker at once, so bands fitted to it would correct a sound the
    channel's own EQ does not make. */
juce::String noEqReason (const MeasuredChannel& channel);
