#include "panels/setup/SMChart.h"
#include "support/GuiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
SMChart::Series curve (std::vector<float> data, double sampleRate = 48000.0)
{
    SMChart::Series s;
    s.data = std::move (data);
    s.sampleRate = sampleRate;
    return s;
}

/** Pixels of the plot area that differ from the plain plot colour. */
int markedPixels (SMChart& chart, juce::Colour ignore)
{
    const auto image = velq::test::render (chart);
    const auto plot = chart.plotArea().reduced (2);
    int n = 0;
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX(); x < plot.getRight(); ++x)
            if (! velq::test::near (image.getPixelAt (x, y), ignore, 60))
                ++n;
    return n;
}
} // namespace

TEST (SMChartTest, ZoomAndPanStayWithinTheirLimits)
{
    SMChart chart (SMChartType::Magnitude);
    chart.setSize (600, 300);
    EXPECT_EQ (chart.viewXMin, 20.0f);
    EXPECT_EQ (chart.viewXMax, 20000.0f);
    chart.zoomY (1.25f);
    EXPECT_NEAR (chart.viewYMin, -91.875f, 1e-3f);
    EXPECT_NEAR (chart.viewYMax, 26.875f, 1e-3f);
    for (int i = 0; i < 3; ++i)
    {
        chart.zoomY (1.25f);
        EXPECT_NEAR (chart.viewYMin, -100.0f, 1e-3f);
        EXPECT_NEAR (chart.viewYMax, 40.0f, 1e-3f);
    }
    for (int i = 0; i < 60; ++i)
        chart.zoomX (0.8f);
    EXPECT_GE (chart.viewXMax / chart.viewXMin, 1.05f * 0.9999f);
    for (int i = 0; i < 60; ++i)
        chart.zoomX (1.25f);
    EXPECT_GE (chart.viewXMin, 10.0f);
    EXPECT_LE (chart.viewXMax, 25000.0f);

    // Dragging the view up stops with its bottom at 0 dB; in Coherence it does not shift.
    chart.resetView();
    chart.mouseDown (velq::test::mouseEventAt (chart, { 300.0f, 100.0f }));
    chart.mouseDrag (velq::test::mouseEvent (chart, { 300.0f, 2000.0f }, { 300.0f, 100.0f }));
    EXPECT_NEAR (chart.viewYMin, 0.0f, 1e-4f);
    EXPECT_GT (chart.viewYMax, 0.0f);

    SMChart impulse (SMChartType::Impulse);
    impulse.setSize (600, 300);
    for (int i = 0; i < 40; ++i)
        impulse.zoomX (0.5f);
    EXPECT_GE (impulse.viewXMax - impulse.viewXMin, 2.0f - 1e-4f);
    for (int i = 0; i < 40; ++i)
        impulse.zoomX (2.0f);
    EXPECT_GE (impulse.viewXMin, -2000.0f);
    EXPECT_LE (impulse.viewXMax, 10000.0f);

    // A press in the top strip starts no pan.
    SMChart coherence (SMChartType::Coherence);
    coherence.setSize (600, 300);
    coherence.mouseDown (velq::test::mouseEventAt (coherence, { 300.0f, 10.0f }));
    coherence.mouseDrag (velq::test::mouseEvent (coherence, { 400.0f, 200.0f }, { 300.0f, 10.0f }));
    EXPECT_EQ (coherence.viewYMin, 0.0f);
    EXPECT_EQ (coherence.viewXMin, 20.0f);
}

TEST (SMChartTest, TypeChangeResetsTheViewAndKeepsTheCurves)
{
    SMChart chart (SMChartType::Magnitude);
    chart.setStoredSeries ("Stored 1", curve ({ 1.0f, 2.0f, 3.0f }));
    chart.zoomY (0.5f);
    chart.getTypeBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (chart.type, SMChartType::Coherence);
    EXPECT_EQ (chart.viewYMin, 0.0f);
    EXPECT_EQ (chart.viewYMax, 1.0f);
    EXPECT_EQ (chart.getStoredSeries().size(), 1u);

    // Unknown keys change nothing; a removed key is gone.
    chart.setStoredColour ("nope", 0xff00ff00);
    chart.setStoredVisible ("nope", false);
    chart.setStoredColour ("Stored 1", 0xff123456);
    EXPECT_EQ (chart.getStoredSeries().at ("Stored 1").colour, 0xff123456u);
    chart.removeStoredSeries ("Stored 1");
    EXPECT_TRUE (chart.getStoredSeries().empty());
}

TEST (SMChartTest, SpectrogramColoursAndBands)
{
    EXPECT_EQ (spectrogramColour (1.0f), 0xffffffffu);
    EXPECT_EQ (spectrogramColour (0.0f), 0xff000028u);
    EXPECT_EQ (spectrogramColour (-3.0f), 0xff000028u);
    EXPECT_EQ (spectrogramColour (0.5f), 0xff19ca00u);
    EXPECT_EQ (spectrogramColour (std::nanf ("")), 0xffffffffu);

    EXPECT_EQ (spectrogramBands ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 48000.0).size(), 8u);
    EXPECT_TRUE (spectrogramBands ({}, 48000.0).empty());

    // A tone at 1 kHz lands in the band that holds 1 kHz, at the device's rate and any FFT size.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int bins : { 2049, 8193, 32769 })
        {
            std::vector<float> spectrum ((size_t) bins, -100.0f);
            const double binWidth = fs / 2.0 / bins;
            spectrum[(size_t) std::lround (1000.0 / binWidth)] = -10.0f;
            const auto column = spectrogramBands (spectrum, fs);
            ASSERT_EQ (column.size(), 239u);
            const int band = (int) std::floor (239.0 * std::log (1000.0 / 20.0) / std::log (1000.0));
            EXPECT_EQ (column[(size_t) band], -10.0f) << fs << " " << bins;
            EXPECT_EQ (column[0], -100.0f);
            EXPECT_EQ (*std::max_element (column.begin(), column.end()), -10.0f);
        }
    std::vector<float> quiet (100, -300.0f);
    EXPECT_EQ (spectrogramBands (quiet, 48000.0)[5], -120.0f);
}

TEST (SMChartTest, SpectrogramHistoryIsBounded)
{
    SMChart chart (SMChartType::Spectrogram);
    chart.setSize (500, 300);
    chart.pushSpectrogramColumn ({}, 48000.0);
    EXPECT_TRUE (chart.getSpectrogramColumns().empty());

    std::vector<float> spectrum (8193, -30.0f);
    chart.pushSpectrogramColumn (spectrum, 48000.0);
    // One column fills the whole image width.
    const auto image = velq::test::render (chart);
    const auto plot = chart.plotArea();
    const auto expected = juce::Colour (spectrogramColour ((-30.0f + 90.0f) / 90.0f));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (plot.getX() + 1, plot.getCentreY()), expected));
    EXPECT_TRUE (velq::test::near (image.getPixelAt (plot.getRight() - 40, plot.getCentreY()), expected));

    for (int i = 0; i < 520; ++i)
        chart.pushSpectrogramColumn (spectrum, 48000.0);
    EXPECT_EQ ((int) chart.getSpectrogramColumns().size(), SMChart::maxSpectrogramColumns);
}

// A silent impulse response draws nothing (no flat line, no marker); a real one draws its curve.
TEST (SMChartTest, SilentImpulseDrawsNothing)
{
    SMChart chart (SMChartType::Impulse);
    chart.setSize (600, 300);
    const int background = markedPixels (chart, juce::Colour (0xff050d17));

    SMChart::Series silent = curve (std::vector<float> (500, 0.0f));
    silent.isImpulse = true;
    silent.delayMs = 4.0f;
    chart.setLiveSeries (silent);
    EXPECT_EQ (markedPixels (chart, juce::Colour (0xff050d17)), background);

    SMChart::Series pulse = silent;
    pulse.data[240] = 1.0f;
    pulse.peakIndex = 240.0f;
    chart.setLiveSeries (pulse);
    EXPECT_GT (markedPixels (chart, juce::Colour (0xff050d17)), background + 100);
}

// A chart without size draws nothing and its gestures keep the view finite.
TEST (SMChartTest, ZeroSizeChartDrawsNothing)
{
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (30, 30), juce::Point<int> (200, 20) })
    {
        SMChart chart (SMChartType::Magnitude);
        chart.setSize (size.x, size.y);
        chart.setLiveSeries (curve ({ -10.0f, -20.0f, -30.0f }));
        chart.pushSpectrogramColumn (std::vector<float> (100, -20.0f), 48000.0);
        juce::Image image (juce::Image::ARGB, 50, 50, true);
        juce::Graphics g (image);
        chart.paint (g);   // must not throw or divide by zero

        chart.mouseDown (velq::test::mouseEventAt (chart, { 10.0f, 30.0f }));
        chart.mouseDrag (velq::test::mouseEvent (chart, { 40.0f, 60.0f }, { 10.0f, 30.0f }));
        chart.mouseWheelMove (velq::test::mouseEventAt (chart, { 10.0f, 30.0f }), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
        EXPECT_TRUE (std::isfinite (chart.viewXMin) && std::isfinite (chart.viewXMax));
        EXPECT_TRUE (std::isfinite (chart.viewYMin) && std::isfinite (chart.viewYMax));
    }
    SMChart zero (SMChartType::Phase);
    zero.setSize (0, 0);
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        zero.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}

// Stored curves and the live one land where the data put them: a flat magnitude at -20 dB is
// drawn at the -20 dB line across the plot.
TEST (SMChartTest, FrequencyCurveSitsAtItsLevel)
{
    SMChart chart (SMChartType::Magnitude);
    chart.setSize (600, 300);
    chart.setLiveSeries (curve (std::vector<float> (8193, -20.0f), 44100.0));
    const auto image = velq::test::render (chart);
    const int y = (int) std::lround (chart.yForValue (-20.0f));
    const int x = (int) chart.xForValue (300.0f);
    EXPECT_TRUE (velq::test::near (image.getPixelAt (x, y), juce::Colour (0xff4fc3f7), 40));
    chart.setLiveVisible (false);
    const auto hidden = velq::test::render (chart);
    EXPECT_FALSE (velq::test::near (hidden.getPixelAt (x, y), juce::Colour (0xff4fc3f7), 40));
}

// A magnitude offset moves the Magnitude view's axis with the curve: a -15 dB response offset by
// +120 dB is drawn where it is drawn without the offset, its limits and zero line move along, and
// the other views keep their own axes.
TEST (SMChartTest, MagnitudeOffsetShiftsTheAxisNotTheCurve)
{
    SMChart plain (SMChartType::Magnitude), shifted (SMChartType::Magnitude), phase (SMChartType::Phase);
    for (auto* c : { &plain, &shifted, &phase })
        c->setSize (600, 300);
    shifted.setMagnitudeOffset (120.0f);
    phase.setMagnitudeOffset (120.0f);
    EXPECT_NEAR (shifted.yForValue (-15.0f + 120.0f), plain.yForValue (-15.0f), 1e-3);
    EXPECT_FLOAT_EQ (phase.viewYMax, 180.0f);

    // Y- as far as it goes reaches past the uncalibrated ceiling by the offset.
    for (int i = 0; i < 30; ++i)
    {
        plain.zoomY (1.25f);
        shifted.zoomY (1.25f);
    }
    EXPECT_NEAR (shifted.viewYMax, plain.viewYMax + 120.0f, 1e-3);
    EXPECT_NEAR (shifted.viewYMin, plain.viewYMin + 120.0f, 1e-3);

    // A type change and back, or a reset, keeps the offset on the axis.
    shifted.getTypeBox().setSelectedId ((int) SMChartType::Phase + 1, juce::sendNotificationSync);
    shifted.getTypeBox().setSelectedId ((int) SMChartType::Magnitude + 1, juce::sendNotificationSync);
    EXPECT_NEAR (shifted.viewYMax, 15.0f + 120.0f, 1e-3);
    shifted.setMagnitudeOffset (0.0f);
    EXPECT_NEAR (shifted.viewYMax, 15.0f, 1e-3);
}
