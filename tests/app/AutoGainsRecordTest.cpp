#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "core/NumberText.h"
#include "core/ReferenceLevels.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/SweepPanelTestRig.h"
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
    const int at = cells.indexOf (utf8 ("h2:AUTO 레벨 게인 (DSP에 넣을 값)"));
    EXPECT_GE (at, 0) << html.output;
    juce::StringArray lines;
    for (int i = at + 1; at >= 0 && i + 1 < cells.size() && cells[i].startsWith ("th:") && cells[i + 1].startsWith ("td:"); i += 2)
        lines.add (cells[i].fromFirstOccurrenceOf ("th:", false, false) + " : " + cells[i + 1].fromFirstOccurrenceOf ("td:", false, false));
    return lines;
}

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
    struct Case
    {
        const char* what;
        std::function<void()> after;
        bool stand;
    };
    const Case cases[] = {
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
