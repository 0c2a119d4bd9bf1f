/*
 * Keeps the graphic-EQ band gains, sends each change to the engine and mirrors it into a store
 * keyed by speaker channel id. Hand edits, proposals and Auto EQ all write `gains`, then call
 * sendGains before storeChannelEq, so the engine and the selected channel's entry agree. Auto EQ
 * has two feeds: transfer results weighted by coherence, and Mic/Origin spectrum pairs averaged
 * over autoEqFrames calls. Both measure deviations against targetAt, zero the weight of raises
 * outside the passband, and finish in autoEqStep. The score path smooths targetMatchScore with a
 * one-pole filter.
 */
#include "panels/response/LiveEqualiser.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Gains are indexed by deviation band and handed to setEq31Gains unchanged, so band i only drives
// EQ band i while both counts agree.
static_assert (numDeviationBands == OutputFilters::numEqBands, "the deviations are the graphic EQ's bands");

const std::array<LiveEqChannel, 19>& LiveEqualiser::channelList() noexcept
{
    // Built once on first call; its order fixes the row indices that listedChannels returns.
    static const std::array<LiveEqChannel, 19> list { {
        { "fl_tw", "FL Tweet" }, { "fl_mr", "FL Mid" },   { "fl_mw", "FL MidW" },  { "fl_wf", "FL Woof" },
        { "fr_tw", "FR Tweet" }, { "fr_mr", "FR Mid" },   { "fr_mw", "FR MidW" },  { "fr_wf", "FR Woof" },
        { "rl_tw", "RL Tweet" }, { "rl_mr", "RL Mid" },   { "rl_wf", "RL Woof" },
        { "rr_tw", "RR Tweet" }, { "rr_mr", "RR Mid" },   { "rr_wf", "RR Woof" },
        { "sub_l", "Sub L" },    { "sub_c", "Sub C" },    { "sub_r", "Sub R" },
        { "ce_tw", "Ctr Tweet" }, { "ce_wf", "Ctr Woof" },
    } };
    return list;
}

LiveEqualiser::LiveEqualiser (AudioEngine& e)
    : engine (e), targetFunction ([this] (float f) { return targetAt (f); })
{
}

//==============================================================================
void LiveEqualiser::sendGains()
{
    engine.setEq31Gains (gains);
}

void LiveEqualiser::setBandGain (int band, float gainDb)
{
    // Out-of-range bands and NaN or infinite gains are dropped silently: nothing is sent or
    // stored.
    if (band < 0 || band >= numDeviationBands || ! std::isfinite (gainDb))
        return;
    gains[(size_t) band] = std::clamp (gainDb, -maxGainDb, maxGainDb);
    sendGains();
    storeChannelEq();
}

void LiveEqualiser::reset()
{
    gains.fill (0.0f);
    sendGains();
    // The stored entry is erased rather than set to zeros; selecting the channel again still loads
    // zeros, because selectChannel fills zeros when nothing is stored. The EQ switch is left as it
    // is.
    if (selectedChannel.isNotEmpty())
        channelEq.erase (selectedChannel);
}

void LiveEqualiser::applyEqCurve (const std::vector<std::pair<float, float>>& bands, const juce::String& channelId)
{
    const auto& list = channelList();
    // Only an id from the list switches channel; an empty or unknown id keeps the current
    // selection. selectChannel stores the channel being left before the proposal overwrites the
    // gains.
    if (std::any_of (list.begin(), list.end(), [&channelId] (const LiveEqChannel& c) { return channelId == c.id; }))
        selectChannel (channelId);
    // The proposal replaces the gains rather than adding to them.
    gains.fill (0.0f);
    const auto& centres = deviationBandCentres();
    for (const auto& [frequency, gainDb] : bands)
    {
        // The negated comparison also rejects NaN, and zero or negative frequencies would make
        // log2 undefined.
        if (! (frequency > 0.0f) || ! std::isfinite (frequency) || ! std::isfinite (gainDb))
            continue;
        size_t nearest = 0;
        // Distance is in octaves, and the strict comparison below keeps the lower band on a tie.
        // If two neighbouring centres were 1000 and 1250 Hz, 1100 Hz would be 0.138 octaves from
        // 1000 and 0.184 from 1250, so it would land on 1000.
        double best = std::abs (std::log2 ((double) centres[0] / frequency));
        for (size_t i = 1; i < centres.size(); ++i)
        {
            const double distance = std::abs (std::log2 ((double) centres[i] / frequency));
            if (distance < best)
            {
                best = distance;
                nearest = i;
            }
        }
        // Each addition is clamped at once, so order matters: +10, +5 and -5 on one band give 10,
        // 12 (from 15) and 7, not 10.
        gains[nearest] = std::clamp (gains[nearest] + gainDb, -maxGainDb, maxGainDb);
    }
    sendGains();
    storeChannelEq();
    // The engine is only told when the switch actually changes.
    if (! eqOn)
        setEqOn (true);
}

bool LiveEqualiser::autoEqStep (const Gains& d, const Gains* w)
{
    bool changed = false;
    for (size_t i = 0; i < gains.size(); ++i)
    {
        const float weight = w != nullptr ? (*w)[i] : 1.0f;
        // Bands with a non-finite deviation, with one inside the deadband, or with a zero,
        // negative or NaN weight are skipped.
        if (! std::isfinite (d[i]) || std::abs (d[i]) < autoEqDeadbandDb || ! (weight > 0.0f))
            continue;
        // The step is clamped before weighting, so the weight also scales the largest step. A
        // deviation of +3 dB gives -2.1, clamped to -1.5, and a weight of 0.5 makes it -0.75 dB.
        const float step = std::clamp (-autoEqRate * d[i], -autoEqMaxStepDb, autoEqMaxStepDb) * weight;
        const float updated = std::clamp (gains[i] + step, -maxGainDb, maxGainDb);
        // A band already pinned at ±12 dB that wants to go further does not count as changed, so
        // the callers see false and, on the transfer path, keep their averages.
        if (updated != gains[i])
        {
            gains[i] = updated;
            changed = true;
        }
    }
    if (changed)
    {
        sendGains();
        storeChannelEq();
    }
    return changed;
}

void LiveEqualiser::setEqOn (bool on)
{
    eqOn = on;
    engine.setEq31Enabled (on);
}

//==============================================================================
void LiveEqualiser::setEnabledChannels (const std::set<juce::String>& channels)
{
    enabledChannels = channels;
    // An empty set offers every channel, so nothing is deselected then. Clearing the selection
    // does not clear the gains, and later edits are no longer stored under any channel.
    if (selectedChannel.isNotEmpty() && ! enabledChannels.empty() && enabledChannels.count (selectedChannel) == 0)
        selectedChannel.clear();
}

std::vector<int> LiveEqualiser::listedChannels() const
{
    std::vector<int> rows;
    const auto& list = channelList();
    for (size_t i = 0; i < list.size(); ++i)
        if (enabledChannels.empty() || enabledChannels.count (list[i].id) > 0 || selectedChannel == list[i].id)
            rows.push_back ((int) i);
    return rows;
}

void LiveEqualiser::selectChannel (const juce::String& channelId)
{
    // This must run before selectedChannel changes, or the current gains would be filed under the
    // new channel.
    storeChannelEq();
    selectedChannel = channelId;
    const auto stored = channelEq.find (selectedChannel);
    // Since storeChannelEq never files gains under an empty id, an empty selection always loads
    // zeros.
    if (selectedChannel.isNotEmpty() && stored != channelEq.end())
        gains = stored->second;
    else
        gains.fill (0.0f);
    sendGains();
}

void LiveEqualiser::storeChannelEq()
{
    if (selectedChannel.isNotEmpty())
        channelEq[selectedChannel] = gains;
}

//==============================================================================
void LiveEqualiser::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    // The lists are taken without checks; if their lengths differ, targetAt falls back to the
    // default curve.
    targetFreqs = frequencies;
    targetDb = levelsDb;
}

float LiveEqualiser::targetAt (float frequencyHz) const
{
    if (! targetDb.empty() && targetFreqs.size() == targetDb.size())
        return interpolateTable (targetFreqs, targetDb, frequencyHz);
    return defaultLiveTarget (frequencyHz);
}

//==============================================================================
bool LiveEqualiser::autoEqFromTransfer (const TransferFunctionEngine::Results& results)
{
    const auto& magnitude = results.magnitudeDb;
    // The floor of 1 avoids dividing by zero for empty results. For 48 kHz and 4096 bins, binWidth
    // is 24000 / 4096 ≈ 5.86 Hz.
    const int n = std::max ((int) magnitude.size(), 1);
    const double binWidth = results.sampleRate * 0.5 / n;
    // This fills the deviations member, which holdBoostsOutside reads next.
    bandDeviations (magnitude, binWidth, targetFunction, deviations);

    const auto& centres = deviationBandCentres();
    for (size_t i = 0; i < centres.size(); ++i)
    {
        // Missing coherence counts as none: no weight, no step.
        const double mean = results.coherence.size() == magnitude.size()
                                ? deviationBandMean (results.coherence, binWidth, centres[i]) : 0.0;
        // A mean coherence of 0.55 gives (0.55 - 0.3) / 0.4 = 0.625 of the step.
        weights[i] = (float) std::clamp ((mean - 0.3) / 0.4, 0.0, 1.0);
    }
    // This runs after the coherence weights are set, and it can only lower them to 0.
    holdBoostsOutside (magnitude, binWidth);
    if (! autoEqStep (deviations, &weights))
        return false;

    // The averages behind these results still hold the old bands, and the next results
    // (a frame every 85 ms) would mostly repeat them: stepping on them again overshoots and
    // the bands swing apart. The next step waits for an average of the new bands alone.
    engine.transferEngine->reset();
    return true;
}

bool LiveEqualiser::autoEqFromSpectra (const std::vector<float>& mic, const std::vector<float>& origin, double sampleRate)
{
    // The sums grow to the longest frame seen and never shrink.
    const auto accumulate = [] (std::vector<double>& sum, const std::vector<float>& frame)
    {
        if (sum.size() < frame.size())
            sum.resize (frame.size(), 0.0);
        for (size_t k = 0; k < frame.size(); ++k)
            sum[k] += frame[k];
    };
    accumulate (micSum, mic);
    accumulate (originSum, origin);
    // The first autoEqFrames - 1 pairs only accumulate; the pair that reaches the count averages
    // and corrects.
    if (++collected < autoEqFrames)
        return false;

    // Every averaging empties the collection, whether or not it corrects.
    const size_t n = mic.size();
    avgResponse.resize (n);
    float loudestOrigin = -std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < n; ++k)
    {
        const float avgMic = (float) (micSum[k] / autoEqFrames);
        const float avgOrigin = k < originSum.size() ? (float) (originSum[k] / autoEqFrames) : 0.0f;
        loudestOrigin = std::max (loudestOrigin, avgOrigin);
        avgResponse[k] = avgMic;
    }
    // Silence is judged on the averaged Mic levels before Origin is subtracted; afterwards
    // avgResponse is a difference, not a level.
    const bool heard = carriesSignal (avgResponse, noSignalDb);
    for (size_t k = 0; k < n; ++k)
        avgResponse[k] -= k < originSum.size() ? (float) (originSum[k] / autoEqFrames) : 0.0f;

    // The sums are zeroed but keep their size, so the next collection does not reallocate.
    std::fill (micSum.begin(), micSum.end(), 0.0);
    std::fill (originSum.begin(), originSum.end(), 0.0);
    collected = 0;

    // Nothing sent, or a silent microphone: the difference would be the noise floor against
    // the signal, not the response.
    if (! (loudestOrigin > signalSentDb) || ! heard || ! (sampleRate > 0.0))
        return false;

    // Here bin spacing is sampleRate divided by the reference analyser's FFT size, unlike the
    // sampleRate / 2n of the transfer path.
    const double binWidth = sampleRate / engine.referenceAnalyser->getFftSize();
    bandDeviations (avgResponse, binWidth, targetFunction, deviations);
    // This path has no coherence, so every band starts at full weight before the passband hold.
    weights.fill (1.0f);
    holdBoostsOutside (avgResponse, binWidth);
    return autoEqStep (deviations, &weights);
}

void LiveEqualiser::holdBoostsOutside (const std::vector<float>& response, double binWidth)
{
    // Where the chain plays far below its level, raising a band only drives the speakers
    // where they cannot play: the band would climb to the limit. The passband is judged
    // without the bands' own gains, so that earlier raises do not pull a band into it.
    if (! passbandLevels (response, binWidth, passbandScratch))
        return;
    // A band that reads -20 dB while its gain is +6 dB is judged at -26 dB.
    for (size_t i = 0; i < passbandScratch.size() && i < gains.size(); ++i)
        passbandScratch[i] -= gains[i];
    const auto playing = passbandOfBands (passbandScratch.data(), passbandScratch.size());
    const auto& centres = deviationBandCentres();
    for (size_t i = 0; i < centres.size(); ++i)
        if (deviations[i] < 0.0f && ! playing.contains (centres[i]))
            weights[i] = 0.0f;
}

//==============================================================================
bool LiveEqualiser::carriesSignal (const std::vector<float>& spectrum, float floorDb) noexcept
{
    // The loop starts at bin 1, so a DC offset alone never counts as signal.
    for (size_t k = 1; k < spectrum.size(); ++k)
        if (spectrum[k] > floorDb)
            return true;
    return false;
}

float LiveEqualiser::updateScore (const std::vector<float>& input, double sampleRate)
{
    if (! carriesSignal (input, noSignalDb))
    {
        smoothedScore = 0.0f;
        scoreStarted = false;
        return smoothedScore;
    }

    const float raw = targetMatchScore (input, sampleRate, targetFunction);
    // With a previous score of 60 and a raw score of 80, the new value is 60 × 0.85 + 80 × 0.15 =
    // 63.
    smoothedScore = scoreStarted ? smoothedScore * 0.85f + raw * 0.15f : raw;
    scoreStarted = true;
    return smoothedScore;
}
