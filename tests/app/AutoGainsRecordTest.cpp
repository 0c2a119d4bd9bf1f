#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/NumberText.h"
#include "core/ReferenceLevels.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "tests/panels/timephase/XoverAlignDriver.h"
#include "session/SessionPanel.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

using velq::test::utf8;

namespace
{
/** The shell with AUTO's dialogs kept instead of opened: the last verdict and the end message. */
struct QuietAutoMain : MainComponent
{
    using MainComponent::MainComponent;

    void openAutoGuide (const AutoFlow::Step&, int, int, AutoFlow::Verdict verdict, bool, std::function<void()>,
                        std::function<void()>, std::function<void()>) override
    {
        lastVerdict = std::move (verdict);
    }
    void openAutoStepList (int, const std::vector<AutoFlow::Verdict::State>&, std::function<void (int)>) override {}
    void showAutoCompleted (const juce::String& message, bool) override { endMessage = message; }
    void askToGoToChannels() override {}

    AutoFlow::Verdict lastVerdict;
    juce::String endMessage;
};

/** The figure a level line gives: "DSP 게인 -0.9 dB" reads -0.9, "그대로 (기준)" 0, and a
    subwoofer's "다른 채널보다 +2.3 dB" 2.3. */
float figureOf (const juce::String& line)
{
    for (const auto* before : { "DSP 게인 ", "다른 채널보다 " })
        if (line.contains (utf8 (before)))
            return line.fromFirstOccurrenceOf (utf8 (before), false, false).getFloatValue();
    return 0.0f;
}

/** The rows under the CSV's AUTO level heading, as python3's csv reads them: name, gain
    column, text; none without the heading. */
std::vector<juce::StringArray> csvGainRows (const juce::File& file)
{
    const auto csv = velq::test::runTool ({ "python3", "-c", velq::test::csvRead, file.getFullPathName() });
    EXPECT_EQ (csv.exitCode, 0) << csv.output;
    const auto table = juce::JSON::parse (csv.output);
    std::vector<juce::StringArray> rows;
    int heading = -1;
    for (int r = 0; r < table.size(); ++r)
        if (table[r].size() == 1 && table[r][0].toString().startsWith (utf8 ("AUTO 레벨 게인")))
            heading = r;
    for (int r = heading + 2; heading >= 0 && r < table.size() && table[r].size() == 3; ++r)
        rows.push_back ({ table[r][0].toString(), table[r][1].toString(), table[r][2].toString() });
    EXPECT_GE (heading, 0) << csv.output;
    return rows;
}

/** The HTML report's AUTO level section as html.parser reads it, a "name : text" line per row. */
juce::StringArray htmlGainLines (const juce::File& file)
{
    const auto html = velq::test::runTool ({ "python3", "-c", velq::test::htmlCells, file.getFullPathName() });
    EXPECT_EQ (html.exitCode, 0) << html.output;
    const auto cells = juce::StringArray::fromLines (html.output);
    int at = -1;
    for (int i = 0; i < cells.size() && at < 0; ++i)
        at = cells[i].startsWith (utf8 ("h2:AUTO 레벨 게인 (DSP에 넣을 값)")) ? i : -1;
    EXPECT_GE (at, 0) << html.output;
    juce::StringArray lines;
    for (int i = at + 1; at >= 0 && i + 1 < cells.size() && cells[i].startsWith ("th:") && cells[i + 1].startsWith ("td:"); i += 2)
        lines.add (cells[i].fromFirstOccurrenceOf ("th:", false, false) + " : " + cells[i + 1].fromFirstOccurrenceOf ("td:", false, false));
    return lines;
}

/** A change made after AUTO told its trims, and whether they still stand after it. */
struct TrimsCase
{
    const char* what;
    std::function<void()> after;
    bool stand;
};

/** AUTO on the default car, with settings of its own so the user's are never read or changed. */
struct AutoGainsRecord : ::testing::Test
{
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    QuietAutoMain main { calibration };
    const VirtualVehicle::Scene scene = VirtualVehicle::Scene::defaultCar();
    VirtualVehicleRig rig { main.getAudioEngine().getDeviceManager(), scene };
    SweepPanel& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
};
} // namespace

// AUTO on the default car, every speaker measured: the level trims its level step tells are
// listed at its end, saved under "autoGains" (python3's json) and written in the CSV, the HTML
// report (html.parser) and the PDF (pdftotext), each line as the step gave it.
TEST_F (AutoGainsRecord, AutosLevelTrimsReachItsEndTheSessionAndTheReports)
{

    main.startAutoMode();
    SweepDriver::calibrateLoopback (sweep, rig);
    for (const auto& sp : scene.speakers)
    {
        SweepDriver::selectOutput (sweep, sp.output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[sp.output]);
    }
    ASSERT_EQ (sweep.exportResults().size(), scene.speakers.size());

    main.goToAutoStep (AutoFlow::findStep ("levelmatch"));
    main.advanceAutoStep();
    juce::StringArray told;   // "name : what to enter" as the level step said it
    for (const auto& line : main.lastVerdict.details)
        if (line.contains (utf8 ("DSP 게인 ")) || line.contains (utf8 ("그대로 (기준)")) || line.contains (utf8 ("다른 채널보다 ")))
            told.add (line);
    ASSERT_EQ (told.size(), (int) scene.speakers.size()) << main.lastVerdict.details.joinIntoString ("\n");

    main.goToAutoStep ((int) AutoFlow::steps().size());
    EXPECT_FALSE (main.isAutoMode());
    for (const auto& line : told)
        EXPECT_TRUE (main.endMessage.contains (line)) << line << "\n" << main.endMessage;

    auto& session = *dynamic_cast<SessionPanel*> (main.findPanel ("session"));
    EXPECT_TRUE (session.unsavedWork().results.contains (utf8 ("AUTO 레벨 게인")));
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    dialogs.answer = temp.file ("job");
    session.doSave();
    velq::test::finishFileJob (session);
    const auto json = velq::test::runTool ({ "python3", "-c",
                                             "import json,sys\n"
                                             "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                             "for r in d['autoGains']:\n"
                                             "    print('%s|%s|%.1f|%s' % (r['name'], 'gainDb' in r, r.get('gainDb', r.get('subwooferLevelDb')), r['allOutputs']))\n",
                                             temp.file ("job.velq").getFullPathName() });
    ASSERT_EQ (json.exitCode, 0) << json.output;
    const auto rows = juce::StringArray::fromLines (json.output.trim());
    ASSERT_EQ (rows.size(), told.size()) << json.output;
    for (int i = 0; i < told.size(); ++i)
    {
        const auto name = told[i].upToFirstOccurrenceOf (" : ", false, false);
        const bool gain = ! told[i].contains (utf8 ("다른 채널보다 "));
        EXPECT_EQ (rows[i], name + "|" + (gain ? "True" : "False") + "|" + formatDecimals (figureOf (told[i]), 1) + "|False");
    }

    dialogs.answer = temp.file ("report");
    session.doCsv();
    const auto csvRows = csvGainRows (temp.file ("report.csv"));
    ASSERT_EQ ((int) csvRows.size(), told.size());
    for (int i = 0; i < told.size(); ++i)
    {
        const auto& row = csvRows[(size_t) i];
        const bool gain = ! told[i].contains (utf8 ("다른 채널보다 "));
        EXPECT_EQ (row[0] + " : " + row[2], told[i]);
        EXPECT_EQ (row[1], gain ? formatDecimals (figureOf (told[i]), 1) : juce::String());
    }

    session.doReport();
    EXPECT_EQ (htmlGainLines (temp.file ("report.html")), told);

    session.doPdf();
    const auto pdf = velq::test::runTool ({ "pdftotext", "-raw", temp.file ("report.pdf").getFullPathName(), "-" });
    ASSERT_EQ (pdf.exitCode, 0) << pdf.output;
    EXPECT_TRUE (pdf.output.contains (utf8 ("AUTO 레벨 게인 (DSP에 넣을 값)"))) << pdf.output;
    for (const auto& line : told)
        for (const auto& part : { line.upToFirstOccurrenceOf (" : ", false, false), line.fromFirstOccurrenceOf (" : ", false, false) })
            EXPECT_TRUE (pdf.output.contains (part)) << part << "\n" << pdf.output;
}

// The centre measured on "Out: All" plays every speaker at once: AUTO's level step, its end,
// the CSV, the HTML report and the PDF give it no gain and say why, and the other channels'
// gains are those they get without it (it is neither matched nor the reference).
TEST_F (AutoGainsRecord, AReadingOnEveryOutputGetsNoGainAnywhere)
{
    const juce::String centre = "ce_wf";
    const auto noGain = utf8 ("센터 우퍼 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)");

    main.startAutoMode();
    SweepDriver::calibrateLoopback (sweep, rig);
    const auto levelLines = [this]
    {
        main.goToAutoStep (AutoFlow::findStep ("levelmatch"));
        main.advanceAutoStep();
        juce::StringArray lines;
        for (const auto& line : main.lastVerdict.details)
            if (line.contains (" : ") && ! line.contains (utf8 ("아직 측정하지 않았습니다")))
                lines.add (line);
        return lines;
    };
    for (const auto& sp : scene.speakers)
        if (centre != SweepDriver::channelOfOutput[sp.output])
        {
            SweepDriver::selectOutput (sweep, sp.output);
            SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[sp.output]);
        }
    const auto without = levelLines();
    ASSERT_EQ (without.size(), (int) scene.speakers.size() - 1) << without.joinIntoString ("\n");

    SweepDriver::selectOutput (sweep, -1);
    SweepDriver::measure (sweep, rig, centre);
    ASSERT_EQ (sweep.exportResults().size(), scene.speakers.size());
    auto told = without;
    told.add (noGain);
    EXPECT_EQ (levelLines(), told);
    EXPECT_TRUE (main.lastVerdict.headline.contains (utf8 ("넣을 게인이 없습니다"))) << main.lastVerdict.headline;

    main.goToAutoStep ((int) AutoFlow::steps().size());
    for (const auto& line : told)
        EXPECT_TRUE (main.endMessage.contains (line)) << line << "\n" << main.endMessage;
    EXPECT_FALSE (main.endMessage.contains (utf8 ("센터 우퍼 : DSP 게인"))) << main.endMessage;

    auto& session = *dynamic_cast<SessionPanel*> (main.findPanel ("session"));
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    dialogs.answer = temp.file ("report");
    session.doCsv();
    const auto rows = csvGainRows (temp.file ("report.csv"));
    ASSERT_EQ ((int) rows.size(), told.size());
    for (int i = 0; i < told.size(); ++i)
    {
        EXPECT_EQ (rows[(size_t) i][0] + " : " + rows[(size_t) i][2], told[i]);
        if (told[i] == noGain)
        {
            EXPECT_EQ (rows[(size_t) i][1], juce::String()) << "no gain to enter in the gain column";
        }
    }

    session.doReport();
    EXPECT_EQ (htmlGainLines (temp.file ("report.html")), told);

    session.doPdf();
    const auto pdf = velq::test::runTool ({ "pdftotext", "-raw", temp.file ("report.pdf").getFullPathName(), "-" });
    ASSERT_EQ (pdf.exitCode, 0) << pdf.output;
    const auto gains = pdf.output.fromFirstOccurrenceOf (utf8 ("AUTO 레벨 게인 (DSP에 넣을 값)"), false, false);
    ASSERT_TRUE (gains.isNotEmpty()) << pdf.output;
    const auto centreLine = gains.fromFirstOccurrenceOf (utf8 ("센터 우퍼"), true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (centreLine.contains (utf8 ("넣을 게인 없음"))) << centreLine << "\n" << pdf.output;
    EXPECT_FALSE (centreLine.contains (utf8 ("DSP 게인"))) << centreLine;
}

// AUTO's trims read from Time Alignment's sweeps are figures against each other: once any of
// those records is cleared or measured again they were told for a car that is gone, and neither
// the session, the CSV (python3's csv) nor Save & Report's summary carries them. Untouched, and
// with another channel's record added, they stand.
TEST_F (AutoGainsRecord, TrimsGoWithTheRecordsTheyWereReadFrom)
{
    const juce::String centre = "ce_wf";
    const auto measureOn = [this] (int output, const juce::String& id)
    {
        SweepDriver::selectOutput (sweep, output);
        SweepDriver::measure (sweep, rig, id);
    };
    const TrimsCase cases[] = {
        { "nothing changed", [] {}, true },
        { "Reset", [this]
          {
              auto* reset = findButtonByText (sweep, "Reset");
              ASSERT_NE (reset, nullptr);
              velq::test::click (*reset);
          }, false },
        { "the centre measured again on every output", [&] { measureOn (-1, centre); }, false },
        { "the centre measured again on its own output", [&]
          {
              for (const auto& sp : scene.speakers)
                  if (sp.channelId == centre)
                      measureOn (sp.output, centre);
          }, false },
    };
    SweepDriver::calibrateLoopback (sweep, rig);
    auto& session = *dynamic_cast<SessionPanel*> (main.findPanel ("session"));
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& sp : scene.speakers)
            if (sp.channelId != "rr_wf")
                measureOn (sp.output, sp.channelId);
        main.startAutoMode();
        main.goToAutoStep (AutoFlow::findStep ("levelmatch"));
        main.advanceAutoStep();
        main.goToAutoStep ((int) AutoFlow::steps().size());
        ASSERT_TRUE (main.endMessage.contains (utf8 ("DSP 게인 "))) << main.endMessage;
        ASSERT_TRUE (session.unsavedWork().results.contains (utf8 ("AUTO 레벨 게인")));

        c.after();
        // A record of a channel the trims never read is no change to them.
        for (const auto& sp : scene.speakers)
            if (sp.channelId == "rr_wf")
                measureOn (sp.output, sp.channelId);
        main.showPanel ("session");
        EXPECT_EQ (session.unsavedWork().results.contains (utf8 ("AUTO 레벨 게인")), c.stand) << session.unsavedWork().results.joinIntoString (", ");
        EXPECT_EQ (session.getSummaryText().contains (utf8 ("AUTO 레벨 게인")), c.stand) << session.getSummaryText();
        dialogs.answer = temp.file (juce::String ("report ") + c.what);
        session.doCsv();
        const auto csv = velq::test::runTool ({ "python3", "-c",
                                                "import csv,sys\n"
                                                "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
                                                "print(sum(1 for r in rows if r and r[0].startswith('AUTO \\ub808\\ubca8 \\uac8c\\uc778')))\n",
                                                temp.file (juce::String ("report ") + c.what + ".csv").getFullPathName() });
        ASSERT_EQ (csv.exitCode, 0) << csv.output;
        EXPECT_EQ (csv.output.trim(), c.stand ? "1" : "0");
    }
}

namespace
{
/** The AUTO level section's heading in the CSV (python3's csv), the HTML report (html.parser)
    and the PDF (pdftotext) the screen writes now, each empty where the report has none. */
juce::StringArray gainHeadings (SessionPanel& session, velq::test::FakeFileDialogs& dialogs, const juce::File& stem)
{
    dialogs.answer = stem;
    session.doCsv();
    session.doReport();
    session.doPdf();
    juce::StringArray headings;
    const auto csv = velq::test::runTool ({ "python3", "-c", velq::test::csvRead, stem.withFileExtension ("csv").getFullPathName() });
    EXPECT_EQ (csv.exitCode, 0) << csv.output;
    const auto table = juce::JSON::parse (csv.output);
    juce::String found;
    for (int r = 0; r < table.size(); ++r)
        if (table[r].size() == 1 && table[r][0].toString().startsWith (utf8 ("AUTO 레벨 게인")))
            found = table[r][0].toString();
    headings.add (found);
    const auto html = velq::test::runTool ({ "python3", "-c", velq::test::htmlCells, stem.withFileExtension ("html").getFullPathName() });
    EXPECT_EQ (html.exitCode, 0) << html.output;
    found = {};
    for (const auto& cell : juce::StringArray::fromLines (html.output))
        if (cell.startsWith (utf8 ("h2:AUTO 레벨 게인")))
            found = cell.fromFirstOccurrenceOf ("h2:", false, false);
    headings.add (found);
    const auto pdf = velq::test::runTool ({ "pdftotext", "-raw", stem.withFileExtension ("pdf").getFullPathName(), "-" });
    EXPECT_EQ (pdf.exitCode, 0) << pdf.output;
    found = {};
    for (const auto& line : juce::StringArray::fromLines (pdf.output))
        if (line.startsWith (utf8 ("AUTO 레벨 게인")))
            found = line;
    headings.add (found);
    return headings;
}

/** A program started afresh on the default car, with settings of its own. */
struct FreshProgram
{
    TempFolder folder;
    ReferenceLevels settings { folder.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    QuietAutoMain main { calibration };
    VirtualVehicleRig rig { main.getAudioEngine().getDeviceManager(), VirtualVehicle::Scene::defaultCar() };
    SweepPanel& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    SessionPanel& session = *dynamic_cast<SessionPanel*> (main.findPanel ("session"));
    velq::test::FakeFileDialogs dialogs;

    FreshProgram() { dialogs.install (session.getFileActions()); }

    /** Measures the speaker of that output on its own output. */
    void measure (int output)
    {
        SweepDriver::selectOutput (sweep, output);
        SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[output]);
    }

    /** Takes AUTO to its end through its level step. */
    void autoWithItsLevelStep()
    {
        main.startAutoMode();
        main.goToAutoStep (AutoFlow::findStep ("levelmatch"));
        main.advanceAutoStep();
        main.goToAutoStep ((int) AutoFlow::steps().size());
    }

    /** Loads or saves the file through the Save & Report screen as a user does. */
    void load (const juce::File& file)
    {
        dialogs.answer = file;
        session.doLoad();
        velq::test::finishFileJob (session);
        EXPECT_TRUE (session.getStatusText().startsWith (juce::String::fromUTF8 ("불러왔습니다"))) << session.getStatusText();
    }
    void save (const juce::File& file)
    {
        dialogs.answer = file;
        session.doSave();
        velq::test::finishFileJob (session);
        EXPECT_TRUE (file.withFileExtension ("velq").existsAsFile()) << session.getStatusText();
    }
};

/** Runs a python3 program on the file and gives what it prints. */
juce::String python (const juce::String& program, const juce::File& file, const juce::String& argument = {})
{
    juce::StringArray args { "python3", "-c", program, file.getFullPathName() };
    if (argument.isNotEmpty())
        args.add (argument);
    const auto run = velq::test::runTool (args);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return run.output.trim();
}

/** The lines of the level paragraph AUTO's end closes with, "name : what to enter". */
juce::StringArray levelLines (const juce::String& endMessage)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (endMessage.fromFirstOccurrenceOf (utf8 ("DSP에 넣을 채널 레벨 ("), false, false)))
        if (line.startsWith (utf8 ("· ")))
            lines.add (line.substring (2));
    return lines;
}

/** A trim row of the file as the screens word it (python3, r the row, k its figure's key). */
const char* const trimText =
    "    v=r[k]\n"
    "    print('%s : %s' % (r['name'], ('자기 대역에서 다른 채널보다 %+.1f dB — 서브 레벨은 목표 곡선과 귀로 정합니다' % v) if k=='subwooferLevelDb'"
    " else '그대로 (기준)' if v==0 else 'DSP 게인 %.1f dB' % v))\n";

/** Every speaker of the default car measured after a loopback calibration, AUTO's level step
    run and the job saved: the file, and the trims the step told. */
juce::StringArray measureLevelAndSave (const juce::File& job)
{
    FreshProgram p;
    SweepDriver::calibrateLoopback (p.sweep, p.rig);
    for (int output = 0; output < 8; ++output)
        p.measure (output);
    p.autoWithItsLevelStep();
    p.save (job);
    return levelLines (p.main.endMessage);
}
} // namespace

// Trims saved with their job are tied, in the file, to the records they were read from (python3's
// json reads where they came from and each record's fingerprint). Loaded into a fresh program they
// go with those records as a run's own do: Time Alignment's Reset or one of them measured again
// takes them out of the session, the summary and every report; untouched they stand, named as the
// file's. A file that does not say which records its trims came from ties them to every record
// it holds.
TEST (AutoGainsFromAFile, LoadedTrimsGoWithTheRecordsTheyWereReadFrom)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    const auto told = measureLevelAndSave (job);
    ASSERT_EQ (told.size(), 8) << told.joinIntoString ("\n");
    const auto said = python ("import json,re,sys\n"
                              "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                              "prints={c['id'] for c in d['channels']}\n"
                              "print(d['autoGainsSource'])\n"
                              "print(sorted(r['id'] for r in d['autoGainsReadFrom'])==sorted(prints),"
                              " all(re.fullmatch('[0-9a-f]{16}',r['fingerprint']) for r in d['autoGainsReadFrom']))\n",
                              job);
    EXPECT_EQ (said, "timeAlignment\nTrue True");
    // The same job as an earlier version wrote it: it does not say where its trims came from.
    const auto older = temp.file ("older.velq");
    python ("import json,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "del d['autoGainsSource'], d['autoGainsReadFrom']\n"
            "json.dump(d,open(sys.argv[2],'w',encoding='utf-8'),ensure_ascii=False)\n",
            job, older.getFullPathName());

    const auto inUse = utf8 ("· AUTO 레벨 게인: 있음 (Time Alignment 스윕, 불러온 파일의 값)");
    struct Case
    {
        const char* what;
        const juce::File& file;
        std::function<void (SweepPanel&, VirtualVehicleRig&)> after;
        bool stand;
    };
    // Reset, then a tweeter measured again, so that the job still has something to report.
    const auto reset = [] (SweepPanel& sweep, VirtualVehicleRig& rig)
    {
        auto* button = findButtonByText (sweep, "Reset");
        ASSERT_NE (button, nullptr);
        velq::test::click (*button);
        ASSERT_TRUE (sweep.exportResults().empty());
        SweepDriver::selectOutput (sweep, 0);
        SweepDriver::measure (sweep, rig, "fl_tw");
    };
    const auto measureCentre = [] (SweepPanel& sweep, VirtualVehicleRig& rig)
    {
        SweepDriver::selectOutput (sweep, 4);
        SweepDriver::measure (sweep, rig, "ce_wf");
    };
    const Case cases[] = {
        { "nothing done after the load", job, [] (SweepPanel&, VirtualVehicleRig&) {}, true },
        { "Reset", job, reset, false },
        { "the centre measured again", job, measureCentre, false },
        { "an older file, nothing done", older, [] (SweepPanel&, VirtualVehicleRig&) {}, true },
        { "an older file, Reset", older, reset, false },
        { "an older file, the centre measured again", older, measureCentre, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FreshProgram p;
        auto& session = p.session;
        const auto& own = p.folder;
        p.load (c.file);
        c.after (p.sweep, p.rig);
        p.main.showPanel ("session");

        const auto summary = session.getSummaryText();
        EXPECT_EQ (summary.contains (utf8 ("AUTO 레벨 게인")), c.stand) << summary;
        if (c.stand)
        {
            // An older file does not say where its trims came from: they are named as the file's.
            EXPECT_TRUE (summary.contains (&c.file == &older ? utf8 ("· AUTO 레벨 게인: 있음 (불러온 파일의 값)") : inUse)) << summary;
        }
        for (const auto& heading : gainHeadings (session, p.dialogs, own.file ("report")))
            EXPECT_EQ (heading.isNotEmpty(), c.stand) << heading;
        if (c.stand)
        {
            const auto rows = csvGainRows (own.file ("report.csv"));
            ASSERT_EQ ((int) rows.size(), told.size());
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ (rows[i][0] + " : " + rows[i][2], told[(int) i]);
        }
        p.dialogs.answer = own.file ("again");
        session.doSave();
        velq::test::finishFileJob (session);
        EXPECT_EQ (python ("import json,sys\nprint('autoGains' in json.load(open(sys.argv[1],encoding='utf-8')))\n",
                           own.file ("again.velq")),
                   c.stand ? "True" : "False");
    }
}

// A job whose trims came from Channel Level Match, loaded and taken through AUTO to its end
// without its level step: no level was read in this run, so the end, the summary, the saved
// session and the CSV keep the file's trims, named as Channel Level Match's from the file; the
// file's own records read again replace nothing. A channel measured again in this run is a new
// reading: its trims, named as Time Alignment's, replace the file's everywhere.
TEST (AutoGainsFromAFile, AutosEndReplacesLoadedTrimsOnlyWithALevelReadInThisRun)
{
    TempFolder temp;
    const auto job = temp.file ("job.velq");
    const auto fromSweeps = measureLevelAndSave (job);
    ASSERT_EQ (fromSweeps.size(), 8) << fromSweeps.joinIntoString ("\n");
    // The trims as Channel Level Match gave them on that job: other figures, read from no record.
    const auto levelMatch = temp.file ("levelmatch.velq");
    const auto fileLines = juce::StringArray::fromLines (python (
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "d['autoGainsSource']='levelMatch'\n"
        "d['autoGainsReadFrom']=[]\n"
        "for i,r in enumerate(d['autoGains']):\n"
        "    k='gainDb' if 'gainDb' in r else 'subwooferLevelDb'\n"
        "    r[k]=round(r[k]-0.3-0.1*i,1)\n"
        "    assert r[k]!=0 and not r['allOutputs']\n"
        + utf8 (trimText) +
        "json.dump(d,open(sys.argv[2],'w',encoding='utf-8'),ensure_ascii=False)\n",
        job, levelMatch.getFullPathName()));
    ASSERT_EQ (fileLines.size(), 8);

    struct Case
    {
        const char* what;
        bool measureAgain;
        const char* origin;
        const char* source;     // in the saved session
    };
    const Case cases[] = {
        { "no level read in this run", false, "Channel Level Match, 불러온 파일의 값", "levelMatch" },
        { "the centre measured again", true, "Time Alignment 스윕", "timeAlignment" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FreshProgram p;
        auto& main = p.main;
        auto& session = p.session;
        const auto& own = p.folder;
        p.load (levelMatch);
        if (c.measureAgain)
            p.measure (4);
        main.startAutoMode();
        main.goToAutoStep ((int) AutoFlow::steps().size() - 1);
        main.goToAutoStep ((int) AutoFlow::steps().size());
        ASSERT_FALSE (main.isAutoMode());

        const auto paragraph = main.endMessage.fromFirstOccurrenceOf (utf8 ("DSP에 넣을 채널 레벨 ("), true, false);
        EXPECT_TRUE (paragraph.contains (utf8 ("— ") + utf8 (c.origin) + "):")) << main.endMessage;
        const auto ended = levelLines (main.endMessage);
        if (! c.measureAgain)
        {
            EXPECT_EQ (ended, fileLines);
        }
        else
        {
            EXPECT_NE (ended, fileLines);
        }

        // Save & Report, where AUTO ends, says at once which set is in use, and again when shown anew.
        EXPECT_EQ (main.getCurrentPanelId(), "session");
        EXPECT_TRUE (session.getSummaryText().contains (utf8 ("· AUTO 레벨 게인: 있음 (") + utf8 (c.origin) + ")")) << session.getSummaryText();
        main.showPanel ("session");
        EXPECT_TRUE (session.getSummaryText().contains (utf8 ("· AUTO 레벨 게인: 있음 (") + utf8 (c.origin) + ")")) << session.getSummaryText();
        const auto headings = gainHeadings (session, p.dialogs, own.file ("report"));
        for (const auto& heading : headings)
            EXPECT_EQ (heading.contains (utf8 (c.measureAgain ? "Time Alignment 스윕" : "Channel Level Match")), true) << heading;
        const auto rows = csvGainRows (own.file ("report.csv"));
        juce::StringArray csvLines;
        for (const auto& row : rows)
            csvLines.add (row[0] + " : " + row[2]);
        EXPECT_EQ (csvLines, ended);

        p.save (own.file ("again"));
        const auto saved = juce::StringArray::fromLines (python (
            "import json,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "print(d['autoGainsSource'])\n"
            "for r in d['autoGains']:\n"
            "    k='gainDb' if 'gainDb' in r else 'subwooferLevelDb'\n"
            + utf8 (trimText),
            own.file ("again.velq")));
        ASSERT_GT (saved.size(), 0);
        EXPECT_EQ (saved[0], c.source);
        if (! c.measureAgain)
        {
            EXPECT_EQ (juce::StringArray (saved.begin() + 1, saved.size() - 1), fileLines);
        }
    }
}

// A loopback calibration made after measuring corrects every delay by the same amount and leaves
// the curves as they were: AUTO's trims stand in the summary and the CSV as they were, and the
// aligned pair stays current with the same figures to enter, on the screen and in the file.
TEST (AutoGainsFromAFile, ACalibrationAfterMeasuringKeepsTheTrimsAndThePair)
{
    TempFolder temp;
    juce::String totals;
    {
        FreshProgram p;
        auto& main = p.main;
        auto& sweep = p.sweep;
        auto& session = p.session;
        for (const int output : { 0, 1, 3, 5 })
            p.measure (output);
        p.autoWithItsLevelStep();
        main.showPanel ("xoveralign");
        auto& screen = *dynamic_cast<XoverAlignPanel*> (main.findPanel ("xoveralign"));
        velq::test::alignPair (screen, "Sub Center", "FL Midwoofer");
        ASSERT_EQ (screen.getAdvice().pairs().size(), 1u);
        totals = screen.getTotalsText();
        ASSERT_FALSE (totals.contains (CrossoverAdvice::staleText())) << totals;

        main.showPanel ("session");
        const auto summary = session.getSummaryText();
        ASSERT_TRUE (summary.contains (utf8 ("AUTO 레벨 게인"))) << summary;
        p.dialogs.answer = temp.file ("before");
        session.doCsv();
        const auto rowsBefore = csvGainRows (temp.file ("before.csv"));
        const auto delaysBefore = sweep.exportResults();

        SweepDriver::calibrateLoopback (sweep, p.rig);
        ASSERT_TRUE (sweep.getStatusText().contains ("4 measured channels corrected")) << sweep.getStatusText();
        const auto delaysAfter = sweep.exportResults();
        ASSERT_EQ (delaysAfter.size(), delaysBefore.size());
        const float shift = delaysAfter[0].delayMs - delaysBefore[0].delayMs;
        EXPECT_GT (std::abs (shift), 0.05f) << "the calibration corrected the delays";
        for (size_t i = 0; i < delaysAfter.size(); ++i)
        {
            EXPECT_NEAR (delaysAfter[i].delayMs - delaysBefore[i].delayMs, shift, 1.0e-4f) << delaysAfter[i].id;
            EXPECT_EQ (delaysAfter[i].magDb, delaysBefore[i].magDb) << delaysAfter[i].id;
        }

        main.showPanel ("session");
        EXPECT_EQ (session.getSummaryText(), summary);
        p.dialogs.answer = temp.file ("after");
        session.doCsv();
        EXPECT_EQ (csvGainRows (temp.file ("after.csv")), rowsBefore);
        main.showPanel ("xoveralign");
        EXPECT_EQ (screen.getTotalsText(), totals);
        EXPECT_TRUE (CrossoverAdvice::isCurrent (screen.getAdvice().pairs()[0], XoverAlignment::adviceChannels (screen.getMeasuredChannels())));

        // Saved and loaded into a fresh program, the trims and the pair hold on the corrected delays.
        p.save (temp.file ("job"));
    }
    FreshProgram fresh;
    fresh.load (temp.file ("job.velq"));
    fresh.main.showPanel ("session");
    EXPECT_TRUE (fresh.session.getSummaryText().contains (utf8 ("AUTO 레벨 게인"))) << fresh.session.getSummaryText();
    fresh.main.showPanel ("xoveralign");
    EXPECT_EQ (dynamic_cast<XoverAlignPanel*> (fresh.main.findPanel ("xoveralign"))->getTotalsText(), totals);
}

// Trims AUTO read from Channel Level Match's saved levels go with those levels, as trims read
// from records go with theirs: the levels cleared, or one of them measured and saved again,
// leaves none in the session, the summary or the reports (python3's csv, html.parser,
// pdftotext); a level saved meanwhile for a channel the trims never read changes nothing.
TEST_F (AutoGainsRecord, TrimsGoWithTheLevelMatchLevelsTheyWereReadFrom)
{
    auto& levelMatch = *dynamic_cast<LevelMatchPanel*> (main.findPanel ("levelmatch"));
    auto& session = *dynamic_cast<SessionPanel*> (main.findPanel ("session"));
    dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"))->activate ({ "fl_tw", "fl_mw", "rr_wf" });
    // The card's pink noise on the speaker's own output for two seconds, the screen's timer
    // ticking through it, then saved.
    const auto takeLevel = [&] (const juce::String& id)
    {
        for (const auto& sp : scene.speakers)
            if (sp.channelId == id)
                levelMatch.selectOutput (sp.output + 2);
        levelMatch.playRow (id);
        for (int tick = 0; tick < 20; ++tick)
        {
            rig.renderSeconds (0.1);
            levelMatch.timerCallback();
        }
        levelMatch.playRow (id);
        levelMatch.saveRow (id);
    };
    const TrimsCase cases[] = {
        { "nothing changed", [] {}, true },
        { "Clear", [&] { levelMatch.clearSaved(); }, false },
        { "the tweeter measured and saved again", [&] { takeLevel ("fl_tw"); }, false },
    };
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (session.getFileActions());
    // One speaker swept, so the job has reports to write with trims or without.
    SweepDriver::calibrateLoopback (sweep, rig);
    SweepDriver::selectOutput (sweep, 4);
    SweepDriver::measure (sweep, rig, SweepDriver::channelOfOutput[4]);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        levelMatch.clearSaved();
        takeLevel ("fl_tw");
        takeLevel ("fl_mw");
        main.startAutoMode();
        main.goToAutoStep (AutoFlow::findStep ("levelmatch"));
        main.advanceAutoStep();
        main.goToAutoStep ((int) AutoFlow::steps().size());
        ASSERT_TRUE (main.endMessage.contains (utf8 ("DSP 게인 "))) << main.endMessage;
        ASSERT_TRUE (main.endMessage.contains ("Channel Level Match")) << main.endMessage;

        c.after();
        takeLevel ("rr_wf");
        main.showPanel ("session");
        EXPECT_EQ (session.unsavedWork().results.contains (utf8 ("AUTO 레벨 게인")), c.stand) << session.unsavedWork().results.joinIntoString (", ");
        EXPECT_EQ (session.getSummaryText().contains (utf8 ("AUTO 레벨 게인")), c.stand) << session.getSummaryText();
        for (const auto& heading : gainHeadings (session, dialogs, temp.file (juce::String ("report ") + c.what)))
            EXPECT_EQ (heading.isNotEmpty(), c.stand) << heading;
    }
}
