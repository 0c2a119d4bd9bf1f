#include <gtest/gtest.h>

#include "core/NumberText.h"
#include "panels/timephase/DriverFilterLag.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "support/GuiTestHelpers.h"

#include <cmath>
#include <complex>

// Two speakers measured on the time-alignment screen in the Virtual Vehicle, then
// summed on the crossover-alignment screen.
//
// The time-alignment curves carry each channel's phase with its own arrival (the
// impulse peak) taken out, so the delay recommended here comes on top of the
// time-alignment delays: the distances are gone, and what remains is how the two
// drivers' own responses meet. A second-order Butterworth low-pass peaks
// sqrt(2) / (8 fc) after its direct sound, a high-pass at it; high- and low-pass
// at one corner are 180 degrees apart at every frequency. A midwoofer low-passed at
// fc and a tweeter high-passed at fc therefore sum best with the tweeter inverted
// and delayed by -sqrt(2) / (8 fc), whatever their distances and levels.
namespace
{
using Scene = VirtualVehicle::Scene;
using Speaker = VirtualVehicle::Speaker;

constexpr float fc = 2500.0f;

Scene quietCabin (std::vector<Speaker> speakers)
{
    Scene s;
    s.speakers = std::move (speakers);
    s.reverbTimeSeconds = 0.0f;
    s.noiseDbSpl = VirtualVehicle::noNoise;
    s.converterLatencySamples = 0;
    return s;
}

double lowPassPeakLagMs (double cornerHz) { return std::sqrt (2.0) / (8.0 * cornerHz) * 1000.0; }

struct Measurement
{
    std::vector<XoverAlignment::Measured> channels;
    std::unique_ptr<XoverAlignPanel> screen;
};

/** Measures outputs 0 ("fl_mw") and 1 ("fl_tw") and opens the screen on them (A = fl_mw, B = fl_tw). */
Measurement measureAndOpen (const Scene& scene, double rate = 48000.0)
{
    SweepPanelRig r (scene, { rate, 512, 2, 8 });
    Measurement m;
    for (const auto& [output, id] : { std::pair (0, "fl_mw"), std::pair (1, "fl_tw") })
    {
        r.selectOutput (output);
        r.measure (id);
        EXPECT_TRUE (r.panel->getStatusText().startsWith ("Done: ")) << r.panel->getStatusText();
    }
    m.channels = XoverAlignment::measuredFromRecords (r.panel->exportResults());
    m.screen = std::make_unique<XoverAlignPanel>();
    m.screen->setSize (1230, 700);
    m.screen->getMeasured = [list = m.channels] { return list; };
    m.screen->setVisible (true);
    m.screen->getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    return m;
}

/** The level of a shown curve at the grid point nearest to hz. */
float levelAt (const XoverAlignChart::Curve& c, float hz)
{
    size_t best = 0;
    for (size_t i = 0; i < c.xs.size(); ++i)
        if (std::abs (std::log (c.xs[i] / hz)) < std::abs (std::log (c.xs[best] / hz)))
            best = i;
    return c.ys[best];
}
}

TEST (XoverAlignVirtualVehicle, TweeterAndMidwooferAlignWhereTheirFiltersMeet)
{
    const double lag = lowPassPeakLagMs (fc);
    struct Case
    {
        const char* what;
        double wooferMetres, tweeterMetres;
        float wooferSpl, tweeterSpl;
        bool wooferInverted, tweeterInverted;
        double rate;
    };
    const Case cases[] = {
        { "tweeter nearer and louder", 1.35, 0.95, 92.0f, 99.0f, false, false, 48000.0 },
        { "tweeter further and quieter", 0.8, 1.9, 100.0f, 91.0f, false, false, 48000.0 },
        { "midwoofer wired inverted", 1.2, 1.0, 95.0f, 95.0f, true, false, 96000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = measureAndOpen (quietCabin ({ { 0, c.wooferMetres, c.wooferSpl, c.wooferInverted, 0.0f, fc },
                                                     { 1, c.tweeterMetres, c.tweeterSpl, c.tweeterInverted, fc, 0.0f } }),
                                       c.rate);
        ASSERT_EQ (m.channels.size(), 2u);
        auto& screen = *m.screen;
        EXPECT_EQ (screen.getChannelA().getText(), "FL Midwoofer");
        EXPECT_EQ (screen.getChannelB().getText(), "FL Tweeter");

        // Inverting one of them turns the Butterworth pair's 180 degrees into a sum.
        EXPECT_NEAR (screen.getDelaySlider().getValue(), -lag, 0.02);
        EXPECT_EQ (screen.isInverted(), c.wooferInverted == c.tweeterInverted);
        EXPECT_TRUE (screen.getResultText().startsWith (juce::String::fromUTF8 ("권장: FL Tweeter 에 지연 ")))
            << screen.getResultText();

        // The curves keep the measured levels: each driver's passband shows its own SPL.
        const auto& curves = screen.getChart().getCurves();
        ASSERT_EQ (curves.size(), 4u);
        EXPECT_NEAR (levelAt (curves[2], 15000.0f) - levelAt (curves[1], 250.0f), c.tweeterSpl - c.wooferSpl, 0.5);
        // At the corner both are 3 dB down and add in phase: 20 log10 of the sum of their gains.
        const double sum = (std::pow (10.0, c.wooferSpl / 20.0) + std::pow (10.0, c.tweeterSpl / 20.0)) / std::sqrt (2.0);
        EXPECT_NEAR (levelAt (curves[3], fc) - levelAt (curves[1], 250.0f), 20.0 * std::log10 (sum) - c.wooferSpl, 0.5);
    }
}

TEST (XoverAlignVirtualVehicle, CopiesOfOneDriverAlignAtZero)
{
    // The same band-passed driver on two outputs at different distances.
    struct Case { const char* what; bool inverted; const char* text; };
    const Case cases[] = {
        { "identical", false, "권장: FL Tweeter 에 지연 0.00 ms (극성 그대로)   →  겹침 대역 " },
        { "inverted copy", true, "권장: FL Tweeter 에 지연 0.00 ms + 극성 반전   →  겹침 대역 " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = measureAndOpen (quietCabin ({ { 0, 1.1, 95.0f, false, 300.0f, 6000.0f },
                                                     { 1, 1.7, 95.0f, c.inverted, 300.0f, 6000.0f } }));
        auto& screen = *m.screen;
        EXPECT_NEAR (screen.getDelaySlider().getValue(), 0.0, 0.02);
        EXPECT_EQ (screen.isInverted(), c.inverted);
        const auto text = screen.getResultText();
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 (c.text))) << text;
        if (c.inverted)
            EXPECT_GT (text.fromLastOccurrenceOf (juce::String::fromUTF8 ("합산 +"), false, false).getFloatValue(), 20.0f);
        else
            EXPECT_TRUE (text.upToFirstOccurrenceOf ("\n", false, false).endsWith (juce::String::fromUTF8 (" Hz 합산 +0.0 dB"))) << text;
    }
}

namespace
{
/** The car model's own response of a speaker at the frequencies: its level, polarity,
    passband, resonances and flight time. */
std::vector<std::complex<double>> modelResponse (const VirtualVehicle::Speaker& sp, double fs, const std::vector<float>& freqHz)
{
    const auto h = driverImpulseResponse (sp.highPassHz, sp.lowPassHz, fs, sp.resonances);
    const double gain = std::pow (10.0, sp.splAtFullScaleDb / 20.0) * (sp.inverted ? -1.0 : 1.0);
    const double flightSeconds = sp.distanceMetres / VirtualVehicle::speedOfSound;
    std::vector<std::complex<double>> out;
    for (const float f : freqHz)
    {
        const double w = juce::MathConstants<double>::twoPi * f / fs;
        std::complex<double> sum;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar (1.0, -w * (double) n);
        out.push_back (gain * sum * std::polar (1.0, -juce::MathConstants<double>::twoPi * f * flightSeconds));
    }
    return out;
}

/** Two speakers of the car's model over the band the screen sums in: the frequencies of the
    grid there and each one's response, worked out once for every pair of DSP delays tried. */
struct ModelPair
{
    ModelPair (const VirtualVehicle::Speaker& a, const VirtualVehicle::Speaker& b, double fs, const std::vector<float>& freqHz,
               XoverAlignment::Band band)
    {
        for (const float f : freqHz)
            if (f >= band.lo && f <= band.hi)
                inBand.push_back (f);
        ha = modelResponse (a, fs, inBand);
        hb = modelResponse (b, fs, inBand);
    }

    /** The screen's measure of the sum over the band (mean magnitude at the grid points in it)
        with the two DSP delays, in dB. */
    double bandSumDb (float aMs, float bMs, bool invertB) const
    {
        const auto delay = [] (float f, float ms) { return std::polar (1.0, -juce::MathConstants<double>::twoPi * f * ms / 1000.0); };
        double sum = 0.0;
        for (size_t i = 0; i < inBand.size(); ++i)
            sum += std::abs (ha[i] * delay (inBand[i], aMs) + (invertB ? -1.0 : 1.0) * hb[i] * delay (inBand[i], bMs));
        return 20.0 * std::log10 (sum / (double) inBand.size());
    }

    std::vector<float> inBand;
    std::vector<std::complex<double>> ha, hb;
};
} // namespace

// The default car's subwoofer and front-left midwoofer, measured on Time Alignment and summed
// here. The figure the screen tells the installer to enter is the total for the midwoofer's DSP
// channel (Time Alignment's delay plus the offset found here); dialled into the car's model it
// sums within a few tenths of a dB of the best any delay and polarity give, and, without the
// cabin's random tail (which the model leaves out), by the gain the screen promises.
TEST (XoverAlignVirtualVehicle, TheDelayToEnterIsTheTotalAndTheCarsModelSumsAsPromised)
{
    struct Case { double rate; bool tail; };
    for (const auto& c : { Case { 44100.0, true }, Case { 48000.0, true }, Case { 48000.0, false } })
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.tail ? " Hz, with the cabin's tail" : " Hz, no tail"));
        auto car = VirtualVehicle::Scene::defaultCar();
        if (! c.tail)
            car.reverbTimeSeconds = 0.0f;
        SweepPanelRig r (car, { c.rate, 512, 2, 8 });
        for (const auto& [output, id] : { std::pair (5, "sub_c"), std::pair (1, "fl_mw"), std::pair (0, "fl_tw") })
        {
            r.selectOutput (output);
            r.measure (id);
            ASSERT_TRUE (r.panel->getStatusText().startsWith ("Done: ")) << r.panel->getStatusText();
        }
        auto channels = XoverAlignment::measuredFromRecords (r.panel->exportResults());
        ASSERT_EQ (channels.size(), 3u);   // fl_mw, fl_tw, sub_c in key order
        const auto& mid = channels[0];
        const auto& sub = channels[2];
        ASSERT_EQ (sub.id, "sub_c");
        ASSERT_TRUE (sub.hasDspDelay && mid.hasDspDelay);
        EXPECT_EQ (sub.dspDelayMs, 0.0f) << "the subwoofer is furthest";
        EXPECT_GT (mid.dspDelayMs, 3.0f);

        XoverAlignPanel screen;
        screen.setSize (1230, 700);
        screen.getMeasured = [list = std::vector<XoverAlignment::Measured> { sub, mid }] { return list; };
        screen.setVisible (true);
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();

        const auto text = screen.getResultText();
        const float offset = (float) screen.getDelaySlider().getValue();
        const auto total = XoverAlignment::dspDelays (sub, mid, offset);
        ASSERT_TRUE (total.known);
        EXPECT_NEAR (total.bMs - total.aMs, mid.dspDelayMs + offset, 1e-4f) << "the offset comes on top of Time Alignment's delay";
        const auto entered = total.aMs > 0.0f ? formatDecimals (total.aMs, 2) : formatDecimals (total.bMs, 2);
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("권장: FL Midwoofer 에 지연 ") + formatDecimals (total.bMs, 2) + " ms")) << text;
        EXPECT_TRUE (text.contains (entered + " ms")) << text;
        EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("Time Alignment의 FL Midwoofer ") + formatDecimals (mid.dspDelayMs, 2) + " ms")) << text;

        // The car's model with the delays entered as the screen gives them.
        const auto [a, b] = XoverAlignment::toLogSpectra (sub, mid);
        const auto band = XoverAlignment::findOverlapBand (a, b);
        ASSERT_TRUE (band.exists());
        const auto& subSpeaker = car.speakers[5];
        const auto& midSpeaker = car.speakers[1];
        const bool inverted = screen.isInverted();
        const ModelPair model (subSpeaker, midSpeaker, c.rate, a.freqHz, band);
        const double timeAlignedOnly = model.bandSumDb (0.0f, mid.dspDelayMs, false);
        const double asEntered = model.bandSumDb (total.aMs, total.bMs, inverted);
        const float promised = text.fromFirstOccurrenceOf (juce::String::fromUTF8 ("합산 "), false, false)
                                   .upToFirstOccurrenceOf (" dB", false, false).getFloatValue();
        if (! c.tail)
        {
            EXPECT_NEAR (asEntered - timeAlignedOnly, promised, 0.3) << text;
        }
        EXPECT_GT (asEntered, timeAlignedOnly) << "what the screen advises improves on Time Alignment alone";

        double best = -1.0e9;
        float bestTotal = 0.0f;
        for (const bool invert : { false, true })
            for (float t = 0.0f; t <= 12.0f; t += 0.05f)
                if (const double level = model.bandSumDb (0.0f, t, invert); level > best)
                {
                    best = level;
                    bestTotal = invert ? -t : t;
                }
        EXPECT_GT (asEntered, best - 0.3) << "the model's best at " << bestTotal << " ms (negative: inverted), the screen: " << text;
    }
}
