/*
 * Measures impedance by playing a sweep and recording two inputs. startMeasurement moves the
 * previous recording aside, builds the sweep at the device's current rate, sizes and zeroes the
 * buffers, sets the atomics and registers the audio callback. On the audio thread, the callback
 * plays the sweep on every output and appends inputs 0 and 1 under captureMutex until the buffers
 * are full. A 200 ms message-thread timer finishes, abandons or times out the run.
 * finishMeasurement copies the recorded prefix and posts the analysis tagged with analysisId, and
 * showResult drops any result whose id is stale. Stopping early puts the earlier recording back.
 */
#include "panels/verify/ImpedancePanel.h"

#include "core/NumberText.h"

#include <algorithm>

namespace
{
constexpr int sweepMs = 2000;
constexpr double tailSeconds = 0.3;        // recorded after the sweep, for the converters' latency
constexpr float playbackGain = 0.5f;
// A measurement whose device delivers no audio ends this long after its own length.
constexpr juce::uint32 stallAllowanceMs = 10000;

// The value is shown with one decimal, for example "R_ref: 10.0 Ohm".
juce::String referenceText (float ohms)
{
    return "R_ref: " + formatDecimals (ohms, 1) + " Ohm";
}
} // namespace

ImpedancePanel::ImpedancePanel (AudioEngine& e)
    : engine (e), chart (std::make_unique<ImpedanceDisplay>())
{
    addAndMakeVisible (*chart);

    refSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range is 1 to 100 ohms in 0.1 steps. The default of 10 matches refOhms' initial value,
    // so the label built below agrees with the slider.
    refSlider.setRange (1.0, 100.0, 0.1);
    refSlider.setValue (10.0, juce::dontSendNotification);
    // Moving the slider only records the value. Reanalysis waits for deactivate or the next
    // finishMeasurement.
    refSlider.onValueChange = [this]
    {
        refOhms = (float) refSlider.getValue();
        refLabel.setText (referenceText (refOhms), juce::dontSendNotification);
    };
    addAndMakeVisible (refSlider);

    refLabel.setText (referenceText (refOhms), juce::dontSendNotification);
    refLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (refLabel);

    styleButtonGreen (measureButton);
    measureButton.onClick = [this] { startMeasurement(); };
    addAndMakeVisible (measureButton);

    styleButtonRed (stopButton);
    stopButton.setEnabled (false);
    stopButton.onClick = [this] { stopMeasurement(); };
    addAndMakeVisible (stopButton);

    setStatus ({}, StatusKind::info);
    addAndMakeVisible (statusLabel);

    resultLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    resultLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (resultLabel);
}

ImpedancePanel::~ImpedancePanel()
{
    // The timer is stopped first. If a run is still active, the callback is removed so the device
    // manager stops calling into this object.
    stopTimer();
    if (capturing.load())
        stopAudio();
}

//==============================================================================
void ImpedancePanel::startMeasurement()
{
    // A second press during a run is ignored.
    if (capturing.load())
        return;

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return setStatus ("No audio device open -- choose one on the Device screen", StatusKind::failure);

    // The sweep is built for the rate the device runs at now, not the last one seen.
    const double rate = device->getCurrentSampleRate();
    // The negated comparison also rejects a NaN rate.
    if (! (rate > 0.0))
        return setStatus ("The audio device reports no sample rate -- check it on the Device screen", StatusKind::failure);
    // timerCallback's timeout is derived from this rate.
    sampleRate.store (rate);

    // The callback is not registered: the recording is the message thread's.
    earlier = { std::move (speakerRecording), std::move (referenceRecording), speakerCount, referenceCount,
                twoInputs.load(), std::move (excitation) };
    excitation = ExpSweep::generate (rate, sweepMs, 20.0, 20000.0);
    sweep = excitation.sweep;
    for (auto& x : sweep)
        x *= playbackGain;

    const int n = (int) sweep.size();
    // The target is the sweep length plus 0.3 s of tail. At 48 kHz the tail adds 14400 samples.
    recordTarget = n + (int) (tailSeconds * rate);
    {
        const std::lock_guard<std::mutex> lock (captureMutex);
        // The buffers are pre-sized and zeroed here so the audio thread never allocates. The
        // counts are reset under the same lock the callback takes.
        speakerRecording.assign ((size_t) recordTarget, 0.0f);
        referenceRecording.assign ((size_t) recordTarget, 0.0f);
        speakerCount = referenceCount = 0;
    }

    playPosition = 0;
    elapsedSamples.store (0);
    deviceStopped.store (false);
    twoInputs.store (false);
    ++analysisId;   // an analysis still queued belongs to an older recording
    analysedOhms = -1.0f;
    measureStartMs = juce::Time::getMillisecondCounter();

    // Both flags are set before registering, so the first callback already plays and records.
    sweepPlaying.store (true);
    capturing.store (true);
    engine.getDeviceManager().addAudioCallback (this);

    measureButton.setEnabled (false);
    stopButton.setEnabled (true);
    setStatus ("Measuring impedance...", StatusKind::info);
    startTimer (200);
}

std::function<void()> ImpedancePanel::showManualState()
{
    // The manual shows the button that starts a measurement, as it is between measurements.
    if (! capturing.load())
        return {};
    // Idle, nothing changes and an empty function is returned. During a run, the button looks are
    // remembered, shown as idle, and the returned restorer puts them back.
    RememberedLooks looks;
    looks.keep (measureButton);
    looks.keep (stopButton);
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);
    return looks.restorer();
}

void ImpedancePanel::deactivate()
{
    // Leaving stops a measurement; an idle screen whose last recording was analysed with this
    // R_ref already shows what another analysis would give.
    if (capturing.load())
        stopMeasurement();
    else if (analysedOhms != refOhms)
        finishMeasurement();
}

void ImpedancePanel::stopMeasurement()
{
    if (! capturing.load())
        return;
    // A recording that is already complete is analysed rather than dropped.
    if (recordingComplete())
        return finishMeasurement();

    // The restore happens after stopAudio, so the audio thread no longer writes the buffers being
    // replaced.
    stopAudio();
    // The callback is gone: the earlier recording goes back in place, so that a later analysis
    // (R_ref changed) takes it rather than a part of a sweep.
    speakerRecording = std::move (earlier.speaker);
    referenceRecording = std::move (earlier.reference);
    speakerCount = earlier.speakerCount;
    referenceCount = earlier.referenceCount;
    twoInputs.store (earlier.twoInputs);
    excitation = std::move (earlier.excitation);
    // The wording depends on whether the chart still holds an earlier curve.
    setStatus (chart->getFrequencies().empty() ? "Stopped before the sweep ended -- nothing measured"
                                               : "Stopped before the sweep ended -- the earlier result stays",
               StatusKind::info);
}

bool ImpedancePanel::recordingComplete()
{
    // speakerCount is read under the lock because the callback writes it.
    int recorded = 0;
    {
        const std::lock_guard<std::mutex> lock (captureMutex);
        recorded = speakerCount;
    }
    // The recording is complete once the sweep has finished and either enough input arrived or
    // enough blocks passed. The elapsed-sample branch lets a run with no input 0 still end, and
    // finishMeasurement then reports it.
    return ! sweepPlaying.load() && (recorded >= recordTarget || elapsedSamples.load() >= recordTarget);
}

void ImpedancePanel::stopAudio()
{
    // capturing is cleared before removal, so a callback still running stops appending after its
    // next check.
    capturing.store (false);
    sweepPlaying.store (false);
    engine.getDeviceManager().removeAudioCallback (this);
    stopTimer();
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);
}

void ImpedancePanel::setStatus (const juce::String& text, StatusKind kind)
{
    showStatus (statusLabel, text, kind, juce::Colour (0xff6e6e76));
}

void ImpedancePanel::abandonMeasurement (const juce::String& text)
{
    stopAudio();
    setStatus (text, StatusKind::failure);
}

void ImpedancePanel::finishMeasurement()
{
    stopAudio();

    // The callback is gone: the recordings are the message thread's now.
    if (speakerCount == 0)
    {
        setStatus ("No input signal recorded -- check the input device and channels", StatusKind::failure);
        resultLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    struct Recording
    {
        std::vector<float> speaker, reference;
        ExpSweep excitation;
    };
    auto recording = std::make_shared<Recording>();
    {
        const std::lock_guard<std::mutex> lock (captureMutex);
        // The check uses the input layout seen in the last callback and needs at least one
        // reference sample.
        if (! twoInputs.load() || referenceCount == 0)
        {
            setStatus ("Needs 2 input channels: CH1 = speaker, CH2 = across R_ref", StatusKind::failure);
            resultLabel.setText ("No reference channel -- cannot compute impedance", juce::dontSendNotification);
            return;
        }
        // Only the recorded prefixes are copied into a shared Recording. The posted call owns the
        // copy, so a new measurement can reuse the panel's buffers.
        recording->speaker.assign (speakerRecording.begin(), speakerRecording.begin() + speakerCount);
        recording->reference.assign (referenceRecording.begin(), referenceRecording.begin() + referenceCount);
    }
    recording->excitation = excitation;

    // The new id makes any analysis posted earlier stale in showResult.
    const int id = ++analysisId;
    // The R_ref used is recorded, letting deactivate skip a rerun with the same value.
    analysedOhms = refOhms;
    setStatus ("Analysing...", StatusKind::info);
    // The analysis runs later on the message thread. SafePointer is checked before and after it,
    // and ohms is captured by value so later slider moves do not affect this run.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ImpedancePanel> (this), recording, id, ohms = refOhms]
    {
        if (safe == nullptr)
            return;
        const auto result = ImpedanceAnalysis::analyse (recording->speaker, recording->reference, recording->excitation, ohms);
        if (auto* panel = safe.getComponent())
            panel->showResult (id, result);
    });
}

void ImpedancePanel::showResult (int id, const ImpedanceAnalysis::Result& result)
{
    // A newer measurement or analysis has taken over since this one was posted.
    if (id != analysisId || capturing.load())
        return;

    // On failure the chart keeps its previous curve and only the texts change.
    if (result.verdict != ImpedanceAnalysis::Verdict::ok)
    {
        readout = {};   // no Fs or Z_min of this measurement; an earlier one's would mislead
        setStatus (ImpedanceAnalysis::describe (result.verdict), StatusKind::failure);
        resultLabel.setText (ImpedanceAnalysis::describeResult (result.verdict), juce::dontSendNotification);
        return;
    }

    chart->setData (result.curve.frequencies, result.curve.magnitudes, result.curve.phases);
    readout = result.readout;
    resultLabel.setText (ImpedanceAnalysis::formatReadout (readout), juce::dontSendNotification);
    setStatus ("Done", StatusKind::success);
}

void ImpedancePanel::timerCallback()
{
    if (! capturing.load())
        return stopTimer();

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    // The limit is the recording's own length in ms plus 10 s. For example, 110400 samples at 48
    // kHz gives 2300 + 10000 = 12300 ms.
    const auto limitMs = (juce::uint32) (1000.0 * recordTarget / sampleRate.load()) + stallAllowanceMs;

    // Completion is checked first, so a device that stops after the recording finished still gets
    // analysed.
    if (recordingComplete())
        finishMeasurement();   // also without input 0: that ends in its own text
    else if (deviceStopped.load() || device == nullptr || ! device->isPlaying())
        abandonMeasurement ("Audio device stopped -- measurement ended");
    else if (juce::Time::getMillisecondCounter() - measureStartMs > limitMs)
        abandonMeasurement ("Measurement timed out -- the audio device delivered no audio");
}

//==============================================================================
void ImpedancePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // Every output is cleared first, so channels carry silence after the sweep ends and in blocks
    // where it is not playing.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (sweepPlaying.load())
    {
        const int length = (int) sweep.size();
        // playPosition carries across blocks, and each non-null output gets the same sample.
        for (int i = 0; i < numSamples && playPosition < length; ++i, ++playPosition)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = sweep[(size_t) playPosition];
        // Clearing sweepPlaying lets recordingComplete succeed once enough input has arrived.
        if (playPosition >= length)
            sweepPlaying.store (false);
    }

    // Playback comes before this check, so clearing capturing silences recording first.
    if (! capturing.load())
        return;

    // Every block is counted whether or not input 0 exists, which feeds recordingComplete's
    // fallback.
    elapsedSamples.fetch_add (numSamples);

    // Whatever arrives past the target is not needed: the buffers never grow.
    const auto append = [numSamples] (std::vector<float>& to, int& count, const float* from)
    {
        // take is capped by the remaining space and is 0 once a buffer is full, so copies never
        // overrun.
        const int take = std::min (numSamples, (int) to.size() - count);
        if (take > 0)
        {
            std::copy_n (from, take, to.data() + count);
            count += take;
        }
    };

    const std::lock_guard<std::mutex> lock (captureMutex);
    // The layout is re-read every block. finishMeasurement sees the last block's value.
    twoInputs.store (numInputs > 1 && inputs[1] != nullptr);
    if (numInputs > 0 && inputs[0] != nullptr)
        append (speakerRecording, speakerCount, inputs[0]);
    if (twoInputs.load())
        append (referenceRecording, referenceCount, inputs[1]);
}

void ImpedancePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A restart with a different rate updates the rate that timerCallback's timeout uses.
    sampleRate.store (device->getCurrentSampleRate());
}

// A device that stops or restarts mid-sweep breaks the recording.
void ImpedancePanel::audioDeviceStopped()
{
    // The flag is set only during a run. timerCallback then abandons the measurement.
    if (capturing.load())
        deviceStopped.store (true);
}

//==============================================================================
void ImpedancePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void ImpedancePanel::resized()
{
    // The panel keeps a 6 px margin, with a bottom strip of up to 76 px for controls and the rest
    // for the chart.
    auto area = getLocalBounds().reduced (6);
    auto strip = area.removeFromBottom (std::min (76, area.getHeight()));
    chart->setBounds (area);

    const auto place = [] (juce::Component& c, juce::Rectangle<int> cell) { c.setBounds (cell.reduced (2)); };
    // The first 34 px row holds the buttons, slider, R_ref label and status. The result label
    // takes what remains of the strip.
    auto row = strip.removeFromTop (34);
    place (measureButton, row.removeFromLeft (90));
    place (stopButton, row.removeFromLeft (72));
    place (refSlider, row.removeFromLeft (130));
    place (refLabel, row.removeFromLeft (140));
    place (statusLabel, row);
    place (resultLabel, strip);
}
