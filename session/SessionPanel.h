#pragma once

#include "app/PanelActivity.h"
#include "app/UiHelpers.h"
#include "session/FileActions.h"
#include "session/Reports.h"
#include "session/SessionFileJob.h"
#include "session/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The "Save & Report" screen: the job information, saving and opening session
    files, the HTML, PDF and CSV reports, the report preview and a summary of what
    a save would hold. It learns what was measured only through the three
    callbacks the main component sets. */
class SessionPanel : public juce::Component,
                     public PanelActivity,
                     private juce::Timer
{
public:
    SessionPanel();
    ~SessionPanel() override;

    //==============================================================================
    /** Builds the record of everything measured; the job fields stay empty. */
    std::function<Session::Data()> getSessionData;
    /** Receives a record just read from a session file; returns a note on what of it
        could not be applied (empty when nothing was refused). */
    std::function<juce::String (const Session::Data&)> onSessionLoaded;
    /** The report's charts, (English title, image) in report order. */
    std::function<Session::ChartList()> getReportCharts;
    /** The time a report is made at and proposed file names carry: read once per
        action, so a report and its name show one time. The local clock unless replaced. */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    //==============================================================================
    /** The record every save, export and preview uses: the measured record with
        the job fields from the editors and the application's version. */
    Session::Data collectData() const;
    /** Rebuilds the summary of what a save would hold. */
    void updateSummary();
    /** The summary of what a save would hold, from that record. */
    void updateSummary (const Session::Data&);

    /** A note on the status line (a measurement that going to this screen stopped), until the
        next action's outcome replaces it. */
    void showNote (const juce::String& note) { setStatus (note, StatusKind::info); }

    void showPreview();
    void doSave();
    /** Saves the session as doSave does, then calls ended: true once the file is written.
        When it is not (the file dialog closed, the save refused or failed), the status line
        says why, followed by the note ifNotSaved, before ended (false). */
    void saveThen (std::function<void (bool written)> ended, const juce::String& ifNotSaved);
    void doLoad();
    void doReport();
    void doPdf();
    void doCsv();

    /** A session save or load runs off the message thread: true from its start
        until its result has been applied. Another one is refused meanwhile. */
    bool isFileJobRunning() const noexcept { return fileJob.isBusy(); }
    /** Shows the running save's or load's progress on the status line, or applies
        its result once it has ended (the screen's timer calls it). */
    void pollFileJob();
    Session::FileJob& getFileJob() noexcept { return fileJob; }

    /** What of the work a save keeps (job texts, time-alignment records, distortion sweep,
        room acoustics) has changed since the last session save or load, and whether a save
        can keep it; at start nothing is unsaved. */
    Session::Unsaved unsavedWork() const;
    bool hasUnsavedWork() const { return unsavedWork().any(); }

    /** "stem <time in timeFormat>.ext" made a legal file name; the fallback stem when the title is empty. */
    static juce::String datedFileName (const juce::String& title, const juce::String& fallback, juce::Time time,
                                       const juce::String& timeFormat, const juce::String& extension);

    //==============================================================================
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::TextEditor& getTitleEditor() noexcept { return titleEditor; }
    juce::TextEditor& getVehicleEditor() noexcept { return vehicleEditor; }
    juce::TextEditor& getEngineerEditor() noexcept { return engineerEditor; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }
    FileActions& getFileActions() noexcept { return files; }

    void deactivate() override {}
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** How a writing action ended. */
    enum class Ended { written, cancelled, failed };

    /** One of the four writing actions. */
    struct WriteAction
    {
        juce::String emptyMessage;     // nothing to write
        juce::String cancelledMessage; // the file dialog closed
        juce::String notDoneMessage;   // what a dialog answered with no file leaves undone ("세션을 저장하지 않았습니다.")
        juce::String title, extension, defaultName;
        bool needsTable = false;   // the CSV: channels or distortion
        bool reportFile = false;   // HTML and PDF: charts taken at writing, the file opened once written
        bool background = false;   // the session file: written off the message thread
        juce::Time madeAt;         // when the action was asked for: the report's time
        std::function<bool (const Session::Data&, const Session::ChartList&, juce::Time madeAt, const juce::File&,
                            juce::String& error, juce::String& success, const Session::Progress&)> write;
        std::function<void (Ended)> whenDone; // once the action has ended, whichever way
    };

    /** What a save or load on the file job hands back to the message thread. */
    struct FileJobResult
    {
        bool ok = false;
        juce::String error, success;
        Session::Data record;       // a load's record
        Session::LoadNotes notes;   // a load's values left out
        std::shared_ptr<const Session::Data> saved; // a save's record
        std::function<void (Ended)> whenDone;       // a save's follow-up
    };

    void runWriteAction (WriteAction);
    /** False, with a note on the status line, while a save or load is running. */
    bool acceptsFileJob();
    bool startFileJob (bool saving, const juce::File&, Session::FileJob::Work);
    /** The session save's action; whenDone is told how it ended. */
    WriteAction saveAction (std::function<void (Ended)> whenDone);
    /** A line under the status (under the running job's progress while one runs). */
    void addStatusLine (const juce::String&);
    void showFileJobProgress();
    /** The status line; a refusal or failure in the warning colour. */
    void setStatus (const juce::String& text, StatusKind kind);
    /** Applies a load that has been read, after asking when it would replace unsaved work. */
    void offerLoaded (const juce::File&, std::shared_ptr<FileJobResult>);
    void applyLoaded (const juce::File&, const FileJobResult&);
    void timerCallback() override;
    /** Status text for a dialog that could not be shown. */
    void reportNoDialog (const juce::File& target);
    /** Status text for a write that failed: the writer's error and the file. */
    void reportFailedWrite (const juce::String& error, const juce::File& target);
    juce::Rectangle<int> leftBox() const;
    juce::Rectangle<int> rightBox() const;
    static void styleCaption (juce::Label&, const juce::String& text);
    static void styleEditor (juce::TextEditor&, bool multiLine);

    juce::Label titleCaption, vehicleCaption, engineerCaption, notesCaption;
    juce::TextEditor titleEditor, vehicleEditor, engineerEditor, notesEditor;
    juce::TextButton previewButton, pdfButton, saveButton, loadButton, htmlButton, csvButton;
    juce::Label summaryLabel, statusLabel;
    FileActions files;

    Session::FileJob fileJob;
    std::shared_ptr<FileJobResult> fileJobResult;
    bool fileJobSaves = false;
    juce::File fileJobFile;
    juce::String fileJobNote; // shown under the progress: a refused second save or load
    std::shared_ptr<const Session::Data> storedWork; // as last saved or loaded; none: nothing yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionPanel)
};
