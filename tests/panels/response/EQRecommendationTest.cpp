#include "panels/response/EQRecommendation.h"
#include "panels/response/ResponseMatching.h"
#include "session/SessionTestData.h"
#include "tests/panels/response/PeakingFilterShapes.h"
#include "tests/panels/response/ProposalFigures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace EQRecommendation;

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

    // A plateau a third of an octave wide is one peak: its lowest bin takes the band, a cut.
    auto plateau = flatBins();
    for (int bin = 500; bin <= 620; ++bin)
        plateau[(size_t) bin] = 5.0f;
    const auto p = propose (plateau, flatBins(), d, limits (3));
    ASSERT_EQ (p.bands.size(), 1u) << clipboardText (p.bands);
    EXPECT_FLOAT_EQ (p.bands[0].frequency, 500.0f * d);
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
        { "equal ripple: the lower", -3.0f, -3.0f, -2.95f, 2, { 1000 } },
        { "valley just short of Min", 5.0f, 3.0f, 2.1f, 250, { 1000 } },
        // Two candidates, but so close that the fit gives the second less than Min.
        { "valley of Min: two peaks, fitted as one", 5.0f, 3.0f, 2.0f, 250, { 1000 } },
        { "opposite signs", 3.0f, -3.0f, 0.0f, 250, { 1000, 1250 } },
        { "beyond a third of an octave", 4.0f, 4.0f, 3.9f, 300, { 1000, 1300 } },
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
/** A response of the default bins from a closed form in frequency (f > 0; bin 0 takes bin 1's). */
template <typename Shape>
std::vector<float> responseOf (Shape shape)
{
    std::vector<float> r ((size_t) n);
    for (size_t i = 1; i < r.size(); ++i)
        r[i] = (float) shape ((double) i * d);
    r[0] = r[1];
    return r;
}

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
        { "a treble shelf 6 dB short of the Harman In-Car curve",
          responseOf ([] (double f)
                      {
                          return defaultLiveTarget ((float) f) - 6.0 / (1.0 + std::pow (4000.0 / f, 4.0))
                                 + 1.0 * std::sin (2.0 * M_PI * 2.0 * std::log2 (f / 100.0));
                      }),
          harman },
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
    EXPECT_EQ (bandRowText (bands[0]), "999  3.0dB  Q1.0");
    EXPECT_EQ (bandRowText (bands[1]), "1.0k -4.5dB  Q1.5");
    EXPECT_EQ (bandRowText (bands[2]), "1.2k -7.3dB  Q2.0");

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
    ASSERT_EQ (p.bands.size(), 7u) << clipboardText (p.bands);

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
    ASSERT_EQ (lines.size(), 8) << read.output;
    EXPECT_EQ (lines[0], "Freq(Hz),Gain(dB),Q,Note");
    for (int i = 0; i < 7; ++i)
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

