#include "panels/verify/DistortionPanel.h"

#include "app/UiHelpers.h"
#include "panels/verify/DistortionReport.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr int progressIntervalMs = 200;
// Room in the recording beyond its target for the block that crosses it.
constexpr int minCaptureSlack = 4096;
// A measurement that gets no audio for this long beyond its own length ends.
constexpr juce::uint32 stallAllowanceMs = 10000;
// Peak level below which a recording counts as silence (about -100 dBFS).
constexpr float silenceLevel = 1.0e-5f;
constexpr juce::uint32 statusColourUsual = 0xff6e6e76;

juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

void showSweepButton (juce::TextButton& button, bool measuring)
{
    button.setButtonText (measuring ? "Stop" : "Start Sweep");
    button.setToggleState (measuring, juce::dontSendNotification);
}
} // namespace

DistortionPanel::DistortionPanel (AudioEngine& e)
    : engine (e), chart (std::make_unique<DistortionChart>())
{
    addAndMakeVisible (*chart);

    lengthBox.addItemList ({ "1s", "2s", "4s" }, 1);
    lengthBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (lengthBox);

    levelBox.addItemList ({ "-20 dBFS", "-12 dBFS", "-6 dBFS" }, 1);
    levelBox.setSelectedId (2, juce::dontSendNotification);
    levelBox.onChange = [this] { level.store (levelForId (levelBox.getSelectedId())); };
    levelBox.onChange();
    addAndMakeVisible (levelBox);

    outputBox.setTooltip (text ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\nAll = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.onChange = [this] { outputIndex.store (std::max (-1, outputBox.getSelectedId() - 2)); };
    addAndMakeVisible (outputBox);

    styleStartStopButton (startButton);
    startButton.onClick = [this]
    {
        if (measuring)
            deactivate();
        else
            startSweep();
    };
    addAndMakeVisible (startButton);

    statusLabel.setFont (juce::Font (11.5f));
    setStatus (text ("측정 레벨은 실제 청취 음량 근처로 두세요 — 왜율은 레벨에 따라 크게 달라집니다."));
    addAndMakeVisible (statusLabel);

    summaryLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    summaryLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    addAndMakeVisible (summaryLabel);

    tableLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    tableLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
    tableLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (tableLabel);
    engine.getDeviceManager().addChangeListener (this);
}

DistortionPanel::~DistortionPanel()
{
    engine.getDeviceManager().removeChangeListener (this);
    deactivate();
    cancelPendingUpdate();
}

float DistortionPanel::levelForId (int id) noexcept
{
    static constexpr float levels[] = { 0.1f, 0.25f, 0.5f };
    return levels[juce::jlimit (1, 3, id) - 1];
}

int DistortionPanel::lengthMsForId (int id) noexcept
{
    static constexpr int lengths[] = { 1000, 2000, 4000 };
    return lengths[juce::jlimit (1, 3, id) - 1];
}

//==============================================================================
void DistortionPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void DistortionPanel::setStatus (const juce::String& message, StatusKind kind)
{
    resultStatus = message;
    resultStatusKind = kind;
    showStatusText (message, kind);
}

void DistortionPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (refusal.isEmpty())
        return;
    const auto now = DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), refusedOutput,
                                             MessageLanguage::korean);
    if (now == refusal)
        return;
    if (statusLabel.getText() == refusal)
        showStatusText (resultStatus, resultStatusKind);
    refusal = {};
}

void DistortionPanel::showStatusText (const juce::String& message, StatusKind kind)
{
    showStatus (statusLabel, message, kind, juce::Colour (statusColourUsual));
    resized();
}

void DistortionPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (std::min (38, area.getHeight()));
    const auto place = [&top] (juce::Component& c, int width)
    {
        auto cell = top.removeFromLeft (std::min (width, top.getWidth()));
        c.setBounds (cell.reduced (std::min (2, cell.getWidth() / 2), std::min (2, cell.getHeight() / 2)));
    };
    place (startButton, 110);
    place (lengthBox, 80);
    place (levelBox, 110);
    place (outputBox, 100);
    summaryLabel.setBounds (top.reduced (std::min (6, top.getWidth() / 2), std::min (2, top.getHeight() / 2)));

    area.removeFromTop (std::min (4, area.getHeight()));
    // The status lines (analysed band, noise floor, rattle warning) get the height their
    // wrapped text needs, up to a third of the screen; the chart takes the rest.
    const int statusHeight = juce::jlimit (22, std::max (22, area.getHeight() / 3),
                                           wrappedTextHeight (statusLabel.getText(), statusLabel.getFont(), area.getWidth() - 12) + 4);
    auto bottom = area.removeFromBottom (std::min (52 + statusHeight, area.getHeight()));
    bottom = bottom.reduced (std::min (4, bottom.getWidth() / 2), 0);
    tableLabel.setBounds (bottom.removeFromTop (std::min (52, bottom.getHeight())));
    statusLabel.setBounds (bottom);
    chart->setBounds (area.withTrimmedBottom (std::min (4, area.getHeight())));
}

//==============================================================================
void DistortionPanel::startSweep()
{
    if (measuring)
        return;

    auto& deviceManager = engine.getDeviceManager();
    // A measurement that has just ended may still be inside its last callback: removing the
    // callback waits for it, then what it left is handed over.
    deviceManager.removeAudioCallback (this);
    finishEndedMeasurement();

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen() || ! (device->getCurrentSampleRate() > 0.0))
        return setStatus (text ("오디오 장치가 열려 있지 않습니다 — Device 화면에서 장치를 고르세요."), StatusKind::failure);

    // "Out: N" is the device's output N; one that is not enabled is refused, never replaced.
    const int chosen = outputIndex.load();
    if (const auto refused = DeviceOutputs::refusal (device, chosen, MessageLanguage::korean); refused.isNotEmpty())
    {
        // The refusal is no status of what the screen shows: it goes once it no longer holds.
        showStatusText (refused, StatusKind::failure);
        refusal = refused;
        refusedOutput = chosen;
        return;
    }
    playChannel.store (DeviceOutputs::callbackChannel (device->getActiveOutputChannels(), chosen));
    if (device->getActiveInputChannels().countNumberOfSetBits() == 0)
        return setStatus (text ("이 장치에는 입력이 없습니다 — Device 화면에서 마이크 입력을 켜세요."), StatusKind::failure);

    const double rate = device->getCurrentSampleRate();
    sampleRate.store (rate);
    auto sweep = ExpSweep::distortionSweep (rate, lengthMsForId (lengthBox.getSelectedId()));
    const int target = (int) sweep.sweep.size() + (int) (0.5 * rate);
    recorder.start (std::move (sweep), target, std::max (minCaptureSlack, device->getCurrentBufferSizeSamples()),
                    juce::Time::getMillisecondCounter());

    // The output and level hold for the whole sweep (the audio thread reads them as it plays),
    // and the result names the output it was played on.
    sweptOutput = outputBox.getText();
    lockSweepChoices (true);

    // The earlier result stays (shown, and kept by a save) until this sweep's own replaces it.
    showStatusText (text ("측정 중... 차 안에서 조용히 해주세요."), StatusKind::info);

    ++measurementId;
    measuring = true;
    chart->setMeasuring (true);
    deviceManager.addAudioCallback (this);

    showSweepButton (startButton, true);
    startTimer (progressIntervalMs);
}

std::function<void()> DistortionPanel::showManualState()
{
    // The manual shows the button that starts the sweep.
    return showStoppedLookWhileRunning (startButton, measuring, showSweepButton);
}

void DistortionPanel::deactivate()
{
    if (! measuring)
        return;

    const auto stopped = stoppedText (false);
    recorder.stop();
    engine.getDeviceManager().removeAudioCallback (this);
    // A recording completed just before the stop is still analysed; any other end is dropped.
    const bool recorded = recorder.pendingEnd() == End::recorded;
    if (recorded)
        finishEndedMeasurement();
    recorder.takeEnd();

    showIdle();
    // Stopped before its end: the screen as it was before the start, and a line that says so.
    if (! recorded)
        showStatusText (stopped + (resultStatus.isNotEmpty() ? "\n" + resultStatus : juce::String()), resultStatusKind);
}

juce::String DistortionPanel::stoppedText (bool onAnotherScreen) const
{
    // On another screen the line names the measurement, and says what a save keeps of it.
    const auto stopped = text (onAnotherScreen ? "왜율 측정을 멈췄습니다 (" : "측정을 멈췄습니다 (")
                       + juce::String (recorder.percentRecorded()) + "%)";
    if (! result.ok)
        return stopped + text (onAnotherScreen ? " — 왜율 측정 결과는 없습니다." : ".");
    return stopped + text (onAnotherScreen ? " — 저장에는 그 전의 왜율 측정 결과가 들어갑니다." : " — 이전 결과를 그대로 둡니다.");
}

juce::String DistortionPanel::stopNote() const
{
    return measuring && recorder.pendingEnd() != End::recorded ? stoppedText (true) : juce::String();
}

//==============================================================================
void DistortionPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (recorder.process (inputs, numInputs, outputs, numOutputs, numSamples, level.load(), playChannel.load()))
        triggerAsyncUpdate();
}

void DistortionPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate.store (device->getCurrentSampleRate());
}

// A device that stops or restarts (a new rate, say) breaks the sweep's timing.
void DistortionPanel::audioDeviceStopped()
{
    endMeasurement (End::deviceStopped);
}

void DistortionPanel::endMeasurement (End why) noexcept
{
    if (recorder.end (why))
        triggerAsyncUpdate();
}

//==============================================================================
void DistortionPanel::handleAsyncUpdate()
{
    finishEndedMeasurement();
}

void DistortionPanel::finishEndedMeasurement()
{
    const auto why = recorder.takeEnd();
    if (why == End::none)
        return;

    engine.getDeviceManager().removeAudioCallback (this);

    switch (why)
    {
        case End::noInput:       return finishUi (text ("입력 신호가 없습니다 — 장치의 입력 채널과 마이크 연결을 확인하세요."), StatusKind::failure);
        case End::deviceStopped: return finishUi (text ("오디오 장치가 멈춰 측정을 끝냈습니다 — 장치를 확인하고 다시 측정하세요."), StatusKind::failure);
        case End::timedOut:      return finishUi (text ("오디오 장치에서 소리가 오지 않아 측정을 끝냈습니다 — 장치를 확인하세요."), StatusKind::failure);
        case End::recorded:
        case End::none:          break;
    }

    auto samples = std::make_shared<std::vector<float>> (recorder.takeRecording());
    auto played = std::make_shared<ExpSweep> (recorder.takeSweep());

    // The analysis belongs to this measurement; a newer start makes it moot.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<DistortionPanel> (this), id = measurementId, samples, played]
    {
        if (auto* panel = safe.getComponent())
            panel->analyseRecording (id, *samples, *played);
    });
}

void DistortionPanel::lockSweepChoices (bool locked)
{
    outputBox.setEnabled (! locked);
    levelBox.setEnabled (! locked);
}

void DistortionPanel::showIdle()
{
    measuring = false;
    chart->setMeasuring (false);
    stopTimer();
    showSweepButton (startButton, false);
    lockSweepChoices (false);
}

void DistortionPanel::finishUi (const juce::String& status, StatusKind kind)
{
    showIdle();
    clearResult();
    setStatus (status, kind);
}

void DistortionPanel::clearResult()
{
    chart->clear();
    result = {};
    resultNumber = 0;
    summaryLabel.setText ({}, juce::dontSendNotification);
    tableLabel.setText ({}, juce::dontSendNotification);
}

void DistortionPanel::timerCallback()
{
    if (! recorder.isRecording())
        return;

    showStatusText (text ("측정 중... ") + juce::String (recorder.percentRecorded()) + "%", StatusKind::info);

    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    if (recorder.endIfStalled (device != nullptr && device->isPlaying(), juce::Time::getMillisecondCounter(),
                               sampleRate.load(), stallAllowanceMs))
        triggerAsyncUpdate();
}

//==============================================================================
void DistortionPanel::analyseRecording (int id, const std::vector<float>& samples, const ExpSweep& played)
{
    if (id != measurementId)
        return;

    if (measuring)
        showIdle();

    const auto peak = std::accumulate (samples.begin(), samples.end(), 0.0f,
                                       [] (float m, float x) { return std::max (m, std::abs (x)); });
    if (! (peak >= silenceLevel))
        return finishUi (text ("입력 신호가 없습니다 (no signal) — 장치의 입력 채널과 마이크 연결을 확인하세요."),
                         StatusKind::failure);

    const auto d = deconvolveSweep (samples, played);
    if (! d.valid)
        return finishUi (text ("측정 실패 — 마이크 입력이 없거나 신호가 너무 약합니다."), StatusKind::failure);

    result = analyseSweepDistortion (d, played);
    resultNumber = id;
    resultOutput = sweptOutput;
    chart->setData (result);
    showResults();
}

void DistortionPanel::showResults()
{
    if (result.ok)
    {
        // The output it was swept on, since the box may show another one afterwards.
        summaryLabel.setText (distortionSummaryText (result) + text ("      측정 채널: ") + resultOutput,
                              juce::dontSendNotification);
        tableLabel.setText (distortionTableText (result), juce::dontSendNotification);
    }
    setStatus (distortionStatusText (result), result.ok ? StatusKind::success : StatusKind::failure);
}
