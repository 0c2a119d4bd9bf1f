#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/QuitGuard.h"
#include "app/VelqApplication.h"
#include "panels/verify/DistortionPanel.h"
#include "session/SessionPanel.h"
#include "support/GuiTestHelpers.h"
#include "support/VirtualVehicleRig.h"
#include "tests/core/TempFolder.h"
#include "tests/panels/verify/VerifyTestRig.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

#include <cmath>

namespace
{
juce::String ko (const char* t) { return juce::String::fromUTF8 (t); }

/** A main window in manual mode on the Virtual Vehicle's manual clock, with one distorting speaker. */
struct WindowOnVehicle
{
    WindowOnVehicle()
        : main (dynamic_cast<MainComponent*> (window.getContentComponent())),
          rig (main->getAudioEngine().getDeviceManager(), velq::test::distortingSpeaker (3.0f, 1.0f)),
          distortion (dynamic_cast<DistortionPanel*> (main->findPanel ("distortion"))),
          session (dynamic_cast<SessionPanel*> (main->findPanel ("session")))
    {
        dialogs.install (session->getFileActions());
        main->showPanel ("distortion");
    }

    /** Runs the distortion sweep to its end and its analysis. */
    void measure()
    {
        distortion->startSweep();
        for (int i = 0; i < 2000 && distortion->isMeasuring(); ++i)
        {
            rig.renderBlocks (1);
            velq::test::runPendingMessages();
        }
        velq::test::runPendingMessages();
    }

    /** Starts a sweep and runs a second of it. */
    void startAndRunASecond()
    {
        main->showPanel ("distortion");
        distortion->startSweep();
        rig.renderSeconds (1.0);
        distortion->timerCallback();
    }

    VelqApplication::MainWindow window { "Velq - Tessvane", false, false };
    MainComponent* main;
    VirtualVehicleRig rig;
    DistortionPanel* distortion;
    SessionPanel* session;
    velq::test::FakeFileDialogs dialogs;
};

const juce::String distortionResult = ko ("왜율 측정 결과");
} // namespace

// A close request while a distortion sweep runs over a result not yet saved: the question names
// that result (the sweep has not replaced it), and "저장하기", which goes to Save & Report and so
// stops the sweep, saves the earlier result. A closed file dialog keeps the program, and Save &
// Report says that the sweep was stopped; the distortion screen shows the earlier result under
// the same line. The saved file is read back by python3's json.
TEST (StoppedMeasurement, SavingBeforeAQuitStopsASweepAndKeepsTheEarlierResult)
{
    using A = QuitGuard::Answer;
    TempFolder temp;
    struct Case { const char* what; juce::File target; int quits; };
    const Case cases[] = {
        { "the file dialog closed", {}, 0 },
        { "saved", temp.file ("job.velq"), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowOnVehicle w;
        w.measure();
        const auto before = w.distortion->getResult();
        ASSERT_TRUE (before.ok) << w.distortion->getStatusText();
        const auto statusBefore = w.distortion->getStatusText();

        int quits = 0;
        std::function<void (A)> pending;
        Session::Unsaved asked;
        auto& guard = w.window.getQuitGuard();
        guard.ask = [&] (const Session::Unsaved& unsaved, std::function<void (A)> answer)
        {
            asked = unsaved;
            pending = std::move (answer);
            return true;
        };
        guard.quit = [&] { ++quits; };
        w.dialogs.answer = c.target;

        w.startAndRunASecond();
        ASSERT_TRUE (w.distortion->isMeasuring());
        const auto note = w.distortion->stopNote();
        EXPECT_TRUE (note.startsWith (ko ("왜율 측정을 멈췄습니다 ("))) << note;
        EXPECT_TRUE (note.endsWith (ko ("%) — 저장에는 그 전의 왜율 측정 결과가 들어갑니다."))) << note;

        w.window.closeButtonPressed();
        ASSERT_TRUE (pending != nullptr) << "no question";
        EXPECT_TRUE (asked.results.contains (distortionResult)) << asked.results.joinIntoString (", ");
        std::exchange (pending, nullptr) (A::save);
        velq::test::finishFileJob (*w.session);

        EXPECT_FALSE (w.distortion->isMeasuring());
        EXPECT_EQ (w.main->getCurrentPanelId(), "session");
        EXPECT_EQ (w.distortion->getResult().thdPct, before.thdPct);
        EXPECT_EQ (w.distortion->getStatusText(),
                   note.replace (ko ("왜율 측정을"), ko ("측정을")).upToFirstOccurrenceOf (")", true, false)
                       + ko (" — 이전 결과를 그대로 둡니다.\n") + statusBefore);
        EXPECT_EQ (quits, c.quits);
        if (c.quits == 0)
        {
            EXPECT_EQ (w.session->getStatusText(),
                       ko ("저장을 취소해 세션을 저장하지 않았습니다.\n") + note + "\n" + QuitGuard::notSavedNote());
            EXPECT_TRUE (w.session->unsavedWork().results.contains (distortionResult));
            continue;
        }
        EXPECT_FALSE (w.session->hasUnsavedWork());
        const auto read = velq::test::runTool ({ "python3", "-c",
                                                 "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))['distortion']\n"
                                                 "print(d['channelName'], len(d['thdPct']), repr(d['thdPct'][len(d['thdPct'])//2]))",
                                                 c.target.getFullPathName() });
        const auto fields = juce::StringArray::fromTokens (read.output.trim(), " ", "");
        ASSERT_EQ (fields.size(), 4) << read.output;
        EXPECT_EQ (fields[0] + " " + fields[1], "Out: All");
        EXPECT_EQ (fields[2].getIntValue(), (int) before.thdPct.size());
        EXPECT_NEAR (fields[3].getDoubleValue(), before.thdPct[before.thdPct.size() / 2], 1.0e-4 * before.thdPct[before.thdPct.size() / 2] + 1.0e-6);
    }
}

// A sweep over a saved result, stopped by going to Save & Report: the result stays saved (a close
// then quits at once), and Save & Report says that the sweep was stopped and what a save keeps.
TEST (StoppedMeasurement, ASweepStoppedOverASavedResultLeavesItSaved)
{
    TempFolder temp;
    WindowOnVehicle w;
    w.measure();
    ASSERT_TRUE (w.distortion->getResult().ok);
    w.dialogs.answer = temp.file ("job.velq");
    w.main->showPanel ("session");
    w.session->doSave();
    velq::test::finishFileJob (*w.session);
    ASSERT_FALSE (w.session->hasUnsavedWork()) << w.session->getStatusText();

    w.startAndRunASecond();
    EXPECT_FALSE (w.session->hasUnsavedWork()) << "the running sweep replaces nothing yet";
    const auto note = w.distortion->stopNote();
    w.main->showPanel ("session");
    EXPECT_FALSE (w.distortion->isMeasuring());
    EXPECT_EQ (w.session->getStatusText(), note);
    EXPECT_FALSE (w.session->hasUnsavedWork());

    int quits = 0, asked = 0;
    w.window.getQuitGuard().quit = [&] { ++quits; };
    w.window.getQuitGuard().ask = [&] (const Session::Unsaved&, std::function<void (QuitGuard::Answer)>) { ++asked; return true; };
    w.window.closeButtonPressed();
    EXPECT_EQ (asked, 0);
    EXPECT_EQ (quits, 1);

    // Left for another screen, the sweep says nothing on Save & Report.
    w.startAndRunASecond();
    w.main->showPanel ("thd");
    w.main->showPanel ("session");
    EXPECT_EQ (w.session->getStatusText(), note) << "the earlier note, not a second one";
}
