// The measurement half of the time-alignment screen: start, the audio
// callback, the hand-over of the recording and the analysis of its result.
#include "core/NumberText.h"
#include "panels/timephase/SweepPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
int sweepLengthMsForItem (int itemId)
{
    switch (itemId)
    {
        case 1: return 500;
        case 3: return 2000;
        case 4: return SweepResults::longestSweepMs;
        default: break;
    }
    return 1000;
}

constexpr float playbackGain = 0.7f;
// Room in the recording beyond its target for the block that crosses it.
constexpr int minCaptureSlack = 4096;
// A measurement that gets no audio for this long beyond its own length ends.
constexpr juce::uint32 stallAllowanceMs = 10000;

struct OpenInput
{
    int index = 0;         // among the open inputs, as the callback gets them
    juce::String name;     // input 1 "Mic"
};

// The input a measurement records: the first open one, or for a loopback calibration an open
// input that the device names as its loopback (a wire by construction), wherever it lies.
OpenInput inputToRecord (juce::AudioIODevice& device, bool loopback)
{
    const auto names = device.getInputChannelNames();
    const auto open = device.getActiveInputChannels();
    OpenInput first;
    for (int ch = 0, index = 0; ch <= open.getHighestBit(); ++ch)
    {
        if (! open[ch])
            continue;
        const OpenInput in { index++, "input " + juce::String (ch + 1)
                                          + (names[ch].isNotEmpty() ? " \"" + names[ch] + "\"" : juce::String()) };
        if (loopback && names[ch].containsIgnoreCase ("loopback"))
            return in;
        if (first.name.isEmpty())
            first = in;
    }
    return first;
}
} // namespace

void SweepPanel::startMeasurement (const juce::String& channelId)
{
    if (isMeasuring())
        return;

    auto& deviceManager = engine.getDeviceManager();
    // A measurement that has just ended may still be inside its last callback:
    // removing the callback waits for it, then its recording is handed over.
    deviceManager.removeAudioCallback (this);
    finishEndedMeasurement();

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return setStatus ("No audio device open -- choose one on the Device screen", StatusKind::failure);

    // The sweep is built for the rate the device runs at now.
    const double rate = device->getCurrentSampleRate();
    if (! (rate > 0.0))
        return setStatus ("The audio device reports no sample rate -- check it on the Device screen", StatusKind::failure);

    // "Out: N" is the device's output N; one that is not enabled is refused, never replaced.
    const int chosen = outputIndex.load();
    if (const auto refused = DeviceOutputs::refusal (device, chosen, MessageLanguage::english); refused.isNotEmpty())
    {
        setStatus (refused, StatusKind::failure);
        refusal = refused;
        refusedOutput = chosen;
        return;
    }
    playChannel.store (DeviceOutputs::callbackChannel (device->getActiveOutputChannels(), chosen));

    const bool isLoopback = channelId == loopbackChannelId;
    measuringChannel = channelId;
    measureOutput = chosen;
    sampleRate.store (rate);
    measureSetup = setupOf (*device);
    const auto input = inputToRecord (*device, isLoopback);
    measureInput = input.name;

    const int lengthMs = sweepLengthMsForItem (sweepLengthCombo.getSelectedId());
    const int captureTarget = (int) ((double) (lengthMs + SweepResults::recordingTailMs) / 1000.0 * rate);
    recorder.start (ExpSweep::generate (rate, lengthMs, 20.0, 20000.0), captureTarget,
                    std::max (minCaptureSlack, device->getCurrentBufferSizeSamples()), juce::Time::getMillisecondCounter(),
                    input.index);
    deviceManager.addAudioCallback (this);
    showMeasuringState();

    setRowStatus (channelId, "Measuring...");
    // On all outputs every speaker plays: the result is their mixture, not this channel's.
    setStatus (isLoopback ? juce::String ("Measuring loopback calibration...")
               : chosen < 0 ? "Measuring: " + channelId + " on ALL outputs -- every speaker plays; choose its Out to measure it alone"
                            : "Measuring: " + channelId,
               StatusKind::info);
}

void SweepPanel::deactivate()
{
    // A recording that ended just before is still handed over; only a running one is stopped.
    const bool stopping = isMeasuring();
    recorder.stop();
    engine.getDeviceManager().removeAudioCallback (this);
    if (! stopping)
        return;

    // The channel keeps what it had before the start.
    showRowResult (measuringChannel);
    setStatus (stoppedText(), StatusKind::info);
    showMeasuringState();
}

juce::String SweepPanel::stoppedText() const
{
    if (measuringChannel == loopbackChannelId)
        return juce::String ("Stopped: loopback not calibrated")
             + (loopback.calibrated ? " -- the earlier calibration stays" : "");
    return "Stopped: " + measuringChannel + " not measured"
         + (results.results().count (measuringChannel) > 0 ? " -- its earlier result stays" : "");
}

juce::String SweepPanel::stopNote() const
{
    if (! isMeasuring() || measuringChannel == loopbackChannelId)
        return {};
    return juce::String::fromUTF8 ("시간 정렬 측정을 멈췄습니다 (") + measuringChannel
         + juce::String::fromUTF8 (results.results().count (measuringChannel) > 0 ? ") — 그 채널은 그 전의 결과 그대로입니다."
                                                                                  : ") — 그 채널의 결과는 없습니다.");
}

//==============================================================================
void SweepPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                   float* const* outputs, int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    if (recorder.process (inputs, numInputs, outputs, numOutputs, numSamples, playbackGain, playChannel.load()))
        triggerAsyncUpdate();
}

void SweepPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate.store (device->getCurrentSampleRate());
}

// A device that stops or restarts (a new rate, say) breaks the sweep's timing.
void SweepPanel::audioDeviceStopped()
{
    endMeasurement (End::deviceStopped);
}

void SweepPanel::endMeasurement (End why) noexcept
{
    if (recorder.end (why))
        triggerAsyncUpdate();
}

//==============================================================================
void SweepPanel::handleAsyncUpdate()
{
    finishEndedMeasurement();
}

void SweepPanel::finishEndedMeasurement()
{
    const auto why = recorder.takeEnd();
    if (why == End::none)
        return;

    engine.getDeviceManager().removeAudioCallback (this);

    switch (why)
    {
        case End::noInput:       return showFailure (measuringChannel, "No input signal recorded -- check the input device and channels");
        case End::deviceStopped: return showFailure (measuringChannel, "Audio device stopped -- measurement ended");
        case End::timedOut:      return showFailure (measuringChannel, "Measurement timed out -- the audio device delivered no audio");
        case End::recorded:
        case End::none:          break;
    }

    auto recording = std::make_shared<Recording>();
    recording->channelId = measuringChannel;
    recording->setup = measureSetup;
    recording->inputName = measureInput;
    recording->samples = recorder.takeRecording();
    recording->sweep = recorder.takeSweep();
    recording->latencyCorrectionMs = latencyCorrectionMs (loopback, measureSetup);
    recording->loopbackCorrected = loopback.appliesTo (measureSetup);
    recording->outputIndex = measureOutput;

    // The analysis belongs to this recording's channel, whatever runs by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SweepPanel> (this), recording]
    {
        if (auto* panel = safe.getComponent())
            panel->analyseCapture (*recording);
    });
}

void SweepPanel::timerCallback()
{
    showMeasuringState();
    if (! isMeasuring())
        return;

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    if (recorder.endIfStalled (device != nullptr && device->isPlaying(), juce::Time::getMillisecondCounter(),
                               sampleRate.load(), stallAllowanceMs))
        triggerAsyncUpdate();
}

void SweepPanel::showMeasuringState()
{
    const auto text = ! isMeasuring() ? juce::String()
                                      : "Measuring " + (measuringChannel == loopbackChannelId
                                                            ? juce::String ("loopback (connect output directly to input)")
                                                            : measuringChannel) + "...";
    const bool placeChanges = text.isEmpty() != measuringLabel.getText().isEmpty();
    measuringLabel.setText (text, juce::dontSendNotification);
    if (placeChanges)
        resized();
}

//==============================================================================
void SweepPanel::analyseCapture (const Recording& rec)
{
    // The recording is over whatever its analysis finds.
    showMeasuringState();

    const bool isLoopback = rec.channelId == loopbackChannelId;
    const auto a = analyseSweepRecording (rec.samples, rec.sweep, rec.latencyCorrectionMs, isLoopback);

    // Subtracting an untrustworthy loopback delay would shift every channel.
    if (isLoopback && (a.verdict == SweepAnalysis::Verdict::noSweep
                       || (a.verdict == SweepAnalysis::Verdict::ok && a.wire.heard == LoopbackWireCheck::Heard::noArrival)))
        return setStatus ("Loopback impulse too weak to trust (SNR " + juce::String (a.result.snrDb, 1) + "dB, "
                              + rec.inputName + ") -- wire an output straight to an input and open only that one",
                          StatusKind::failure);

    // A calibration on one output hears nothing when the wire is on another: name the choice.
    if (isLoopback && a.verdict == SweepAnalysis::Verdict::silent && rec.outputIndex >= 0)
        return setStatus ("No signal on the loopback input with the sweep on Out " + juce::String (rec.outputIndex + 1)
                              + " only -- choose the output wired to the input (or Out: All) and calibrate again",
                          StatusKind::failure);

    if (a.verdict != SweepAnalysis::Verdict::ok)
        return showFailure (rec.channelId, describeVerdict (a));

    // A microphone hears the speakers: their delay is not the interface's.
    if (isLoopback && ! a.wire.isWire())
        return setStatus ("Not a wire: " + rec.inputName + " heard " + describeHeard (a.wire)
                              + " -- on the Device screen open only the input wired to the output",
                          StatusKind::failure);

    if (isLoopback)
    {
        loopback = { true, a.rawMs, rec.setup };
        // Results measured before on this set-up get the calibration too.
        int corrected = 0;
        for (auto& [id, r] : results.results())
            if (r.latency != SweepResults::ChannelResult::Latency::unknown && loopback.appliesTo (r.setup))
            {
                r.delayMs = r.rawMs - loopback.ms;
                r.latency = SweepResults::ChannelResult::Latency::loopback;
                showRowResult (id);
                ++corrected;
            }
        if (corrected > 0)
        {
            updateCharts();
            refreshResults();
        }
        showLoopbackState();
        setStatus ("Calibration complete: " + juce::String (a.rawMs, 3) + "ms"
                       + (corrected > 0 ? " (" + countOf (corrected, "measured channel") + " corrected)" : juce::String()),
                   StatusKind::success);
        return;
    }

    auto& r = results[rec.channelId];
    r = a.result;
    r.outputIndex = rec.outputIndex;
    r.rawMs = a.rawMs;
    r.setup = rec.setup;
    r.latency = rec.loopbackCorrected ? SweepResults::ChannelResult::Latency::loopback
                                      : SweepResults::ChannelResult::Latency::driver;
    results.applyDisplaySmoothing (r);
    const auto shown = r;

    showRowResult (rec.channelId);
    updateCharts();
    refreshResults();
    // Beside a calibration that is not used here (the loopback label says what differs).
    const bool besideCalibration = loopback.calibrated && ! rec.loopbackCorrected;
    // A delay of every speaker at once carries its row's "(All)" (another basis is said by the
    // driver latency named after it).
    const auto delays = results.delaysToEnter();
    const auto* entered = delays.find (rec.channelId);
    const bool allOutputs = entered != nullptr && entered->mark == DelaysToEnter::Mark::allOutputs;
    setStatus ("Done: " + rec.channelId + " (" + juce::String (shown.delayMs, 2) + "ms"
                   + (allOutputs ? DelaysToEnter::markTag (entered->mark) : juce::String())
                   + (besideCalibration ? ", driver latency" : "") + ")",
               StatusKind::success);

    if (onChannelMeasured)
        onChannelMeasured (shown.ir, shown.sampleRate, shown.magnitude, shown.phase);
}

void SweepPanel::showFailure (const juce::String& channelId, const juce::String& text)
{
    setRowStatus (channelId, "Failed");
    setStatus (text, StatusKind::failure);
}
