#include <gtest/gtest.h>

#include "core/LargeBuffer.h"
#include "session/FileActions.h"
#include "session/SessionFile.h"
#include "session/SessionFileJob.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

#include <functional>
#include <future>
#include <new>

using velq::test::utf8;

namespace
{
/** A job of a few channels with curves of a long sweep. */
Session::Data bigJob (int channels, int bins)
{
    Session::Data d;
    d.title = "big";
    for (int c = 0; c < channels; ++c)
    {
        TimeAlignmentRecord r;
        r.id = "ch" + juce::String (c);
        r.name = r.id;
        r.magDb.assign ((size_t) bins, -3.0f);
        r.phaseDeg.assign ((size_t) bins, 90.0f);
        r.ir.assign (4096, 0.5f);
        d.channels.push_back (std::move (r));
    }
    return d;
}
} // namespace

// The job runs its work on its own thread, hands the work's progress to whoever polls,
// refuses a second job until the first is collected, and can be used again afterwards.
TEST (SessionFileJobTest, ReportsProgressRefusesASecondJobAndIsFreeAgainOnceCollected)
{
    Session::FileJob job;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> secondRan { false };

    ASSERT_TRUE (job.start ([released] (const Session::Progress& progress)
    {
        progress (0.25f);
        released.wait_for (std::chrono::duration<double> (velq::test::hungAfterSeconds)); // the test lets it go on
        progress (1.0f);
    }));
    EXPECT_TRUE (job.isBusy());
    ASSERT_TRUE (velq::test::waitUntil ([&job] { return job.getProgress() == 0.25f; }));
    EXPECT_FALSE (job.isDone());
    EXPECT_FALSE (job.start ([&secondRan] (const Session::Progress&) { secondRan = true; }));

    release.set_value();
    ASSERT_TRUE (job.waitUntilDone (velq::test::hungAfterMs));
    EXPECT_EQ (job.getProgress(), 1.0f);
    EXPECT_TRUE (job.isBusy()) << "busy until collected on the message thread";
    EXPECT_FALSE (job.start ([&secondRan] (const Session::Progress&) { secondRan = true; }));
    job.collect();
    EXPECT_FALSE (job.isBusy());
    EXPECT_FALSE (secondRan);

    ASSERT_TRUE (job.start ([&secondRan] (const Session::Progress&) { secondRan = true; }));
    ASSERT_TRUE (job.waitUntilDone (velq::test::hungAfterMs));
    job.collect();
    EXPECT_TRUE (secondRan);
}

// Closing the program while a save runs: the job is waited for, and the file is whole.
TEST (SessionFileJobTest, AJobDestroyedWhileSavingLeavesAWholeFile)
{
    TempFolder temp;
    const auto file = temp.file ("job.velq");
    ASSERT_TRUE (file.replaceWithText ("earlier job"));
    const auto record = bigJob (4, 65537);
    auto saved = std::make_shared<std::atomic<bool>> (false);
    {
        Session::FileJob job;
        ASSERT_TRUE (job.start ([record, file, saved] (const Session::Progress& progress)
        {
            juce::String error;
            *saved = Session::save (record, file, error, progress);
        }));
    }
    EXPECT_TRUE (*saved);
    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (back.channels.size(), 4u);
    EXPECT_EQ (back.channels[3].magDb, record.channels[3].magDb);
    // No temporary file is left beside it.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// The screen: a save runs off the message thread with its progress on the status line,
// a second save or load meanwhile is refused without a dialog, and the result is applied
// on the message thread when the screen polls; a load likewise.
TEST (SessionFileJobTest, ScreenSavesAndLoadsOffTheMessageThreadAndRefusesASecondJob)
{
    TempFolder temp;
    SessionPanel panel;
    const auto measured = bigJob (3, 65537);
    panel.getSessionData = [&measured] { return measured; };
    std::vector<Session::Data> loaded;
    panel.onSessionLoaded = [&loaded] (const Session::Data& d)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        loaded.push_back (d);
        return juce::String();
    };
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (panel.getFileActions());
    panel.getTitleEditor().setText ("Async job");

    const auto file = temp.file ("job.velq");
    dialogs.answer = file;
    panel.doSave();
    ASSERT_TRUE (panel.isFileJobRunning());
    const auto saving = panel.getStatusText();
    EXPECT_TRUE (saving.startsWith (utf8 ("세션을 저장하는 중입니다... "))) << saving;
    EXPECT_TRUE (saving.contains ("%  (job.velq)")) << saving;

    // Busy: neither a load nor another save starts, and no dialog opens for them.
    const auto dialogsBefore = dialogs.requests.size();
    panel.doLoad();
    panel.doSave();
    EXPECT_EQ (dialogs.requests.size(), dialogsBefore);
    EXPECT_TRUE (panel.getStatusText().contains (utf8 ("새로 시작하지 않았습니다"))) << panel.getStatusText();
    EXPECT_TRUE (panel.getStatusText().startsWith (utf8 ("세션을 저장하는 중입니다... "))) << panel.getStatusText();
    EXPECT_TRUE (loaded.empty());

    ASSERT_TRUE (velq::test::finishFileJob (panel));
    EXPECT_EQ (panel.getStatusText(), utf8 ("저장했습니다: ") + file.getFullPathName());
    EXPECT_EQ (panel.getFileJob().getProgress(), 1.0f);
    const auto check = velq::test::runTool ({ "python3", "-c",
        "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "print(d['title'], len(d['channels']), d['channels'][2]['id'])\n",
        file.getFullPathName() });
    EXPECT_EQ (check.output.trim(), "Async job 3 ch2") << check.output;

    // Load it back: the editors and the consumer get the record only when the screen polls.
    panel.getTitleEditor().setText ("changed");
    panel.doLoad();
    ASSERT_TRUE (panel.isFileJobRunning());
    EXPECT_TRUE (panel.getStatusText().startsWith (utf8 ("세션을 불러오는 중입니다... "))) << panel.getStatusText();
    EXPECT_EQ (panel.getTitleEditor().getText(), "changed");
    EXPECT_TRUE (loaded.empty());
    ASSERT_TRUE (velq::test::finishFileJob (panel));
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0].channels.size(), 3u);
    EXPECT_EQ (loaded[0].channels[1].phaseDeg, measured.channels[1].phaseDeg);
    EXPECT_EQ (panel.getTitleEditor().getText(), "Async job");
    EXPECT_TRUE (panel.getStatusText().startsWith (utf8 ("불러왔습니다: job.velq   측정 채널 3개"))) << panel.getStatusText();

    // A failed load on the job: its message, and nothing applied.
    const auto bad = temp.file ("bad.velq");
    bad.replaceWithText ("[]");
    dialogs.answer = bad;
    panel.doLoad();
    ASSERT_TRUE (velq::test::finishFileJob (panel));
    EXPECT_EQ (panel.getStatusText(), FileActions::failedLoadMessage (utf8 ("측정 파일 형식이 아닙니다."), bad));
    EXPECT_EQ (loaded.size(), 1u);

    // Free again: a new save starts.
    dialogs.answer = file;
    panel.doSave();
    EXPECT_TRUE (panel.isFileJobRunning());
    ASSERT_TRUE (velq::test::finishFileJob (panel));
}

// The panel goes while its save runs (the program closes): the save still ends whole.
TEST (SessionFileJobTest, ClosingTheScreenDuringASaveKeepsTheFileWhole)
{
    TempFolder temp;
    const auto file = temp.file ("job.velq");
    const auto measured = bigJob (4, 65537);
    {
        SessionPanel panel;
        panel.getSessionData = [&measured] { return measured; };
        velq::test::FakeFileDialogs dialogs;
        dialogs.install (panel.getFileActions());
        dialogs.answer = file;
        panel.doSave();
        ASSERT_TRUE (panel.isFileJobRunning());
    }
    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (back.channels.size(), 4u);
}

// Whatever the work did, the job's thread gives the memory it freed back before the job is
// done: a load refused for a limit (a file of 300,000 values) has freed tens of megabytes
// by then and holds no result whose drop would give them back, as a finished load's does.
TEST (SessionFileJobTest, EveryJobGivesBackWhatItFreedBeforeItIsDone)
{
    TempFolder temp;
    std::string values = "{\"format\": 1, \"channels\": [], \"distortion\": {\"freqs\": [0";
    for (int i = 1; i < 300000; ++i)
        values += ",0";
    values += "]}}";
    const auto tooMany = temp.file ("too_many.velq");
    ASSERT_TRUE (tooMany.replaceWithData (values.data(), values.size()));
    const auto fine = temp.file ("fine.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (bigJob (2, 4097), fine, error)) << error;

    SessionPanel panel;
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (panel.getFileActions());
    struct Case { const char* what; std::function<void()> start; juce::String status; };
    const Case cases[] = {
        { "a load refused for a limit", [&] { dialogs.answer = tooMany; panel.doLoad(); },
          utf8 ("측정 파일을 읽지 않았습니다: 읽을 값(숫자, 문자열, 목록, 객체)이 한도인 ")
              + juce::String ((juce::int64) Session::maxValues) + utf8 ("개를 넘습니다.") },
        { "a load of a missing file", [&] { dialogs.answer = temp.file ("missing.velq"); panel.doLoad(); },
          utf8 ("파일을 찾을 수 없습니다.") },
        { "a finished load", [&] { dialogs.answer = fine; panel.doLoad(); }, utf8 ("불러왔습니다: fine.velq") },
        { "a work that throws", [&] { panel.getFileJob().start ([] (const Session::Progress&) { throw std::bad_alloc(); }); },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = threadFreedMemoryReleases();
        c.start();
        ASSERT_TRUE (panel.getFileJob().isBusy());
        ASSERT_TRUE (velq::test::finishFileJob (panel));
        panel.getFileJob().collect();
        EXPECT_EQ (threadFreedMemoryReleases(), before + 1);
        if (c.status.isNotEmpty())
        {
            EXPECT_TRUE (panel.getStatusText().startsWith (c.status)) << panel.getStatusText();
        }
    }
}
