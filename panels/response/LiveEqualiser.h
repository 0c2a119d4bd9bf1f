#pragma once

#include "core/AudioEngine.h"
#include "core/TransferFunctionEngine.h"
#include "panels/response/ResponseMatching.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

/** A speaker channel the live EQ keeps gains for: its id and its label in the channel box. */
struct LiveEqChannel
{
    const char* id;
    const char* label;
};

/** The live EQ's equalisation without a window: the 31 graphic-EQ band gains and their store
    per speaker channel, the EQ switch, proposals from the EQ recommendation, Auto EQ and the
    smoothed target-match score. Every change of the gains or of the switch goes to the
    engine's graphic EQ at once. Message thread only; allocates nothing per call once its
    buffers have grown, so a timer may drive it all the time. */
class LiveEqualiser
{
public:
    using Gains = std::array<float, numDeviationBands>;

    static constexpr float maxGainDb = 12.0f;          // every band stays within +-12 dB
    static constexpr float autoEqDeadbandDb = 0.8f;    // a band this close to the target is left alone
    static constexpr float autoEqRate = 0.7f;          // share of the deviation one step corrects
    static constexpr float autoEqMaxStepDb = 1.5f;     // largest change of a band in one step
    static constexpr int autoEqFrames = 30;            // spectra averaged per step without transfer mode
    static constexpr float signalSentDb = -80.0f;      // the averaged Origin must rise above this
    static constexpr float noSignalDb = -100.0f;       // a microphone spectrum never above this is silence

    /** The 19 speaker channels in list order. */
    static const std::array<LiveEqChannel, 19>& channelList() noexcept;

    explicit LiveEqualiser (AudioEngine& engine);

    //==============================================================================
    const Gains& getGains() const noexcept { return gains; }

    /** One band edited by hand (dB, limited to +-12): engine and channel store follow. */
    void setBandGain (int band, float gainDb);

    /** All bands to 0 dB; the selected channel's stored gains are forgotten. */
    void reset();

    /** A proposal of (frequency Hz, gain dB) pairs replaces the gains: each lands on the band
        nearest in octaves (the lower of two equally near), several on one band add up, limited
        to +-12 dB after each. Switches the EQ on. A proposal made for a channel of the list
        selects that channel first (the one left keeps its gains) and is kept under it; without
        one (or for an id not in the list) it lands on the channel selected. */
    void applyEqCurve (const std::vector<std::pair<float, float>>& bands, const juce::String& channelId = {});

    /** One Auto EQ correction from 31 deviations (dB, positive = too loud) and optional
        weights 0..1: every band at least 0.8 dB off moves by -0.7 x its deviation, at most
        1.5 dB, times its weight. Returns whether a band changed. */
    bool autoEqStep (const Gains& deviations, const Gains* weights = nullptr);

    //==============================================================================
    bool isEqOn() const noexcept { return eqOn; }
    void setEqOn (bool on);

    //==============================================================================
    /** The channels offered besides "(No Channel)": all 19 for an empty set. A selected
        channel that leaves the set is deselected; the gains stay in the engine. */
    void setEnabledChannels (const std::set<juce::String>& channels);

    /** Indices into channelList() of the channels offered, in list order: the enabled ones,
        and the selected one (a proposal applied to a channel switched off selects it). */
    std::vector<int> listedChannels() const;

    /** Stores the gains under the channel being left, then loads the chosen channel's gains
        (31 zeros when none are stored) into the engine. An empty id selects no channel. */
    void selectChannel (const juce::String& channelId);

    const juce::String& getSelectedChannel() const noexcept { return selectedChannel; }

    /** Keeps the gains under the selected channel; nothing without one. */
    void storeChannelEq();

    const std::map<juce::String, Gains>& getStoredChannels() const noexcept { return channelEq; }

    //==============================================================================
    /** The applied target curve (Hz, dB); empty lists fall back to defaultLiveTarget. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** Level of the target in dB at a frequency. */
    float targetAt (float frequencyHz) const;

    /** targetAt as a function for the response-matching routines. */
    const TargetFunction& target() const noexcept { return targetFunction; }

    //==============================================================================
    /** Auto EQ from transfer results: deviations of the unsmoothed H1 magnitude, weighted by
        the coherence around each band (nothing below 0.3, the full step from 0.7); a band
        outside the response's passband (findPassband) is never raised. A step
        restarts the engine's transfer averages, so the next one sees the new bands only.
        Returns whether a band changed. */
    bool autoEqFromTransfer (const TransferFunctionEngine::Results& results);

    /** Auto EQ without transfer mode: adds one Mic (calibrated) and one Origin spectrum (dB
        per bin); every 30th pair averages the frames and corrects the bands by the response
        Mic - Origin, when a signal was sent and the microphone heard one; a band outside the
        response's passband is never raised. Returns whether a band changed. */
    bool autoEqFromSpectra (const std::vector<float>& mic, const std::vector<float>& origin, double sampleRate);

    /** Frame pairs collected towards the next averaged correction. */
    int getCollectedFrames() const noexcept { return collected; }

    //==============================================================================
    /** The gauge's value for a score input (smoothed dB per bin): the target-match score,
        the first as it is and later ones smoothed (0.85 old, 0.15 new). A spectrum that never
        rises above the silence floor is no signal: the score is 0 and restarts with the
        next real one. */
    float updateScore (const std::vector<float>& input, double sampleRate);

    float getScore() const noexcept { return smoothedScore; }
    bool hasScore() const noexcept { return scoreStarted; }

    /** True when some bin above DC of a dB-per-bin spectrum rises above the floor. */
    static bool carriesSignal (const std::vector<float>& spectrum, float floorDb) noexcept;

private:
    void sendGains();
    /** No raising of a band too quiet (deviations) outside the response's passband: its weight becomes 0. */
    void holdBoostsOutside (const std::vector<float>& response, double binWidth);

    AudioEngine& engine;
    Gains gains {};
    bool eqOn = false;

    std::set<juce::String> enabledChannels;
    juce::String selectedChannel;
    std::map<juce::String, Gains> channelEq;

    std::vector<float> targetFreqs, targetDb;
    TargetFunction targetFunction;

    std::vector<double> micSum, originSum;   // running sums of the collected frames
    std::vector<float> avgResponse;          // averaged Mic - Origin
    int collected = 0;
    Gains deviations {}, weights {};
    std::vector<float> passbandScratch;      // band levels of the passband check

    float smoothedScore = 0.0f;
    bool scoreStarted = false;

    JUCE_DECLARE_NON_COPYABLE (LiveEqualiser)
};
