#include <gtest/gtest.h>

#include <algorithm>

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "core/NumberText.h"
#include "guide/AutoGuide.h"
#include "panels/response/RTAPanel.h"
#include "panels/setup/PinkNoisePanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/LRLevelPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "panels/setup/SoundMeterPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/verify/DistortionPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/PinkNoiseLevels.h"
#include "support/SoundMeterReadings.h"
#include "support/Polling.h"
#include "support/TestSignals.h"
#include "tests/core/TempFolder.h"

#include <map>

using AutoFlow::Verdict;

namespace
{
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

/** The shell with its AUTO dialogs recorded instead of opened. */
struct RecordingMain : MainComponent
{
    using MainComponent::MainComponent;

    struct Guide
    {
        juce::String stepId;
        int index = -1;
        Verdict verdict;
        juce::String primaryText;
        std::function<void()> primary, secondary, backTo;
    };

    void openAutoGuide (const AutoFlow::Step& step, int index, int, Verdict verdict, bool primaryMovesOn,
                        std::function<void()> primary, std::function<void()> secondary, std::function<void()> backTo) override
    {
        guides.push_back ({ step.id, index, std::move (verdict), AutoGuideContent::primaryButtonText (step, primaryMovesOn),
                            std::move (primary), std::move (secondary), std::move (backTo) });
    }

    void openAutoStepList (int current, const std::vector<Verdict::State>& states, std::function<void (int)> onPick) override
    {
        listCurrent = current;
        listStates = states;
        pick = std::move (onPick);
    }

    void showAutoCompleted (const juce::String& message, bool allPassed) override
    {
        ++completions;
        completionMessage = message;
        completedAllPassed = allPassed;
    }
    void askToGoToChannels() override { ++channelQuestions; }

    const Guide& lastGuide() const { return guides.back(); }

    std::vector<Guide> guides;
    int listCurrent = -1;
    std::vector<Verdict::State> listStates;
    std::function<void (int)> pick;
    int completions = 0, channelQuestions = 0;
    juce::String completionMessage;
    bool completedAllPassed = false;
};

struct MainComponentAuto : ::testing::Test
{
    // Settings of their own, so the user's reference levels are never read or changed.
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    RecordingMain main { calibration };

    AutoStatusBar& bar() { return *main.getAutoStatusBar(); }
    SweepPanel& sweep() { return *dynamic_cast<SweepPanel*> (main.findPanel ("sweep")); }
    ChannelsPanel& channels() { return *dynamic_cast<ChannelsPanel*> (main.findPanel ("channels")); }

    /** Measures every speaker of the scene on the time-alignment screen, after the loopback calibration. */
    void measureAllSpeakers (VirtualVehicleRig& rig, const VirtualVehicle::Scene& scene)
    {
        SweepDriver::calibrateLoopback (sweep(), rig);
        for (const auto& sp : scene.speakers)
        {
            SweepDriver::selectOutput (sweep(), sp.output);
            SweepDriver::measure (sweep(), rig, SweepDriver::channelOfOutput[sp.output]);
        }
    }

    /** A click on a channel card switches it on or off. */
    void pressCard (const juce::String& id)
    {
        for (auto& card : channels().getChannelButtons())
            if (card->id == id)
                card->mouseDown (velq::test::mouseEventAt (*card, { 10.0f, 10.0f }));
    }

    /** The car's sound for the given seconds, the sound meter's timer ticking through it. */
    static void tickMeter (VirtualVehicleRig& rig, SoundMeterPanel& meter, double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.066)
        {
            rig.renderSeconds (0.066);
            meter.timerCallback();
        }
    }

    /** Calibrates the microphone on the reference-level screen against a 94 dB calibrator put on
        the car's microphone, then takes the calibrator off. */
    void calibrateMicrophone (VirtualVehicleRig& rig, VirtualVehicle::Scene scene)
    {
        scene.calibratorDbSpl = 94.0f;
        rig.vehicle().setScene (scene);
        main.showPanel ("reflevel");
        ReferenceLevelPanelProbe reference (*dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")));
        clickButton (reference.monitorButton());
        rig.renderSeconds (1.0);
        clickButton (reference.calibrateButton());
        scene.calibratorDbSpl = 0.0f;
        rig.vehicle().setScene (scene);
    }

    Verdict checkStep (const char* id)
    {
        main.goToAutoStep (AutoFlow::findStep (id));
        main.advanceAutoStep();
        return main.lastGuide().verdict;
    }
};

/** AUTO mode on the default car with every speaker measured on the time-alignment screen. */
struct MainComponentAutoOnCar : MainComponentAuto
{
    VirtualVehicle::Scene scene = VirtualVehicle::Scene::defaultCar();
    VirtualVehicleRig rig { main.getAudioEngine().getDeviceManager(), scene };

    void SetUp() override
    {
        main.startAutoMode();
        measureAllSpeakers (rig, scene);
    }
};

/** The default car with the microphone calibrated and the Sound Meter at hand. */
struct MainComponentAutoMeter : MainComponentAuto
{
    VirtualVehicle::Scene scene = VirtualVehicle::Scene::defaultCar();
    VirtualVehicleRig rig { main.getAudioEngine().getDeviceManager(), scene };
    SoundMeterPanel& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));

    void SetUp() override
    {
        calibrateMicrophone (rig, scene);
        ASSERT_TRUE (meter.isCalibrated());
    }

    void runMeter (double seconds) { tickMeter (rig, meter, seconds); }
};
} // namespace

TEST_F (MainComponentAuto, StartShowsTheBarOnTheFirstStepWithItsGuide)
{
    const auto fullArea = main.getPanelArea();
    main.startAutoMode();
    ASSERT_NE (main.getAutoStatusBar(), nullptr);
    EXPECT_TRUE (main.isAutoMode());
    EXPECT_TRUE (bar().isVisible());
    EXPECT_EQ (bar().getStepLabel().getText(), u ("단계 1 / 17  ·  필수"));
    EXPECT_EQ (bar().getTitleLabel().getText(), u ("시작 전 — DSP를 백지 상태로"));
    EXPECT_FALSE (bar().getPreviousButton().isEnabled());
    EXPECT_EQ (main.getAutoStates(), std::vector<Verdict::State> (17, Verdict::notMeasured));

    const auto area = main.getPanelArea();
    EXPECT_EQ (area.getHeight(), fullArea.getHeight() - 64);
    EXPECT_EQ (bar().getBounds(), juce::Rectangle<int> (area.getX(), area.getBottom() + 8, area.getWidth(), 56));

    ASSERT_EQ (main.guides.size(), 1u);
    EXPECT_EQ (main.lastGuide().stepId, "prep");
    EXPECT_EQ (main.lastGuide().verdict.state, Verdict::notMeasured);
    EXPECT_TRUE (main.lastGuide().verdict.headline.isEmpty());
    EXPECT_EQ (main.getCurrentPanelId(), "device") << "a step without a screen leaves the screen on view";

    // Starting again resets the verdicts and keeps the one bar.
    auto* first = main.getAutoStatusBar();
    main.goToAutoStep (4);
    main.advanceAutoStep();
    EXPECT_EQ (main.getAutoStates()[4], Verdict::fail);
    main.startAutoMode();
    EXPECT_EQ (main.getAutoStatusBar(), first);
    EXPECT_EQ (main.getAutoStep(), 0);
    EXPECT_EQ (main.getAutoStates(), std::vector<Verdict::State> (17, Verdict::notMeasured));
}

TEST_F (MainComponentAuto, ConfirmMovesOnOrOpensTheGuideByVerdict)
{
    main.startAutoMode();
    velq::test::click (bar().getConfirmButton());
    EXPECT_EQ (main.getAutoStep(), 1) << "a step without a check moves on at once";
    EXPECT_EQ (main.getCurrentPanelId(), "device");
    EXPECT_EQ (bar().getStepLabel().getText(), u ("단계 2 / 17  ·  필수"));
    EXPECT_TRUE (bar().getPreviousButton().isEnabled());

    // Channels: nothing switched on fails a required step; its guide sends the installer
    // back to the screen first, and "later" still moves on.
    main.goToAutoStep (4);
    main.showPanel ("device");
    const auto guidesBefore = main.guides.size();
    velq::test::click (bar().getConfirmButton());
    ASSERT_EQ (main.guides.size(), guidesBefore + 1);
    auto failed = main.lastGuide();
    EXPECT_EQ (failed.verdict.state, Verdict::fail);
    EXPECT_EQ (failed.verdict.headline, u ("선택된 채널이 없습니다."));
    EXPECT_EQ (bar().getState(), Verdict::fail);
    EXPECT_EQ (main.getAutoStates()[4], Verdict::fail);
    EXPECT_EQ (failed.primaryText, u ("이 화면으로 이동"));
    failed.primary();
    EXPECT_EQ (main.getCurrentPanelId(), "channels");
    EXPECT_EQ (main.getAutoStep(), 4);
    failed.secondary();
    EXPECT_EQ (main.getAutoStep(), 5);
    EXPECT_EQ (main.getAutoStates()[4], Verdict::fail) << "the verdict stays recorded";
    EXPECT_EQ (bar().getState(), Verdict::notMeasured) << "a new step starts grey";
    // The crossover step with no channel on opens its guide alone (a question opened with it
    // would sit out of sight behind the main window); its button asks about the Channels screen.
    EXPECT_EQ (main.channelQuestions, 0);
    EXPECT_EQ (main.getCurrentPanelId(), "channels");
    main.lastGuide().primary();
    EXPECT_EQ (main.channelQuestions, 1) << "the crossover step's button with no channel asks about the Channels screen";

    // With a channel on, the channels check passes and the guide's main button moves on.
    velq::test::click (*findButtonByText (channels(), "All ON"));
    main.goToAutoStep (4);
    velq::test::click (bar().getConfirmButton());
    auto passed = main.lastGuide();
    EXPECT_EQ (passed.verdict.state, Verdict::pass);
    EXPECT_EQ (passed.primaryText, u ("다음 단계로")) << "the main button says that it moves on";
    passed.primary();
    EXPECT_EQ (main.getAutoStep(), 5);

    // Entering a step, the main button opens its screen and says so.
    EXPECT_EQ (main.lastGuide().stepId, "xover");
    EXPECT_EQ (main.lastGuide().primaryText, u ("이 화면으로 이동"));
}

TEST_F (MainComponentAuto, PreviousListBackToAndTheEnd)
{
    main.startAutoMode();
    main.goToAutoStep (8);
    EXPECT_EQ (main.getCurrentPanelId(), "distortion");
    main.lastGuide().backTo();
    EXPECT_EQ (main.getAutoStep(), 5) << "the unit check's third button goes back to the crossover step";

    velq::test::click (bar().getPreviousButton());
    EXPECT_EQ (main.getAutoStep(), 4);
    main.goToAutoStep (-3);
    EXPECT_EQ (main.getAutoStep(), 0);

    main.goToAutoStep (4);
    main.advanceAutoStep();
    velq::test::click (bar().getAllStepsButton());
    EXPECT_EQ (main.listCurrent, 4);
    ASSERT_EQ (main.listStates.size(), 17u);
    EXPECT_EQ (main.listStates[4], Verdict::fail);
    main.pick (11);
    EXPECT_EQ (main.getAutoStep(), 11);
    EXPECT_EQ (main.getCurrentPanelId(), "sweep");

    // The last step has no check: confirming ends AUTO mode with the completion message.
    main.goToAutoStep (16);
    velq::test::click (bar().getConfirmButton());
    EXPECT_EQ (main.completions, 1);
    EXPECT_FALSE (main.isAutoMode());
    EXPECT_FALSE (bar().isVisible());
    EXPECT_EQ (main.getAutoStep(), 16);
    EXPECT_EQ (main.getCurrentPanelId(), "session");
    EXPECT_EQ (main.getAutoStates()[4], Verdict::fail) << "ending keeps the verdicts";
}

TEST_F (MainComponentAuto, LeavingMidStepStopsTheMeasurement)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    main.startAutoMode();
    main.goToAutoStep (AutoFlow::findStep ("polarity"));
    sweep().startMeasurement ("fl_tw");
    rig.renderBlocks (10);
    ASSERT_TRUE (sweep().isMeasuring());

    velq::test::click (bar().getExitButton());
    velq::test::runPendingMessages();
    EXPECT_FALSE (sweep().isMeasuring());
    EXPECT_FALSE (main.isAutoMode());
    EXPECT_FALSE (bar().isVisible());
    EXPECT_EQ (main.getCurrentPanelId(), "sweep") << "the screen stays";
    EXPECT_EQ (main.getPanelArea().getHeight(), std::max (main.getHeight() - 172, 0));
}

TEST_F (MainComponentAuto, SnapshotReadsDeviceLevelsChannelsAndSession)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    settings.micCalibrated = true;
    settings.micCalOffset = 120.0f;
    settings.outputRefDBFS = -20.0f;

    pressCard ("fl_tw");
    pressCard ("fr_tw");

    const auto s = main.buildAutoSnapshot();
    EXPECT_TRUE (s.deviceOpen);
    EXPECT_EQ (s.deviceName, rig.device().getName());
    EXPECT_DOUBLE_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.inputChannels, 2);
    EXPECT_TRUE (s.micCalibrated);
    EXPECT_FLOAT_EQ (s.micCalOffset, 120.0f);
    EXPECT_FLOAT_EQ (s.outputRefDBFS, -20.0f);
    EXPECT_FALSE (s.micCurveLoaded);
    EXPECT_EQ (s.activeChannels, 2);
    EXPECT_EQ (s.noiseDbSpl, 0.0f) << "no sound meter has measured";
    EXPECT_TRUE (s.session.channels.empty());
    EXPECT_TRUE (s.session.title.isEmpty() && s.session.vehicle.isEmpty() && s.session.app.isEmpty());
    EXPECT_TRUE (s.savedLevels.empty());

    EXPECT_EQ (AutoFlow::evaluate (AutoFlow::steps()[1], s).state, Verdict::pass);
    EXPECT_EQ (AutoFlow::evaluate (AutoFlow::steps()[2], s).headline, u ("출력 기준 -20.0 dBFS · 마이크 보정 120.0 dB · 보정 곡선 없음"));
}

// The installer's polarity and time-alignment steps on the simulated car.
TEST_F (MainComponentAutoOnCar, PolarityStepFindsTheInvertedMidwooferUntilTheWiringIsFixed)
{
    const auto wrong = checkStep ("polarity");
    EXPECT_EQ (wrong.state, Verdict::fail);
    EXPECT_EQ (wrong.headline, u ("역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요.")) << wrong.details.joinIntoString ("\n");
    EXPECT_EQ (wrong.details, juce::StringArray (u ("프론트 우측 미드우퍼 : 역상 → 스피커 배선(+/-)을 바로잡으세요 (바로잡을 수 없으면 DSP에서 극성 반전)")));

    for (auto& sp : scene.speakers)
        sp.inverted = false;
    rig.vehicle().setScene (scene);
    SweepDriver::selectOutput (sweep(), 3);
    SweepDriver::measure (sweep(), rig, "fr_mw");
    const auto fixed = checkStep ("polarity");
    EXPECT_EQ (fixed.state, Verdict::pass) << fixed.details.joinIntoString ("\n");
    EXPECT_EQ (fixed.headline, u ("8개 채널 모두 정상 극성입니다."));
}

TEST_F (MainComponentAutoOnCar, TimeAlignmentStepGivesTheDelaysThenPassesOnceTheyAgree)
{
    const auto before = checkStep ("timealign");
    ASSERT_EQ (before.state, Verdict::warning) << before.headline;
    EXPECT_EQ (before.details[0], u ("기준(가장 먼 유닛): 서브우퍼 중앙  —  지연 0 ms 유지")) << "the subwoofer, 2.10 m away, is the farthest";
    // Each line gives the subwoofer's arrival minus the unit's; the two tweeters, with the
    // same filters, differ by their 0.45 m.
    std::map<juce::String, float> arrival;
    for (const auto& r : sweep().exportResults())
        arrival[r.id] = r.delayMs;
    auto delayOf = [&before] (const juce::String& name)
    {
        for (const auto& line : before.details)
            if (line.startsWith (name + " : "))
                return line.fromFirstOccurrenceOf (u ("DSP 지연 "), false, false).upToFirstOccurrenceOf (" ms", false, false).getDoubleValue();
        ADD_FAILURE() << name;
        return 0.0;
    };
    EXPECT_NEAR (delayOf (u ("프론트 좌측 트위터")), arrival["sub_c"] - arrival["fl_tw"], 0.006);
    EXPECT_NEAR (delayOf (u ("프론트 좌측 트위터")) - delayOf (u ("프론트 우측 트위터")), (1.30 - 0.85) / 343.0 * 1000.0, 0.03);
    EXPECT_EQ (before.details.size(), 8);

    // The installer enters every line's delay in the car's DSP (the unit then reaches the
    // microphone that much later) and measures all eight units again.
    for (auto& sp : scene.speakers)
    {
        const juce::String id (SweepDriver::channelOfOutput[sp.output]);
        if (id != "sub_c")
            sp.distanceMetres += delayOf (AutoFlow::channelDisplayName (id, {})) / 1000.0 * VirtualVehicle::speedOfSound;
    }
    rig.vehicle().setScene (scene);
    for (const auto& sp : scene.speakers)
    {
        SweepDriver::selectOutput (sweep(), sp.output);
        SweepDriver::measure (sweep(), rig, SweepDriver::channelOfOutput[sp.output]);
    }
    ASSERT_EQ (sweep().exportResults().size(), 8u);

    const auto after = checkStep ("timealign");
    EXPECT_EQ (after.state, Verdict::pass) << after.details.joinIntoString ("\n");
    EXPECT_EQ (after.headline, u ("모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다."));
    ASSERT_EQ (after.details.size(), 8) << "the reference and the seven other units";
    for (int i = 1; i < after.details.size(); ++i)
        EXPECT_TRUE (after.details[i].contains (u ("DSP 지연 0.0")) || after.details[i].contains (u ("DSP 지연 -0.0")))
            << after.details[i].toStdString();
}

// Crossover Align's "주의:" lines reach AUTO wherever its figures do: the right side's tweeter
// and midwoofer aligned alone flip one tweeter against the other, and the time-alignment step and
// the end give what that costs and the pair to align next, as the screen does, under AUTO's names.
TEST_F (MainComponentAutoOnCar, CrossoverAlignsWarningsReachTheTimeAlignmentStepAndTheEnd)
{
    auto& xover = *dynamic_cast<XoverAlignPanel*> (main.findPanel ("xoveralign"));
    main.showPanel ("xoveralign");
    const auto choose = [] (juce::ComboBox& box, const juce::String& name)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                return box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
        ADD_FAILURE() << "no " << name;
    };
    choose (xover.getChannelA(), "FR Tweeter");
    choose (xover.getChannelB(), "FR Midwoofer");
    velq::test::click (xover.getAutoAlignButton());
    auto warnings = xover.getCostText();
    ASSERT_TRUE (warnings.startsWith (u ("주의: "))) << warnings;
    ASSERT_TRUE (warnings.contains (u ("다음에 FL Tweeter + FL Midwoofer 을(를) 정합하세요"))) << warnings;
    for (const auto& r : sweep().exportResults())
        warnings = warnings.replace (r.name, AutoFlow::channelDisplayName (r.id, r.name));

    const auto step = checkStep ("timealign");
    for (const auto& line : juce::StringArray::fromLines (warnings))
        EXPECT_TRUE (step.details.contains (line)) << line << "\n" << step.details.joinIntoString ("\n");

    velq::test::click (bar().getAllStepsButton());
    main.pick (16);
    velq::test::click (bar().getConfirmButton());
    ASSERT_EQ (main.completions, 1);
    for (const auto& line : juce::StringArray::fromLines (warnings))
        EXPECT_TRUE (main.completionMessage.contains (line)) << line << "\n" << main.completionMessage;
}

// The installer's noise step: the microphone calibrated against a calibrator on the
// reference-level screen, then the sound meter's reading of the car's background noise.
// The scene's noise level is the unweighted SPL of its pink noise; the meter opens on A
// weighting, which reads that noise lower by the weighting of its spectrum.
TEST_F (MainComponentAuto, NoiseStepJudgesTheCarsBackgroundNoiseOnTheCalibratedMeter)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    ASSERT_EQ (scene.noiseDbSpl, 40.0f);
    scene.calibratorDbSpl = 94.0f;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);
    main.startAutoMode();

    main.goToAutoStep (AutoFlow::findStep ("reflevel"));
    ReferenceLevelPanelProbe reference (*dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")));
    EXPECT_EQ (reference.micRefSlider().getValue(), 94.0);
    clickButton (reference.monitorButton());
    rig.renderSeconds (1.0);
    clickButton (reference.calibrateButton());
    EXPECT_NEAR (settings.micCalOffset.load(), 94.0f - scene.micDbfsAt94DbSpl, 0.1f);
    main.advanceAutoStep();
    EXPECT_EQ (main.lastGuide().verdict.state, Verdict::pass) << main.lastGuide().verdict.headline;

    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    struct Case { float noiseDbSpl; int weightingId; Verdict::State state; const char* headlineEnd; };
    const Case cases[] = {
        { 40.0f, 0, Verdict::pass, " dB(A) — 측정하기 좋은 조건입니다." },   // as the meter opens (A)
        { 65.0f, 0, Verdict::fail, " dB(A) — 이 상태로는 측정값을 믿을 수 없습니다." },
        { 40.0f, 1, Verdict::pass, " dB(Z) — 측정하기 좋은 조건입니다." },   // Z (flat)
        { 65.0f, 1, Verdict::fail, " dB(Z) — 이 상태로는 측정값을 믿을 수 없습니다." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.noiseDbSpl) + " dB, weighting " + juce::String (c.weightingId));
        scene.noiseDbSpl = c.noiseDbSpl;
        scene.calibratorDbSpl = 0.0f;
        rig.vehicle().setScene (scene);
        rig.renderSeconds (0.5);   // the calibrator taken off, its tone has died away

        main.goToAutoStep (AutoFlow::findStep ("noise"));
        ASSERT_EQ (main.getCurrentPanelId(), "soundmeter");
        if (! meter.isRunning())
            velq::test::click (*findButtonByText (meter, "Start"));
        ASSERT_TRUE (meter.isRunning());
        if (c.weightingId != 0)
            velq::test::choose (SweepDriver::comboWithFirstItem (meter, "Z (flat)"), c.weightingId);
        const int weighting = c.weightingId == 0 ? 1 : c.weightingId - 1;   // 1 A, 0 none
        rig.renderSeconds (0.5);

        // The installer watches a few seconds: their power mean is the closed-form level.
        const double expected = c.noiseDbSpl + velq::test::weightedPinkOffsetDb (weighting, rig.sampleRate());
        EXPECT_NEAR (velq::test::soundMeterPowerMeanDb (meter, rig), expected, 1.0);
        EXPECT_TRUE (meter.getLevelText().endsWith (c.weightingId == 0 ? "dB(A)" : "dB(Z)")) << meter.getLevelText();

        // The check takes the meter's power mean over the step (since the weighting was
        // chosen), not one 50 ms reading: it lies on the closed form.
        const auto level = meter.averagedLevel();
        EXPECT_GE (level.seconds, AutoFlow::minNoiseSeconds);
        EXPECT_NEAR (level.levelDb, expected, 0.5);
        main.advanceAutoStep();
        const auto v = main.lastGuide().verdict;
        EXPECT_EQ (v.state, c.state) << v.headline;
        EXPECT_EQ (v.headline, u ("배경 소음 ") + formatDecimals (level.levelDb, 1) + u (c.headlineEnd));
    }
}

TEST_F (MainComponentAuto, LevelMatchStepJudgesTheLevelsSavedOnItsScreen)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    pressCard ("fl_tw");
    pressCard ("fl_mw");
    auto& levelMatch = *dynamic_cast<LevelMatchPanel*> (main.findPanel ("levelmatch"));
    main.startAutoMode();
    main.goToAutoStep (AutoFlow::findStep ("levelmatch"));

    // The default car's tweeter and midwoofer on outputs 1 and 2, each played for two seconds
    // with the screen's timer ticking every 100 ms (its level averages the spectra it reads),
    // and saved.
    const std::pair<const char*, int> channelsOnOutputs[] = { { "fl_tw", 0 }, { "fl_mw", 1 } };
    for (const auto& [id, output] : channelsOnOutputs)
    {
        levelMatch.selectOutput (output + 2);
        levelMatch.playRow (id);
        for (int tick = 0; tick < 20; ++tick)
        {
            rig.renderSeconds (0.1);
            levelMatch.timerCallback();
        }
        levelMatch.saveRow (id);
    }
    std::map<juce::String, float> saved;
    for (const auto& e : levelMatch.getBoard().entries())
        saved[e.id] = e.saved;
    ASSERT_GT (std::abs (saved["fl_tw"] - saved["fl_mw"]), 0.3f) << "two different levels to match";

    main.advanceAutoStep();
    const auto v = main.lastGuide().verdict;
    const float spread = std::abs (saved["fl_tw"] - saved["fl_mw"]);
    EXPECT_EQ (v.state, spread > 10.0f ? Verdict::warning : Verdict::pass);
    EXPECT_TRUE (v.headline.contains (formatDecimals (spread, 1) + " dB")) << v.headline;
    const bool tweeterLouder = saved["fl_tw"] > saved["fl_mw"];
    const auto louder = u (tweeterLouder ? "프론트 좌측 트위터" : "프론트 좌측 미드우퍼");
    EXPECT_TRUE (v.details.contains (louder + u (" : DSP 게인 ") + formatDecimals (-spread, 1) + " dB")) << v.details.joinIntoString ("\n");
}

// The noise step on the default car (40 dB SPL of background noise): an uncalibrated meter
// reads dBFS, which no SPL threshold applies to, so the step asks for a calibration first;
// a reading taken before the calibration changed is never judged; and a reading shorter than
// three seconds is not judged either.
TEST_F (MainComponentAuto, NoiseStepAsksForACalibrationAndJudgesOnlyReadingsTakenUnderIt)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    auto runMeter = [&] (double seconds) { tickMeter (rig, meter, seconds); };
    auto checkNoise = [&]
    {
        const auto guides = main.guides.size();
        main.advanceAutoStep();
        EXPECT_EQ (main.guides.size(), guides + 1) << "the check opens the guide instead of moving on silently";
        return main.lastGuide().verdict;
    };
    main.startAutoMode();

    // 1. Uncalibrated.
    main.goToAutoStep (AutoFlow::findStep ("noise"));
    ASSERT_TRUE (meter.isRunning());
    runMeter (3.5);
    const auto uncalibrated = checkNoise();
    EXPECT_EQ (uncalibrated.state, Verdict::warning);
    EXPECT_TRUE (uncalibrated.headline.contains (u ("먼저 마이크를 보정하세요"))) << uncalibrated.headline;
    EXPECT_TRUE (uncalibrated.details.joinIntoString ("\n").contains ("Calibrate Mic"));
    EXPECT_EQ (main.getAutoStep(), AutoFlow::findStep ("noise"));

    // 2. Calibrated against a 114 dB calibrator on the reference-level screen, then the noise.
    scene.calibratorDbSpl = 114.0f;
    scene.noiseDbSpl = VirtualVehicle::noNoise;
    rig.vehicle().setScene (scene);
    ReferenceLevelPanelProbe reference (*dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel")));
    reference.micRefSlider().setValue (114.0, juce::sendNotificationSync);
    clickButton (reference.monitorButton());
    rig.renderSeconds (1.0);
    clickButton (reference.calibrateButton());
    ASSERT_TRUE (settings.micCalibrated.load());
    ASSERT_TRUE (meter.isCalibrated());

    // The calibrator's tone is still on the microphone right after: those readings go.
    runMeter (1.0);
    scene.calibratorDbSpl = 0.0f;
    scene.noiseDbSpl = 40.0f;
    rig.vehicle().setScene (scene);
    runMeter (0.5);   // the calibrator taken off, its tone has died away
    main.goToAutoStep (AutoFlow::findStep ("noise"));
    runMeter (1.0);
    const auto brief = checkNoise();
    EXPECT_EQ (brief.state, Verdict::warning);
    EXPECT_TRUE (brief.headline.contains (u ("3초 이상"))) << brief.headline;

    runMeter (2.5);
    const auto calibrated = checkNoise();
    EXPECT_EQ (calibrated.state, Verdict::pass) << calibrated.headline;
    const float expected = 40.0f + (float) velq::test::weightedPinkOffsetDb (1, rig.sampleRate());
    EXPECT_NEAR (meter.averagedLevel().levelDb, expected, 0.5f);
    // The default car's 40 dB SPL reads about 4 dB lower A-weighted, and the figure says so.
    EXPECT_TRUE (calibrated.headline.contains (formatDecimals (meter.averagedLevel().levelDb, 1) + " dB(A)")) << calibrated.headline;
    EXPECT_FALSE (calibrated.headline.contains ("dB SPL")) << calibrated.headline;

    // 3. The calibration cleared: what the meter read under it is not judged any more, so the
    // step has measured nothing since, and asks for a calibration.
    clickButton (reference.clearCalButton());
    ASSERT_FALSE (settings.micCalibrated.load());
    const auto cleared = checkNoise();
    EXPECT_EQ (cleared.state, Verdict::notMeasured) << cleared.headline;
    EXPECT_TRUE (cleared.headline.startsWith (u ("측정 안 됨"))) << cleared.headline;
    EXPECT_TRUE (cleared.details.joinIntoString ("\n").contains (u ("먼저 마이크를 보정하세요"))) << cleared.details.joinIntoString ("\n");
    EXPECT_FALSE ((cleared.headline + cleared.details.joinIntoString (" ")).contains (formatDecimals (meter.averagedLevel().levelDb, 1)))
        << "no reading from before the change";
}

// The Sound Meter visited and left before AUTO (leaving stops it): step 4 shows no figure from
// then as a reading, its check says it measured nothing instead of passing on in silence, and
// the end names the step. Started again, the meter measures the step.
TEST_F (MainComponentAutoMeter, NoiseStepWithTheSoundMeterLeftStoppedSaysNotMeasured)
{

    main.showPanel ("soundmeter");
    ASSERT_TRUE (meter.isRunning());
    runMeter (3.5);
    const auto seen = meter.getLevelText();
    ASSERT_TRUE (seen.endsWith (" dB(A)") && ! seen.startsWith ("--")) << seen;
    main.showPanel ("device");
    ASSERT_FALSE (meter.isRunning());

    main.startAutoMode();
    const int noise = AutoFlow::findStep ("noise");
    main.goToAutoStep (noise);
    ASSERT_EQ (main.getCurrentPanelId(), "soundmeter");
    EXPECT_FALSE (meter.isRunning());
    EXPECT_EQ (meter.getLevelText(), "--.- dB(A)") << "the figure read before is no reading of now";
    EXPECT_NE (findButtonByText (meter, "Start"), nullptr);

    velq::test::click (bar().getConfirmButton());
    EXPECT_EQ (main.getAutoStep(), noise) << "the step does not pass on in silence";
    ASSERT_EQ (main.lastGuide().stepId, "noise");
    const auto unmeasured = main.lastGuide().verdict;
    EXPECT_EQ (unmeasured.state, Verdict::notMeasured);
    EXPECT_EQ (unmeasured.headline, u ("측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다."));
    EXPECT_TRUE (unmeasured.details.joinIntoString ("\n").contains (u ("Sound Meter가 멈춰 있습니다"))) << unmeasured.details.joinIntoString ("\n");
    EXPECT_FALSE ((unmeasured.headline + unmeasured.details.joinIntoString (" ")).contains (seen.upToFirstOccurrenceOf (" ", false, false)));
    EXPECT_EQ (main.lastGuide().primaryText, u ("이 화면으로 이동"));
    EXPECT_EQ (main.getAutoStates()[(size_t) noise], Verdict::notMeasured);

    // Skipped, the step is named at the end.
    main.lastGuide().secondary();
    EXPECT_EQ (main.getAutoStep(), noise + 1);
    main.goToAutoStep ((int) AutoFlow::steps().size());
    ASSERT_EQ (main.completions, 1);
    EXPECT_FALSE (main.completedAllPassed);
    EXPECT_TRUE (main.completionMessage.contains (u ("측정하지 않은 단계:\n· 4. 차 안 소음 확인: 측정 안 됨"))) << main.completionMessage;

    // Started again, the meter measures the step.
    main.startAutoMode();
    main.goToAutoStep (noise);
    velq::test::click (*findButtonByText (meter, "Start"));
    ASSERT_TRUE (meter.isRunning());
    runMeter (3.5);
    EXPECT_FALSE (meter.getLevelText().startsWith ("--")) << meter.getLevelText();
    main.advanceAutoStep();
    EXPECT_EQ (main.lastGuide().verdict.state, Verdict::pass) << main.lastGuide().verdict.headline;
}

// Step 4's text describes the screen as it is: the meter already runs and its button reads "Stop".
TEST_F (MainComponentAuto, NoiseStepTextMatchesTheRunningMeter)
{
    main.startAutoMode();
    main.goToAutoStep (AutoFlow::findStep ("noise"));
    auto& meter = *dynamic_cast<SoundMeterPanel*> (main.findPanel ("soundmeter"));
    ASSERT_TRUE (meter.isRunning());
    EXPECT_NE (findButtonByText (meter, "Stop"), nullptr);
    const auto body = u (AutoFlow::steps()[(size_t) AutoFlow::findStep ("noise")].body);
    EXPECT_TRUE (body.contains (u ("이미 재고 있습니다")) && body.contains ("'Stop'")) << body;
}

// The noise step reads the car's background noise from within the step and never a test
// signal: pink noise played before AUTO (on the Pink Noise screen, left just as the step opens,
// or by the Sound Meter's own generator, still switched on when the step starts the meter) is no
// part of its reading; a reading that would take it is none, and the end names the step as not
// measured. A step never entered has no reading either.
TEST_F (MainComponentAutoMeter, NoiseStepTakesNoTestSignal)
{
    const double background = scene.noiseDbSpl + velq::test::weightedPinkOffsetDb (1, rig.sampleRate());
    const int noise = AutoFlow::findStep ("noise");
    const auto notMeasuredAtTheEnd = u ("측정하지 않은 단계:\n· 4. 차 안 소음 확인: 측정 안 됨");
    const auto finish = [&]
    {
        main.goToAutoStep ((int) AutoFlow::steps().size());
        return main.completionMessage;
    };

    // 1. Pink noise on its own screen up to the moment the step opens: the sound still in the
    // device and the cabin is left out.
    main.showPanel ("pinknoise");
    auto& pink = *dynamic_cast<PinkNoisePanel*> (main.findPanel ("pinknoise"));
    pink.toggleStart();
    ASSERT_TRUE (pink.isRunning());
    rig.renderSeconds (1.0);
    main.startAutoMode();
    main.goToAutoStep (noise);
    ASSERT_FALSE (pink.isRunning());
    ASSERT_TRUE (meter.isRunning());
    runMeter (3.5);
    EXPECT_NEAR (meter.averagedLevel().levelDb, background, 0.5) << "the cabin alone";
    main.advanceAutoStep();
    EXPECT_EQ (main.lastGuide().verdict.state, Verdict::pass) << main.lastGuide().verdict.headline;

    // 2. The Sound Meter's generator switched on before AUTO: started in the step, the meter
    // hears pink noise, and that is no reading of the background.
    bar().onExit();
    main.showPanel ("soundmeter");
    if (! meter.isRunning())
        velq::test::click (*findButtonByText (meter, "Start"));
    ASSERT_TRUE (meter.isRunning());
    auto* generator = findButtonByText (meter, "Generator");
    ASSERT_NE (generator, nullptr);
    velq::test::click (*generator);
    ASSERT_TRUE (generator->getToggleState());
    runMeter (1.0);
    main.startAutoMode();
    main.goToAutoStep (AutoFlow::findStep ("device"));
    ASSERT_FALSE (meter.isRunning());
    main.goToAutoStep (noise);
    velq::test::click (*findButtonByText (meter, "Start"));
    ASSERT_TRUE (meter.isRunning());
    ASSERT_TRUE (generator->getToggleState()) << "the generator plays as the meter starts";
    runMeter (4.0);
    EXPECT_EQ (meter.averagedLevel().seconds, 0.0) << "nothing of the pink noise is averaged";
    main.advanceAutoStep();
    const auto playing = main.lastGuide().verdict;
    EXPECT_EQ (playing.state, Verdict::notMeasured) << playing.headline;
    EXPECT_EQ (playing.headline, u ("측정 안 됨 — 테스트 신호가 나오고 있어 배경 소음을 잴 수 없습니다."));
    EXPECT_EQ (main.getAutoStep(), noise);
    main.lastGuide().secondary();   // skipped
    EXPECT_TRUE (finish().contains (notMeasuredAtTheEnd)) << main.completionMessage;

    // Switched off, the meter reads the cabin once the noise has died away.
    main.startAutoMode();
    main.goToAutoStep (noise);
    if (! meter.isRunning())
        velq::test::click (*findButtonByText (meter, "Start"));
    velq::test::click (*generator);
    ASSERT_FALSE (generator->getToggleState());
    runMeter (3.8);
    EXPECT_NEAR (meter.averagedLevel().levelDb, background, 0.5) << "the cabin alone";
    main.advanceAutoStep();
    EXPECT_EQ (main.lastGuide().verdict.state, Verdict::pass) << main.lastGuide().verdict.headline;
    const auto measuredEnd = finish();
    EXPECT_FALSE (measuredEnd.contains (u ("4. 차 안 소음 확인"))) << measuredEnd;

    // 3. The step never entered (the list jumps over it): the meter heard the car all the same,
    // but nothing of the step was measured.
    main.startAutoMode();
    main.goToAutoStep (noise - 1);
    meter.start();   // running behind the step's screen, as it does from start-up
    runMeter (3.5);
    main.goToAutoStep (noise + 1);
    runMeter (3.5);
    EXPECT_TRUE (finish().contains (notMeasuredAtTheEnd)) << main.completionMessage;
}

// Step 14 sends the installer to a screen that plays pink noise and keeps curves.
TEST_F (MainComponentAuto, LeftRightStepOpensAScreenThatPlaysPinkNoiseAndKeepsCurves)
{
    main.startAutoMode();
    main.goToAutoStep (AutoFlow::findStep ("leftright"));
    auto* screen = main.findPanel (main.getCurrentPanelId());
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (main.getCurrentPanelId(), "pinknoise");
    for (const char* button : { "Start", "Snapshot" })
    {
        EXPECT_NE (findButtonByText (*screen, button), nullptr) << button;
        EXPECT_TRUE (u (AutoFlow::steps()[(size_t) AutoFlow::findStep ("leftright")].body).contains (juce::String ("'") + button + "'"));
    }
}

// Step 14 judges the readings it asks for, on the default car with every speaker measured on Time
// Alignment: none of those (nor Channel Level Match's) makes a verdict; two groups saved on L/R
// Level do, with their own difference; two Pink Noise snapshots of one sound pass.
TEST_F (MainComponentAutoOnCar, LeftRightStepJudgesTheGroupsAndSnapshotsItAsksFor)
{
    const auto first = checkStep ("leftright");
    EXPECT_EQ (first.state, Verdict::notMeasured) << first.headline;

    // L/R Level: Front Left on the FL midwoofer's output, Front Right on the FR midwoofer's, turned
    // 5 dB down in the car.
    auto quieterRight = scene;
    quieterRight.speakers[3].splAtFullScaleDb -= 5.0f;
    rig.vehicle().setScene (quieterRight);
    main.showPanel ("lr_level");
    auto& lr = *dynamic_cast<LRLevelPanel*> (main.findPanel ("lr_level"));
    lr.setNoiseSeed (5);
    const auto run = [&] (double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.1)
        {
            rig.renderSeconds (0.1);
            lr.timerCallback();
        }
    };
    for (const auto& [row, output] : { std::pair { 0, 1 }, std::pair { 1, 3 } })
    {
        lr.getPlayButton (row).triggerClick();
        velq::test::runPendingMessages();
        lr.getOutputBox().setSelectedId (output + 2, juce::sendNotificationSync);
        run (1.0);
        lr.getSaveButton (row).triggerClick();
        velq::test::runPendingMessages();
    }
    const auto& rows = lr.getRows();
    ASSERT_TRUE (rows[0].saved && rows[1].saved);
    const float diff = rows[0].savedLevel - rows[1].savedLevel;
    EXPECT_NEAR (diff, 5.0f, 1.0f) << rows[0].savedLevel << " on " << rows[0].savedOutput << ", "
                                   << rows[1].savedLevel << " on " << rows[1].savedOutput;
    const auto groups = checkStep ("leftright");
    EXPECT_EQ (groups.state, Verdict::warning) << groups.headline;
    EXPECT_TRUE (groups.headline.contains (formatDecimals (std::abs (diff), 1) + " dB")) << groups.headline << " / " << diff;
    EXPECT_TRUE (groups.details.contains (u ("왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 ") + formatDecimals (diff, 1) + u (" dB 내리세요.")))
        << groups.details.joinIntoString ("\n");
    EXPECT_TRUE (groups.details.contains (u ("L/R Level에 저장한 그룹을 비교했습니다."))) << groups.details.joinIntoString ("\n");

    // Pink Noise, with L/R Level cleared: two snapshots of the same sound read alike.
    rig.vehicle().setScene (scene);
    main.showPanel ("lr_level");
    lr.getClearButton().triggerClick();
    velq::test::runPendingMessages();
    main.goToAutoStep (AutoFlow::findStep ("leftright"));
    auto& pink = *dynamic_cast<PinkNoisePanel*> (main.findPanel ("pinknoise"));
    ASSERT_EQ (main.getCurrentPanelId(), "pinknoise");
    pink.setNoiseSeed (9);
    pink.toggleStart();
    const auto tick = [&] (double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.033)
        {
            rig.renderSeconds (0.033);
            pink.timerCallback();
        }
    };
    tick (1.0);
    for (int k = 0; k < 2; ++k)
    {
        pink.takeSnapshot();
        tick (PinkNoisePanel::snapshotSeconds + 0.2);
        ASSERT_FALSE (pink.isTakingSnapshot()) << pink.getStatusText();
        tick (2.0);
    }
    ASSERT_EQ (pink.getSnapshots().size(), 2u);
    main.advanceAutoStep();
    const auto snapshots = main.lastGuide().verdict;
    EXPECT_EQ (snapshots.state, Verdict::pass) << snapshots.headline << "\n" << snapshots.details.joinIntoString ("\n");
    EXPECT_TRUE (snapshots.details[0].startsWith (u ("Pink Noise 스냅샷 1(왼쪽)과 2(오른쪽)"))) << snapshots.details.joinIntoString ("\n");
}

// Every per-channel check counts the channels switched on: with the default car's eight
// channels on and only the two front tweeters measured, none passes, and each names the six
// channels still to be measured.
TEST_F (MainComponentAuto, PerChannelChecksNameTheActiveChannelsNotMeasured)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    for (const char* id : SweepDriver::channelOfOutput)
        pressCard (id);
    main.startAutoMode();
    for (const int output : { 0, 2 })
    {
        SweepDriver::selectOutput (sweep(), output);
        SweepDriver::measure (sweep(), rig, SweepDriver::channelOfOutput[output]);
    }
    ASSERT_EQ (sweep().exportResults().size(), 2u);

    struct Case { const char* step; Verdict::State state; int unmeasured; };
    const Case cases[] = {
        { "polarity", Verdict::fail, 6 },
        { "timealign", Verdict::fail, 6 },
        { "levelmatch", Verdict::warning, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        const auto v = checkStep (c.step);
        EXPECT_EQ (v.state, c.state) << v.headline;
        int named = 0;
        for (int output = 0; output < 8; ++output)
        {
            const juce::String id (SweepDriver::channelOfOutput[output]);
            if (output == 0 || output == 2)
                continue;
            const auto line = AutoFlow::channelDisplayName (id, {}) + u (" : 아직 측정하지 않았습니다");
            EXPECT_TRUE (v.details.contains (line)) << line << "\n" << v.details.joinIntoString ("\n");
            ++named;
        }
        EXPECT_EQ (named, c.unmeasured);
    }
}

// The level match on the default car, every speaker measured: each judged in its own band,
// so no front channel is told to come down by tens of dB to the subwoofer's mid-band level;
// the subwoofer gets a line of its own.
TEST_F (MainComponentAutoOnCar, LevelMatchJudgesEachSpeakerInItsOwnBand)
{
    const auto v = checkStep ("levelmatch");
    const auto all = v.details.joinIntoString ("\n");
    int gains = 0;
    for (const auto& line : v.details)
    {
        if (! line.contains (u ("DSP 게인 ")))
            continue;
        ++gains;
        const float g = line.fromFirstOccurrenceOf (u ("DSP 게인 "), false, false).getFloatValue();
        EXPECT_GE (g, -10.0f) << line << "\n" << all;
        EXPECT_FALSE (line.startsWith (u ("서브우퍼"))) << line;
    }
    EXPECT_GE (gains, 1) << all;
    EXPECT_EQ (v.details.size(), 8) << all;
    EXPECT_TRUE (v.details[v.details.size() - 1].startsWith (u ("서브우퍼 중앙 : 자기 대역에서"))) << all;
    EXPECT_NE (v.state, Verdict::fail);
}

namespace
{
template <typename Panel>
Panel& panelOf (MainComponent& m, const char* id) { return *dynamic_cast<Panel*> (m.findPanel (id)); }

/** A step whose screen measures: how the installer starts it there, and whether it runs. */
struct MeasuringStep
{
    const char* stepId;
    std::function<void (MainComponent&)> start;
    std::function<bool (MainComponent&)> running;
};

const std::vector<MeasuringStep>& measuringSteps()
{
    static const std::vector<MeasuringStep> table {
        { "reflevel", [] (MainComponent& m) { panelOf<ReferenceLevelPanel> (m, "reflevel").startReferenceSignal(); },
                      [] (MainComponent& m) { return panelOf<ReferenceLevelPanel> (m, "reflevel").isReferencePlaying(); } },
        { "noise", [] (MainComponent& m) { auto& p = panelOf<SoundMeterPanel> (m, "soundmeter"); if (! p.isRunning()) p.start(); },
                   [] (MainComponent& m) { return panelOf<SoundMeterPanel> (m, "soundmeter").isRunning(); } },
        { "polarity", [] (MainComponent& m) { panelOf<SweepPanel> (m, "sweep").startMeasurement ("fl_tw"); },
                      [] (MainComponent& m) { return panelOf<SweepPanel> (m, "sweep").isMeasuring(); } },
        { "unitcheck", [] (MainComponent& m) { panelOf<DistortionPanel> (m, "distortion").startSweep(); },
                       [] (MainComponent& m) { return panelOf<DistortionPanel> (m, "distortion").isMeasuring(); } },
        { "levelmatch", [] (MainComponent& m)
                        {
                            auto& p = panelOf<LevelMatchPanel> (m, "levelmatch");
                            p.setEnabledChannels ({ "fl_tw" });
                            p.selectOutput (2);
                            p.playRow ("fl_tw");
                        },
                        [] (MainComponent& m) { return panelOf<LevelMatchPanel> (m, "levelmatch").isPlaying(); } },
        { "leftright", [] (MainComponent& m) { panelOf<PinkNoisePanel> (m, "pinknoise").toggleStart(); },
                       [] (MainComponent& m) { return panelOf<PinkNoisePanel> (m, "pinknoise").isRunning(); } },
    };
    return table;
}

/** Counts the blocks the device has run since it was added. */
struct BlockCounter : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)   // silent, whatever the device's buffer held
            if (outputs[c] != nullptr)
                std::fill (outputs[c], outputs[c] + n, 0.0f);
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    std::atomic<int> blocks { 0 };
};
} // namespace

// Leaving AUTO mode in the middle of a step stops what that step's screen measures or plays:
// afterwards the microphone hears only the (silent) car.
TEST_F (MainComponentAuto, LeavingMidStepStopsEveryStepsMeasurementAndItsSound)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    scene.noiseDbSpl = VirtualVehicle::noNoise;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), scene);

    for (const auto& step : measuringSteps())
    {
        SCOPED_TRACE (step.stepId);
        main.startAutoMode();
        main.goToAutoStep (AutoFlow::findStep (step.stepId));
        step.start (main);
        rig.renderSeconds (0.3);
        velq::test::runPendingMessages();
        ASSERT_TRUE (step.running (main));

        velq::test::click (bar().getExitButton());
        velq::test::runPendingMessages();
        EXPECT_FALSE (main.isAutoMode());
        EXPECT_FALSE (step.running (main));

        rig.renderSeconds (0.5);   // the cabin's tail dies away
        velq::test::runPendingMessages();
        const auto heard = rig.playAndRecord ({}, 24000);
        EXPECT_LT (velq::test::rmsDb (heard[0]), -120.0) << "something still plays";
        EXPECT_FALSE (step.running (main));
    }
}

// Closing the program while a step measures on the running device: every step's screen stops
// before the device closes and nothing reaches a screen that is gone (AddressSanitizer watches).
TEST (MainComponentAutoClosing, ClosingMidStepOnARunningDeviceStopsCleanly)
{
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };

    for (const auto& step : measuringSteps())
    {
        SCOPED_TRACE (step.stepId);
        auto main = std::make_unique<RecordingMain> (calibration);
        auto& dm = main->getAudioEngine().getDeviceManager();
        ASSERT_TRUE (openVirtualVehicle (dm, VirtualVehicle::Scene::defaultCar(), { 48000.0, 256, 2, 8 }, false).isEmpty());

        main->startAutoMode();
        main->goToAutoStep (AutoFlow::findStep (step.stepId));
        step.start (*main);
        BlockCounter counter;
        dm.addAudioCallback (&counter);
        ASSERT_TRUE (velq::test::waitUntil ([&] { return counter.blocks.load() >= 40; }));
        dm.removeAudioCallback (&counter);
        ASSERT_TRUE (step.running (*main)) << "closed in the middle of the step";
        main.reset();
    }
}

// The "?" card lies over the top of the panel area; in AUTO mode that area ends 8 px above the
// status bar, so the card never covers the bar: for every step's screen, down to the smallest
// window, also where the card's text is longer than the area.
TEST_F (MainComponentAuto, HelpCardStaysClearOfTheStatusBar)
{
    main.startAutoMode();
    main.getHelpButton().triggerClick();
    velq::test::runPendingMessages();
    auto* card = main.getMenuInfoPanel();
    ASSERT_NE (card, nullptr);

    bool cardCutToTheArea = false;
    for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (1100, 700), juce::Point<int> (1920, 1080) })
    {
        main.setSize (size.x, size.y);
        for (int i = 0; i < (int) AutoFlow::steps().size(); ++i)
        {
            SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y) + ", step " + AutoFlow::steps()[(size_t) i].id);
            main.goToAutoStep (i);
            ASSERT_TRUE (card->isVisible());
            ASSERT_TRUE (bar().isVisible());
            EXPECT_FALSE (card->getBounds().intersects (bar().getBounds()));
            EXPECT_LE (card->getBottom(), bar().getY());
            EXPECT_LE (card->getBottom(), main.getPanelArea().getBottom());
            if (card->preferredHeight (card->getWidth()) > card->getHeight())
                cardCutToTheArea = true;
        }
    }
    EXPECT_TRUE (cardCutToTheArea) << "some screen's help is longer than the area at the smallest window";

    // Leaving AUTO mode gives the card the taller area back.
    main.setSize (1100, 700);
    main.showPanel ("sweep");
    const int autoHeight = card->getHeight();
    velq::test::click (bar().getExitButton());
    EXPECT_GE (card->getHeight(), autoHeight);
    EXPECT_LE (card->getBottom(), main.getPanelArea().getBottom());
}

// Reached through the list of steps with the car's inverted midwoofer still inverted and the
// distortion never measured, AUTO ends naming those required steps, not with "all done".
TEST_F (MainComponentAutoOnCar, EndMessageNamesTheRequiredStepsThatDidNotPass)
{
    velq::test::click (*findButtonByText (channels(), "All ON"));
    velq::test::click (bar().getAllStepsButton());
    main.pick (16);
    velq::test::click (bar().getConfirmButton());
    ASSERT_EQ (main.completions, 1);
    EXPECT_FALSE (main.completedAllPassed);
    const auto& message = main.completionMessage;
    EXPECT_FALSE (message.contains (u ("모든 단계를 마쳤습니다"))) << message;
    EXPECT_TRUE (message.contains (u ("8. 채널별 극성 확인: 역상 1개"))) << message;
    EXPECT_TRUE (message.contains (u ("9. 유닛별 소리 확인: 왜율 측정 결과가 없습니다."))) << message;
    EXPECT_FALSE (message.contains (u ("5. 시스템 구성 선택"))) << "channels are on: " << message;
}

// Gone through all 17 steps with the status bar and nothing measured (each verdict's guide left
// with its secondary button, "나중에" or "건너뛰기"), AUTO ends naming every required step with a
// check that did not pass, those that only warned (reference level, level match) too, and the
// noise check and left/right comparison, which measured nothing (the microphone uncalibrated).
TEST_F (MainComponentAuto, EndMessageAfterEveryStepWithNothingMeasuredNamesEveryRequiredStep)
{
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    main.startAutoMode();
    for (int turn = 0; turn < 40 && main.completions == 0; ++turn)
    {
        const auto guides = main.guides.size();
        velq::test::click (bar().getConfirmButton());
        if (main.guides.size() > guides && main.lastGuide().verdict.headline.isNotEmpty())
            main.lastGuide().secondary();
    }
    ASSERT_EQ (main.completions, 1);
    EXPECT_FALSE (main.completedAllPassed);
    const auto& message = main.completionMessage;
    juce::StringArray named;
    for (const auto& line : juce::StringArray::fromLines (message))
        if (line.startsWith (u ("· ")))
            named.add (line.substring (2).upToFirstOccurrenceOf (":", false, false));
    juce::StringArray expected;
    for (const auto* step : { "5. 시스템 구성 선택", "6. 크로스오버 먼저 걸기", "8. 채널별 극성 확인", "9. 유닛별 소리 확인",
                              "12. 타임 얼라인먼트", "3. 기준 레벨 정하기", "11. 채널별 레벨 측정과 매칭", "4. 차 안 소음 확인", "14. 좌/우 비교" })
        expected.add (u (step));
    EXPECT_EQ (named, expected) << message;
    EXPECT_TRUE (message.contains (u ("확인이 필요한 단계"))) << message;
}

// The help card closes with Escape, whether a control of the window or the window itself
// has the keys, and when AUTO starts (its guide opens over the screen).
TEST_F (MainComponentAuto, HelpCardClosesWithEscapeAndWhenAutoStarts)
{
    auto& help = main.getHelpButton();
    help.triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (main.isMenuInfoShown());
    EXPECT_FALSE (main.keyPressed (juce::KeyPress ('a'))) << "other keys go on to the screen";
    EXPECT_TRUE (main.isMenuInfoShown());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main.isMenuInfoShown());
    EXPECT_FALSE (main.getMenuInfoPanel()->isVisible());
    EXPECT_FALSE (help.getToggleState());
    EXPECT_FALSE (main.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "with the card closed Escape is not taken";

    help.triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (main.isMenuInfoShown());
    main.startAutoMode();
    EXPECT_FALSE (main.isMenuInfoShown());
    EXPECT_FALSE (main.getMenuInfoPanel()->isVisible());
    EXPECT_FALSE (help.getToggleState());
}
