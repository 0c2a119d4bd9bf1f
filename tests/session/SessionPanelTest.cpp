#include <gtest/gtest.h>

#include "session/FileActions.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/SessionDocumentCases.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

using velq::test::utf8;

namespace
{
TimeAlignmentRecord channel (const juce::String& id, const juce::String& name, float delayMs)
{
    TimeAlignmentRecord c;
    c.id = id;
    c.name = name;
    c.delayMs = delayMs;
    c.magDb = { 0.0f, -1.0f };
    c.phaseDeg = { 0.0f, 10.0f };
    c.ir = { 0.0f, 1.0f, 0.0f };
    return c;
}

/** A screen whose provider returns the given record and whose dialogs are fakes. */
struct PanelRig
{
    PanelRig()
    {
        panel.getSessionData = [this] { ++providerCalls; return measured; };
        // As the shell's consumer does, the loaded records become the measured ones.
        panel.onSessionLoaded = [this] (const Session::Data& d)
        {
            loaded.push_back (d);
            measured.channels = d.channels;
            return juce::String();
        };
        panel.getReportCharts = [this] { ++chartCalls; return Session::ChartList(); };
        dialogs.install (panel.getFileActions());
    }

    Session::Data measured;
    int providerCalls = 0, chartCalls = 0;
    std::vector<Session::Data> loaded;
    SessionPanel panel;
    velq::test::FakeFileDialogs dialogs;
};

Session::Data withChannels (int n)
{
    Session::Data d;
    for (int i = 0; i < n; ++i)
        d.channels.push_back (channel ("c" + juce::String (i), "Ch" + juce::String (i + 1), (float) i));
    return d;
}
} // namespace

//==============================================================================
TEST (SessionPanelTest, SummaryNamesUpToSixChannelsAndTheMeasuringBasis)
{
    struct Case { int channels; bool calibrated; float offset; bool distortion; const char* expected; };
    const Case cases[] = {
        { 0, false, 0.0f, false, "저장 대상\n· 측정된 채널: 0개\n· 왜율 측정: 없음\n· 실내 음향: 없음\n· 측정 기준: 출력 -20.0 dBFS · 마이크 보정 없음" },
        { 6, false, 5.0f, true, "저장 대상\n· 측정된 채널: 6개  (Ch1, Ch2, Ch3, Ch4, Ch5, Ch6)\n· 왜율 측정: 있음\n· 실내 음향: 없음\n· 측정 기준: 출력 -20.0 dBFS · 마이크 보정 없음" },
        { 7, true, 112.34f, false, "저장 대상\n· 측정된 채널: 7개  (Ch1, Ch2, Ch3, Ch4, Ch5, Ch6 외 1)\n· 왜율 측정: 없음\n· 실내 음향: 없음\n· 측정 기준: 출력 -20.0 dBFS · 마이크 보정 112.3 dB" },
    };
    for (const auto& c : cases)
    {
        PanelRig r;
        r.measured = withChannels (c.channels);
        r.measured.outputRefDBFS = -20.0f;
        r.measured.micCalibrated = c.calibrated;
        r.measured.micCalOffset = c.offset;
        r.measured.distortion.hasDistortion = c.distortion;
        r.panel.updateSummary();
        EXPECT_EQ (r.panel.getSummaryText(), utf8 (c.expected));
    }

    // Without a provider: an empty record's summary, and each showing rebuilds it.
    SessionPanel bare;
    EXPECT_TRUE (bare.getSummaryText().contains (utf8 ("측정된 채널: 0개")));
    PanelRig r;
    const int before = r.providerCalls;
    r.panel.setVisible (true);
    EXPECT_EQ (r.providerCalls, before + 1);
}

TEST (SessionPanelTest, EachActionNeedsItsKindOfResultBeforeAnyDialogOpens)
{
    struct Case { const char* what; Session::Data record; bool saveEtc; bool csv; };
    Session::Data acousticsOnly, distortionOnly;
    acousticsOnly.acoustics.hasAcoustics = true;
    distortionOnly.distortion.hasDistortion = true;
    const Case cases[] = { { "nothing", {}, false, false },
                           { "acoustics only", acousticsOnly, true, false },
                           { "distortion only", distortionOnly, true, true },
                           { "channels", withChannels (1), true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig r;
        r.measured = c.record;
        struct Action { std::function<void()> run; bool proceeds; const char* message; };
        const Action actions[] = {
            { [&] { r.panel.doSave(); }, c.saveEtc, "저장할 측정 결과가 없습니다. 먼저 측정을 하세요." },
            { [&] { r.panel.doReport(); }, c.saveEtc, "리포트로 만들 측정 결과가 없습니다." },
            { [&] { r.panel.doPdf(); }, c.saveEtc, "PDF로 만들 측정 결과가 없습니다." },
            { [&] { r.panel.doCsv(); }, c.csv, "내보낼 표가 없습니다." },
            { [&] { r.panel.showPreview(); }, c.saveEtc, "미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요." },
        };
        for (const auto& a : actions)
        {
            const auto dialogsBefore = r.dialogs.requests.size();
            a.run();
            if (! a.proceeds)
            {
                EXPECT_EQ (r.panel.getStatusText(), utf8 (a.message));
                EXPECT_EQ (r.panel.getStatusColour(), juce::Colour (warningStatusColour));
                EXPECT_EQ (r.dialogs.requests.size(), dialogsBefore);
            }
            else
            {
                EXPECT_NE (r.panel.getStatusText(), utf8 (a.message));
            }
        }
        // Loading needs nothing measured.
        const auto before = r.dialogs.requests.size();
        r.panel.doLoad();
        velq::test::finishFileJob (r.panel);
        ASSERT_EQ (r.dialogs.requests.size(), before + 1);
        EXPECT_FALSE (r.dialogs.requests.back().save);
        EXPECT_EQ (r.dialogs.requests.back().title, utf8 ("측정 세션 불러오기"));
    }
}

TEST (SessionPanelTest, SavedFileGetsTheActionsExtensionAndAForcedNameIsAskedAboutAgain)
{
    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (2);

    struct Case { const char* chosen; const char* written; };
    for (const auto c : { Case { "job.txt", "job.velq" }, Case { "plain", "plain.velq" }, Case { "UP.VELQ", "UP.VELQ" } })
    {
        r.dialogs.answer = temp.file (c.chosen);
        r.panel.doSave();
        velq::test::finishFileJob (r.panel);
        const auto written = temp.file (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.written;
        EXPECT_EQ (r.panel.getStatusText(), utf8 ("저장했습니다: ") + written.getFullPathName());
    }
    EXPECT_TRUE (r.dialogs.overwriteQuestions.empty()) << "no forced name existed yet";
    EXPECT_FALSE (temp.file ("job.txt").exists());

    // job.velq exists now: choosing job.txt again would replace it without the dialog knowing.
    const auto existing = temp.file ("job.velq");
    existing.replaceWithText ("earlier job");
    r.dialogs.answer = temp.file ("job.txt");
    r.dialogs.replace = false;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.dialogs.overwriteQuestions.size(), 1u);
    EXPECT_EQ (r.dialogs.overwriteQuestions[0], existing);
    EXPECT_EQ (existing.loadFileAsString(), "earlier job");
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("같은 이름의 파일을 덮어쓰지 않기로 해 저장하지 않았습니다: ") + existing.getFullPathName());

    r.dialogs.replace = true;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.overwriteQuestions.size(), 2u);
    Session::Data back;
    juce::String error;
    EXPECT_TRUE (Session::load (back, existing, error)) << error;
    EXPECT_EQ (back.channels.size(), 2u);

    // The other actions force their own extensions the same way.
    r.dialogs.answer = temp.file ("report.txt");
    r.panel.doReport();
    r.panel.doPdf();
    r.panel.doCsv();
    for (const char* name : { "report.html", "report.pdf", "report.csv" })
        EXPECT_TRUE (temp.file (name).existsAsFile()) << name;
    EXPECT_EQ (r.chartCalls, 2) << "charts are taken when an HTML or PDF file is written";
    ASSERT_EQ (r.dialogs.started.size(), 2u) << "HTML and PDF are opened, the CSV is not";
    EXPECT_EQ (r.dialogs.started[0], juce::StringArray ("xdg-open", temp.file ("report.html").getFullPathName()));
    EXPECT_EQ (r.dialogs.started[1], juce::StringArray ("xdg-open", temp.file ("report.pdf").getFullPathName()));

    // A cancelled dialog writes nothing and says so.
    r.dialogs.answer = juce::File();
    const auto files = temp.folder.findChildFiles (juce::File::findFiles, false).size();
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("저장을 취소해 세션을 저장하지 않았습니다."));
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false).size(), files);
}

// The framework's own overwrite question is in English: the dialogs do not ask it, the
// screen asks in Korean about every existing file, with or without a forced extension.
TEST (SessionPanelTest, ReplacingAnExistingFileIsAskedInTheFlowsLanguage)
{
    for (const bool save : { true, false })
    {
        const auto flags = FileActions::dialogFlags ({ "t", {}, "*.velq", "velq", save });
        EXPECT_EQ (flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
        EXPECT_NE (flags & juce::FileBrowserComponent::canSelectFiles, 0);
        EXPECT_NE (flags & (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode), 0);
    }

    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (2);
    const auto existing = temp.file ("job.velq");
    existing.replaceWithText ("earlier job");
    r.dialogs.answer = existing;
    r.dialogs.replace = false;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.dialogs.overwriteQuestions.size(), 1u);
    EXPECT_EQ (r.dialogs.overwriteQuestions[0], existing);
    EXPECT_EQ (existing.loadFileAsString(), "earlier job");

    r.dialogs.replace = true;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.overwriteQuestions.size(), 2u);
    EXPECT_TRUE (existing.loadFileAsString().startsWith ("{"));

    // Loading asks nothing.
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.overwriteQuestions.size(), 2u);
}

// A save through a symbolic link replaces the file at the link's end, as any tool does: the
// question names that file. A link into a folder that is not there is refused with its cause,
// unasked, and the folder is not made.
TEST (SessionPanelTest, ASaveThroughALinkNamesTheFileItReplaces)
{
    TempFolder temp;
    const auto real = temp.file ("real/job.velq");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (real.replaceWithText ("earlier job"));
    const auto links = temp.file ("links");
    ASSERT_TRUE (links.createDirectory());
    const auto link = links.getChildFile ("job.velq");
    ASSERT_EQ (::symlink ("../real/job.velq", link.getFullPathName().toRawUTF8()), 0);
    const auto chain = links.getChildFile ("chain.velq");
    ASSERT_EQ (::symlink ("job.velq", chain.getFullPathName().toRawUTF8()), 0);
    const auto dangling = links.getChildFile ("dangling.velq");
    ASSERT_EQ (::symlink ("../gone/job.velq", dangling.getFullPathName().toRawUTF8()), 0);
    // The links' folder reached through a link one level deeper: "../real" is read from the
    // real folder, not from the path's text (which names temp/deep/real).
    ASSERT_TRUE (temp.file ("deep").createDirectory());
    const auto linkedFolder = temp.file ("deep/links");
    ASSERT_EQ (::symlink ("../links", linkedFolder.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File chosen; juce::File replaced; };
    const Case cases[] = {
        { "a plain file", real, {} },
        { "a link", link, real },
        { "a link to a link", chain, real },
        { "a link in a linked folder", linkedFolder.getChildFile ("job.velq"), real },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto linkLine = c.replaced == juce::File() ? juce::String()
                                                         : utf8 ("\n(링크가 가리키는 파일: ") + c.replaced.getFullPathName() + ")";
        EXPECT_EQ (FileActions::overwriteMessage (c.chosen),
                   utf8 ("같은 이름의 파일이 이미 있습니다:\n") + c.chosen.getFullPathName() + linkLine + utf8 ("\n바꿔 쓰시겠습니까?"));
    }

    PanelRig r;
    r.measured = withChannels (2);
    r.dialogs.answer = chain;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.dialogs.overwriteQuestions.size(), 1u);
    EXPECT_EQ (r.dialogs.overwriteQuestions[0], chain);
    EXPECT_TRUE (chain.isSymbolicLink() && link.isSymbolicLink());
    const auto read = velq::test::runTool ({ "python3", "-c", "import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))",
                                             real.getFullPathName() });
    EXPECT_EQ (read.exitCode, 0) << read.output;

    r.dialogs.answer = dangling;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.overwriteQuestions.size(), 1u) << "nothing there to replace";
    EXPECT_TRUE (r.panel.getStatusText().contains (utf8 ("링크가 가리키는 파일의 폴더가 없습니다."))) << r.panel.getStatusText();
    EXPECT_FALSE (temp.file ("gone").exists()) << "a link's folders are not made up";

    // A link that climbs out of a folder that is not there reaches no file, as the system
    // reads it, though its text without "gone/.." names the saved file: nothing is asked,
    // the missing folder is the cause, and that file is left as it was.
    const auto climbs = links.getChildFile ("climbs.velq");
    ASSERT_EQ (::symlink ("../gone/../real/job.velq", climbs.getFullPathName().toRawUTF8()), 0);
    const auto saved = real.loadFileAsString();
    const auto savedAt = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (real.setLastModificationTime (savedAt));
    r.dialogs.answer = climbs;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.overwriteQuestions.size(), 1u) << "nothing the system reaches to replace";
    EXPECT_TRUE (r.panel.getStatusText().contains (utf8 ("링크가 가리키는 파일의 폴더가 없습니다."))) << r.panel.getStatusText();
    EXPECT_EQ (real.loadFileAsString(), saved);
    EXPECT_EQ (real.getLastModificationTime().toMilliseconds() / 1000, savedAt.toMilliseconds() / 1000);
    EXPECT_EQ (real.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "nothing left beside it";
    EXPECT_FALSE (temp.file ("gone").exists());
}

// A session with one broken channel loads the others and the status names the one left out.
TEST (SessionPanelTest, LoadNamesWhatItLeftOut)
{
    TempFolder temp;
    const auto two = Session::floatsToBase64 ({ 1.0f, 2.0f }).toStdString();
    const auto three = Session::floatsToBase64 ({ 1.0f, 2.0f, 3.0f }).toStdString();
    const std::string document = "{\"format\": 1, \"title\": \"Job\", \"channels\": [{\"id\": \"c_l\", \"name\": \"Left\", \"delayMs\": 0}, "
                                 "{\"id\": \"sub\", \"name\": \"Sub\", \"magDb\": \"" + three + "\", \"phaseDeg\": \"" + two + "\"}]}";
    const auto file = temp.file ("job.velq");
    ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));

    PanelRig r;
    r.dialogs.answer = file;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.loaded.size(), 1u);
    ASSERT_EQ (r.loaded[0].channels.size(), 1u);
    EXPECT_EQ (r.loaded[0].channels[0].id, "c_l");
    EXPECT_EQ (r.panel.getTitleEditor().getText(), "Job");
    const auto status = r.panel.getStatusText();
    EXPECT_TRUE (status.contains (utf8 ("측정 채널 1개"))) << status;
    EXPECT_TRUE (status.contains (utf8 ("파일의 채널 2개 가운데 1개는 쓸 수 없어 불러오지 않았습니다."))) << status;
    EXPECT_TRUE (status.contains (utf8 ("읽을 수 없는 값 1건은 빼고 불러왔습니다: \"Sub\" channels[1]: magDb(3개)와 phaseDeg(2개)의 길이가 다릅니다")))
        << status;
}

TEST (SessionPanelTest, ProposedNamesAndTheCollectedJobFields)
{
    PanelRig r;
    r.measured = withChannels (1);
    const auto now = velq::test::reportTime();
    r.panel.clock = [now] { return now; };
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    r.panel.doReport();
    r.panel.doPdf();
    r.panel.doCsv();
    ASSERT_EQ (r.dialogs.requests.size(), 4u);
    const auto folder = FileActions::documentsFolder();
    auto proposed = [&] (int i) { return r.dialogs.requests[(size_t) i].start; };
    EXPECT_EQ (proposed (0), folder.getChildFile ("Velq measurement 20261213-1141.velq"));
    EXPECT_EQ (proposed (1), folder.getChildFile ("Velq report " + now.formatted ("%Y%m%d") + ".html"));
    EXPECT_EQ (proposed (2), folder.getChildFile ("Velq report " + now.formatted ("%Y%m%d") + ".pdf"));
    EXPECT_EQ (proposed (3), folder.getChildFile ("Velq.csv"));
    EXPECT_EQ (r.dialogs.requests[0].title, utf8 ("측정 세션 저장"));
    EXPECT_EQ (r.dialogs.requests[2].pattern, "*.pdf");

    r.panel.getTitleEditor().setText ("  AC/DC: Kim  ");
    r.panel.getVehicleEditor().setText (" Car ");
    r.panel.getNotesEditor().setText ("  first\n\n  second ");
    r.panel.doPdf();
    EXPECT_EQ (r.dialogs.requests.back().start.getFileName(), "ACDC Kim " + now.formatted ("%Y%m%d") + ".pdf");

    const auto d = r.panel.collectData();
    EXPECT_EQ (d.title, "AC/DC: Kim");
    EXPECT_EQ (d.vehicle, "Car");
    EXPECT_EQ (d.notes, "  first\n\n  second ");
    EXPECT_EQ (d.app, "0.3.0");
    EXPECT_TRUE (d.createdAt.isEmpty());

    TempFolder temp;
    EXPECT_EQ (FileActions::documentsFolder (temp.file ("missing"), temp.folder), temp.folder);
    EXPECT_EQ (FileActions::documentsFolder (temp.folder, temp.file ("missing")), temp.folder);
    EXPECT_EQ (FileActions::documentsFolder (temp.file ("missing"), temp.file ("gone")), juce::File());
}

// A report and its proposed name take the time once, when the report is asked for:
// a clock that moves on (here a minute at each reading, over the year's end) changes neither.
TEST (SessionPanelTest, EachReportReadsTheClockOnceForItsNameAndItsPages)
{
    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (1);
    int reads = 0;
    const juce::Time start (2026, 11, 31, 23, 59, 30, 0, true);
    r.panel.clock = [&reads, start] { return start + juce::RelativeTime::minutes (reads++); };

    r.dialogs.answer = temp.file ("first.pdf");
    r.panel.doPdf();
    EXPECT_EQ (reads, 1);
    EXPECT_EQ (r.dialogs.requests.back().start.getFileName(), "Velq report 20261231.pdf");
    const auto text = velq::test::runTool ({ "pdftotext", temp.file ("first.pdf").getFullPathName(), "-" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    EXPECT_TRUE (text.output.contains ("2026-12-31 23:59")) << text.output;

    r.dialogs.answer = temp.file ("second.html");
    r.panel.doReport();
    EXPECT_EQ (reads, 2);
    EXPECT_EQ (r.dialogs.requests.back().start.getFileName(), "Velq report 20270101.html");
    const auto check = velq::test::runTool ({ "python3", "-c", velq::test::htmlCheck, temp.file ("second.html").getFullPathName() });
    ASSERT_EQ (check.exitCode, 0) << check.output;
    EXPECT_TRUE (check.output.contains ("\nmeta:2027-01-01 00:00 ")) << check.output;
}

TEST (SessionPanelTest, LoadFillsTheEditorsHandsOverTheRecordAndSaysWhatItApplied)
{
    TempFolder temp;
    auto record = velq::test::filledRecord();
    record.notes = "line 1\nline 2";
    const auto file = temp.file ("job.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (record, file, error)) << error;
    Session::Data stored;
    ASSERT_TRUE (Session::load (stored, file, error));

    PanelRig r;
    r.panel.onSessionLoaded = [&r] (const Session::Data& d)
    {
        r.loaded.push_back (d);
        r.measured.channels = d.channels; // as the shell's consumer makes them measured
        return utf8 ("채널 1개를 건너뛰었습니다.");
    };
    r.dialogs.answer = file;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.loaded.size(), 1u);
    EXPECT_EQ (r.loaded[0].channels.size(), 2u);
    EXPECT_EQ (r.panel.getTitleEditor().getText(), record.title);
    EXPECT_EQ (r.panel.getEngineerEditor().getText(), record.engineer);
    EXPECT_EQ (r.panel.getNotesEditor().getText(), "line 1\nline 2");
    EXPECT_TRUE (r.panel.getSummaryText().contains (utf8 ("측정된 채널: 2개")));

    const auto status = juce::StringArray::fromLines (r.panel.getStatusText());
    ASSERT_EQ (status.size(), 3);
    EXPECT_EQ (status[0], utf8 ("불러왔습니다: job.velq   측정 채널 2개   (측정일 ") + stored.createdAt + ")");
    EXPECT_TRUE (status[1].contains (utf8 ("적용되지 않습니다"))) << status[1];
    EXPECT_EQ (status[2], utf8 ("채널 1개를 건너뛰었습니다."));

    // A file that is not a session: the reader's message, nothing else changes.
    const auto bad = temp.file ("bad.velq");
    bad.replaceWithText ("not json");
    r.dialogs.answer = bad;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.loaded.size(), 1u);
    EXPECT_EQ (r.panel.getTitleEditor().getText(), record.title);
    juce::String expected;
    Session::Data ignored;
    Session::load (ignored, bad, expected);
    EXPECT_EQ (r.panel.getStatusText(), FileActions::failedLoadMessage (expected, bad));
}

// The status counts the channels the screens took, and how many of the file's were
// left out; a file without a usable channel list says so and changes nothing.
TEST (SessionPanelTest, LoadStatusCountsWhatWasLoadedAndARefusedFileChangesNothing)
{
    for (const auto& c : velq::test::loadCases())
    {
        SCOPED_TRACE (c.name);
        PanelRig r;
        r.dialogs.answer = velq::test::loadCaseFile (c.name);
        r.panel.doLoad();
        velq::test::finishFileJob (r.panel);
        const auto status = juce::StringArray::fromLines (r.panel.getStatusText());
        if (c.error.isNotEmpty())
        {
            // The reader's error, then the file it could not load, as a failed save names its file.
            EXPECT_EQ (r.panel.getStatusText(), c.error + utf8 ("\n불러오지 못한 파일: ") + r.dialogs.answer.getFullPathName());
            EXPECT_EQ (r.panel.getStatusColour(), juce::Colour (warningStatusColour));
            EXPECT_TRUE (r.loaded.empty());
            EXPECT_TRUE (r.panel.getTitleEditor().isEmpty());
            continue;
        }
        ASSERT_EQ (r.loaded.size(), 1u);
        EXPECT_TRUE (status[0].contains (utf8 ("   측정 채널 ") + juce::String (c.kept) + utf8 ("개   "))) << status[0];
        if (c.kept < c.inFile)
        {
            EXPECT_EQ (status[1], utf8 ("파일의 채널 ") + juce::String (c.inFile) + utf8 ("개 가운데 ")
                                  + juce::String (c.inFile - c.kept) + utf8 ("개는 쓸 수 없어 불러오지 않았습니다."));
        }
        else
        {
            EXPECT_FALSE (r.panel.getStatusText().contains (utf8 ("가운데"))) << r.panel.getStatusText();
        }
    }

    // A record the screens refuse after the reader kept it is not counted as loaded.
    PanelRig r;
    r.panel.onSessionLoaded = [&r] (const Session::Data& d)
    {
        r.measured.channels.assign (d.channels.begin(), d.channels.begin() + 1);
        return juce::String ("Skipped fr_tw: delay outside any recording");
    };
    r.dialogs.answer = velq::test::loadCaseFile ("two_channels");
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    const auto status = juce::StringArray::fromLines (r.panel.getStatusText());
    EXPECT_TRUE (status[0].contains (utf8 ("   측정 채널 1개   "))) << status[0];
    EXPECT_EQ (status[1], utf8 ("파일의 채널 2개 가운데 1개는 쓸 수 없어 불러오지 않았습니다."));
    EXPECT_EQ (status[status.size() - 1], "Skipped fr_tw: delay outside any recording");
}

// Unsaved means the job texts, notes or time-alignment records differ from what was
// last saved or loaded. A load over unsaved work asks first, in Korean, and a "no"
// or a question that cannot be shown keeps the work.
TEST (SessionPanelTest, LoadingOverUnsavedWorkAsksFirst)
{
    TempFolder temp;
    PanelRig r;
    const auto stored = velq::test::loadCaseFile ("two_channels");
    EXPECT_FALSE (r.panel.hasUnsavedWork()) << "nothing measured or typed yet";

    // Nothing to lose: no question.
    r.dialogs.answer = stored;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_TRUE (r.dialogs.unsavedQuestions.empty());
    ASSERT_EQ (r.loaded.size(), 1u);
    EXPECT_FALSE (r.panel.hasUnsavedWork()) << "just loaded";

    // A measurement since the load: asked, and "no" keeps everything.
    r.measured.channels.push_back (r.measured.channels.front());
    r.measured.channels.back().id = "sub";
    r.panel.getNotesEditor().setText ("typed after the load");
    EXPECT_TRUE (r.panel.hasUnsavedWork());
    r.dialogs.replaceUnsaved = false;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.dialogs.unsavedQuestions.size(), 1u);
    EXPECT_EQ (r.dialogs.unsavedQuestions[0], stored);
    EXPECT_EQ (r.loaded.size(), 1u);
    EXPECT_EQ (r.measured.channels.size(), 3u);
    EXPECT_EQ (r.panel.getNotesEditor().getText(), "typed after the load");
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("불러오지 않았습니다. 지금 작업은 그대로 있습니다."));

    // A file without a channel list is refused before anything is asked.
    r.dialogs.answer = velq::test::loadCaseFile ("no_channels");
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.unsavedQuestions.size(), 1u);
    EXPECT_EQ (r.panel.getNotesEditor().getText(), "typed after the load");

    // A question that cannot be shown loads nothing either.
    auto ask = r.panel.getFileActions().askReplaceUnsaved;
    r.panel.getFileActions().askReplaceUnsaved = [] (const juce::File&, const Session::Unsaved&, std::function<void (bool)>) { return false; };
    r.dialogs.answer = stored;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.loaded.size(), 1u);
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("저장하지 않은 작업이 있는데 바꿀지 물어볼 수 없어 불러오지 않았습니다: ")
                                            + stored.getFullPathName());
    r.panel.getFileActions().askReplaceUnsaved = ask;

    // Saved: nothing is unsaved any more, and the file holds the work (read by python3's json).
    const auto saved = temp.file ("work.velq");
    r.dialogs.answer = saved;
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_FALSE (r.panel.hasUnsavedWork());
    const auto read = velq::test::runTool ({ "python3", "-c",
                                             "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                             "print(d['notes'], [c['id'] for c in d['channels']])",
                                             saved.getFullPathName() });
    EXPECT_EQ (read.output.trim(), "typed after the load ['fl_tw', 'fr_tw', 'sub']") << read.output;

    // Editing the notes makes the work unsaved again; "yes" loads the file.
    r.panel.getNotesEditor().insertTextAtCaret (" and more");
    EXPECT_TRUE (r.panel.hasUnsavedWork());
    r.dialogs.replaceUnsaved = true;
    r.dialogs.answer = stored;
    r.panel.doLoad();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (r.dialogs.unsavedQuestions.size(), 2u);
    EXPECT_EQ (r.loaded.size(), 2u);
    EXPECT_EQ (r.panel.getNotesEditor().getText(), "stored notes");
    EXPECT_EQ (r.measured.channels.size(), 2u);
    EXPECT_FALSE (r.panel.hasUnsavedWork());
}

// A CSV export onto what cannot be replaced asks no question it cannot keep: the status says
// why, in the words every writer uses, and what was there stays.
TEST (SessionPanelTest, AnExportOntoAReadOnlyFileOrAFolderSaysWhyWithoutAskingToOverwrite)
{
    TempFolder temp;
    struct Case { const char* what; const char* cause; bool earlierThere; };
    const Case cases[] = {
        { "read-only file", "읽기 전용 파일입니다.", true },
        { "folder", "그 경로는 파일이 아니라 폴더입니다.", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = temp.file (c.what);
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile ("Velq.csv");
        if (c.earlierThere)
        {
            ASSERT_TRUE (target.replaceWithText ("earlier"));
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0444), 0);
        }
        else
        {
            ASSERT_TRUE (target.createDirectory());
        }

        PanelRig r;
        r.measured = withChannels (2);
        r.dialogs.answer = folder.getChildFile ("Velq");
        r.panel.doCsv();
        EXPECT_TRUE (r.dialogs.overwriteQuestions.empty()) << "no replace offered that would be refused";
        EXPECT_EQ (r.panel.getStatusText(), utf8 ("CSV를 저장할 수 없습니다. ") + utf8 (c.cause)
                                                + (c.earlierThere ? utf8 (" 이전 파일은 그대로 있습니다.") : juce::String())
                                                + utf8 ("\n저장하지 못한 파일: ") + target.getFullPathName());
        EXPECT_EQ (r.panel.getStatusColour(), juce::Colour (warningStatusColour));
        if (c.earlierThere)
            EXPECT_EQ (target.loadFileAsString(), "earlier");
        else
            EXPECT_TRUE (target.isDirectory());
    }
}

namespace
{
/** One of the screen's writing actions and what its status says. */
struct Writer
{
    const char* what;
    void (SessionPanel::*action)();
    const char* extension;
    std::function<juce::String (const juce::File&)> failure; // the writer's own error for that target
    const char* cancelled;
    const char* unusable;                                     // the dialog answered with no usable file name
    const char* savedPrefix;                                  // followed by the written file's path
};

const Writer writers[] = {
    { "session", &SessionPanel::doSave, "velq",
      [] (const juce::File& f)
      {
          juce::String error;
          Session::save (withChannels (2), f, error);
          return error;
      },
      "저장을 취소해 세션을 저장하지 않았습니다.", "파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 세션을 저장하지 않았습니다.",
      "저장했습니다: " },
    { "HTML", &SessionPanel::doReport, "html", [] (const juce::File&) { return utf8 ("리포트를 저장할 수 없습니다. 폴더가 없습니다."); },
      "저장을 취소해 HTML 리포트를 만들지 않았습니다.", "파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 HTML 리포트를 만들지 않았습니다.",
      "리포트를 만들었습니다: " },
    { "PDF", &SessionPanel::doPdf, "pdf", [] (const juce::File&) { return utf8 ("PDF 파일을 저장할 수 없습니다. 폴더가 없습니다."); },
      "저장을 취소해 PDF를 저장하지 않았습니다.", "파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 PDF를 저장하지 않았습니다.",
      "PDF를 저장했습니다 (" },
    { "CSV", &SessionPanel::doCsv, "csv", [] (const juce::File&) { return utf8 ("CSV를 저장할 수 없습니다. 폴더가 없습니다."); },
      "내보내기를 취소해 CSV를 저장하지 않았습니다.", "파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 CSV를 저장하지 않았습니다.",
      "CSV를 저장했습니다: " },
};

void attempt (PanelRig& r, const Writer& w)
{
    (r.panel.*w.action)();
    velq::test::finishFileJob (r.panel);
}
} // namespace

// Each attempt to write replaces the status with its own outcome: after a failure (which names
// the file it could not write), a closed dialog, a declined overwrite of another file and a
// save that works each say what became of them, and nothing of the failure is left.
TEST (SessionPanelTest, EachWriteSaysHowItEndedWhateverCameBefore)
{
    const juce::Colour grey (0xff6e6e76), warning (warningStatusColour);
    enum class Then { cancel, unusableAnswer, declineOverwrite, succeed };
    const Then sequences[] = { Then::cancel, Then::unusableAnswer, Then::declineOverwrite, Then::succeed };
    for (const auto& w : writers)
        for (const auto then : sequences)
        {
            SCOPED_TRACE (juce::String (w.what) + " then " + juce::String ((int) then));
            TempFolder temp;
            PanelRig r;
            r.measured = withChannels (2);

            const auto unwritable = temp.file ("missing").getChildFile (juce::String ("job.") + w.extension);
            r.dialogs.answer = unwritable;
            attempt (r, w);
            const auto failure = w.failure (unwritable);
            ASSERT_TRUE (failure.isNotEmpty());
            EXPECT_EQ (r.panel.getStatusText(), failure + utf8 ("\n저장하지 못한 파일: ") + unwritable.getFullPathName());
            EXPECT_EQ (r.panel.getStatusColour(), warning);

            const auto other = temp.file (juce::String ("other.") + w.extension);
            switch (then)
            {
                case Then::cancel:
                    r.dialogs.answer = juce::File();
                    attempt (r, w);
                    EXPECT_EQ (r.panel.getStatusText(), utf8 (w.cancelled));
                    EXPECT_EQ (r.panel.getStatusColour(), grey);
                    break;
                case Then::unusableAnswer:
                    // Confirmed with a relative path or garbage: not a cancel, and nothing written.
                    r.dialogs.answer = juce::File();
                    r.dialogs.unusableAnswer = true;
                    attempt (r, w);
                    EXPECT_EQ (r.panel.getStatusText(), utf8 (w.unusable));
                    EXPECT_EQ (r.panel.getStatusColour(), warning);
                    EXPECT_FALSE (other.exists());
                    break;
                case Then::declineOverwrite:
                    ASSERT_TRUE (other.replaceWithText ("kept"));
                    r.dialogs.replace = false;
                    r.dialogs.answer = other;
                    attempt (r, w);
                    ASSERT_EQ (r.dialogs.overwriteQuestions.size(), 1u);
                    EXPECT_EQ (r.panel.getStatusText(),
                               utf8 ("같은 이름의 파일을 덮어쓰지 않기로 해 저장하지 않았습니다: ") + other.getFullPathName());
                    EXPECT_EQ (r.panel.getStatusColour(), grey);
                    EXPECT_EQ (other.loadFileAsString(), "kept");
                    break;
                case Then::succeed:
                    r.dialogs.answer = other;
                    attempt (r, w);
                    ASSERT_TRUE (other.existsAsFile());
                    EXPECT_TRUE (r.panel.getStatusText().startsWith (utf8 (w.savedPrefix))) << r.panel.getStatusText();
                    EXPECT_TRUE (r.panel.getStatusText().contains (other.getFullPathName())) << r.panel.getStatusText();
                    EXPECT_EQ (r.panel.getStatusColour(), grey);
                    break;
            }
            EXPECT_FALSE (r.panel.getStatusText().contains (failure)) << r.panel.getStatusText();
            EXPECT_FALSE (r.panel.getStatusText().contains (unwritable.getFullPathName())) << r.panel.getStatusText();
        }
}

// Tab goes down the job fields in the order they stand (title, vehicle, engineer, notes), then
// to the buttons, so what is typed after each Tab lands in the next field; at any size.
TEST (SessionPanelTest, TabFollowsTheFields)
{
    for (const auto size : { juce::Point<int> (1366, 700), juce::Point<int> (1280, 650), juce::Point<int> (800, 500) })
    {
        SCOPED_TRACE (size.toString());
        PanelRig r;
        r.panel.setSize (size.x, size.y);
        const auto traverser = r.panel.createKeyboardFocusTraverser();
        const std::vector<juce::Component*> fields { &r.panel.getTitleEditor(), &r.panel.getVehicleEditor(),
                                                     &r.panel.getEngineerEditor(), &r.panel.getNotesEditor() };
        for (size_t i = 0; i + 1 < fields.size(); ++i)
        {
            EXPECT_EQ (traverser->getNextComponent (fields[i]), fields[i + 1]) << i;
            EXPECT_EQ (traverser->getPreviousComponent (fields[i + 1]), fields[i]) << i;
        }
        EXPECT_NE (dynamic_cast<juce::Button*> (traverser->getNextComponent (fields.back())), nullptr);
    }
}

// A closed load dialog says so too, after a failed save.
TEST (SessionPanelTest, AClosedLoadDialogReplacesAnEarlierFailure)
{
    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (2);
    r.dialogs.answer = temp.file ("missing/job.velq");
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    ASSERT_EQ (r.panel.getStatusColour(), juce::Colour (warningStatusColour));
    r.dialogs.answer = juce::File();
    r.panel.doLoad();
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("불러오기를 취소했습니다. 지금 작업은 그대로 있습니다."));
    EXPECT_EQ (r.panel.getStatusColour(), juce::Colour (0xff6e6e76));

    // A dialog confirmed with no usable file name is no cancel either.
    r.dialogs.unusableAnswer = true;
    r.panel.doLoad();
    EXPECT_EQ (r.panel.getStatusText(),
               utf8 ("파일 대화상자가 쓸 수 있는 파일 이름을 돌려주지 않아 아무것도 불러오지 않았습니다. 지금 작업은 그대로 있습니다."));
    EXPECT_TRUE (r.loaded.empty());
}

namespace
{
/** Work on the screen before a load, and the question that load must ask (none: nullptr). */
struct LoadQuestionCase
{
    const char* what;
    const char* title;
    const char* notes;
    int measuredChannels;
    bool distortion;        // a distortion sweep measured, which a load leaves on its screen
    const char* firstLines; // the question up to the file's path
};

const LoadQuestionCase loadQuestionCases[] = {
    { "nothing typed or measured", "", "", 0, false, nullptr },
    { "a job title typed", "Sonata", "", 0, false,
      "측정 결과가 없어 세션을 저장할 수 없습니다.\n불러오면 입력한 작업 정보(작업 제목)가 이 파일의 내용으로 바뀝니다:\n" },
    { "a title and notes typed", "Sonata", "rear fill off", 0, false,
      "측정 결과가 없어 세션을 저장할 수 없습니다.\n불러오면 입력한 작업 정보(작업 제목, 메모)가 이 파일의 내용으로 바뀝니다:\n" },
    { "a speaker measured", "", "", 1, false,
      "저장하지 않은 내용이 있습니다: 시간 정렬 결과.\n불러오면 지금 내용이 이 파일의 내용으로 바뀝니다:\n" },
    { "a speaker measured and a title typed", "Sonata", "", 1, false,
      "저장하지 않은 내용이 있습니다: 시간 정렬 결과, 작업 정보(작업 제목).\n불러오면 지금 내용이 이 파일의 내용으로 바뀝니다:\n" },
    { "only a distortion sweep: the load leaves it", "", "", 0, true, nullptr },
    { "a distortion sweep and notes typed: the notes named", "", "rear fill off", 0, true,
      "저장하지 않은 내용이 있습니다: 작업 정보(메모).\n불러오면 지금 내용이 이 파일의 내용으로 바뀝니다:\n" },
};

/** The question a load over that work asks, to the file's path and "불러오시겠습니까?". */
juce::String loadQuestion (const LoadQuestionCase& c, const juce::File& file)
{
    return utf8 (c.firstLines) + file.getFullPathName() + utf8 ("\n불러오시겠습니까?");
}

void putWork (PanelRig& r, const LoadQuestionCase& c)
{
    r.measured = withChannels (c.measuredChannels);
    r.measured.distortion.hasDistortion = c.distortion;
    r.panel.getTitleEditor().setText (c.title);
    r.panel.getNotesEditor().setText (c.notes);
}
} // namespace

// The question before a load says what the load would replace: with nothing measured no
// session can be saved, and it names the typed job texts that would be lost; with a result it
// names the results and texts the load replaces. A distortion sweep stays on its screen through
// a load and is not named; it is still unsaved after the load.
TEST (SessionPanelTest, LoadQuestionNamesWhatWouldBeLost)
{
    const auto file = velq::test::loadCaseFile ("two_channels");
    for (const auto& c : loadQuestionCases)
    {
        SCOPED_TRACE (c.what);
        PanelRig r;
        putWork (r, c);
        r.dialogs.replaceUnsaved = false;
        r.dialogs.answer = file;
        r.panel.doLoad();
        velq::test::finishFileJob (r.panel);
        if (c.firstLines == nullptr)
        {
            EXPECT_TRUE (r.dialogs.unsavedAsked.empty()) << "nothing to lose: no question";
            EXPECT_EQ (r.loaded.size(), 1u);
            EXPECT_EQ (r.panel.unsavedWork().results,
                       c.distortion ? juce::StringArray (utf8 ("왜율 측정 결과")) : juce::StringArray())
                << "the file holds no distortion sweep";
            continue;
        }
        ASSERT_EQ (r.dialogs.unsavedAsked.size(), 1u);
        // Names are kept whole with spaces that do not break.
        EXPECT_EQ (FileActions::replaceUnsavedMessage (file, r.dialogs.unsavedAsked[0]).replace (juce::String::charToString ((juce::juce_wchar) 0x00a0), " "),
                   loadQuestion (c, file));
        EXPECT_TRUE (r.loaded.empty());
    }
}

// The same question in its message box on screen: "불러오기" and "취소", whatever is unsaved.
TEST (SessionPanelTest, LoadQuestionOnScreenNamesWhatWouldBeLost_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    const auto file = velq::test::loadCaseFile ("two_channels");
    for (const auto& c : loadQuestionCases)
    {
        SCOPED_TRACE (c.what);
        PanelRig r;
        putWork (r, c);
        r.panel.getFileActions().askReplaceUnsaved = FileActions().askReplaceUnsaved;
        r.dialogs.answer = file;
        r.panel.doLoad();
        velq::test::finishFileJob (r.panel);
        const auto shown = velq::test::takeShownBox();
        if (c.firstLines == nullptr)
        {
            EXPECT_FALSE (shown.has_value()) << "nothing to lose: no question";
            EXPECT_EQ (r.loaded.size(), 1u);
            continue;
        }
        ASSERT_TRUE (shown.has_value()) << "no question";
        EXPECT_EQ (shown->text.replace (juce::String::charToString ((juce::juce_wchar) 0x00a0), " "),
                   utf8 ("세션 불러오기. ") + loadQuestion (c, file));
        EXPECT_EQ (shown->buttons, juce::StringArray (utf8 ("불러오기"), utf8 ("취소")));
        EXPECT_TRUE (r.loaded.empty()) << "closed with 취소";
    }
}

TEST (SessionPanelTest, UnwritableTargetsAndAMissingDisplayLoseNothing)
{
    const juce::Colour warning (warningStatusColour);
    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (2);
    r.panel.getTitleEditor().setText ("Job");
    const auto plainFile = temp.file ("plain");
    plainFile.replaceWithText ("x");

    r.dialogs.answer = plainFile.getChildFile ("job.velq"); // a folder that is a file
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    juce::String saveError;
    Session::save ({}, plainFile.getChildFile ("job.velq"), saveError);
    EXPECT_EQ (r.panel.getStatusText(), saveError + utf8 ("\n저장하지 못한 파일: ") + r.dialogs.answer.getFullPathName());
    EXPECT_EQ (r.panel.getStatusColour(), warning);
    r.dialogs.answer = plainFile.getChildFile ("job.pdf");
    r.panel.doPdf();
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("PDF 파일을 저장할 수 없습니다. 폴더가 없습니다.\n저장하지 못한 파일: ")
                                            + r.dialogs.answer.getFullPathName());
    EXPECT_EQ (r.panel.getStatusColour(), warning);
    EXPECT_TRUE (r.dialogs.started.empty());
    EXPECT_EQ (r.panel.getTitleEditor().getText(), "Job");
    EXPECT_EQ (plainFile.loadFileAsString(), "x");

    // With no question possible, an existing file under the forced name is kept.
    const auto existing = temp.file ("job.velq");
    existing.replaceWithText ("keep");
    r.panel.getFileActions().askOverwrite = [] (const juce::File&, std::function<void (bool)>) { return false; };
    r.dialogs.answer = temp.file ("job");
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    EXPECT_EQ (existing.loadFileAsString(), "keep");
    EXPECT_TRUE (r.panel.getStatusText().contains (existing.getFullPathName())) << r.panel.getStatusText();
    EXPECT_EQ (r.panel.getStatusColour(), warning);

    // A save that works is told in the screen's usual grey.
    r.dialogs.answer = temp.file ("saved.velq");
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    ASSERT_TRUE (temp.file ("saved.velq").existsAsFile()) << r.panel.getStatusText();
    EXPECT_EQ (r.panel.getStatusColour(), juce::Colour (0xff6e6e76)) << r.panel.getStatusText();

    // No display: the real dialogs cannot open and say so.
    if (FileActions::hasDisplay())
        GTEST_SKIP() << "a display is connected";
    SessionPanel headless;
    headless.getSessionData = [] { return withChannels (1); };
    for (auto action : { &SessionPanel::doSave, &SessionPanel::doLoad, &SessionPanel::doPdf })
    {
        (headless.*action)();
        EXPECT_TRUE (headless.getStatusText().contains (utf8 ("파일 대화상자를 열 수 없습니다"))) << headless.getStatusText();
        EXPECT_EQ (headless.getStatusColour(), warning);
    }
    headless.showPreview();
    EXPECT_TRUE (headless.getStatusText().contains (utf8 ("미리보기 창을 열 수 없습니다"))) << headless.getStatusText();
}

//==============================================================================
TEST (SessionPanelTest, AHostileTitleIsWrittenAndOpenedAsOneArgumentWithNothingRun)
{
    TempFolder temp;
    const auto marker1 = temp.file ("ran-dollar"), marker2 = temp.file ("ran-backtick");
    const auto title = "Kim's \"job\"; rm -rf x; $(touch " + marker1.getFullPathName() + ") `touch "
                     + marker2.getFullPathName() + "` & echo";

    PanelRig r;
    r.measured = withChannels (2);
    r.panel.getTitleEditor().setText (title);
    r.panel.doPdf();
    ASSERT_EQ (r.dialogs.requests.size(), 1u);
    // Into the temporary folder under the proposed name.
    const auto proposedName = r.dialogs.requests[0].start.getFileName();
    EXPECT_TRUE (proposedName.contains ("$(touch")) << proposedName;
    r.dialogs.answer = temp.file (proposedName);
    r.panel.doPdf();
    const auto written = temp.file (proposedName);
    ASSERT_TRUE (written.existsAsFile()) << r.panel.getStatusText();
    ASSERT_EQ (r.dialogs.started.size(), 1u);
    EXPECT_EQ (r.dialogs.started[0], juce::StringArray ("xdg-open", written.getFullPathName()));

    // The real opener, with a stand-in "xdg-open" first on the search path that logs
    // its arguments: one argument, the path, and no command inside it ran.
    const auto bin = temp.file ("bin");
    bin.createDirectory();
    const auto log = temp.file ("opened.log");
    const auto opener = bin.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$VELQ_TEST_OPEN_LOG.tmp\"\nmv \"$VELQ_TEST_OPEN_LOG.tmp\" \"$VELQ_TEST_OPEN_LOG\"\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));
    const juce::String oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    ::setenv ("VELQ_TEST_OPEN_LOG", log.getFullPathName().toRawUTF8(), 1);

    FileActions real;
    const bool started = real.openWithDefaultApplication (written);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE (started);
    ASSERT_TRUE (velq::test::waitUntil ([&log] { return log.existsAsFile(); })) << "the opener never ran";
    EXPECT_EQ (juce::StringArray::fromLines (log.loadFileAsString().trimEnd()),
               juce::StringArray ("1", written.getFullPathName()));
    EXPECT_FALSE (marker1.exists());
    EXPECT_FALSE (marker2.exists());

    // Without an opener on the path the file stays saved and the status says it was not opened.
    ::setenv ("PATH", bin.getChildFile ("none").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (real.openWithDefaultApplication (written));
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}

// A name beginning with "~" is a name in the folder shown, never a home folder: the job title
// "~Kim" proposes "~Kim <time>.velq" in the Documents folder (and its HTML and PDF names there
// too), and a chosen or typed "~" name is written in the folder it was chosen in.
TEST (SessionPanelTest, ANameBeginningWithATildeIsANameInTheFolderShown)
{
    PanelRig r;
    r.measured = withChannels (1);
    const auto now = velq::test::reportTime();
    r.panel.clock = [now] { return now; };
    r.panel.getTitleEditor().setText ("~Kim");
    r.panel.doSave();
    velq::test::finishFileJob (r.panel);
    r.panel.doReport();
    r.panel.doPdf();
    ASSERT_EQ (r.dialogs.requests.size(), 3u);
    const auto folder = FileActions::documentsFolder();
    const juce::String names[] = { "~Kim 20261213-1141.velq", "~Kim " + now.formatted ("%Y%m%d") + ".html",
                                   "~Kim " + now.formatted ("%Y%m%d") + ".pdf" };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto start = r.dialogs.requests[i].start;
        EXPECT_EQ (start.getFileName(), names[i]);
        EXPECT_EQ (start.getParentDirectory(), folder) << start.getFullPathName();
    }

    TempFolder temp;
    struct Case { juce::String chosen; const char* written; };
    const Case cases[] = {
        { "~Kim 20261213-1141.velq", "~Kim 20261213-1141.velq" },
        { "~plain", "~plain.velq" },
        { "~", "~.velq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        r.dialogs.answer = juce::File::createFileWithoutCheckingPath (temp.folder.getFullPathName() + "/" + c.chosen);
        r.panel.doSave();
        velq::test::finishFileJob (r.panel);
        const auto written = juce::File::createFileWithoutCheckingPath (temp.folder.getFullPathName() + "/" + c.written);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (r.panel.getStatusText(), utf8 ("저장했습니다: ") + written.getFullPathName());
    }
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false).size(), 3);
}

// The built-in file dialog reads what is typed as the system would: a name in the folder it
// shows ("~plain.velq" there, not in a home folder), a path with its links and ".." kept for
// the system to read; a typed path confirmed with Return shows its folder at its real place.
// Names listed in the folder are names there too.
TEST (SessionPanelTest, TheBuiltInDialogKeepsATypedNameInItsFolder)
{
    TempFolder temp;
    for (const auto* folder : { "docs", "else/inner", "else/other" })
        ASSERT_TRUE (temp.file (folder).createDirectory());
    ASSERT_EQ (::symlink ("../else/inner", temp.file ("docs/lnk").getFullPathName().toRawUTF8()), 0);
    const auto docs = temp.file ("docs");
    const auto listed = juce::File::createFileWithoutCheckingPath (docs.getFullPathName() + "/~listed.velq");
    ASSERT_TRUE (listed.replaceWithText ("x"));

    const auto start = juce::File::createFileWithoutCheckingPath (docs.getFullPathName() + "/~Kim 20261214-1855.velq");
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                        start, nullptr, nullptr);
    EXPECT_EQ (browser.getRoot(), docs);
    EXPECT_EQ (browser.getSelectedFile (0).getFullPathName(), start.getFullPathName());

    struct Case { const char* typed; juce::String file; };
    const Case cases[] = {
        { "~plain.velq", docs.getFullPathName() + "/~plain.velq" },
        { "~", docs.getFullPathName() + "/~" },
        { "lnk/../other/job.velq", docs.getFullPathName() + "/lnk/../other/job.velq" },
    };
    for (const auto& c : cases)
    {
        browser.setFileName (c.typed);
        EXPECT_EQ (browser.getSelectedFile (0).getFullPathName(), c.file) << c.typed;
    }

    // Return on a typed path: the dialog shows the folder the system reaches, docs/lnk/.. being
    // else (the link's real place), not docs.
    juce::TextEditor* typed = nullptr;
    for (auto* child : browser.getChildren())
        if (auto* found = dynamic_cast<juce::TextEditor*> (child))
            typed = found;
    ASSERT_NE (typed, nullptr);
    typed->setText ("lnk/../other/job.velq");
    typed->onReturnKey();
    EXPECT_EQ (browser.getRoot(), temp.file ("else/other"));
    EXPECT_EQ (browser.getSelectedFile (0), temp.file ("else/other/job.velq"));
    browser.setRoot (docs);

    // Listed names, read back from the list the dialog shows.
    juce::FileListComponent* list = nullptr;
    for (auto* child : browser.getChildren())
        if (auto* found = dynamic_cast<juce::FileListComponent*> (child))
            list = found;
    ASSERT_NE (list, nullptr);
    const auto& contents = list->directoryContentsList;
    ASSERT_TRUE (velq::test::pollUntil ([&] { return ! contents.isStillLoading() && contents.getNumFiles() >= 2; },
                                        velq::test::hungAfterSeconds));
    juce::StringArray shown;
    for (int i = 0; i < contents.getNumFiles(); ++i)
        shown.add (contents.getFile (i).getFullPathName());
    EXPECT_TRUE (shown.contains (listed.getFullPathName())) << shown.joinIntoString ("\n");
    EXPECT_TRUE (contents.contains (listed));
}

// Text typed or pasted into a job field stops at what the session file takes, so the save
// that follows writes it instead of refusing it: 5,100 characters of title keep the first
// 1,000, and the file (read by Python's json) holds them.
TEST (SessionPanelTest, JobFieldsTakeNoMoreThanTheFileDoes)
{
    TempFolder temp;
    PanelRig r;
    r.measured = withChannels (1);
    struct Case { const char* key; juce::TextEditor& field; int limit; };
    const Case cases[] = {
        { "title", r.panel.getTitleEditor(), Session::maxTextLength },
        { "vehicle", r.panel.getVehicleEditor(), Session::maxTextLength },
        { "engineer", r.panel.getEngineerEditor(), Session::maxTextLength },
        { "notes", r.panel.getNotesEditor(), Session::maxNotesLength },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto typed = juce::String::repeatedString (utf8 ("제"), c.limit + 4100);
        c.field.insertTextAtCaret (typed);
        EXPECT_EQ (c.field.getTotalNumChars(), c.limit);
        EXPECT_TRUE (c.field.getText() == typed.substring (0, c.limit));
    }

    const auto saved = temp.file ("long.velq");
    r.dialogs.answer = saved;
    r.panel.doSave();
    ASSERT_TRUE (velq::test::finishFileJob (r.panel));
    EXPECT_EQ (r.panel.getStatusText(), utf8 ("저장했습니다: ") + saved.getFullPathName());
    const auto read = velq::test::runTool ({ "python3", "-c",
                                             "import json,sys\n"
                                             "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                             "print(*[len(d[k]) for k in ('title','vehicle','engineer','notes')])\n",
                                             saved.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    EXPECT_EQ (read.output.trim(), juce::String (Session::maxTextLength) + " " + juce::String (Session::maxTextLength) + " "
                                       + juce::String (Session::maxTextLength) + " " + juce::String (Session::maxNotesLength));
}
