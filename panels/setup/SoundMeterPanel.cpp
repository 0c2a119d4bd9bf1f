/*
 * Runs the sound meter screen. While running it is registered as an audio callback and as an
 * input-analyser feeder, and a timer on the message thread reads the level, folds the analyser's
 * latest spectrum into a SpectrumAverager, takes new transfer-function results, feeds up to three
 * charts and writes the boxes' settings back into the engine. The atomic members are the values
 * this screen exchanges with the audio callback it registers: generator state, output, input and
 * gain settings going out, and span counters and energy coming back. STORE copies the latest
 * displayed result into a named, coloured trace that is mirrored into every chart and listed in
 * source rows, which are rebuilt whenever the list changes.
 */
#include "panels/setup/SoundMeterPanel.h"

#include "core/LevelHelpers.h"
#include "app/UiHelpers.h"
#include "core/MicCalibration.h"
#include "core/NumberText.h"
#include "panels/setup/LevelGuidance.h"

#include <algorithm>
#include <cmath>

namespace
{
// Dim text colour shared by labels and buttons at rest.
const juce::Colour labelDim { 0xff3d5978 };
// The units of a calibrated reading per weighting; an uncalibrated one reads dBFS.
const char* const weightingUnits[] = { "dB(Z)", "dB(A)", "dB(C)" };

// Wide enough for any microphone calibration (-60..200 dB) carried into the magnitude offset.
constexpr double magnitudeOffsetLimitDb = 200.0;
// Reference gain is kept within ±40 dB, both for typed values and in updateReferenceGain.
constexpr double referenceGainLimitDb = 40.0;

/** The dB value a user typed into an offset label, limited to +-limit; the previous value
    when the text is no number. */
float typedDb (const juce::Label& label, float previous, double limit)
{
    return (float) typedValueInRange (label.getText(), previous, -limit, limit, "dB");
}

// Two decimals with the unit attached, e.g. 1.5 becomes "1.50dB", matching the initial "0.00dB".
juce::String dbText (float v) { return juce::String (v, 2) + "dB"; }

/** A chart curve of one of a result's curves. */
SMChart::Series seriesOf (const std::vector<float>& curve, const DisplayedResult& result, double sampleRate,
                          juce::uint32 colour, const juce::String& name, bool isImpulse)
{
    // The curve is copied. Delay and peak index come from the result passed in, so a stored trace
    // keeps its own alignment.
    SMChart::Series s;
    s.data = curve;
    s.sampleRate = sampleRate;
    s.delayMs = result.delayMs;
    s.peakIndex = result.peakIndex;
    s.colour = colour;
    s.name = name;
    s.isImpulse = isImpulse;
    return s;
}

/** A row of the source list; it owns the buttons and labels it holds. */
struct SourceRow : juce::Component
{
    // Children are created with new in makeSourceRow and added without an owner, so the row
    // deletes them itself.
    ~SourceRow() override { deleteAllChildren(); }
};
} // namespace

// Stored traces take these colours in turn. rowPalette begins with the same six, so a freshly
// stored colour is always found there when the swatch cycles it.
const std::array<juce::uint32, 6> SoundMeterPanel::storePalette { 0xfffbbf24, 0xff34d399, 0xfff87171,
                                                                  0xffa78bfa, 0xff60a5fa, 0xfffd8c73 };
const std::array<juce::uint32, 10> SoundMeterPanel::rowPalette { 0xfffbbf24, 0xff34d399, 0xfff87171, 0xffa78bfa, 0xff60a5fa,
                                                                 0xfffd8c73, 0xff2dd4bf, 0xfffca5a5, 0xffff6eb4, 0xffccff00 };

//==============================================================================
SoundMeterPanel::SoundMeterPanel (AudioEngine& e) : engine (e)
{
    random.setSeedRandomly();

    // Chart order from top to bottom; setChartCount shows the first n.
    const SMChartType types[] = { SMChartType::Impulse, SMChartType::Phase, SMChartType::Magnitude };
    for (size_t i = 0; i < charts.size(); ++i)
    {
        charts[i] = std::make_unique<SMChart> (types[i]);
        addAndMakeVisible (*charts[i]);
    }

    setUpControls();
    tfEngine = std::make_unique<TransferFunctionEngine>();

    sourceRowsContent.setSize (162, 400);
    // false: the viewport does not own the content, which is a member of this panel.
    sourceViewport.setViewedComponent (&sourceRowsContent, false);
    sourceViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (sourceViewport);
    rebuildSourceRows();

    // The chart count is applied once the message loop runs. The SafePointer skips the call if the
    // panel was deleted in the meantime.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SoundMeterPanel> (this)]
    {
        if (safe != nullptr)
            safe->setChartCount (3);
    });
    // The meter runs from construction on.
    start();
}

SoundMeterPanel::~SoundMeterPanel()
{
    // stop removes the audio callback and the feeder before tfEngine is released.
    stop();
    tfEngine.reset();
}

void SoundMeterPanel::setUpControls()
{
    layoutBox.addItem ("Single", 1);
    layoutBox.addItem ("Double", 2);
    layoutBox.addItem ("Triple", 3);
    layoutBox.setSelectedId (3, juce::dontSendNotification);
    layoutBox.onChange = [this] { setChartCount (layoutBox.getSelectedId()); };
    addAndMakeVisible (layoutBox);

    generatorSwitch.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffb8cce0));
    generatorSwitch.onClick = [this]
    {
        // The atomic is set first; checkGeneratorOutput may turn it off again when the output is
        // refused.
        generatorOn.store (generatorSwitch.getToggleState());
        checkGeneratorOutput();
        // Switching on resets the engine, so the new measurement does not mix with frames captured
        // earlier.
        if (generatorSwitch.getToggleState() && tfEngine != nullptr)
        {
            tfEngine->reset();
            tfEngine->captureEnabled = true;
        }
    };
    addAndMakeVisible (generatorSwitch);

    generatorLevelLabel.setText ("0dB", juce::dontSendNotification);
    generatorLevelLabel.setColour (juce::Label::textColourId, labelDim);
    generatorLevelLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (generatorLevelLabel);

    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (juce::String::fromUTF8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                                                  "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                                  "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        // Id 1 ("All") becomes −1; id k+1 becomes output index k−1, e.g. "Out: 3" (id 4) gives 2.
        outputChannel.store (id <= 1 ? -1 : id - 2);
        checkGeneratorOutput();
    };
    addAndMakeVisible (outputBox);

    outputNoticeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    outputNoticeLabel.setFont (juce::Font (11.0f));
    outputNoticeLabel.setJustificationType (juce::Justification::topLeft);
    outputNoticeLabel.setBorderSize ({});
    addAndMakeVisible (outputNoticeLabel);

    calibrationNoticeLabel.setFont (juce::Font (11.0f));
    calibrationNoticeLabel.setJustificationType (juce::Justification::topLeft);
    calibrationNoticeLabel.setBorderSize ({});
    addAndMakeVisible (calibrationNoticeLabel);

    averagingModeBox.addItem ("LPF", 1);
    averagingModeBox.addItem ("FIFO", 2);
    averagingModeBox.addItem ("Off", 3);
    averagingModeBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (averagingModeBox);

    // Ids 1..3 name both an LPF cutoff and a FIFO depth, matching lpfWeight and fifoDepth. Ids
    // 4..6 are FIFO depths only and use the 0.25 Hz weight in LPF mode.
    const char* const amounts[] = { "0.25Hz/4", "0.5Hz/8", "1Hz/16", "FIFO 32", "FIFO 64", "FIFO 100" };
    for (int i = 0; i < 6; ++i)
        averagingAmountBox.addItem (amounts[i], i + 1);
    averagingAmountBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (averagingAmountBox);

    calibrateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    calibrateButton.setColour (juce::TextButton::textColourOffId, labelDim);
    calibrateButton.onClick = [this] { calibrate(); };
    addAndMakeVisible (calibrateButton);

    weightingBox.addItem ("Z (flat)", 1);
    weightingBox.addItem ("A", 2);
    weightingBox.addItem ("C", 3);
    weightingBox.setSelectedId (2, juce::dontSendNotification);
    weightingBox.onChange = [this]
    {
        // Ids 1..3 become weighting indices 0..2. The level span restarts so that one average
        // never mixes two weightings.
        weightingIndex.store (juce::jlimit (0, 2, weightingBox.getSelectedId() - 1));
        restartLevelAverage();
    };
    addAndMakeVisible (weightingBox);

    setUpOffsetGroup (offsetMinus, offsetLabel, offsetPlus);
    // The buttons step by 0.5 dB; showMagnitudeOffset passes the new value to the label and to
    // every chart.
    offsetMinus.onClick = [this] { magnitudeOffsetDb -= 0.5f; showMagnitudeOffset(); };
    offsetPlus.onClick = [this] { magnitudeOffsetDb += 0.5f; showMagnitudeOffset(); };
    offsetLabel.onTextChange = [this]
    {
        // A typed value is limited to ±200 dB; text that is no number keeps the previous offset.
        magnitudeOffsetDb = typedDb (offsetLabel, magnitudeOffsetDb, magnitudeOffsetLimitDb);
        showMagnitudeOffset();
    };

    setUpOffsetGroup (gainMinus, gainLabel, gainPlus);
    // updateReferenceGain clamps the stepped value to ±40 dB before it is used.
    gainMinus.onClick = [this] { referenceGainDb -= 0.5f; updateReferenceGain(); };
    gainPlus.onClick = [this] { referenceGainDb += 0.5f; updateReferenceGain(); };
    gainLabel.onTextChange = [this]
    {
        referenceGainDb = typedDb (gainLabel, referenceGainDb, referenceGainLimitDb);
        updateReferenceGain();
    };

    levelLabel.setText ("94 dB", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
    levelLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (levelLabel);

    delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a1828));
    delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff60a5fa));
    delayButton.onClick = [this] { toggleDelayReference(); };
    addAndMakeVisible (delayButton);

    delayDifferenceLabel.setText ("---", juce::dontSendNotification);
    delayDifferenceLabel.setColour (juce::Label::textColourId, labelDim);
    delayDifferenceLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (delayDifferenceLabel);

    // Ids 1..5 stand for Power:12..16, so configureTransferParams' order = id + 11 equals the
    // power shown.
    for (int i = 12; i <= 16; ++i)
        powerBox.addItem ("Power:" + juce::String (i), i - 11);
    powerBox.setSelectedId (3, juce::dontSendNotification);
    addAndMakeVisible (powerBox);

    const char* const windows[] = { "Hann", "Hamming", "Blackman", "Rect" };
    for (int i = 0; i < 4; ++i)
        windowBox.addItem (windows[i], i + 1);
    windowBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (windowBox);

    const char* const smoothings[] = { "ppo:off", "ppo:6", "ppo:12", "ppo:24" };
    for (int i = 0; i < 4; ++i)
        smoothingBox.addItem (smoothings[i], i + 1);
    // Id 3 gives 12 points per octave in smoothingPointsPerOctave.
    smoothingBox.setSelectedId (3, juce::dontSendNotification);
    addAndMakeVisible (smoothingBox);

    for (int i = 1; i <= 8; ++i)
    {
        measurementBox.addItem ("M:" + juce::String (i), i);
        referenceBox.addItem ("R:" + juce::String (i), i);
    }
    measurementBox.setSelectedId (1, juce::dontSendNotification);
    referenceBox.setSelectedId (2, juce::dontSendNotification);
    // Id k selects input index k−1; the max keeps 0 when no item is selected (id 0).
    measurementBox.onChange = [this] { measurementInput.store (std::max (0, measurementBox.getSelectedId() - 1)); };
    referenceBox.onChange = [this] { referenceInput.store (std::max (0, referenceBox.getSelectedId() - 1)); };
    addAndMakeVisible (measurementBox);
    addAndMakeVisible (referenceBox);

    // The button does not toggle itself: referenceOn is the state, and the click flips it and then
    // shows it on the button.
    referenceSwitch.setClickingTogglesState (false);
    referenceSwitch.setToggleable (true);
    referenceSwitch.onClick = [this]
    {
        const bool on = ! referenceOn.load();
        referenceOn.store (on);
        referenceSwitch.setButtonText (on ? "Ref: ON" : "Ref: OFF");
        referenceSwitch.setToggleState (on, juce::dontSendNotification);
    };
    addAndMakeVisible (referenceSwitch);

    storeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d2a40));
    storeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff4fc3f7));
    storeButton.onClick = [this] { storeMeasurement(); };
    addAndMakeVisible (storeButton);

    styleButtonGreen (startButton);
    startButton.onClick = [this] { running ? stop() : start(); };
    addAndMakeVisible (startButton);
}

void SoundMeterPanel::setUpOffsetGroup (juce::TextButton& minus, juce::Label& label, juce::TextButton& plus)
{
    for (auto* b : { &minus, &plus })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1828));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff4a90d9));
    }
    label.setText ("0.00dB", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (0xff4a90d9));
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff0a1830));
    label.setJustificationType (juce::Justification::centred);
    // Editing starts on a single click, and losing focus keeps the typed text, which onTextChange
    // then reads.
    label.setEditable (true, false, false);
    addAndMakeVisible (minus);
    addAndMakeVisible (label);
    addAndMakeVisible (plus);
}

//==============================================================================
void SoundMeterPanel::checkGeneratorOutput()
{
    // A refusal is only asked for while the switch is on; when it is off the text is empty, which
    // clears the notice.
    const auto refused = generatorSwitch.getToggleState()
                             ? DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                                       MessageLanguage::english)
                             : juce::String();
    // A refused output turns off both the switch and the atomic the generator reads.
    if (refused.isNotEmpty())
    {
        // Another output is never played in its place.
        generatorSwitch.setToggleState (false, juce::dontSendNotification);
        generatorOn.store (false);
    }
    // The notice's height depends on its text, so the layout is redone only when the text changes.
    if (refused != outputNoticeLabel.getText())
    {
        outputNoticeLabel.setText (refused, juce::dontSendNotification);
        resized();
    }
}

void SoundMeterPanel::followOutputs()
{
    // The Device screen can switch the generator's output off while it plays: the device then
    // plays nothing there, and the screen says so without waiting for the switch to be touched.
    if (generatorSwitch.getToggleState())
        return checkGeneratorOutput();
    // While it is off, an old notice is cleared once the output is accepted again; no new refusal
    // is shown.
    if (outputNoticeLabel.getText().isNotEmpty()
        && DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                   MessageLanguage::english).isEmpty())
    {
        outputNoticeLabel.setText ({}, juce::dontSendNotification);
        resized();
    }
}

void SoundMeterPanel::start()
{
    // Each start begins a fresh spectrum average.
    averager.clearState();
    sampleRate = deviceSampleRate.load();
    if (tfEngine != nullptr)
    {
        tfEngine->sampleRate = sampleRate;
        tfEngine->reset();
        tfEngine->captureEnabled = true;
    }
    // Registered as a feeder before the callback runs, and left after it stopped, so that the
    // engine never pushes a block this screen pushes too.
    if (! feedingAnalyser)
    {
        engine.addInputAnalyserFeeder();
        feedingAnalyser = true;
    }
    engine.getDeviceManager().addAudioCallback (this);
    running = true;
    startButton.setButtonText ("Stop");
    styleButtonRed (startButton);
    // A hidden screen ticks at the slower hiddenTickMs.
    startTimer (isVisible() ? tickMs : hiddenTickMs);
}

void SoundMeterPanel::stop()
{
    // The timer stops first so that no tick runs against a half-stopped meter.
    stopTimer();
    if (tfEngine != nullptr)
        tfEngine->captureEnabled = false;
    // The running flag ensures the callback is removed only after start added it.
    if (running)
        engine.getDeviceManager().removeAudioCallback (this);
    if (feedingAnalyser)
    {
        engine.removeInputAnalyserFeeder();
        feedingAnalyser = false;
    }
    running = false;
    startButton.setButtonText ("Start");
    styleButtonGreen (startButton);
    // With running now false, readLevel shows "--.-".
    readLevel();
}

// Returns a function that restores the button's looks; it is empty when the meter already runs,
// because the screen already shows the wanted state.
std::function<void()> SoundMeterPanel::showManualState()
{
    // The manual shows the meter as it runs from the start: its button stops it.
    if (running)
        return {};
    RememberedLooks looks;
    looks.keep (startButton);
    startButton.setButtonText ("Stop");
    styleButtonRed (startButton);
    return looks.restorer();
}

void SoundMeterPanel::setCalibrationOffset (float offsetDb, bool calibrated, const juce::String& note)
{
    // Uncalibrated means a zero offset, so levels read in dBFS.
    const float v = calibrated ? offsetDb : 0.0f;
    splOffsetDb = v;
    magnitudeOffsetDb = v;
    calibratedOffset = calibrated;
    showMagnitudeOffset();
    restartLevelAverage();
    // A non-empty note is prefixed with the calibration state, e.g. "Calibrated, but " + note; an
    // empty note clears the notice.
    const auto notice = note.isNotEmpty() ? (calibrated ? "Calibrated, but " : "Uncalibrated (dBFS): ") + note : juce::String();
    calibrationNoticeLabel.setColour (juce::Label::textColourId, juce::Colour (LevelColours::orange));
    if (calibrationNoticeLabel.getText() != notice)
    {
        calibrationNoticeLabel.setText (notice, juce::dontSendNotification);
        resized();
    }
}

void SoundMeterPanel::calibrate()
{
    // Only a calibrator's tone is a known SPL: cabin noise or music would store an offset that
    // misreads every later level.
    std::vector<float> spectrum;
    // The spectrum stays empty when the meter is stopped or no analyser exists.
    if (running && engine.inputAnalyser != nullptr)
        engine.inputAnalyser->getLatest (spectrum);
    const float weighted = levelMeter.readLevelDb (sampleRate);
    // The tone's own level: the weighting's gain at its frequency taken back out (none at 1 kHz).
    const float toneHz = checkCalibratorTone (spectrum, sampleRate, weighted, noSignalDbfs).frequencyHz;
    // No tone found (0 Hz) gives a gain of 1, so nothing is taken out.
    const double gain = toneHz > 0.0f ? levelMeter.getCascade (weightingIndex.load()).magnitudeAt (toneHz, sampleRate) : 1.0;
    // A cascade gain of 0.5 at the tone gives 20·log10(0.5) ≈ −6.02 dB, so 6.02 dB is added back.
    // The 1e-6 floor caps the correction at 120 dB.
    const float level = weighted - (float) (20.0 * std::log10 (std::max (gain, 1.0e-6)));
    // calibrateOnCalibratorTone decides whether the reading is accepted and what offset it gives.
    const auto result = calibrateOnCalibratorTone (running, level, calibratorSpl, spectrum, sampleRate, calibratedOffset);

    calibrationNoticeLabel.setText (result.message, juce::dontSendNotification);
    calibrationNoticeLabel.setColour (juce::Label::textColourId,
                                      juce::Colour (result.accepted ? LevelColours::green : LevelColours::orange));
    resized();
    if (! result.accepted)
        return;   // the earlier offset stays

    splOffsetDb = result.offsetDb;
    magnitudeOffsetDb = splOffsetDb;
    calibratedOffset = true;
    showMagnitudeOffset();
    restartLevelAverage();
}

void SoundMeterPanel::restartLevelAverage (SpanStart start)
{
    // The settle flag is stored before the request count rises, so a reader that sees the new
    // request also sees its flag.
    spanSettles.store (start == SpanStart::afterRoundTrip);
    spanRequest.fetch_add (1);
    averaging = true;
}

SoundMeterPanel::AveragedLevel SoundMeterPanel::averagedLevel() const
{
    AveragedLevel a;
    a.calibrated = calibratedOffset;
    // The index is clamped so that the units array is never read out of range.
    a.weightingUnit = weightingUnits[juce::jlimit (0, 2, weightingIndex.load())];
    a.testSignal = signalHeard.load();
    // Until the audio thread has begun the span asked for, nothing of it has been heard.
    if (! averaging || spanServed.load() != spanRequest.load())
        return a;
    const long long n = spanSamples.load();
    const double energy = spanEnergy.load();
    if (n <= 0 || ! (sampleRate > 0.0))
        return a;
    // Mean power over the span: an energy of 4.8 over 48000 samples is 1e-4, i.e. −40 dB plus the
    // SPL offset, over 1.0 s. The 1e-20 floor keeps log10 finite at −200 dB.
    const double power = std::max (energy, 0.0) / (double) n;
    a.levelDb = (float) (10.0 * std::log10 (power + 1e-20)) + splOffsetDb;
    a.seconds = (double) n / sampleRate;
    return a;
}

void SoundMeterPanel::showMagnitudeOffset()
{
    offsetLabel.setText (dbText (magnitudeOffsetDb), juce::dontSendNotification);
    for (auto& c : charts)
        c->setMagnitudeOffset (magnitudeOffsetDb);
}

void SoundMeterPanel::updateReferenceGain()
{
    referenceGainDb = juce::jlimit (-(float) referenceGainLimitDb, (float) referenceGainLimitDb, referenceGainDb);
    // Linear gain 10^(dB/20): +6 dB gives about 1.995.
    referenceGain.store (std::pow (10.0f, referenceGainDb * 0.05f));
    gainLabel.setText (dbText (referenceGainDb), juce::dontSendNotification);
}

void SoundMeterPanel::setChartCount (int n)
{
    // Any count is clamped to 1..3 before the layout uses it.
    chartCount = juce::jlimit (1, 3, n);
    resized();
}

//==============================================================================
void SoundMeterPanel::timerCallback()
{
    // The device's rate reaches the analyser from here only: its worker reads settings that the
    // message thread writes.
    const double rate = deviceSampleRate.load();
    // A rate change resets the engine and the level span, since frames taken at the old rate do
    // not combine with new ones.
    if (rate != sampleRate)
    {
        sampleRate = rate;
        if (tfEngine != nullptr)
        {
            tfEngine->sampleRate = rate;
            tfEngine->reset();
        }
        restartLevelAverage();
    }

    readLevel();
    followOutputs();

    // The level runs on behind other screens (the noise check reads it); the spectrum and the
    // charts are only for the eye, so a hidden screen leaves them, and they start afresh when shown.
    if (isVisible())
    {
        std::vector<float> spectrum;
        if (engine.inputAnalyser != nullptr && engine.inputAnalyser->getLatest (spectrum))
        {
            // Microphone correction is applied before averaging, so the average is built from
            // corrected spectra.
            MicCalibration::getInstance().applyToSpectrum (spectrum, sampleRate);
            averager.add (spectrum, averagingModeBox.getSelectedId(), averagingAmountBox.getSelectedId());
        }
    }

    // Results are taken even while hidden, so latest stays current for STORE and the delay
    // reference.
    takeResults();
    if (isVisible())
        feedCharts();
    // The settings are written on every tick, so box changes reach the engine without onChange
    // handlers.
    configureEngine();
}

void SoundMeterPanel::readLevel()
{
    // The SPL is kept up to date even while hidden; only the label waits.
    currentSplDb = levelMeter.readLevelDb (sampleRate) + splOffsetDb;
    // Each new text posts a message; a hidden screen shows its level when it is shown again.
    if (! isVisible())
        return;
    const int w = juce::jlimit (0, 2, weightingIndex.load());
    // A stopped meter, or one with no device open, hears nothing: its last figure is no reading of now.
    const bool hearing = running && engine.getDeviceManager().getCurrentAudioDevice() != nullptr;
    levelLabel.setText ((hearing ? juce::String (currentSplDb, 1) : juce::String ("--.-")) + " " + micLevelUnit (calibratedOffset, weightingUnits[w]),
                        juce::dontSendNotification);
}

void SoundMeterPanel::takeResults()
{
    // Nothing new since the last tick.
    if (tfEngine == nullptr || ! tfEngine->hasNewResults())
        return;
    TransferFunctionEngine::Results r;
    tfEngine->getResults (r);
    if (! r.valid)
        return;

    // latest is written only on success; the branch below clears it otherwise.
    if (! prepareDisplayedResult (r, smoothingBox.getSelectedId(), magnitudeOffsetDb, sampleRate,
                                  MicCalibration::getInstance(), latest))
    {
        // Silence on the measured or the reference side: no curve, no delay.
        latest = DisplayedResult();
        delayButton.setButtonText ("---.--ms");
        for (auto& c : charts)
            if (c->type != SMChartType::Spectrum && c->type != SMChartType::Spectrogram)
                c->setLiveSeries (makeMeasurementSeries ({}, c->type == SMChartType::Impulse));
        return;
    }

    delayButton.setButtonText (juce::String (latest.delayMs, 2) + "ms");
    // A negative reference means none is set.
    if (delayReferenceMs >= 0.0f)
    {
        // Latest 3.25 ms against a reference of 2.00 ms reads "+1.25ms".
        const float d = latest.delayMs - delayReferenceMs;
        delayDifferenceLabel.setText ((d >= 0.0f ? "+" : "") + juce::String (d, 2) + "ms", juce::dontSendNotification);
        delayDifferenceLabel.setColour (juce::Label::textColourId, juce::Colour (delayDifferenceColour (d)));
    }
}

SMChart::Series SoundMeterPanel::makeMeasurementSeries (const std::vector<float>& curve, bool isImpulse) const
{
    return seriesOf (curve, latest, sampleRate, liveColour, "Measurement", isImpulse);
}

void SoundMeterPanel::feedCharts()
{
    // Only the shown charts are fed.
    for (int i = 0; i < chartCount; ++i)
    {
        auto& chart = *charts[(size_t) i];
        const std::vector<float>* curve = nullptr;
        switch (chart.type)
        {
            case SMChartType::Impulse:    curve = &latest.impulse; break;
            case SMChartType::Magnitude:  curve = &latest.magnitudeDb; break;
            case SMChartType::Phase:      curve = &latest.phaseDeg; break;
            case SMChartType::Coherence:  curve = &latest.coherence; break;
            case SMChartType::GroupDelay: curve = &latest.groupDelayMs; break;
            case SMChartType::Spectrum:   curve = &averager.averaged; break;
            case SMChartType::Spectrogram:
                // A spectrogram takes one new column per visible tick instead of a series.
                chart.pushSpectrogramColumn (averager.averaged, sampleRate);
                continue;
        }
        // An empty curve leaves the chart's previous series in place.
        if (curve != nullptr && ! curve->empty())
            chart.setLiveSeries (makeMeasurementSeries (*curve, chart.type == SMChartType::Impulse));
    }
}

void SoundMeterPanel::configureEngine()
{
    if (tfEngine != nullptr)
        configureTransferParams (tfEngine->params, powerBox.getSelectedId(), windowBox.getSelectedId(),
                                 averagingModeBox.getSelectedId(), sampleRate);
}

void SoundMeterPanel::toggleDelayReference()
{
    // −1 marks "no reference"; a second press clears it.
    if (delayReferenceMs >= 0.0f)
    {
        delayReferenceMs = -1.0f;
        delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a1828));
        delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff60a5fa));
        delayDifferenceLabel.setText ("---", juce::dontSendNotification);
        delayDifferenceLabel.setColour (juce::Label::textColourId, labelDim);
    }
    else
    {
        // The current delay becomes the reference, so the difference starts at +0.00 ms.
        delayReferenceMs = latest.delayMs;
        delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a2a18));
        delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff34d399));
        delayDifferenceLabel.setText ("+0.00ms", juce::dontSendNotification);
        delayDifferenceLabel.setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
    }
    for (auto& c : charts)
        if (c->type == SMChartType::Impulse)
            c->setReferenceDelay (delayReferenceMs);
}

//==============================================================================
juce::uint32 SoundMeterPanel::nextStoreColour()
{
    // Post-increment: the first trace takes index 0, and the seventh wraps back to it.
    return storePalette[(size_t) (storeCount++ % (int) storePalette.size())];
}

void SoundMeterPanel::storeMeasurement()
{
    // Nothing measured yet, so there is nothing to store.
    if (latest.impulse.empty() && latest.magnitudeDb.empty())
        return;

    StoredTrace t;
    // Copies every displayed curve, the delay and the peak index into the trace's DisplayedResult
    // part.
    static_cast<DisplayedResult&> (t) = latest;
    t.sampleRate = sampleRate;
    // Numbered by the presses so far: a name is never given twice, also after deletions.
    t.name = "Stored " + juce::String (storeCount + 1);
    t.colour = nextStoreColour();
    storedTraces.push_back (t);

    for (auto& c : charts)
    {
        const bool impulse = c->type == SMChartType::Impulse;
        // Magnitude charts, and any type not listed, take the magnitude curve.
        const auto& curve = impulse ? t.impulse
                            : c->type == SMChartType::Phase      ? t.phaseDeg
                            : c->type == SMChartType::Coherence  ? t.coherence
                            : c->type == SMChartType::GroupDelay ? t.groupDelayMs
                                                                 : t.magnitudeDb;
        if (! curve.empty())
            c->setStoredSeries (t.name, seriesOf (curve, t, t.sampleRate, t.colour, t.name, impulse));
    }
    rebuildSourceRows();
}

void SoundMeterPanel::deleteStored (int index)
{
    // The index comes from a posted action, so it is checked against the current list.
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    // The name is copied before the erase, since the charts find stored series by name.
    const auto name = storedTraces[(size_t) index].name;
    for (auto& c : charts)
        c->removeStoredSeries (name);
    // Later traces move down one index; the rebuild gives their rows the new indices.
    storedTraces.erase (storedTraces.begin() + index);
    rebuildSourceRows();
}

void SoundMeterPanel::cycleStoredColour (int index)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    auto& t = storedTraces[(size_t) index];
    const auto it = std::find (rowPalette.begin(), rowPalette.end(), t.colour);
    // An unknown or last colour wraps to the first one; otherwise the next is taken, e.g.
    // 0xff60a5fa (fifth) becomes 0xfffd8c73.
    t.colour = it == rowPalette.end() || std::next (it) == rowPalette.end() ? rowPalette.front() : *std::next (it);
    for (auto& c : charts)
        c->setStoredColour (t.name, t.colour);
    rebuildSourceRows();
}

void SoundMeterPanel::setStoredVisible (int index, bool visible)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    auto& t = storedTraces[(size_t) index];
    // No rebuild: the row's own toggle already shows the new state.
    t.visible = visible;
    for (auto& c : charts)
        c->setStoredVisible (t.name, visible);
}

void SoundMeterPanel::setLiveVisible (bool visible)
{
    liveVisible = visible;
    for (auto& c : charts)
        c->setLiveVisible (visible);
}

//==============================================================================
void SoundMeterPanel::rebuildSourceRows()
{
    // Rows are detached from the content before the owning pointers destroy them.
    sourceRowsContent.removeAllChildren();
    sourceRows.clear();
    // A viewport not yet laid out (under 11 px wide) gets rows 154 px wide.
    const int w = sourceViewport.getWidth() < 11 ? 154 : sourceViewport.getWidth() - 8;

    auto add = [this] (std::unique_ptr<juce::Component> row, int y)
    {
        row->setTopLeftPosition (0, y);
        sourceRowsContent.addAndMakeVisible (*row);
        sourceRows.push_back (std::move (row));
    };
    // Rows are 38 px high on a 40 px pitch: live at y 4, stored trace k at 44 + 40k.
    add (makeSourceRow ("Measurement", liveColour, 0.0f, true, -1, w), 4);
    for (size_t k = 0; k < storedTraces.size(); ++k)
        add (makeSourceRow (storedTraces[k].name, storedTraces[k].colour, storedTraces[k].delayMs, false, (int) k, w),
             44 + 40 * (int) k);

    // With two stored traces the content is 128 px high, or as tall as the viewport if that is
    // taller.
    sourceRowsContent.setSize (w, std::max (48 + 40 * (int) storedTraces.size(), sourceViewport.getHeight()));
    resized();
}

std::unique_ptr<juce::Component> SoundMeterPanel::makeSourceRow (const juce::String& name, juce::uint32 colour,
                                                                 float delayMs, bool live, int storedIndex, int w)
{
    auto row = std::make_unique<SourceRow>();
    row->setSize (w, 38);
    const juce::Colour c (colour);

    // A row's buttons post their action: it rebuilds the rows, and so deletes the button whose
    // handler would still be running.
    auto post = [safe = juce::Component::SafePointer<SoundMeterPanel> (this)] (std::function<void (SoundMeterPanel&)> action)
    {
        juce::MessageManager::callAsync ([safe, action]
        {
            // A panel deleted before the message runs is skipped.
            if (safe != nullptr)
                action (*safe);
        });
    };

    // Each control is created with new and freed by SourceRow's destructor.
    auto* swatch = new juce::TextButton();
    swatch->setBounds (4, 4, 16, 16);
    swatch->setColour (juce::TextButton::buttonColourId, c);
    swatch->setColour (juce::TextButton::buttonOnColourId, c);
    swatch->setTooltip ("Click to change colour");
    // The live row's swatch has no action.
    if (! live)
        swatch->onClick = [post, storedIndex] { post ([storedIndex] (SoundMeterPanel& p) { p.cycleStoredColour (storedIndex); }); };
    row->addAndMakeVisible (swatch);

    auto* visibility = new juce::TextButton (live ? "M" : "S");
    visibility->setBounds (22, 4, 18, 16);
    visibility->setClickingTogglesState (true);
    visibility->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1828));
    visibility->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0d1828));
    visibility->setColour (juce::TextButton::textColourOffId, c.withAlpha ((juce::uint8) 0x80));
    visibility->setColour (juce::TextButton::textColourOnId, c);
    // Rows are rebuilt often, so the toggle is set from the stored visibility state.
    visibility->setToggleState (live ? liveVisible : storedTraces[(size_t) storedIndex].visible, juce::dontSendNotification);
    // This handler rebuilds nothing, so it can act directly instead of posting.
    visibility->onClick = [this, visibility, live, storedIndex]
    {
        if (live)
            setLiveVisible (visibility->getToggleState());
        else
            setStoredVisible (storedIndex, visibility->getToggleState());
    };
    row->addAndMakeVisible (visibility);

    auto* nameLabel = new juce::Label ({}, name);
    nameLabel->setBounds (42, 2, w - 66, 16);
    nameLabel->setFont (juce::Font (10.0f));
    nameLabel->setColour (juce::Label::textColourId, c);
    row->addAndMakeVisible (nameLabel);

    // The live row shows no delay.
    auto* delayLabel = new juce::Label ({}, live ? juce::String() : juce::String (delayMs, 2) + "ms");
    delayLabel->setBounds (42, 18, w - 66, 12);
    delayLabel->setFont (juce::Font (8.5f));
    delayLabel->setColour (juce::Label::textColourId, labelDim);
    row->addAndMakeVisible (delayLabel);

    auto* remove = new juce::TextButton ("x");
    remove->setBounds (w - 22, 4, 20, 30);
    remove->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    remove->setColour (juce::TextButton::textColourOffId, live ? labelDim : juce::Colour (0xfff87171));
    if (! live)
        remove->onClick = [post, storedIndex] { post ([storedIndex] (SoundMeterPanel& p) { p.deleteStored (storedIndex); }); };
    row->addAndMakeVisible (remove);

    return row;
}

//==============================================================================
void SoundMeterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff07101c));
}

void SoundMeterPanel::visibilityChanged()
{
    // A stopped meter keeps its timer off; a running one switches between tick rates.
    if (running)
        startTimer (isVisible() ? tickMs : hiddenTickMs);
    if (isVisible())
    {
        // The average of what was heard before the screen was left is not today's.
        averager.clearState();
        // Refreshes the level text that readLevel skipped while the screen was hidden.
        readLevel();
        followOutputs();
        // The notices may have changed while hidden, and their heights shape the layout.
        resized();
    }
}

void SoundMeterPanel::parentSizeChanged()
{
    resized();
}

void SoundMeterPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // Nothing is laid out before the panel has a size.
    if (W <= 0 || H <= 0)
        return;
    // A 56 px bottom strip and a 170 px right column, each capped by the panel's size.
    const int strip = std::min (H, 56), column = std::min (W, 170);
    const int Wc = W - column, Hc = H - strip;

    for (int i = 0; i < 3; ++i)
    {
        auto& chart = *charts[(size_t) i];
        const bool shown = chartCount > i;
        chart.setVisible (shown);
        // Integer bounds spread the remainder: Hc 601 with three charts gives rows from 0, 200 and
        // 400, the last 201 px high.
        chart.setBounds (shown ? juce::Rectangle<int> (0, i * Hc / chartCount, Wc, (i + 1) * Hc / chartCount - i * Hc / chartCount)
                               : juce::Rectangle<int>());
    }

    // Right column: heights taken in turn from what the chart height leaves.
    const int c = std::max (column - 8, 0), x = Wc + 5;
    // q is the column height still unassigned.
    int q = std::max (Hc - 8, 0);
    // Each take returns at most what is left, so in a short panel the later controls shrink to
    // zero height.
    auto take = [&q] (int h) { const int got = std::min (h, q); q -= got; return got; };
    take (4);
    layoutBox.setBounds (x, 5, std::max (0, c - 2), take (22));
    take (6);
    const int s = std::min (c, (int) (0.72 * c));
    const int switchHeight = take (20);
    generatorSwitch.setBounds (x, 33, std::max (0, s - 2), switchHeight);
    generatorLevelLabel.setBounds (x + s, 33, std::max (0, c - s - 2), switchHeight);
    take (4);
    outputBox.setBounds (x, 57, std::max (0, c - 2), take (20));
    take (6);
    int y = 84;
    for (auto* notice : { &outputNoticeLabel, &calibrationNoticeLabel })
    {
        if (notice->getText().isEmpty())
        {
            notice->setBounds ({});
            continue;
        }
        // A notice takes its wrapped text height plus 4 px, at the current column width.
        const int h = take (wrappedTextHeight (notice->getText(), notice->getFont(), std::max (1, c - 2)) + 4);
        notice->setBounds (x, y, std::max (0, c - 2), h);
        y += h;
    }
    // The source list gets the rest of the column.
    sourceViewport.setBounds (Wc + 4, y, c, std::max (0, q));

    // Bottom strip: two rows of slots, left to right.
    const int m = std::max (strip - 6, 0), r = m / 2;
    // With the 56 px strip: m 50, r 25, each row 23 px high, the second starting at Hc + 29. An r
    // below 3 gives row 1 no height.
    const int row1Y = Hc + 4, row1H = r < 3 ? 0 : r - 2;
    const int row2Y = Hc + 4 + r, row2H = std::max (m - r - 2, 0);
    const int total = std::max (W - 8, 0);

    int used = 0;
    // A slot's width is cut to what is left of the row, so slots past the right edge get zero
    // width.
    auto slot = [&used, total] (int nominal) { const int width = std::min (nominal, total - used); const int left = used; used += width; return std::make_pair (left, width); };
    auto place = [&slot] (juce::Component* comp, int nominal, int y, int h)
    {
        const auto [left, width] = slot (nominal);
        if (comp != nullptr)
            comp->setBounds (left + 5, y, std::max (0, width - 2), h);
    };

    place (&startButton, 62, row1Y, row1H);
    // nullptr slots are only gaps.
    place (nullptr, 4, row1Y, row1H);
    place (&averagingModeBox, 52, row1Y, row1H);
    place (&averagingAmountBox, 68, row1Y, row1H);
    place (nullptr, 4, row1Y, row1H);
    place (&calibrateButton, 84, row1Y, row1H);
    place (nullptr, 4, row1Y, row1H);
    place (&offsetMinus, 18, row1Y, row1H);
    place (&offsetLabel, 58, row1Y, row1H);
    place (&offsetPlus, 18, row1Y, row1H);
    place (nullptr, 6, row1Y, row1H);
    place (&gainMinus, 18, row1Y, row1H);
    place (&gainLabel, 58, row1Y, row1H);
    place (&gainPlus, 18, row1Y, row1H);
    place (nullptr, 4, row1Y, row1H);
    place (&weightingBox, 74, row1Y, row1H);
    place (&levelLabel, 108, row1Y, row1H);   // room for "-120.0 dBFS(A)"
    place (&delayButton, 82, row1Y, row1H);
    const int rest = total - used;
    // The difference label takes 60 px, or whatever is left when that is under 62.
    delayDifferenceLabel.setBounds (used + 5, row1Y, rest < 62 ? std::max (0, rest - 2) : 60, row1H);

    // The second row starts again from the left edge.
    used = 0;
    place (&powerBox, 76, row2Y, row2H);
    place (&windowBox, 72, row2Y, row2H);
    place (&smoothingBox, 72, row2Y, row2H);
    place (&measurementBox, 52, row2Y, row2H);
    place (&referenceBox, 52, row2Y, row2H);
    place (&referenceSwitch, 58, row2Y, row2H);
    const int storeWidth = std::min (total - used, 62);
    // STORE sits at the right edge, in at most 62 px.
    storeButton.setBounds (total - storeWidth + 5, row2Y, std::max (0, storeWidth - 2), row2H);
}
