#include "panels/response/EQRecommendation.h"
#include "panels/response/ResponseMatching.h"
#include "session/SessionTestData.h"
#include "tests/panels/response/NoisyResponses.h"
#include "tests/panels/response/ProposalCases.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>


#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <cmath>

using namespace EQRecommendation;
using velq::test::responseOf;

namespace
{
constexpr float d = 48000.0f / 16384.0f;   // the default bin width, exact in binary
constexpr int n = 8193;

std::vector<float> flatBins (int bins = n) { return std::vector<float> ((size_t) bins, 0.0f); }

Limits limits (int maxBands = 7, float minDb = 1.0f, float maxDb = 6.0f)
{
    Limits l;
    l.maxBands = maxBands;
    l.minDb = minDb;
    l.maxDb = maxDb;
    return l;
}

/** A flat measurement with a one-bin deviation of devDb from the flat target at each bin
    (devDb > 0: the measurement lies below the target). No band can correct a single bin. */
std::vector<float> measuredWith (const std::vector<std::pair<int, float>>& deviations, int bins = n)
{
    auto m = flatBins (bins);
    for (const auto& [bin, dev] : deviations)
        m[(size_t) bin] = -dev;
    return m;
}

using velq::test::peakingDb;

/** velq::test::measuredShapedBy at the default bins. */
std::vector<float> measuredShapedBy (const std::vector<std::pair<int, float>>& deviations)
{
    return velq::test::measuredShapedBy (deviations, n, d);
}

/** A flat measurement with one smooth bump of the deviation per bin (a Gaussian in log
    frequency, 0.3 octave wide, exactly the deviation at the bin and exactly 0 beyond 0.9
    octave): bumps two octaves apart do not touch, so equal ones stay equal. */
std::vector<float> measuredWithBumps (const std::vector<std::pair<int, float>>& deviations)
{
    auto m = flatBins();
    for (size_t i = 1; i < m.size(); ++i)
        for (const auto& [bin, dev] : deviations)
        {
            const double octaves = std::log2 ((double) i / (double) bin) / 0.3;
            if (std::abs (octaves) <= 3.0)
                m[i] -= (float) (dev * std::exp (-octaves * octaves));
        }
    return m;
}
} // namespace

TEST (EQRecommendation, AMeasurementOnTheTargetNeedsNoBand)
{
    const auto m = flatBins();
    const auto p = propose (m, flatBins(), d, limits());
    EXPECT_TRUE (p.bands.empty());
    EXPECT_EQ (p.predictedDb, m);
}

// A deviation shaped like one band: that band, its Q and note by the size of its gain.
TEST (EQRecommendation, GainQAndNoteFollowTheClampedDeviation)
{
    struct Case
    {
        float deviation, minDb, maxDb;
        bool expectBand;
        float gain, q;
        const char* note;
    } cases[] = {
        { 0.9f, 1.0f, 6.0f, false, 0.0f, 0.0f, "" },
        { 0.9f, 0.5f, 6.0f, true, 0.9f, 1.0f, "Minor" },
        { 3.0f, 1.0f, 6.0f, true, 3.0f, 1.0f, "Minor" },
        { -3.5f, 1.0f, 6.0f, true, -3.5f, 1.5f, "Moderate" },
        { 6.0f, 1.0f, 6.0f, true, 6.0f, 1.5f, "Moderate" },
        { 9.0f, 1.0f, 6.0f, true, 6.0f, 1.5f, "Moderate" },      // Q follows the clamped gain
        { -9.0f, 1.0f, 12.0f, true, -9.0f, 2.0f, "Major correction" },
        { -20.0f, 1.0f, 12.0f, true, -12.0f, 2.0f, "Major correction" },
    };
    constexpr int bin = 341;
    for (const auto& c : cases)
    {
        const auto p = propose (measuredShapedBy ({ { bin, c.deviation } }), flatBins(), d, limits (7, c.minDb, c.maxDb));
        ASSERT_EQ (p.bands.size(), c.expectBand ? 1u : 0u) << c.deviation << "\n" << clipboardText (p.bands);
        if (! c.expectBand)
            continue;
        EXPECT_FLOAT_EQ (p.bands[0].frequency, bin * d);
        EXPECT_NEAR (p.bands[0].gainDb, c.gain, 0.02) << c.deviation;
        EXPECT_FLOAT_EQ (p.bands[0].q, c.q) << c.deviation;
        EXPECT_EQ (p.bands[0].note, c.note) << c.deviation;
    }
}

TEST (EQRecommendation, BandsComeOnlyFromTheUsableRange)
{
    // Bins 0, 1 and the last two, and bins below 30 Hz or above 18 kHz, never give a band: not
    // even for a dip that peaks there and that a band could fill.
    const int below30 = (int) (30.0f / d);          // 10: 29.3 Hz
    const int above18k = (int) (18000.0f / d) + 1;  // 6145: 18003 Hz
    const auto p = propose (measuredWith ({ { 0, 8.0f }, { 1, 8.0f }, { n - 2, 8.0f }, { n - 1, 8.0f } }), flatBins(), d,
                            limits (31));
    EXPECT_TRUE (p.bands.empty());
    const auto outside = propose (measuredShapedBy ({ { below30, 4.0f }, { above18k, 4.0f } }), flatBins(), d, limits (31));
    EXPECT_TRUE (outside.bands.empty()) << clipboardText (outside.bands);

    const auto edges = propose (measuredShapedBy ({ { below30 + 1, 4.0f }, { above18k - 1, 4.0f } }), flatBins(), d, limits (31));
    ASSERT_EQ (edges.bands.size(), 2u) << clipboardText (edges.bands);
    EXPECT_FLOAT_EQ (edges.bands[0].frequency, (below30 + 1) * d);
    EXPECT_FLOAT_EQ (edges.bands[1].frequency, (above18k - 1) * d);

    // Fewer than five values leave no bin to take.
    EXPECT_TRUE (propose ({ 0.0f, -9.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f }, 100.0f, limits()).bands.empty());
}

TEST (EQRecommendation, TheLargestDeviationsAreKeptInAscendingFrequency)
{
    // Five peaks and dips of 2 .. 6 dB two octaves apart in scattered order; "3 bands" keeps
    // all but the two smallest (at bins 5120 and 20).
    std::vector<std::pair<int, float>> peaks;
    const int bins[] = { 5120, 20, 1280, 80, 320 };
    for (int i = 0; i < 5; ++i)
        peaks.emplace_back (bins[i], (i % 2 == 0 ? 1.0f : -1.0f) * (2.0f + (float) i));
    const auto p = propose (measuredWithBumps (peaks), flatBins(), d, limits (3, 1.0f, 12.0f));

    ASSERT_EQ (p.bands.size(), 3u) << clipboardText (p.bands);
    const int kept[] = { 80, 320, 1280 };
    for (size_t i = 0; i < p.bands.size(); ++i)
        EXPECT_FLOAT_EQ (p.bands[i].frequency, (float) kept[i] * d);
}

TEST (EQRecommendation, EqualDeviationsKeepTheLowerFrequencies)
{
    // Five peaks of the same size two octaves apart: "3 bands" always takes the lowest three.
    std::vector<std::pair<int, float>> peaks;
    for (int bin = 5120; bin >= 20; bin /= 4)
        peaks.emplace_back (bin, -4.0f);
    const auto three = propose (measuredWithBumps (peaks), flatBins(), d, limits (3));
    ASSERT_EQ (three.bands.size(), 3u) << clipboardText (three.bands);
    const int expected[] = { 20, 80, 320 };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (three.bands[i].frequency, expected[i] * d);

    // A plateau a third of an octave wide is one peak: its middle takes the band, a cut.
    auto plateau = flatBins();
    for (int bin = 500; bin <= 620; ++bin)
        plateau[(size_t) bin] = 5.0f;
    const auto p = propose (plateau, flatBins(), d, limits (3));
    ASSERT_EQ (p.bands.size(), 1u) << clipboardText (p.bands);
    EXPECT_FLOAT_EQ (p.bands[0].frequency, 557.0f * d);   // sqrt (500 x 620) = 556.8
    EXPECT_LT (p.bands[0].gainDb, -1.0f);
}

TEST (EQRecommendation, OnePeakOrDipIsOneBandHoweverItRipples)
{
    // Two local maxima of the deviation around bin 1000 (2930 Hz): `first` dB there and
    // `second` dB at `gapBins` further up, the bins between at `valley` dB, and either side a
    // skirt a quarter of an octave wide, so that bands can fit the feature.
    struct Case
    {
        const char* what;
        float first, second, valley;
        int gapBins;
        std::vector<int> expectedBins;   // where the bands lie, each with the sign of its deviation
    } cases[] = {
        { "ripple on one dip", 4.0f, 4.2f, 3.9f, 6, { 1006 } },
        // Equal maxima tie: the band goes to their centre, so a reading's noise that puts either
        // first moves it by nothing.
        { "equal ripple: their centre", -3.0f, -3.0f, -2.95f, 2, { 1001 } },
        { "valley just short of Min", 5.0f, 3.0f, 2.1f, 250, { 1000 } },
        // Two candidates, but so close that the fit gives the second less than Min.
        { "valley of Min: two peaks, fitted as one", 5.0f, 3.0f, 2.0f, 250, { 1000 } },
        // A boost and a cut of Q 1 a third of an octave apart would only undo each other: their
        // summed curve moves the response by far less than half their gain, and no gains the
        // classes allow leave both rows true at their centres.
        { "opposite signs a third of an octave apart", 3.0f, -3.0f, 0.0f, 250, {} },
        // Two thirds of an octave apart the pair is still out of reach: with each row true at
        // its centre and the 0 dB valley a bin beside it no more than 1.5 dB off, the best gains
        // (2.85 and -2.85 dB, Q 1) keep both with 0.03 dB to spare, less than the fit keeps back.
        { "opposite signs two thirds of an octave apart", 3.0f, -3.0f, 0.0f, 600, {} },
        // Beyond a third of an octave two candidates, but one broad dip: a second band would
        // only overfill its narrow skirts. Its equal ends tie: the band goes to their centre
        // (sqrt (1000 x 1300) = 1140.2).
        { "beyond a third of an octave, one flat dip", 4.0f, 4.0f, 3.9f, 300, { 1140 } },
        // A dip and a peak: no gains the classes allow make both rows true 0.38 octave apart
        // (1000 and 1300); half an octave apart they do, but then the valley a bin beside each
        // ends more than 1.5 dB off (at best 0.12 dB beyond the rule, 3.05 and -3.05 dB, Q 1.5).
        { "half an octave apart, a dip and a peak", 4.0f, -4.0f, 0.0f, 400, {} },
    };
    constexpr int bin = 1000;
    for (const auto& c : cases)
    {
        const int end = bin + c.gapBins;
        auto measured = flatBins();
        for (int i = 1; i < n; ++i)
        {
            const double below = std::log2 ((double) bin / i) / 0.25, above = std::log2 ((double) i / end) / 0.25;
            const double deviation = i == bin ? c.first
                                     : i == end ? c.second
                                     : i < bin  ? c.first * std::exp (-below * below)
                                     : i > end  ? c.second * std::exp (-above * above)
                                                : c.valley;
            measured[(size_t) i] = (float) -deviation;
        }
        const auto p = propose (measured, flatBins(), d, limits());
        for (const auto& untrue : velq::test::bandsUntrueAtTheirCentres (p.bands, n, d))
            ADD_FAILURE() << c.what << ": " << untrue << " at its centre";

        ASSERT_EQ (p.bands.size(), c.expectedBins.size()) << c.what << "\n" << clipboardText (p.bands);
        for (size_t i = 0; i < p.bands.size(); ++i)
        {
            EXPECT_FLOAT_EQ (p.bands[i].frequency, (float) c.expectedBins[i] * d) << c.what;
            EXPECT_GT (p.bands[i].gainDb * (c.expectedBins[i] == bin ? c.first : c.second), 0.0f) << c.what;
        }
    }
}

TEST (EQRecommendation, ABandsResponseIsItsPeakingFilter)
{
    struct Case { double fs; int bins; EQBand band; std::vector<double> at; } cases[] = {
        { 48000.0, 8192, { 71.0f, -6.0f, 1.5f, {} }, { 20.0, 35.5, 71.0, 142.0, 284.0, 1000.0 } },
        { 48000.0, 8192, { 36.0f, 2.1f, 1.0f, {} }, { 18.0, 36.0, 72.0, 144.0 } },
        { 44100.0, 8192, { 2000.0f, -4.5f, 1.5f, {} }, { 500.0, 1000.0, 2000.0, 4000.0, 16000.0 } },
        { 96000.0, 16384, { 9000.0f, 6.0f, 1.0f, {} }, { 2250.0, 4500.0, 9000.0, 18000.0, 40000.0 } },
        { 44100.0, 4096, { 17000.0f, -12.0f, 2.0f, {} }, { 8500.0, 17000.0, 20000.0 } },
    };
    for (const auto& c : cases)
    {
        const float width = (float) (c.fs / 2.0 / c.bins);
        const auto response = bandsResponseDb ({ c.band }, c.bins, width);
        // The equaliser's coefficients are single precision: far below a low band they read a
        // few hundredths of a dB off the exact curve.
        ASSERT_EQ (response.size(), (size_t) c.bins);
        for (const double hz : c.at)
        {
            const auto bin = (size_t) std::lround (hz / width);
            const double f = (double) ((float) bin * width);
            EXPECT_NEAR (response[bin], peakingDb (c.band.frequency, c.band.gainDb, c.band.q, f, c.fs), 0.05)
                << c.fs << " Hz rate, band at " << c.band.frequency << ", read at " << f;
        }
    }

    // No bands, or no rate to design them at: no change anywhere.
    EXPECT_EQ (bandsResponseDb ({}, 64, 100.0f), std::vector<float> (64, 0.0f));
    EXPECT_EQ (bandsResponseDb ({ { 100.0f, 6.0f, 1.0f, {} } }, 64, 0.0f), std::vector<float> (64, 0.0f));
}

// A subwoofer's proposal of two bands: the prediction is the measurement with both filters'
// whole curves added, not a sliver at each band's own bin.
TEST (EQRecommendation, ThePredictionIsTheMeasurementThroughEveryBandsFilter)
{
    constexpr double fs = 48000.0;
    constexpr int bins = 8192;
    const float width = (float) (fs / 2.0 / bins);
    auto measured = flatBins (bins);
    for (size_t i = 0; i < measured.size(); ++i)
        measured[i] = 3.0f * std::sin ((float) i * 0.05f);
    const std::vector<EQBand> bands { { 36.0f, 2.1f, 1.0f, "Minor" }, { 71.0f, -6.0f, 1.5f, "Moderate" } };

    const auto predicted = predict (measured, bands, width);
    ASSERT_EQ (predicted.size(), measured.size());
    const auto both = [&] (double f)
    { return peakingDb (36.0, 2.1, 1.0, f, fs) + peakingDb (71.0, -6.0, 1.5, f, fs); };
    for (size_t i = 1; i < predicted.size(); i += 7)
        ASSERT_NEAR (predicted[i], measured[i] + both ((double) ((float) i * width)), 0.05) << i;

    // At each centre the band's full gain (and the other band's skirt); an octave off, the
    // filter's own value there, far from nothing.
    struct Point { double hz, changeDb; } points[] = {
        { 36.0, 2.1 + peakingDb (71.0, -6.0, 1.5, 36.0, fs) },
        { 71.0, -6.0 + peakingDb (36.0, 2.1, 1.0, 71.0, fs) },
        { 142.0, both (142.0) },
    };
    for (const auto& p : points)
    {
        const auto bin = (size_t) std::lround (p.hz / width);
        EXPECT_NEAR (predicted[bin] - measured[bin], p.changeDb, 0.1) << p.hz;
    }
    const auto octaveUp = (size_t) std::lround (142.0 / width);
    EXPECT_LT (predicted[octaveUp] - measured[octaveUp], -0.5f) << "the cut reaches an octave up";

    // propose() predicts with the bands it chose.
    auto dipped = flatBins (bins);
    for (size_t i = 0; i < dipped.size(); ++i)
        dipped[i] = 4.0f * (float) std::exp (-std::pow (std::log2 ((double) i * width / 71.0) / 0.3, 2.0));
    const auto p = propose (dipped, flatBins (bins), width, limits());
    ASSERT_EQ (p.bands.size(), 1u);
    EXPECT_EQ (p.predictedDb, predict (dipped, p.bands, width));
}

namespace
{
double peaksAndDips (double f, std::initializer_list<std::array<double, 3>> filters)
{
    double sum = 0.0;
    for (const auto& [hz, gain, q] : filters)
        sum += peakingDb (hz, gain, q, f, 48000.0);
    return sum;
}
} // namespace

// Responses made of known peaks and dips, proposed as the screen does (passband and aligned
// target included) at every band count: the prediction comes closer to the target where the
// speaker plays, and no frequency ends more than 1.5 dB further from it than measured. Bands
// sized each by its own deviation add up where they overlap and fail these.
TEST (EQRecommendation, TheProposalBringsKnownResponsesTowardsTheTarget)
{
    const auto harman = targetPerBin (harmanInCar, n, d, {}, {});
    const auto flatTarget = flatBins();
    struct Case
    {
        const char* what;
        std::vector<float> measured;
        const std::vector<float>& target;
    } cases[] = {
        { "cabin modes at 55, 72 and 125 Hz",
          responseOf ([] (double f) { return peaksAndDips (f, { { 55.0, 7.0, 5.0 }, { 72.0, 6.0, 4.0 }, { 125.0, 5.0, 5.0 } }); }),
          flatTarget },
        { "a comb of -2 dB dips a third of an octave apart",
          responseOf ([] (double f)
                      {
                          double sum = 0.0;
                          for (int k = 0; k < 9; ++k)
                              sum += peakingDb (250.0 * std::exp2 (k / 3.0), -2.0, 4.3, f, 48000.0);
                          return sum;
                      }),
          flatTarget },
        { "a run of treble peaks",
          responseOf ([] (double f)
                      {
                          return peaksAndDips (f, { { 3000.0, 4.0, 3.0 }, { 4500.0, 5.0, 3.0 }, { 6700.0, 3.0, 3.0 },
                                                    { 10000.0, 4.0, 3.0 }, { 15000.0, 3.5, 3.0 } });
                      }),
          flatTarget },
        { "flat within 1 dB against the Harman In-Car curve",
          responseOf ([] (double f) { return 0.9 * std::sin (2.0 * M_PI * 1.5 * std::log2 (f / 100.0)); }), harman },
        { "a treble shelf 4 dB short of a flat target",
          responseOf ([] (double f)
                      {
                          return -4.0 / (1.0 + std::pow (4000.0 / f, 4.0)) + 1.0 * std::sin (2.0 * M_PI * 2.0 * std::log2 (f / 100.0));
                      }),
          flatTarget },
        { "a treble shelf 4 dB above a flat target",
          responseOf ([] (double f)
                      {
                          return 4.0 / (1.0 + std::pow (4000.0 / f, 4.0)) + 1.0 * std::sin (2.0 * M_PI * 2.0 * std::log2 (f / 100.0));
                      }),
          flatTarget },
    };
    for (const auto& c : cases)
        for (const int bands : { 5, 7, 10, 15, 31 })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (bands) + " bands");
            auto l = limits (bands, 1.0f, 6.0f);
            l.playing = findPassband (c.measured, d);
            const auto target = alignTargetToPassband (c.target, c.measured, d, l.playing);
            const auto p = propose (c.measured, target, d, l);
            const auto text = clipboardText (p.bands);
            ASSERT_FALSE (p.bands.empty());
            ASSERT_EQ (p.predictedDb, predict (c.measured, p.bands, d));

            const auto f = velq::test::proposalFigures (c.measured, p.predictedDb, target, d);
            EXPECT_LT (f.predictedRms, f.measuredRms) << text;
            EXPECT_LT (f.predictedGridRms, f.measuredGridRms) << text;
            EXPECT_LE (f.worstWorseningDb, 1.5) << "at " << f.worstHz << " Hz\n" << text;
        }
}

TEST (EQRecommendation, TargetsPerBin)
{
    const std::vector<float> freqs { 20.0f, 1000.0f, 20000.0f }, levels { 8.0f, 5.0f, -1.0f };
    const auto current = targetPerBin (currentTarget, n, d, freqs, levels);
    ASSERT_EQ (current.size(), (size_t) n);
    EXPECT_FLOAT_EQ (current[0], 8.0f);   // held below the first point
    EXPECT_NEAR (current[341], interpolateTable (freqs, levels, 341 * d), 1e-6);
    EXPECT_NEAR (current[342], 5.0f - 6.0f * (342 * d - 1000.0f) / 19000.0f, 1e-4);   // not normalised at 1 kHz

    EXPECT_EQ (targetPerBin (flat, n, d, freqs, levels), flatBins());

    // "Harman In-Car", no choice, and "Current Target" without a valid curve: the default target.
    struct Case { int choice; std::vector<float> freqs, levels; } fallbacks[] = {
        { harmanInCar, freqs, levels }, { 0, freqs, levels }, { currentTarget, { 1.0f }, levels }, { currentTarget, {}, {} }
    };
    for (const auto& c : fallbacks)
    {
        const auto t = targetPerBin (c.choice, n, d, c.freqs, c.levels);
        EXPECT_EQ (t[0], 0.0f);
        EXPECT_FLOAT_EQ (t[682], defaultLiveTarget (682 * d));       // 1998 Hz: flat
        EXPECT_NEAR (t[1365], -3.0f * std::log2 (1365 * d / 2000.0f), 1e-5);   // 3999 Hz
    }

    // The applied curve is taken as it is, offset included.
    const auto lifted = targetPerBin (currentTarget, 16, 1000.0f, { 0.0f, 20000.0f }, { 5.0f, 5.0f });
    EXPECT_EQ (lifted, std::vector<float> (16, 5.0f));
}

TEST (EQRecommendation, SettingsOfTheScreen)
{
    EXPECT_EQ (bandCountForItem (1), 5);
    EXPECT_EQ (bandCountForItem (3), 10);
    EXPECT_EQ (bandCountForItem (5), 31);
    EXPECT_EQ (bandCountForItem (0), 7);
    EXPECT_FLOAT_EQ (binWidthOf ({ 0.0f, 2.5f, 5.0f }), 2.5f);
    EXPECT_FLOAT_EQ (binWidthOf ({ 3.0f }), d);
}

TEST (EQRecommendation, RowAndClipboardTexts)
{
    const std::vector<EQBand> bands { { 341 * d, 3.0f, 1.0f, "Minor" }, { 342 * d, -4.5f, 1.5f, "Moderate" },
                                      { 1234.0f, -7.25f, 2.0f, "Major correction" } };
    EXPECT_EQ (bandRowText (bands[0]), "  999    3.0dB  Q1.0");
    EXPECT_EQ (bandRowText (bands[1]), " 1001   -4.5dB  Q1.5");
    EXPECT_EQ (bandRowText (bands[2]), " 1234   -7.3dB  Q2.0");

    EXPECT_EQ (clipboardText (bands),
               "Freq(Hz),Gain(dB),Q,Note\n999,3.00,1.00,Minor\n1001,-4.50,1.50,Moderate\n1234,-7.25,2.00,Major correction\n");
    EXPECT_EQ (clipboardText ({}), "Freq(Hz),Gain(dB),Q,Note\n");

    const auto points = eqCurvePoints (bands);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[1], std::make_pair (342 * d, -4.5f));
}

TEST (EQRecommendation, ClipboardTextReadsBackAsTheBands)
{
    // A proposal from a measurement with peaks and dips, read by Python's csv module.
    std::vector<std::pair<int, float>> deviations;
    const int bins[] = { 20, 37, 70, 130, 240, 450, 830, 1540, 2850 };
    for (int i = 0; i < 9; ++i)
        deviations.emplace_back (bins[i], (i % 3 == 0 ? -1.0f : 1.0f) * (1.2f + 1.1f * (float) i));
    const auto p = propose (measuredShapedBy (deviations), flatBins(), d, limits (7, 1.0f, 9.0f));
    ASSERT_GE (p.bands.size(), 5u) << clipboardText (p.bands);

    juce::TemporaryFile file (".csv");
    ASSERT_TRUE (file.getFile().replaceWithText (clipboardText (p.bands)));
    const auto read = velq::test::runTool ({ "python3", "-c",
                                            "import csv, sys\n"
                                            "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                                            "print(','.join(rows[0]))\n"
                                            "for r in rows[1:]: print('%d|%r|%r|%s' % (int(r[0]), float(r[1]), float(r[2]), r[3]))\n",
                                            file.getFile().getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto lines = juce::StringArray::fromLines (read.output.trim());
    ASSERT_EQ (lines.size(), (int) p.bands.size() + 1) << read.output;
    EXPECT_EQ (lines[0], "Freq(Hz),Gain(dB),Q,Note");
    for (int i = 0; i < (int) p.bands.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i + 1], "|", "");
        ASSERT_EQ (fields.size(), 4) << lines[i + 1];
        const auto& band = p.bands[(size_t) i];
        EXPECT_EQ (fields[0].getIntValue(), (int) band.frequency);
        EXPECT_NEAR (fields[1].getDoubleValue(), band.gainDb, 0.005);
        EXPECT_NEAR (fields[2].getDoubleValue(), band.q, 0.005);
        EXPECT_EQ (fields[3], band.note);
    }
}


namespace
{
// Responses as a measurement would show them, in closed form and apart from the program's
// own filters: resonances of a second-order system, the roll-offs of Butterworth high- and
// low-passes, flat tops, slopes and noise.

using velq::test::highPassDb;
using velq::test::lowPassDb;
using velq::test::resonanceDb;

/** levelDb from f1 to f2, falling to 0 along half a cosine over `skirt` octaves either side. */
double flatTopDb (double f, double f1, double f2, double levelDb, double skirt)
{
    const double below = std::log2 (f1 / f), above = std::log2 (f / f2);
    const double away = std::max ({ 0.0, below, above });
    return away >= skirt ? 0.0 : levelDb * 0.5 * (1.0 + std::cos (M_PI * away / skirt));
}

/** The summed peaking filters of bands in dB at f, in closed form (velq::test::peakingDb). */
double bandsDb (const std::vector<EQBand>& bands, double f, double fs)
{
    double sum = 0.0;
    for (const auto& b : bands)
        sum += peakingDb (b.frequency, b.gainDb, b.q, f, fs);
    return sum;
}

/** How an installer reads a proposal beyond ProposalFigures: what it does outside where the
    speaker plays, and whether boosts and cuts fight where the measurement has no such shape. */
struct Verdict
{
    double worstRiseOutsideDb = 0.0, worstRiseHz = 0.0;
    juce::String fightingPair;   ///< empty when no boost and cut beyond 3 dB fight within half an octave
};

Verdict verdictOf (const std::vector<float>& measured, const std::vector<float>& target, const std::vector<EQBand>& bands)
{
    Verdict v;
    const double fs = 2.0 * n * d;
    const auto playing = findPassband (measured, d);
    for (int i = 1; i < n; ++i)
    {
        const double f = i * (double) d;
        if (playing.found && ! playing.contains ((float) f))
            if (const double rise = bandsDb (bands, f, fs); rise > v.worstRiseOutsideDb)
            {
                v.worstRiseOutsideDb = rise;
                v.worstRiseHz = f;
            }
    }
    // A boost and a cut both beyond 3 dB within half an octave stand only where the measurement
    // itself lies at least 2 dB under the target at the boost and 2 dB over it at the cut.
    const auto deviationAt = [&] (float hz)
    { const auto bin = (size_t) std::lround (hz / d); return target[bin] - measured[bin]; };
    for (const auto& a : bands)
        for (const auto& b : bands)
            if (a.gainDb > 3.0f && b.gainDb < -3.0f && std::abs (std::log2 (a.frequency / b.frequency)) <= 0.5f
                && ! (deviationAt (a.frequency) >= 2.0f && deviationAt (b.frequency) <= -2.0f))
                v.fightingPair = bandRowText (a) + " next to " + bandRowText (b);
    return v;
}

/** The first pair of bands an equaliser cannot use as two: within a twelfth of an octave, or a
    boost and a cut within a sixth. Empty when there is none. */
std::string clashingPair (const std::vector<EQBand>& bands)
{
    for (size_t i = 0; i < bands.size(); ++i)
        for (size_t j = i + 1; j < bands.size(); ++j)
        {
            const double octaves = std::abs (std::log2 (bands[i].frequency / bands[j].frequency));
            const bool opposed = bands[i].gainDb * bands[j].gainDb < 0.0f;
            if (octaves < 1.0 / 12.0 || (opposed && octaves < 1.0 / 6.0))
                return (bandRowText (bands[i]) + " beside " + bandRowText (bands[j])).toStdString();
        }
    return {};
}

/** Whether these bands keep the installer's rule: closer to the target (proposalFigures'
    reading, the proposal's) on the bins and between them, no frequency more than 1.5 dB
    further from it, nothing raised more than 1.5 dB outside where the speaker plays (the
    bands' curves in closed form). */
bool bandsKeepTheRule (const std::vector<float>& measured, const std::vector<float>& target, const std::vector<EQBand>& bands)
{
    auto predicted = measured;
    for (int i = 1; i < n; ++i)
        predicted[(size_t) i] += (float) bandsDb (bands, i * (double) d, 2.0 * n * d);
    const auto f = velq::test::proposalFigures (measured, predicted, target, d);
    return f.predictedRms < f.measuredRms && f.predictedGridRms < f.measuredGridRms && f.worstWorseningDb <= 1.5
           && verdictOf (measured, target, bands).worstRiseOutsideDb <= 1.5;
}

/** The RMS (dB) of target - measured over where the measurement plays within 20 Hz .. 20 kHz. */
double rmsOffTarget (const std::vector<float>& measured, const std::vector<float>& target)
{
    return velq::test::proposalFigures (measured, measured, target, d).measuredRms;
}

/** The RMS (dB) of the measurement's deviation from the target where a band centred between the
    slopes would not reach them: more than two thirds of an octave inside where it plays. */
double rmsOffTargetAwayFromTheSlopes (const std::vector<float>& measured, const std::vector<float>& target)
{
    const auto playing = findPassband (measured, d);
    const double inside = std::exp2 (2.0 / 3.0);
    double sum = 0.0;
    int count = 0;
    for (int i = 1; i < n; ++i)
    {
        const double f = i * (double) d;
        if (f >= 20.0 && f <= 20000.0 && (! playing.found || (f >= playing.lowHz * inside && f * inside <= playing.highHz)))
        {
            sum += std::pow (measured[(size_t) i] - target[(size_t) i], 2.0);
            ++count;
        }
    }
    return std::sqrt (sum / std::max (count, 1));
}

using velq::test::proposeAsTheScreen;

/** Every invariant an installer holds a proposal to, for one response at every band count:
    the response comes closer to its target, no frequency ends more than 1.5 dB further from
    it (on a crossover slope, no rise), nothing outside where the speaker plays is raised more
    than 0.5 dB, no boost is centred on a slope, boosts and cuts do
    not fight, no two bands act as one or cancel each other (clashingPair), a response more
    than 2 dB RMS off its target gets a band, every band's row is true of the whole proposal
    (at its centre the bands' sum has its sign and half its gain), the response between the
    slopes ends no further from its target in RMS, and every band of a smaller count is kept,
    with its sign and at least Min, by every larger one. Returns the proposals by count. */
std::map<int, std::vector<EQBand>> expectTheRuleKept (const std::vector<float>& measured, const std::vector<float>& target,
                                                       float minDb, float maxDb, bool unsmoothed = false)
{
    // An unsmoothed measurement is judged on what a band can correct: its smoothing over a sixth
    // of an octave (a small margin for this smoothing's difference from the program's).
    const auto judged = unsmoothed ? velq::test::smoothedOverASixth (measured) : measured;
    const double margin = unsmoothed ? 0.1 : 0.0;
    std::map<int, std::vector<EQBand>> byCount;
    for (const int count : { 5, 7, 10, 15, 31 })
    {
        const auto made = proposeAsTheScreen (measured, target, count, minDb, maxDb);
        const auto& bands = made.proposal.bands;
        const auto text = std::to_string (count) + " bands:\n" + clipboardText (bands).toStdString();
        byCount[count] = bands;
        EXPECT_LE ((int) bands.size(), count) << text;
        // Off its target away from its slopes (a band there would push them), a response gets a band.
        const double offTarget = rmsOffTargetAwayFromTheSlopes (measured, made.target);
        EXPECT_TRUE (offTarget <= 2.0 || ! bands.empty()) << offTarget << " dB RMS off the target, " << text;
        if (bands.empty())
            continue;
        auto predicted = judged;
        for (int i = 1; i < n; ++i)
            predicted[(size_t) i] += (float) bandsDb (bands, i * (double) d, 2.0 * n * d);
        const auto playing = findPassband (measured, d);
        const auto f = velq::test::proposalFigures (judged, unsmoothed ? predicted : made.proposal.predictedDb, made.target, d, &playing);
        EXPECT_LT (f.predictedRms, f.measuredRms) << text;
        EXPECT_LT (f.predictedGridRms, f.measuredGridRms) << text;
        EXPECT_LE (f.worstWorseningDb, 1.5 + margin) << "at " << f.worstHz << " Hz, " << text;
        const auto v = verdictOf (judged, made.target, bands);
        EXPECT_LE (v.worstRiseOutsideDb, 0.5 + margin) << "at " << v.worstRiseHz << " Hz, " << text;
        EXPECT_TRUE (v.fightingPair.isEmpty()) << v.fightingPair << ", " << text;
        for (const auto& b : bands)
            EXPECT_FALSE (b.gainDb > 0.0f && velq::test::onCrossoverSlope (playing, b.frequency)) << "a boost on a slope, " << text;
        EXPECT_EQ (clashingPair (bands), "") << text;
        EXPECT_EQ (velq::test::cancellingPair (bands, 2.0 * n * d), "") << text;
        EXPECT_EQ (velq::test::boostDeepeningItsDip (bands, 2.0 * n * d), "") << text;
        for (const auto& b : bands)
            EXPECT_GE (std::abs (b.gainDb), minDb - 1.0e-4f) << text;
        for (const auto& untrue : velq::test::bandsUntrueAtTheirCentres (bands, n, d))
            ADD_FAILURE() << untrue << " at its centre, " << text;
        const auto passband = velq::test::passbandDeviation (analysed (measured, d), made.target, bands, made.playing, d);
        EXPECT_FALSE (passband.worse()) << passband.text() << ", " << text;
    }
    for (auto fewer = byCount.begin(); fewer != byCount.end(); ++fewer)
        for (auto more = std::next (fewer); more != byCount.end(); ++more)
            for (const auto& b : fewer->second)
                EXPECT_TRUE (std::any_of (more->second.begin(), more->second.end(), [&] (const EQBand& o)
                                          { return o.frequency == b.frequency && o.gainDb * b.gainDb > 0.0f; }))
                    << bandRowText (b) << " of " << fewer->first << " bands is gone at " << more->first << ":\n"
                    << clipboardText (more->second);
    return byCount;
}
} // namespace

// Responses built in closed form: at every band count the rule holds, and the largest
// deviation where the speaker plays gets its band, of its sign, at its middle (a flat top's
// geometric centre).
TEST (EQRecommendation, AnalyticResponsesGetTheirLargestDeviationWithinTheRule)
{
    std::mt19937 rng (72);
    std::normal_distribution<double> noise (0.0, 2.5);
    std::vector<double> perBinNoise ((size_t) n);
    for (auto& v : perBinNoise)
        v = noise (rng);

    struct Case
    {
        const char* what;
        std::function<double (double)> measured;
        double expectedHz;   // the largest deviation's middle: a band of its sign lies within 1/12 octave (0: no
                             // band of Min there keeps the rule, a narrow notch among others)
        float maxDb = 6.0f;
        // How far from the middle that band may lie: a mode beside a high-pass is cut from its
        // far side, where one band takes off most within the rule.
        double withinOctaves = 1.0 / 12.0;
    } cases[] = {
        { "a 72 Hz cabin mode of +7 dB on a midwoofer",
          [] (double f) { return highPassDb (f, 40.0, 2) + lowPassDb (f, 4500.0, 2) + resonanceDb (f, 72.0, 7.0, 5.0)
                                 + resonanceDb (f, 180.0, -3.0, 2.0) + resonanceDb (f, 900.0, 2.5, 1.5); },
          72.0, 6.0f, 0.25 },
        { "a subwoofer's +5 dB peak, Max 12",
          [] (double f) { return highPassDb (f, 25.0, 2) + lowPassDb (f, 90.0, 4) + resonanceDb (f, 48.0, 5.0, 3.0); }, 48.0, 12.0f },
        { "a tweeter's dip beside its crossover slope",
          [] (double f) { return highPassDb (f, 1800.0, 4) + resonanceDb (f, 4000.0, -6.0, 3.0) + resonanceDb (f, 11000.0, 3.0, 2.0); },
          4000.0 },
        { "an +8 dB plateau from 293 to 410 Hz",
          [] (double f) { return flatTopDb (f, 293.0, 410.0, 8.0, 0.5); }, std::sqrt (293.0 * 410.0) },
        { "a -9 dB flat dip from 1 to 1.6 kHz",
          [] (double f) { return flatTopDb (f, 1000.0, 1600.0, -9.0, 0.6); }, std::sqrt (1000.0 * 1600.0), 12.0f },
        { "a +9 dB resonance at 340 Hz clipped flat at +6 dB",
          [] (double f) { return std::min (6.0, resonanceDb (f, 340.0, 9.0, 2.0)); }, 340.0 },
        { "a narrow -7 dB notch beside a broad +3 dB bump",
          [] (double f) { return resonanceDb (f, 2500.0, -7.0, 8.0) + resonanceDb (f, 800.0, 3.0, 0.8); }, 0.0 },
        { "a tilt of 5 dB over the decades with a +6 dB peak at 5 kHz",
          [] (double f) { return 2.5 * std::log10 (f / 632.0) + resonanceDb (f, 5000.0, 6.0, 2.5); }, 5000.0 },
        { "alternating peaks and dips a third of an octave apart",
          [] (double f) { return resonanceDb (f, 250.0, 5.0, 6.0) + resonanceDb (f, 315.0, -5.5, 6.0) + resonanceDb (f, 400.0, 4.0, 6.0); },
          0.0 },
        { "an unsmoothed midwoofer with a +7 dB mode at 72 Hz (every bin its own noise)", nullptr, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> measured ((size_t) n);
        for (int i = 1; i < n; ++i)
        {
            const double f = i * (double) d;
            measured[(size_t) i] = (float) (c.measured ? c.measured (f)
                                                       : highPassDb (f, 40.0, 2) + lowPassDb (f, 4500.0, 2)
                                                             + resonanceDb (f, 72.0, 7.0, 5.0) + perBinNoise[(size_t) i]);
        }
        measured[0] = measured[1];
        const auto byCount = expectTheRuleKept (measured, flatBins(), 1.0f, c.maxDb, ! c.measured);
        if (c.expectedHz <= 0.0)
            continue;
        const auto target = proposeAsTheScreen (measured, flatBins(), 5, 1.0f, c.maxDb).target;
        const auto bin = (size_t) std::lround (c.expectedHz / d);
        const float sign = target[bin] - measured[bin] > 0.0f ? 1.0f : -1.0f;
        // A band of Min at the middle keeps the rule, alone or beside the proposal's bands a
        // third of an octave and more away (a tweeter's Min boost at its dip raises more bins
        // above the target than it fills, unless its treble peak is cut too).
        auto elsewhere = proposeAsTheScreen (measured, flatBins(), 5, 1.0f, c.maxDb).proposal.bands;
        elsewhere.erase (std::remove_if (elsewhere.begin(), elsewhere.end(), [&] (const EQBand& b)
                                         { return std::abs (std::log2 (b.frequency / c.expectedHz)) < 1.0 / 3.0; }),
                         elsewhere.end());
        const EQBand minBand { (float) bin * d, sign * 1.0f, 1.0f, {} };
        auto beside = elsewhere;
        beside.push_back (minBand);
        if (! bandsKeepTheRule (measured, target, { minBand }) && ! (! elsewhere.empty() && bandsKeepTheRule (measured, target, beside)))
        {
            ADD_FAILURE() << "the case should let a 1 dB band at " << c.expectedHz << " Hz keep the rule";
            continue;
        }
        for (const auto& [count, bands] : byCount)
        {
            EXPECT_TRUE (std::any_of (bands.begin(), bands.end(), [&] (const EQBand& b)
                                      { return b.gainDb * sign >= 1.0f && std::abs (std::log2 (b.frequency / c.expectedHz)) <= c.withinOctaves; }))
                << "no band of its sign at " << c.expectedHz << " Hz with " << count << " bands:\n" << clipboardText (bands);
        }
    }
}

// A seeded family of random responses: 3 to 14 peaks and dips of up to 7 dB, Q 0.7 to 8,
// every third band-limited by Butterworth roll-offs; every invariant at every band count.
TEST (EQRecommendation, RandomResponsesKeepEveryInvariant)
{
    int offTarget = 0;
    const auto responses = velq::test::randomResponses (20261214, 60);
    for (int trial = 0; trial < (int) responses.size(); ++trial)
    {
        const bool limited = trial % 3 == 0;
        const auto& measured = responses[(size_t) trial];
        SCOPED_TRACE ("response " + std::to_string (trial) + (limited ? " (band-limited)" : ""));
        if (rmsOffTarget (measured, flatBins()) > 2.0)
            ++offTarget;
        expectTheRuleKept (measured, flatBins(), 1.0f, 6.0f);
    }
    EXPECT_GT (offTarget, 20) << "the family holds responses far off their target";
}

// "0 bands" is told apart: a response already within Min of its target, and one whose only
// deviations no band can correct without making some frequency worse (single bins).
TEST (EQRecommendation, TheOutcomeSaysWhyThereIsNoBand)
{
    struct Case
    {
        const char* what;
        std::vector<float> measured;
        float minDb;
        Outcome outcome;
    } cases[] = {
        { "on the target", flatBins(), 1.0f, Outcome::alreadyWithinMin },
        { "ripple under Min", measuredWithBumps ({ { 300, 1.4f }, { 1200, -1.4f } }), 1.5f, Outcome::alreadyWithinMin },
        { "single bins off by 8 dB", measuredWith ({ { 400, 8.0f }, { 1400, -8.0f } }), 1.0f, Outcome::noBandHolds },
        { "a peak a band can take", measuredShapedBy ({ { 341, -4.0f } }), 1.0f, Outcome::bandsProposed },
    };
    for (const auto& c : cases)
    {
        const auto p = propose (c.measured, flatBins(), d, limits (7, c.minDb));
        EXPECT_EQ (p.outcome, c.outcome) << c.what << "\n" << clipboardText (p.bands);
        EXPECT_EQ (p.bands.empty(), c.outcome != Outcome::bandsProposed) << c.what;
    }
}

// A proposal abandoned from another thread fits nothing more, as if its work were spent; the
// flag left down changes nothing.
TEST (EQRecommendation, AnAbandonedProposalFitsNoFurther)
{
    const auto measured = measuredShapedBy ({ { 341, -4.0f }, { 1200, 3.0f } });
    const auto plain = propose (measured, flatBins(), d, limits());
    ASSERT_EQ (plain.bands.size(), 2u) << clipboardText (plain.bands);

    std::atomic<bool> abandoned { false };
    auto l = limits();
    l.abandoned = &abandoned;
    EXPECT_EQ (clipboardText (propose (measured, flatBins(), d, l).bands), clipboardText (plain.bands));
    abandoned = true;
    const auto stopped = propose (measured, flatBins(), d, l);
    EXPECT_TRUE (stopped.bands.empty()) << clipboardText (stopped.bands);
    EXPECT_EQ (stopped.predictedDb, measured);
}

// The fits stop at the work allowed as a smaller band count would stop them: with less work a
// proposal keeps fewer bands, each of them a band of every proposal with more work (its
// frequency and sign), and each keeps the rule.
TEST (EQRecommendation, TheWorkAllowedEndsTheBandsAsASmallerCountWould)
{
    std::vector<float> measured ((size_t) n);
    for (int i = 1; i < n; ++i)
    {
        const double f = i * (double) d;
        measured[(size_t) i] = (float) (highPassDb (f, 45.0, 2) + resonanceDb (f, 72.0, 7.0, 5.0) + resonanceDb (f, 160.0, -5.0, 3.0)
                                        + resonanceDb (f, 420.0, 4.0, 2.0) + resonanceDb (f, 1100.0, -6.0, 4.0)
                                        + resonanceDb (f, 2600.0, 5.0, 3.0) + resonanceDb (f, 6000.0, -4.0, 2.0)
                                        + resonanceDb (f, 11000.0, 3.5, 3.0));
    }
    measured[0] = measured[1];
    std::vector<std::vector<EQBand>> byWork;
    for (const double work : { 2.0e4, 1.0e5, Limits().workAllowed })
    {
        auto l = limits (31);
        l.workAllowed = work;
        l.playing = findPassband (measured, d);
        const auto target = alignTargetToPassband (flatBins(), measured, d, l.playing);
        const auto p = propose (measured, target, d, l);
        const auto text = "work " + std::to_string (work) + ":\n" + clipboardText (p.bands).toStdString();
        ASSERT_FALSE (p.bands.empty()) << text;
        const auto f = velq::test::proposalFigures (measured, p.predictedDb, target, d);
        EXPECT_LT (f.predictedRms, f.measuredRms) << text;
        EXPECT_LE (f.worstWorseningDb, 1.5) << "at " << f.worstHz << " Hz, " << text;
        for (const auto& fewer : byWork)
        {
            EXPECT_LT (fewer.size(), p.bands.size()) << text;
            for (const auto& b : fewer)
                EXPECT_TRUE (std::any_of (p.bands.begin(), p.bands.end(), [&] (const EQBand& o)
                                          { return o.frequency == b.frequency && o.gainDb * b.gainDb > 0.0f; }))
                    << bandRowText (b) << " is gone with more work, " << text;
        }
        byWork.push_back (p.bands);
    }
}

namespace
{
/** The RMS (dB) of the deviation from the target of the measurement smoothed over a sixth of an
    octave, after the bands (closed form), over where the measurement plays within 20 Hz .. 20 kHz. */
double smoothedRmsOffTarget (const std::vector<float>& measured, const std::vector<float>& target, const std::vector<EQBand>& bands)
{
    const auto smoothed = velq::test::smoothedOverASixth (measured);
    const auto playing = findPassband (measured, d);
    double sum = 0.0;
    int count = 0;
    for (int i = 1; i < n; ++i)
    {
        const double f = i * (double) d;
        if (f >= 20.0 && f <= 20000.0 && (! playing.found || playing.contains ((float) f)))
        {
            sum += std::pow (smoothed[(size_t) i] + bandsDb (bands, f, 2.0 * n * d) - target[(size_t) i], 2.0);
            ++count;
        }
    }
    return std::sqrt (sum / std::max (count, 1));
}

double quantile (std::vector<double> values, double at)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) std::lround (at * (double) (values.size() - 1))];
}
} // namespace

// Unsmoothed measurements (every bin its own noise, +-1.5 dB) of seeded random responses, at 7
// and 31 bands with Min 0.5 and 1 dB: no two bands act as one or cancel each other, the bands
// follow what a band can correct (nearly those proposed for the same measurement smoothed over
// a sixth of an octave), the rule holds on every bin, and the smoothed response comes closer
// to the target.
TEST (EQRecommendation, AnUnsmoothedMeasurementGetsTheBandsOfItsSmoothing)
{
    std::vector<double> apart;
    int proposals = 0, withBands = 0;
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        const auto noisy = velq::test::noisyResponse (seed, n, d, 1.5);
        const auto smoothed = velq::test::smoothedOverASixth (noisy);
        for (const int count : { 7, 31 })
            for (const float minDb : { 0.5f, 1.0f })
            {
                const auto made = proposeAsTheScreen (noisy, flatBins(), count, minDb);
                const auto fromSmoothed = proposeAsTheScreen (smoothed, flatBins(), count, minDb);
                const auto& bands = made.proposal.bands;
                const auto text = "seed " + std::to_string (seed) + ", " + std::to_string (count) + " bands, Min "
                                  + std::to_string (minDb) + ":\n" + clipboardText (bands).toStdString() + "smoothed:\n"
                                  + clipboardText (fromSmoothed.proposal.bands).toStdString();
                ++proposals;
                EXPECT_EQ (clashingPair (bands), "") << text;
                EXPECT_EQ (clashingPair (fromSmoothed.proposal.bands), "") << text;
                EXPECT_EQ (velq::test::cancellingPair (bands, 2.0 * n * d), "") << text;
                EXPECT_EQ (velq::test::boostDeepeningItsDip (bands, 2.0 * n * d), "") << text;
                for (const auto& untrue : velq::test::bandsUntrueAtTheirCentres (bands, n, d))
                    ADD_FAILURE() << untrue << " at its centre, " << text;
                apart.push_back (velq::test::curvesApartDb (bands, fromSmoothed.proposal.bands, 2.0 * n * d));
                EXPECT_LE (apart.back(), 0.8) << text;

                // The installer's rule, judged on what a band can correct: the response smoothed
                // over a sixth of an octave (small margins for the two smoothings' difference).
                auto predicted = smoothed;
                for (int i = 1; i < n; ++i)
                    predicted[(size_t) i] += (float) bandsDb (bands, i * (double) d, 2.0 * n * d);
                const auto playing = findPassband (noisy, d);
                const auto f = velq::test::proposalFigures (smoothed, predicted, made.target, d, &playing);
                EXPECT_LE (f.worstWorseningDb, 1.6) << "at " << f.worstHz << " Hz, " << text;
                EXPECT_LE (verdictOf (smoothed, made.target, bands).worstRiseOutsideDb, 1.6) << text;
                if (! bands.empty())
                {
                    ++withBands;
                    EXPECT_LT (smoothedRmsOffTarget (noisy, made.target, bands), smoothedRmsOffTarget (noisy, made.target, {})) << text;
                }
            }
    }
    const double median = quantile (apart, 0.5), upper = quantile (apart, 0.75);
    EXPECT_LE (median, 0.25) << "quartiles " << quantile (apart, 0.25) << " / " << upper << ", worst " << quantile (apart, 1.0);
    EXPECT_LE (upper, 0.45) << "of " << proposals << " proposals";
    EXPECT_GE (withBands, proposals * 3 / 4) << "the family holds responses far off their target";
    RecordProperty ("curvesApartDb", (std::to_string (quantile (apart, 0.25)) + " / " + std::to_string (median) + " / "
                                      + std::to_string (upper) + ", worst " + std::to_string (quantile (apart, 1.0))).c_str());
}

// A boost and a cut within a sixth of an octave only cancel each other: on responses with a
// little noise (+-0.4 dB), at 31 bands with Min 0.5 and Max 12 (the most bands, the smallest
// ones), no proposal holds such a pair, nor two bands within a twelfth of an octave.
TEST (EQRecommendation, NoBoostStandsBesideACutWithinASixthOfAnOctave)
{
    for (unsigned seed = 1; seed <= 16; ++seed)
    {
        const auto measured = velq::test::noisyResponse (seed, n, d, 0.4);
        const auto bands = proposeAsTheScreen (measured, flatBins(), 31, 0.5f, 12.0f).proposal.bands;
        EXPECT_EQ (clashingPair (bands), "") << "seed " << seed << ":\n" << clipboardText (bands);
    }
}

namespace
{
/** The largest difference (dB) of two proposals' summed curves over where the speaker plays. */
double curvesWorstApartDb (const std::vector<EQBand>& a, const std::vector<EQBand>& b, const Passband& playing)
{
    const double fs = 2.0 * n * d;
    double worst = 0.0;
    for (double f = std::max (20.0, (double) playing.lowHz); f <= std::min (20000.0, (double) playing.highHz); f *= std::exp2 (1.0 / 96.0))
        worst = std::max (worst, std::abs (bandsDb (a, f, fs) - bandsDb (b, f, fs)));
    return worst;
}
} // namespace

// One analysis, whatever a screen smooths: a cabin measurement with two reflections (deep, narrow
// notches) and the same measurement smoothed over a sixth of an octave by power means (as the
// screens smooth it, and in closed form) get the same passband, the same target level and the
// same bands, their curves within 0.5 dB where the speaker plays (all but one in fifty; a band
// of Min may tip, within 1 dB).
TEST (EQRecommendation, AMeasurementAndItsSmoothingGetOneProposal)
{
    const std::pair<const char*, std::function<std::vector<float> (const std::vector<float>&)>> smoothings[] = {
        { "as the screens smooth", [] (std::vector<float> v) { smoothOctaveFraction (v, 2.0 * n * d, 1.0f / 6.0f); return v; } },
        { "in closed form", [] (const std::vector<float>& v) { return velq::test::smoothedOverASixth (v); } },
    };
    int proposals = 0, beyondHalfADb = 0;
    for (const auto& [how, smooth] : smoothings)
        for (unsigned seed = 1; seed <= 40; ++seed)
        {
            const auto raw = velq::test::speakerWithTwoReflections (seed, n, d);
            const auto smoothed = smooth (raw);
            const auto text = std::string ("seed ") + std::to_string (seed) + ", smoothed " + how;
            const auto playing = passbandOf (raw, d), playingSmoothed = passbandOf (smoothed, d);
            ASSERT_TRUE (playing.found) << text;
            EXPECT_EQ (playing.lowHz, playingSmoothed.lowHz) << text;
            EXPECT_EQ (playing.highHz, playingSmoothed.highHz) << text;
            const auto target = alignTargetToPassband (targetPerBin (harmanInCar, n, d, {}, {}), raw, d, playing);
            const auto targetSmoothed = alignTargetToPassband (targetPerBin (harmanInCar, n, d, {}, {}), smoothed, d, playing);
            EXPECT_NEAR (target[1000], targetSmoothed[1000], 0.5) << text;
            for (const int count : { 7, 31 })
            {
                auto l = limits (count, 1.0f, 6.0f);
                l.playing = playing;
                const auto a = propose (raw, target, d, l).bands, b = propose (smoothed, target, d, l).bands;
                const double apart = curvesWorstApartDb (a, b, playing);
                ++proposals;
                if (apart > 0.5)
                    ++beyondHalfADb;
                // A band of Min is taken where it lowers the deviation at all: rounding in the
                // last place of a smoothing may tip one such band, never more.
                EXPECT_LE (apart, 1.0) << text << ", " << count << " bands\nraw:\n" << clipboardText (a) << "smoothed:\n" << clipboardText (b);
            }
        }
    EXPECT_LE (beyondHalfADb * 50, proposals) << beyondHalfADb << " of " << proposals << " proposals more than 0.5 dB apart";
    RecordProperty ("beyondHalfADb", (std::to_string (beyondHalfADb) + " of " + std::to_string (proposals)).c_str());
}

// On a crossover slope (the outer third of an octave of the passband, and beyond) the target
// is not chased: a cabin mode beside a 4th-order high-pass is cut, by at least half of its
// excess wherever one band (its Q by its gain) can do so keeping the rule between the slopes;
// no boost is centred on a slope, nothing beyond the passband is raised more than 0.5 dB,
// between the slopes no frequency ends more than 1.5 dB further from the target nor the whole
// further in RMS, and every band's row is true at its centre.
TEST (EQRecommendation, AModeBesideAHighPassIsCutAndTheSlopeIsNotChased)
{
    int halved = 0;
    for (const double corner : { 45.0, 50.0, 60.0 })
        for (const double modeDb : { 3.5, 6.0 })
            for (const int count : { 7, 31 })
            {
                const auto measured = velq::test::modeBesideACrossover (true, corner, 4, 72.0, modeDb);
                const auto made = proposeAsTheScreen (measured, flatBins(), count);
                const auto& bands = made.proposal.bands;
                const auto playing = findPassband (measured, d);
                const auto text = std::to_string (corner) + " Hz high-pass, " + std::to_string (modeDb) + " dB mode, "
                                  + std::to_string (count) + " bands:\n" + clipboardText (bands).toStdString();
                ASSERT_TRUE (playing.found);
                const double slopeTop = playing.lowHz * std::exp2 (1.0 / 3.0);
                for (const auto& b : bands)
                    EXPECT_FALSE (b.gainDb > 0.0f && b.frequency < slopeTop) << text;
                for (const auto& untrue : velq::test::bandsUntrueAtTheirCentres (bands, n, d))
                    ADD_FAILURE() << untrue << " at its centre, " << text;
                const auto passband = velq::test::passbandDeviation (measured, made.target, bands, made.playing, d);
                EXPECT_FALSE (passband.worse()) << passband.text() << ", " << text;

                // The worst worsening between the slopes, and the excess left at the mode.
                const auto judge = [&] (const std::vector<EQBand>& with, double& worst)
                {
                    worst = -1.0e9;
                    for (double f = slopeTop; f <= 20000.0; f *= std::exp2 (1.0 / 48.0))
                    {
                        const auto i = (size_t) std::lround (f / d);
                        if (i * (double) d < slopeTop)
                            continue;   // the nearest bin lies on the slope
                        const double before = std::abs (measured[i] - made.target[i]);
                        worst = std::max (worst, std::abs (measured[i] + bandsDb (with, i * (double) d, 2.0 * n * d) - made.target[i]) - before);
                    }
                    const auto m = (size_t) std::lround (72.0 / d);
                    return measured[m] + bandsDb (with, m * (double) d, 2.0 * n * d) - made.target[m];
                };
                const auto m = (size_t) std::lround (72.0 / d);
                const double excess = measured[m] - made.target[m];
                double worst = 0.0, oneCutWorst = 0.0;
                const double left = judge (bands, worst);
                EXPECT_LE (worst, 1.5) << text;
                // A cut of Min centred on the mode's bin takes off 1 dB exactly: a millionth of a dB
            // is the sums' rounding.
            EXPECT_LE (left, excess - 1.0 + 1.0e-6) << "the mode keeps its excess, " << text;
                const float half = (float) (-0.5 * excess);
                const EQBand oneCut { (float) m * d, half, std::abs (half) > 3.0f ? 1.5f : 1.0f, {} };
                judge ({ oneCut }, oneCutWorst);
                if (oneCutWorst <= 1.4)
                {
                    ++halved;
                    EXPECT_LE (left, 0.5 * excess + 0.05) << "half of the excess could go, " << text;
                }
                for (double f = 5.0; f < playing.lowHz; f *= std::exp2 (1.0 / 48.0))
                    EXPECT_LE (bandsDb (bands, f, 2.0 * n * d), 0.5) << f << " Hz, " << text;
            }
    EXPECT_GE (halved, 6) << "the family holds modes one cut can halve";
}

namespace
{
/** A midwoofer's response (2nd-order roll-offs at 45 Hz and 4.5 kHz) with a cabin mode and a
    few broad features, plus the extra term. */
std::vector<float> midwooferWith (std::function<double (double)> extra)
{
    return responseOf ([&] (double f)
    {
        return highPassDb (f, 45.0, 2) + lowPassDb (f, 4500.0, 2) + resonanceDb (f, 72.0, 6.0, 4.0) + resonanceDb (f, 300.0, -3.0, 2.0)
               + resonanceDb (f, 1500.0, 2.5, 1.5) + extra (f);
    });
}
} // namespace

// The target sits at the channel's own analysed level over its passband, not at the value of
// one bin: a measurement read louder or quieter (a record normalised at a 1 kHz bin that a comb
// or a mode puts off the speaker's level) gets the same bands, and a level offset alone gets
// none.
TEST (EQRecommendation, AMeasurementReadLouderOrQuieterGetsTheSameBands)
{
    const std::pair<const char*, std::vector<float>> cases[] = {
        { "a midwoofer", midwooferWith ([] (double) { return 0.0; }) },
        { "a midwoofer with a narrow notch at 1 kHz", midwooferWith ([] (double f) { return resonanceDb (f, 1000.0, -4.0, 12.0); }) },
        { "a woofer whose 1 kHz sits on a +2 dB bump",
          responseOf ([] (double f) { return highPassDb (f, 40.0, 2) + lowPassDb (f, 2500.0, 4) + resonanceDb (f, 1000.0, 2.0, 8.0); }) },
        { "a tweeter", responseOf ([] (double f) { return highPassDb (f, 2500.0, 4) + resonanceDb (f, 6000.0, -5.0, 3.0); }) },
        { "a subwoofer", responseOf ([] (double f) { return highPassDb (f, 25.0, 2) + lowPassDb (f, 90.0, 4) + resonanceDb (f, 48.0, 5.0, 3.0); }) },
        { "a flat response 3 dB above 0 dB but at 1 kHz", responseOf ([] (double f) { return 3.0 + resonanceDb (f, 1000.0, -3.0, 20.0); }) },
    };
    for (const auto& [what, measured] : cases)
        for (const int count : { 7, 31 })
            for (const auto choice : { flat, harmanInCar })
            {
                const auto proposeAt = [&, &measured = measured] (float offsetDb)
                {
                    auto m = measured;
                    for (auto& v : m)
                        v += offsetDb;
                    return proposeAsTheScreen (m, targetPerBin (choice, n, d, {}, {}), count).proposal.bands;
                };
                const auto bands = proposeAt (0.0f);
                SCOPED_TRACE (std::string (what) + ", " + std::to_string (count) + " bands:\n" + clipboardText (bands).toStdString());
                EXPECT_EQ (clipboardText (proposeAt (2.0f)), clipboardText (bands)) << "read 2 dB louder";
                EXPECT_EQ (clipboardText (proposeAt (-2.0f)), clipboardText (bands)) << "read 2 dB quieter";
                if (juce::String (what).startsWith ("a flat response"))
                {
                    // Where "Harman In-Car" falls (above 2 kHz) the flat response stands over it,
                    // and its cuts there follow the target, not the level.
                    const auto cutForTheLevel = [choice = choice] (const EQBand& b)
                    { return b.gainDb <= -1.5f && ! (choice == harmanInCar && b.frequency > 2000.0f); };
                    EXPECT_TRUE (std::none_of (bands.begin(), bands.end(), cutForTheLevel)) << "a level offset is the channel's gain, not the EQ's";
                }
            }
}

// The fit does not chase a high-pass's roll-off, and its final check reads "closer" the same
// way: a cabin mode beside a 2nd-order high-pass is cut wherever one cut of Min can take Min off
// it within the rule (the check reading the roll-off's bins alone would find the cut's skirt
// lowering them "further from the target" and drop it). Where the high-pass sits closer, every
// such cut's skirt lowers the roll-off by more than it takes off the mode, and the passband as
// shown would end further from the target: there it keeps its level.
TEST (EQRecommendation, AModeBesideAGentleHighPassIsCut)
{
    int cut = 0;
    for (const double corner : { 45.0, 50.0, 60.0 })
        for (const int count : { 7, 31 })
        {
            const auto measured = velq::test::modeBesideACrossover (true, corner, 2, 72.0, 3.5);
            const auto made = proposeAsTheScreen (measured, flatBins(), count);
            const auto& bands = made.proposal.bands;
            const auto text = std::to_string (corner) + " Hz, " + std::to_string (count) + " bands:\n" + clipboardText (bands).toStdString();
            const auto m = (size_t) std::lround (72.0 / d);
            const double excess = measured[m] - made.target[m];
            const double left = measured[m] + bandsDb (bands, m * (double) d, 2.0 * n * d) - made.target[m];
            const auto passband = velq::test::passbandDeviation (measured, made.target, bands, made.playing, d);
            EXPECT_FALSE (passband.worse()) << passband.text() << ", " << text;
            if (velq::test::mostOneCutTakesOff (measured, made.target, 72.0, 1.0f, 6.0f, d) < 1.0)
                continue;
            ++cut;
            EXPECT_EQ (made.proposal.outcome, Outcome::bandsProposed) << text;
            // A cut of Min centred on the mode's bin takes off 1 dB exactly: a millionth of a dB
            // is the sums' rounding.
            EXPECT_LE (left, excess - 1.0 + 1.0e-6) << "the mode keeps its excess, " << text;
        }
    EXPECT_GE (cut, 2);
}

// A peak loses at least half of its excess, or, where the rule allows less, at least three
// quarters of what one band can take off there alone: modes beside high-passes of the 2nd and
// 4th order, and a midwoofer's mode, at 7 and 31 bands and Min 1 and 0.5 dB.
TEST (EQRecommendation, APeakLosesWhatOneBandCouldTakeOff)
{
    struct Case
    {
        std::string what;
        std::vector<float> measured;
    };
    std::vector<Case> cases;
    for (const int order : { 2, 4 })
        for (const double corner : { 45.0, 50.0, 60.0 })
            for (const double modeDb : { 3.5, 6.0 })
                cases.push_back ({ std::to_string (order) + "nd/th-order " + std::to_string ((int) corner) + " Hz high-pass, "
                                       + std::to_string (modeDb) + " dB mode",
                                   velq::test::modeBesideACrossover (true, corner, order, 72.0, modeDb) });
    cases.push_back ({ "a midwoofer's +7 dB mode", responseOf ([] (double f)
                       { return highPassDb (f, 55.0, 2) + lowPassDb (f, 4500.0, 2) + resonanceDb (f, 72.0, 7.0, 5.0)
                                + resonanceDb (f, 130.0, -3.5, 3.0) + resonanceDb (f, 900.0, 2.5, 1.5); }) });
    int judged = 0;
    for (const auto& c : cases)
        for (const float minDb : { 1.0f, 0.5f })
            for (const int count : { 7, 31 })
            {
                const auto made = proposeAsTheScreen (c.measured, flatBins(), count, minDb);
                const auto& bands = made.proposal.bands;
                const auto text = c.what + ", Min " + std::to_string (minDb) + ", " + std::to_string (count) + " bands:\n"
                                  + clipboardText (bands).toStdString();
                const auto m = (size_t) std::lround (72.0 / d);
                const double excess = c.measured[m] - made.target[m];
                const double takenOff = -bandsDb (bands, m * (double) d, 2.0 * n * d);
                const double oneBand = velq::test::mostOneCutTakesOff (c.measured, made.target, 72.0, minDb, 6.0f, d);
                ++judged;
                EXPECT_GE (takenOff, std::min (0.5 * excess, 0.75 * oneBand) - 0.05)
                    << "excess " << excess << " dB, one band takes off " << oneBand << " dB, " << text;
            }
    EXPECT_EQ (judged, 52);
}

// A cabin mode of +6 dB beside a 4th-order high-pass, its corner from 45 to 60 Hz, judged on the
// passband the measurement shows (its roll-off past the slope counted as the rest between the
// slopes is): the mode loses nearly all one band takes off it within the rule, and the response
// between the slopes ends no further from the target.
TEST (EQRecommendation, AModeBesideASteepHighPassLosesWhatOneBandTakesOff)
{
    int judged = 0;
    for (const double corner : { 45.0, 50.0, 55.0, 60.0 })
        for (const int count : { 7, 31 })
        {
            const auto measured = velq::test::modeBesideACrossover (true, corner, 4, 72.0, 6.0);
            const auto made = proposeAsTheScreen (measured, flatBins(), count);
            const auto& bands = made.proposal.bands;
            const auto m = (size_t) std::lround (72.0 / d);
            const double excess = measured[m] - made.target[m];
            const double takenOff = -bandsDb (bands, m * (double) d, 2.0 * n * d);
            const double oneBand = velq::test::mostOneCutTakesOff (measured, made.target, 72.0, 1.0f, 6.0f, d);
            const auto passband = velq::test::passbandDeviation (measured, made.target, bands, findPassband (measured, d), d);
            const auto text = std::to_string ((int) corner) + " Hz high-pass, " + std::to_string (count) + " bands, excess "
                              + juce::String (excess, 2).toStdString() + " dB, one band takes off " + juce::String (oneBand, 2).toStdString()
                              + " dB:\n" + clipboardText (bands).toStdString();
            ++judged;
            EXPECT_GE (takenOff, 0.9 * oneBand) << text;
            EXPECT_FALSE (passband.worse()) << passband.text() << ", " << text;
        }
    EXPECT_EQ (judged, 8);
}

// Max bounds the gains; where it binds none of them, raising it changes no band.
TEST (EQRecommendation, ALimitThatBindsNothingChangesNothing)
{
    std::vector<std::pair<std::string, std::vector<float>>> cases = {
        { "a subwoofer with a +7 dB mode",
          responseOf ([] (double f) { return highPassDb (f, 25.0, 2) + lowPassDb (f, 90.0, 4) + resonanceDb (f, 71.0, 7.0, 4.0)
                                             + resonanceDb (f, 36.0, -2.0, 2.0); }) },
        { "a midwoofer", midwooferWith ([] (double f) { return resonanceDb (f, 72.0, 2.0, 5.0); }) },
    };
    std::mt19937 rng (6);
    std::uniform_real_distribution<double> octave (std::log2 (30.0), std::log2 (16000.0)), gain (-9.0, 9.0), q (0.7, 6.0);
    for (int r = 0; r < 16; ++r)
    {
        std::vector<std::array<double, 3>> resonances (6);
        for (auto& x : resonances)
            x = { std::exp2 (octave (rng)), gain (rng), q (rng) };
        cases.push_back ({ "random response " + std::to_string (r), responseOf ([=] (double f)
                           {
                               double v = highPassDb (f, 40.0, 4);
                               for (const auto& [f0, g, qq] : resonances)
                                   v += resonanceDb (f, f0, g, qq);
                               return v;
                           }) });
    }
    int compared = 0;
    for (const auto& [what, measured] : cases)
        for (const int count : { 7, 31 })
            for (const auto& [lower, higher] : { std::pair { 6.0f, 12.0f }, { 9.0f, 12.0f } })
            {
                const auto wide = proposeAsTheScreen (measured, flatBins(), count, 1.0f, higher).proposal.bands;
                if (std::any_of (wide.begin(), wide.end(), [&] (const EQBand& b) { return std::abs (b.gainDb) > lower - 0.01f; }))
                    continue;
                ++compared;
                EXPECT_EQ (clipboardText (proposeAsTheScreen (measured, flatBins(), count, 1.0f, lower).proposal.bands), clipboardText (wide))
                    << what << ", " << count << " bands, Max " << lower << " against Max " << higher;
            }
    EXPECT_GE (compared, 30);
}
