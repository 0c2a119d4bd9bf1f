/*
 * Tests the live equaliser, which holds a gain per band for each channel and reads and writes it
 * through an AudioEngine, and the ring of timed spectra that supplies delayed readings. The
 * auto-EQ tests cover three inputs. Direct deviations show the step size, limits and weighting.
 * Averaged microphone and origin spectra correct only on the frame that completes a collection.
 * Transfer results are weighted by coherence. Each case builds a fresh engine and equaliser, so no
 * gains, channels or collected frames carry over between cases.
 */
#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/response/LiveEqualiser.h"
#include "panels/response/SpectrumHistory.h"

#include <cmath>

namespace
{
using Gains = LiveEqualiser::Gains;

// Gain indices one third-octave apart. The tests also read 24 as the 5 kHz band and 30 as the 20
// kHz band, so 9 lies eight steps below 1 kHz (about 160 Hz).
constexpr size_t band1k = 17, band1250 = 18, band160 = 9;

// Gains with every band at one value: 0 is the flat reference, and 1 is a full weight for every
// band.
Gains filled (float value)
{
    Gains g;
    g.fill (value);
    return g;
}

// A dB-per-bin spectrum of 8193 bins (16384-point FFT) that is flat at a level.
std::vector<float> flatSpectrum (float level) { return std::vector<float> (8193, level); }
} // namespace

TEST (LiveEqualiser, AutoEqStepMovesEachBandByASeventhOfItsErrorWithinTheLimits)
{
    // A positive deviation means the band is too loud, so the gain moves down. The step is 0.7 ×
    // deviation × weight, capped at 1.5 dB, with the result held within ±12 dB. For example, start
    // -11.5 with deviation 5 gives a 3.5 dB step, capped to 1.5, so -13, clamped to -12.
    struct Case { float startDb, deviationDb, weight, expectedDb; };
    const Case cases[] = {
        { 0.0f, 0.7f, 1.0f, 0.0f },      // within 0.8 dB: left alone
        { 0.0f, -0.79f, 1.0f, 0.0f },
        { 0.0f, 2.0f, 1.0f, -1.4f },     // too loud: lowered by 0.7 x 2
        { 0.0f, 5.0f, 1.0f, -1.5f },     // at most 1.5 dB per step
        { 0.0f, -3.0f, 1.0f, 1.5f },
        { 0.0f, 2.0f, 0.5f, -0.7f },     // half the weight, half the step
        { 0.0f, 2.0f, 0.0f, 0.0f },
        { -11.5f, 5.0f, 1.0f, -12.0f },  // never past -12 dB
        { 11.9f, -5.0f, 1.0f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.startDb << " deviation " << c.deviationDb << " weight " << c.weight);
        AudioEngine engine;
        LiveEqualiser eq (engine);
        eq.setBandGain ((int) band160, c.startDb);
        // The other bands get no error and full weight, so any movement outside band160 would show
        // up as a wrong step elsewhere.
        Gains deviations = filled (0.0f), weights = filled (1.0f);
        deviations[band160] = c.deviationDb;
        weights[band160] = c.weight;
        const bool changed = eq.autoEqStep (deviations, &weights);
        EXPECT_NEAR (eq.getGains()[band160], c.expectedDb, 1.0e-5f);
        // The return value reports only a real change, so deviations inside 0.8 dB and a zero
        // weight both return false.
        EXPECT_EQ (changed, c.expectedDb != c.startDb);
        for (size_t i = 0; i < eq.getGains().size(); ++i)
        {
            if (i != band160)
            {
                EXPECT_EQ (eq.getGains()[i], 0.0f);
            }
        }
    }
}

TEST (LiveEqualiser, ProposalLandsOnTheNearestBandsAddsUpAndSwitchesTheEqOn)
{
    AudioEngine engine;
    LiveEqualiser eq (engine);
    ASSERT_FALSE (engine.isEq31Enabled());

    // 1100 Hz lies log2(1.1) ≈ 0.14 octave from 1 kHz but 0.18 octave from 1250 Hz, so both points
    // sum on band 17: 14 dB, limited to 12.
    eq.applyEqCurve ({ { 1000.0f, 4.0f }, { 1100.0f, 10.0f } });
    EXPECT_EQ (eq.getGains()[band1k], 12.0f) << "both fall on 1 kHz and add up, limited to 12 dB";
    for (size_t i = 0; i < eq.getGains().size(); ++i)
    {
        if (i != band1k)
        {
            EXPECT_EQ (eq.getGains()[i], 0.0f);
        }
    }
    EXPECT_TRUE (eq.isEqOn());
    EXPECT_TRUE (engine.isEq31Enabled());

    // Exactly between 1000 and 1250 Hz in octaves: the lower band; the earlier proposal is gone.
    eq.applyEqCurve ({ { std::sqrt (1000.0f * 1250.0f), -3.0f }, { 20000.0f, -30.0f } });
    EXPECT_EQ (eq.getGains()[band1k], -3.0f);
    EXPECT_EQ (eq.getGains()[band1250], 0.0f);
    // 20 kHz falls on the top band, and -30 dB is held at -12.
    EXPECT_EQ (eq.getGains()[30], -12.0f);
}

TEST (LiveEqualiser, EachChannelKeepsItsBandsAndResetForgetsThem)
{
    AudioEngine engine;
    LiveEqualiser eq (engine);

    eq.selectChannel ("fl_tw");
    eq.setBandGain (3, 4.5f);
    eq.selectChannel ("sub_c");
    eq.setBandGain (5, -6.0f);
    EXPECT_EQ (eq.getGains()[3], 0.0f) << "a channel never edited starts flat";

    // With no channel selected, gains are still edited but never stored, so the store keeps its
    // two entries.
    eq.selectChannel ({});
    EXPECT_EQ (eq.getGains(), filled (0.0f));
    eq.setBandGain (7, 2.0f);
    EXPECT_EQ (eq.getStoredChannels().size(), 2u) << "no channel: nothing stored";

    eq.selectChannel ("fl_tw");
    EXPECT_EQ (eq.getGains()[3], 4.5f);
    EXPECT_EQ (eq.getGains()[7], 0.0f);
    eq.selectChannel ("sub_c");
    EXPECT_EQ (eq.getGains()[5], -6.0f);

    // Reset flattens the stored gains but keeps the channels' entries, as the count for "fl_tw"
    // shows.
    eq.reset();
    EXPECT_EQ (eq.getGains(), filled (0.0f));
    eq.selectChannel ("fl_tw");
    eq.selectChannel ("sub_c");
    EXPECT_EQ (eq.getGains(), filled (0.0f)) << "Reset removed the stored bands";
    EXPECT_EQ (eq.getStoredChannels().count ("fl_tw"), 1u);
}

TEST (LiveEqualiser, ChannelListFollowsTheEnabledSet)
{
    AudioEngine engine;
    LiveEqualiser eq (engine);
    // With no enabled set given, all 19 entries of channelList are listed.
    EXPECT_EQ (eq.listedChannels().size(), 19u);

    eq.selectChannel ("fl_tw");
    eq.setBandGain (0, 3.0f);
    // The rows index channelList, and they come out with FR Tweet first even though sub_c was
    // given first.
    eq.setEnabledChannels ({ "sub_c", "fr_tw" });
    const auto rows = eq.listedChannels();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_STREQ (LiveEqualiser::channelList()[(size_t) rows[0]].label, "FR Tweet");
    EXPECT_STREQ (LiveEqualiser::channelList()[(size_t) rows[1]].label, "Sub C");
    EXPECT_TRUE (eq.getSelectedChannel().isEmpty()) << "the selected channel left the set";
    EXPECT_EQ (eq.getGains()[0], 3.0f) << "its gains stay in the engine";
}

TEST (LiveEqualiser, ScoreOfAFlatResponseAgainstAFlatTargetIsTheMaximumAndSilenceIsNoScore)
{
    AudioEngine engine;
    LiveEqualiser eq (engine);
    eq.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });

    // Against a flat target, a flat response at any audible level scores the maximum of 100.
    EXPECT_EQ (eq.updateScore (flatSpectrum (-40.0f), 48000.0), 100.0f);
    EXPECT_TRUE (eq.hasScore());

    // Silence would score 100 against a flat target: it reads as no signal instead.
    EXPECT_EQ (eq.updateScore (flatSpectrum (-200.0f), 48000.0), 0.0f);
    EXPECT_FALSE (eq.hasScore());

    // A tilted response: the first score is taken as it is, later ones move 15 % of the way.
    auto tilted = flatSpectrum (-40.0f);
    // Bin 0 keeps -40 because log2(0) is undefined. Every other bin falls 6 dB per octave about 1
    // kHz, where k × 48000 / 16384 / 1000 is its frequency in kHz.
    for (size_t k = 1; k < tilted.size(); ++k)
        tilted[k] = -40.0f - 6.0f * std::log2 ((float) k * 48000.0f / 16384.0f / 1000.0f);
    const float first = eq.updateScore (tilted, 48000.0);
    EXPECT_LT (first, 75.0f);
    const float second = eq.updateScore (flatSpectrum (-40.0f), 48000.0);
    // The flat spectrum scores 100 on its own, so the smoothed result is 0.85 × first + 0.15 ×
    // 100. The first score after silence is taken unsmoothed.
    EXPECT_NEAR (second, first * 0.85f + 100.0f * 0.15f, 1.0e-3f);
}

TEST (LiveEqualiser, AveragedSpectraCorrectOnlyEveryThirtiethFrameAndOnlyWithASignalBothWays)
{
    const double fs = 48000.0;
    // The response is 3 dB too loud at 160 Hz against the flat target.
    auto origin = flatSpectrum (-50.0f);
    // The microphone sits 20 dB under the origin everywhere except for a 3 dB rise within 20 Hz of
    // 160 Hz, which is about 13 bins at 2.93 Hz each.
    auto mic = flatSpectrum (-70.0f);
    const double binWidth = fs / 16384.0;
    for (size_t k = 0; k < mic.size(); ++k)
        if (std::abs (k * binWidth - 160.0) < 20.0)
            mic[k] += 3.0f;

    struct Case { const char* what; float originDb; float micDb; bool corrects; };
    const Case cases[] = {
        { "signal sent and heard", -50.0f, 0.0f, true },
        { "nothing sent", -85.0f, 0.0f, false },
        { "silent microphone", -50.0f, -200.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine engine;
        LiveEqualiser eq (engine);
        eq.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
        auto o = flatSpectrum (c.originDb);
        // Levels under -100 dB select a silent microphone; otherwise the shaped microphone
        // spectrum is used.
        auto m = c.micDb < -100.0f ? flatSpectrum (c.micDb) : mic;
        // The first autoEqFrames - 1 frames are only collected. The next frame averages them and
        // resets the count, whether or not it corrects.
        for (int i = 1; i < LiveEqualiser::autoEqFrames; ++i)
            EXPECT_FALSE (eq.autoEqFromSpectra (m, o, fs));
        EXPECT_EQ (eq.getCollectedFrames(), LiveEqualiser::autoEqFrames - 1);
        EXPECT_EQ (eq.autoEqFromSpectra (m, o, fs), c.corrects);
        EXPECT_EQ (eq.getCollectedFrames(), 0) << "every averaging starts a new collection";
        if (c.corrects)
        {
            // A 3 dB error gives a step of 0.7 × 3 = 2.1 dB, which is capped at 1.5 dB.
            EXPECT_NEAR (eq.getGains()[band160], -1.5f, 1.0e-4f);
        }
        else
        {
            EXPECT_EQ (eq.getGains(), filled (0.0f));
        }
    }
}

TEST (LiveEqualiser, TransferCorrectionIsWeightedByCoherence)
{
    AudioEngine engine;
    LiveEqualiser eq (engine);
    eq.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });

    TransferFunctionEngine::Results r;
    r.sampleRate = 48000.0;
    r.valid = true;
    r.magnitudeDb = flatSpectrum (-20.0f);
    r.coherence.assign (r.magnitudeDb.size(), 0.5f);   // weight (0.5 - 0.3) / 0.4 = 0.5
    // The bin width comes from the result itself: half the rate spread over its 8193 bins.
    const double binWidth = r.sampleRate * 0.5 / (double) r.magnitudeDb.size();
    for (size_t k = 0; k < r.magnitudeDb.size(); ++k)
    {
        const double f = k * binWidth;
        if (std::abs (f - 160.0) < 20.0)
            r.magnitudeDb[k] += 2.0f;
        if (std::abs (f - 5000.0) < 500.0)
        {
            r.magnitudeDb[k] -= 4.0f;
            r.coherence[k] = 0.2f;   // too little coherence to trust
        }
    }
    EXPECT_TRUE (eq.autoEqFromTransfer (r));
    // Here the step is 0.7 × 2 dB × a weight of 0.5 = 0.7 dB down.
    EXPECT_NEAR (eq.getGains()[band160], -0.7f, 1.0e-4f);
    // Coherence 0.2 lies under 0.3, where the weight formula reaches zero, so the -4 dB dip there
    // is left alone.
    EXPECT_EQ (eq.getGains()[24], 0.0f) << "the 5 kHz band has no coherence";

    r.coherence.clear();
    EXPECT_FALSE (eq.autoEqFromTransfer (r)) << "results without coherence move nothing";
}

TEST (SpectrumHistory, DelayedEntryIsTheNewestOldEnoughAndTheRingKeeps400Ms)
{
    SpectrumHistory h;
    // Each spectrum holds its push time in every value, so the returned entry shows which time was
    // chosen.
    const auto spectrumAt = [] (int t) { return std::vector<float> (4, (float) t); };
    for (int t = 0; t <= 330; t += 33)
        h.push (t, spectrumAt (t), 0);
    EXPECT_EQ (h.push (363, spectrumAt (363), 0)[0], 363.0f) << "no delay: the current spectrum";
    // At 396 ms with a 300 ms delay, the newest entry at or before 96 ms is 66, because the 33 ms
    // spacing has no 99 entry yet.
    EXPECT_EQ (h.push (396, spectrumAt (396), 300)[0], 66.0f) << "the newest entry at least 300 ms old";
    // 429 - 20 = 409, so the entry at 396 is the one chosen.
    EXPECT_EQ (h.push (429, spectrumAt (429), 20)[0], 396.0f);

    // 400 ms on, only entries of the last 400 ms are left.
    EXPECT_EQ (h.push (900, spectrumAt (900), 300)[0], 900.0f) << "none old enough: the current one";
    EXPECT_EQ (h.size(), 1);

    h.clear();
    EXPECT_EQ (h.push (1000, spectrumAt (1000), 200)[0], 1000.0f);
    // Ninety-nine pushes within 99 ms exceed the slots, and the size stays at capacity.
    for (int t = 1001; t < 1100; ++t)   // more entries than slots within 400 ms
        h.push (t, spectrumAt (t), 0);
    EXPECT_EQ (h.size(), SpectrumHistory::capacity);
}
