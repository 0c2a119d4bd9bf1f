/*
 * Runs the live EQ screen: it plays pink noise or a chosen audio file through the engine and, on
 * every tick, reads the reference (Origin) and microphone spectra, or the transfer-function
 * results when that mode is on. It draws them as band levels on a shared frequency grid, scores
 * the microphone's response against the target and, with Auto on, lets the equaliser adjust its
 * gains. ownPlayback records that the engine's current signal was started here, and holdsCapture
 * that this screen took the engine's capture; deactivate undoes both, and each tick first checks
 * that the engine still plays this screen's signal. The timer runs only while the screen is shown
 * or playing and no frame source drives the ticks through frameArrived.
 */
#include "panels/response/LiveEQPanel.h"

#include "core/LevelHelpers.h"
#include "app/UiHelpers.h"
#include "core/MicCalibration.h"
#include "core/NumberText.h"
#include "core/PlaybackFile.h"
#include "core/SpectrumAnalyser.h"
#include "panels/response/SplMeasurement.h"
#include "panels/setup/MicSpectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::uint32 greyText = 0xff9a9aa2;
constexpr juce::uint32 failureRed = 0xffff453a;
constexpr juce::uint32 noticeOrange = 0xffff9f0a;
constexpr juce::uint32 originColour = 0xff64d2ff;
constexpr juce::uint32 micColour = 0xffffd60a;
constexpr juce::uint32 xoverColour = 0xfffbbf24;

// Indexed by the graph-delay item id less one: id 1 (no delay) is 0 ms, id 2 is 20 ms and id 9 is
// 300 ms.
constexpr int graphDelayTable[] = { 0, 20, 40, 60, 80, 100, 150, 200, 300 };
// Indexed by the smoothing item id less one, in octaves. The last entry, 0, is the unsmoothed
// "Full FFT" reading.
constexpr float smoothingTable[] = { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f };

// Made once, so the ticks hand the chart names without building strings.
const juce::String& traceName (int which)
{
    // which must be 0..3: Origin, Mic, the transfer function's trace and the crossover response.
    static const juce::String names[] = { "Origin", "Mic", "Mic (H1)", "Xover" };
    return names[which];
}

void styleGreyLabel (juce::Label& label, const juce::String& text, float height, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height));
    label.setColour (juce::Label::textColourId, juce::Colour (greyText));
    label.setJustificationType (justification);
}

void showPlayButton (juce::TextButton& button, bool playing)
{
    button.setButtonText (playing ? "Stop" : "Play");
    button.setToggleState (playing, juce::dontSendNotification);
}

void showEqButton (juce::TextButton& button, bool on)
{
    const juce::String text (on ? "EQ: ON" : "EQ: OFF");
    // The text is set only when it changes, so a refresh with the same state sets nothing.
    if (button.getButtonText() != text)
        button.setButtonText (text);
    button.setToggleState (on, juce::dontSendNotification);
}

void showAutoEqButton (juce::TextButton& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "Auto: ON" : "Auto EQ");
}
} // namespace

const std::vector<float>& LiveEQPanel::displayGrid()
{
    // Built on first use and shared by every trace, so each tick resamples into the same x values
    // without building the grid again.
    static const auto grid = bandCentreFrequencies (100);
    return grid;
}

LiveEQPanel::LiveEQPanel (AudioEngine& e)
    : engine (e),
      equaliser (e),
      display (makeMicSpectrumDisplay()),
      gauge (std::make_unique<HarmanGaugeComponent>()),
      phaseStrip (std::make_unique<PhaseCoherenceStrip>()),
      eqEditor (std::make_unique<EQ31Display> (numDeviationBands, LiveEqualiser::maxGainDb))
{
    // A replaceable source of the times at which Origin frames are stored for the graph delay.
    clockMs = [] { return juce::Time::currentTimeMillis(); };
    addAndMakeVisible (*display);
    addAndMakeVisible (*gauge);
    // The phase strip starts hidden; only transfer mode shows it.
    addChildComponent (*phaseStrip);
    addAndMakeVisible (*eqEditor);

    sourceBox.addItem ("Pink Noise", 1);
    sourceBox.addItem ("Audio File", 2);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        // Choosing Audio File with nothing loaded opens the file chooser at once. resized runs
        // because the position row exists only for a file source.
        if (fileSource() && ! engine.hasPlaybackFile())
            browseForFile();
        updateTransportDisplay();
        resized();
    };
    addAndMakeVisible (sourceBox);

    browseButton.onClick = [this] { browseForFile(); };
    addAndMakeVisible (browseButton);

    fileLabel.setText ("No file loaded", juce::dontSendNotification);
    fileLabel.setFont (juce::Font (10.5f));
    fileLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    addAndMakeVisible (fileLabel);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (0.0, 100.0, 1.0);
    volumeSlider.onValueChange = [this]
    {
        applyVolume();
        volumeLabel.setText (formatLevelPercent (volumeSlider.getValue()), juce::dontSendNotification);
    };
    // The value is sent asynchronously, so the value handler applies the volume after
    // construction; the label is filled from the slider's value just below.
    volumeSlider.setValue (gainToPercent (0.064), juce::sendNotificationAsync);
    addAndMakeVisible (volumeSlider);
    styleGreyLabel (volumeLabel, formatLevelPercent (volumeSlider.getValue()), 10.5f, juce::Justification::centredLeft);
    addAndMakeVisible (volumeLabel);

    styleStartStopButton (playButton);
    playButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (playButton);

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    positionSlider.setRange (0.0, 1.0, 0.0001);
    positionSlider.setValue (0.0, juce::dontSendNotification);
    positionSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff0a84ff));
    positionSlider.onDragStart = [this] { positionDragging = true; };
    positionSlider.onValueChange = [this]
    {
        // Only a drag updates the time text here. The seek itself waits for onDragEnd, so the
        // engine gets one request per gesture.
        if (! positionDragging)
            return;
        const double length = engine.getPlaybackLength();
        timeLabel.setText (formatTime (positionSlider.getValue() * length) + " / " + formatLength (length),
                           juce::dontSendNotification);
    };
    positionSlider.onDragEnd = [this]
    {
        positionDragging = false;
        const double length = engine.getPlaybackLength();
        if (length > 0.0)
            engine.requestSeek (std::max (0.0, positionSlider.getValue() * length));
        // -1 matches no whole second, so the next update rewrites the time text from the engine's
        // position.
        shownPosition = -1;
    };
    addChildComponent (positionSlider);
    styleGreyLabel (positionLabel, juce::String::fromUTF8 ("재생 위치"), 13.0f, juce::Justification::centredLeft);
    addChildComponent (positionLabel);
    styleGreyLabel (timeLabel, "0:00 / 0:00", 12.5f, juce::Justification::centredRight);
    addChildComponent (timeLabel);

    graphDelayBox.addItem (juce::String::fromUTF8 ("지연 없음"), 1);
    for (int id = 2; id <= 9; ++id)
        graphDelayBox.addItem (juce::String (graphDelayTable[id - 1]) + " ms", id);
    graphDelayBox.setSelectedId (1, juce::dontSendNotification);
    graphDelayBox.setTooltip (juce::String::fromUTF8 (
        "마이크 신호는 변환 지연과 소리가 날아오는 시간 때문에 원본보다 늦게 도착합니다.\n"
        "그만큼 Origin 그래프를 늦춰 그리면 두 곡선이 같은 순간을 가리킵니다.\n"
        "소리와 측정값은 그대로이고 화면 표시만 늦춰집니다."));
    graphDelayBox.onChange = [this]
    {
        // jlimit maps id 0 (no selection) to item 1. The stored Origin frames were held for the
        // old delay and are dropped, so the trace starts again from the new one.
        graphDelayMs = graphDelayTable[juce::jlimit (1, 9, graphDelayBox.getSelectedId()) - 1];
        originHistory.clear();
    };
    addAndMakeVisible (graphDelayBox);
    styleGreyLabel (graphDelayLabel, juce::String::fromUTF8 ("그래프 지연"), 13.0f, juce::Justification::centredRight);
    addAndMakeVisible (graphDelayLabel);

    smoothingBox.addItem ("1/3 Oct", 1);
    smoothingBox.addItem ("1/6 Oct", 2);
    smoothingBox.addItem ("1/12 Oct", 3);
    smoothingBox.addItem ("1/24 Oct", 4);
    smoothingBox.addItem ("Full FFT", 5);
    smoothingBox.setSelectedId (2, juce::dontSendNotification);
    smoothingBox.onChange = [this]
    {
        // As with the delay, an id outside 1..5 reads as the nearest item.
        smoothingOctaves = smoothingTable[juce::jlimit (1, 5, smoothingBox.getSelectedId()) - 1];
    };
    addAndMakeVisible (smoothingBox);

    barsButton.onClick = [this]
    {
        display->barMode = ! display->barMode;
        display->repaint();
        barsButton.setToggleState (display->barMode, juce::dontSendNotification);
    };
    addAndMakeVisible (barsButton);

    xoverButton.onClick = [this]
    {
        xoverShown = ! xoverShown;
        xoverButton.setToggleState (xoverShown, juce::dontSendNotification);
        // The crossover trace (index 2) is shown only once a response has arrived; otherwise it is
        // cleared.
        if (xoverShown && ! xoverFreqs.empty())
            showCrossover();
        else
            display->clearTrace (2);
    };
    addAndMakeVisible (xoverButton);

    transferButton.onClick = [this]
    {
        transferMode = ! transferMode;
        transferButton.setToggleState (transferMode, juce::dontSendNotification);
        phaseStrip->setVisible (transferMode);
        // The engine's capture is taken only while this screen plays. holdsCapture pairs each
        // acquire with one release, here when transfer mode goes off and otherwise in deactivate.
        if (isPlayingHere() && transferMode && ! holdsCapture)
        {
            engine.acquireCapture();
            holdsCapture = true;
        }
        else if (! transferMode && holdsCapture)
        {
            engine.releaseCapture();
            holdsCapture = false;
        }
        // The strip's row below the chart appears or goes with the mode.
        resized();
    };
    addAndMakeVisible (transferButton);

    // The equaliser row.
    eqEditor->onChange = [this] (int band, float gainDb) { equaliser.setBandGain (band, gainDb); };
    eqButton.onClick = [this]
    {
        equaliser.setEqOn (! equaliser.isEqOn());
        showEqState();
    };
    addAndMakeVisible (eqButton);

    autoEqButton.onClick = [this]
    {
        autoEqOn = ! autoEqOn;
        showAutoEqButton (autoEqButton, autoEqOn);
        // Turning Auto on also switches the EQ on; turning Auto off leaves the EQ as it is.
        if (autoEqOn && ! equaliser.isEqOn())
        {
            equaliser.setEqOn (true);
            showEqState();
        }
    };
    addAndMakeVisible (autoEqButton);

    resetButton.onClick = [this]
    {
        equaliser.reset();
        eqEditor->resetGains();
    };
    addAndMakeVisible (resetButton);

    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        // Item 1 is "(No Channel)". An item id k of 2 or more stands for channelRows[k - 2], a row
        // of LiveEqualiser::channelList(), so id 3 picks channelRows[1]; any other id selects no
        // channel (an empty id).
        const int row = id >= 2 && id - 2 < (int) channelRows.size() ? channelRows[(size_t) (id - 2)] : -1;
        equaliser.selectChannel (row >= 0 ? juce::String (LiveEqualiser::channelList()[(size_t) row].id) : juce::String());
        showGains();
    };
    rebuildChannelList();
    addAndMakeVisible (channelBox);

    // Sized once to the equaliser's gain count, so showGains copies into it without allocating;
    // that count must stay the same afterwards.
    editorGains.resize (equaliser.getGains().size());
    runTimerWhileNeeded();
}

LiveEQPanel::~LiveEQPanel()
{
    // Releases the capture and stops this screen's signal before the timer stops.
    deactivate();
    stopTimer();
}

//==============================================================================
void LiveEQPanel::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    targetFreqs = frequencies;
    targetDb = levelsDb;
    // Drawn at the measured trace's level once there is one.
    display->setTargetCurve (frequencies, levelsDb);
    // The equaliser gets the curve as given. The display's copy is moved to the trace's 1 kHz
    // level once a level has been measured.
    equaliser.setTargetCurve (frequencies, levelsDb);
    if (traceLevelAt1kHz.has_value())
        showTargetAt (*traceLevelAt1kHz);
}

void LiveEQPanel::showTargetAt (float levelAt1kHz)
{
    traceLevelAt1kHz = levelAt1kHz;
    // With no curve, or with vectors of different lengths, only the level is kept, and the next
    // setTargetCurve draws the curve at it.
    if (targetDb.empty() || targetFreqs.size() != targetDb.size())
        return;
    // In place, so a tick allocates nothing once the curve's length is known.
    const float shift = levelAt1kHz - interpolateTable (targetFreqs, targetDb, 1000.0f);
    shownTargetDb.resize (targetDb.size());
    // Every point moves by the same shift: a target of -2 dB at 1 kHz and a trace at 75 dB there
    // give 77 dB, so the target's 1 kHz point lands on the trace.
    for (size_t i = 0; i < targetDb.size(); ++i)
        shownTargetDb[i] = targetDb[i] + shift;
    display->setTargetCurve (targetFreqs, shownTargetDb);
}

void LiveEQPanel::setCrossoverResponse (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    xoverFreqs = frequencies;
    xoverDb = levelsDb;
    // The response is kept even while hidden, so the Xover button can show it later.
    if (xoverShown)
        showCrossover();
}

void LiveEQPanel::showCrossover()
{
    // The display's sample rate is refreshed before the trace is handed over as values without
    // frequencies.
    display->sampleRate = engine.getSampleRate();
    display->setTrace (2, xoverDb, juce::Colour (xoverColour), traceName (3), false, true);
}

void LiveEQPanel::setEnabledChannels (const std::set<juce::String>& channels)
{
    equaliser.setEnabledChannels (channels);
    rebuildChannelList();
}

void LiveEQPanel::rebuildChannelList()
{
    // Rebuilt without notifications, so onChange does not select a channel again. Item ids follow
    // channelRows in the way channelBox.onChange reads them.
    channelBox.clear (juce::dontSendNotification);
    channelBox.addItem ("(No Channel)", 1);
    channelRows = equaliser.listedChannels();
    int selectedId = 1;
    for (size_t i = 0; i < channelRows.size(); ++i)
    {
        const auto& channel = LiveEqualiser::channelList()[(size_t) channelRows[i]];
        channelBox.addItem (channel.label, (int) i + 2);
        // The equaliser's selected channel stays selected; if it is no longer listed, "(No
        // Channel)" shows.
        if (equaliser.getSelectedChannel() == channel.id)
            selectedId = (int) i + 2;
    }
    channelBox.setSelectedId (selectedId, juce::dontSendNotification);
}

void LiveEQPanel::applyEqCurve (const std::vector<std::pair<float, float>>& bands, const juce::String& channelId)
{
    // After the equaliser takes the curve, the channel list, the editor's gains and the EQ button
    // are all read back from it.
    equaliser.applyEqCurve (bands, channelId);
    rebuildChannelList();
    showGains();
    showEqState();
}

void LiveEQPanel::showGains()
{
    const auto& gains = equaliser.getGains();
    // editorGains must hold as many values as the equaliser's gains, as sized in the constructor.
    std::copy (gains.begin(), gains.end(), editorGains.begin());
    eqEditor->setGains (editorGains);
}

void LiveEQPanel::showEqState()
{
    showEqButton (eqButton, equaliser.isEqOn());
}

//==============================================================================
bool LiveEQPanel::isPlayingHere() const noexcept
{
    // The engine may be playing a signal another screen started; only one this screen started
    // counts.
    return ownPlayback && engine.isPlaying();
}

void LiveEQPanel::togglePlay()
{
    if (isPlayingHere())
        return deactivate();

    if (fileSource() && ! engine.hasPlaybackFile())
        return browseForFile();

    // The volume is applied before the start, so the first sound is at the slider's level.
    applyVolume();
    startPlayback (fileSource() ? AudioEngine::modeFile : AudioEngine::modePinkNoise);
}

void LiveEQPanel::startPlayback (int mode)
{
    // If the engine does not start, ownership, the button and the capture stay as they were.
    if (! engine.start (mode))
        return;
    ownPlayback = true;
    showPlayButton (playButton, true);
    runTimerWhileNeeded();
    if (transferMode && ! holdsCapture)
    {
        engine.acquireCapture();
        holdsCapture = true;
    }
}

std::function<void()> LiveEQPanel::showManualState()
{
    // The manual shows the buttons that start playback and switch the EQ on, all off.
    RememberedLooks looks;
    // Only buttons that are on are changed and remembered, and the returned function restores
    // their looks.
    if (ownPlayback)
    {
        looks.keep (playButton);
        showPlayButton (playButton, false);
    }
    if (equaliser.isEqOn())
    {
        looks.keep (eqButton);
        showEqButton (eqButton, false);
    }
    if (autoEqOn)
    {
        looks.keep (autoEqButton);
        showAutoEqButton (autoEqButton, false);
    }
    return looks.restorer();
}

void LiveEQPanel::deactivate()
{
    if (! ownPlayback)
        return;

    // The capture goes back before the engine is stopped; the timer may then stop if the screen is
    // hidden.
    if (holdsCapture)
    {
        engine.releaseCapture();
        holdsCapture = false;
    }
    // Another screen may have stopped the engine and started its own signal since.
    if (engine.isPlaying())
        engine.stop();
    ownPlayback = false;
    showPlayButton (playButton, false);
    runTimerWhileNeeded();
}

void LiveEQPanel::runTimerWhileNeeded()
{
    // Hidden and silent, a tick has nothing to do: the screen is built at start-up and
    // spends most of the run hidden.
    frames.update();
    // The timer stops when the screen is hidden and not playing, or when the frame source is
    // following, since frameArrived then drives the ticks; otherwise a timer at tickMs is kept
    // running.
    if ((! isVisible() && ! ownPlayback) || frames.isFollowing())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (tickMs);
}

void LiveEQPanel::frameArrived()
{
    // Frames come at the display's rate: a tick at the first one within half a frame of the
    // tick's period after the last.
    constexpr int halfFrameMs = 8;
    const auto now = juce::Time::getMillisecondCounter();
    // Casting the unsigned difference to int keeps the comparison working across the millisecond
    // counter's wrap. A frame arriving at least tickMs - 8 ms after the last tick runs one; an
    // earlier frame is skipped.
    if ((int) (now - lastFrameTickMs) < tickMs - halfFrameMs)
        return;
    lastFrameTickMs = now;
    timerCallback();
}

void LiveEQPanel::applyVolume()
{
    const float db = levelPercentToDb (volumeSlider.getValue());
    // -100 dB or below is silence; any other level converts from dB to linear gain, so -20 dB
    // gives 0.1.
    engine.setOutputGain (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
}

//==============================================================================
void LiveEQPanel::browseForFile()
{
    FileActions::Request request;
    request.title = "Select an audio file to play";
    request.pattern = "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg";
    request.save = false;
    // The panel may be deleted before the chooser answers; the safe pointer then reads null and
    // the answer is dropped.
    juce::Component::SafePointer<LiveEQPanel> safeThis (this);
    // No dialog (no display) counts as a cancel: nothing plays and the button stays "Play".
    fileActions.chooseTarget (request, [safeThis] (FileActions::Outcome outcome, const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->onFileChosen (outcome == FileActions::Outcome::chosen ? file : juce::File());
    });
}

juce::String LiveEQPanel::playbackFileProblem (const juce::File& file)
{
    // An empty string means the file passed these checks; loadPlaybackFile may still fail.
    if (const auto unreadable = PlaybackFile::unreadableProblem (file); unreadable.isNotEmpty())
        return unreadable;
    if (file.getSize() <= 0)
        return "the file is empty";
    return {};
}

void LiveEQPanel::setFileMessage (const juce::String& text, juce::Colour colour)
{
    fileLabel.setText (text, juce::dontSendNotification);
    fileLabel.setColour (juce::Label::textColourId, colour);
}

void LiveEQPanel::showLoadedFile()
{
    // The file's name, and what the user should know of it: it holds less than it claims,
    // or it ended while it played.
    const auto name = engine.getPlaybackFileName();
    const auto notice = engine.getPlaybackNotice();
    const auto text = notice.isEmpty() ? name : name + " -- " + notice;
    // With no file name, the label is left as it is; otherwise it is rewritten only when the text
    // differs, so an update with nothing new sets nothing.
    if (name.isNotEmpty() && text != fileLabel.getText())
    {
        setFileMessage (text, juce::Colour (notice.isEmpty() ? greyText : noticeOrange));
        fileLabel.setTooltip (notice.isEmpty() ? juce::String() : text); // whole, where the row is narrow
    }
}

void LiveEQPanel::onFileChosen (const juce::File& file)
{
    // On a cancel, the source falls back to Pink Noise only when no file was loaded before.
    if (file == juce::File())
    {
        if (! engine.hasPlaybackFile())
            sourceBox.setSelectedId (1, juce::dontSendNotification);
        updateTransportDisplay();
        resized();
        return;
    }

    auto problem = playbackFileProblem (file);
    // loadPlaybackFile writes its failure into problem, so both kinds of failure reach the same
    // message.
    if (problem.isEmpty())
        engine.loadPlaybackFile (file, &problem);
    if (problem.isNotEmpty())
    {
        // The previous file stays loaded, and whatever plays keeps playing.
        setFileMessage ("Load failed: " + file.getFileName() + " (" + problem + ")", juce::Colour (failureRed));
        return;
    }

    sourceBox.setSelectedId (2, juce::dontSendNotification);
    showLoadedFile();
    applyVolume();
    // -1 and -1.0 match no real position or length, so the time text is rebuilt on the next
    // update.
    shownPosition = -1;
    shownLength = -1.0;
    updateTransportDisplay();
    resized();
    startPlayback (AudioEngine::modeFile);
}

juce::String LiveEQPanel::formatTime (double seconds)
{
    // Negative, infinite or NaN values read as 0:00, and the clamp keeps the int64 cast defined.
    // For example, 125.7 s gives "2:05": 125 whole seconds are 2 minutes and 5 seconds.
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    const auto whole = (juce::int64) std::min (seconds, 1.0e15);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String LiveEQPanel::formatLength (double seconds)
{
    // Lengths under a second read through formatDuration instead of "0:00"; zero, negative and
    // non-finite lengths go to formatTime and read 0:00.
    return std::isfinite (seconds) && seconds > 0.0 && seconds < 1.0 ? formatDuration (seconds) : formatTime (seconds);
}

void LiveEQPanel::updateTransportDisplay()
{
    const bool fileView = fileSource();
    positionSlider.setVisible (fileView);
    positionLabel.setVisible (fileView);
    timeLabel.setVisible (fileView);
    positionSlider.setEnabled (fileView && engine.hasPlaybackFile());

    if (fileView && engine.hasPlaybackFile())
    {
        // While a drag lasts, the slider and the time text belong to the gesture.
        if (positionDragging)
            return;

        // A failure message stays until the next file loads.
        if (! fileLabel.getText().startsWith ("Load failed: "))
            showLoadedFile();

        const double length = engine.getPlaybackLength(), position = engine.getPlaybackPosition();
        const double ratio = length > 0.0 ? position / length : 0.0;
        positionSlider.setValue (ratio > 0.0 ? std::min (ratio, 1.0) : 0.0, juce::dontSendNotification);

        // The text is rebuilt only when a whole second of the position, or the length, changes.
        const int p = std::isfinite (position) && position > 0.0 ? (int) std::min (position, 1.0e9) : 0;
        // Only whole seconds count: 12.3 s and 12.9 s both give 12, so the text changes once a
        // second, and the -1 set by a seek or a new file forces a rebuild.
        if (p != shownPosition || length != shownLength)
        {
            timeLabel.setText (formatTime (position) + " / " + formatLength (length), juce::dontSendNotification);
            shownPosition = p;
            shownLength = length;
        }
    }
    else
    {
        positionSlider.setValue (0.0, juce::dontSendNotification);
        // -2 marks that the no-file text is shown, so it is set once rather than on every tick.
        if (shownPosition != -2)
        {
            timeLabel.setText (juce::String::fromUTF8 ("파일 없음"), juce::dontSendNotification);
            shownPosition = -2;
        }
    }
}

//==============================================================================
void LiveEQPanel::visibilityChanged()
{
    // On showing, the engine's output gain is set again from this screen's slider.
    runTimerWhileNeeded();
    if (isVisible())
    {
        applyVolume();
        updateTransportDisplay();
    }
}

void LiveEQPanel::timerCallback()
{
    // The engine stopped behind this screen's back: what plays next is not this screen's.
    if (ownPlayback && ! engine.isPlaying())
        deactivate();

    // Hidden, or the engine plays another screen's signal: nothing here is this screen's to take.
    if (! isVisible() || (engine.isPlaying() && ! ownPlayback))
        return;

    updateTransportDisplay();

    const double fs = engine.getSampleRate();
    // origin and mic are filled in place by the analysers, and each flag says whether a new frame
    // arrived this tick.
    const bool hasOrigin = engine.referenceAnalyser->getLatest (origin);
    const bool hasMic = engine.inputAnalyser->getLatest (mic);

    const std::vector<float>* originNow = &origin;
    // The history stores this frame at the clock's time and hands back the frame to draw,
    // graphDelayMs behind it.
    if (hasOrigin)
        originNow = &originHistory.push (clockMs(), origin, graphDelayMs);
    if (hasMic)
        MicCalibration::getInstance().applyToSpectrum (mic, fs);

    bool newResults = false;
    // Results are taken only while this screen plays in transfer mode and only when new;
    // newResults stays false for an invalid set.
    if (transferMode && isPlayingHere() && engine.transferEngine->hasNewResults())
    {
        engine.transferEngine->getResults (results);
        newResults = results.valid;
    }

    if (hasOrigin)
    {
        // Band levels, as the microphone's: pink noise reads flat in both.
        originLevels.assign (originNow->begin(), originNow->end());
        SpectrumAnalyser::toBandLevels (originLevels, smoothingOctaves, bandScratch);
        resampleToGrid (originLevels, fs, displayGrid(), gridValues);
        display->setTraceXY (0, displayGrid(), gridValues, juce::Colour (originColour), traceName (0), true, false);
    }

    // This stays 0 when no new input came this tick, and the score then keeps its last value.
    double scoreRate = 0.0;
    if (transferMode && newResults)
    {
        drawTransferResults();
        scoreRate = results.sampleRate;
    }
    else if (! transferMode && hasMic)
    {
        // The microphone's band levels: under pink noise the car's response, as the transfer
        // function shows it, so both views score alike.
        scoreInput.assign (mic.begin(), mic.end());
        SpectrumAnalyser::toBandLevels (scoreInput, smoothingOctaves, bandScratch);
        resampleToGrid (scoreInput, fs, displayGrid(), gridValues);
        display->setTraceXY (1, displayGrid(), gridValues, juce::Colour (micColour), traceName (1), false, false);
        // The target is redrawn at the trace's own 1 kHz level, so the two curves meet there.
        showTargetAt (SplMeasurement::levelAt1kHz (scoreInput, fs));
        // Single bins would rate their width: the score takes bands where the trace shows bins.
        const float scoreWidth = SplMeasurement::scoringOctaves (smoothingOctaves);
        // When the scoring width differs from the displayed smoothing, the band levels are
        // computed again from the calibrated spectrum at that width.
        if (scoreWidth != smoothingOctaves)
        {
            scoreInput.assign (mic.begin(), mic.end());
            SpectrumAnalyser::toBandLevels (scoreInput, scoreWidth, bandScratch);
        }
        scoreRate = fs;
    }
    // A score needs this screen's signal at the microphone: the cabin's noise, or what another
    // screen plays, rated against the target would be a number about nothing.
    const bool signal = isPlayingHere() && hasMic && SplMeasurement::hasSignal (SpectrumAnalyser::broadbandDb (mic));
    // Without a signal the gauge shows "--"; with one, the score is updated only on ticks that
    // produced new input.
    if (! signal)
    {
        equaliser.updateScore ({}, fs);   // forgets the running score
        showScore (false, 0.0f);
    }
    else if (scoreRate > 0.0)
    {
        showScore (true, equaliser.updateScore (scoreInput, scoreRate));
    }

    if (! autoEqOn || ! isPlayingHere())
        return;

    // Auto EQ reads the transfer results only when they are new, and otherwise compares the
    // calibrated microphone with the delayed Origin frame. The editor is refreshed only when the
    // gains changed.
    bool changed = false;
    if (transferMode)
        changed = newResults && equaliser.autoEqFromTransfer (results);
    else if (hasOrigin && hasMic)
        changed = equaliser.autoEqFromSpectra (mic, *originNow, fs);
    if (changed)
        showGains();
}

void LiveEQPanel::showScore (bool scored, float score)
{
    // The gauge sits over a live chart, so it is repainted only when its state changes.
    if (gauge->scored == scored && gauge->score == score)
        return;
    gauge->scored = scored;
    gauge->score = score;
    gauge->repaint();
}

void LiveEQPanel::drawTransferResults()
{
    const double rate = results.sampleRate;
    scoreInput.assign (results.magnitudeDb.begin(), results.magnitudeDb.end());
    // This is the displayed smoothing; when scoring needs another width, the raw magnitude is
    // smoothed again at that width below.
    smoothOctaveFraction (scoreInput, 0.0, smoothingOctaves, smoothing);
    resampleToGrid (scoreInput, rate, displayGrid(), gridValues);
    display->setTraceXY (1, displayGrid(), gridValues, juce::Colour (micColour), traceName (2), false, false);
    showTargetAt (SplMeasurement::levelAt1kHz (scoreInput, rate));
    const float scoreWidth = SplMeasurement::scoringOctaves (smoothingOctaves);
    if (scoreWidth != smoothingOctaves)
    {
        scoreInput.assign (results.magnitudeDb.begin(), results.magnitudeDb.end());
        smoothOctaveFraction (scoreInput, 0.0, scoreWidth, smoothing);
    }

    phase.assign (results.phaseDeg.begin(), results.phaseDeg.end());
    // The phase is compensated for the delay at results.peakMs, then smoothed at the displayed
    // width with the coherence passed along, before the strip draws it.
    compensatePhaseDelay (phase, rate, results.peakMs);
    smoothPhase (phase, rate, smoothingOctaves, &results.coherence, phaseSmoothing);
    phaseStrip->setData (phase, results.coherence, rate);
}

//==============================================================================
void LiveEQPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    // The frame lies 6 px outside the editor with 16 px corners, and its 1 px rim is inset by half
    // a pixel.
    const auto frame = eqEditor->getBounds().toFloat().expanded (6.0f);
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (frame, 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (frame.reduced (0.5f), 16.0f, 1.0f);
}

void LiveEQPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    auto content = juce::Rectangle<int> (6, 6, std::max (W - 12, 0), std::max (H - 12, 0));
    // take never removes more than the row holds, so a narrow window shrinks controls to zero
    // width instead of passing negative widths.
    const auto take = [] (juce::Rectangle<int>& row, int width, bool fromRight)
    {
        width = std::min (width, row.getWidth());
        return fromRight ? row.removeFromRight (width) : row.removeFromLeft (width);
    };
    const auto inset = [] (juce::Component& c, juce::Rectangle<int> slot)
    {
        // Each slot is inset by 2 px on each side, or by less when the slot is under 4 px, so
        // bounds never turn negative.
        c.setBounds (slot.reduced (std::min (2, slot.getWidth() / 2), std::min (2, slot.getHeight() / 2)));
    };

    auto top = content.removeFromTop (std::min (40, content.getHeight()));
    // The top row's right 112 px are left for the Play button, placed below at W - 106.
    top.removeFromRight (std::min (112, top.getWidth()));
    inset (sourceBox, take (top, 130, false));
    inset (browseButton, take (top, 28, false));
    inset (volumeSlider, take (top, 120, false));
    inset (volumeLabel, take (top, 88, false));
    inset (graphDelayBox, take (top, 112, true));
    inset (graphDelayLabel, take (top, 88, true));
    // A screen too narrow for one row of controls continues them on a second one.
    if (top.getWidth() < 90 + 60 + 60 + 90 + 40)
    {
        // The second row's controls need 90 + 60 + 60 + 90 px, plus 40 px for the file label. At a
        // width of 800, the first row keeps 676 px after the Play button; 366 px go left and 200
        // px right, and the 110 px left over makes the controls wrap. At a width of 1200, 510 px
        // remain and everything fits in one row.
        top = content.removeFromTop (std::min (40, content.getHeight()));
        top.removeFromRight (std::min (112, top.getWidth()));
    }
    inset (smoothingBox, take (top, 90, false));
    inset (barsButton, take (top, 60, false));
    inset (xoverButton, take (top, 60, false));
    inset (transferButton, take (top, 90, false));
    fileLabel.setBounds (top.withTrimmedRight (std::min (4, top.getWidth())));

    playButton.setBounds (W - 106, 2, 100, 36);

    content.removeFromTop (std::min (4, content.getHeight()));
    if (fileSource())
    {
        auto row = content.removeFromTop (std::min (26, content.getHeight()));
        positionLabel.setBounds (take (row, 72, false).withTrimmedRight (4));
        timeLabel.setBounds (take (row, 110, true).withTrimmedLeft (4));
        positionSlider.setBounds (row);
        content.removeFromTop (std::min (6, content.getHeight()));
    }

    // The chart takes 45 % of the height left. In transfer mode, its bottom 90 px and a 4 px gap
    // go to the phase strip.
    auto chartArea = content.removeFromTop ((int) (0.45 * content.getHeight()));
    juce::Rectangle<int> stripRow;
    if (transferMode)
    {
        stripRow = chartArea.removeFromBottom (std::min (90, chartArea.getHeight()));
        chartArea.removeFromBottom (std::min (4, chartArea.getHeight()));
    }
    display->setBounds (chartArea);
    // The phase over the same stretch of the frequency axis as the magnitude above it.
    if (transferMode)
        phaseStrip->setBounds (PhaseCoherenceStrip::boundsWithPanelsAt (stripRow, *display));

    // The gauge's side is two fifths of the smaller of the chart's height and the content's width,
    // clamped to 110..190: a chart 300 px high in content 1000 px wide gives 120. The gauge sits
    // 10 px in from the chart's top right.
    const int side = juce::jlimit (110, 190, (int) (2 * std::min (chartArea.getHeight(), content.getWidth()) / 5));
    gauge->setBounds (content.getRight() - 10 - side, chartArea.getY() + 10, side, side);

    content.removeFromTop (std::min (6, content.getHeight()));
    // A 34 px row, with a 30 px high strip starting 2 px below its top.
    auto eqRow = content.removeFromTop (std::min (34, content.getHeight())).withTrimmedTop (2).withHeight (30);
    const auto place = [&] (juce::Component& c, int width)
    {
        c.setBounds (take (eqRow, width, false).withTrimmedRight (4));
    };
    place (eqButton, 88);
    place (autoEqButton, 96);
    place (resetButton, 76);
    place (channelBox, std::min (eqRow.getWidth(), 140));

    content.removeFromTop (std::min (2, content.getHeight()));
    eqEditor->setBounds (content);
    // The frame around the EQ editor is painted here and moves with it.
    repaint();
}
