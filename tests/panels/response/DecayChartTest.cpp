#include <gtest/gtest.h>

#include <vector>

#include "panels/response/DecayChart.h"

namespace
{
juce::Colour pixelAt (DecayChart& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}

bool isCurve (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 150; }
} // namespace

TEST (DecayChart, CurveIsDrawnAtItsRowsAndKeepsANarrowDip)
{
    // 1.5 s at 96 kHz falling 50 dB per second, with one sample at -80 dB at 600 ms.
    constexpr double rate = 96000.0;
    std::vector<float> curve (144000);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = -50.0f * (float) ((double) i / rate);
    curve[57600] = -80.0f;

    DecayChart chart;
    chart.setSize (660, 236);   // a 600 x 200 plot from (52, 8)
    chart.setCurve (curve, rate);
    ASSERT_FLOAT_EQ (chart.getVisibleMs(), 1500.0f);

    for (const float ms : { 200.0f, 750.0f, 1300.0f })
    {
        const int x = (int) chart.msToX (ms);
        const int y = (int) chart.dbToY (-0.05f * ms);
        EXPECT_TRUE (isCurve (pixelAt (chart, x, y))) << ms;
        EXPECT_FALSE (isCurve (pixelAt (chart, x, y - 12))) << ms;
        EXPECT_FALSE (isCurve (pixelAt (chart, x, y + 12))) << ms;
    }

    // The one-sample dip reaches the floor in its pixel column.
    const int dipX = (int) chart.msToX (600.0f);
    EXPECT_TRUE (isCurve (pixelAt (chart, dipX, (int) chart.dbToY (-75.0f))));
    EXPECT_FALSE (isCurve (pixelAt (chart, dipX + 6, (int) chart.dbToY (-75.0f))));
}
