#include "panels/response/EQRecommendPanel.h"
#include "panels/response/EQRecommendation.h"
#include "panels/response/ResponseMatching.h"
#include "app/VelqLookAndFeel.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"
#include "tests/panels/response/EQRecommendPanelDriving.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace EQRecommendation;

namespace
{
constexpr int n = 8193;
constexpr double fs = 48000.0;
constexpr float width = (float) (fs / 2.0 / (n - 1));

/** A reading per bin: the speaker's level (dB, a function of Hz) and the noise's, summed in
    power, and the noise floor the sweep analysis gives with it. */
struct NoisyReading
{
    std::vector<float> measured, noise;
};

NoisyReading readingOf (const std::function<double (double)>& speakerDb, const std::function<double (double)>& noiseDb)
{
    NoisyReading r;
    for (int i = 0; i < n; ++i)
    {
        const double hz = std::max (1.0, (double) i * width);
        const double s = speakerDb (hz), v = noiseDb (hz);
        r.measured.push_back ((float) (10.0 * std::log10 (std::pow (10.0, s / 10.0) + std::pow (10.0, v / 10.0))));
        r.noise.push_back ((float) v);
    }
    return r;
}

/** A second-order high-pass's level at hz, corner fc (12 dB per octave below it). */
double highPassDb (double hz, double fc)
{
    const double x = hz / fc;
    return -10.0 * std::log10 (1.0 + std::pow (x, -4.0));
}

double flatDb (double) { return 0.0; }
} // namespace

// Where a reading stands clear of its noise, the proposal reads it; where it does not, neither
// its passband nor its proposal does. Without a noise floor, or with one far below, the passband
// is the one read on the measurement alone.
TEST (EQNoisyReading, ThePassbandIsReadWhereTheMeasurementStandsClearOfItsNoise)
{
    const auto tweeter = [] (double hz) { return highPassDb (hz, 2500.0); };
    const auto fallingNoise = [] (double hz) { return -3.0 - 6.0 * std::log2 (hz / 20.0); };   // a cabin's rumble
    const auto dipAt1k = [] (double hz) { return std::abs (std::log2 (hz / 1000.0)) < 0.25 ? -20.0 : 0.0; };
    struct Case
    {
        const char* what;
        std::function<double (double)> speaker, noise;
        bool limited, tooNoisy;
        float lowestHz, highestHz;   // the clear passband lies within these
        float mustHoldHz;            // and holds this (0: no passband)
    };
    const Case cases[] = {
        { "a tweeter far above its noise", tweeter, [] (double) { return -100.0; }, false, false, 1500.0f, 24000.0f, 3000.0f },
        { "a tweeter whose stop band is noise", tweeter, [] (double) { return -25.0; }, false, false, 1500.0f, 24000.0f, 3000.0f },
        { "a tweeter 4 dB above its noise", tweeter, [] (double) { return -4.0; }, true, true, 0.0f, 0.0f, 0.0f },
        { "a full-range speaker over a cabin's rumble", flatDb, fallingNoise, true, false, 50.0f, 24000.0f, 1000.0f },
        { "a dip into the noise splits the passband", dipAt1k, [] (double) { return -15.0; }, true, false, 17.0f, 900.0f, 100.0f },
        { "only a resonance clear of the noise", [] (double hz) { return 10.0 * std::exp (-std::pow (std::log2 (hz / 1000.0) / 0.25, 2.0)); },
          [] (double) { return -4.0; }, true, true, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = readingOf (c.speaker, c.noise);
        const auto reading = EQRecommendation::readingOf (r.measured, width, r.noise);
        EXPECT_EQ (reading.noiseLimited, c.limited);
        EXPECT_EQ (reading.tooNoisy, c.tooNoisy);
        if (! c.limited)
        {
            const auto alone = passbandOf (r.measured, width);
            EXPECT_EQ (reading.playing.found, alone.found);
            EXPECT_EQ (reading.playing.lowHz, alone.lowHz);
            EXPECT_EQ (reading.playing.highHz, alone.highHz);
            EXPECT_EQ (reading.playing.levelDb, alone.levelDb);
        }
        if (c.mustHoldHz > 0.0f)
        {
            ASSERT_TRUE (reading.playing.found);
            EXPECT_GE (reading.playing.lowHz, c.lowestHz);
            EXPECT_LE (reading.playing.highHz, c.highestHz);
            EXPECT_TRUE (reading.playing.contains (c.mustHoldHz)) << reading.playing.lowHz << " - " << reading.playing.highHz;
            // Every third of an octave read stands clear of the noise.
            for (const float centre : deviationBandCentres())
                if (reading.playing.contains (centre))
                {
                    EXPECT_GE (bandAverageDb (analysed (r.measured, width), width, centre, 1.0f / 3.0f)
                                   - bandAverageDb (r.noise, width, centre, 1.0f / 3.0f),
                               clearOfNoiseDb - 0.5f)
                        << centre << " Hz";
                }
        }
        else if (c.tooNoisy)
        {
            EXPECT_TRUE (! reading.playing.found || std::log2 (reading.playing.highHz / reading.playing.lowHz) < 1.0);
        }
    }

    // A floor not known (none, or not one value per bin) limits nothing.
    const auto r = readingOf ([] (double hz) { return highPassDb (hz, 2500.0); }, [] (double) { return -4.0; });
    for (const auto& floor : { std::vector<float>(), std::vector<float> (r.noise.begin(), r.noise.end() - 1) })
    {
        const auto reading = EQRecommendation::readingOf (r.measured, width, floor);
        EXPECT_FALSE (reading.noiseLimited);
        EXPECT_FALSE (reading.tooNoisy);
        EXPECT_EQ (reading.playing.lowHz, passbandOf (r.measured, width).lowHz);
    }
}

// A proposal made on the reading's passband boosts nothing where the reading is noise: a
// full-range speaker with a 10 dB dip at 60 Hz, where the cabin's rumble stands over it, and a
// 6 dB one at 2 kHz, where it is clear: only the clear dip is filled.
TEST (EQNoisyReading, NothingIsBoostedWhereTheReadingIsNoise)
{
    const auto dips = [] (double hz)
    {
        double db = 0.0;
        db -= 10.0 * std::exp (-std::pow (std::log2 (hz / 60.0) / 0.2, 2.0));
        db -= 6.0 * std::exp (-std::pow (std::log2 (hz / 2000.0) / 0.2, 2.0));
        return db;
    };
    const auto r = readingOf (dips, [] (double hz) { return -3.0 - 6.0 * std::log2 (hz / 20.0); });
    const auto reading = EQRecommendation::readingOf (r.measured, width, r.noise);
    ASSERT_TRUE (reading.playing.found);
    Limits limits;
    limits.playing = reading.playing;
    const auto target = alignTargetToPassband (std::vector<float> ((size_t) n, 0.0f), r.measured, width, reading.playing);
    const auto p = propose (r.measured, target, width, limits);
    bool fillsTheClearDip = false;
    for (const auto& b : p.bands)
    {
        const auto floorHere = r.noise[(size_t) std::lround (b.frequency / width)];
        const auto here = r.measured[(size_t) std::lround (b.frequency / width)];
        if (b.gainDb > 0.0f)
        {
            EXPECT_GE (here - floorHere, clearOfNoiseDb) << b.frequency << " Hz +" << b.gainDb << "\n" << clipboardText (p.bands);
        }
        fillsTheClearDip = fillsTheClearDip || (b.gainDb > 0.0f && std::abs (std::log2 (b.frequency / 2000.0)) < 0.2);
    }
    EXPECT_TRUE (fillsTheClearDip) << clipboardText (p.bands);
    // Nothing beyond where it reads is raised by more than half a dB.
    const auto raised = bandsResponseDb (p.bands, n, width);
    for (int i = 1; i < n; ++i)
        if (! reading.playing.contains ((float) i * width))
        {
            ASSERT_LE (raised[(size_t) i], 0.5f + 1.0e-3f) << (float) i * width << " Hz";
        }
}

// A midwoofer (60 Hz to 3 kHz) standing about clearOfNoiseDb over its noise throughout, read
// twenty times, each reading's noise a little other than the last's (+-1.5 dB, smooth over a
// third of an octave): its thirds come clear of the noise at random, yet it is refused every
// time, or read every time over the same octaves (never two regions apart).
TEST (EQNoisyReading, ASpeakerAtItsNoiseIsRefusedOrReadTheSameWayEachTime)
{
    const auto midwoofer = [] (double hz) { return highPassDb (hz, 60.0) + highPassDb (3000.0, hz); };
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> scatter (-1.5, 1.5);
    std::vector<Reading> readings;
    for (int round = 0; round < 20; ++round)
    {
        std::vector<double> perThird (40);
        for (auto& v : perThird)
            v = scatter (rng);
        const auto noise = [&] (double hz)
        {
            const double x = std::clamp (3.0 * std::log2 (hz / 20.0), 0.0, 38.0);
            const auto k = (size_t) x;
            return midwoofer (std::clamp (hz, 60.0, 3000.0)) - clearOfNoiseDb + perThird[k] + (x - (double) k) * (perThird[k + 1] - perThird[k]);
        };
        const auto r = readingOf (midwoofer, noise);
        readings.push_back (EQRecommendation::readingOf (r.measured, width, r.noise));
    }
    EXPECT_EQ (velq::test::readingsThatDisagree (readings), "");
}

// A channel too noisy to propose for is refused on the screen, which says so and what to do;
// Copy and Apply stay off. The same speaker measured clear of its noise gets its proposal.
TEST (EQNoisyReading, TheScreenRefusesAChannelTooNoisyToProposeFor)
{
    AudioEngine engine;
    EQRecommendPanel panel (engine);
    panel.setSize (1176, 728);
    for (const double noiseDb : { -4.0, -60.0 })
    {
        SCOPED_TRACE (noiseDb);
        const auto r = readingOf ([] (double hz) { return highPassDb (hz, 2500.0) + 3.0 * std::exp (-std::pow (std::log2 (hz / 6000.0) / 0.2, 2.0)); },
                                  [noiseDb] (double) { return noiseDb; });
        MeasuredChannel tw { "fr_tw", "FR Tweeter", {}, r.measured, {}, fs, {}, r.noise };
        panel.setChannels ({ tw }, tw.id);
        velq::test::calculateAndWait (panel);
        const auto status = panel.getStatusText();
        if (noiseDb > -10.0)
        {
            EXPECT_EQ (status, tooNoisyText ("FR Tweeter"));
            EXPECT_TRUE (status.contains ("FR Tweeter is too noisy")) << status;
            EXPECT_TRUE (status.contains ("raise the level or quieten the cabin")) << status;
            EXPECT_FALSE (panel.hasProposal());
            EXPECT_TRUE (panel.getBands().empty());
            EXPECT_FALSE (panel.getCopyButton().isEnabled());
            EXPECT_FALSE (panel.getApplyButton().isEnabled());
        }
        else
        {
            EXPECT_TRUE (panel.hasProposal()) << status;
            EXPECT_TRUE (status.contains ("calculated for FR Tweeter (plays ")) << status;
            EXPECT_FALSE (panel.getBands().empty()) << status;
        }
    }
}

// The refusal is read whole on the screen at the sizes it has on small displays (1280 x 720 and
// 1366 x 768) and larger, for the channel of the longest name: neither the cause nor what to do is cut.
TEST (EQNoisyReading, TheRefusalIsReadWholeOnTheScreen)
{
    VelqLookAndFeel lnf;
    AudioEngine engine;
    EQRecommendPanel panel (engine);
    panel.setLookAndFeel (&lnf);
    const auto r = readingOf ([] (double hz) { return highPassDb (hz, 2500.0); }, [] (double) { return -4.0; });
    MeasuredChannel tw { "ce_tw", "Center Tweeter", {}, r.measured, {}, fs, {}, r.noise };
    panel.setSize (1176, 728);
    panel.setChannels ({ tw }, tw.id);
    velq::test::calculateAndWait (panel);
    ASSERT_EQ (panel.getStatusText(), tooNoisyText ("Center Tweeter"));

    for (const auto& [w, h] : { std::pair<int, int> { 836, 528 }, { 1012, 514 }, { 1098, 562 }, { 1176, 728 }, { 1656, 908 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        panel.setSize (w, h);
        const auto found = velq::test::LayoutAudit::run (panel);
        EXPECT_TRUE (found.empty()) << found.front();
    }
    panel.setLookAndFeel (nullptr);
}
