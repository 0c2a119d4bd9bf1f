/*
 * Wires the real-time analyser screen's controls, runs and drawing around an RTAAnalysis. Play
 * starts a run, and the 33 ms timer then hands the newest data to the analysis and draws what it
 * returns on the SpectrumDisplay and, in transfer mode, on the phase strip. A spectrum run
 * registers the panel as an audio callback that silences the outputs and feeds input channel 0 to
 * the engine's input analyser. A transfer run starts the engine's pink noise and takes its capture
 * instead. runIsTransfer records which kind of run started, so deactivate undoes that kind even if
 * the shown mode changed since.
 */
#include "panels/response/RTAPanel.h"

#include "app/UiHelpers.h"
#include "core/MicCalibration.h"
#include "panels/setup/LevelGuidance.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 liveColour = 0xff64d2ff;
constexpr juce::uint32 ncColour = 0xfff87171;
constexpr juce::uint32 averageColour = 0xff30d158;
constexpr juce::uint32 snapAColour = 0xffa78bfa;
constexpr juce::uint32 snapBColour = 0xfff59e0b;
constexpr juce::uint32 bandsColour = 0xff34d399;
constexpr juce::uint32 greyText = 0xff9a9aa2;
constexpr juce::uint32 dimText = 0xff6e6e76;
constexpr juce::uint32 warningText = 0xffff9f0a;
constexpr juce::uint32 calibratedText = 0xff30d158;

// Trace indices on the display: each kind of curve draws into its own slot, so setTrace or
// clearTrace on one slot leaves the other curves alone.
enum Slot { liveSlot = 0, ncSlot = 1, averageSlot = 2, snapASlot = 3, snapBSlot = 4, bandsSlot = 5 };

struct Choice
{
    const char* text;
    float value;
};

// Item ids are the index plus 1 (see fillBox), so the default id 3 is "1/12 Oct", which matches
// the analysis's default width; "Full FFT" sets 0 octaves, which leaves every bin unsmoothed.
const Choice smoothingTable[] = { { "1/3 Oct", 1.0f / 3.0f }, { "1/6 Oct", 1.0f / 6.0f }, { "1/12 Oct", 1.0f / 12.0f },
                                  { "1/24 Oct", 1.0f / 24.0f }, { "Full FFT", 0.0f } };

struct Range
{
    const char* text;
    float minDb, maxDb;
};

// Ids 1..5 are relative (dBFS, or dB of a ratio) ranges, 6..9 dB SPL ranges; the last reaches
// a 114 dB calibrator's level with room above it.
const Range rtaRangeTable[] = { { "-90 ~ +15 dB", -90, 15 },  { "-60 ~ +10 dB", -60, 10 }, { "-80 ~ +10 dB", -80, 10 },
                                { "-40 ~ +10 dB", -40, 10 },  { "-120 ~ +15 dB", -120, 15 }, { "0 ~ 110 dBSPL", 0, 110 },
                                { "20 ~ 100 dBSPL", 20, 100 }, { "30 ~ 90 dBSPL", 30, 90 }, { "40 ~ 130 dBSPL", 40, 130 } };
// Ids into rtaRangeTable: 6 is the first dB SPL entry, 7 is "20 ~ 100 dBSPL", 9 is "40 ~ 130
// dBSPL" and 2 is the "-60 ~ +10 dB" range a transfer function falls back to.
constexpr int firstSplRangeId = 6;
constexpr int calibratedRangeId = 7;
constexpr int loudCalibratedRangeId = 9;
constexpr int transferRangeId = 2;

// The dB SPL range a calibration starts on: one that holds its reference's level with 5 dB above.
int rangeForReference (float referenceSpl)
{
    // Example: a 94 dB reference needs 99 dB, which fits under range 7's 100 dB maximum, so range
    // 7 is chosen; a 114 dB calibrator needs 119 dB, so range 9 is chosen.
    return referenceSpl + 5.0f <= rtaRangeTable[calibratedRangeId - 1].maxDb ? calibratedRangeId : loudCalibratedRangeId;
}

// Seconds of averaging; the last choice has none.
const Choice averagingTable[] = { { "1s", 1 }, { "2s", 2 }, { "5s", 5 }, { "10s", 10 }, { "30s", 30 }, { "60s", 60 },
                                  { "Continuous", 0 } };
// continuousId must stay the id of "Continuous" in averagingTable; ticksPerSecond turns the
// seconds of averaging into spectra, about one per 33 ms tick, so "5s" becomes 150 frames.
constexpr int continuousId = 7;
constexpr int ticksPerSecond = 30;

template <size_t N>
void fillBox (juce::ComboBox& box, const Choice (&table)[N], int selectedId)
{
    // Ids start at 1 because a JUCE ComboBox reserves id 0 for no selection.
    for (size_t i = 0; i < N; ++i)
        box.addItem (table[i].text, (int) i + 1);
    box.setSelectedId (selectedId, juce::dontSendNotification);
}

std::vector<float> toVector (const RTAAnalysis::Bands& values) { return { values.begin(), values.end() }; }

// Lays out a row's controls from the left, each in its slot inset by 2 pixels.
void layoutRow (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> slots)
{
    for (const auto& [component, width] : slots)
    {
        // The width is clamped to what is left of the row, so controls past a narrow row's end get
        // empty slots rather than negative widths; the inset is likewise capped at half the slot.
        auto slot = row.removeFromLeft (std::min (width, row.getWidth()));
        component->setBounds (slot.reduced (std::min (2, slot.getWidth() / 2), std::min (2, slot.getHeight() / 2)));
    }
}

void showPlayButton (juce::TextButton& button, bool playing)
{
    // Both the text and the toggle state change without notification, so onClick does not fire
    // again.
    button.setButtonText (playing ? "Stop" : "Play");
    button.setToggleState (playing, juce::dontSendNotification);
}

const char* calibrateText (bool calibrated)
{
    return calibrated ? "Clear Cal" : "Calibrate";
}
} // namespace

//==============================================================================
RTAPanel::RTAPanel (AudioEngine& audioEngine)
    : engine (audioEngine),
      display (std::make_unique<SpectrumDisplay>()),
      phaseStrip (std::make_unique<PhaseCoherenceStrip>())
{
    // These are defaults until the first tick, which overwrites sampleRate with the device's or
    // the engine's rate; the dB range matches the range box's initial id 1.
    display->sampleRate = 48000.0;
    display->fftSize = 16384;
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);
    addChildComponent (*phaseStrip);

    modeBox.addItem ("RTA", 1);
    modeBox.addItem ("Transfer Function", 2);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this] { modeChanged(); };

    fillBox (smoothingBox, smoothingTable, 3);
    smoothingBox.onChange = [this]
    {
        const int id = smoothingBox.getSelectedId();
        // Guards id 0 (no selection) and any id beyond the table before indexing.
        if (id >= 1 && id <= (int) std::size (smoothingTable))
            analysis.smoothingOctaves = smoothingTable[id - 1].value;
    };

    for (size_t i = 0; i < std::size (rtaRangeTable); ++i)
        rangeBox.addItem (rtaRangeTable[i].text, (int) i + 1);
    rangeBox.setSelectedId (1, juce::dontSendNotification);
    // The analysis starts uncalibrated, so the dB SPL ranges start disabled.
    enableSplRanges (false);
    rangeBox.onChange = [this] { showSelectedRange(); };

    styleStartStopButton (playButton);
    playButton.onClick = [this] { togglePlay(); };

    peakHoldButton.setToggleable (true);
    peakHoldButton.onClick = [this]
    {
        // The peak-hold state lives in the panel and is copied into the display, which is the part
        // that holds the peaks.
        peakHoldOn = ! peakHoldOn;
        peakHoldButton.setToggleState (peakHoldOn, juce::dontSendNotification);
        display->peakHoldEnabled = peakHoldOn;
    };
    resetPeakButton.onClick = [this] { display->resetPeakHold(); };

    averageButton.setToggleable (true);
    averageButton.onClick = [this]
    {
        // setAveraging empties the history either way; when averaging goes off, the drawn average
        // is removed, but the analysis keeps the last mean so that a snapshot can still take it.
        analysis.setAveraging (! analysis.isAveraging());
        averageButton.setToggleState (analysis.isAveraging(), juce::dontSendNotification);
        if (! analysis.isAveraging())
            display->clearTrace (averageSlot);
    };
    fillBox (averagingBox, averagingTable, 3);
    // Table entry 2 is "5s", the same choice as the selected id 3 above, so 5 * 30 = 150 frames;
    // the two must change together.
    analysis.setMaxAverageFrames ((int) averagingTable[2].value * ticksPerSecond);
    averagingBox.onChange = [this]
    {
        const int id = averagingBox.getSelectedId();
        if (id == continuousId)
            analysis.setMaxAverageFrames (SpectrumAverage::continuousFrames);
        else if (id >= 1 && id < continuousId)
            analysis.setMaxAverageFrames ((int) averagingTable[id - 1].value * ticksPerSecond);
    };

    snapAButton.onClick = [this] { takeSnapshot (true); };
    snapBButton.onClick = [this] { takeSnapshot (false); };

    resetViewButton.onClick = [this]
    {
        display->setFreqRange (20.0f, 20000.0f);
        showSelectedRange();   // the range chosen, which holds the trace (a dB SPL or a ratio's)
    };

    refSplSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSplSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    refSplSlider.setRange (50.0, 130.0, 0.5);   // a 114 dB calibrator among them
    refSplSlider.onValueChange = [this]
    {
        refSplLabel.setText ("Ref SPL: " + juce::String (refSplSlider.getValue(), 1) + " dBSPL", juce::dontSendNotification);
    };
    // The asynchronous notification updates the label only later, so the next line sets the same
    // text at once.
    refSplSlider.setValue (94.0, juce::sendNotificationAsync);
    refSplLabel.setText ("Ref SPL: 94.0 dBSPL", juce::dontSendNotification);
    refSplLabel.setColour (juce::Label::textColourId, juce::Colour (greyText));

    calLabel.setText ("Not calibrated  (dBFS)", juce::dontSendNotification);
    calLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
    calLabel.setFont (juce::Font (13.0f));   // room for the level a calibration was taken at
    calibrateButton.onClick = [this] { calibrate(); };

    ncBox.addItem ("NC: Off", 1);
    // Id 1 is "Off" and curve i gets id i + 2; showNcCurve converts an id back to an index by
    // subtracting 2.
    for (size_t i = 0; i < RTAAnalysis::ncCurveTable.size(); ++i)
        ncBox.addItem ("NC-" + juce::String (RTAAnalysis::ncCurveTable[i].nc), (int) i + 2);
    ncBox.setSelectedId (1, juce::dontSendNotification);
    ncBox.onChange = [this] { showNcCurve(); };
    ncLabel.setText ("Measured NC: --", juce::dontSendNotification);
    ncLabel.setColour (juce::Label::textColourId, juce::Colour (greyText));

    for (auto* c : std::initializer_list<juce::Component*> {
             &modeBox, &smoothingBox, &rangeBox, &playButton, &peakHoldButton, &resetPeakButton, &averageButton,
             &snapAButton, &snapBButton, &resetViewButton, &refSplSlider, &refSplLabel, &calLabel, &calibrateButton,
             &ncBox, &ncLabel, &averagingBox })
        addAndMakeVisible (c);
}

RTAPanel::~RTAPanel()
{
    // Stops a running run so that the audio callback is removed and the timer stopped before the
    // members are destroyed.
    deactivate();
}

RTAAnalysis::Bands RTAPanel::computeOctaveBands (const std::vector<float>& spectrumDb, double rate)
{
    return RTAAnalysis::computeOctaveBands (spectrumDb, rate);
}

//==============================================================================
void RTAPanel::togglePlay()
{
    if (running)
    {
        deactivate();
        return;
    }

    running = true;
    // The kind of run is fixed here; showManualState can change transferMode while a run goes on,
    // and the timer and deactivate follow this flag instead.
    runIsTransfer = transferMode;
    showPlayButton (playButton, true);

    if (runIsTransfer)
    {
        // The engine is stopped later only if this call reported starting it, so playback that was
        // already running is left playing.
        engineStartedHere = engine.start (AudioEngine::modePinkNoise);
        engine.acquireCapture();
    }
    else
    {
        // Only what the microphone hears from now on; this callback is the analyser's one feeder.
        engine.inputAnalyser->reset();
        engine.addInputAnalyserFeeder();
        // Once added, the device calls audioDeviceAboutToStart (setting sampleRate) and then
        // audioDeviceIOCallbackWithContext on the audio thread.
        engine.getDeviceManager().addAudioCallback (this);
    }
    startTimer (tickMs);
}

void RTAPanel::deactivate()
{
    // Returns at once when idle, so the destructor, a mode change and Stop can each call it.
    if (! running)
        return;

    running = false;
    showPlayButton (playButton, false);

    if (runIsTransfer)
    {
        if (engineStartedHere)
            engine.stop();
        engineStartedHere = false;
        engine.releaseCapture();
    }
    else
    {
        // The callback is removed before the feeder, so no samples are pushed after the panel has
        // stopped feeding the analyser.
        engine.getDeviceManager().removeAudioCallback (this);
        engine.removeInputAnalyserFeeder();
    }
    stopTimer();
}

void RTAPanel::modeChanged()
{
    // A run is stopped before the mode changes, so its start and stop always match the same kind
    // of run.
    if (running)
        deactivate();
    transferMode = modeBox.getSelectedId() == 2;
    // The old curves are cleared because the axis changes meaning between a spectrum level and a
    // transfer ratio.
    display->clearTraces();
    phaseStrip->clear();
    syncRangeToCalibration();   // a ratio on a relative axis, a calibrated spectrum in dB SPL
    updateModeVisibility();
    resized();
}

std::function<void()> RTAPanel::showManualState()
{
    // The manual shows the spectrum mode, idle and uncalibrated: its buttons start the
    // noise and calibrate.
    RememberedLooks looks;
    // RememberedLooks keeps the button's look so that the returned function can put it back after
    // the picture.
    if (running)
    {
        looks.keep (playButton);
        showPlayButton (playButton, false);
    }
    if (analysis.isCalibrated())
    {
        looks.keep (calibrateButton);
        calibrateButton.setButtonText (calibrateText (false));
    }
    auto restoreLooks = looks.restorer();
    // In RTA mode only the button looks need restoring.
    if (! transferMode)
        return restoreLooks;

    // Switches the shown mode without notification: no run is stopped and no trace is cleared,
    // only the visibility and layout change.
    const auto show = [this] (bool transfer)
    {
        transferMode = transfer;
        modeBox.setSelectedId (transfer ? 2 : 1, juce::dontSendNotification);
        updateModeVisibility();
        resized();
    };
    show (false);
    // The restorer switches back to transfer mode first and then restores the remembered button
    // looks.
    return [show, restoreLooks]
    {
        show (true);
        if (restoreLooks)
            restoreLooks();
    };
}

void RTAPanel::updateModeVisibility()
{
    for (auto* c : std::initializer_list<juce::Component*> { &refSplSlider, &refSplLabel, &calibrateButton, &calLabel,
                                                             &ncBox, &ncLabel, &averageButton, &averagingBox,
                                                             &snapAButton, &snapBButton })
        c->setVisible (! transferMode);
    // The phase strip is the only control shown in transfer mode alone.
    phaseStrip->setVisible (transferMode);
}

//==============================================================================
void RTAPanel::setCalibration (bool calibrated, float offsetDb, float referenceSpl, const juce::String& note)
{
    // A reference of 0 or below leaves the slider as it is; the synchronous notification updates
    // the "Ref SPL" label before the range choice below reads the slider.
    if (referenceSpl > 0.0f)
        refSplSlider.setValue (referenceSpl, juce::sendNotificationSync);
    analysis.setCalibration (calibrated, offsetDb);
    calibrateButton.setButtonText (calibrateText (calibrated));
    // A note is appended after " -- " and turns the label to the warning colour whatever the
    // calibration state.
    const auto noted = note.isNotEmpty() ? " -- " + note : juce::String();
    if (calibrated)
    {
        calLabel.setText ("Cal offset: " + juce::String (analysis.getCalOffsetDb(), 1) + " dB  (dBSPL)" + noted, juce::dontSendNotification);
        calLabel.setColour (juce::Label::textColourId, juce::Colour (note.isNotEmpty() ? warningText : calibratedText));
    }
    else
    {
        calLabel.setText ("Not calibrated  (dBFS)" + noted, juce::dontSendNotification);
        calLabel.setColour (juce::Label::textColourId, juce::Colour (note.isNotEmpty() ? warningText : dimText));
    }
    syncRangeToCalibration();
    // Held peaks were measured with the old offset, so they are discarded.
    display->resetPeakHold();
}

void RTAPanel::enableSplRanges (bool calibrated)
{
    // An uncalibrated spectrum is in dBFS, a transfer function a ratio: a dB SPL scale would
    // call either absolute.
    for (int id = firstSplRangeId; id <= (int) std::size (rtaRangeTable); ++id)
        rangeBox.setItemEnabled (id, calibrated);
}

void RTAPanel::selectRange (int id)
{
    // No notification is sent, so the display's range is applied directly in the next call instead
    // of through onChange.
    rangeBox.setSelectedId (id, juce::dontSendNotification);
    showSelectedRange();
}

void RTAPanel::showSelectedRange()
{
    const int id = rangeBox.getSelectedId();
    if (id >= 1 && id <= (int) std::size (rtaRangeTable))
        display->setDbRange (rtaRangeTable[id - 1].minDb, rtaRangeTable[id - 1].maxDb);
}

void RTAPanel::syncRangeToCalibration()
{
    // Traced cases: in transfer mode on range 7, the box moves to range 2; calibrated in RTA mode
    // on range 1, it moves to the range that holds the reference; uncalibrated on range 8, it
    // moves back to range 1. Any other selection is kept.
    const bool absolute = analysis.isCalibrated() && ! transferMode;
    enableSplRanges (absolute);
    const int id = rangeBox.getSelectedId();
    if (transferMode && id >= firstSplRangeId)
        selectRange (transferRangeId);
    else if (absolute && id < firstSplRangeId)
        selectRange (rangeForReference ((float) refSplSlider.getValue()));
    else if (! absolute && id >= firstSplRangeId)
        selectRange (1);
}

void RTAPanel::calibrate()
{
    // The same button clears an existing calibration.
    if (analysis.isCalibrated())
    {
        setCalibration (false, 0.0f);
        return;
    }
    // Refuses when nothing is being measured or the last broadband level, read before any offset,
    // is under -80 dBFS.
    if (! running || analysis.getLastDbfs() < -80.0f)
    {
        calLabel.setText ("Play a reference signal first (no input level)", juce::dontSendNotification);
        calLabel.setColour (juce::Label::textColourId, juce::Colour (warningText));
        return;
    }
    // Only a calibrator's tone is a known SPL: noise or music would store an offset that
    // misreads every later level.
    const float dbfs = analysis.getLastDbfs();
    std::vector<float> spectrum;
    // Takes its own copy of the analyser's newest spectrum so that the tone check looks at what
    // the microphone hears now.
    engine.inputAnalyser->getLatest (spectrum);
    const auto result = calibrateOnCalibratorTone (true, dbfs, (float) refSplSlider.getValue(), spectrum,
                                                   sampleRate.load(), analysis.isCalibrated());
    if (! result.accepted)
    {
        calLabel.setText (result.message, juce::dontSendNotification);
        calLabel.setColour (juce::Label::textColourId, juce::Colour (warningText));
        return;
    }
    setCalibration (true, result.offsetDb, (float) refSplSlider.getValue());
    // The level it was read at shows what it was.
    calLabel.setText ("Cal offset: " + juce::String (analysis.getCalOffsetDb(), 1) + " dB  (dBSPL, at "
                      + juce::String (dbfs, 1) + " dBFS)", juce::dontSendNotification);
}

void RTAPanel::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    display->setTargetCurve (frequencies, levelsDb);
}

void RTAPanel::takeSnapshot (bool first)
{
    auto& snapshot = first ? snapshotA : snapshotB;
    const auto& average = analysis.getAverageSpectrum();
    // The average is preferred while it holds data; it stays after averaging is switched off and
    // is emptied by a calibration. With neither spectrum, nothing is stored and the NC label shows
    // why.
    snapshot = ! average.empty() ? average : analysis.getCurrentSpectrum();
    if (snapshot.empty())
    {
        ncLabel.setText ("Press Play first -- nothing to snapshot", juce::dontSendNotification);
        return;
    }
    // Snapshots are drawn once and never redrawn by the ticks, so they stay until they are
    // replaced or the traces are cleared.
    display->setTrace (first ? snapASlot : snapBSlot, snapshot, juce::Colour (first ? snapAColour : snapBColour),
                       first ? "Snap A" : "Snap B", false, false);
}

void RTAPanel::showNcCurve()
{
    const int id = ncBox.getSelectedId();
    // Ids 2 to 12 map to curves 0 to 10; "Off" and no selection clear the overlay.
    if (id < 2 || id > (int) RTAAnalysis::ncCurveTable.size() + 1)
    {
        display->clearTrace (ncSlot);
        return;
    }
    const auto& curve = RTAAnalysis::ncCurveTable[(size_t) (id - 2)];
    display->setTraceXY (ncSlot, toVector (RTAAnalysis::bandCentres), toVector (curve.levels), juce::Colour (ncColour),
                         "NC-" + juce::String (curve.nc), false, true);
}

//==============================================================================
void RTAPanel::timerCallback()
{
    // Dispatches on the kind of run rather than the shown mode.
    if (runIsTransfer)
        tickTransfer();
    else
        tickRta();
}

void RTAPanel::tickRta()
{
    // Written on the audio thread in audioDeviceAboutToStart and read here on the message thread,
    // hence the atomic.
    const double fs = sampleRate.load();
    // Without a new spectrum since the last tick, nothing is redrawn.
    if (! analysis.tickRta (*engine.inputAnalyser, fs, MicCalibration::getInstance()))
        return;

    display->sampleRate = fs;
    display->setTrace (liveSlot, analysis.getCurrentSpectrum(), juce::Colour (liveColour), "RTA", true, false);

    const bool ncShown = ncBox.getSelectedId() > 1;
    // The label is updated every tick, so the rating follows the live band levels; ncText returns
    // the "off" text when no curve is chosen.
    ncLabel.setText (RTAAnalysis::ncText (ncShown, analysis.isCalibrated(), analysis.getBands()), juce::dontSendNotification);
    if (ncShown)
        display->setTraceXY (bandsSlot, toVector (RTAAnalysis::bandCentres), toVector (analysis.getBands()),
                             juce::Colour (bandsColour), "Measured (oct)", false, true);
    else
        display->clearTrace (bandsSlot);

    // The average trace is only redrawn while averaging is on; switching it off clears that slot
    // in the button handler.
    if (analysis.isAveraging())
        display->setTrace (averageSlot, analysis.getAverageSpectrum(), juce::Colour (averageColour), "Avg", false, false);
}

void RTAPanel::tickTransfer()
{
    if (! analysis.tickTransfer (*engine.transferEngine, MicCalibration::getInstance()))
        return;

    const auto& result = analysis.getTransferResults();
    display->sampleRate = result.sampleRate;
    display->setTrace (liveSlot, analysis.getTransferMagnitude(), juce::Colour (liveColour), "H1 Magnitude", true, false);
    // A result without a positive rate falls back to 48 kHz for the strip's frequency axis.
    phaseStrip->setData (analysis.getTransferPhase(), result.coherence, result.sampleRate > 0.0 ? result.sampleRate : 48000.0);
}

//==============================================================================
void RTAPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels,
                                                 int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The panel plays nothing in RTA mode, so it zeroes every output buffer it is given instead of
    // leaving whatever the buffers held.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // Only input 0, the microphone, is analysed; other inputs are ignored.
    if (numInputChannels > 0 && inputChannelData[0] != nullptr)
        engine.inputAnalyser->pushSamples (inputChannelData[0], numSamples);
}

void RTAPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate.store (device->getCurrentSampleRate());
}

//==============================================================================
void RTAPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void RTAPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    placeWrappingRow (area, 38, { { &playButton, 80 }, { &modeBox, 130 }, { &smoothingBox, 100 },
                                  { &rangeBox, 120 }, { &peakHoldButton, 90 }, { &resetPeakButton, 96 },
                                  { &averageButton, 84 }, { &averagingBox, 90 }, { &snapAButton, 76 },
                                  { &snapBButton, 76 }, { &resetViewButton, 90 } });
    // Each gap is capped by the remaining height, so a very short panel never ends up with
    // negative sizes.
    area.removeFromTop (std::min (4, area.getHeight()));

    if (! transferMode)
    {
        // The calibration and NC row exists only in RTA mode; in transfer mode, the display takes
        // its height.
        layoutRow (area.removeFromTop (std::min (30, area.getHeight())),
                   { { &refSplSlider, 110 }, { &refSplLabel, 130 }, { &calibrateButton, 84 }, { &calLabel, 270 },
                     { &ncBox, 90 }, { &ncLabel, 130 } });
        area.removeFromTop (std::min (4, area.getHeight()));
    }
    juce::Rectangle<int> stripRow;
    if (transferMode)
    {
        // In transfer mode, up to 110 pixels at the bottom go to the phase strip, taken before the
        // display gets the rest.
        stripRow = area.removeFromBottom (std::min (110, area.getHeight()));
        area.removeFromBottom (std::min (4, area.getHeight()));
    }
    display->setBounds (area);
    // The phase over the same stretch of the frequency axis as the magnitude above it.
    if (transferMode)
        phaseStrip->setBounds (PhaseCoherenceStrip::boundsWithPanelsAt (stripRow, *display));
}
