/*
 * Keeps four reference values (output level, target SPL, microphone reference SPL and input
 * target) in the shared ReferenceLevels, saving each change at once or when a slider drag ends. It
 * also plays the engine's pink noise at the reference gain, with the graphic EQ and crossover
 * switched off and restored afterwards. While the monitor is wanted or the reference plays, the
 * panel registers itself as an extra audio callback that feeds input channel 0 into the `monitor`
 * meter, which the timer reads on the message thread to refresh the readout, meter and guidance.
 * Calibration against a calibrator tone and a calibration file are handled here too. `refPlaying`,
 * `monitorWanted` and `monitorRunning` decide whether the callback is registered and how fast the
 * timer runs.
 */
#include "panels/setup/ReferenceLevelPanel.h"

#include "app/UiHelpers.h"
#include "panels/setup/LevelGuidance.h"

#include <algorithm>
#include <utility>

namespace
{
// Timer periods used by runTimer: 250 ms while visible without the monitor, 66 ms while the
// monitor is registered.
constexpr int idleTimerMs = 250;
constexpr int monitorTimerMs = 66;
constexpr juce::uint32 headerGrey = 0xff9a9aa2;
constexpr juce::uint32 darkButton = 0xff2c2c2e;

// The status line's resting text, set at construction.
const char* const savedText = "Values are saved automatically and restored on the next start.";

// Applies a guidance result's text and colour together, without notifying listeners.
void setText (juce::Label& label, const GuidanceText& guidance)
{
    label.setText (guidance.text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (guidance.colour));
}

// The next rows of a column, cut so that none reaches past what is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // std::max keeps a negative request, such as a margin larger than a tiny window, from reaching
    // removeFromTop; at 0 it returns an empty strip and leaves area as it was.
    return area.removeFromTop (std::max (0, height));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (std::max (0, width));
}

void showReferenceButton (juce::TextButton& button, bool playing)
{
    // Text and toggle state change together without notification, so onClick is not fired and the
    // state flags stay the only source of truth.
    button.setButtonText (playing ? "Stop" : "Play Reference Signal");
    button.setToggleState (playing, juce::dontSendNotification);
}

void showMonitorButton (juce::TextButton& button, bool wanted)
{
    button.setButtonText (wanted ? "Stop Mic Monitor" : "Start Mic Monitor");
    button.setToggleState (wanted, juce::dontSendNotification);
}
} // namespace

//==============================================================================
ReferenceLevelPanel::ReferenceLevelPanel (AudioEngine& e, ReferenceLevels& levels, MicCalibration& calibration)
    : engine (e), refLevels (levels), micCalibration (calibration)
{
    introLabel.setText ("Set the output level the app sends to the car amplifier / DSP, and what a given microphone "
                        "input level means in absolute dB SPL.\nEvery screen that shows absolute SPL (SPL / Harman, "
                        "RTA, Sound Meter) uses the microphone reference set here.",
                        juce::dontSendNotification);
    setUpLabel (introLabel, headerGrey, 11.5f);
    introLabel.setJustificationType (juce::Justification::topLeft);

    outputHeader.setText ("Output Reference Level   (test signal, dBFS RMS)", juce::dontSendNotification);
    targetHeader.setText ("Target SPL at Listening Position   (dB SPL)", juce::dontSendNotification);
    sourceHeader.setText ("Reference Source Level   (dB SPL)", juce::dontSendNotification);
    calFileHeader.setText ("Microphone Calibration File   (frequency response)", juce::dontSendNotification);
    inputTargetHeader.setText ("Target Input Level   (microphone recording level, dBFS RMS)", juce::dontSendNotification);
    for (auto* header : { &outputHeader, &targetHeader, &sourceHeader, &calFileHeader, &inputTargetHeader })
        setUpLabel (*header, headerGrey, 11.5f, true);

    // Each slider starts from the stored value; setUpSlider sets it without notification, so
    // construction neither saves nor changes the output gain.
    setUpSlider (outputRefSlider, ReferenceLevels::outputRefRange, refLevels.outputRefDBFS.load(), " dBFS");
    setUpSlider (targetSplSlider, ReferenceLevels::targetSplRange, refLevels.targetSPL.load(), " dB");
    setUpSlider (micRefSlider, ReferenceLevels::micRefRange, refLevels.micRefSPL.load(), " dB");
    setUpSlider (inputTargetSlider, ReferenceLevels::inputTargetRange, refLevels.inputTargetDBFS.load(), " dBFS");

    styleStartStopButton (playRefButton);
    styleStartStopButton (monitorButton);

    clipWarningLabel.setText ("Peaks may clip (pink noise peaks ~12 dB above RMS)", juce::dontSendNotification);
    setUpLabel (clipWarningLabel, LevelColours::orange, 10.5f, true);
    clipWarningLabel.setJustificationType (juce::Justification::centredLeft);

    setUpLabel (outputStatusLabel, LevelColours::blue, 12.0f);
    outputStatusLabel.setJustificationType (juce::Justification::topLeft);
    howToLabel.setText ("How to use: play the reference signal, then raise the head unit / DSP master volume until the "
                        "measured SPL matches the target above. Note that volume setting -- it is the starting point "
                        "every later measurement assumes.",
                        juce::dontSendNotification);
    setUpLabel (howToLabel, LevelColours::grey, 11.0f);
    howToLabel.setJustificationType (juce::Justification::topLeft);

    inputLabel.setText ("Input: -- dBFS", juce::dontSendNotification);
    inputLabel.setColour (juce::Label::textColourId, juce::Colour (LevelColours::grey));
    inputLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::bold));

    // Ids 1 and 2 are the two calibrator levels that sourceBox.onChange writes into micRefSlider;
    // id 3 leaves the slider as it is.
    sourceBox.addItem ("94 dB SPL  (calibrator, 1 kHz)", 1);
    sourceBox.addItem ("114 dB SPL  (calibrator, 1 kHz)", 2);
    sourceBox.addItem ("Custom", 3);

    calibrateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (LevelColours::blue));
    calibrateButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Clear, Remove and Reset share the dark style; Load is dark with white text below.
    for (auto* button : { &clearCalButton, &removeCalButton, &resetButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (darkButton));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (headerGrey));
    }
    loadCalButton.setColour (juce::TextButton::buttonColourId, juce::Colour (darkButton));
    loadCalButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    setUpLabel (calibrationLabel, LevelColours::grey, 11.5f);
    setUpLabel (calFileLabel, LevelColours::grey, 11.5f);
    calFileLabel.setJustificationType (juce::Justification::centredLeft);
    setUpLabel (inputGuidanceLabel, LevelColours::grey, 11.0f);
    inputGuidanceLabel.setJustificationType (juce::Justification::topLeft);
    // At the size of the lines above it, wrapped rather than squeezed: a warning here must read whole.
    setUpLabel (statusLabel, LevelColours::grey, 11.5f);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setMinimumHorizontalScale (1.0f);
    statusLabel.setText (savedText, juce::dontSendNotification);

    //==============================================================================
    outputRefSlider.onValueChange = [this]
    {
        // While the reference plays, the new level reaches the engine at once; the clip warning
        // follows the slider value.
        refLevels.outputRefDBFS = (float) outputRefSlider.getValue();
        if (refPlaying)
            applyReferenceGain();
        persistWhenSettled (outputRefSlider);
        showClipWarning();
    };
    targetSplSlider.onValueChange = [this]
    {
        refLevels.targetSPL = (float) targetSplSlider.getValue();
        persistWhenSettled (targetSplSlider);
    };
    playRefButton.onClick = [this]
    {
        if (refPlaying)
            stopReferenceSignal();
        else
            startReferenceSignal();
    };
    monitorButton.onClick = [this] { toggleMonitor(); };
    sourceBox.onChange = [this]
    {
        // sendNotificationSync runs micRefSlider.onValueChange at once, so the chosen level is
        // stored and saved; Custom (id 3) changes nothing. A call that leaves the slider value the
        // same fires nothing.
        const int id = sourceBox.getSelectedId();
        if (id == 1)
            micRefSlider.setValue (94.0, juce::sendNotificationSync);
        else if (id == 2)
            micRefSlider.setValue (114.0, juce::sendNotificationSync);
    };
    micRefSlider.onValueChange = [this]
    {
        refLevels.micRefSPL = (float) micRefSlider.getValue();
        // Maps the value back to a box item, so typing 94 in the slider selects the 94 dB entry.
        // dontSendNotification keeps sourceBox.onChange from writing the slider again.
        const int id = calibratorChoiceFor (refLevels.micRefSPL.load());
        if (sourceBox.getSelectedId() != id)
            sourceBox.setSelectedId (id, juce::dontSendNotification);
        persistWhenSettled (micRefSlider);
    };
    calibrateButton.onClick = [this] { calibrate(); };
    clearCalButton.onClick = [this] { clearCalibration(); };
    loadCalButton.onClick = [this] { chooseCalibrationFile(); };
    removeCalButton.onClick = [this] { removeCalibrationFile(); };
    inputTargetSlider.onValueChange = [this]
    {
        refLevels.inputTargetDBFS = (float) inputTargetSlider.getValue();
        persistWhenSettled (inputTargetSlider);
        // paintMeter draws the target marker from this slider, so the meter must be redrawn.
        repaint();
    };
    resetButton.onClick = [this] { resetToDefaults(); };
    // A drag changes the value many times a second: the file is written once it ends.
    for (auto* slider : { &outputRefSlider, &targetSplSlider, &micRefSlider, &inputTargetSlider })
        slider->onDragEnd = [this]
        {
            // std::exchange reads and clears the flag in one step: the file is written only when a
            // change happened during the drag, and a drag that moved nothing writes nothing.
            if (std::exchange (persistPending, false))
                persist();
        };

    // An explicit list of Component pointers, because the members are of different types.
    for (auto* c : std::initializer_list<juce::Component*> {
             &introLabel, &outputHeader, &outputRefSlider, &targetHeader, &targetSplSlider, &playRefButton,
             &clipWarningLabel, &outputStatusLabel, &howToLabel, &monitorButton, &inputLabel, &sourceHeader, &sourceBox, &micRefSlider,
             &calibrateButton, &clearCalButton, &calibrationLabel, &calFileHeader, &loadCalButton, &removeCalButton,
             &calFileLabel, &inputTargetHeader, &inputTargetSlider, &inputGuidanceLabel, &resetButton, &statusLabel })
        addAndMakeVisible (c);

    // Without notification, so the saved micRefSPL is not rewritten during construction.
    sourceBox.setSelectedId (calibratorChoiceFor (refLevels.micRefSPL.load()), juce::dontSendNotification);
    updateCalibrationLabel();
    updateCalFileLabel();
    showClipWarning();
    // May put a stored-file problem on the status line before the first timer tick; runTimer then
    // starts the idle timer only if the panel is already visible.
    followStoredCalibrationFile();
    runTimer();
}

void ReferenceLevelPanel::showClipWarning()
{
    // Pink noise peaks about 12 dB above its RMS, so an RMS above -12 dBFS can reach full scale:
    // at -10 dBFS RMS the peaks are near +2 dBFS.
    clipWarningLabel.setVisible (outputRefSlider.getValue() > -12.0);
}

ReferenceLevelPanel::~ReferenceLevelPanel()
{
    // The timer is stopped first so no callback runs during teardown; deactivate then restores the
    // engine's EQ, crossover and gain and removes this audio callback while the members still
    // exist.
    stopTimer();
    deactivate();
}

void ReferenceLevelPanel::setUpSlider (juce::Slider& slider, const ReferenceLevels::ValueRange& range, float value,
                                       const char* suffix)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // An editable 84 x 22 text box to the right of the track.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 84, 22);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (darkButton));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff38383a));
    slider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x660a84ff));
    // Range and step come from ReferenceLevels; the value is set afterwards so that it is snapped
    // to that range.
    slider.setRange (range.min, range.max, range.step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setTextValueSuffix (suffix);
    readTypedNumbers (slider);
}

void ReferenceLevelPanel::setUpLabel (juce::Label& label, juce::uint32 colour, float height, bool bold)
{
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
}

void ReferenceLevelPanel::setStatus (const juce::String& text, juce::uint32 colour)
{
    // The strip height is compared before and after, because a new text can wrap to more or fewer
    // lines. When the height stays the same, as with the usual 34 px, the layout is left alone.
    const int before = bottomStripHeight (getWidth());
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (colour));
    if (bottomStripHeight (getWidth()) == before)
        return;
    // More or fewer lines: the cards make room, and the screen may need to scroll.
    resized();
    repaint();
    // Only when set, so the owner can adjust its scrolling to the new minimumHeight.
    if (minimumHeightChanged != nullptr)
        minimumHeightChanged();
}

void ReferenceLevelPanel::persistWhenSettled (const juce::Slider& slider)
{
    // A thumb index of 0 or more means a drag is under way; saving is then left to onDragEnd.
    if (slider.getThumbBeingDragged() >= 0)
        persistPending = true;
    else
        persist();
}

bool ReferenceLevelPanel::persist()
{
    // On success nothing is shown; on failure the last error goes to the status line in orange and
    // false is returned.
    if (refLevels.save())
        return true;

    // The values in memory still hold for this run; the installer must know they will not return.
    setStatus (settingsNotWrittenText (refLevels.getLastError()), LevelColours::orange);
    return false;
}

//==============================================================================
void ReferenceLevelPanel::applyReferenceGain()
{
    // referenceGain turns the target dBFS RMS and the noise's own RMS into a linear gain, so the
    // pink noise plays at outputRefDBFS.
    engine.setOutputGain (referenceGain (refLevels.outputRefDBFS.load(), AudioEngine::pinkNoiseReferenceRms()));
}

void ReferenceLevelPanel::startReferenceSignal()
{
    // Without this guard, a second start would save the already disabled EQ and crossover states
    // and the reference gain, and stopping would then restore those values.
    if (refPlaying)
        return;

    // Flat noise: the graphic EQ and the crossover preview are off while it plays.
    savedEq31Enabled = engine.isEq31Enabled();
    savedCrossoverEnabled = engine.isCrossoverEnabled();
    engine.setEq31Enabled (false);
    engine.setCrossoverEnabled (false);

    // The reference gain can be well above 1; it must not outlive the reference signal.
    savedOutputGain = engine.getOutputGain();
    // The gain is set before start, so the first buffer already plays at the reference level.
    applyReferenceGain();
    engine.start (AudioEngine::modePinkNoise);

    refPlaying = true;
    showReferenceButton (playRefButton, true);
    // Playing the reference needs the microphone, so syncMonitor registers the callback even with
    // the monitor button off.
    syncMonitor();
}

void ReferenceLevelPanel::stopReferenceSignal()
{
    // Without the guard, stop would call engine.stop and restore saved values that were never
    // taken.
    if (! refPlaying)
        return;

    // The noise is stopped before the saved EQ, crossover and gain come back, so the reference
    // gain does not carry over into whatever the engine plays next.
    engine.stop();
    engine.setEq31Enabled (savedEq31Enabled);
    engine.setCrossoverEnabled (savedCrossoverEnabled);
    engine.setOutputGain (savedOutputGain);

    refPlaying = false;
    showReferenceButton (playRefButton, false);
    syncMonitor();
}

void ReferenceLevelPanel::toggleMonitor()
{
    // Only the wish changes here; syncMonitor decides whether the callback is actually added or
    // removed.
    monitorWanted = ! monitorWanted;
    showMonitorButton (monitorButton, monitorWanted);
    syncMonitor();
}

void ReferenceLevelPanel::syncMonitor()
{
    // The reference signal's SPL read-out needs the microphone even with the monitor button off.
    const bool wanted = monitorWanted || refPlaying;
    // Calling it again with no change does nothing, so the callback is never added twice. For
    // example, switching the monitor off while the reference plays leaves it running.
    if (wanted == monitorRunning)
        return;

    if (wanted)
    {
        // AudioDeviceManager calls audioDeviceAboutToStart on a newly added callback when a device
        // is open, so the meter is prepared before input arrives.
        engine.getDeviceManager().addAudioCallback (this);
        monitorRunning = true;
    }
    else
    {
        // Removal waits for a running callback, so the meter is the message thread's afterwards.
        engine.getDeviceManager().removeAudioCallback (this);
        monitorRunning = false;
        // Clears the meter's readings so stale levels are not shown once monitoring stops.
        monitor.reset();
    }

    // Switches the timer between the 66 ms and 250 ms periods, or stops it when hidden.
    runTimer();
    repaint();
}

std::function<void()> ReferenceLevelPanel::showManualState()
{
    // The manual shows the buttons that start the signal and the monitor.
    RememberedLooks looks;
    if (refPlaying)
    {
        looks.keep (playRefButton);
        showReferenceButton (playRefButton, false);
    }
    if (monitorWanted)
    {
        looks.keep (monitorButton);
        showMonitorButton (monitorButton, false);
    }
    return looks.restorer();
}

void ReferenceLevelPanel::runTimer()
{
    // Built at start-up and hidden most of the run: without the monitor nothing here changes unseen.
    if (monitorRunning || isVisible())
        startTimer (monitorRunning ? monitorTimerMs : idleTimerMs);
    else
        stopTimer();
}

void ReferenceLevelPanel::visibilityChanged()
{
    runTimer();
    // An immediate tick, so the labels are current as soon as the panel shows rather than up to
    // 250 ms later.
    if (isVisible())
        timerCallback();
}

void ReferenceLevelPanel::followStoredCalibrationFile()
{
    // storedProblemShown remembers the last state announced, so the status changes only when the
    // problem appears or goes away. When the file comes back, the status line names the reloaded
    // file; no message repeats on each tick.
    micCalibration.reloadStoredIfBack();
    const bool problem = micCalibration.storedFileProblem().isNotEmpty();
    if (problem == storedProblemShown)
        return;

    storedProblemShown = problem;
    if (problem)
        setStatus (micCalibration.storedFileProblem(), LevelColours::orange);
    else
        setStatus (juce::String::fromUTF8 ("저장해 둔 마이크 보정 파일을 다시 불러왔습니다: ") + micCalibration.fileName());
    updateCalFileLabel();
}

void ReferenceLevelPanel::deactivate()
{
    // Stops the reference, then drops the monitor wish; with both off, syncMonitor removes the
    // audio callback.
    stopReferenceSignal();
    if (monitorWanted)
    {
        monitorWanted = false;
        showMonitorButton (monitorButton, false);
    }
    syncMonitor();
}

//==============================================================================
void ReferenceLevelPanel::calibrate()
{
    // Only a calibrator's tone is a known SPL: noise or music at the microphone would store
    // an offset that misreads every later level.
    const float rms = monitor.rmsDb();
    std::vector<float> spectrum;
    monitor.latestSpectrum (spectrum);
    const auto result = calibrateOnCalibratorTone (monitorRunning, rms, (float) micRefSlider.getValue(), spectrum,
                                                   sampleRate.load(), refLevels.micCalibrated.load());
    setStatus (result.message, result.accepted ? LevelColours::grey : LevelColours::orange);
    if (! result.accepted)
        return; // the earlier calibration stays

    // Only an accepted result replaces the offset and marks the microphone calibrated.
    refLevels.micCalOffset = result.offsetDb;
    refLevels.micCalibrated = true;
    // The offset holds for this input's gain alone: the set-up goes with it.
    refLevels.setMicCalSetup (micInputSetupOf (engine.getDeviceManager()));
    persist();
    updateCalibrationLabel();
    // Other screens that show absolute SPL learn the new offset through onCalibrationChanged.
    notifyCalibrationChanged();
}

void ReferenceLevelPanel::clearCalibration()
{
    // Offset 0 and an empty set-up, so the readings fall back to raw dBFS.
    refLevels.micCalOffset = 0.0f;
    refLevels.micCalibrated = false;
    refLevels.setMicCalSetup ({});
    setStatus ("Microphone calibration cleared -- readings are raw dBFS again.");
    persist();
    updateCalibrationLabel();
    notifyCalibrationChanged();
}

void ReferenceLevelPanel::resetToDefaults()
{
    refLevels.resetToDefaults();
    // Most sliders are set without notification so each does not save on its own; the clip warning
    // is therefore updated by hand.
    outputRefSlider.setValue (refLevels.outputRefDBFS.load(), juce::dontSendNotification);
    showClipWarning();
    targetSplSlider.setValue (refLevels.targetSPL.load(), juce::dontSendNotification);
    inputTargetSlider.setValue (refLevels.inputTargetDBFS.load(), juce::dontSendNotification);
    // Notifies only if the value actually changes; the source box is set below in either case.
    micRefSlider.setValue (refLevels.micRefSPL.load(), juce::sendNotificationSync);
    sourceBox.setSelectedId (calibratorChoiceFor (refLevels.micRefSPL.load()), juce::dontSendNotification);

    // What plays follows the level the screen now shows.
    if (refPlaying)
        applyReferenceGain();

    setStatus ("Reset to defaults.");
    persist();
    updateCalibrationLabel();
    notifyCalibrationChanged();
    repaint();
}

void ReferenceLevelPanel::notifyCalibrationChanged()
{
    // Only when a listener is set; it receives the offset and the calibrated flag.
    if (onCalibrationChanged)
        onCalibrationChanged (refLevels.micCalOffset.load(), refLevels.micCalibrated.load());
}

MicCalibrationUse ReferenceLevelPanel::updateCalibrationLabel()
{
    // calibrationOn compares the stored set-up with the current input set-up; shownUse holds the
    // last result so notes are raised only when it changes.
    const auto use = refLevels.calibrationOn (micInputSetupOf (engine.getDeviceManager()));
    setText (calibrationLabel, calibrationText (use));
    // Why the offset is not applied, naming both devices, once each time that changes.
    if (use != shownUse && use.note().isNotEmpty())
        setStatus (use.note(), LevelColours::orange);
    else if (use != shownUse && shownUse.note().isNotEmpty() && statusLabel.getText() == shownUse.note())
        setStatus ("The mic calibration applies again: " + use.now.describe() + ".");  // the old reason no longer holds
    shownUse = use;
    return use;
}

//==============================================================================
void ReferenceLevelPanel::chooseCalibrationFile()
{
    // The program's one file dialog at a time, belonging to the main window.
    files.setOwner (this);
    const FileActions::Request request { juce::String::fromUTF8 ("마이크 보정 파일 선택 (UMIK-1 등)"), FileActions::documentsFolder(),
                                         "*.txt;*.cal;*.frd;*.csv", {}, false };
    // The chooser calls back later, possibly after the panel is gone; the SafePointer then reads
    // null and the callback returns.
    juce::Component::SafePointer<ReferenceLevelPanel> safeThis (this);
    files.chooseTarget (request, [safeThis] (FileActions::Outcome outcome, const juce::File& file)
    {
        if (safeThis == nullptr)
            return;
        // Waiting shows a message in orange, chosen loads the file, and any other outcome is
        // ignored.
        if (outcome == FileActions::Outcome::waiting)
            safeThis->setStatus (FileActions::waitingMessage(), LevelColours::orange);
        else if (outcome == FileActions::Outcome::chosen)
            safeThis->calibrationFileChosen (file);
    });
}

void ReferenceLevelPanel::calibrationFileChosen (const juce::File& file)
{
    // An empty File stands for a cancelled chooser.
    if (file == juce::File())
        return; // the chooser was cancelled

    juce::String error;
    // True with a non-empty error means the curve was applied with a warning, shown on a second
    // line in orange; false shows only the error.
    if (micCalibration.loadFromFile (file, error))
        // Applied, but with a warning (the path will not be remembered): said on its own line, as a warning.
        setStatus (juce::String::fromUTF8 ("마이크 보정 파일을 적용했습니다: ") + file.getFileName()
                       + (error.isNotEmpty() ? "\n" + error : juce::String()),
                   error.isNotEmpty() ? LevelColours::orange : LevelColours::grey);
    else
        setStatus (error, LevelColours::orange); // the earlier curve, if any, stays in force

    // Kept in step here so followStoredCalibrationFile does not announce the same state again on
    // the next tick.
    storedProblemShown = micCalibration.storedFileProblem().isNotEmpty();
    updateCalFileLabel();
}

void ReferenceLevelPanel::removeCalibrationFile()
{
    micCalibration.clear();
    // Nothing stored remains, so no problem is left to announce.
    storedProblemShown = false;
    updateCalFileLabel();
    setStatus (juce::String::fromUTF8 ("마이크 보정 파일을 해제했습니다 -- 이제 마이크 자체의 응답 오차가 측정에 그대로 남습니다."));
}

void ReferenceLevelPanel::updateCalFileLabel()
{
    // Three states: a loaded file in green with its description, a stored path that failed in
    // orange (wording from storedFileMayReturn), or none in grey.
    const bool loaded = micCalibration.isLoaded();
    if (loaded)
    {
        auto text = micCalibration.fileName() + "   " + micCalibration.description();
        if (micCalibration.hasSensitivity())
            text << juce::String::fromUTF8 ("  ·  감도 ") << juce::String (micCalibration.sensitivityDb(), 3) << " dB";
        setText (calFileLabel, { text, LevelColours::green });
    }
    else if (micCalibration.storedFileProblem().isNotEmpty())
    {
        // In short: the status line below holds the whole message.
        const auto path = micCalibration.getSettings().getMicCalPath();
        setText (calFileLabel, { juce::String::fromUTF8 (micCalibration.storedFileMayReturn()
                                                             ? "찾을 수 없음 (연결되면 다시 불러옵니다): "
                                                             : "불러오지 못함: ") + path,
                                 LevelColours::orange });
    }
    else
    {
        setText (calFileLabel, { juce::String::fromUTF8 ("없음 -- 마이크 자체의 주파수 특성이 측정값에 그대로 섞입니다."),
                                 LevelColours::grey });
    }
    // A stored file that is missing can be forgotten too.
    removeCalButton.setEnabled (loaded || micCalibration.getSettings().getMicCalPath().isNotEmpty());
}

//==============================================================================
void ReferenceLevelPanel::timerCallback()
{
    // The stored file is checked first, then the calibration use, so the readouts below use this
    // tick's offset.
    followStoredCalibrationFile();

    const float rms = monitor.rmsDb();
    const bool clipped = monitor.isClipped();
    // The stored calibration only on the set-up it was made on.
    const auto use = updateCalibrationLabel();
    const float offset = use.offsetDb;
    const bool calibrated = use.applies();

    setText (inputLabel, inputReadout (monitorRunning, rms, monitor.peakDb(), clipped, calibrated, offset));
    // Gain advice only from the sound the target is for: a calibrator's tone gets none.
    CalibratorToneCheck heard;
    // latestSpectrum returns false when no spectrum is ready; heard then stays default-constructed
    // and the guidance gets no tone check.
    if (monitorRunning && monitor.latestSpectrum (inputSpectrum))
        heard = checkCalibratorTone (inputSpectrum, sampleRate.load(), rms, noSignalDbfs);
    setText (inputGuidanceLabel, inputGuidance (monitorRunning, rms, clipped, (float) inputTargetSlider.getValue(),
                                                calibrated, heard));
    setText (outputStatusLabel, headUnitGuidance (refPlaying, calibrated, (float) outputRefSlider.getValue(), rms, offset,
                                                  (float) targetSplSlider.getValue()));
    // The meter changes only with fresh input, so it is redrawn only while the monitor runs.
    if (monitorRunning)
        repaint();
}

void ReferenceLevelPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                            float* const* outputChannelData, int numOutputChannels,
                                                            int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The reference signal comes from the engine's own callback; this one only listens.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // Only input channel 0 is metered, and only when the device has inputs.
    if (numInputChannels > 0 && inputChannelData != nullptr)
        monitor.process (inputChannelData[0], numSamples);
}

void ReferenceLevelPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A null device or a rate of 0 keeps the last stored rate; the monitor is prepared with
    // whichever rate is held.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (rate > 0.0)
        sampleRate.store (rate);
    monitor.prepare (sampleRate.load());
}

//==============================================================================
int ReferenceLevelPanel::bottomStripHeight (int width) const
{
    // The strip is inset 4 px top and bottom, the label 2 px more; beside Reset (150 + 12 px).
    constexpr int usual = 34, insets = 12, besideReset = 8 + 10 + 150 + 12 + 4;
    // For example, a 600 px panel leaves 416 px beside Reset; text wrapping to 40 px gives 40 + 12
    // + 2 = 54 px, and a single short line stays at the usual 34 px.
    const int lines = wrappedTextHeight (statusLabel.getText(), statusLabel.getFont(), width - besideReset);
    return std::max (usual, lines + insets + 2);
}

ReferenceLevelPanel::Areas ReferenceLevelPanel::layoutAreas() const
{
    // Follows the same order as resized: 4 px margin, 46 px intro, the bottom strip capped at what
    // remains, then a 4 px gap.
    auto r = getLocalBounds().reduced (4);
    takeTop (r, 46);
    r.removeFromBottom (std::min (bottomStripHeight (getWidth()), r.getHeight()));
    takeTop (r, 4);

    Areas areas;
    // At 860 px or more the cards sit side by side, each (width - 8) / 2; at 1000 px that is 496
    // px each. Narrower panels stack them, each taking half the height.
    if (r.getWidth() >= 860)
    {
        const int w = std::max (0, (r.getWidth() - 8) / 2);
        areas.output = takeLeft (r, w);
        takeLeft (r, 8);
        areas.mic = r;
    }
    else
    {
        const int h = std::max (0, (r.getHeight() - 8) / 2);
        areas.output = takeTop (r, h);
        takeTop (r, 8);
        areas.mic = r;
    }
    return areas;
}

int ReferenceLevelPanel::minimumHeight (int width) const
{
    // Intro, reset row and margins around the cards; the microphone card's rows need 352 px
    // and its guidance 40 more (the wide layout puts the cards side by side, see layoutAreas).
    constexpr int chrome = 92, card = 392;
    // Only the part of the strip above its usual 34 px is added.
    const int status = bottomStripHeight (width) - 34; // a status longer than its usual line
    // width - 8 matches layoutAreas' inner width. At 1200 px this gives 92 + 392 = 484 px; at 700
    // px it gives 92 + 8 + 784 = 884 px, plus any extra status height.
    return status + (width - 8 >= 860 ? chrome + card : chrome + 8 + 2 * card);
}

void ReferenceLevelPanel::resized()
{
    auto r = getLocalBounds().reduced (4);
    introLabel.setBounds (takeTop (r, 46).reduced (10, 2));

    // The strip never exceeds what is left; the trim and inset align it with the card text.
    auto bottom = r.removeFromBottom (std::min (bottomStripHeight (getWidth()), r.getHeight())).withTrimmedLeft (10).reduced (0, 4);
    // Reset is at most 150 px wide and 26 px tall, shrinking with a narrow strip.
    resetButton.setBounds (takeLeft (bottom, std::min (150, bottom.getWidth())).withHeight (std::min (26, bottom.getHeight())));
    takeLeft (bottom, 12);
    statusLabel.setBounds (bottom.reduced (0, 2));

    const auto areas = layoutAreas();

    // Output card.
    auto out = areas.output.withTrimmedTop (44).reduced (14, 0);
    outputHeader.setBounds (takeTop (out, 18));
    outputRefSlider.setBounds (takeTop (out, 28));
    takeTop (out, 10);
    targetHeader.setBounds (takeTop (out, 18));
    targetSplSlider.setBounds (takeTop (out, 28));
    takeTop (out, 14);
    auto playRow = takeTop (out, 34);
    playRefButton.setBounds (takeLeft (playRow, std::min (200, playRow.getWidth())));
    // Beside the button that plays it: the subtitle above has no room left for it.
    takeLeft (playRow, 10);
    clipWarningLabel.setBounds (playRow);
    takeTop (out, 10);
    outputStatusLabel.setBounds (takeTop (out, 46));
    takeTop (out, 6);
    howToLabel.setBounds (out);

    // Microphone card.
    auto mic = areas.mic.withTrimmedTop (44).reduced (14, 0);
    auto monitorRow = takeTop (mic, 34);
    monitorButton.setBounds (takeLeft (monitorRow, std::min (170, monitorRow.getWidth())));
    takeLeft (monitorRow, 10);
    inputLabel.setBounds (monitorRow);
    takeTop (mic, 4);
    // Not a component: paintMeter draws into this rectangle.
    meterArea = takeTop (mic, 20);
    takeTop (mic, 12);
    sourceHeader.setBounds (takeTop (mic, 18));
    auto sourceRow = takeTop (mic, 28);
    // The source box takes half the row, up to 220 px; the slider gets the rest.
    sourceBox.setBounds (takeLeft (sourceRow, std::min (sourceRow.getWidth() / 2, 220)));
    takeLeft (sourceRow, 10);
    micRefSlider.setBounds (sourceRow);
    takeTop (mic, 8);
    auto calRow = takeTop (mic, 32);
    calibrateButton.setBounds (takeLeft (calRow, std::min (140, calRow.getWidth())));
    takeLeft (calRow, 8);
    clearCalButton.setBounds (takeLeft (calRow, std::min (80, calRow.getWidth())));
    takeTop (mic, 6);
    calibrationLabel.setBounds (takeTop (mic, 22));
    takeTop (mic, 12);
    calFileHeader.setBounds (takeTop (mic, 18));
    auto fileRow = takeTop (mic, 30);
    loadCalButton.setBounds (takeLeft (fileRow, std::min (140, fileRow.getWidth())));
    takeLeft (fileRow, 8);
    removeCalButton.setBounds (takeLeft (fileRow, std::min (84, fileRow.getWidth())));
    takeLeft (fileRow, 10);
    calFileLabel.setBounds (fileRow);
    takeTop (mic, 12);
    inputTargetHeader.setBounds (takeTop (mic, 18));
    inputTargetSlider.setBounds (takeTop (mic, 28));
    takeTop (mic, 6);
    // The guidance label takes whatever height remains in the card.
    inputGuidanceLabel.setBounds (mic);
}

void ReferenceLevelPanel::paintCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title,
                                     const juce::String& subtitle) const
{
    const auto area = card.toFloat();
    g.setColour (juce::Colour (0xff1c1c1e));
    // The outline is inset half a pixel so its 1 px stroke falls on whole pixels.
    g.fillRoundedRectangle (area, 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (area.reduced (0.5f), 16.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (title, card.getX() + 14, card.getY() + 8, card.getWidth() - 28, 18, juce::Justification::centredLeft);
    g.setColour (juce::Colour (LevelColours::grey));
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText (subtitle, card.getX() + 14, card.getY() + 26, card.getWidth() - 28, 14, juce::Justification::centredLeft);
}

void ReferenceLevelPanel::paintMeter (juce::Graphics& g) const
{
    const auto area = meterArea.toFloat();
    const float inner = area.getWidth() - 4.0f;
    // meterFraction places a level across the inner width, which is inset 2 px on each side.
    auto xOf = [&] (float levelDb) { return area.getX() + 2.0f + meterFraction (levelDb) * inner; };

    g.setColour (juce::Colour (0xff2c2c2e));
    g.fillRoundedRectangle (area, 8.0f);

    const float rms = monitor.rmsDb();
    if (monitorRunning && rms > -60.0f)
    {
        // The colour follows a linear scale over -60..0 dB: -20 dB gives 0.67 (green), -10 dB
        // gives 0.83 (orange) and -5 dB gives 0.92 (red). The bar's width comes from meterFraction
        // instead.
        const float f = (rms + 60.0f) / 60.0f;
        g.setColour (juce::Colour (f < 0.7f ? LevelColours::green : f < 0.9f ? LevelColours::orange : LevelColours::red));
        // At least 1 px wide, so a level just above -60 dB still shows.
        g.fillRoundedRectangle (area.getX() + 2.0f, area.getY() + 2.0f, std::max (1.0f, meterFraction (rms) * inner),
                                area.getHeight() - 4.0f, 8.0f);
    }

    g.setColour (juce::Colour (LevelColours::orange));
    // The target marker is drawn whether or not the monitor runs.
    g.fillRect (xOf ((float) inputTargetSlider.getValue()) - 1.0f, area.getY(), 2.0f, area.getHeight());

    const float peak = monitor.peakDb();
    // The peak tick shows only while monitoring and above -60 dB.
    if (monitorRunning && peak > -60.0f)
    {
        g.setColour (juce::Colour (0xccffffff));
        g.fillRect (xOf (peak) - 1.0f, area.getY() + 2.0f, 2.0f, area.getHeight() - 4.0f);
    }

    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);
}

void ReferenceLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const auto areas = layoutAreas();
    paintCard (g, areas.output, "Output Reference   (to car amplifier / DSP)",
               "Level of the test signal the app plays, and the SPL it should reach at the seat");
    paintCard (g, areas.mic, "Microphone Input Reference",
               "What the microphone's input level means in absolute dB SPL, and its gain target");

    // Skipped until resized has given the meter a size.
    if (meterArea.getWidth() > 0 && meterArea.getHeight() > 0)
        paintMeter (g);
}
