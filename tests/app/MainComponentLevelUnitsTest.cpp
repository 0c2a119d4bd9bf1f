/*
 * Drives the main window through three calibration states (uncalibrated, calibrated, then
 * uncalibrated again) and checks that the SPL, sound-meter and RTA screens each name the unit the
 * current state gives. A virtual vehicle rig feeds audio through the engine's device manager. Each
 * screen is shown in turn, audio is rendered, and its timer is ticked by hand before its text is
 * read. The calibration is passed once per case, ahead of any screen read.
 */
#include <gtest/gtest.h>

#include "panels/response/RTAPanelProbe.h"
#include "panels/response/SPLPanel.h"
#include "panels/setup/SoundMeterPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"
#include "support/VirtualVehicleRig.h"

namespace
{
struct MainLevelUnits : velq::test::MainOnOwnSettings
{
};

// The label of a screen that shows this text.
juce::Label* labelShowing (juce::Component& screen, const juce::String& text)
{
    // Only direct children are searched, so a label nested deeper gives nullptr.
    for (auto* child : screen.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;
    return nullptr;
}
} // namespace

// A level read from an uncalibrated microphone is a digital level: every screen that shows
// one says dBFS; once calibrated the same screens say dB SPL (or the weighted dB).
TEST_F (MainLevelUnits, EachScreenNamesTheUnitItsCalibrationGives)
{
    struct Case
    {
        bool calibrated;
        const char* splStart;    // SPL / Harman read-out
        const char* splEnd;
        const char* meterEnd;    // sound meter read-out, A weighted
        const char* rtaCal;      // RTA calibration label
        bool splRangesOffered;   // RTA's dB SPL scales
    };
    // The third case repeats the first, checking that the units switch back after a calibration is
    // withdrawn.
    const Case cases[] = {
        { false, "Mic: -", " dBFS  (uncalibrated)", " dBFS(A)", "Not calibrated  (dBFS)", false },
        { true, "SPL: ", " dBFS)", " dB(A)", "Cal offset: 120.0 dB  (dBSPL)", true },
        { false, "Mic: -", " dBFS  (uncalibrated)", " dBFS(A)", "Not calibrated  (dBFS)", false },
    };

    // At the narrowest width the read-out label has the least room, so the width checks below are
    // the strictest.
    main.setSize (1100, 700);   // the narrowest window
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    velq::test::runPendingMessages();
    auto& spl = *dynamic_cast<SPLPanel*> (main.findPanel ("spl"));
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    auto& rta = *dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    RTAPanelProbe rtaProbe (rta);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.calibrated ? "calibrated" : "not calibrated");
        main.passCalibration (120.0f, c.calibrated);

        main.showPanel ("spl");
        // toggleStart flips the state, so calling it on a running screen would stop it; the guard
        // keeps it running across cases.
        if (! spl.isRunning())
            spl.toggleStart();
        // Audio is rendered before the manual timer tick so the reading is taken from real level
        // data rather than an empty window.
        rig.renderSeconds (1.2);
        spl.timerCallback();
        EXPECT_TRUE (spl.getSplText().startsWith (c.splStart)) << spl.getSplText();
        EXPECT_TRUE (spl.getSplText().endsWith (c.splEnd)) << spl.getSplText();
        EXPECT_EQ (spl.getSplText().contains ("dBSPL"), c.calibrated) << spl.getSplText();

        main.showPanel ("soundmeter");
        if (! meter.isRunning())
            meter.start();   // it stops when left
        ASSERT_TRUE (meter.isRunning());
        rig.renderSeconds (0.2);
        meter.timerCallback();
        EXPECT_TRUE (meter.getLevelText().endsWith (c.meterEnd)) << meter.getLevelText();
        auto* readOut = labelShowing (meter, meter.getLevelText());
        ASSERT_NE (readOut, nullptr);
        // Beyond the current text, the widest reading at this width must also fit inside the
        // label's border.
        EXPECT_TRUE (velq::test::labelTextFits (*readOut)) << meter.getLevelText();
        const auto font = readOut->getLookAndFeel().getLabelFont (*readOut);
        const auto inner = readOut->getBorderSize().subtractedFrom (readOut->getLocalBounds());
        EXPECT_LE (font.getStringWidthFloat ("-120.0 dBFS(A)"), (float) inner.getWidth()) << "the widest reading fits too";

        main.showPanel ("rta");
        EXPECT_EQ (rtaProbe.calLabel().getText(), c.rtaCal);
        auto& ranges = rtaProbe.rangeBox();
        // Scales in dB SPL are enabled only when calibrated; every other scale stays enabled in
        // all cases.
        for (int i = 0; i < ranges.getNumItems(); ++i)
        {
            const bool splScale = ranges.getItemText (i).contains ("dBSPL");
            EXPECT_EQ (ranges.isItemEnabled (ranges.getItemId (i)), splScale ? c.splRangesOffered : true)
                << ranges.getItemText (i);
        }
        // The selected scale follows the calibration: a dB SPL one when calibrated, a digital one
        // otherwise.
        EXPECT_EQ (ranges.getText().contains ("dBSPL"), c.calibrated) << ranges.getText();
    }
}
