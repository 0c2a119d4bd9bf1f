#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/SoundMeterPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/MainOnOwnSettings.h"

namespace
{
struct MainComponentHandOffs : velq::test::MainOnOwnSettings
{
    template <typename Panel>
    Panel& panel (const char* id)
    {
        auto* p = dynamic_cast<Panel*> (main.findPanel (id));
        if (p == nullptr)
            throw std::runtime_error (std::string ("no panel ") + id);
        return *p;
    }

    void pressCard (const juce::String& id)
    {
        for (auto& card : panel<ChannelsPanel> ("channels").getChannelButtons())
            if (card->id == id)
                card->mouseDown (velq::test::mouseEventAt (*card, { 10.0f, 10.0f }));
        velq::test::runPendingMessages();
    }
};

SweepPanel::ExportRecord record (const char* id, float delayMs)
{
    SweepPanel::ExportRecord r;
    r.id = id;
    r.name = id;
    r.ir = { 0.0f, 1.0f, 0.0f };
    r.magDb.assign (257, 0.0f);
    r.phaseDeg.assign (257, 0.0f);
    r.delayMs = delayMs;
    return r;
}
} // namespace

// The record names the reference levels and calibration curve of the settings this shell runs on.
TEST_F (MainComponentHandOffs, SessionRecordTakesTheShellsOwnLevelsAndCalibrationFile)
{
    settings.outputRefDBFS.store (-14.5f);
    settings.targetSPL.store (91.0f);
    settings.inputTargetDBFS.store (-9.0f);
    settings.micCalOffset.store (118.25f);
    settings.micCalibrated.store (true);
    settings.micRefSPL.store (104.0f);
    const auto calFile = temp.file ("umik 7103.txt");
    ASSERT_TRUE (calFile.replaceWithText ("20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n"));
    juce::String error;
    ASSERT_TRUE (calibration.loadFromFile (calFile, error)) << error;

    const auto d = main.collectSessionData();
    EXPECT_EQ (d.outputRefDBFS, -14.5f);
    EXPECT_EQ (d.targetSPL, 91.0f);
    EXPECT_EQ (d.inputTargetDBFS, -9.0f);
    EXPECT_EQ (d.micCalOffset, 118.25f);
    EXPECT_TRUE (d.micCalibrated);
    EXPECT_EQ (d.micCalFile, "umik 7103.txt");
    EXPECT_TRUE (d.channels.empty());
    EXPECT_FALSE (d.distortion.hasDistortion);
    EXPECT_FALSE (d.acoustics.hasAcoustics);
    for (const auto& text : { d.title, d.vehicle, d.engineer, d.notes, d.createdAt, d.app })
        EXPECT_TRUE (text.isEmpty()) << text;
}

// Loading applies the channel records alone: a file's levels, curve name and result blocks
// change nothing, and a file without channels leaves no time-alignment result.
TEST_F (MainComponentHandOffs, LoadingAppliesOnlyTheChannelRecords)
{
    Session::Data loaded;
    loaded.outputRefDBFS = -3.0f;
    loaded.targetSPL = 60.0f;
    loaded.micCalOffset = 99.0f;
    loaded.micCalibrated = true;
    loaded.micCalFile = "other.txt";
    loaded.distortion.hasDistortion = true;
    loaded.distortion.distortionFreqs = { 100.0f, 200.0f };
    loaded.acoustics.hasAcoustics = true;
    loaded.acoustics.t20Ms = 250.0f;
    loaded.channels = { record ("fr_tw", 1.5f), record ("fl_tw", 2.25f) };

    EXPECT_TRUE (main.applyLoadedSession (loaded).isEmpty());
    const auto d = main.collectSessionData();
    ASSERT_EQ (d.channels.size(), 2u);
    EXPECT_EQ (d.channels[0].id, "fl_tw");
    EXPECT_EQ (d.channels[0].delayMs, 2.25f);
    EXPECT_EQ (d.channels[1].id, "fr_tw");
    EXPECT_EQ (d.outputRefDBFS, ReferenceLevels::defaultOutputRefDBFS);
    EXPECT_EQ (d.targetSPL, ReferenceLevels::defaultTargetSPL);
    EXPECT_FALSE (d.micCalibrated);
    EXPECT_EQ (settings.micCalOffset.load(), ReferenceLevels::defaultMicCalOffset);
    EXPECT_TRUE (d.micCalFile.isEmpty());
    EXPECT_FALSE (calibration.isLoaded());
    // The file's results go to no screen, but stay in the record, marked as the file's.
    EXPECT_TRUE (d.distortion.hasDistortion && d.distortion.fromFile);
    EXPECT_EQ (d.distortion.distortionFreqs, loaded.distortion.distortionFreqs);
    EXPECT_TRUE (d.acoustics.hasAcoustics && d.acoustics.fromFile);
    EXPECT_EQ (d.acoustics.t20Ms, 250.0f);
    EXPECT_EQ (main.reportCharts().size(), 2u) << "the two time-alignment charts, nothing of the file's results";

    EXPECT_TRUE (main.applyLoadedSession (Session::Data()).isEmpty());
    EXPECT_TRUE (panel<SweepPanel> ("sweep").exportResults().empty());
    EXPECT_TRUE (main.reportCharts().empty());
}

// What Time Alignment shows after a load belongs to that load: an earlier load's skipped
// records are not still named after a later one.
TEST_F (MainComponentHandOffs, ALaterLoadLeavesNoEarlierLoadsStatusOnTimeAlignment)
{
    auto& sweep = panel<SweepPanel> ("sweep");
    Session::Data first;
    first.channels = { record ("fl_tw", 2.25f), record ("fr_tw", 9000.0f) };
    // The note goes to the Save & Report screen, in its Korean; Time Alignment says it in English.
    EXPECT_TRUE (main.applyLoadedSession (first).startsWith (juce::String::fromUTF8 ("fr_tw 기록 제외: ")));
    EXPECT_TRUE (sweep.getStatusText().startsWith ("Skipped fr_tw: ")) << sweep.getStatusText();

    Session::Data second;
    second.channels = { record ("fr_tw", 1.5f), record ("sub_c", 7.71f) };
    EXPECT_TRUE (main.applyLoadedSession (second).isEmpty());
    EXPECT_EQ (sweep.getStatusText(), "Loaded 2 measured channels");
    ASSERT_EQ (sweep.getTableRows().size(), 2u);

    EXPECT_TRUE (main.applyLoadedSession (Session::Data()).isEmpty());
    EXPECT_TRUE (sweep.getStatusText().isEmpty()) << sweep.getStatusText();
}

// Every calibration the reference-level screen reports reaches the three level screens;
// the sound meter reads the offset only while the microphone is calibrated.
TEST_F (MainComponentHandOffs, CalibrationReachesTheSplScreenTheAnalyserAndTheSoundMeter)
{
    auto& meter = panel<SoundMeterPanel> ("soundmeter");
    auto& refLevel = panel<ReferenceLevelPanel> ("reflevel");
    EXPECT_EQ (meter.getMagnitudeOffsetDb(), 0.0f) << "an uncalibrated start passes nothing";

    refLevel.onCalibrationChanged (112.5f, true);
    EXPECT_EQ (panel<SPLPanel> ("spl").getCalOffsetDb(), 112.5f);
    EXPECT_EQ (meter.getMagnitudeOffsetDb(), 112.5f);
    refLevel.onCalibrationChanged (112.5f, false);
    EXPECT_EQ (panel<SPLPanel> ("spl").getCalOffsetDb(), 0.0f);
    EXPECT_EQ (meter.getMagnitudeOffsetDb(), 0.0f);
}

TEST (MainComponentHandOffsAtStart, AStoredCalibrationReachesTheSoundMeter)
{
    TempFolder temp;
    ReferenceLevels settings (temp.file ("Velq Reference Levels.settings"));
    settings.micCalOffset.store (120.5f);
    settings.micCalibrated.store (true);
    MicCalibration calibration (settings);
    MainComponent main (calibration);
    auto* meter = dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->getMagnitudeOffsetDb(), 120.5f);
}

// The crossover curve of the channel being edited is kept by the live EQ and drawn there once
// its "Xover" overlay is on.
TEST_F (MainComponentHandOffs, CrossoverCurveReachesTheLiveEqOverlay)
{
    auto& xover = panel<XoverPanel> ("xover");
    auto& liveEq = panel<LiveEQPanel> ("liveeq");
    pressCard ("sub_c");
    ASSERT_EQ (xover.getCurrentChannel(), "sub_c");

    xover.getHpfSlider().setValue (80.0, juce::sendNotificationSync);
    ASSERT_EQ (xover.getSettings ("sub_c").hpfHz, 80.0f);
    EXPECT_TRUE (liveEq.getDisplay().getTrace (2).magnitudesDb.empty()) << "kept, not drawn, while the overlay is off";

    velq::test::click (liveEq.getXoverButton());
    const auto& shown = liveEq.getDisplay().getTrace (2).magnitudesDb;
    ASSERT_EQ (shown.size(), (size_t) XoverPanel::responsePoints);
    const double fs = main.getAudioEngine().getSampleRate() > 0.0 ? main.getAudioEngine().getSampleRate() : 48000.0;
    const auto binAt = [&] (double hz) { return (size_t) std::lround (hz * XoverPanel::responseFftSize / fs); };
    EXPECT_LT (shown[binAt (20.0)], -20.0f) << "two octaves under an 80 Hz high-pass";
    EXPECT_NEAR (shown[binAt (1000.0)], 0.0f, 0.1f);

    // A later change arrives while the overlay is on.
    xover.getHpfSlider().setValue (0.0, juce::sendNotificationSync);
    EXPECT_NEAR (liveEq.getDisplay().getTrace (2).magnitudesDb[binAt (20.0)], 0.0f, 0.1f);
}
