#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "core/DspCommon.h"
#include "panels/setup/XoverPanel.h"
#include "support/GuiTestHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// The crossover screen's curve against the filters the preview runs, computed offline, and
// the levels an installer reads at the corners.
namespace
{
using Settings = XoverPanel::Settings;

double dbOf (double x) { return 20.0 * std::log10 (x); }

Settings crossover (int slope, CrossoverFilterType type)
{
    Settings s;
    s.hpfHz = 80.0f;
    s.hpfSlope = slope;
    s.hpfType = type;
    s.lpfHz = 5000.0f;
    s.lpfSlope = slope;
    s.lpfType = type;
    return s;
}

std::vector<Settings> everyFamilyAndSlopeAndBands()
{
    std::vector<Settings> cases;
    for (const int type : { 0, 1, 2 })
        for (const int slope : { 12, 24, 48 })
            cases.push_back (crossover (slope, type));
    Settings bands;
    bands.bands = { { 1000.0f, 6.0f, 2.0f }, { 120.0f, -9.0f, 5.0f }, { 9000.0f, 3.0f, 0.4f } };
    cases.push_back (bands);
    auto all = crossover (24, 0);
    all.bands = bands.bands;
    cases.push_back (all);
    return cases;
}

// Magnitude in dB per bin (k * fs / n) of the sections the engine runs, from their impulse
// response: n samples, then an n-point transform.
std::vector<double> offlineResponseDb (const Settings& s, double fs, int order)
{
    const int n = 1 << order;
    CrossoverChain chain (s, fs);
    std::vector<float> buffer ((size_t) (2 * n), 0.0f);
    buffer[0] = 1.0f;
    chain.process (buffer.data(), n);
    velq::dsp::fftOfOrder (order).performFrequencyOnlyForwardTransform (buffer.data(), true);
    std::vector<double> db ((size_t) (n / 2 + 1));
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = dbOf (std::max (1.0e-12, (double) buffer[k]));
    return db;
}
} // namespace

TEST (XoverResponse, TheDrawnCurveIsTheImpulseResponseOfThePreviewsFilters)
{
    constexpr int order = 17;   // 8 bins per point of the screen's grid
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        // The screen draws at the engine's rate; a device opened at fs sets it.
        for (const auto& s : everyFamilyAndSlopeAndBands())
        {
            const auto drawn = XoverPanel::computeResponse (s, fs);
            const auto offline = offlineResponseDb (s, fs, order);
            const auto f = XoverPanel::responseFrequencies (fs);
            ASSERT_EQ (drawn.size(), 8193u);
            int compared = 0;
            double worst = 0.0;
            for (size_t k = 1; k < drawn.size(); ++k)
            {
                if (f[k] < 20.0f || f[k] > std::min (20000.0, 0.45 * fs) || drawn[k] < -60.0f)
                    continue;
                worst = std::max (worst, std::abs (drawn[k] - offline[k * 8]));
                ++compared;
            }
            EXPECT_GT (compared, 1000);
            EXPECT_LT (worst, 0.01) << fs << " Hz, hp " << s.hpfHz << " type " << s.hpfType << " slope " << s.hpfSlope
                                    << ", " << s.bands.size() << " bands";
        }
    }
}

TEST (XoverResponse, TheScreenDrawsTheCurveItComputes)
{
    AudioEngine engine;   // no device: 48 kHz
    XoverPanel panel (engine);
    panel.getHpfSlider().setValue (80.0, juce::sendNotificationSync);
    panel.getLpfSlider().setValue (5000.0, juce::sendNotificationSync);
    panel.getAddBandButton().triggerClick();
    velq::test::runPendingMessages();
    panel.getPeqRows().at (0)->gainSlider.setValue (6.0, juce::sendNotificationSync);

    const auto& trace = panel.getDisplay().getTrace (0);
    EXPECT_EQ (trace.magnitudesDb, XoverPanel::computeResponse (panel.getSettings ("fl_tw"), 48000.0));
    EXPECT_EQ (trace.frequencies, XoverPanel::responseFrequencies (48000.0));
    EXPECT_EQ (XoverPanel::responseFrequencies (0.0), XoverPanel::responseFrequencies (48000.0));
    EXPECT_EQ (XoverPanel::responseFrequencies (48000.0)[1], 2.9296875f);
    EXPECT_EQ (XoverPanel::responseFrequencies (96000.0)[1], 5.859375f);
    EXPECT_EQ (XoverPanel::responseFrequencies (96000.0).back(), 48000.0f);
}

// Linkwitz-Riley is the square of a Butterworth of half the order: -6.02 dB at its corner
// for every slope; Butterworth -3.01 dB; a 12 dB/oct Bessel passes its Q, 0.5774. (The
// coefficients are single precision: a corner below about fs / 300 lands a hundredth of a
// dB or more off, and the curve shows that, as the preview plays it.)
TEST (XoverResponse, CornerLevelsOfEveryFamilyAndSlope)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int slope : { 12, 24, 48 })
            for (const float corner : { 1000.0f, 3000.0f, 8000.0f })
            {
                SCOPED_TRACE (std::to_string (fs) + " Hz, " + std::to_string (slope) + " dB/oct at " + std::to_string (corner));
                for (const bool highPass : { true, false })
                {
                    const auto level = [&] (CrossoverFilterType type)
                    {
                        return highPass ? XoverPanel::highPassMagnitudeDb (corner, corner, slope, type, fs)
                                        : XoverPanel::lowPassMagnitudeDb (corner, corner, slope, type, fs);
                    };
                    EXPECT_NEAR (level (0), -6.0206, 0.005);
                    EXPECT_NEAR (level (1), -3.0103, 0.005);
                    if (slope == 12)
                    {
                        EXPECT_NEAR (level (2), -4.771, 0.005);
                    }
                }
            }

    // On the drawn curve: a corner that falls on a grid point reads there.
    Settings s;
    s.hpfHz = 341 * 2.9296875f;   // 999.02 Hz, point 341 at 48 kHz
    for (const int slope : { 12, 24, 48 })
    {
        s.hpfSlope = slope;
        s.hpfType = 0;
        EXPECT_NEAR (XoverPanel::computeResponse (s, 48000.0)[341], -6.0206, 0.005) << slope;
        s.hpfType = 1;
        EXPECT_NEAR (XoverPanel::computeResponse (s, 48000.0)[341], -3.0103, 0.005) << slope;
    }
    EXPECT_EQ (XoverPanel::highPassMagnitudeDb (1000.0f, 0.0f, 24, 0, 48000.0), 0.0) << "a corner of 0 is no filter";
    EXPECT_EQ (XoverPanel::lowPassMagnitudeDb (1000.0f, -5.0f, 24, 0, 48000.0), 0.0);
}

TEST (XoverResponse, APlusSixDecibelBandOfQTwoPeaksAtPlusSixDecibels)
{
    const float centre = 341 * 2.9296875f;
    EXPECT_NEAR (XoverPanel::bandMagnitudeDb (centre, centre, 6.0f, 2.0f, 48000.0), 6.0, 0.001);

    Settings s;
    s.bands = { { centre, 6.0f, 2.0f } };
    const auto curve = XoverPanel::computeResponse (s, 48000.0);
    const auto peak = std::max_element (curve.begin(), curve.end());
    EXPECT_EQ (peak - curve.begin(), 341);
    EXPECT_NEAR (*peak, 6.0, 0.001);

    // Symmetric about the centre in log frequency, and flat far from it.
    for (const float ratio : { 1.25f, 2.0f, 4.0f })
        EXPECT_NEAR (XoverPanel::bandMagnitudeDb (centre * ratio, centre, 6.0f, 2.0f, 48000.0),
                     XoverPanel::bandMagnitudeDb (centre / ratio, centre, 6.0f, 2.0f, 48000.0), 0.05) << ratio;
    EXPECT_NEAR (curve[7], 0.0, 0.01);
    EXPECT_EQ (XoverPanel::bandMagnitudeDb (500.0f, centre, 0.0f, 2.0f, 48000.0), 0.0) << "a 0 dB band adds nothing";
}
