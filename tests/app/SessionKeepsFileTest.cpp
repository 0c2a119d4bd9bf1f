#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/NumberText.h"
#include "panels/timephase/SweepAnalysis.h"
#include "panels/timephase/SweepPanel.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/panels/timephase/SweepPanelTestRig.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

using velq::test::utf8;

namespace
{
template <typename Panel>
Panel& panelOf (MainComponent& main, const char* id)
{
    auto* panel = dynamic_cast<Panel*> (main.findPanel (id));
    if (panel == nullptr)
        throw std::runtime_error (std::string ("no panel ") + id);
    return *panel;
}

/** The set-up the Virtual Vehicle runs on in the shell now. */
DeviceSetup setupNow (MainComponent& main)
{
    auto* device = main.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    return device != nullptr ? setupOf (*device) : DeviceSetup {};
}

/** The time-alignment record of a channel on the screen now. */
TimeAlignmentRecord recordOf (SweepPanel& sweep, const juce::String& id)
{
    for (const auto& r : sweep.exportResults())
        if (r.id == id)
            return r;
    return {};
}

/** What python3's json reads of the three sections a save must keep, and of the channels. */
velq::test::ToolRun sectionsOf (const juce::File& file)
{
    return velq::test::runTool ({ "python3", "-c",
                                  "import json,sys\n"
                                  "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                  "print(json.dumps({k: d.get(k) for k in ('distortion','acoustics','autoGains','loopback')}, sort_keys=True))\n"
                                  "print(json.dumps({c['id']: '%.4f' % c['delayMs'] for c in d['channels']}, sort_keys=True))\n",
                                  file.getFullPathName() });
}
} // namespace

// A job saved with a distortion sweep and room acoustics, loaded into a fresh
// program, one channel measured again and saved over the same file: python3's json reads the
// three sections as they were (keys and values), and the channel as measured again. The
// reports written after the load hold the file's figures, marked as the file's.
TEST (SessionKeepsFile, ALoadAMeasurementAgainAndASaveOverKeepTheFilesFigures)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    {
        MainComponent first;
        VirtualVehicleRig rig (first.getAudioEngine().getDeviceManager());
        auto& sweep = panelOf<SweepPanel> (first, "sweep");
        SweepDriver::calibrateLoopback (sweep, rig);
        for (const int output : { 0, 2 })
        {
            SweepDriver::selectOutput (sweep, output);
            SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
        }
        // The program's own writer makes the file, with every section a save must keep.
        auto record = first.collectSessionData();
        ASSERT_EQ (record.channels.size(), 2u);
        const auto filled = velq::test::filledRecord();
        record.distortion = filled.distortion;
        record.acoustics = filled.acoustics;
        record.title = "job";
        // The file's front right tweeter reads otherwise than the car, so measuring it again shows.
        record.channels[1].delayMs += 0.5f;
        juce::String error;
        ASSERT_TRUE (Session::save (record, job, error)) << error;
    }
    const auto before = sectionsOf (job);
    ASSERT_EQ (before.exitCode, 0) << before.output;
    const auto beforeLines = juce::StringArray::fromLines (before.output.trim());
    ASSERT_EQ (beforeLines.size(), 2);
    for (const char* key : { "\"distortion\": {", "\"acoustics\": {", "\"loopback\": {" })
        ASSERT_TRUE (beforeLines[0].contains (key)) << key << "\n" << before.output;

    MainComponent main;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    auto& session = panelOf<SessionPanel> (main, "session");
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    dialogs.answer = job;
    session.doLoad();
    velq::test::finishFileJob (session);
    const auto loadStatus = session.getStatusText();
    ASSERT_TRUE (loadStatus.startsWith (utf8 ("불러왔습니다: job.velq   측정 채널 2개"))) << loadStatus;
    EXPECT_TRUE (loadStatus.contains (utf8 ("파일의 왜율·실내 음향 값은"))) << loadStatus;
    EXPECT_TRUE (loadStatus.contains (utf8 ("저장과 리포트에 그대로 남습니다"))) << loadStatus;
    EXPECT_TRUE (session.getSummaryText().contains (utf8 ("· 왜율 측정: 있음 (불러온 파일의 값)"))) << session.getSummaryText();
    EXPECT_TRUE (session.getSummaryText().contains (utf8 ("· 실내 음향: 있음 (불러온 파일의 값)"))) << session.getSummaryText();

    auto& sweep = panelOf<SweepPanel> (main, "sweep");
    const auto loadedDelay = recordOf (sweep, "fr_tw").delayMs;
    SweepDriver::selectOutput (sweep, 2);
    SweepDriver::measure (sweep, rig, "fr_tw");
    const auto measuredAgain = recordOf (sweep, "fr_tw");
    ASSERT_NE (measuredAgain.delayMs, loadedDelay) << "measured again in this run";
    EXPECT_TRUE (session.hasUnsavedWork());

    dialogs.answer = job;
    session.doSave();
    velq::test::finishFileJob (session);
    ASSERT_EQ (dialogs.overwriteQuestions.size(), 1u) << session.getStatusText();
    ASSERT_TRUE (session.getStatusText().contains ("job.velq")) << session.getStatusText();
    EXPECT_FALSE (session.hasUnsavedWork()) << session.getStatusText();

    const auto after = sectionsOf (job);
    ASSERT_EQ (after.exitCode, 0) << after.output;
    const auto afterLines = juce::StringArray::fromLines (after.output.trim());
    ASSERT_EQ (afterLines.size(), 2);
    EXPECT_EQ (afterLines[0], beforeLines[0]);
    EXPECT_NE (afterLines[1], beforeLines[1]);
    EXPECT_TRUE (afterLines[1].contains ("\"fr_tw\": \"" + formatDecimals (measuredAgain.delayMs, 4) + "\"")) << after.output;

    // Reports written after the load: the file's figures, marked as the file's.
    const auto mark = utf8 ("(불러온 세션 파일의 값)");
    dialogs.answer = temp.file ("report");
    session.doReport();
    const auto html = velq::test::runTool ({ "python3", "-c",
                                             "import sys\nfrom html.parser import HTMLParser\n"
                                             "class P(HTMLParser):\n"
                                             "    def __init__(s): super().__init__(); s.tag=None; s.out=[]\n"
                                             "    def handle_starttag(s, t, a): s.tag=t\n"
                                             "    def handle_data(s, d):\n"
                                             "        if s.tag in ('h2','th','td') and d.strip(): s.out.append(s.tag + ':' + d.strip())\n"
                                             "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); print('\\n'.join(p.out))\n",
                                             temp.file ("report.html").getFullPathName() });
    ASSERT_EQ (html.exitCode, 0) << html.output;
    for (const auto& line : { utf8 ("h2:왜율 ") + mark, utf8 ("h2:실내 음향 ") + mark, utf8 ("td:1.50% @ 24 Hz"), juce::String ("td:0.08 s") })
        EXPECT_TRUE (html.output.contains (line + "\n")) << line << "\n" << html.output;
    EXPECT_FALSE (html.output.contains ("Distortion Sweep")) << "no chart of a screen that holds none of it";

    session.doCsv();
    const auto csv = velq::test::runTool ({ "python3", "-c", velq::test::csvRead, temp.file ("report.csv").getFullPathName() });
    ASSERT_EQ (csv.exitCode, 0) << csv.output;
    EXPECT_TRUE (csv.output.contains ("[\"" + utf8 ("왜율 ") + mark + "\"], [\"" + utf8 ("측정 채널") + "\", \"Out: 3\"]")) << csv.output;

    session.doPdf();
    const auto pdf = velq::test::runTool ({ "pdftotext", "-layout", temp.file ("report.pdf").getFullPathName(), "-" });
    ASSERT_EQ (pdf.exitCode, 0) << pdf.output;
    for (const auto& text : { utf8 ("왜율 ") + mark, utf8 ("실내 음향 ") + mark, juce::String ("1.50% @ 24 Hz") })
        EXPECT_TRUE (pdf.output.contains (text)) << text << "\n" << pdf.output;
}

// A load keeps the loopback calibration that applies to the set-up in use (48 kHz, 512): a
// calibration the file made at 44.1 kHz does not replace this run's, and a channel measured
// after the load is corrected by the one in use. Where this run has none, the file's is taken
// (and used where it applies). The save writes back the file's calibration unless the one in use
// is for its own set-up.
TEST (SessionKeepsFile, ALoadKeepsTheCalibrationThatAppliesToTheSetUpInUse)
{
    using Latency = TimeAlignmentRecord::Latency;
    struct Case
    {
        const char* what;
        bool runCalibrated;
        double fileRate;            // the rate of the file's calibration
        bool inUseIsRuns;           // after the load
        Latency measuredAgain;      // the basis of a channel measured after the load
        bool savesFilesCalibration;
    };
    const Case cases[] = {
        { "the file's at 44.1 kHz, this run's at 48 kHz/512", true, 44100.0, true, Latency::loopback, true },
        { "both on this set-up", true, 48000.0, true, Latency::loopback, false },
        { "none in this run, the file's at 44.1 kHz", false, 44100.0, false, Latency::driver, true },
        { "none in this run, the file's on this set-up", false, 48000.0, false, Latency::loopback, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
        auto& sweep = panelOf<SweepPanel> (main, "sweep");
        SweepDriver::selectOutput (sweep, 0);
        SweepDriver::measure (sweep, rig, "fl_tw");
        auto record = main.collectSessionData();
        ASSERT_EQ (record.channels.size(), 1u);
        if (c.runCalibrated)
        {
            SweepDriver::calibrateLoopback (sweep, rig);
            ASSERT_TRUE (sweep.getLoopbackCalibration().appliesTo (setupNow (main))) << sweep.getStatusText();
        }
        const auto runs = sweep.getLoopbackCalibration();

        LoopbackCalibration fileCalibration { true, 9.5f, setupNow (main) };
        fileCalibration.setup.sampleRate = c.fileRate;
        record.loopback = fileCalibration;
        const auto file = temp.file ("other.velq");
        juce::String error;
        ASSERT_TRUE (Session::save (record, file, error)) << error;

        auto& session = panelOf<SessionPanel> (main, "session");
        velq::test::FakeFileDialogs dialogs;
        dialogs.install (session.getFileActions());
        dialogs.answer = file;
        session.doLoad();
        velq::test::finishFileJob (session);
        ASSERT_TRUE (session.getStatusText().startsWith (utf8 ("불러왔습니다: other.velq"))) << session.getStatusText();

        EXPECT_EQ (sweep.getLoopbackCalibration(), c.inUseIsRuns ? runs : fileCalibration);
        SweepDriver::selectOutput (sweep, 2);
        SweepDriver::measure (sweep, rig, "fr_tw");
        EXPECT_EQ (recordOf (sweep, "fr_tw").latency, c.measuredAgain) << sweep.getStatusText();
        EXPECT_EQ (main.collectSessionData().loopback, c.savesFilesCalibration ? fileCalibration : runs);
    }
}
