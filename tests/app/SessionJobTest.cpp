#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/NumberText.h"
#include "panels/timephase/SweepAnalysis.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "guide/AutoFlow.h"
#include "panels/verify/DistortionChart.h"
#include "panels/verify/DistortionPanel.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/panels/timephase/SweepPanelTestRig.h"
#include "tests/panels/timephase/XoverAlignDriver.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionDocumentCases.h"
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
/** The time-alignment table as the screen shows it, one row a line. */
juce::StringArray tableText (const std::vector<SweepResults::TableRow>& rows)
{
    juce::StringArray lines;
    for (const auto& r : rows)
        lines.add (juce::StringArray (r.name, r.delayText, r.vsRefText, r.snrText, r.polarityText).joinIntoString (" | "));
    return lines;
}
/** Saves or loads (doSave or doLoad) through the Save & Report screen as a user does, with
    dialogs answering the file. */
SessionPanel& throughScreen (MainComponent& main, velq::test::FakeFileDialogs& dialogs, const juce::File& file,
                             void (SessionPanel::*action)())
{
    auto& session = panelOf<SessionPanel> (main, "session");
    dialogs.install (session.getFileActions());
    dialogs.answer = file;
    (session.*action)();
    velq::test::finishFileJob (session);
    return session;
}
SessionPanel& loadThroughScreen (MainComponent& main, velq::test::FakeFileDialogs& dialogs, const juce::File& file)
{
    return throughScreen (main, dialogs, file, &SessionPanel::doLoad);
}
SessionPanel& saveThroughScreen (MainComponent& main, velq::test::FakeFileDialogs& dialogs, const juce::File& file)
{
    return throughScreen (main, dialogs, file, &SessionPanel::doSave);
}
} // namespace

// An installer's job on the Virtual Vehicle: time alignment of the default car,
// the session saved and loaded into a fresh program, and every report written.
TEST (SessionJobTest, TimeAlignmentOfTheDefaultCarIsSavedReloadedAndReported)
{
    TempFolder temp;
    MainComponent main;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    auto& sweep = panelOf<SweepPanel> (main, "sweep");
    auto& session = panelOf<SessionPanel> (main, "session");

    SweepDriver::calibrateLoopback (sweep, rig);
    ASSERT_TRUE (sweep.getLoopbackCalibration().calibrated);
    const auto scene = VirtualVehicle::Scene::defaultCar();
    for (const auto& sp : scene.speakers)
    {
        SweepDriver::selectOutput (sweep, sp.output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[sp.output]);
    }
    const auto measured = sweep.exportResults();
    ASSERT_EQ (measured.size(), scene.speakers.size()) << sweep.getStatusText();
    const auto rows = sweep.getTableRows();

    main.showPanel ("session");
    EXPECT_TRUE (session.getSummaryText().contains (utf8 ("측정된 채널: 8개"))) << session.getSummaryText();
    const auto title = utf8 ("쏘나타 DN8 튜닝");
    session.getTitleEditor().setText (title);
    session.getVehicleEditor().setText ("Sonata DN8");
    session.getEngineerEditor().setText ("Kim");
    session.getNotesEditor().setText (utf8 ("서브 위상 확인\n트위터 레벨 -2 dB"));
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());

    dialogs.answer = temp.file ("job");
    session.doSave();
    velq::test::finishFileJob (session);
    const auto sessionFile = temp.file ("job.velq");
    ASSERT_TRUE (sessionFile.existsAsFile()) << session.getStatusText();

    {
        MainComponent fresh;
        velq::test::FakeFileDialogs openDialog;
        auto& freshSession = loadThroughScreen (fresh, openDialog, sessionFile);
        EXPECT_TRUE (freshSession.getStatusText().startsWith (utf8 ("불러왔습니다: job.velq   측정 채널 8개"))) << freshSession.getStatusText();
        EXPECT_EQ (freshSession.getTitleEditor().getText(), title);

        auto& freshSweep = panelOf<SweepPanel> (fresh, "sweep");
        const auto loaded = freshSweep.exportResults();
        ASSERT_EQ (loaded.size(), measured.size());
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_TRUE (Session::sameRecord (loaded[i], measured[i])) << measured[i].id;
        EXPECT_EQ (tableText (freshSweep.getTableRows()), tableText (rows));
    }

    // PDF: a summary page and one page with the two time-alignment charts.
    dialogs.answer = temp.file ("report");
    session.doPdf();
    const auto pdf = temp.file ("report.pdf");
    ASSERT_TRUE (pdf.existsAsFile()) << session.getStatusText();
    EXPECT_TRUE (session.getStatusText().contains (utf8 ("(2페이지)"))) << session.getStatusText();
    const auto check = velq::test::runTool ({ "qpdf", "--check", pdf.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_EQ (velq::test::runTool ({ "qpdf", "--show-npages", pdf.getFullPathName() }).output.trim(), "2");
    const auto text = velq::test::runTool ({ "pdftotext", "-layout", pdf.getFullPathName(), "-" }).output;
    EXPECT_TRUE (text.contains (title)) << text;
    for (const auto& c : measured)
    {
        EXPECT_TRUE (text.contains (c.name)) << c.name;
        EXPECT_TRUE (text.contains (formatDecimals (c.delayMs, 2) + " ms")) << c.name << " " << c.delayMs;
    }
    EXPECT_TRUE (text.contains ("Time Alignment"));
    EXPECT_TRUE (text.contains ("Crossover Align"));

    session.doReport();
    const auto html = temp.file ("report.html");
    const auto htmlRun = velq::test::runTool ({ "python3", "-c", velq::test::htmlCheck, html.getFullPathName() });
    ASSERT_EQ (htmlRun.exitCode, 0) << htmlRun.output;
    EXPECT_TRUE (htmlRun.output.startsWith ("bad:\nimg:Time Alignment:1230:700\nimg:Crossover Align:1230:700\ntitle:" + title + "\n"))
        << htmlRun.output;

    session.doCsv();
    const auto csv = temp.file ("report.csv");
    const auto csvRun = velq::test::runTool ({ "python3", "-c", velq::test::csvRead, csv.getFullPathName() });
    ASSERT_EQ (csvRun.exitCode, 0) << csvRun.output;
    const auto table = juce::JSON::parse (csvRun.output);
    ASSERT_EQ (table.size(), (int) measured.size() + 1) << csvRun.output;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        EXPECT_EQ (table[(int) i + 1][0].toString(), measured[i].name);
        EXPECT_EQ (table[(int) i + 1][1].toString(), formatDecimals (measured[i].delayMs, 2));
    }

    ASSERT_EQ (dialogs.started.size(), 2u) << "the PDF and the HTML report are opened";
    EXPECT_EQ (dialogs.started[0], juce::StringArray ("xdg-open", pdf.getFullPathName()));
    EXPECT_EQ (dialogs.started[1], juce::StringArray ("xdg-open", html.getFullPathName()));
}

// Channels of a session that cannot be used are left out, and the status says why for each:
// curves that are empty, curve text that is not Base64 (as for a second record of a channel).
TEST (SessionJobTest, EachChannelLeftOutOfALoadIsNamedWithItsReason)
{
    TempFolder temp;
    const auto curve = Session::floatsToBase64 (std::vector<float> (513, -3.0f)).toStdString();
    const auto channel = [] (const char* id, const char* name, const std::string& mag, const std::string& phase)
    {
        return std::string ("{\"id\": \"") + id + "\", \"name\": \"" + name + "\", \"sampleRate\": 48000, \"delayMs\": 2.5, "
             + "\"magDb\": \"" + mag + "\", \"phaseDeg\": \"" + phase + "\"}";
    };
    const auto document = "{\"format\": 1, \"channels\": [" + channel ("fl_tw", "FL Tweeter", curve, curve) + ", "
                        + channel ("sub_c", "Sub Center", "", "") + ", " + channel ("fr_tw", "FR Tweeter", "not base64!", curve) + ", "
                        + channel ("fl_mw", "FL Midwoofer", curve, "AAA") + ", " + channel ("fl_tw", "FL Tweeter again", curve, curve)
                        + "]}";
    const auto file = temp.file ("hostile.velq");
    ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));

    MainComponent main;
    velq::test::FakeFileDialogs dialogs;
    auto& session = loadThroughScreen (main, dialogs, file);

    const auto status = session.getStatusText();
    EXPECT_TRUE (status.startsWith (utf8 ("불러왔습니다: hostile.velq   측정 채널 1개"))) << status;
    EXPECT_TRUE (status.contains (utf8 ("파일의 채널 5개 가운데 4개는 쓸 수 없어 불러오지 않았습니다."))) << status;
    for (const auto* reason : { "\"FR Tweeter\" channels[2].magDb: Base64 형식이 아닙니다",
                                "\"FL Midwoofer\" channels[3].phaseDeg: Base64 형식이 아닙니다",
                                "\"FL Tweeter again\" channels[4]: 같은 채널(id \"fl_tw\")의 기록이 앞에 있습니다",
                                "sub_c 기록 제외: 크기와 위상 곡선이 비어 있습니다" })
        EXPECT_TRUE (status.contains (utf8 (reason))) << reason << "\n" << status;

    const auto loaded = panelOf<SweepPanel> (main, "sweep").exportResults();
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0].id, "fl_tw");
    EXPECT_EQ (panelOf<SweepPanel> (main, "sweep").getTableRows().size(), 1u) << "a channel left out is not listed either";
}

// A session of 80,000 channels without curves: every screen that lists what was left out
// gives the count and the first five, and the program keeps no result for any of them.
TEST (SessionJobTest, ASessionOfManyUnusableChannelsIsSummedUpOnEveryScreen)
{
    TempFolder temp;
    std::string document = "{\"format\": 1, \"channels\": [";
    for (int i = 0; i < 80000; ++i)
        document += (i == 0 ? "" : ",\n") + std::string ("{\"id\": \"ch") + std::to_string (i) + "\", \"delayMs\": 0}";
    document += "]}";
    const auto file = temp.file ("many.velq");
    ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));

    MainComponent main;
    velq::test::FakeFileDialogs dialogs;
    auto& session = loadThroughScreen (main, dialogs, file);

    const auto summary = utf8 ("Skipped ch0: its magnitude and phase curves are empty; "
                               "Skipped ch1: its magnitude and phase curves are empty; "
                               "Skipped ch2: its magnitude and phase curves are empty; "
                               "Skipped ch3: its magnitude and phase curves are empty; "
                               "Skipped ch4: its magnitude and phase curves are empty; … and 79995 more (80000 in all)");
    // The Save & Report screen's messages are Korean: its note is too, every word of it.
    const auto koreanSummary = utf8 ("ch0 기록 제외: 크기와 위상 곡선이 비어 있습니다; "
                                     "ch1 기록 제외: 크기와 위상 곡선이 비어 있습니다; "
                                     "ch2 기록 제외: 크기와 위상 곡선이 비어 있습니다; "
                                     "ch3 기록 제외: 크기와 위상 곡선이 비어 있습니다; "
                                     "ch4 기록 제외: 크기와 위상 곡선이 비어 있습니다; … 외 79995건 (모두 80000건)");
    auto& sweep = panelOf<SweepPanel> (main, "sweep");
    struct Screen { const char* name; juce::String status; juce::String note; };
    const Screen screens[] = {
        { "Save & Report", session.getStatusText(), koreanSummary },
        { "Time Alignment", sweep.getStatusText(), summary },
        { "Waterfall", panelOf<WaterfallPanel> (main, "waterfall").getStatusText(), summary },
        { "EQ proposal", panelOf<EQRecommendPanel> (main, "eq_recommend").getStatusText(), summary },
    };
    for (const auto& screen : screens)
    {
        SCOPED_TRACE (screen.name);
        EXPECT_TRUE (screen.status.contains (screen.note)) << screen.status.substring (0, 3000);
        EXPECT_LT (screen.status.length(), 2000) << "one line per record";
    }
    for (const auto* english : { "Skipped", "more (", "in all" })
        EXPECT_FALSE (session.getStatusText().contains (english)) << english;
    EXPECT_TRUE (session.getStatusText().contains (utf8 ("파일의 채널 80000개 가운데 80000개는 쓸 수 없어"))) << session.getStatusText();
    // Where the line is narrow, the count leads.
    for (const auto& status : { screens[2].status, screens[3].status })
        EXPECT_TRUE (status.startsWith ("No record of the loaded session could be used (80000 skipped): Skipped ch0: ")) << status;
    EXPECT_TRUE (sweep.getResults().results().empty());
    EXPECT_TRUE (sweep.exportResults().empty());

    // Records the file reader itself leaves out: counted on the Save & Report screen, the first five named.
    std::string broken = "{\"format\": 1, \"channels\": [";
    for (int i = 0; i < 100000; ++i)
        broken += (i == 0 ? "" : ",\n") + std::string ("{\"sampleRate\": 0}");
    broken += "]}";
    const auto brokenFile = temp.file ("broken.velq");
    ASSERT_TRUE (brokenFile.replaceWithData (broken.data(), broken.size()));
    const auto status = loadThroughScreen (main, dialogs, brokenFile).getStatusText();
    EXPECT_TRUE (status.contains (utf8 ("파일에서 읽을 수 없는 값 100000건은 빼고 불러왔습니다: channels[0].sampleRate: 0 Hz"))) << status;
    EXPECT_TRUE (status.contains (utf8 ("; channels[4].sampleRate: 0 Hz"))) << status;
    EXPECT_TRUE (status.contains (utf8 ("범위를 벗어납니다; … 외 99995건"))) << status;
    EXPECT_FALSE (status.contains ("channels[5]")) << status;
    EXPECT_LT (status.length(), 2000);
}

// A record under the loopback calibration's own id, with a delay no measurement gives, is
// left out with its reason: it neither becomes the reference nor moves the advice.
TEST (SessionJobTest, ALoopbackRecordInASessionIsLeftOutWithItsReason)
{
    MainComponent main;
    velq::test::FakeFileDialogs dialogs;
    auto& session = loadThroughScreen (main, dialogs, velq::test::loadCaseFile ("loopback_record"));

    const auto status = session.getStatusText();
    EXPECT_TRUE (status.contains (utf8 ("파일의 채널 2개 가운데 1개는 쓸 수 없어 불러오지 않았습니다."))) << status;
    EXPECT_TRUE (status.contains (utf8 ("__loopback_cal__ 기록 제외: 루프백 보정에 쓰는 내부 id라 채널이 아닙니다"))) << status;
    EXPECT_FALSE (status.contains ("Skipped")) << status;

    auto& sweep = panelOf<SweepPanel> (main, "sweep");
    EXPECT_EQ (sweep.getStatusText(), "Skipped __loopback_cal__: the loopback calibration's own id is not a channel");
    EXPECT_EQ (tableText (sweep.getTableRows()), juce::StringArray ({ juce::String ("FL Tweeter | 1.25ms | Ref | 42.5 | ")
                                                                       + utf8 ("정상") }));
    EXPECT_EQ (sweep.getResults().results().count (loopbackChannelId), 0u);
    EXPECT_FALSE (sweep.getAdviceText().contains ("DSP delay")) << sweep.getAdviceText();
}

TEST (SessionJobTest, ChartsAreRenderedOnlyForWhatWasMeasuredAndScreensKeepTheirPlace)
{
    MainComponent main;
    EXPECT_TRUE (main.reportCharts().empty());
    EXPECT_TRUE (main.collectSessionData().channels.empty());

    main.showPanel ("sweep");
    auto* sweep = main.findPanel ("sweep");
    const auto bounds = sweep->getBounds();
    const auto shot = main.snapshotPanel ("sweep", 1230, 700, { "Calibrate Loopback", "No such button" });
    EXPECT_EQ (shot.image.getWidth(), 1230);
    EXPECT_EQ (shot.image.getHeight(), 700);
    EXPECT_EQ (shot.areas.size(), 1u);
    EXPECT_TRUE (shot.areas.count ("Calibrate Loopback"));
    EXPECT_TRUE (sweep->isVisible());
    EXPECT_EQ (sweep->getBounds(), bounds);
    EXPECT_FALSE (main.snapshotPanel ("nowhere", 100, 100, {}).image.isValid());
    EXPECT_FALSE (main.snapshotPanel ("sweep", 0, 100, {}).image.isValid());

    // One record loaded: both time charts, in order.
    SweepResults::ExportRecord r;
    r.id = "fl_tw";
    r.name = "FL Tweeter";
    r.ir = { 0.0f, 1.0f, 0.0f };
    r.magDb.assign (513, 0.0f);
    r.phaseDeg.assign (513, 0.0f);
    Session::Data loaded;
    loaded.channels = { r };
    loaded.distortion.hasDistortion = true;
    EXPECT_TRUE (main.applyLoadedSession (loaded).isEmpty());
    const auto charts = main.reportCharts();
    ASSERT_EQ (charts.size(), 2u);
    EXPECT_EQ (charts[0].first, "Time Alignment");
    EXPECT_EQ (charts[1].first, "Crossover Align");
    EXPECT_EQ (panelOf<XoverAlignPanel> (main, "xoveralign").getMeasuredChannels().size(), 1u)
        << "the crossover chart shows the measurements even when its screen was never opened";
    const auto d = main.collectSessionData();
    EXPECT_EQ (d.channels.size(), 1u);
    // No screen draws it again (no chart above), but the record keeps it for saves and reports.
    EXPECT_TRUE (d.distortion.hasDistortion && d.distortion.fromFile) << "a loaded distortion block stays, marked as the file's";
    EXPECT_TRUE (d.title.isEmpty());
}

// A distortion sweep measured on the Virtual Vehicle goes into the session record
// and its chart into the report; nothing before it is measured.
TEST (SessionJobTest, DistortionSweepReachesTheRecordAndTheReport)
{
    MainComponent main;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    auto& distortion = panelOf<DistortionPanel> (main, "distortion");
    EXPECT_FALSE (main.collectSessionData().distortion.hasDistortion);

    juce::ComboBox* outputBox = nullptr;
    for (auto* child : distortion.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getItemText (0) == "Out: All")
            outputBox = box;
    ASSERT_NE (outputBox, nullptr);

    main.showPanel ("distortion");
    distortion.startSweep();
    // The output cannot change under a sweep that is playing.
    EXPECT_TRUE (distortion.isMeasuring());
    EXPECT_FALSE (outputBox->isEnabled());
    const int maxBlocks = (int) std::ceil (8.0 * rig.sampleRate() / rig.blockSize());
    for (int i = 0; i < maxBlocks && distortion.isMeasuring(); ++i)
    {
        rig.renderBlocks (1);
        velq::test::runPendingMessages();
    }
    velq::test::runPendingMessages();
    const auto& result = distortion.getResult();
    ASSERT_TRUE (result.ok);

    const auto d = main.collectSessionData();
    EXPECT_TRUE (d.distortion.hasDistortion);
    EXPECT_TRUE (outputBox->isEnabled());
    EXPECT_EQ (d.distortion.distortionChannel, outputBox->getText());
    EXPECT_TRUE (d.distortion.distortionChannel.startsWith ("Out: "));
    EXPECT_EQ (d.distortion.distortionFreqs, result.freqs);
    EXPECT_EQ (d.distortion.thdPct, result.thdPct);
    EXPECT_EQ (d.distortion.rubBuzzPct, result.rubBuzzPct);
    EXPECT_EQ (d.distortion.worstThdPct, result.worstThdPct);
    EXPECT_EQ (d.distortion.noiseFloorPct, result.noiseFloorPct);

    // The record names the output the sweep was played on, whatever is chosen after it.
    const auto swept = outputBox->getText();
    const int other = outputBox->getSelectedId() == 3 ? 4 : 3;
    outputBox->setSelectedId (other, juce::sendNotificationSync);
    EXPECT_EQ (main.collectSessionData().distortion.distortionChannel, swept);

    const auto charts = main.reportCharts();
    ASSERT_EQ (charts.size(), 1u);
    EXPECT_EQ (charts[0].first, "Distortion Sweep");
    EXPECT_EQ (charts[0].second.getWidth(), 1230);
}

// A normal tweeter's distortion sweep (Out 1, the default car's FL tweeter, 2 s at -12 dBFS) is
// judged on the points its summary judges, everywhere: the noise floor is read there, so the
// screen, AUTO's unit check, the HTML and the PDF give a verdict; the CSV marks each point the
// screen leaves out, with the screen's reason.
TEST (SessionJobTest, ATweetersDistortionIsJudgedOnThePointsItsSummaryReads)
{
    TempFolder temp;
    MainComponent main;
    VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
    auto& distortion = panelOf<DistortionPanel> (main, "distortion");
    for (auto* child : distortion.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getItemText (0) == "Out: All")
            box->setSelectedId (2, juce::sendNotificationSync);   // "Out: 1"

    main.showPanel ("distortion");
    distortion.startSweep();
    const int maxBlocks = (int) std::ceil (8.0 * rig.sampleRate() / rig.blockSize());
    for (int i = 0; i < maxBlocks && distortion.isMeasuring(); ++i)
    {
        rig.renderBlocks (1);
        velq::test::runPendingMessages();
    }
    velq::test::runPendingMessages();
    const auto r = distortion.getResult();
    ASSERT_TRUE (r.ok) << distortion.getStatusText();
    ASSERT_EQ (distortion.getResultOutputText(), "Out: 1");

    // Below its band the tweeter's fundamental is weak: those points are drawn apart, and the
    // floor is no mean over them. Above it, what is judged stands clear of the floor.
    std::vector<float> judged;
    size_t excluded = 0;
    for (size_t i = 0; i < r.freqs.size(); ++i)
        if (distortionPointJudged (r.pointUse, i))
            judged.push_back (r.thdPct[i]);
        else
            ++excluded;
    ASSERT_GT (excluded, 0u);
    ASSERT_GE (judged.size(), 5u);
    std::sort (judged.begin(), judged.end());
    EXPECT_GT (judged[judged.size() / 2], r.noiseFloorPct) << "the judged THD stands over the floor";
    EXPECT_GE (r.worstThdPct, 2.0f * r.noiseFloorPct) << distortion.getStatusText();
    EXPECT_TRUE (distortion.getStatusText().contains (utf8 ("측정 노이즈 플로어 ") + formatDecimals (r.noiseFloorPct, 3) + "%"))
        << distortion.getStatusText();

    // AUTO step 9 gives the tweeter a verdict.
    AutoFlow::Snapshot snapshot;
    snapshot.session = main.collectSessionData();
    const auto verdict = AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::findStep ("unitcheck")], snapshot);
    EXPECT_EQ (verdict.state, AutoFlow::Verdict::pass) << verdict.headline;
    EXPECT_FALSE (verdict.headline.contains (utf8 ("측정 한계"))) << verdict.headline;

    main.showPanel ("session");
    auto& session = panelOf<SessionPanel> (main, "session");
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    dialogs.answer = temp.file ("tweeter");

    // CSV: one row a point, the excluded ones marked with the chart's reason, the judged ones not.
    session.doCsv();
    const auto csvRun = velq::test::runTool ({ "python3", "-c", velq::test::csvRead, temp.file ("tweeter.csv").getFullPathName() });
    ASSERT_EQ (csvRun.exitCode, 0) << csvRun.output;
    const auto table = juce::JSON::parse (csvRun.output);
    int header = -1;
    for (int i = 0; i < table.size() && header < 0; ++i)
        if (table[i].size() > 0 && table[i][0].toString() == utf8 ("주파수(Hz)"))
            header = i;
    ASSERT_GE (header, 0) << csvRun.output;
    ASSERT_EQ (table[header].size(), 4) << csvRun.output;
    ASSERT_GE (table.size(), header + 1 + (int) r.freqs.size());
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        const auto& row = table[header + 1 + (int) i];
        ASSERT_EQ (row.size(), 4) << i;
        EXPECT_EQ (row[0].toString().getIntValue(), (int) r.freqs[i]);
        const auto expected = distortionPointJudged (r.pointUse, i) ? juce::String() : DistortionChart::exclusionText (r.pointUse[i]);
        EXPECT_EQ (row[3].toString(), expected) << r.freqs[i] << " Hz";
    }

    // HTML and PDF print the worst THD and the floor it is judged against, as the screen does.
    session.doReport();
    const auto cells = velq::test::runTool ({ "python3", "-c", velq::test::htmlCells, temp.file ("tweeter.html").getFullPathName() });
    ASSERT_EQ (cells.exitCode, 0) << cells.output;
    EXPECT_TRUE (cells.output.contains ("td:" + formatDecimals (r.worstThdPct, 2) + "% @ ")) << cells.output;
    EXPECT_TRUE (cells.output.contains ("td:" + formatDecimals (r.noiseFloorPct, 3) + utf8 ("% (노이즈 플로어)"))) << cells.output;
    session.doPdf();
    const auto text = velq::test::runTool ({ "pdftotext", "-layout", temp.file ("tweeter.pdf").getFullPathName(), "-" }).output;
    EXPECT_TRUE (text.contains (formatDecimals (r.noiseFloorPct, 3) + utf8 ("% (노이즈 플로어)"))) << text;
}

// A session saved after a loopback calibration, loaded into a program started afresh: the
// channels it holds are on again (their rows back on Time Alignment), the calibration is back,
// and a channel measured again reads as before, beside the loaded rows on the same basis. A
// file without the timing basis (an older one) loads as before, and the channel measured again
// on the driver's latency is marked, with its advice saying so.
TEST (SessionJobTest, ALoadedSessionKeepsItsTimingBasisAndItsChannels)
{
    TempFolder temp;
    const auto sessionFile = temp.file ("basis.velq");
    const std::pair<int, const char*> measured[] = { { 0, "fl_tw" }, { 2, "fr_tw" }, { 5, "sub_c" } };
    std::vector<SweepResults::TableRow> rows;
    juce::String advice;
    float flTweeterMs = 0.0f;
    {
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
        auto& sweep = panelOf<SweepPanel> (main, "sweep");
        SweepDriver::calibrateLoopback (sweep, rig);
        ASSERT_TRUE (sweep.getLoopbackCalibration().calibrated) << sweep.getStatusText();
        for (const auto& [output, id] : measured)
        {
            SweepDriver::selectOutput (sweep, output);
            SweepDriver::measure (sweep, rig, id);
        }
        ASSERT_EQ (sweep.getResults().results().size(), 3u) << sweep.getStatusText();
        rows = sweep.getTableRows();
        advice = sweep.getAdviceText();
        flTweeterMs = sweep.getResults().results().at ("fl_tw").delayMs;

        velq::test::FakeFileDialogs dialogs;
        const auto& session = saveThroughScreen (main, dialogs, sessionFile);
        ASSERT_TRUE (sessionFile.existsAsFile()) << session.getStatusText();
    }
    // A copy of the saved file that Python's json module rewrote with the given lines (d: the
    // document); what they print is returned.
    const auto rewritten = [&sessionFile] (const char* lines, const juce::File& copy)
    {
        const auto run = velq::test::runTool ({ "python3", "-c",
                                                juce::String ("import json,sys\n"
                                                              "d=json.load(open(sys.argv[1],encoding='utf-8'))\n")
                                                    + lines + "json.dump(d,open(sys.argv[2],'w',encoding='utf-8'))\n",
                                                sessionFile.getFullPathName(), copy.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output.trim();
    };
    const auto olderFile = temp.file ("older.velq");
    EXPECT_EQ (rewritten ("print(d['loopback']['device'],[c['timingBasis'] for c in d['channels']])\n"
                          "d.pop('loopback')\n"
                          "for c in d['channels']: c.pop('timingBasis')\n",
                          olderFile),
               "Virtual Vehicle ['loopback', 'loopback', 'loopback']");
    // A file from before the calibration kept the rest of its set-up: device and rate only.
    const auto deviceAndRateOnly = temp.file ("device-and-rate.velq");
    EXPECT_EQ (rewritten ("l=d['loopback']\n"
                          "print(l['bufferSize'],l['inputLatency'],l['outputLatency'])\n"
                          "for k in ('bufferSize','inputLatency','outputLatency'): l.pop(k)\n",
                          deviceAndRateOnly),
               "512 512 512");

    const juce::String recalibrate = " (using driver latency) -- calibrate again";
    struct Case
    {
        const char* what;
        juce::File file;
        int blockSize;
        bool basisKept;         // the calibration applies, and the channel measured again shares its basis
        juce::String loopback;  // the loopback label
        const char* note;       // the advice's note on the channel measured again, where it is marked
    };
    const Case cases[] = {
        { "the file as saved", sessionFile, 512, true, {}, nullptr },
        { "an older file", olderFile, 512, false, "Loopback: not calibrated (using driver latency)",
          "* measured beside rows whose session file kept no timing basis (measure those again): FL Tweeter" },
        { "the file on a larger buffer", sessionFile, 1024, false,
          "Loopback: calibration at a 512-sample buffer not used at 1024 samples" + recalibrate,
          "* without the loopback calibration (measure again): FL Tweeter" },
        { "a file that kept only the device and rate", deviceAndRateOnly, 512, false,
          "Loopback: calibration kept without its buffer size and reported latency not used" + recalibrate,
          "* without the loopback calibration (measure again): FL Tweeter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MainComponent fresh;
        VirtualVehicleRig::Options options;
        options.blockSize = c.blockSize;
        VirtualVehicleRig rig (fresh.getAudioEngine().getDeviceManager(), VirtualVehicle::Scene::defaultCar(), options);
        velq::test::FakeFileDialogs dialogs;
        loadThroughScreen (fresh, dialogs, c.file);

        auto& channels = panelOf<ChannelsPanel> (fresh, "channels");
        EXPECT_EQ (channels.getCounterLabel().getText(), "Active: 3 / 19");
        auto& sweep = panelOf<SweepPanel> (fresh, "sweep");
        for (const auto& [output, id] : measured)
            EXPECT_TRUE (sweep.getRowStatusText (id).startsWith (formatDecimals (sweep.getResults().results().at (id).delayMs, 2) + "ms"))
                << id << ": " << sweep.getRowStatusText (id);
        EXPECT_EQ (tableText (sweep.getTableRows()), tableText (rows));
        EXPECT_EQ (sweep.getAdviceText(), advice);
        EXPECT_EQ (sweep.getLoopbackText().contains ("(calibrated)"), c.basisKept) << sweep.getLoopbackText();
        if (c.loopback.isNotEmpty())
        {
            EXPECT_EQ (sweep.getLoopbackText(), c.loopback);
        }

        SweepDriver::selectOutput (sweep, 0);
        SweepDriver::measure (sweep, rig, "fl_tw");
        const auto& again = sweep.getResults().results().at ("fl_tw");
        const auto flRow = std::find_if (sweep.getTableRows().begin(), sweep.getTableRows().end(),
                                         [] (const auto& r) { return r.id == "fl_tw"; });
        ASSERT_NE (flRow, sweep.getTableRows().end());
        if (c.basisKept)
        {
            EXPECT_NEAR (again.delayMs, flTweeterMs, 0.02f);
            EXPECT_FALSE (flRow->delayText.contains ("*")) << flRow->delayText;
            EXPECT_FALSE (sweep.getAdviceText().contains ("*")) << sweep.getAdviceText();
        }
        else
        {
            // The driver leaves out the device's 37 samples of converter latency.
            EXPECT_NEAR (again.delayMs - flTweeterMs, 37.0f * 1000.0f / (float) rig.sampleRate(), 0.02f);
            EXPECT_TRUE (flRow->delayText.endsWith ("*")) << flRow->delayText;
            // Marked, and given no delay to enter.
            EXPECT_TRUE (sweep.getAdviceText().contains ("FL Tweeter: no delay to enter (* another timing basis)\n"))
                << sweep.getAdviceText();
            EXPECT_FALSE (sweep.getAdviceText().contains ("FL Tweeter: add")) << sweep.getAdviceText();
            EXPECT_TRUE (sweep.getAdviceText().contains (c.note)) << sweep.getAdviceText();
            // Beside a calibration it does not use, the status says what the delay is taken on.
            EXPECT_EQ (sweep.getStatusText().endsWith ("ms, driver latency)"), c.loopback.contains ("not used"))
                << sweep.getStatusText();
        }
    }
}

namespace
{
/** The set-up the Virtual Vehicle runs on in the shell now. */
DeviceSetup setupNow (MainComponent& main)
{
    auto* device = main.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    return device != nullptr ? setupOf (*device) : DeviceSetup {};
}

/** Calibrates the loopback, then measures the speakers on Out 1 and Out 3 on the time-alignment screen. */
void calibrateAndMeasureTweeters (SweepPanel& sweep, VirtualVehicleRig& rig)
{
    SweepDriver::calibrateLoopback (sweep, rig);
    for (const int output : { 0, 2 })
    {
        SweepDriver::selectOutput (sweep, output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
    }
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
        calibrateAndMeasureTweeters (sweep, rig);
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
    velq::test::FakeFileDialogs dialogs;
    auto& session = loadThroughScreen (main, dialogs, job);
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
    const auto html = velq::test::runTool ({ "python3", "-c", velq::test::htmlCells, temp.file ("report.html").getFullPathName() });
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
// (and used where it applies). The save writes the calibration the saved delays were measured
// on: a channel measured after the load on this run's calibration saves this run's.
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
        { "the file's at 44.1 kHz, this run's at 48 kHz/512", true, 44100.0, true, Latency::loopback, false },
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

        velq::test::FakeFileDialogs dialogs;
        auto& session = loadThroughScreen (main, dialogs, file);
        ASSERT_TRUE (session.getStatusText().startsWith (utf8 ("불러왔습니다: other.velq"))) << session.getStatusText();

        EXPECT_EQ (sweep.getLoopbackCalibration(), c.inUseIsRuns ? runs : fileCalibration);
        SweepDriver::selectOutput (sweep, 2);
        SweepDriver::measure (sweep, rig, "fr_tw");
        EXPECT_EQ (recordOf (sweep, "fr_tw").latency, c.measuredAgain) << sweep.getStatusText();
        EXPECT_EQ (main.collectSessionData().loopback, c.savesFilesCalibration ? fileCalibration : runs);
    }
}

// A file calibrated on a 512-sample buffer, loaded where the buffer is 256: the installer
// calibrates again and measures every channel again. The save writes the calibration those
// delays were measured on (python3's json reads its buffer and figure), and a reload on this
// set-up uses it.
TEST (SessionKeepsFile, ASaveWritesTheCalibrationTheSavedDelaysWereMeasuredOn)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    LoopbackCalibration filesCalibration;
    {
        MainComponent first;
        VirtualVehicleRig rig (first.getAudioEngine().getDeviceManager());
        auto& sweep = panelOf<SweepPanel> (first, "sweep");
        calibrateAndMeasureTweeters (sweep, rig);
        auto record = first.collectSessionData();
        filesCalibration = record.loopback;
        ASSERT_EQ (filesCalibration.setup.bufferSize, 512);
        juce::String error;
        ASSERT_TRUE (Session::save (record, job, error)) << error;
    }

    VirtualVehicleRig::Options at256;
    at256.blockSize = 256;
    LoopbackCalibration runs;
    {
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager(), VirtualVehicle::Scene::defaultCar(), at256);
        velq::test::FakeFileDialogs dialogs;
        auto& session = loadThroughScreen (main, dialogs, job);
        ASSERT_TRUE (session.getStatusText().startsWith (utf8 ("불러왔습니다: job.velq"))) << session.getStatusText();
        auto& sweep = panelOf<SweepPanel> (main, "sweep");
        ASSERT_FALSE (sweep.getLoopbackCalibration().appliesTo (setupNow (main))) << "the file's is for a 512-sample buffer";

        calibrateAndMeasureTweeters (sweep, rig);
        runs = sweep.getLoopbackCalibration();
        ASSERT_TRUE (runs.appliesTo (setupNow (main))) << sweep.getStatusText();
        ASSERT_EQ (runs.setup.bufferSize, 256);
        ASSERT_NE (runs.ms, filesCalibration.ms);
        for (const int output : { 0, 2 })
            ASSERT_EQ (recordOf (sweep, SweepDriver::channelOfOutput[output]).latency, TimeAlignmentRecord::Latency::loopback);
        dialogs.answer = job;
        session.doSave();
        velq::test::finishFileJob (session);
        ASSERT_TRUE (session.getStatusText().contains ("job.velq")) << session.getStatusText();
        EXPECT_FALSE (session.hasUnsavedWork()) << session.getStatusText();
    }

    const auto read = velq::test::runTool ({ "python3", "-c",
                                             "import json,sys\n"
                                             "c=json.load(open(sys.argv[1],encoding='utf-8'))['loopback']\n"
                                             "print('%d %d %d %.6f' % (c['bufferSize'], c['inputLatency'], c['outputLatency'], c['ms']))\n",
                                             job.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto figures = juce::StringArray::fromTokens (read.output.trim(), " ", "");
    ASSERT_EQ (figures.size(), 4) << read.output;
    EXPECT_EQ (figures[0], "256") << read.output;
    EXPECT_EQ (figures[1], "256");
    EXPECT_EQ (figures[2], "256");
    EXPECT_NEAR (figures[3].getDoubleValue(), runs.ms, 1.0e-3) << read.output;

    // Loaded again on this set-up, the calibration is in use.
    MainComponent again;
    VirtualVehicleRig rig (again.getAudioEngine().getDeviceManager(), VirtualVehicle::Scene::defaultCar(), at256);
    velq::test::FakeFileDialogs dialogs;
    loadThroughScreen (again, dialogs, job);
    const auto reloaded = panelOf<SweepPanel> (again, "sweep").getLoopbackCalibration();
    EXPECT_TRUE (reloaded.appliesTo (setupNow (again)));
    EXPECT_NEAR (reloaded.ms, runs.ms, 1.0e-3);
}

namespace
{
using velq::test::alignPair;

/** On the default car after a loopback calibration: the FL Tweeter, FL Midwoofer, FR Midwoofer
    and Sub Center measured, Crossover Align shown and the sub pair aligned. */
XoverAlignPanel& measureFourAndAlignTheSub (MainComponent& main, VirtualVehicleRig& rig)
{
    auto& sweep = panelOf<SweepPanel> (main, "sweep");
    SweepDriver::calibrateLoopback (sweep, rig);
    for (const int output : { 0, 1, 3, 5 })
    {
        SweepDriver::selectOutput (sweep, output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
    }
    main.showPanel ("xoveralign");
    auto& screen = panelOf<XoverAlignPanel> (main, "xoveralign");
    alignPair (screen, "Sub Center", "FL Midwoofer");
    return screen;
}

/** The "크로스오버 정합" section of the HTML, CSV and PDF reports the screen writes now, each as
    its own reader gives it (html.parser, csv, pdftotext), from its heading to the next section. */
juce::StringArray adviceSections (SessionPanel& session, velq::test::FakeFileDialogs& dialogs, const juce::File& stem)
{
    dialogs.answer = stem;
    session.doReport();
    session.doCsv();
    session.doPdf();
    const auto read = [] (const juce::StringArray& tool)
    {
        const auto run = velq::test::runTool (tool);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output;
    };
    const auto html = read ({ "python3", "-c",
        "import sys\n"
        "from html.parser import HTMLParser\n"
        "class P(HTMLParser):\n"
        "    def __init__(s): super().__init__(convert_charrefs=True); s.cell=None; s.out=[]\n"
        "    def handle_starttag(s, tag, attrs):\n"
        "        if tag in ('h2','th','td','p'): s.cell=tag+':'\n"
        "    def handle_endtag(s, tag):\n"
        "        if tag in ('h2','th','td','p') and s.cell is not None: s.out.append(s.cell); s.cell=None\n"
        "    def handle_data(s, d):\n"
        "        if s.cell is not None: s.cell += d\n"
        "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read())\n"
        "at=p.out.index('h2:\\ud06c\\ub85c\\uc2a4\\uc624\\ubc84 \\uc815\\ud569')\n"
        "end=next((i for i in range(at+1,len(p.out)) if p.out[i].startswith('h2:')),len(p.out))\n"
        "print('\\n'.join(p.out[at:end]))\n",
        stem.withFileExtension ("html").getFullPathName() });
    const auto csv = read ({ "python3", "-c",
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
        "at=rows.index(['\\ud06c\\ub85c\\uc2a4\\uc624\\ubc84 \\uc815\\ud569'])\n"
        "end=next((i for i in range(at,len(rows)) if not rows[i]),len(rows))\n"
        "print('\\n'.join('|'.join(r) for r in rows[at:end]))\n",
        stem.withFileExtension ("csv").getFullPathName() });
    const auto pdfText = read ({ "pdftotext", "-layout", stem.withFileExtension ("pdf").getFullPathName(), "-" });
    auto pdfLines = juce::StringArray::fromLines (pdfText);
    const int at = pdfLines.indexOf (utf8 ("크로스오버 정합"), true);
    EXPECT_GE (at, 0) << pdfText;
    pdfLines.removeRange (0, std::max (0, at));
    // The section ends where the advice's last line does.
    const int last = pdfLines.indexOf (CrossoverAdvice::wiringText ({ { "fr_mw", "FR Midwoofer", true, 0.0f, {}, true, 0 } }), true);
    return { html, csv, pdfLines.joinIntoString ("\n", 0, last + 1) };
}
} // namespace

// Crossover Align's advice is part of the saved job: on the default car (the FR Midwoofer wired
// inverted) a sub pair and a tweeter pair are aligned and the job saved; loaded into a fresh
// program, the screen lists the same pairs and totals and the reports hold the same section.
// python3's json reads the pairs as the screen held them. Measuring the tweeter again after the
// load makes its pair stale; a save over the file keeps both pairs, and the sub pair still holds.
TEST (SessionKeepsFile, CrossoverAlignsAdviceComesBackWithItsTotalsAndReports)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    const auto stale = CrossoverAdvice::staleText();
    CrossoverAdvice advice;
    juce::String totals;
    juce::StringArray sections;
    {
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
        auto& screen = measureFourAndAlignTheSub (main, rig);
        alignPair (screen, "FL Midwoofer", "FL Tweeter");
        advice = screen.getAdvice();
        totals = screen.getTotalsText();
        ASSERT_EQ (advice.pairs().size(), 2u) << totals;
        ASSERT_FALSE (totals.contains (stale)) << totals;

        auto& session = panelOf<SessionPanel> (main, "session");
        velq::test::FakeFileDialogs dialogs;
        dialogs.install (session.getFileActions());
        sections = adviceSections (session, dialogs, temp.file ("before"));
        dialogs.answer = job;
        session.doSave();
        velq::test::finishFileJob (session);
        ASSERT_TRUE (job.existsAsFile()) << session.getStatusText();
        EXPECT_FALSE (session.hasUnsavedWork()) << session.getStatusText();

        // Advice given after the save is work a quit would lose.
        alignPair (screen, "Sub Center", "FR Midwoofer");
        EXPECT_EQ (session.unsavedWork().results, juce::StringArray (utf8 ("크로스오버 정합 권장")));
    }
    for (const auto& s : sections)
        ASSERT_TRUE (s.contains ("Sub Center + FL Midwoofer") && s.contains ("FL Midwoofer + FL Tweeter")) << s;

    const auto read = velq::test::runTool ({ "python3", "-c",
        "import json,re,sys\n"
        "for p in json.load(open(sys.argv[1],encoding='utf-8'))['crossoverAdvice']:\n"
        "    ok=all(re.fullmatch('[0-9a-f]{16}',p[k]) for k in ('aFingerprint','bFingerprint'))\n"
        "    print('%s|%s|%.4f|%s|%.4f|%.2f|%.2f|%s' % (p['aId'],p['bId'],p['offsetMs'],p['invertB'],p['gainDb'],p['bandLoHz'],p['bandHiHz'],ok))\n",
        job.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    juce::StringArray expected;
    for (const auto& p : advice.pairs())
        expected.add (p.aId + "|" + p.bId + "|" + formatDecimals (p.offsetMs, 4) + "|" + (p.invertB ? "True" : "False") + "|"
                      + formatDecimals (p.gainDb, 4) + "|" + formatDecimals (p.bandLo, 2) + "|" + formatDecimals (p.bandHi, 2) + "|True");
    EXPECT_EQ (juce::StringArray::fromLines (read.output.trim()), expected) << read.output;

    {
        // The FL Tweeter remounted 10 cm nearer since the job was saved.
        auto car = VirtualVehicle::Scene::defaultCar();
        car.speakers[0].distanceMetres -= 0.1;
        MainComponent fresh;
        VirtualVehicleRig rig (fresh.getAudioEngine().getDeviceManager(), car);
        velq::test::FakeFileDialogs dialogs;
        auto& session = loadThroughScreen (fresh, dialogs, job);
        ASSERT_TRUE (session.getStatusText().startsWith (utf8 ("불러왔습니다: job.velq   측정 채널 4개"))) << session.getStatusText();
        EXPECT_TRUE (session.getStatusText().contains (utf8 ("크로스오버 정합 권장을 적용했습니다"))) << session.getStatusText();
        auto& screen = panelOf<XoverAlignPanel> (fresh, "xoveralign");
        fresh.showPanel ("xoveralign");
        EXPECT_TRUE (screen.getAdvice() == advice);
        EXPECT_EQ (screen.getTotalsText(), totals);
        EXPECT_FALSE (session.hasUnsavedWork()) << session.getStatusText();
        const auto after = adviceSections (session, dialogs, temp.file ("after"));
        for (int i = 0; i < sections.size(); ++i)
            EXPECT_EQ (after[i], sections[i]) << i;

        // The tweeter measured again where it is now: its pair goes stale, the sub pair still holds.
        auto& sweep = panelOf<SweepPanel> (fresh, "sweep");
        SweepDriver::selectOutput (sweep, 0);
        SweepDriver::measure (sweep, rig, "fl_tw");
        fresh.showPanel ("xoveralign");
        EXPECT_TRUE (screen.getTotalsText().contains ("FL Midwoofer + FL Tweeter")) << screen.getTotalsText();
        EXPECT_TRUE (screen.getTotalsText().contains (stale)) << screen.getTotalsText();
        dialogs.answer = job;
        session.doSave();
        velq::test::finishFileJob (session);
        EXPECT_EQ (dialogs.overwriteQuestions.size(), 1u) << session.getStatusText();
    }

    MainComponent third;
    velq::test::FakeFileDialogs dialogs;
    loadThroughScreen (third, dialogs, job);
    auto& screen = panelOf<XoverAlignPanel> (third, "xoveralign");
    EXPECT_TRUE (screen.getAdvice() == advice) << "the save wrote what the screen held";
    const auto channels = XoverAlignment::adviceChannels (screen.getMeasuredChannels());
    ASSERT_EQ (channels.size(), 4u);
    EXPECT_TRUE (CrossoverAdvice::isCurrent (advice.pairs()[0], channels)) << "the sub pair still holds";
    EXPECT_FALSE (CrossoverAdvice::isCurrent (advice.pairs()[1], channels)) << "the tweeter was measured again";
    const auto lines = juce::StringArray::fromLines (screen.getTotalsText());
    const auto subLine = std::find_if (lines.begin(), lines.end(), [] (const juce::String& l) { return l.startsWith ("Sub Center + FL Midwoofer"); });
    ASSERT_NE (subLine, lines.end()) << screen.getTotalsText();
    EXPECT_FALSE (subLine->contains (stale)) << *subLine;
}

// A saved job whose FL Midwoofer record lost its delay (missing, null, a string, a list, an
// object): the load names the record and why, and leaves it out, so no row and no advice ever
// gives it 0 ms to dial in. The crossover pairs on it say that the job holds no measurement of
// the channel, not that it was measured again, on the screen and in the reports.
TEST (SessionKeepsFile, ARecordWhoseDelayIsNoNumberIsLeftOutAndNamed)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    {
        MainComponent main;
        VirtualVehicleRig rig (main.getAudioEngine().getDeviceManager());
        auto& screen = measureFourAndAlignTheSub (main, rig);
        alignPair (screen, "FR Midwoofer", "FL Tweeter");
        ASSERT_EQ (screen.getAdvice().pairs().size(), 2u) << screen.getTotalsText();
        velq::test::FakeFileDialogs dialogs;
        const auto& session = saveThroughScreen (main, dialogs, job);
        ASSERT_TRUE (job.existsAsFile()) << session.getStatusText();
    }

    const auto notHeld = utf8 ("(FL Midwoofer 의 측정 기록이 없음 — 측정한 뒤 다시 정합하세요; 합계에 넣지 않음)");
    const char* const damages[] = { "missing", "None", "'1.25'", "[1.25]", "{'ms': 1.25}" };
    for (const auto* damage : damages)
    {
        SCOPED_TRACE (damage);
        const auto damaged = temp.file ("damaged.velq");
        const auto edit = velq::test::runTool ({ "python3", "-c",
            "import json,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "i=[c['id'] for c in d['channels']].index('fl_mw')\n"
            "c=d['channels'][i]\n"
            "del c['delayMs']\n"
            "if sys.argv[3]!='missing': c['delayMs']=eval(sys.argv[3])\n"
            "json.dump(d,open(sys.argv[2],'w',encoding='utf-8'),ensure_ascii=False)\n"
            "print('\"%s\" channels[%d].delayMs' % (c['name'], i))\n",
            job.getFullPathName(), damaged.getFullPathName(), damage });
        ASSERT_EQ (edit.exitCode, 0) << edit.output;

        MainComponent fresh;
        velq::test::FakeFileDialogs dialogs;
        auto& session = loadThroughScreen (fresh, dialogs, damaged);
        const auto status = session.getStatusText();
        EXPECT_TRUE (status.startsWith (utf8 ("불러왔습니다: damaged.velq   측정 채널 3개"))) << status;
        EXPECT_TRUE (status.contains (edit.output.trim() + utf8 (": 숫자가 아닙니다"))) << status;

        auto& sweep = panelOf<SweepPanel> (fresh, "sweep");
        const auto records = sweep.exportResults();
        EXPECT_EQ (records.size(), 3u);
        for (const auto& r : records)
            EXPECT_NE (r.id, "fl_mw");
        EXPECT_FALSE (sweep.getAdviceText().contains ("FL Midwoofer")) << sweep.getAdviceText();

        fresh.showPanel ("xoveralign");
        const auto totals = panelOf<XoverAlignPanel> (fresh, "xoveralign").getTotalsText();
        EXPECT_TRUE (totals.contains (utf8 ("Sub Center + FL Midwoofer: ")) && totals.contains (notHeld)) << totals;
        EXPECT_FALSE (totals.contains (CrossoverAdvice::staleText())) << totals;
        // Read word by word: the PDF breaks a long line where it must.
        const auto words = [] (const juce::String& text)
        {
            auto list = juce::StringArray::fromTokens (text, false);
            list.removeEmptyStrings();
            return list.joinIntoString (" ");
        };
        for (const auto& section : adviceSections (session, dialogs, temp.file ("report")))
        {
            EXPECT_TRUE (words (section).contains (words (notHeld))) << section;
            EXPECT_FALSE (words (section).contains (words (CrossoverAdvice::staleText()))) << section;
        }
    }
}
