#include <gtest/gtest.h>

#include "panels/response/LiveEQPanel.h"
#include "core/LevelHelpers.h"

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/EQRecommendation.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/RTAPanelProbe.h"
#include "tests/panels/response/EQRecommendPanelDriving.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "session/Reports.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"
#include "tests/core/TempFolder.h"
#include "tests/panels/response/ProposalFigures.h"
#include "tests/panels/timephase/SweepPanelTestRig.h"
#include "tests/session/SessionTestData.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

namespace
{
/** The default car's speakers measured one by one on the time-alignment screen, the
    subwoofer (output 6) last. */
void measureDefaultCar (MainComponent& main, VirtualVehicleRig& rig)
{
    auto& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    main.showPanel ("sweep");
    for (const int output : { 0, 1, 2, 3, 4, 6, 7, 5 })
    {
        SweepDriver::selectOutput (sweep, output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
    }
    ASSERT_EQ (sweep.exportResults().size(), 8u) << sweep.getStatusText();
}

struct MainComponentResponseScreens : ::testing::Test
{
    // Settings of their own, so the user's reference levels are never read or changed.
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (calibration);

    template <typename Panel>
    Panel& panel (const char* id)
    {
        auto* p = dynamic_cast<Panel*> (main->findPanel (id));
        if (p == nullptr)
            throw std::runtime_error (std::string ("no panel ") + id);
        return *p;
    }
    EQRecommendPanel& eq() { return panel<EQRecommendPanel> ("eq_recommend"); }
    /** Every speaker of the default car measured, then EQ Recommend opened with Min 1 dB and Max 6 dB. */
    void openEqOnTheDefaultCar (VirtualVehicleRig& rig)
    {
        measureDefaultCar (*main, rig);
        main->showPanel ("eq_recommend");
        eq().getMinSlider().setValue (1.0, juce::sendNotificationSync);
        eq().getMaxSlider().setValue (6.0, juce::sendNotificationSync);
    }
    /** Saves the records as a session file, reads it back with python's own json reader (the
        script's output must be `expected`), and loads it into a fresh program. */
    void saveAndLoadAfresh (const Session::Data& saved, const char* fileName, const char* script, const juce::String& expected)
    {
        const auto file = temp.file (fileName);
        juce::String error;
        ASSERT_TRUE (Session::save (saved, file, error)) << error;
        const auto read = velq::test::runTool ({ "python3", "-c", script, file.getFullPathName() });
        ASSERT_EQ (read.exitCode, 0) << read.output;
        ASSERT_EQ (read.output.trim(), expected);
        main = std::make_unique<MainComponent> (calibration);
        Session::Data loaded;
        ASSERT_TRUE (Session::load (loaded, file, error)) << error;
        EXPECT_TRUE (panel<SessionPanel> ("session").onSessionLoaded (loaded).isEmpty());
    }
    /** Measures the outputs on Time Alignment, then opens EQ Recommend on them. */
    void measureForEq (VirtualVehicleRig& rig, std::initializer_list<int> outputs)
    {
        auto& sweep = panel<SweepPanel> ("sweep");
        main->showPanel ("sweep");
        for (const int output : outputs)
        {
            SweepDriver::selectOutput (sweep, output);
            SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
        }
        main->showPanel ("eq_recommend");
    }
    SPLPanel& spl() { return panel<SPLPanel> ("spl"); }
};

/** One full-range speaker on output 2 (the front-left midwoofer's channel) with a 200 Hz
    resonance and a 2 kHz dip, without the cabin's tail, whose ripple the time-alignment
    screen's one-bin 1 kHz normalisation would carry into the whole curve. */
VirtualVehicle::Scene speakerWithPeakAndDip()
{
    auto s = VirtualVehicle::Scene::defaultCar();
    s.reverbTimeSeconds = 0.0f;
    VirtualVehicle::Speaker sp;
    sp.output = 1;
    sp.distanceMetres = 1.0;
    sp.splAtFullScaleDb = 96.0f;
    sp.resonances = { { 200.0f, 6.0f, 4.0f }, { 2000.0f, -4.0f, 2.0f } };
    s.speakers = { sp };
    return s;
}

/** A quiet cabin with nothing but a sound calibrator's 1 kHz tone on the microphone. */
VirtualVehicle::Scene calibratorAlone (float dbSpl)
{
    VirtualVehicle::Scene s;
    s.calibratorDbSpl = dbSpl;
    return s;
}

/** What the installer reads on the live EQ after pressing "Transfer Fn" and "Play": the
    engine's pink noise through its output chain (graphic EQ included) against the
    microphone, ticked on the manual clock until the averages hold only the current bands.
    Returns the highest level of the screen's smoothed response within 5 % of 200 Hz, less
    its level at 1 kHz, the bin the time-alignment screen sets to 0 dB. */
float liveEqLevelAt200 (LiveEQPanel& liveEq, AudioEngine& engine, VirtualVehicleRig& rig)
{
    if (! liveEq.isTransferMode())
        velq::test::click (liveEq.getTransferButton());
    velq::test::click (liveEq.getPlayButton());
    EXPECT_TRUE (liveEq.isPlayingHere());
    for (int i = 0; i < 150; ++i)   // five seconds
    {
        rig.renderSeconds (LiveEQPanel::tickMs / 1000.0);
        EXPECT_TRUE (velq::test::waitUntil ([&] { return engine.transferEngine->hasCaughtUp(); }));
        liveEq.timerCallback();
    }
    velq::test::click (liveEq.getPlayButton());
    EXPECT_FALSE (engine.isPlaying());

    const auto& response = liveEq.getScoreInput();
    if (response.size() < 4)
    {
        ADD_FAILURE() << "the live EQ shows no transfer response";
        return 0.0f;
    }
    const double binWidth = rig.sampleRate() * 0.5 / (double) response.size();
    const float ref = response[(size_t) (1000.0 / binWidth)];
    float peak = -200.0f;
    for (auto k = (size_t) std::ceil (190.0 / binWidth); (double) k * binWidth <= 210.0; ++k)
        peak = std::max (peak, response[k]);
    return peak - ref;
}

/** The waterfall's magnitude trace is the channel's curve as Time Alignment shows it, less the
    level of the passband the EQ proposal reads in the unsmoothed one. */
::testing::AssertionResult shownAboutItsPassband (const std::vector<float>& trace, const SweepResults::ChannelResult& channel)
{
    if (trace.size() != channel.magnitude.size())
        return ::testing::AssertionFailure() << trace.size() << " values against " << channel.magnitude.size();
    const auto playing = EQRecommendation::passbandOf (channel.rawMagnitude,
                                                       (float) (channel.sampleRate / (2.0 * (double) channel.rawMagnitude.size())));
    if (! playing.found)
        return ::testing::AssertionFailure() << "no passband";
    for (size_t k = 0; k < trace.size(); ++k)
        if (std::abs (trace[k] - (channel.magnitude[k] - playing.levelDb)) > 1.0e-3f)
            return ::testing::AssertionFailure() << "value " << k << ": " << trace[k] << " against " << channel.magnitude[k]
                                                 << " less " << playing.levelDb;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_F (MainComponentResponseScreens, BothScreensAreRegisteredAndShowInThePanelArea)
{
    for (const char* id : { "eq_recommend", "spl" })
    {
        ASSERT_NE (main->findPanel (id), nullptr) << id;
        main->showPanel (id);
        EXPECT_EQ (main->getCurrentPanel(), main->findPanel (id));
        EXPECT_EQ (main->getCurrentPanel()->getBounds(), main->getPanelArea());
    }
    EXPECT_TRUE (eq().onApply != nullptr);
}

TEST_F (MainComponentResponseScreens, TheAppliedTargetReachesTheProposalAndTheScore)
{
    auto& target = panel<TargetPanel> ("target");
    // Before an Apply, EQ Recommend chases a curve of its own, under a name of its own.
    EXPECT_EQ (eq().getTargetBox().getText(), EQRecommendPanel::builtInTargetName);
    EXPECT_NE (eq().getTargetBox().getText(), target.getCurveBox().getText().upToFirstOccurrenceOf (" (", false, false));
    EXPECT_TRUE (eq().getTargetNoteText().endsWith ("no target applied yet")) << eq().getTargetNoteText();
    target.getApplyButton().triggerClick();
    velq::test::runPendingMessages();

    EXPECT_EQ (eq().getTargetFreqs(), target.getGridFrequencies());
    EXPECT_EQ (eq().getTargetDb(), target.getCurveDb());
    // What was applied is what EQ Recommend chases now, and its box says so.
    EXPECT_EQ (eq().getTargetBox().getText(), "Current Target");
    EXPECT_EQ (eq().getTargetNoteText(), "Target applied on Target Curve");
    EXPECT_EQ (spl().getTargetFreqs(), target.getGridFrequencies());
    EXPECT_EQ (spl().getTargetDb(), target.getCurveDb());
}

TEST_F (MainComponentResponseScreens, CalibrationReachesTheSplScreenAtStartAndOnEveryChange)
{
    auto& refLevel = panel<ReferenceLevelPanel> ("reflevel");
    ASSERT_TRUE (refLevel.onCalibrationChanged != nullptr);
    // Calibrations of the input open now (one of another input is not applied).
    settings.setMicCalSetup (micInputSetupOf (main->getAudioEngine().getDeviceManager()));
    refLevel.onCalibrationChanged (117.5f, true);
    EXPECT_EQ (spl().getCalOffsetDb(), 117.5f);
    EXPECT_EQ (spl().getCalText(), "Cal offset: 117.5 dB  (Reference Level)");
    refLevel.onCalibrationChanged (0.0f, false);
    EXPECT_EQ (spl().getCalText(), "Not calibrated");

    // A program started with a calibrated microphone passes the stored offset once.
    main.reset();
    settings.micCalOffset.store (121.0f);
    settings.micCalibrated.store (true);
    main = std::make_unique<MainComponent> (calibration);
    EXPECT_EQ (spl().getCalOffsetDb(), 121.0f);
    EXPECT_EQ (spl().getCalText(), "Cal offset: 121.0 dB  (Reference Level)");
}

TEST_F (MainComponentResponseScreens, LeavingTheSplScreenStopsItsNoise)
{
    main->showPanel ("spl");
    spl().toggleStart();
    EXPECT_TRUE (main->getAudioEngine().isPlaying());
    main->showPanel ("eq_recommend");
    EXPECT_FALSE (spl().isRunning());
    EXPECT_FALSE (main->getAudioEngine().isPlaying());
}

// A speaker with a +6 dB, Q 4 resonance at 200 Hz and a -4 dB, Q 2 dip at 2 kHz, measured on
// the time-alignment screen, proposed against a flat target.
TEST_F (MainComponentResponseScreens, TimeAlignmentMeasurementGivesACutAtTheResonance)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), speakerWithPeakAndDip());
    auto& sweep = panel<SweepPanel> ("sweep");
    SweepDriver::selectOutput (sweep, 1);
    SweepDriver::measure (sweep, rig, "fl_mw");
    ASSERT_NE (sweep.getResults().results().count ("fl_mw"), 0u) << sweep.getStatusText();

    // The screen got the displayed magnitude with its bin frequencies.
    const auto& shown = sweep.getResults().results().at ("fl_mw");
    ASSERT_EQ (eq().getMeasuredDb(), shown.magnitude);
    const auto& f = eq().getMeasuredFreqs();
    ASSERT_EQ (f.size(), shown.magnitude.size());
    EXPECT_NEAR (f[1], rig.sampleRate() / 2.0 / (double) f.size(), 1e-6);
    EXPECT_NEAR (f.back(), (double) (f.size() - 1) * rig.sampleRate() / 2.0 / (double) f.size(), 1e-2);

    main->showPanel ("eq_recommend");
    eq().getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    velq::test::calculateAndWait (eq());
    const auto bands = eq().getBands();
    ASSERT_FALSE (bands.empty()) << eq().getStatusText();

    const EQBand* cut = nullptr;
    for (const auto& b : bands)
        if (std::abs (b.frequency - 200.0f) <= 10.0f && (cut == nullptr || b.gainDb < cut->gainDb))
            cut = &b;
    // A band of Q 1.5 cutting the whole 6 dB of a Q 4 resonance would pull its skirts well
    // below the target: the cut is what such a band can take off without that.
    ASSERT_NE (cut, nullptr) << EQRecommendation::clipboardText (bands);
    EXPECT_LE (cut->gainDb, -3.0f) << EQRecommendation::clipboardText (bands);
    EXPECT_GE (cut->gainDb, -6.0f) << EQRecommendation::clipboardText (bands);

    // The dip is filled, but never beyond the proposal's limit, also by several bands
    // together, which an equaliser would add up.
    const float maxDb = (float) eq().getMaxSlider().getValue();
    float boostAtDip = 0.0f;
    for (const auto& b : bands)
    {
        EXPECT_LE (b.gainDb, maxDb) << b.frequency;
        if (std::abs (std::log2 (b.frequency / 2000.0f)) <= 1.0f / 3.0f && b.gainDb > 0.0f)
            boostAtDip += b.gainDb;
    }
    EXPECT_GT (boostAtDip, 1.5f) << EQRecommendation::clipboardText (bands);
    EXPECT_LT (boostAtDip, 4.5f) << EQRecommendation::clipboardText (bands);

    // The live EQ's own measurement path sees the resonance before anything is applied.
    auto* liveEq = dynamic_cast<LiveEQPanel*> (main->findPanel ("liveeq"));
    ASSERT_NE (liveEq, nullptr);
    auto& engine = main->getAudioEngine();
    engine.setNoiseSeed (20240101);
    main->showPanel ("liveeq");
    const float before = liveEqLevelAt200 (*liveEq, engine, rig);
    EXPECT_NEAR (before, 6.0f, 1.0f) << "the resonance as the live EQ measures it";
    EXPECT_FALSE (engine.isEq31Enabled());

    // "Apply" hands the bands on to the live EQ: its 200 Hz band takes the cut.
    main->showPanel ("eq_recommend");
    std::vector<EQBand> applied;
    auto toLiveEq = eq().onApply;
    eq().onApply = [&] (const std::vector<EQBand>& b)
    {
        applied = b;
        toLiveEq (b);
    };
    velq::test::click (eq().getApplyButton());
    ASSERT_EQ (applied.size(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ (applied[i].gainDb, bands[i].gainDb);
    EXPECT_EQ (eq().getStatusText(), "Applied " + juce::String ((int) bands.size()) + " bands");

    const auto& gains = liveEq->getEqualiser().getGains();
    const auto centres = bandCentreFrequencies (31);
    const auto at200 = (size_t) std::distance (centres.begin(), std::min_element (centres.begin(), centres.end(),
                           [] (float a, float b) { return std::abs (a - 200.0f) < std::abs (b - 200.0f); }));
    EXPECT_LE (gains[at200], cut->gainDb + 0.5f) << "the live EQ's 200 Hz band carries the proposed cut";
    EXPECT_LE (*std::max_element (gains.begin(), gains.end()), maxDb) << "no band boosts beyond the proposal's limit";
    EXPECT_TRUE (engine.isEq31Enabled()) << "applying switches the graphic EQ on";

    // Played through the engine's output chain, the applied EQ takes the proposed cut off the
    // 200 Hz peak, towards the flat target (0 dB against 1 kHz, as the proposal compared it).
    main->showPanel ("liveeq");
    const float after = liveEqLevelAt200 (*liveEq, engine, rig);
    EXPECT_NEAR (after, before + cut->gainDb, 1.0f) << "before " << before << " dB, after " << after << " dB\n"
                                                    << EQRecommendation::clipboardText (bands);
    EXPECT_LT (after, before - 2.5f);
}

// Each channel measured on the time-alignment screen lands on the waterfall as shown there:
// the impulse response for the decay, the smoothed magnitude and phase for the charts.
TEST_F (MainComponentResponseScreens, EachMeasuredChannelReachesTheWaterfall)
{
    auto& waterfall = panel<WaterfallPanel> ("waterfall");
    main->showPanel ("waterfall");
    ASSERT_TRUE (waterfall.getDisplay().getTrace (0).magnitudesDb.empty());

    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), speakerWithPeakAndDip());
    auto& sweep = panel<SweepPanel> ("sweep");
    main->showPanel ("sweep");
    SweepDriver::selectOutput (sweep, 1);
    SweepDriver::measure (sweep, rig, "fl_mw");
    ASSERT_NE (sweep.getResults().results().count ("fl_mw"), 0u) << sweep.getStatusText();
    const auto& shown = sweep.getResults().results().at ("fl_mw");
    ASSERT_FALSE (shown.phase.empty());

    // The smoothed curve, about the level where the channel plays.
    EXPECT_TRUE (shownAboutItsPassband (waterfall.getDisplay().getTrace (0).magnitudesDb, shown));
    EXPECT_NE (shown.magnitude, shown.rawMagnitude) << "the smoothed curve, not the raw one";
    EXPECT_EQ (waterfall.getPhaseStrip().getPhase(), shown.phase);
    EXPECT_EQ (waterfall.getPhaseStrip().getSampleRate(), rig.sampleRate());
    EXPECT_EQ (waterfall.getDisplay().sampleRate, rig.sampleRate());
    EXPECT_TRUE (waterfall.getStatusText().contains ("slices")) << "the decay was computed: " << waterfall.getStatusText();
}

// The installer calibrates on the reference-level screen against a 94 dB calibrator; the SPL
// screen, handed that offset, reads a steady 1 kHz tone of 85 dB SPL.
TEST_F (MainComponentResponseScreens, CalibrationFromTheReferenceLevelScreenMakesTheSplScreenReadTheTone)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), calibratorAlone (94.0f));
    main->showPanel ("reflevel");
    ReferenceLevelPanelProbe refLevel (panel<ReferenceLevelPanel> ("reflevel"));
    refLevel.sourceBox().setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (refLevel.micRefSlider().getValue(), 94.0);
    clickButton (refLevel.monitorButton());
    rig.renderSeconds (1.0);
    clickButton (refLevel.calibrateButton());
    ASSERT_TRUE (settings.micCalibrated.load()) << refLevel.status();
    EXPECT_EQ (spl().getCalOffsetDb(), settings.micCalOffset.load());

    main->showPanel ("spl");
    rig.vehicle().setScene (calibratorAlone (85.0f));
    spl().toggleStart();
    rig.renderSeconds (1.2);   // a little more than the one-second level window
    spl().timerCallback();
    const auto text = spl().getSplText();
    ASSERT_TRUE (text.startsWith ("SPL: ")) << text;
    EXPECT_NEAR (text.fromFirstOccurrenceOf ("SPL: ", false, false).getDoubleValue(), 85.0, 0.3) << text;
    spl().deactivate();
}

// A calibration against the 114 dB calibrator is named as such: "Ref SPL" on the RTA and the
// SPL screen reads 114.0 (it read 94.0), and the RTA's dB SPL range holds the calibrator's level.
TEST_F (MainComponentResponseScreens, A114DbCalibrationIsNamedAndInRangeOnTheRta)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), calibratorAlone (114.0f));
    main->showPanel ("reflevel");
    ReferenceLevelPanelProbe refLevel (panel<ReferenceLevelPanel> ("reflevel"));
    refLevel.sourceBox().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (refLevel.micRefSlider().getValue(), 114.0);
    clickButton (refLevel.monitorButton());
    rig.renderSeconds (1.0);
    clickButton (refLevel.calibrateButton());
    ASSERT_TRUE (settings.micCalibrated.load()) << refLevel.status();

    RTAPanelProbe rta (panel<RTAPanel> ("rta"));
    EXPECT_EQ (rta.refSplLabel().getText(), "Ref SPL: 114.0 dBSPL");
    EXPECT_EQ (spl().getRefSplSlider().getValue(), 114.0);
    const auto range = rta.display().getView();
    EXPECT_LT (range.dbMin, 114.0f);
    EXPECT_GT (range.dbMax, 114.0f);
}

namespace
{
/** Time Alignment's smoothing box (its first item "1/48 oct"); none when it has no such box. */
juce::ComboBox* smoothingBox (SweepPanel& sweep)
{
    for (auto* c : sweep.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (c); box != nullptr && box->getItemText (0) == "1/48 oct")
            return box;
    return nullptr;
}

/** A job of two records (FL Midwoofer, FL Tweeter) with a rough magnitude, as a measurement is
    before smoothing. */
Session::Data twoRoughRecords()
{
    Session::Data job;
    for (const char* id : { "fl_mw", "fl_tw" })
    {
        SweepResults::ExportRecord r;
        r.id = id;
        r.name = SweepResults::displayName (id);
        r.delayMs = 3.0f;
        r.snrDb = 45.0f;
        r.ir.assign (2400, 0.0f);
        r.ir[240] = 1.0f;
        juce::Random noise (r.id.hashCode());
        for (int k = 0; k < 8193; ++k)
        {
            r.magDb.push_back (3.0f * (noise.nextFloat() - 0.5f) + 4.0f * std::sin ((float) k * 0.01f));
            r.phaseDeg.push_back (0.0f);
        }
        job.channels.push_back (r);
    }
    return job;
}

/** The largest boost proposed at a frequency the predicate accepts; 0 when none. */
template <typename Where>
float largestBoost (const std::vector<EQBand>& bands, Where where)
{
    float largest = 0.0f;
    for (const auto& b : bands)
        if (where (b.frequency))
            largest = std::max (largest, b.gainDb);
    return largest;
}
} // namespace

// The proposal works on the channel it names: by default the one measured last (here the
// subwoofer, 25-90 Hz), any other measured one by the channel box. It never boosts where the
// channel does not play: there the response lies far below its level, and a boost would only
// drive the speaker where it cannot play.
TEST_F (MainComponentResponseScreens, EqProposalNamesItsChannelAndBoostsOnlyWhereItPlays)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    measureDefaultCar (*main, rig);
    main->showPanel ("eq_recommend");
    eq().getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);

    struct Case { const char* id; const char* name; float playsFromHz, playsToHz; };
    const Case cases[] = {
        { "sub_c", "Sub Center", 20.0f, 140.0f },       // the one measured last, shown first
        { "fl_tw", "FL Tweeter", 1780.0f, 24000.0f },   // its 2 kHz third-octave band plays, from 1782 Hz
        { "fl_mw", "FL Midwoofer", 35.0f, 5000.0f },
    };
    auto& box = eq().getChannelBox();
    ASSERT_EQ (box.getNumItems(), 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        if (eq().getChannelName() != c.name)
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == c.name)
                    velq::test::choose (box, box.getItemId (i));
        ASSERT_EQ (eq().getChannelName(), c.name);
        EXPECT_EQ (box.getText(), c.name);

        velq::test::calculateAndWait (eq());
        const auto bands = eq().getBands();
        const auto text = EQRecommendation::clipboardText (bands);
        EXPECT_TRUE (eq().getStatusText().contains (juce::String ("calculated for ") + c.name)) << eq().getStatusText();
        EXPECT_EQ (largestBoost (bands, [&c] (float f) { return f < c.playsFromHz || f > c.playsToHz; }), 0.0f) << text;
    }
}

// Every speaker of the default car, measured on the time-alignment screen and proposed
// against "Harman In-Car" with Min 1 dB and Max 6 dB at every band count: the prediction lies
// closer to the target than the measurement where the speaker plays, and nowhere more than
// 1.5 dB further from it than measured.
TEST_F (MainComponentResponseScreens, EqProposalBringsEveryDefaultCarChannelTowardsItsTarget)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    measureDefaultCar (*main, rig);
    main->showPanel ("eq_recommend");
    eq().getTargetBox().setSelectedId (EQRecommendation::harmanInCar, juce::sendNotificationSync);
    eq().getMinSlider().setValue (1.0, juce::sendNotificationSync);
    eq().getMaxSlider().setValue (6.0, juce::sendNotificationSync);

    auto& box = eq().getChannelBox();
    ASSERT_EQ (box.getNumItems(), 8);
    for (int item = 0; item < box.getNumItems(); ++item)
    {
        velq::test::choose (box, box.getItemId (item));
        for (int countItem = 1; countItem <= 5; ++countItem)
        {
            eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
            velq::test::calculateAndWait (eq());
            SCOPED_TRACE (eq().getChannelName() + ", " + eq().getBandCountBox().getText());

            const auto& measured = eq().getMeasuredDb();
            const auto& predicted = eq().getDisplay().getTrace (1).magnitudesDb;
            const auto& target = eq().getDisplay().getTargetLevels();
            ASSERT_EQ (predicted.size(), measured.size());
            ASSERT_EQ (target.size(), measured.size());
            const auto f = velq::test::proposalFigures (measured, predicted, target,
                                                        EQRecommendation::binWidthOf (eq().getMeasuredFreqs()));
            const auto text = EQRecommendation::clipboardText (eq().getBands());
            ASSERT_FALSE (eq().getBands().empty()) << "every speaker lies more than Min off its target somewhere";
            EXPECT_LT (f.predictedRms, f.measuredRms) << text;
            EXPECT_LT (f.predictedGridRms, f.measuredGridRms) << text;
            EXPECT_LE (f.worstWorseningDb, 1.5) << "at " << f.worstHz << " Hz\n" << text;
        }
    }
}

// A loaded session's time-alignment records reach the screens that work from them: the
// waterfall shows a loaded channel's decay and the EQ proposal works on it; "Refresh" takes
// the records anew. A record whose impulse response the file lacks is named as such.
TEST_F (MainComponentResponseScreens, LoadedSessionFeedsTheWaterfallAndTheEqProposal)
{
    Session::Data saved;
    {
        VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
        auto& sweep = panel<SweepPanel> ("sweep");
        for (const int output : { 0, 1 })
        {
            SweepDriver::selectOutput (sweep, output);
            SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
        }
        saved.channels = sweep.exportResults();
        ASSERT_EQ (saved.channels.size(), 2u);
    }

    // A fresh program loads the file.
    main = std::make_unique<MainComponent> (calibration);
    auto& waterfall = panel<WaterfallPanel> ("waterfall");
    auto& session = panel<SessionPanel> ("session");
    ASSERT_TRUE (session.onSessionLoaded != nullptr);
    EXPECT_TRUE (session.onSessionLoaded (saved).isEmpty());

    EXPECT_TRUE (waterfall.getStatusText().contains ("slices")) << waterfall.getStatusText();
    EXPECT_FALSE (waterfall.getWaterfall().getSlices().empty());
    EXPECT_EQ (waterfall.getChannelBox().getNumItems(), 2);
    EXPECT_EQ (waterfall.getChannelName(), "FL Midwoofer") << "the file's first record";
    EXPECT_FALSE (waterfall.getDisplay().getTrace (0).magnitudesDb.empty());

    EXPECT_EQ (eq().getChannelBox().getNumItems(), 2);
    EXPECT_FALSE (eq().getMeasuredDb().empty());
    velq::test::calculateAndWait (eq());
    EXPECT_TRUE (eq().getStatusText().contains ("calculated for FL Midwoofer")) << eq().getStatusText();

    // The other loaded channel on the waterfall, then Refresh: the same records taken anew.
    velq::test::choose (waterfall.getChannelBox(), 2);
    EXPECT_EQ (waterfall.getChannelName(), "FL Tweeter");
    const auto slices = waterfall.getWaterfall().getSlices();
    waterfall.getStepBox().setSelectedId (1, juce::dontSendNotification);   // 5 ms
    velq::test::click (waterfall.getRefreshButton());
    EXPECT_EQ (waterfall.getChannelName(), "FL Tweeter");
    EXPECT_TRUE (waterfall.getStatusText().contains ("5 ms/slice")) << waterfall.getStatusText();
    EXPECT_NE (waterfall.getWaterfall().getSlices().size(), slices.size());

    // A file whose records lack their impulse responses: the waterfall says so.
    for (auto& c : saved.channels)
        c.ir.clear();
    session.onSessionLoaded (saved);
    EXPECT_TRUE (waterfall.getWaterfall().getSlices().empty());
    EXPECT_TRUE (waterfall.getStatusText().contains ("holds no impulse response")) << waterfall.getStatusText();
    EXPECT_TRUE (waterfall.getStatusText().contains ("FL")) << waterfall.getStatusText();

    // A file whose records lack every curve: the records are refused with their reason, and no
    // curve of the earlier load stays beside the text.
    session.onSessionLoaded (saved);
    velq::test::choose (waterfall.getChannelBox(), 2);
    for (auto& c : saved.channels)
    {
        c.magDb.clear();
        c.phaseDeg.clear();
    }
    session.onSessionLoaded (saved);
    EXPECT_TRUE (waterfall.getStatusText().contains ("No record of the loaded session could be used")) << waterfall.getStatusText();
    EXPECT_TRUE (waterfall.getStatusText().contains ("Skipped fl_tw: its magnitude and phase curves are empty")) << waterfall.getStatusText();
    EXPECT_TRUE (waterfall.getWaterfall().getSlices().empty());
    EXPECT_TRUE (waterfall.getDisplay().getTrace (0).magnitudesDb.empty());
    EXPECT_TRUE (waterfall.getPhaseStrip().getPhase().empty());

    // A file without any record: both screens say what the file lacks.
    saved.channels.clear();
    session.onSessionLoaded (saved);
    EXPECT_TRUE (waterfall.getStatusText().contains ("no time-alignment records")) << waterfall.getStatusText();
    EXPECT_TRUE (eq().getStatusText().contains ("no time-alignment records")) << eq().getStatusText();
}

// Bands proposed for one job are not offered once another session's records are shown: the
// list and the prediction are gone, and Apply leaves the live EQ as it was.
TEST_F (MainComponentResponseScreens, AnotherSessionTakesTheEarlierProposalAway)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    auto& sweep = panel<SweepPanel> ("sweep");
    SweepDriver::selectOutput (sweep, 0);
    SweepDriver::measure (sweep, rig, "fl_tw");
    ASSERT_EQ (sweep.exportResults().size(), 1u) << sweep.getStatusText();

    // Another job's file: the same channel, measured in another car.
    Session::Data other;
    other.channels = sweep.exportResults();
    for (size_t k = 0; k < other.channels[0].magDb.size(); ++k)
        other.channels[0].magDb[k] += 6.0f * std::sin ((float) k * 0.004f);

    main->showPanel ("eq_recommend");
    velq::test::calculateAndWait (eq());
    ASSERT_FALSE (eq().getBands().empty()) << eq().getStatusText();
    ASSERT_FALSE (eq().getDisplay().getTrace (1).magnitudesDb.empty());

    ASSERT_TRUE (panel<SessionPanel> ("session").onSessionLoaded (other).isEmpty());
    EXPECT_NE (eq().getMeasuredDb(), std::vector<float>()) << "the loaded record is shown";
    EXPECT_TRUE (eq().getBands().empty());
    EXPECT_TRUE (eq().getDisplay().getTrace (1).magnitudesDb.empty());
    EXPECT_EQ (eq().getStatusText(), "FL Tweeter selected -- press Auto Calc EQ");

    auto* liveEq = dynamic_cast<LiveEQPanel*> (main->findPanel ("liveeq"));
    ASSERT_NE (liveEq, nullptr);
    liveEq->getEqualiser().setBandGain (10, 3.0f);   // the installer's own setting
    const auto gains = liveEq->getEqualiser().getGains();
    velq::test::click (eq().getApplyButton());
    EXPECT_EQ (liveEq->getEqualiser().getGains(), gains);
    EXPECT_FALSE (main->getAudioEngine().isEq31Enabled());
    EXPECT_EQ (eq().getStatusText(), "FL Tweeter selected -- press Auto Calc EQ");
}

// The default car's largest deviations get their cut at every band count: the 72 Hz cabin
// mode of FR Midwoofer, some 6 dB over "Harman In-Car" at the speaker's own level, loses at
// least 1.5 dB (above its high-pass slope the response sits on the target, and the rule there
// holds one band to about 1.8 dB), and the subwoofer's peak with Max 12 at least 3.5 dB.
TEST_F (MainComponentResponseScreens, EqProposalCorrectsTheDefaultCarsLargestDeviations)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    measureDefaultCar (*main, rig);
    main->showPanel ("eq_recommend");
    eq().getTargetBox().setSelectedId (EQRecommendation::harmanInCar, juce::sendNotificationSync);
    eq().getMinSlider().setValue (1.0, juce::sendNotificationSync);

    struct Case
    {
        const char* channel;
        double maxDb;
        double lowHz, highHz;       // where the deviation lies
        double atLeastDb;           // how much over the target it lies
        double takenOffDb;          // how much of it the prediction takes off at least
    } cases[] = {
        { "FR Midwoofer", 6.0, 60.0, 85.0, 5.5, 1.5 },
        { "Sub Center", 12.0, 25.0, 120.0, 4.0, 3.5 },
    };
    auto& box = eq().getChannelBox();
    for (const auto& c : cases)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == c.channel)
                velq::test::choose (box, box.getItemId (i));
        ASSERT_EQ (eq().getChannelName(), c.channel);
        eq().getMaxSlider().setValue (c.maxDb, juce::sendNotificationSync);
        for (const int countItem : { 2, 5 })
        {
            eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
            velq::test::calculateAndWait (eq());
            SCOPED_TRACE (juce::String (c.channel) + ", " + eq().getBandCountBox().getText());
            const auto& measured = eq().getMeasuredDb();
            const auto& predicted = eq().getDisplay().getTrace (1).magnitudesDb;
            const auto& target = eq().getDisplay().getTargetLevels();
            const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
            // The bin where the measurement lies furthest over the target in the range.
            size_t worst = 0;
            for (auto i = (size_t) std::ceil (c.lowHz / width); (double) i * width <= c.highHz; ++i)
                if (worst == 0 || measured[i] - target[i] > measured[worst] - target[worst])
                    worst = i;
            const auto text = EQRecommendation::clipboardText (eq().getBands());
            EXPECT_GE (measured[worst] - target[worst], c.atLeastDb) << "at " << worst * width << " Hz";
            EXPECT_LE (predicted[worst] - measured[worst], -c.takenOffDb) << "at " << worst * width << " Hz\n" << text;
            const bool cutThere = std::any_of (eq().getBands().begin(), eq().getBands().end(), [&] (const EQBand& b)
                                               { return b.gainDb <= -1.0f && std::abs (std::log2 (b.frequency / (worst * width))) <= 1.0f / 6.0f; });
            EXPECT_TRUE (cutThere) << "no cut of Min or more near " << worst * width << " Hz\n" << text;
        }
    }
}

// A midwoofer's cabin mode above its high-pass, as the screen reads it: FR Midwoofer's, some 6 dB
// over the target, loses nearly all one band takes off it within the rule, against "Harman
// In-Car" and "Flat", at 7 and 31 bands.
TEST_F (MainComponentResponseScreens, AMidwoofersCabinModeLosesWhatOneBandTakesOff)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    openEqOnTheDefaultCar (rig);
    auto& box = eq().getChannelBox();
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == "FR Midwoofer")
            velq::test::choose (box, box.getItemId (i));
    ASSERT_EQ (eq().getChannelName(), "FR Midwoofer");
    const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
    const auto reading = EQRecommendation::analysed (eq().getUnsmoothedDb(), width);
    int judged = 0;
    for (const auto target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
        for (const int countItem : { 2, 5 })
        {
            eq().getTargetBox().setSelectedId (target, juce::sendNotificationSync);
            eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
            velq::test::calculateAndWait (eq());
            const auto& drawn = eq().getDisplay().getTargetLevels();
            ASSERT_EQ (drawn.size(), reading.size());
            // The mode: the bin of the reading furthest over the target between 60 and 100 Hz.
            size_t mode = 0;
            for (auto i = (size_t) std::ceil (60.0 / width); (double) i * width <= 100.0; ++i)
                if (mode == 0 || reading[i] - drawn[i] > reading[mode] - drawn[mode])
                    mode = i;
            const auto bands = eq().getBands();
            const double fs = 2.0 * (double) reading.size() * width;
            const double takenOff = -velq::test::bandsCurveDb (bands, mode * (double) width, fs);
            const double oneBand = velq::test::mostOneCutTakesOff (reading, drawn, mode * (double) width, 1.0f, 6.0f, width);
            SCOPED_TRACE (eq().getTargetBox().getText() + ", " + eq().getBandCountBox().getText() + ": mode at "
                          + juce::String (mode * width, 1) + " Hz, " + juce::String (reading[mode] - drawn[mode], 2)
                          + " dB over the target, one band takes off " + juce::String (oneBand, 2) + " dB\n"
                          + EQRecommendation::clipboardText (bands));
            ++judged;
            EXPECT_GE (reading[mode] - drawn[mode], 5.0f);
            EXPECT_GE (takenOff, 0.9 * oneBand);
        }
    EXPECT_EQ (judged, 4);
}

// Another smoothing chosen on Time Alignment reaches the screens that show the measured
// channels at once, each keeping the channel it shows: EQ Recommend shows the curve as
// smoothed now and keeps its proposal, made from the unsmoothed measurement; the waterfall
// draws the new curve.
TEST_F (MainComponentResponseScreens, ASmoothingChangeReachesTheScreensOfTheMeasuredChannelsAtOnce)
{
    ASSERT_TRUE (main->applyLoadedSession (twoRoughRecords()).isEmpty());

    auto& sweep = panel<SweepPanel> ("sweep");
    auto& waterfall = panel<WaterfallPanel> ("waterfall");
    juce::ComboBox* smoothing = smoothingBox (sweep);
    ASSERT_NE (smoothing, nullptr);

    main->showPanel ("eq_recommend");
    velq::test::choose (eq().getChannelBox(), 2);
    ASSERT_EQ (eq().getChannelName(), "FL Tweeter");
    ASSERT_EQ (waterfall.getChannelName(), "FL Midwoofer");
    velq::test::calculateAndWait (eq());
    ASSERT_TRUE (eq().hasProposal()) << eq().getStatusText();
    const auto before = eq().getMeasuredDb();

    main->showPanel ("sweep");
    const std::pair<int, const char*> choices[] = { { 6, "None" }, { 1, "1/48 oct" }, { 5, "1/1 oct" } };
    for (const auto& [item, name] : choices)
    {
        SCOPED_TRACE (name);
        smoothing->setSelectedId (item, juce::sendNotificationSync);
        const auto& results = sweep.getResults().results();
        EXPECT_EQ (eq().getChannelName(), "FL Tweeter");
        EXPECT_EQ (eq().getMeasuredDb(), results.at ("fl_tw").magnitude);
        EXPECT_EQ (eq().getDisplay().getTrace (0).magnitudesDb, results.at ("fl_tw").magnitude);
        EXPECT_EQ (waterfall.getChannelName(), "FL Midwoofer");
        EXPECT_TRUE (shownAboutItsPassband (waterfall.getDisplay().getTrace (0).magnitudesDb, results.at ("fl_mw")));
        EXPECT_EQ (eq().getUnsmoothedDb(), results.at ("fl_tw").rawMagnitude);
        EXPECT_TRUE (eq().hasProposal());
        EXPECT_TRUE (eq().getCopyButton().isEnabled());
        EXPECT_TRUE (eq().getApplyButton().isEnabled());
    }
    EXPECT_NE (eq().getMeasuredDb(), before);
}

// Measurements removed leave every screen that showed them: after Time Alignment's "Reset" (a
// proposal being computed meanwhile included) and after a session without records, EQ Recommend,
// Waterfall and Crossover Align hold no channel, curve, decay or proposal, Auto Calc EQ has
// nothing to work on, and another smoothing brings none back.
TEST_F (MainComponentResponseScreens, RemovedMeasurementsLeaveEveryScreen)
{
    auto& sweep = panel<SweepPanel> ("sweep");
    auto& waterfall = panel<WaterfallPanel> ("waterfall");
    auto& xoverAlign = panel<XoverAlignPanel> ("xoveralign");
    auto* liveEq = dynamic_cast<LiveEQPanel*> (main->findPanel ("liveeq"));
    ASSERT_NE (liveEq, nullptr);
    juce::ComboBox* smoothing = smoothingBox (sweep);
    ASSERT_NE (smoothing, nullptr);
    const auto reset = [&sweep]
    {
        auto* button = findButtonByText (sweep, "Reset");
        ASSERT_NE (button, nullptr);
        velq::test::click (*button);
    };
    struct Case
    {
        const char* what;
        bool whileCalculating;
        std::function<void()> remove;
    };
    const Case cases[] = {
        { "Reset", false, reset },
        { "Reset while a proposal is computed", true, reset },
        { "a session without records", false, [this] { panel<SessionPanel> ("session").onSessionLoaded ({}); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (main->applyLoadedSession (twoRoughRecords()).isEmpty());
        main->showPanel ("xoveralign");
        ASSERT_EQ (xoverAlign.getMeasuredChannels().size(), 2u);
        xoverAlign.getDelaySlider().setValue (1.5, juce::sendNotificationSync);
        velq::test::click (xoverAlign.getInvertButton());
        ASSERT_GT (xoverAlign.getChart().getBandLo(), 0.0f);
        main->showPanel ("eq_recommend");
        if (c.whileCalculating)
            velq::test::click (eq().getCalcButton());
        else
            velq::test::calculateAndWait (eq());
        ASSERT_TRUE (eq().hasProposal() || eq().isCalculating()) << eq().getStatusText();
        ASSERT_FALSE (waterfall.getWaterfall().getSlices().empty());

        main->showPanel ("sweep");
        c.remove();
        ASSERT_TRUE (sweep.getResults().results().empty());
        ASSERT_TRUE (velq::test::runLoopUntil ([this] { return ! eq().isCalculating(); }));
        for (const auto step : { 0, 1 })
        {
            SCOPED_TRACE (step == 0 ? "removed" : "then another smoothing");
            EXPECT_EQ (eq().getChannelBox().getNumItems(), 0);
            EXPECT_TRUE (eq().getChannelName().isEmpty());
            EXPECT_TRUE (eq().getMeasuredDb().empty());
            EXPECT_TRUE (eq().getDisplay().getTrace (0).magnitudesDb.empty());
            EXPECT_TRUE (eq().getDisplay().getTrace (1).magnitudesDb.empty());
            EXPECT_FALSE (eq().hasProposal());
            EXPECT_TRUE (eq().getBands().empty());
            EXPECT_FALSE (eq().getCopyButton().isEnabled());
            EXPECT_FALSE (eq().getApplyButton().isEnabled());
            EXPECT_FALSE (eq().getStatusText().contains ("FL ")) << eq().getStatusText();
            EXPECT_EQ (waterfall.getChannelBox().getNumItems(), 0);
            EXPECT_TRUE (waterfall.getChannelName().isEmpty());
            EXPECT_TRUE (waterfall.getDisplay().getTrace (0).magnitudesDb.empty());
            EXPECT_TRUE (waterfall.getWaterfall().getSlices().empty());
            EXPECT_TRUE (xoverAlign.getMeasuredChannels().empty());
            EXPECT_EQ (xoverAlign.getChart().getBandLo(), 0.0f) << "no overlap band of the removed pair";
            EXPECT_EQ (xoverAlign.getDelaySlider().getValue(), 0.0);
            EXPECT_FALSE (xoverAlign.isInverted());
            smoothing->setSelectedId (smoothing->getSelectedId() % 6 + 1, juce::sendNotificationSync);
        }

        // Nothing left to compute from, copy or apply.
        main->showPanel ("eq_recommend");
        const auto gains = liveEq->getEqualiser().getGains();
        velq::test::calculateAndWait (eq());
        EXPECT_FALSE (eq().hasProposal());
        EXPECT_EQ (eq().getStatusText(), "No measurement data. Run RTA or Time Alignment first.");
        velq::test::click (eq().getApplyButton());
        EXPECT_EQ (liveEq->getEqualiser().getGains(), gains);
    }
}

// Crossover Align's advice reaches Time Alignment's advice list, which gives the total it moves a
// channel to; Time Alignment's Reset takes the advice with the measurements it was found on, so
// the next CSV holds no crossover-alignment section.
TEST_F (MainComponentResponseScreens, CrossoverAdviceGoesWithTimeAlignmentsRecords)
{
    auto& sweep = panel<SweepPanel> ("sweep");
    auto& xoverAlign = panel<XoverAlignPanel> ("xoveralign");
    auto job = twoRoughRecords();
    // The tweeter 0.3 ms late against the midwoofer, arrivals alike: aligned, every other
    // channel comes 0.3 ms later.
    const auto& tweeter = job.channels[1];
    ASSERT_EQ (tweeter.id, "fl_tw");
    auto& phase = job.channels[1].phaseDeg;
    for (size_t k = 0; k < phase.size(); ++k)
    {
        const double deg = -360.0 * ((double) k * 24000.0 / (double) phase.size()) * 0.0003;
        phase[k] = (float) std::remainder (deg, 360.0);
    }
    ASSERT_TRUE (main->applyLoadedSession (job).isEmpty());
    main->showPanel ("xoveralign");
    velq::test::click (xoverAlign.getAutoAlignButton());
    ASSERT_EQ (xoverAlign.getAdvice().pairs().size(), 1u) << xoverAlign.getResultText();
    EXPECT_TRUE (sweep.getAdviceText().contains ("FL Midwoofer: add +0.30ms DSP delay (with Crossover Align; +0.00ms before it)"))
        << sweep.getAdviceText() << "\n" << xoverAlign.getTotalsText();
    EXPECT_TRUE (Session::csvTable (main->collectSessionData()).contains (juce::String::fromUTF8 ("크로스오버 정합")));

    main->showPanel ("sweep");
    auto* reset = findButtonByText (sweep, "Reset");
    ASSERT_NE (reset, nullptr);
    velq::test::click (*reset);
    EXPECT_TRUE (xoverAlign.getAdvice().pairs().empty());
    EXPECT_TRUE (xoverAlign.getTotalsText().isEmpty()) << xoverAlign.getTotalsText();
    const auto csv = Session::csvTable (main->collectSessionData());
    EXPECT_FALSE (csv.contains (juce::String::fromUTF8 ("크로스오버 정합"))) << csv;
    EXPECT_FALSE (csv.contains (CrossoverAdvice::staleText())) << csv;
}

// Every channel of the default car, measured on Time Alignment, gets the very same bands under
// each of its six smoothings (the proposal reads the unsmoothed measurement), at 7 and 31
// bands; none boosts on a crossover slope, and the 72 Hz cabin mode is cut on both front
// midwoofers and the subwoofer.
TEST_F (MainComponentResponseScreens, EveryDefaultCarChannelGetsTheSameBandsUnderEverySmoothing)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    measureDefaultCar (*main, rig);
    auto& sweep = panel<SweepPanel> ("sweep");
    juce::ComboBox* smoothing = smoothingBox (sweep);
    ASSERT_NE (smoothing, nullptr);
    ASSERT_EQ (smoothing->getNumItems(), 6);

    std::map<juce::String, juce::String> first;   // channel and band count: the bands under the first smoothing
    for (int item = 1; item <= 6; ++item)
    {
        main->showPanel ("sweep");
        smoothing->setSelectedId (item, juce::sendNotificationSync);
        main->showPanel ("eq_recommend");
        auto& box = eq().getChannelBox();
        ASSERT_EQ (box.getNumItems(), 8);
        for (int channel = 0; channel < box.getNumItems(); ++channel)
        {
            velq::test::choose (box, box.getItemId (channel));
            for (const int countItem : { 2, 5 })
            {
                eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
                velq::test::calculateAndWait (eq());
                const auto name = eq().getChannelName();
                const auto key = name + ", " + eq().getBandCountBox().getText();
                SCOPED_TRACE (key + " under " + smoothing->getText());
                const auto text = EQRecommendation::clipboardText (eq().getBands());
                if (item > 1)
                {
                    EXPECT_EQ (text, first[key]);
                    continue;
                }
                first[key] = text;

                // No boost on a crossover slope (the outer third of an octave of where the speaker
                // plays, and beyond), and the cabin mode at 72 Hz cut where it is excited (from
                // up to a quarter of an octave above it, where one band takes off most beside
                // the high-pass).
                const auto playing = EQRecommendation::passbandOf (eq().getUnsmoothedDb(),
                                                                   EQRecommendation::binWidthOf (eq().getMeasuredFreqs()));
                ASSERT_TRUE (playing.found);
                const float third = std::exp2 (1.0f / 3.0f);
                for (const auto& b : eq().getBands())
                    EXPECT_FALSE (b.gainDb > 0.0f && (b.frequency < playing.lowHz * third || b.frequency * third > playing.highHz))
                        << "a boost on a slope of " << playing.lowHz << " .. " << playing.highHz << " Hz\n" << text;
                if (name == "FL Midwoofer" || name == "FR Midwoofer" || name == "Sub Center")
                {
                    EXPECT_TRUE (std::any_of (eq().getBands().begin(), eq().getBands().end(), [] (const EQBand& b)
                                              { return b.gainDb <= -1.0f && std::abs (std::log2 (b.frequency / 72.0f)) <= 0.25f; }))
                        << "no cut of the 72 Hz mode\n" << text;
                }
            }
        }
    }
}

// The subwoofer's proposal, applied from the EQ proposal screen, lands on the subwoofer's
// channel of the live EQ whatever channel that screen shows, and stays there; the channel shown
// before keeps its own bands.
TEST_F (MainComponentResponseScreens, ApplyPutsTheProposalOnItsOwnChannel)
{
    struct Case { const char* what; const char* liveEqChannel; float ownBandDb; };
    const Case cases[] = {
        { "the live EQ on (No Channel)", nullptr, 0.0f },
        { "the live EQ on another channel with bands of its own", "fl_tw", 5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        main = std::make_unique<MainComponent> (calibration);   // the rig of the case before is gone
        VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
        auto& sweep = panel<SweepPanel> ("sweep");
        for (const auto& [output, id] : { std::pair<int, const char*> { 0, "fl_tw" }, { 5, "sub_c" } })
        {
            SweepDriver::selectOutput (sweep, output);
            SweepDriver::measure (sweep, rig, id);
            ASSERT_NE (sweep.getResults().results().count (id), 0u) << sweep.getStatusText();
        }

        auto& liveEq = panel<LiveEQPanel> ("liveeq");
        auto& equaliser = liveEq.getEqualiser();
        if (c.liveEqChannel != nullptr)
        {
            equaliser.selectChannel (c.liveEqChannel);
            equaliser.setBandGain (10, c.ownBandDb);
        }

        main->showPanel ("eq_recommend");
        auto& box = eq().getChannelBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == "Sub Center")
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        ASSERT_EQ (eq().getChannelName(), "Sub Center");
        velq::test::calculateAndWait (eq());
        const auto bands = eq().getBands();
        ASSERT_FALSE (bands.empty()) << eq().getStatusText();
        velq::test::click (eq().getApplyButton());

        // What the proposal gives on the 31 bands, worked out apart from the live EQ.
        AudioEngine spare;
        LiveEqualiser expected (spare);
        expected.applyEqCurve (EQRecommendation::eqCurvePoints (bands));
        ASSERT_NE (expected.getGains(), LiveEqualiser::Gains {});

        main->showPanel ("liveeq");
        auto& liveBox = liveEq.getChannelBox();
        EXPECT_EQ (liveBox.getText(), "Sub C");
        EXPECT_EQ (equaliser.getSelectedChannel(), "sub_c");
        EXPECT_EQ (equaliser.getGains(), expected.getGains());
        EXPECT_EQ (liveEq.getEqEditor().gains, std::vector<float> (expected.getGains().begin(), expected.getGains().end()));
        EXPECT_TRUE (main->getAudioEngine().isEq31Enabled());

        // Kept under Sub C: away to "(No Channel)" and back brings the bands again.
        liveBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (equaliser.getGains(), LiveEqualiser::Gains {});
        for (int i = 0; i < liveBox.getNumItems(); ++i)
            if (liveBox.getItemText (i) == "Sub C")
                liveBox.setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (equaliser.getGains(), expected.getGains());

        // The channel shown before keeps what it had, and only that.
        if (c.liveEqChannel != nullptr)
        {
            LiveEqualiser::Gains own {};
            own[10] = c.ownBandDb;
            EXPECT_EQ (equaliser.getStoredChannels().at (c.liveEqChannel), own);
        }
    }
}

// The rear-left woofer measured on "Out: All" holds every speaker at once: EQ Recommend proposes
// nothing for it, Apply hands nothing to its live EQ, and the status says why; measured again on
// its own output, it gets its proposal.
TEST_F (MainComponentResponseScreens, AChannelMeasuredOnEveryOutputGetsNoEq)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    auto& sweep = panel<SweepPanel> ("sweep");
    int applied = 0;
    eq().onApply = [&applied] (const std::vector<EQBand>&) { ++applied; };
    const auto showRearLeft = [this]
    {
        main->showPanel ("eq_recommend");
        auto& box = eq().getChannelBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == "RL Woofer")
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        ASSERT_EQ (eq().getChannelId(), "rl_wf");
    };
    const juce::String why = "RL Woofer was measured on Out: All (every speaker at once) -- no EQ for it: "
                             "choose its Out on Time Alignment and measure it again";

    main->showPanel ("sweep");
    SweepDriver::selectOutput (sweep, 0);
    SweepDriver::measure (sweep, rig, "fl_tw");
    SweepDriver::selectOutput (sweep, -1);
    SweepDriver::measure (sweep, rig, "rl_wf");
    ASSERT_EQ (sweep.getResults().results().at ("rl_wf").outputIndex, SweepResults::allOutputs);

    showRearLeft();
    EXPECT_EQ (eq().getStatusText(), why);
    velq::test::calculateAndWait (eq());
    EXPECT_FALSE (eq().hasProposal());
    EXPECT_TRUE (eq().getBands().empty());
    EXPECT_EQ (eq().getStatusText(), why);
    EXPECT_FALSE (eq().getApplyButton().isEnabled());
    velq::test::click (eq().getApplyButton());
    EXPECT_EQ (applied, 0);

    main->showPanel ("sweep");
    SweepDriver::selectOutput (sweep, 6);
    SweepDriver::measure (sweep, rig, "rl_wf");
    showRearLeft();
    velq::test::calculateAndWait (eq());
    EXPECT_TRUE (eq().hasProposal()) << eq().getStatusText();
    EXPECT_TRUE (eq().getStatusText().contains ("calculated for RL Woofer")) << eq().getStatusText();
}

// Every speaker of the default car at 7 and 31 bands, read through the screen: the target is
// drawn at the level of the bulk of the channel's analysed response over its passband (each
// octave alike), whatever its 1 kHz bin; the rear woofers, one speaker in the model, get no bands that move their whole
// mid-range (at 7 bands within 1 dB, and alike at 31); no boost leaves its dip deeper, and no
// boost and cut only undo each other; the subwoofer's bands at Max 12 are those at Max 6 where
// none reaches 6 dB.
TEST_F (MainComponentResponseScreens, EveryDefaultCarChannelIsProposedAtItsOwnLevel)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    measureDefaultCar (*main, rig);
    main->showPanel ("eq_recommend");
    auto& box = eq().getChannelBox();
    ASSERT_EQ (box.getNumItems(), 8);
    std::map<juce::String, double> midRange;   // "name, count": the bands' mean over 150 Hz .. 2 kHz
    for (int channel = 0; channel < box.getNumItems(); ++channel)
    {
        velq::test::choose (box, box.getItemId (channel));
        const auto name = eq().getChannelName();
        SCOPED_TRACE (name);
        const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
        const auto& raw = eq().getUnsmoothedDb();
        const double fs = 2.0 * (double) raw.size() * width;
        const auto playing = EQRecommendation::passbandOf (raw, width);
        ASSERT_TRUE (playing.found);
        const auto level = EQRecommendation::analysed (raw, width);
        const auto& drawn = eq().getDisplay().getTargetLevels();
        ASSERT_EQ (drawn.size(), raw.size());
        // At the level of the bulk of where it plays: as many of those octaves lie over the
        // drawn target as under it, give or take a tenth, whatever one mode or notch does.
        int over = 0, points = 0;
        for (double f = std::max (20.0, (double) playing.lowHz); f <= std::min (20000.0, (double) playing.highHz); f *= std::exp2 (1.0 / 24.0), ++points)
            over += velq::test::linearAt (level, width, f) > velq::test::linearAt (drawn, width, f) ? 1 : 0;
        ASSERT_GT (points, 0);
        EXPECT_NEAR ((double) over / points, 0.5, 0.1) << "the target's level";

        for (const int countItem : { 2, 5 })
        {
            eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
            velq::test::calculateAndWait (eq());
            const auto bands = eq().getBands();
            const auto text = EQRecommendation::clipboardText (bands).toStdString();
            EXPECT_EQ (velq::test::cancellingPair (bands, fs), "") << text;
            EXPECT_EQ (velq::test::boostDeepeningItsDip (bands, fs), "") << text;
            double mean = 0.0;
            int count = 0;
            for (double f = 150.0; f <= 2000.0; f *= std::exp2 (1.0 / 24.0), ++count)
                mean += velq::test::bandsCurveDb (bands, f, fs);
            midRange[name + ", " + juce::String (countItem)] = mean / count;
            if ((name == "RL Woofer" || name == "RR Woofer") && countItem == 2)
            {
                EXPECT_LE (std::abs (mean / count), 1.0) << "the mid-range moved as a whole\n" << text;
            }
        }
        if (name == "Sub Center")
        {
            eq().getBandCountBox().setSelectedId (2, juce::sendNotificationSync);
            std::map<int, juce::String> byMax;
            for (const int maxDb : { 6, 12 })
            {
                eq().getMaxSlider().setValue (maxDb, juce::sendNotificationSync);
                velq::test::calculateAndWait (eq());
                byMax[maxDb] = EQRecommendation::clipboardText (eq().getBands());
                if (maxDb == 12 && std::all_of (eq().getBands().begin(), eq().getBands().end(), [] (const EQBand& b) { return std::abs (b.gainDb) < 5.99f; }))
                {
                    EXPECT_EQ (byMax[12], byMax[6]);
                }
            }
            eq().getMaxSlider().setValue (6, juce::sendNotificationSync);
        }
    }
    EXPECT_NEAR (midRange["RL Woofer, 5"], midRange["RR Woofer, 5"], 1.0) << "one speaker, one mid-range";
}

// Every speaker of the default car read as the screen reads it, against "Harman In-Car" and
// "Flat" at 7 and 31 bands: each band's row is true of the whole proposal (at its centre the
// bands, summed as the program sums them, have its sign and at least half its gain), the
// response between the slopes, as the proposal reads it, ends no further from the target in
// RMS than measured, and no excess is left over the target that one more cut of its class
// would take within the rule while bands remain (the tweeters' top octaves against "Harman
// In-Car", say).
TEST_F (MainComponentResponseScreens, EveryDefaultCarBandIsTrueAtItsCentreAndNoPassbandEndsWorse)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    openEqOnTheDefaultCar (rig);
    auto& box = eq().getChannelBox();
    ASSERT_EQ (box.getNumItems(), 8);
    int proposals = 0, untrueRows = 0, worsePassbands = 0, excessLeft = 0;
    for (int channel = 0; channel < box.getNumItems(); ++channel)
    {
        velq::test::choose (box, box.getItemId (channel));
        const auto& raw = eq().getUnsmoothedDb();
        const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
        const auto playing = EQRecommendation::passbandOf (raw, width);
        const auto reading = EQRecommendation::analysed (raw, width);
        for (const auto target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
            for (const int countItem : { 2, 5 })
            {
                eq().getTargetBox().setSelectedId (target, juce::sendNotificationSync);
                eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
                velq::test::calculateAndWait (eq());
                const auto bands = eq().getBands();
                const auto text = eq().getChannelName() + ", " + eq().getTargetBox().getText() + ", " + eq().getBandCountBox().getText()
                                  + ":\n" + EQRecommendation::clipboardText (bands);
                ++proposals;
                for (const auto& row : velq::test::bandsUntrueAtTheirCentres (bands, (int) raw.size(), width))
                {
                    ++untrueRows;
                    ADD_FAILURE() << row << " at its centre, " << text;
                }
                const auto& drawn = eq().getDisplay().getTargetLevels();
                ASSERT_EQ (drawn.size(), raw.size());
                const auto passband = velq::test::passbandDeviation (reading, drawn, bands, playing, width);
                if (passband.worse())
                {
                    ++worsePassbands;
                    ADD_FAILURE() << passband.text() << ", " << text;
                }
                const int count = EQRecommendation::bandCountForItem (countItem);
                if (const auto left = velq::test::excessLeftWhereBandsRemain (bands, reading, drawn, playing, 1.0f, 6.0f, count, width);
                    ! left.empty())
                {
                    ++excessLeft;
                    ADD_FAILURE() << left.front() << " is left (of " << left.size() << " bins' peaks), " << text;
                }
            }
    }
    std::cout << "[ counts ] default car: " << untrueRows << " rows untrue at their centres, " << worsePassbands << " of " << proposals
              << " proposals leave the passband further from the target, " << excessLeft
              << " leave an excess one more band would take while bands remain\n";
}

// The same speakers measured again, with only the cabin's background noise differing (its
// noise runs on from one sweep to the next): RR Woofer, FR Midwoofer and FL Midwoofer (whose
// cabin mode lies beside its high-pass), five readings each, against "Harman In-Car" and "Flat"
// at 7 and 31 bands, get the same table: the same rows, each within a 48th of an octave and a
// quarter of a dB of the first reading's, every two readings' summed band curves within 0.5 dB
// RMS, and within 0.2 dB in the median.
TEST_F (MainComponentResponseScreens, TheSameSpeakerMeasuredAgainGetsTheSameTable)
{
    VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager());
    std::map<juce::String, std::vector<std::vector<EQBand>>> readings;   // "channel, target, count": the bands of each reading
    std::map<juce::String, std::vector<float>> firstMeasured;
    constexpr size_t readingsTaken = 5;
    for (size_t reading = 0; reading < readingsTaken; ++reading)
    {
        measureForEq (rig, { 1, 3, 7 });
        auto& box = eq().getChannelBox();
        ASSERT_EQ (box.getNumItems(), 3);
        for (int channel = 0; channel < box.getNumItems(); ++channel)
        {
            velq::test::choose (box, box.getItemId (channel));
            const auto name = eq().getChannelName();
            if (reading == 0)
                firstMeasured[name] = eq().getUnsmoothedDb();
            else
                EXPECT_NE (eq().getUnsmoothedDb(), firstMeasured[name]) << name << ": the noise differs from one reading to the next";
            for (const auto target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
                for (const int countItem : { 2, 5 })
                {
                    eq().getTargetBox().setSelectedId (target, juce::sendNotificationSync);
                    eq().getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
                    velq::test::calculateAndWait (eq());
                    readings[name + ", " + eq().getTargetBox().getText() + ", " + eq().getBandCountBox().getText()].push_back (eq().getBands());
                }
        }
    }
    ASSERT_EQ (readings.size(), 12u);
    std::vector<double> apart;
    for (const auto& [key, tables] : readings)
    {
        ASSERT_EQ (tables.size(), readingsTaken) << key;
        for (size_t r = 1; r < tables.size(); ++r)
        {
            const auto& first = tables.front();
            bool sameRows = tables[r].size() == first.size();
            for (size_t i = 0; sameRows && i < first.size(); ++i)
                sameRows = std::abs (std::log2 (tables[r][i].frequency / first[i].frequency)) <= 1.0 / 48.0
                           && std::abs (tables[r][i].gainDb - first[i].gainDb) <= 0.25f;
            EXPECT_TRUE (sameRows) << key << ", reading " << r + 1 << ":\n"
                                   << EQRecommendation::clipboardText (tables[r]) << "against the first\n"
                                   << EQRecommendation::clipboardText (first);
        }
        for (size_t a = 0; a < tables.size(); ++a)
            for (size_t b = a + 1; b < tables.size(); ++b)
            {
                apart.push_back (velq::test::curvesApartDb (tables[a], tables[b], rig.sampleRate()));
                EXPECT_LE (apart.back(), 0.5) << key << ", readings " << a + 1 << " and " << b + 1 << ":\n"
                                              << EQRecommendation::clipboardText (tables[a]) << "against\n"
                                              << EQRecommendation::clipboardText (tables[b]);
            }
    }
    std::sort (apart.begin(), apart.end());
    const double median = apart[apart.size() / 2];
    EXPECT_LE (median, 0.2);
    std::cout << "[ counts ] same speaker measured again: median " << median << " dB, worst " << apart.back() << " dB, "
              << std::count_if (apart.begin(), apart.end(), [] (double x) { return x > 0.5; }) << " of " << apart.size()
              << " pairs beyond 0.5 dB\n";
}

namespace
{
/** The default car, every speaker driven the given dB lower (a low amplifier gain), in its
    own cabin noise. */
VirtualVehicle::Scene defaultCarAtLevel (float lowerDb)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    for (auto& speaker : scene.speakers)
        speaker.splAtFullScaleDb -= lowerDb;
    return scene;
}
} // namespace

// The FR Tweeter, RR Woofer and FL Midwoofer measured three times with the sweep 50 dB lower,
// 30 and 6 dB lower, in the cabin's noise, and proposed for as the screen does: at -50 dB the
// passband and proposal read only where the reading stands clear of its noise (the tweeter is
// never read below where it plays), nothing is boosted where the reading is noise, a channel too
// noisy to propose for says so and what to do, and the readings that are proposed for agree. At
// -30 and -6 dB the noise takes nothing away.
TEST_F (MainComponentResponseScreens, ANoisyReadingGetsNoBandsFromTheNoise)
{
    auto& sweep = panel<SweepPanel> ("sweep");
    struct Case { float lowerDb; int readings; };
    for (const auto& c : { Case { 50.0f, 3 }, Case { 30.0f, 1 }, Case { 6.0f, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "sweep " << c.lowerDb << " dB lower");
        VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), defaultCarAtLevel (c.lowerDb));
        std::map<juce::String, std::vector<std::vector<EQBand>>> tables;
        int refused = 0;
        for (int reading = 0; reading < c.readings; ++reading)
        {
            measureForEq (rig, { 2, 7, 1 });
            auto& box = eq().getChannelBox();
            ASSERT_EQ (box.getNumItems(), 3);
            for (int channel = 0; channel < box.getNumItems(); ++channel)
            {
                velq::test::choose (box, box.getItemId (channel));
                const auto name = eq().getChannelName();
                SCOPED_TRACE (name);
                const auto& noise = sweep.getResults().results().at (eq().getChannelId()).rawNoise;
                ASSERT_EQ (noise.size(), eq().getUnsmoothedDb().size());
                const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
                const auto read = EQRecommendation::readingOf (eq().getUnsmoothedDb(), width, noise);
                if (c.lowerDb < 40.0f)
                {
                    EXPECT_FALSE (read.noiseLimited);
                    const auto alone = EQRecommendation::passbandOf (eq().getUnsmoothedDb(), width);
                    EXPECT_EQ (read.playing.lowHz, alone.lowHz);
                    EXPECT_EQ (read.playing.highHz, alone.highHz);
                }
                if (name == "FR Tweeter" && read.playing.found)
                {
                    EXPECT_GE (read.playing.lowHz, 1700.0f);
                }
                const auto analysed = EQRecommendation::analysed (eq().getUnsmoothedDb(), width);
                for (const auto target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
                {
                    eq().getTargetBox().setSelectedId (target, juce::sendNotificationSync);
                    velq::test::calculateAndWait (eq());
                    const auto status = eq().getStatusText();
                    if (read.tooNoisy)
                    {
                        ++refused;
                        EXPECT_EQ (status, EQRecommendation::tooNoisyText (name));
                        EXPECT_FALSE (eq().hasProposal());
                        EXPECT_FALSE (eq().getApplyButton().isEnabled());
                        continue;
                    }
                    ASSERT_TRUE (eq().hasProposal()) << status;
                    EXPECT_TRUE (status.contains (read.noiseLimited ? "clear of its noise" : "(plays ")) << status;
                    const auto& bands = eq().getBands();
                    for (const auto& b : bands)
                        if (b.gainDb > 0.0f)
                        {
                            EXPECT_TRUE (read.playing.contains (b.frequency)) << b.frequency << " Hz";
                            EXPECT_GE (bandAverageDb (analysed, width, b.frequency, 1.0f / 3.0f) - bandAverageDb (noise, width, b.frequency, 1.0f / 3.0f),
                                       EQRecommendation::clearOfNoiseDb - 1.0f) << "a boost at " << b.frequency << " Hz reads noise";
                        }
                    tables[name + ", " + eq().getTargetBox().getText()].push_back (bands);
                }
            }
        }
        if (c.lowerDb > 40.0f)
            EXPECT_GE (refused, 2) << "the tweeter at least is too noisy to propose for";
        else
            EXPECT_EQ (refused, 0);
        for (const auto& [key, readings] : tables)
            for (size_t a = 0; a < readings.size(); ++a)
                for (size_t b = a + 1; b < readings.size(); ++b)
                    EXPECT_LE (velq::test::curvesApartDb (readings[a], readings[b], rig.sampleRate()), 0.5)
                        << key << ", readings " << a + 1 << " and " << b + 1 << ":\n" << EQRecommendation::clipboardText (readings[a])
                        << "against\n" << EQRecommendation::clipboardText (readings[b]);
    }
}

// The FR Tweeter measured with the sweep 50 dB lower is refused as too noisy; saved and loaded
// into a fresh program, its record keeps the noise estimate ("noiseDb", read back by python's
// own json reader at the magnitude's length), and the EQ screen refuses it again in the same
// words, with no proposal to apply.
TEST_F (MainComponentResponseScreens, ANoisyReadingIsRefusedAgainAfterASaveAndALoad)
{
    const auto refusal = [this]
    {
        main->showPanel ("eq_recommend");
        auto& box = eq().getChannelBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == "FR Tweeter")
                velq::test::choose (box, box.getItemId (i));
        EXPECT_EQ (eq().getChannelName(), "FR Tweeter");
        eq().getTargetBox().setSelectedId (EQRecommendation::harmanInCar, juce::sendNotificationSync);
        velq::test::calculateAndWait (eq());
        EXPECT_FALSE (eq().hasProposal());
        EXPECT_FALSE (eq().getApplyButton().isEnabled());
        return eq().getStatusText();
    };
    Session::Data saved;
    juce::String before;
    {
        VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), defaultCarAtLevel (50.0f));
        auto& sweep = panel<SweepPanel> ("sweep");
        main->showPanel ("sweep");
        SweepDriver::selectOutput (sweep, 2);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[2]);
        before = refusal();
        saved.channels = sweep.exportResults();
    }
    ASSERT_EQ (before, EQRecommendation::tooNoisyText ("FR Tweeter"));
    ASSERT_EQ (saved.channels.size(), 1u);
    ASSERT_FALSE (saved.channels[0].noiseDb.empty());

    saveAndLoadAfresh (saved, "noisy tweeter.velq",
                       "import json,sys,base64\n"
                       "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                       "c=d['channels'][0]\n"
                       "print(c['id'], len(base64.b64decode(c['noiseDb']))//4 == len(base64.b64decode(c['magDb']))//4)\n",
                       "fr_tw True");
    if (HasFatalFailure())
        return;
    EXPECT_EQ (refusal(), before);
}

// The FL Tweeter and the FL Midwoofer measured with the sweep 50 dB lower, saved as a file made
// before noise estimates (no "noiseDb", read back by python's own json reader) and loaded into a
// fresh program: against both targets the screen either refuses the channel in the words it
// uses for a noisy one, or proposes no boost where the reading stands less than clearOfNoiseDb -
// 1 dB over the noise the sweep itself read there (known to the test from before the save).
TEST_F (MainComponentResponseScreens, AReadingWithoutANoiseEstimateGetsNoBoostFromItsNoise)
{
    Session::Data saved;
    std::map<juce::String, std::vector<float>> noiseOf;
    {
        VirtualVehicleRig rig (main->getAudioEngine().getDeviceManager(), defaultCarAtLevel (50.0f));
        measureForEq (rig, { 0, 1 });
        saved.channels = panel<SweepPanel> ("sweep").exportResults();
    }
    ASSERT_EQ (saved.channels.size(), 2u);
    for (auto& c : saved.channels)
    {
        ASSERT_EQ (c.noiseDb.size(), c.magDb.size());
        noiseOf[c.name] = c.noiseDb;
        c.noiseDb.clear();
    }
    saveAndLoadAfresh (saved, "before estimates.velq",
                       "import json,sys\n"
                       "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                       "print(sum('noiseDb' in c for c in d['channels']), len(d['channels']))\n",
                       "0 2");
    if (HasFatalFailure())
        return;
    main->showPanel ("eq_recommend");
    eq().getMinSlider().setValue (1.0, juce::sendNotificationSync);
    eq().getMaxSlider().setValue (6.0, juce::sendNotificationSync);
    auto& box = eq().getChannelBox();
    ASSERT_EQ (box.getNumItems(), 2);
    int refused = 0;
    for (int channel = 0; channel < box.getNumItems(); ++channel)
    {
        velq::test::choose (box, box.getItemId (channel));
        const auto name = eq().getChannelName();
        SCOPED_TRACE (name);
        const float width = EQRecommendation::binWidthOf (eq().getMeasuredFreqs());
        const auto analysed = EQRecommendation::analysed (eq().getUnsmoothedDb(), width);
        const auto& noise = noiseOf.at (name);
        for (const auto target : { EQRecommendation::harmanInCar, EQRecommendation::flat })
        {
            eq().getTargetBox().setSelectedId (target, juce::sendNotificationSync);
            velq::test::calculateAndWait (eq());
            if (! eq().hasProposal())
            {
                ++refused;
                EXPECT_EQ (eq().getStatusText(), EQRecommendation::tooNoisyText (name));
                continue;
            }
            for (const auto& b : eq().getBands())
                if (b.gainDb > 0.0f)
                {
                    EXPECT_GE (bandAverageDb (analysed, width, b.frequency, 1.0f / 3.0f) - bandAverageDb (noise, width, b.frequency, 1.0f / 3.0f),
                               EQRecommendation::clearOfNoiseDb - 1.0f)
                        << "a boost at " << b.frequency << " Hz reads noise: " << eq().getStatusText();
                }
        }
    }
    EXPECT_GE (refused, 2) << "the tweeter at least is too noisy to propose for";
}
