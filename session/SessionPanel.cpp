/*
 * Gathers the job texts typed here and the measurement data the host supplies (collectData), and
 * writes them out as a session file, an HTML or PDF report or a CSV table, or reads a session file
 * back in. Every write goes through runWriteAction, which takes a WriteAction holding its
 * messages, default file name and write function, asks files for a target, then writes inline on
 * the message thread or, for the session save, on fileJob's thread. Background saves and all loads
 * leave their outcome in fileJobResult, which the 50 ms timer collects in pollFileJob, and only
 * one such job runs at a time (acceptsFileJob). storedWork holds what was last saved or loaded and
 * is the baseline for judging unsaved work.
 */
#include "session/SessionPanel.h"

#include "app/UiHelpers.h"
#include "core/FileNames.h"
#include "core/LargeBuffer.h"
#include "core/NumberText.h"
#include "session/ReportFacts.h"
#include "session/ReportPages.h"
#include "session/ReportPreview.h"
#include "session/SessionFile.h"

namespace
{
// The literals in this file hold non-ASCII text as UTF-8 bytes, so each goes through this to reach
// juce::String intact.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

//==============================================================================
SessionPanel::SessionPanel()
{
    styleCaption (titleCaption, ko ("작업 제목"));
    styleCaption (vehicleCaption, ko ("차량"));
    styleCaption (engineerCaption, ko ("측정자"));
    styleCaption (notesCaption, ko ("메모  (리포트에 그대로 실립니다)"));
    styleEditor (titleEditor, false);
    styleEditor (vehicleEditor, false);
    styleEditor (engineerEditor, false);
    // Only the notes take several lines; for them Return starts a new line instead of leaving the
    // field.
    styleEditor (notesEditor, true);
    // Each field takes no more than the session file does, so what was typed can be saved.
    for (auto* field : { &titleEditor, &vehicleEditor, &engineerEditor })
        field->setInputRestrictions (Session::maxTextLength);
    // The notes have their own limit, set apart from the three one-line fields.
    notesEditor.setInputRestrictions (Session::maxNotesLength);
    // Only the title and vehicle fields show a hint while empty.
    titleEditor.setTextToShowWhenEmpty (ko ("예: 김OO님 튜닝 (작업 후)"), juce::Colour (0xff6e6e76));
    vehicleEditor.setTextToShowWhenEmpty (ko ("예: 그랜저 IG / 2021"), juce::Colour (0xff6e6e76));

    previewButton.setButtonText (ko ("리포트 미리보기"));
    pdfButton.setButtonText (ko ("PDF로 저장..."));
    saveButton.setButtonText (ko ("세션 저장..."));
    loadButton.setButtonText (ko ("세션 불러오기..."));
    htmlButton.setButtonText (ko ("HTML 리포트 만들기..."));
    csvButton.setButtonText (ko ("CSV 내보내기..."));
    styleButtonGreen (previewButton);
    for (auto* b : { &pdfButton, &saveButton, &loadButton, &htmlButton, &csvButton })
        styleButtonDark (*b);
    // Preview and load have handlers of their own; the four write buttons all end in
    // runWriteAction.
    previewButton.onClick = [this] { showPreview(); };
    pdfButton.onClick = [this] { doPdf(); };
    saveButton.onClick = [this] { doSave(); };
    loadButton.onClick = [this] { doLoad(); };
    htmlButton.onClick = [this] { doReport(); };
    csvButton.onClick = [this] { doCsv(); };

    summaryLabel.setFont (juce::Font (12.5f, juce::Font::plain));
    summaryLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setFont (juce::Font (11.5f, juce::Font::plain));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    // Long texts (paths, what a load applied) wrap instead of being squeezed onto one line.
    summaryLabel.setMinimumHorizontalScale (1.0f);
    statusLabel.setMinimumHorizontalScale (1.0f);
    // Loading applies the job texts and the time-alignment results, not the whole job.
    setStatus (ko ("측정한 내용은 앱을 닫으면 사라집니다. 여기서 세션으로 저장해 두면 다음에 작업 정보와 "
                   "채널별 시간 정렬 결과를 다시 불러올 수 있고, 고객에게 줄 리포트로 만들 수 있습니다."),
               StatusKind::info);

    // Its file dialogs belong to the window it is on.
    files.setOwner (this);

    // The children are members of the panel, so this only shows them and takes no ownership.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &titleCaption, &vehicleCaption, &engineerCaption, &notesCaption, &titleEditor, &vehicleEditor,
             &engineerEditor, &notesEditor, &previewButton, &pdfButton, &saveButton, &loadButton, &htmlButton,
             &csvButton, &summaryLabel, &statusLabel })
        addAndMakeVisible (c);
    // Tab goes down the fields, then through the buttons: by position alone it would jump
    // from a field to the button beside it, where typing is lost.
    int order = 0;
    // The pre-increment makes the order start at 1: the four fields get 1 to 4 and the six buttons
    // 5 to 10.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &titleEditor, &vehicleEditor, &engineerEditor, &notesEditor,
                                                                         &previewButton, &pdfButton, &saveButton, &loadButton,
                                                                         &htmlButton, &csvButton })
        c->setExplicitFocusOrder (++order);
    // Filled once here and again each time the panel becomes visible.
    updateSummary();
}

// A save still running is waited for (FileJob): closing never leaves half a file.
SessionPanel::~SessionPanel() { stopTimer(); }

void SessionPanel::styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    label.setFont (juce::Font (11.5f, juce::Font::bold));
}

void SessionPanel::styleEditor (juce::TextEditor& editor, bool multiLine)
{
    // The second argument turns on word wrap for the multi-line notes.
    editor.setMultiLine (multiLine, true);
    editor.setReturnKeyStartsNewLine (multiLine);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2c2c2e));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff38383a));
    editor.setFont (juce::Font (13.0f, juce::Font::plain));
}

//==============================================================================
Session::Data SessionPanel::collectData() const
{
    // Without a data callback the record starts empty, so only the typed texts and the app stamp
    // are set.
    Session::Data d = getSessionData != nullptr ? getSessionData() : Session::Data();
    d.title = titleEditor.getText().trim();
    d.vehicle = vehicleEditor.getText().trim();
    d.engineer = engineerEditor.getText().trim();
    // Unlike the other three texts, the notes are kept untrimmed, as they appear in the report.
    d.notes = notesEditor.getText();
    // Every record is stamped with this build's version string, whatever the host data said.
    d.app = VELQ_VERSION_STRING;
    return d;
}

// An empty title falls back to the given stem; stem, space and formatted time are made legal as
// one name before the dot and extension are added, so the extension is never altered.
juce::String SessionPanel::datedFileName (const juce::String& title, const juce::String& fallback, juce::Time time,
                                          const juce::String& timeFormat, const juce::String& extension)
{
    const auto stem = title.isNotEmpty() ? title : fallback;
    return juce::File::createLegalFileName (stem + " " + time.formatted (timeFormat)) + "." + extension;
}

void SessionPanel::updateSummary()
{
    // The host's current data, not the typed texts, is what the summary lists.
    updateSummary (getSessionData != nullptr ? getSessionData() : Session::Data());
}

void SessionPanel::updateSummary (const Session::Data& d)
{
    // At most six channel names are listed: with 8 channels six names appear, followed by the
    // remaining count, 8 - 6 = 2.
    const int n = (int) d.channels.size();
    juce::String s = ko ("저장 대상\n· 측정된 채널: ") + juce::String (n) + ko ("개");
    if (n > 0)
    {
        juce::StringArray names;
        for (int i = 0; i < std::min (n, 6); ++i)
            names.add (d.channels[(size_t) i].name);
        s << "  (" << names.joinIntoString (", ");
        if (n > 6)
            s << ko (" 외 ") << (n - 6);
        s << ")";
    }
    // Figures kept from a loaded file are said to be so: no screen shows them.
    const auto held = [] (bool has, bool fromFile) { return ko (! has ? "없음" : fromFile ? "있음 (불러온 파일의 값)" : "있음"); };
    s << "\n" << ko ("· 왜율 측정: ") << held (d.distortion.hasDistortion, d.distortion.fromFile) << "\n"
      << ko ("· 실내 음향: ") << held (d.acoustics.hasAcoustics, d.acoustics.fromFile) << "\n";
    // The auto-gain line appears only when there are trims; an empty origin leaves off the
    // parentheses.
    if (! d.autoGains.trims.empty())
    {
        // Which set is in use, named by where it came from.
        const auto origin = Session::autoGainsOrigin (d.autoGains);
        s << ko ("· AUTO 레벨 게인: 있음") << (origin.isEmpty() ? juce::String() : " (" + origin + ")") << "\n";
    }
    // The mic offset is shown only when the mic is calibrated.
    s << ko ("· 측정 기준: 출력 ") << formatDecimals (d.outputRefDBFS, 1) << ko (" dBFS · 마이크 보정 ")
      << (d.micCalibrated ? formatDecimals (d.micCalOffset, 1) + " dB" : ko ("없음"));
    summaryLabel.setText (s, juce::dontSendNotification);
}

//==============================================================================
void SessionPanel::reportNoDialog (const juce::File& target)
{
    // An empty file means no dialog could be shown at all; a named one means the file exists and
    // the overwrite question could not be asked. doLoad always passes an empty file.
    if (target == juce::File())
        setStatus (ko ("화면(디스플레이)이 없어 파일 대화상자를 열 수 없습니다. 측정 결과와 입력한 내용은 그대로 있습니다."),
                   StatusKind::failure);
    else
        setStatus (ko ("같은 이름의 파일이 있는데 덮어쓸지 물어볼 수 없어 저장하지 않았습니다: ") + target.getFullPathName(),
                   StatusKind::failure);
}

void SessionPanel::reportFailedWrite (const juce::String& error, const juce::File& target)
{
    setStatus (FileActions::failedMessage (error, target), StatusKind::failure);
}

void SessionPanel::runWriteAction (WriteAction action)
{
    // Wraps the optional whenDone so each return below can report how it ended with one call, also
    // when none was given.
    const auto end = [whenDone = action.whenDone] (Ended ended)
    {
        if (whenDone != nullptr)
            whenDone (ended);
    };
    // A background save is refused before any dialog while another job is running or still
    // uncollected.
    if (action.background && ! acceptsFileJob())
        return end (Ended::failed);
    // Shared, not copied again: a job's curves run to tens of megabytes.
    const auto record = std::make_shared<const Session::Data> (collectData());
    // A CSV needs a table: channels, distortion figures or auto-gain trims; the other writes need
    // what holdsResult accepts.
    const bool has = action.needsTable ? (! record->channels.empty() || record->distortion.hasDistortion || ! record->autoGains.trims.empty())
                                       : Session::holdsResult (*record);
    if (! has)
    {
        setStatus (action.emptyMessage, StatusKind::failure);
        return end (Ended::failed);
    }

    const auto folder = FileActions::documentsFolder();
    // Only a warning: the dialog still opens so a folder can be picked by hand.
    if (folder == juce::File())
        setStatus (ko ("문서 폴더도 홈 폴더도 찾을 수 없습니다. 저장할 폴더를 직접 고르세요."), StatusKind::failure);

    FileActions::Request request { action.title, childFile (folder, action.defaultName), "*." + action.extension,
                                   action.extension, true };
    // The dialog can answer after the panel is gone, so every callback checks this first.
    juce::Component::SafePointer<SessionPanel> safeThis (this);
    files.chooseTarget (request, [safeThis, action, record, end] (FileActions::Outcome outcome, const juce::File& file)
    {
        if (safeThis == nullptr)
            return;
        // Every attempt says how it ended, so that no earlier outcome reads as this one's.
        if (outcome == FileActions::Outcome::cancelled)
        {
            safeThis->setStatus (action.cancelledMessage, StatusKind::info);
            return end (Ended::cancelled);
        }
        if (outcome == FileActions::Outcome::unusable)
        {
            safeThis->setStatus (FileActions::unusableAnswerMessage (action.notDoneMessage), StatusKind::failure);
            return end (Ended::failed);
        }
        if (outcome == FileActions::Outcome::declined)
        {
            safeThis->setStatus (FileActions::declinedMessage (file), StatusKind::info);
            return end (Ended::cancelled);
        }
        if (outcome == FileActions::Outcome::noDialog)
        {
            safeThis->reportNoDialog (file);
            return end (Ended::failed);
        }
        if (outcome == FileActions::Outcome::waiting)
        {
            safeThis->setStatus (FileActions::waitingMessage(), StatusKind::failure);
            return end (Ended::failed);
        }

        // The session save path: the job's outcome goes into a shared holder that the panel keeps
        // in fileJobResult, set before the job starts so the first poll finds it.
        if (action.background)
        {
            // The dialog may have stayed open while another save or load started.
            if (! safeThis->acceptsFileJob())
                return end (Ended::failed);
            auto result = std::make_shared<FileJobResult>();
            result->saved = record;
            result->whenDone = action.whenDone;
            safeThis->fileJobResult = result;
            // Only what the job needs is copied out of the action; background writes get no
            // charts.
            const auto write = action.write;
            const auto madeAt = action.madeAt;
            if (! safeThis->startFileJob (true, file, [result, record, file, write, madeAt] (const Session::Progress& progress)
                {
                    // Runs on the job's thread; the panel reads these fields only after collect()
                    // has joined it.
                    result->ok = write (*record, {}, madeAt, file, result->error, result->success, progress);
                }))
            {
                // When the job cannot start, the holder is dropped again so no later poll reports
                // it.
                safeThis->fileJobResult = nullptr;
                end (Ended::failed);
            }
            return;
        }

        // The inline path: reports and CSV are written here on the message thread, blocking it for
        // the length of the write.
        juce::String error, success;
        // Charts are fetched only for report files, and only when a chart callback is set.
        const auto charts = action.reportFile && safeThis->getReportCharts != nullptr ? safeThis->getReportCharts()
                                                                                     : Session::ChartList();
        if (! action.write (*record, charts, action.madeAt, file, error, success, {}))
        {
            safeThis->reportFailedWrite (error, file);
            return end (Ended::failed);
        }
        // Failing to open the written report only adds a note to the success text; the write still
        // counts as written.
        if (action.reportFile && file.existsAsFile() && ! safeThis->files.openWithDefaultApplication (file))
            success << ko ("\n파일을 열 프로그램(xdg-open)을 시작하지 못했습니다. 저장된 파일을 직접 여세요.");
        safeThis->setStatus (success, StatusKind::success);
        end (Ended::written);
    });
}

SessionPanel::WriteAction SessionPanel::saveAction (std::function<void (Ended)> whenDone)
{
    // One clock reading serves both the default file name and madeAt, so the two agree.
    const auto now = clock();
    return { ko ("저장할 측정 결과가 없습니다. 먼저 측정을 하세요."), ko ("저장을 취소해 세션을 저장하지 않았습니다."), ko ("세션을 저장하지 않았습니다."),
             ko ("측정 세션 저장"), "velq",
             datedFileName (titleEditor.getText().trim(), "Velq measurement", now, "%Y%m%d-%H%M", "velq"), false, false, true, now,
             [] (const Session::Data& d, const Session::ChartList&, juce::Time, const juce::File& f, juce::String& error,
                 juce::String& success, const Session::Progress& progress)
             {
                 // Only the session save passes progress on, which the job's percentage shows.
                 if (! Session::save (d, f, error, progress))
                     return false;
                 success = ko ("저장했습니다: ") + f.getFullPathName();
                 return true;
             },
             std::move (whenDone) };
}

void SessionPanel::doSave()
{
    runWriteAction (saveAction ({}));
}

// then gets true only when the file was written; on any other ending the ifNotSaved note is added
// under the status that already says why.
void SessionPanel::saveThen (std::function<void (bool written)> then, const juce::String& ifNotSaved)
{
    juce::Component::SafePointer<SessionPanel> safeThis (this);
    runWriteAction (saveAction ([safeThis, then, ifNotSaved] (Ended ended)
    {
        if (safeThis == nullptr)
            return;
        // The status already says how the save ended; the note follows it.
        if (ended != Ended::written)
            safeThis->addStatusLine (ifNotSaved);
        if (then != nullptr)
            then (ended == Ended::written);
    }));
}

void SessionPanel::addStatusLine (const juce::String& line)
{
    // While a job runs, each poll rewrites the status, so the line is kept in fileJobNote, which
    // showFileJobProgress adds under the percentage; otherwise it is appended and the whole text
    // shown as a failure.
    if (fileJob.isBusy())
    {
        fileJobNote << (fileJobNote.isEmpty() ? "" : "\n") << line;
        return showFileJobProgress();
    }
    setStatus (getStatusText() + "\n" + line, StatusKind::failure);
}

void SessionPanel::doReport()
{
    const auto now = clock();
    // HTML reports use a date-only name and need charts, so they are written inline.
    runWriteAction ({ ko ("리포트로 만들 측정 결과가 없습니다."), ko ("저장을 취소해 HTML 리포트를 만들지 않았습니다."), ko ("HTML 리포트를 만들지 않았습니다."),
                      ko ("HTML 리포트 저장"), "html",
                      datedFileName (titleEditor.getText().trim(), "Velq report", now, "%Y%m%d", "html"), false, true, false, now,
                      [] (const Session::Data& d, const Session::ChartList& charts, juce::Time madeAt, const juce::File& f,
                          juce::String& error, juce::String& success, const Session::Progress&)
                      {
                          if (! Session::writeHtml (d, f, charts, madeAt, error))
                              return false;
                          success = ko ("리포트를 만들었습니다: ") + f.getFullPathName()
                                  + ko ("   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)");
                          return true;
                      },
                      {} });
}

void SessionPanel::doPdf()
{
    const auto now = clock();
    runWriteAction ({ ko ("PDF로 만들 측정 결과가 없습니다."), ko ("저장을 취소해 PDF를 저장하지 않았습니다."), ko ("PDF를 저장하지 않았습니다."),
                      ko ("PDF로 저장"), "pdf",
                      datedFileName (titleEditor.getText().trim(), "Velq report", now, "%Y%m%d", "pdf"), false, true, false, now,
                      [] (const Session::Data& d, const Session::ChartList& charts, juce::Time madeAt, const juce::File& f,
                          juce::String& error, juce::String& success, const Session::Progress&)
                      {
                          std::vector<Session::PageTexts> texts;
                          // The page texts are filled alongside the rendered pages and go to
                          // writePdf with them.
                          const auto pages = Session::renderPages (d, charts, madeAt, &texts);
                          if (! Session::writePdf (pages, f, error, 0.92f, texts))
                              return false;
                          // The success message gives the page count, e.g. 3 rendered pages reads
                          // as 3.
                          success = ko ("PDF를 저장했습니다 (") + juce::String ((int) pages.size()) + ko ("페이지): ")
                                  + f.getFullPathName();
                          return true;
                      },
                      {} });
}

void SessionPanel::doCsv()
{
    // The CSV gets a fixed default name with no date; its write ignores the time it is handed.
    runWriteAction ({ ko ("내보낼 표가 없습니다."), ko ("내보내기를 취소해 CSV를 저장하지 않았습니다."), ko ("CSV를 저장하지 않았습니다."),
                      ko ("CSV 내보내기"), "csv", "Velq.csv", true, false, false, clock(),
                      [] (const Session::Data& d, const Session::ChartList&, juce::Time, const juce::File& f, juce::String& error,
                          juce::String& success, const Session::Progress&)
                      {
                          if (! Session::writeCsv (d, f, error))
                              return false;
                          success = ko ("CSV를 저장했습니다: ") + f.getFullPathName();
                          return true;
                      },
                      {} });
}

void SessionPanel::doLoad()
{
    // Refused before the dialog while a job is busy, and checked again after it, as the dialog may
    // have stayed open meanwhile.
    if (! acceptsFileJob())
        return;
    FileActions::Request request { ko ("측정 세션 불러오기"), FileActions::documentsFolder(), "*.velq", "velq", false };
    juce::Component::SafePointer<SessionPanel> safeThis (this);
    files.chooseTarget (request, [safeThis] (FileActions::Outcome outcome, const juce::File& file)
    {
        if (safeThis == nullptr)
            return;
        if (outcome == FileActions::Outcome::cancelled)
            return safeThis->setStatus (ko ("불러오기를 취소했습니다. 지금 작업은 그대로 있습니다."), StatusKind::info);
        if (outcome == FileActions::Outcome::unusable)
            return safeThis->setStatus (FileActions::unusableAnswerMessage (ko ("아무것도 불러오지 않았습니다. 지금 작업은 그대로 있습니다.")),
                                        StatusKind::failure);
        if (outcome == FileActions::Outcome::noDialog)
            return safeThis->reportNoDialog ({});
        if (outcome == FileActions::Outcome::waiting)
            return safeThis->setStatus (FileActions::waitingMessage(), StatusKind::failure);
        if (! safeThis->acceptsFileJob())
            return;
        // A load's holder has no saved record or whenDone; Session::load fills its record, error
        // and notes.
        auto result = std::make_shared<FileJobResult>();
        safeThis->fileJobResult = result;
        safeThis->startFileJob (false, file, [result, file] (const Session::Progress& progress)
        {
            result->ok = Session::load (result->record, file, result->error, &result->notes, progress);
        });
    });
}

//==============================================================================
bool SessionPanel::acceptsFileJob()
{
    // busy lasts until pollFileJob collects, so a job that has finished but is not yet collected
    // still refuses a new one.
    if (! fileJob.isBusy())
        return true;
    // The refusal is shown as a note under the running job's progress, not in place of it.
    fileJobNote = ko ("세션을 저장하거나 불러오는 중이라 새로 시작하지 않았습니다. 끝난 뒤에 다시 하세요.");
    showFileJobProgress();
    return false;
}

bool SessionPanel::startFileJob (bool saving, const juce::File& file, Session::FileJob::Work work)
{
    // Set before starting so the progress text and pollFileJob know whether this job saves or
    // loads, and which file.
    fileJobSaves = saving;
    fileJobFile = file;
    fileJobNote.clear();
    if (! fileJob.start (std::move (work)))
        return false;
    // Save and load stay disabled until pollFileJob collects the job; the other buttons stay
    // usable.
    saveButton.setEnabled (false);
    loadButton.setEnabled (false);
    // The result is taken by a later poll, never here: the caller returns to a running job.
    showFileJobProgress();
    // Each tick updates the percentage and, once the work has returned, applies its result.
    startTimer (50);
    return true;
}

void SessionPanel::setStatus (const juce::String& text, StatusKind kind)
{
    showStatus (statusLabel, text, kind, juce::Colour (0xff6e6e76));
}

void SessionPanel::showFileJobProgress()
{
    // Progress 0.456 becomes 45.6, shown rounded as 46%.
    const auto percent = juce::roundToInt (100.0f * fileJob.getProgress());
    juce::String status = ko (fileJobSaves ? "세션을 저장하는 중입니다... " : "세션을 불러오는 중입니다... ")
                        + juce::String (percent) + "%  (" + fileJobFile.getFileName() + ")";
    if (fileJobNote.isNotEmpty())
        status << "\n" << fileJobNote;
    setStatus (status, StatusKind::info);
}

void SessionPanel::timerCallback()
{
    pollFileJob();
}

void SessionPanel::pollFileJob()
{
    // Nothing started, or already collected: nothing to do.
    if (! fileJob.isBusy())
        return;
    if (! fileJob.isDone())
        return showFileJobProgress();

    // The result is applied here, on the message thread, once the job's thread has ended.
    fileJob.collect();
    stopTimer();
    saveButton.setEnabled (true);
    loadButton.setEnabled (true);
    // The result is dropped at the end of this call (made after the release, it goes before
    // it), and the memory the job built it in goes back to the system: an idle program must
    // not hold the peak of its last load (a file of a hundred thousand unusable records
    // costs tens of megabytes while it is read).
    const FreedMemoryRelease release;
    const auto result = std::exchange (fileJobResult, nullptr);
    // Only a job whose holder was never set, or was cleared, leaves this empty.
    if (result == nullptr)
        return;
    if (! result->ok)
    {
        // When the work gave no error text, a generic one for saving or loading is used instead.
        const auto* fallback = fileJobSaves ? "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요." : "측정 파일 형식이 아닙니다.";
        const auto error = result->error.isNotEmpty() ? result->error : ko (fallback);
        if (fileJobSaves)
            reportFailedWrite (error, fileJobFile);
        else
            setStatus (FileActions::failedLoadMessage (error, fileJobFile), StatusKind::failure);
        // Only saves carry whenDone, so only they report a failed ending to a caller.
        if (result->whenDone != nullptr)
            result->whenDone (Ended::failed);
        return;
    }
    if (fileJobSaves)
    {
        // The record just written becomes the baseline, so it no longer counts as unsaved.
        storedWork = result->saved;
        setStatus (result->success, StatusKind::success);
        if (result->whenDone != nullptr)
            result->whenDone (Ended::written);
    }
    else
    {
        // A load is not applied directly: the unsaved-work check may ask first.
        offerLoaded (fileJobFile, result);
    }
}

Session::Unsaved SessionPanel::unsavedWork() const
{
    // With nothing saved or loaded yet, the current work is compared against an empty record.
    return Session::unsavedWork (collectData(), storedWork != nullptr ? *storedWork : Session::Data());
}

void SessionPanel::offerLoaded (const juce::File& file, std::shared_ptr<FileJobResult> result)
{
    // Only what the loaded record would replace counts; when nothing would be lost, the load is
    // applied without asking.
    const auto unsaved = Session::replacedByLoad (collectData(), storedWork != nullptr ? *storedWork : Session::Data(), result->record);
    if (! unsaved.any())
        return applyLoaded (file, *result);

    setStatus (ko ("저장하지 않은 작업이 있어 불러올지 묻고 있습니다: ") + file.getFileName(), StatusKind::info);
    juce::Component::SafePointer<SessionPanel> safeThis (this);
    // The question is optional: askReplaceUnsaved must exist and say it could ask. The callback
    // keeps the result alive until answered.
    const bool asked = files.askReplaceUnsaved != nullptr && files.askReplaceUnsaved (file, unsaved, [safeThis, file, result] (bool replace)
    {
        if (safeThis == nullptr)
            return;
        if (replace)
            return safeThis->applyLoaded (file, *result);
        safeThis->setStatus (ko ("불러오지 않았습니다. 지금 작업은 그대로 있습니다."), StatusKind::info);
    });
    // Without an answer nothing is replaced, and the status names the file that was not loaded.
    if (! asked)
        setStatus (ko ("저장하지 않은 작업이 있는데 바꿀지 물어볼 수 없어 불러오지 않았습니다: ") + file.getFullPathName(),
                   StatusKind::failure);
}

void SessionPanel::applyLoaded (const juce::File& file, const FileJobResult& result)
{
    const auto& d = result.record;
    const auto& skipped = result.notes.skipped;
    // The texts are set without change notifications, as loaded values rather than typing.
    titleEditor.setText (d.title, false);
    vehicleEditor.setText (d.vehicle, false);
    engineerEditor.setText (d.engineer, false);
    notesEditor.setText (d.notes, false);
    juce::String refused;
    // The host applies the record and returns a note on what it refused, added at the end of the
    // status.
    if (onSessionLoaded != nullptr)
        refused = onSessionLoaded (d);
    // What the screens took, which is what the next save would hold: a record the
    // consumer refused is not counted as loaded.
    auto applied = collectData();
    // With host data the count is what the screens took; for example 5 channels in the file with 3
    // taken gives held 3, and the note below reports 5 - 3 = 2 channels not loaded.
    const int held = getSessionData != nullptr ? (int) applied.channels.size() : (int) d.channels.size();
    updateSummary (applied);
    // The loaded state becomes the baseline, so an untouched load does not count as unsaved work.
    storedWork = std::make_shared<const Session::Data> (Session::asLoaded (std::move (applied), d,
                                                                          storedWork != nullptr ? *storedWork : Session::Data()));

    juce::String status = ko ("불러왔습니다: ") + file.getFileName() + ko ("   측정 채널 ") + juce::String (held)
                        + ko ("개") + ko ("   (측정일 ") + d.createdAt + ")";
    if (const int inFile = result.notes.channelsInFile; held < inFile)
        status << "\n" << ko ("파일의 채널 ") << inFile << ko ("개 가운데 ") << (inFile - held)
               << ko ("개는 쓸 수 없어 불러오지 않았습니다.");
    // Say what a load does: the figures no screen shows again stay in the record, and a save keeps them.
    status << "\n" << ko (d.crossover.pairs().empty() ? "작업 정보와 채널별 시간 정렬 결과를 적용했습니다."
                                                   : "작업 정보와 채널별 시간 정렬 결과, 크로스오버 정합 권장을 적용했습니다.");
    juce::StringArray kept;
    if (d.distortion.hasDistortion)
        kept.add (ko ("왜율"));
    if (d.acoustics.hasAcoustics)
        kept.add (ko ("실내 음향"));
    if (! d.autoGains.trims.empty())
        kept.add (ko ("AUTO 레벨 게인"));
    if (! kept.isEmpty())
        status << " " << ko ("파일의 ") << kept.joinIntoString (ko ("·"))
               << ko (" 값은 화면에 다시 그리지 않지만, 새로 측정할 때까지 불러온 파일의 값으로 저장과 리포트에 그대로 남습니다.");
    // Said after every load: the file's reference level and mic calibration are never applied.
    status << " " << ko ("파일의 기준 레벨·마이크 보정은 적용되지 않습니다 (이 컴퓨터의 값을 씁니다).");
    // Values the reader had to leave out are counted and named.
    if (skipped.size() > 0)
        status << "\n" << ko ("파일에서 읽을 수 없는 값 ") << skipped.size() << ko ("건은 빼고 불러왔습니다: ")
               << skipped.text (MessageLanguage::korean);
    if (refused.isNotEmpty())
        status << "\n" << refused;
    setStatus (status, StatusKind::success);
}

void SessionPanel::showPreview()
{
    // The preview gets its own copy of the record and the charts, moved in.
    auto record = collectData();
    if (! Session::holdsResult (record))
    {
        setStatus (ko ("미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요."), StatusKind::failure);
        return;
    }
    auto charts = getReportCharts != nullptr ? getReportCharts() : Session::ChartList();
    // show reports false when no display is available; the same data can still be written to
    // files.
    if (! ReportPreview::show (std::move (record), std::move (charts), clock()))
    {
        setStatus (ko ("화면(디스플레이)이 없어 미리보기 창을 열 수 없습니다. PDF나 HTML로 저장할 수는 있습니다."),
                   StatusKind::failure);
        return;
    }
    setStatus (ko ("미리보기 창에서 PDF 또는 HTML로 바로 저장할 수 있습니다."), StatusKind::info);
}

//==============================================================================
void SessionPanel::visibilityChanged()
{
    // The host data may have changed while hidden, so the summary is rebuilt each time the panel
    // is shown.
    if (isVisible())
        updateSummary();
}

juce::Rectangle<int> SessionPanel::leftBox() const
{
    // An outer margin of 6, then the left half with 4 more inside: a width of 806 gives 794, a
    // half of 397 and a box 389 wide.
    auto area = getLocalBounds().reduced (6);
    return area.removeFromLeft (area.getWidth() / 2).reduced (4);
}

juce::Rectangle<int> SessionPanel::rightBox() const
{
    // The right box takes the rest, which is the larger half on an odd width: 795 splits into 397
    // and 398.
    auto area = getLocalBounds().reduced (6);
    area.removeFromLeft (area.getWidth() / 2);
    return area.reduced (4);
}

void SessionPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    // The box titles stay UTF-8 literals and go through ko when drawn.
    const std::pair<juce::Rectangle<int>, const char*> boxes[] = { { leftBox(), "작업 정보" }, { rightBox(), "저장 · 리포트" } };
    for (const auto& [box, title] : boxes)
    {
        const auto b = box.toFloat();
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (b, 16.0f);
        g.setColour (juce::Colour (0x9938383a));
        // Inset by half a pixel so the one-pixel outline lands on whole pixels; the clamp keeps
        // the size from going negative on a tiny box.
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (0.0f, b.getWidth() - 1.0f),
                                std::max (0.0f, b.getHeight() - 1.0f), 16.0f, 1.0f);
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        // The title strip is 18 high, 14 in from each side, and never negative in width.
        g.drawText (ko (title), juce::Rectangle<int> (box.getX() + 14, box.getY() + 10, std::max (0, box.getWidth() - 28), 18),
                    juce::Justification::centredLeft, true);
    }
}

void SessionPanel::resized()
{
    auto content = [] (juce::Rectangle<int> box)
    {
        // Leaves room for the 14-pixel inset and the 26-pixel title strip painted above.
        auto c = box.reduced (14);
        c.removeFromTop (std::min (26, c.getHeight()));
        return c;
    };
    // Takes at most what is left, so a small window squeezes later parts to zero instead of giving
    // negative heights.
    auto cut = [] (juce::Rectangle<int>& column, int height) { return column.removeFromTop (std::min (height, column.getHeight())); };

    auto left = content (leftBox());
    const std::pair<juce::Label*, juce::TextEditor*> fields[] = { { &titleCaption, &titleEditor },
                                                                  { &vehicleCaption, &vehicleEditor },
                                                                  { &engineerCaption, &engineerEditor } };
    // Each field takes 18 for its caption, 30 for its editor and 10 of gap, 58 in all; the notes
    // then fill what remains.
    for (const auto& [caption, editor] : fields)
    {
        caption->setBounds (cut (left, 18));
        editor->setBounds (cut (left, 30));
        cut (left, 10);
    }
    notesCaption.setBounds (cut (left, 18));
    notesEditor.setBounds (left);

    auto right = content (rightBox());
    const std::tuple<juce::TextButton*, int, juce::TextButton*, int> rows[] = { { &previewButton, 170, &pdfButton, 150 },
                                                                                { &saveButton, 150, &loadButton, 170 },
                                                                                { &htmlButton, 210, &csvButton, 170 } };
    bool first = true;
    // Fixed widths per button, clipped to the row: in a row 300 wide, 170 for the first, 8 of gap,
    // and only 122 of the second's 150.
    for (const auto& [a, aw, b, bw] : rows)
    {
        if (! first)
            cut (right, 10);
        first = false;
        auto row = cut (right, 36);
        a->setBounds (row.removeFromLeft (std::min (aw, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
        b->setBounds (row.removeFromLeft (std::min (bw, row.getWidth())));
    }
    // After a gap of 16 the summary gets up to 126 pixels, and the status takes everything below.
    cut (right, 16);
    summaryLabel.setBounds (cut (right, 126));
    cut (right, 8);
    statusLabel.setBounds (right);
}
