/*
 * Tests the THD and SMPTE IMD screen on a Virtual Vehicle whose speaker distorts by a known
 * polynomial. THDPanelProbe works the screen's controls by member name, as a user would. THDRig
 * renders one second of audio and then runs one timer tick. rowPercent reads one order from the
 * bar display. Each test sets mode, level and tones, presses Start and measures once, then checks
 * the bars and the result text against closed-form values built from SpeakerPolynomial.
 */
#include "panels/verify/THDPanel.h"
#include "VerifyTestRig.h"

#include <gtest/gtest.h>

struct THDPanelProbe
{
    // Holds a reference, so the probe must not outlive the panel it was built on.
    explicit THDPanelProbe (THDPanel& p) : panel (p) {}

    // Each setter sends its notification synchronously, so the panel has taken the change before
    // the next call runs.
    void start() { velq::test::click (panel.startButton); }
    void setMode (int id) { panel.modeBox.setSelectedId (id, juce::sendNotificationSync); }
    void setLevel (int id) { panel.levelBox.setSelectedId (id, juce::sendNotificationSync); }
    void setFrequency (double hz) { panel.frequencySlider.setValue (hz, juce::sendNotificationSync); }
    void setLowTone (double hz) { panel.lowToneSlider.setValue (hz, juce::sendNotificationSync); }
    juce::TextButton& startButton() { return panel.startButton; }

    THDPanel& panel;
};

namespace
{
using velq::test::distortingSpeaker;
using velq::test::SpeakerPolynomial;

/** The THD screen on the Virtual Vehicle; one tick after a second of audio. */
struct THDRig : velq::test::PanelOnVehicle<THDPanel, THDPanelProbe>
{
    using PanelOnVehicle::PanelOnVehicle;

    /** Renders a second of audio (the ring then holds a settled half second) and runs one tick. */
    void measureOnce()
    {
        rig.renderSeconds (1.0);
        panel->timerCallback();
    }
};

// On a missing order this records a failure and returns -1, so an absent row cannot slip through
// an EXPECT_LT check.
float rowPercent (const THDPanel& p, int order)
{
    for (const auto& r : p.getBars().getRows())
        if (r.order == order)
            return r.percent;
    ADD_FAILURE() << "no row " << order;
    return -1.0f;
}
} // namespace

TEST (THDPanelTest, HarmonicsOfTheScenesSpeakerAtOneKilohertz)
{
    struct Case { double sr; int levelId; float h2, h3; };
    // Each case changes the sample rate, the level and both harmonic shares, so the expected
    // values are not tied to one setting.
    const Case cases[] = { { 48000.0, 1, 4.0f, 3.0f }, { 44100.0, 2, 6.0f, 2.0f }, { 96000.0, 1, 2.0f, 5.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, level " << c.levelId << ", H2 " << c.h2 << " %, H3 " << c.h3 << " %");
        THDRig t (distortingSpeaker (c.h2, c.h3), { c.sr, 512, 2, 8 });
        t.probe.setLevel (c.levelId);
        t.probe.start();
        ASSERT_TRUE (t.panel->isRunning());
        t.measureOnce();

        // The expected percentages are taken from the polynomial at the screen's own drive
        // amplitude. H2 also goes through the 1 kHz argument of second(). If they came out as 4 %
        // and 3 %, THD would be hypot(4, 3) = 5 %.
        const double A = THDPanel::amplitudeForLevelId (c.levelId);
        const SpeakerPolynomial poly { c.h2 / 100.0, c.h3 / 100.0, c.sr };
        const double fundamental = poly.fundamental (A);
        const double h2 = 100.0 * poly.second (A, 1000.0) / fundamental;
        const double h3 = 100.0 * poly.third (A) / fundamental;
        const double thd = std::hypot (h2, h3);

        // At 1 kHz the 10th harmonic is 10 kHz, below half the rate even at 44.1 kHz (22.05 kHz),
        // so all nine rows exist.
        ASSERT_EQ (t.panel->getBars().getRows().size(), 9u);   // H2 .. H10, all below Nyquist
        EXPECT_NEAR (rowPercent (*t.panel, 2), h2, 0.02 * h2);
        EXPECT_NEAR (rowPercent (*t.panel, 3), h3, 0.02 * h3);
        // The polynomial has no terms above the cube, so orders 4 to 10 should hold only leakage
        // and noise.
        for (int k = 4; k <= 10; ++k)
            EXPECT_LT (rowPercent (*t.panel, k), 0.01f) << k;
        EXPECT_NEAR (t.panel->getBars().getTotal(), thd, 0.02 * thd);
        EXPECT_TRUE (t.panel->getResultText().startsWith ("THD = ")) << t.panel->getResultText();
    }
}

TEST (THDPanelTest, ALinearSpeakerReadsUnderAHundredthOfAPercent)
{
    for (const int mode : { 1, 2 })
    {
        // Mode 1 is THD and mode 2 is IMD.
        SCOPED_TRACE (mode == 1 ? "THD" : "IMD");
        THDRig t (distortingSpeaker (0.0f, 0.0f));
        t.probe.setMode (mode);
        // In IMD mode the frequency slider sets the high tone.
        t.probe.setFrequency (mode == 1 ? 1000.0 : 7000.0);
        t.probe.setLevel (1);
        t.probe.start();
        t.measureOnce();
        EXPECT_FALSE (t.panel->getBars().getRows().empty());
        EXPECT_LT (t.panel->getBars().getTotal(), 0.01f);
        EXPECT_EQ (t.panel->getBars().getTotalLabel(), mode == 1 ? "THD" : "IMD");
    }
}

TEST (THDPanelTest, SmpteSidebandsOfTheScenesSpeaker)
{
    // 60 Hz and 7 kHz at 4:1. With x = a sin(L) + b sin(H): the square term gives the first
    // sidebands (H +- L) at g2 a b each, the cube term the second (H +- 2L) at 3/4 |g3| a^2 b each;
    // the high tone itself is g1 b + g3 (3/4 b^3 + 3/2 a^2 b).
    struct Case { double sr; int levelId; float h2, h3; };
    const Case cases[] = { { 48000.0, 1, 4.0f, 3.0f }, { 44100.0, 1, 2.0f, 0.0f }, { 96000.0, 2, 0.0f, 5.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, level " << c.levelId << ", H2 " << c.h2 << " %, H3 " << c.h3 << " %");
        THDRig t (distortingSpeaker (c.h2, c.h3), { c.sr, 512, 2, 8 });
        t.probe.setMode (2);
        t.probe.setFrequency (7000.0);
        t.probe.setLowTone (60.0);
        t.probe.setLevel (c.levelId);
        t.probe.start();
        t.measureOnce();

        const double A = THDPanel::amplitudeForLevelId (c.levelId);
        // A 4:1 split that adds up to A. For A = 1: a = 0.8 and b = 0.2.
        const double a = A / 1.25, b = 0.25 * A / 1.25;
        const SpeakerPolynomial poly { c.h2 / 100.0, c.h3 / 100.0, c.sr };
        const double carrier = poly.g1() * b + poly.g3() * (0.75 * b * b * b + 1.5 * a * a * b);
        // The two first sidebands, 7060 and 6940 Hz, each take the DC block's gain at their own
        // frequency and are combined as a root-sum-square.
        const double first = std::hypot (std::abs (poly.g2()) * a * b * poly.dcBlock (7060.0),
                                          std::abs (poly.g2()) * a * b * poly.dcBlock (6940.0));
        // Both second sidebands have the same size, so their root-sum-square is sqrt(2) times one
        // of them.
        const double second = std::sqrt (2.0) * 0.75 * std::abs (poly.g3()) * a * a * b;
        const double im1 = 100.0 * first / carrier, im2 = 100.0 * second / carrier;
        const double imd = std::hypot (im1, im2);

        ASSERT_EQ (t.panel->getBars().getRows().size(), 4u);
        // The added 0.01 % keeps the check usable for cases where the expected value is 0, for
        // example H3 = 0 at 44.1 kHz.
        EXPECT_NEAR (rowPercent (*t.panel, 1), im1, 0.05 * im1 + 0.01);
        EXPECT_NEAR (rowPercent (*t.panel, 2), im2, 0.05 * im2 + 0.01);
        EXPECT_LT (rowPercent (*t.panel, 3), 0.01f);
        EXPECT_LT (rowPercent (*t.panel, 4), 0.01f);
        EXPECT_NEAR (t.panel->getBars().getTotal(), imd, 0.05 * imd);
        // Row 0 is the upper first sideband: 7000 + 60 = 7060 Hz.
        EXPECT_EQ (t.panel->getBars().getRows()[0].frequency, 7060.0f);
        EXPECT_TRUE (t.panel->getResultText().startsWith ("IMD(SMPTE) = ")) << t.panel->getResultText();
    }
}

TEST (THDPanelTest, SilenceOrNoiseAloneReadsNoSignal)
{
    struct Case { const char* what; VirtualVehicle::Scene scene; int mode; };
    auto noSpeaker = distortingSpeaker (1.0f, 1.0f, 60.0f);
    // The speakers are removed but the cabin noise stays, so a measurement here hears noise and no
    // tone.
    noSpeaker.speakers.clear();
    auto silent = noSpeaker;
    // Silence also removes the noise.
    silent.noiseDbSpl = VirtualVehicle::noNoise;
    const Case cases[] = { { "silence, THD", silent, 1 }, { "silence, IMD", silent, 2 },
                           { "noise only, THD", noSpeaker, 1 }, { "noise only, IMD", noSpeaker, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        THDRig t (c.scene);
        t.probe.setMode (c.mode);
        t.probe.start();
        t.measureOnce();
        EXPECT_TRUE (t.panel->getBars().getRows().empty());
        EXPECT_EQ (t.panel->getResultText(), juce::String (c.mode == 1 ? "THD" : "IMD(SMPTE)") + " = no signal");
    }
}

TEST (THDPanelTest, LeavingTheScreenStopsPlaybackAndCapture)
{
    THDRig t (distortingSpeaker (3.0f, 1.0f));
    t.probe.start();
    t.measureOnce();
    const auto shown = t.panel->getResultText();
    ASSERT_TRUE (shown.startsWith ("THD = ")) << shown;

    t.panel->deactivate();
    EXPECT_FALSE (t.panel->isRunning());
    EXPECT_EQ (t.probe.startButton().getButtonText(), "Start");
    EXPECT_FALSE (t.probe.startButton().getToggleState());
    EXPECT_FALSE (t.panel->isTimerRunning());

    // Nothing plays any more: after the path's delay the microphone hears silence.
    const auto heard = t.rig.playAndRecord ({}, 24000)[0];
    float loudest = 0.0f;
    // The first 4096 samples are skipped, since audio still on its way along the path's delay may
    // arrive there.
    for (size_t i = 4096; i < heard.size(); ++i)
        loudest = std::max (loudest, std::abs (heard[i]));
    EXPECT_LT (loudest, 1.0e-4f);
    EXPECT_EQ (t.panel->getResultText(), shown);   // the last result stays
}

TEST (THDPanelTest, ADeviceWithoutInputSaysSo)
{
    THDRig t (distortingSpeaker (3.0f, 1.0f), { 48000.0, 512, 0, 8 });
    t.probe.start();
    // Three ticks check that the no-input message holds on repeated ticks and not only on the
    // first.
    for (int tick = 0; tick < 3; ++tick)
        t.measureOnce();
    EXPECT_EQ (t.panel->getResultText(), "THD = no signal (no input)");
    EXPECT_TRUE (t.panel->getBars().getRows().empty());
}
