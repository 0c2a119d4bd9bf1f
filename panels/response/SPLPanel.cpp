/*
 * Plays pink noise through the engine and shows what the microphone, or in transfer mode the
 * engine's transfer function, makes of it: a smoothed spectrum trace, an SPL readout and a
 * target-match score on a gauge. toggleStart and deactivate bracket a run. They register this
 * panel as a second device callback, save and disable the 31-band EQ and the crossover, and
 * restore them afterwards. The audio thread only meters the first input and counts blocks in
 * atomics. A 200 ms timer reads that count and level, then refreshes the trace, score and target
 * overlay in that order.
 */
#include "panels/response/SPLPanel.h"

#include "app/UiHelpers.h"
#include "core/MicCalibration.h"
#include "core/NumberText.h"
#include "panels/response/SplMeasurement.h"
#include "panels/setup/LevelGuidance.h"
#include "panels/setup/MicSpectrum.h"

#include <algorithm>

namespace
{
// Colours are opaque ARGB values as juce::Colour takes them from a uint32.
constexpr juce::uint32 grey = 0xff6e6e76;
constexpr juce::uint32 lightGrey = 0xff9a9aa2;
constexpr juce::uint32 splColour = 0xff64d2ff;
constexpr int noInputTicks = 5;   // one second of 200 ms ticks

// Always replaces the text, so a call with only a colour empties the label until its caller sets
// text again.
void colourLabel (juce::Label& l, juce::uint32 colour, const juce::String& text = {})
{
    l.setColour (juce::Label::textColourId, juce::Colour (colour));
    l.setText (text, juce::dontSendNotification);
}
} // namespace

// The display and gauge are created here and held by pointer. applyLevel at the end puts the
// engine's output gain in step with the slider's default before any run.
SPLPanel::SPLPanel (AudioEngine& e)
    : engine (e), display (makeMicSpectrumDisplay()), gauge (std::make_unique<HarmanGaugeComponent>())
{
    addAndMakeVisible (*display);
    addAndMakeVisible (*gauge);

    styleStartStopButton (startButton);
    startButton.onClick = [this] { toggleStart(); };

    styleHorizontalSlider (levelSlider, 5.0, 100.0, 1.0, gainToPercent (0.064));
    levelSlider.onValueChange = [this] { applyLevel(); };
    levelLabel.setFont (juce::Font (10.5f));
    colourLabel (levelLabel, lightGrey);

    styleHorizontalSlider (refSplSlider, 50.0, 130.0, 0.5, 94.0);   // a 114 dB calibrator among them
    refSplSlider.onValueChange = [this]
    {
        refSplLabel.setText ("Ref SPL: " + formatDecimals (refSplSlider.getValue(), 1) + " dBSPL", juce::dontSendNotification);
    };
    colourLabel (refSplLabel, lightGrey, "Ref SPL: 94.0 dBSPL");

    calibrateButton.onClick = [this] { calibrate(); };
    colourLabel (calLabel, grey, "Not calibrated");
    calLabel.setFont (juce::Font (13.0f));   // room for the level a calibration was taken at
    colourLabel (splLabel, 0xff0a84ff, "Mic: -- dBFS");

    styleHorizontalSlider (targetLevelSlider, -60.0, 15.0, 0.5, -10.0);
    targetLevelSlider.onValueChange = [this]
    {
        // Any user move stops updateSpectrum from snapping the target onto the trace; its own
        // setValue sends no notification, so it never sets this flag.
        targetLevelSet = true;
        targetLevelLabel.setText ("Target Lvl: " + formatDecimals (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
    };
    colourLabel (targetLevelLabel, 0xffff9f0a, "Target Lvl: -10.0 dB");

    smoothingBox.addItem ("1/3 Oct", 1);
    smoothingBox.addItem ("1/6 Oct", 2);
    smoothingBox.addItem ("1/12 Oct", 3);
    smoothingBox.addItem ("1/24 Oct", 4);
    smoothingBox.addItem ("Off", 5);
    smoothingBox.setSelectedId (2, juce::dontSendNotification);
    smoothingBox.onChange = [this] { smoothingOctaves = SplMeasurement::smoothingOctavesForItem (smoothingBox.getSelectedId()); };

    barsButton.setClickingTogglesState (true);
    barsButton.onClick = [this]
    {
        // Flips the display's mode and then forces the button to match it, so the two stay in step
        // whatever the click toggled.
        display->barMode = ! display->barMode;
        display->repaint();
        barsButton.setToggleState (display->barMode, juce::dontSendNotification);
    };
    transferButton.setClickingTogglesState (true);
    // setTransferMode sets the button's toggle state itself, overriding the click's own toggle.
    transferButton.onClick = [this] { setTransferMode (! transferMode); };

    colourLabel (scoreLabel, grey);

    for (auto* c : std::initializer_list<juce::Component*> { &startButton, &levelSlider, &levelLabel, &refSplSlider,
                                                             &refSplLabel, &calibrateButton, &calLabel, &splLabel,
                                                             &targetLevelSlider, &targetLevelLabel, &smoothingBox,
                                                             &barsButton, &transferButton, &scoreLabel })
        addAndMakeVisible (*c);

    applyLevel();
}

SPLPanel::~SPLPanel()
{
    // Stops a run still in progress, so the device manager no longer calls into this panel and the
    // engine gets back its EQ and crossover states.
    deactivate();
}

//==============================================================================
void SPLPanel::setCalibration (float offsetDb, bool calibrated, float referenceSpl, const juce::String& note)
{
    // A reference of 0 or less leaves the slider alone; the synchronous notification updates
    // refSplLabel through its onValueChange.
    if (referenceSpl > 0.0f)
        refSplSlider.setValue (referenceSpl, juce::sendNotificationSync);
    micCalibrated = calibrated;
    const auto noted = note.isNotEmpty() ? "; " + note : juce::String();
    if (calibrated)
    {
        calOffsetDb = offsetDb;
        colourLabel (calLabel, note.isNotEmpty() ? LevelColours::orange : 0xff30d158,
                     "Cal offset: " + formatDecimals (offsetDb, 1) + " dB  (Reference Level" + noted + ")");
    }
    else
    {
        // Without calibration the offset returns to 0, so no stale offset reaches the SPL text.
        calOffsetDb = 0.0f;
        colourLabel (calLabel, note.isNotEmpty() ? LevelColours::orange : grey,
                     note.isNotEmpty() ? "Not calibrated: " + note : juce::String ("Not calibrated"));
    }
}

void SPLPanel::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    // Copied here; the next timer tick uses them for the score and the overlay.
    targetFreqs = frequencies;
    targetDb = levelsDb;
}

void SPLPanel::applyLevel()
{
    const double v = levelSlider.getValue();
    const float g = levelPercentToDb (v);
    // Levels at or below -100 dB mute the output with exactly 0; otherwise dB becomes a linear
    // gain, e.g. -20 dB gives 0.1.
    engine.setOutputGain (g > -100.0f ? std::pow (10.0f, g / 20.0f) : 0.0f);
    levelLabel.setText (formatLevelPercent (v), juce::dontSendNotification);
}

void SPLPanel::setTransferMode (bool on)
{
    // Returning on an unchanged state keeps capture acquires and releases paired.
    if (on == transferMode)
        return;
    transferMode = on;
    transferButton.setToggleState (on, juce::dontSendNotification);
    // A ratio and a spectrum lie tens of dB apart: neither blends into the other, and the
    // target goes to the level of the new trace.
    smoothedDb.clear();
    scoredDb.clear();
    targetLevelSet = false;
    // Capture is held only during a run; when stopped, toggleStart and deactivate acquire and
    // release it instead.
    if (running)
    {
        if (on)
            engine.acquireCapture();
        else
            engine.releaseCapture();
    }
}

void SPLPanel::calibrate()
{
    // Only a calibrator's tone is a known SPL: noise or music at the microphone would store an
    // offset that misreads every later level, and no signal at all one of a hundred dB and more.
    std::vector<float> spectrum;
    // Without live input the spectrum stays empty and only the level goes to the check.
    if (inputLive)
        engine.inputAnalyser->getLatest (spectrum);
    const auto result = calibrateOnCalibratorTone (true, lastDbfs, (float) refSplSlider.getValue(), spectrum,
                                                   sampleRate.load(), micCalibrated);
    // A rejected tone shows its message in red and keeps the previous offset and calibration
    // state.
    if (! result.accepted)
    {
        colourLabel (calLabel, LevelColours::red, result.message);
        return;
    }
    calOffsetDb = result.offsetDb;
    micCalibrated = true;
    colourLabel (calLabel, LevelColours::green);
    // The label records the input level the offset was taken at.
    calLabel.setText ("Cal offset: " + formatDecimals (calOffsetDb, 1) + " dB  (at " + formatDecimals (lastDbfs, 1) + " dBFS)",
                      juce::dontSendNotification);
}

//==============================================================================
void SPLPanel::toggleStart()
{
    // A press while running stops the run instead.
    if (running)
        return deactivate();

    inputLive = false;
    ticksWithoutInput = 0;
    // Only blocks that arrive after this snapshot mark the input live.
    lastInputBlocks = inputBlocks.load();
    targetLevelSet = false;
    // Added alongside the engine's own callback; this one only meters input and writes silence.
    engine.getDeviceManager().addAudioCallback (this);
    engine.start (AudioEngine::modePinkNoise);
    if (transferMode)
        engine.acquireCapture();

    // Saved before disabling so deactivate restores the user's settings; the measurement sees the
    // system without them.
    savedEq31Enabled = engine.isEq31Enabled();
    savedCrossoverEnabled = engine.isCrossoverEnabled();
    engine.setEq31Enabled (false);
    engine.setCrossoverEnabled (false);

    running = true;
    showStartStopState (startButton, true);
    // 200 ms ticks; five of them make the one-second silence that noInputTicks counts.
    startTimer (200);
}

std::function<void()> SPLPanel::showManualState()
{
    // The manual shows the button that starts the measurement.
    return showStoppedLookWhileRunning (startButton, running);
}

void SPLPanel::deactivate()
{
    // Returns at once when not running, so the destructor and repeated stops do nothing.
    if (! running)
        return;

    running = false;
    showStartStopState (startButton, false);
    engine.getDeviceManager().removeAudioCallback (this);
    if (transferMode)
        engine.releaseCapture();
    engine.stop();
    stopTimer();
    engine.setEq31Enabled (savedEq31Enabled);
    engine.setCrossoverEnabled (savedCrossoverEnabled);
}

//==============================================================================
void SPLPanel::timerCallback()
{
    // Level first: updateSpectrum reads inputLive and lastDbfs, which this tick's level check has
    // just set.
    updateLevel();
    updateSpectrum();
}

void SPLPanel::updateLevel()
{
    const auto blocks = inputBlocks.load();
    // A changed block count means the audio thread delivered input since the last tick. The return
    // skips the silence check and resets its count.
    if (blocks != lastInputBlocks)
    {
        lastInputBlocks = blocks;
        ticksWithoutInput = 0;
        inputLive = true;
        lastDbfs = inputMeter.levelDb.load();
        splLabel.setText (SplMeasurement::splText (lastDbfs, micCalibrated, calOffsetDb), juce::dontSendNotification);
        return;
    }

    // A second without any input block: the device stopped or lost its input.
    if (inputLive && ++ticksWithoutInput >= noInputTicks)
    {
        inputLive = false;
        lastDbfs = -120.0f;
        splLabel.setText ("Mic: -- dBFS  (no input)", juce::dontSendNotification);
        signalPresent = false;
        harmanScore = 0.0f;
        gauge->score = 0.0f;
        gauge->scored = false;
        gauge->repaint();
        scoreLabel.setText (SplMeasurement::scoreText (false, 0.0f), juce::dontSendNotification);
    }
}

void SPLPanel::updateSpectrum()
{
    const double fs = sampleRate.load();
    std::vector<float> spectrum;
    if (transferMode)
    {
        // Without new results the tick leaves the trace and score as they were.
        if (! engine.transferEngine->hasNewResults())
            return;
        TransferFunctionEngine::Results results;
        engine.transferEngine->getResults (results);
        if (! results.valid || results.magnitudeDb.empty())
            return;
        spectrum = std::move (results.magnitudeDb);
        // The microphone's calibration is applied to the transfer magnitude as well.
        MicCalibration::getInstance().applyToSpectrum (spectrum, fs);
    }
    else if (! latestMicSpectrum (engine, fs, spectrum))
    {
        return;
    }

    // The microphone's spectrum as band levels, the transfer function as a ratio: both are the
    // car's response under pink noise, so the two views score alike.
    const auto basis = transferMode ? SplMeasurement::Basis::ratio : SplMeasurement::Basis::power;
    const float scoreWidth = SplMeasurement::scoringOctaves (smoothingOctaves);
    // When scoring needs another width, scoredDb is blended from a copy first; it must run before
    // spectrum is moved into smoothedDb below.
    if (scoreWidth != smoothingOctaves)
        SplMeasurement::blendIntoDisplayed (scoredDb, spectrum, fs, scoreWidth, basis);
    SplMeasurement::blendIntoDisplayed (smoothedDb, std::move (spectrum), fs, smoothingOctaves, basis);
    if (scoreWidth == smoothingOctaves)
        scoredDb = smoothedDb;
    display->sampleRate = fs;
    display->setTrace (0, smoothedDb, juce::Colour (splColour), "SPL", true, false);

    // No score without live input and a level hasSignal accepts; the gauge then shows unscored.
    signalPresent = inputLive && SplMeasurement::hasSignal (lastDbfs);
    harmanScore = signalPresent ? targetMatchScore (scoredDb, fs, SplMeasurement::targetFunction (targetFreqs, targetDb))
                                : 0.0f;
    gauge->score = harmanScore;
    gauge->scored = signalPresent;
    gauge->repaint();
    scoreLabel.setText (SplMeasurement::scoreText (signalPresent, harmanScore), juce::dontSendNotification);

    if (! targetLevelSet)
    {
        // Until the user sets it, the target sits on the trace, at 1 kHz as the score aligns them.
        const double level = SplMeasurement::levelAt1kHz (smoothedDb, fs);
        // A quiet microphone (uncalibrated, -85 dBFS in a band) lies beyond the slider's usual range.
        if (std::isfinite (level))
            targetLevelSlider.setRange (std::min (targetLevelSlider.getMinimum(), 10.0 * std::floor (level / 10.0)),
                                        std::max (targetLevelSlider.getMaximum(), 10.0 * std::ceil (level / 10.0)),
                                        targetLevelSlider.getInterval());
        // Sent without notification, so targetLevelSet stays false and the target keeps following
        // the trace. The range grows in whole tens: a level of -85 gives floor(-8.5)*10 = -90, and
        // the minimum becomes -90. It never shrinks back.
        targetLevelSlider.setValue (level, juce::dontSendNotification);
        targetLevelLabel.setText ("Target Lvl: " + formatDecimals (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
    }

    // An empty overlay leaves the target curve the display already has.
    const auto overlay = SplMeasurement::targetOverlay (targetFreqs, targetDb, (float) targetLevelSlider.getValue());
    if (! overlay.empty())
        display->setTargetCurve (targetFreqs, overlay);
}

//==============================================================================
void SPLPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                 float* const* outputs, int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    // The engine's own callback plays the noise; the device manager sums the two.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill (outputs[c], outputs[c] + numSamples, 0.0f);

    // Input is metered only when there is a first channel and the meter's ring has storage.
    if (numInputs > 0 && inputs[0] != nullptr && ! inputMeter.ring.empty())
    {
        updateRollingRms (inputMeter, inputs[0], numSamples);
        // This count is the only sign of input the timer reads.
        inputBlocks.fetch_add (1);
    }
}

void SPLPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double fs = device->getCurrentSampleRate();
    // Stored atomically for the timer thread; the meter is reset with one second's worth of
    // samples at the new rate.
    sampleRate.store (fs);
    inputMeter.reset ((int) fs);
}

//==============================================================================
void SPLPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void SPLPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    juce::Rectangle<int> row;
    const auto place = [&row] (juce::Component& c, int width) { placeInRow (row, c, width); };

    // Row heights are capped by what is left, so a small panel never asks for more height than it
    // has.
    row = area.removeFromTop (std::min (38, area.getHeight()));
    place (startButton, 80);
    place (levelSlider, 90);
    place (levelLabel, 88);
    place (refSplSlider, 110);
    place (refSplLabel, 130);
    place (calibrateButton, 90);
    place (calLabel, -1);

    row = area.removeFromTop (std::min (30, area.getHeight()));
    place (splLabel, 220);
    place (targetLevelSlider, 110);
    place (targetLevelLabel, 120);
    place (smoothingBox, 90);
    place (barsButton, 60);
    place (transferButton, 90);
    place (scoreLabel, -1);

    area.removeFromTop (std::min (4, area.getHeight()));
    display->setBounds (area);

    // No dial over a chart without area.
    if (area.isEmpty())
    {
        gauge->setBounds ({});
        return;
    }
    // The dial is two fifths of the chart's shorter side, held to 170..260 px: a 600 x 900 chart
    // gives 240, a 300 px wide one gives 120, raised to 170.
    const int s = std::clamp (2 * std::min (area.getHeight(), area.getWidth()) / 5, 170, 260);
    // The dial sits in the chart's top-right corner, 16 px from the panel's right edge and 10 px
    // below the chart's top.
    gauge->setBounds (getWidth() - 16 - s, area.getY() + 10, s, s);
}
