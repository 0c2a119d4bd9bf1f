#include <gtest/gtest.h>

#include "core/AudioEngine.h"
#include "panels/setup/XoverPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/VirtualVehicleRig.h"

// The preview measured as an installer would check it: the engine's own pink noise through
// the output chain, the loopback input recorded on the Virtual Vehicle, and the H1 transfer
// function of the generated signal against it, compared with the curve the screen draws.
namespace
{
using velq::test::runPendingMessages;

struct XoverPreviewOnVehicle : ::testing::Test
{
    static constexpr int order = 17;   // 0.37 Hz bins: steep skirts near 30 Hz are resolved
    static constexpr int frameLength = 1 << order;

    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
    std::unique_ptr<XoverPanel> panel;

    void SetUp() override
    {
        engine.initialiseDevice();
        VirtualVehicle::Scene scene;   // no speakers: input 2 carries output 1
        scene.loopbackOutput = 0;
        VirtualVehicleRig::Options options;
        options.firstInput = 1;        // the loopback is the engine's input 0
        options.numInputs = 1;
        rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, scene, options);

        panel = std::make_unique<XoverPanel> (engine);
        panel->setSize (1176, 728);
        auto& p = engine.transferEngine->params;
        p.fftOrder = order;
        p.minFrames = 1;
        engine.setNoiseSeed (20240101);   // the same noise, and so the same estimate, in every run

        panel->getPreviewButton().triggerClick();
        runPendingMessages();
        ASSERT_TRUE (engine.isPlaying());
    }

    void TearDown() override
    {
        engine.releaseCapture();
        panel.reset();
        rig.reset();
        engine.shutdownDevice();
    }

    static void select (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    /** H1 averaged over a few frames, taken after the filters have settled. The worker runs
        on its own thread: each frame is rendered, then its result awaited (bounded). It takes
        a frame once a quarter frame more than a frame has arrived since the last one began. */
    TransferFunctionEngine::Results measure (int frames)
    {
        rig->renderSeconds (0.5);
        engine.releaseCapture();
        engine.acquireCapture();   // restarts the averages
        TransferFunctionEngine::Results r;
        const int blocksPerQuarter = frameLength / 4 / rig->blockSize();
        rig->renderBlocks (3 * blocksPerQuarter);
        for (int f = 0; f < frames; ++f)
        {
            rig->renderBlocks (2 * blocksPerQuarter);
            if (! velq::test::waitUntil ([this] { return engine.transferEngine->hasNewResults(); }))
            {
                ADD_FAILURE() << "no transfer function after frame " << f;
                return r;
            }
            engine.transferEngine->getResults (r);
        }
        return r;
    }

    /** The drawn curve against H1 where the coherence is high, 30 Hz to 15 kHz, within the
        chart's range (-60 dB up): further down, the analyser's single-precision transforms,
        not the filters, set what it reads. */
    void expectDrawnCurveMeasured (const juce::String& what)
    {
        SCOPED_TRACE (what.toStdString());
        const auto drawn = panel->getDisplay().getTrace (0).magnitudesDb;
        const auto frequencies = panel->getDisplay().getTrace (0).frequencies;
        const auto r = measure (16);
        ASSERT_TRUE (r.valid);
        ASSERT_EQ (r.magnitudeDb.size(), (size_t) frameLength / 2 + 1);

        const int step = frameLength / XoverPanel::responseFftSize;   // H1 bins per grid point
        int audible = 0, coherent = 0;
        double worst = 0.0;
        float worstHz = 0.0f;
        for (size_t k = 1; k < drawn.size(); ++k)
        {
            if (frequencies[k] < 30.0f || frequencies[k] > 15000.0f)
                continue;
            const auto bin = k * (size_t) step;
            if (drawn[k] < -60.0f)
                continue;
            ++audible;
            if (r.coherence[bin] < 0.99f)
                continue;
            ++coherent;
            const double error = std::abs (r.magnitudeDb[bin] - drawn[k]);
            if (error > worst)
            {
                worst = error;
                worstHz = frequencies[k];
            }
        }
        EXPECT_LT (worst, 0.2) << "at " << worstHz << " Hz";
        EXPECT_GE (coherent, audible * 9 / 10) << "too few coherent points to judge";
    }
};
} // namespace

TEST_F (XoverPreviewOnVehicle, EveryFamilyAndSlopePlaysTheDrawnCurve)
{
    const char* families[] = { "Linkwitz-Riley", "Butterworth", "Bessel" };
    panel->getHpfSlider().setValue (100.0, juce::sendNotificationSync);
    panel->getLpfSlider().setValue (4000.0, juce::sendNotificationSync);
    for (int type = 1; type <= 3; ++type)
        for (int slope = 1; slope <= 3; ++slope)
        {
            select (panel->getHpfTypeBox(), type);
            select (panel->getLpfTypeBox(), type);
            select (panel->getHpfSlopeBox(), slope);
            select (panel->getLpfSlopeBox(), slope);
            expectDrawnCurveMeasured (juce::String (families[type - 1]) + " " + panel->getHpfSlopeBox().getText());
        }
}

TEST_F (XoverPreviewOnVehicle, ParametricBandsPlayTheDrawnCurve)
{
    const auto addBand = [this] (double hz, double db, double q)
    {
        panel->getAddBandButton().triggerClick();
        runPendingMessages();
        auto& row = *panel->getPeqRows().back();
        row.freqSlider.setValue (hz, juce::sendNotificationSync);
        row.gainSlider.setValue (db, juce::sendNotificationSync);
        row.qSlider.setValue (q, juce::sendNotificationSync);
    };
    addBand (1000.0, 6.0, 2.0);
    expectDrawnCurveMeasured ("+6 dB, Q 2 at 1 kHz");

    addBand (150.0, -9.0, 5.0);
    panel->getHpfSlider().setValue (40.0, juce::sendNotificationSync);
    expectDrawnCurveMeasured ("two bands over a 40 Hz high-pass");
}

// Another channel's button while previewing: the engine plays that channel at once.
TEST_F (XoverPreviewOnVehicle, SwitchingChannelsSwitchesWhatThePreviewPlays)
{
    panel->getLpfSlider().setValue (500.0, juce::sendNotificationSync);
    panel->findChannelButton ("sub_l")->triggerClick();
    runPendingMessages();
    panel->getHpfSlider().setValue (200.0, juce::sendNotificationSync);
    expectDrawnCurveMeasured ("sub_l: 200 Hz high-pass");

    panel->findChannelButton ("fl_tw")->triggerClick();
    runPendingMessages();
    expectDrawnCurveMeasured ("fl_tw: 500 Hz low-pass");
}
