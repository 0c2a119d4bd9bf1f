#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/DeviceOutputs.h"
#include "core/ExpSweep.h"
#include "core/SweepDistortion.h"
#include "core/SweepRecorder.h"
#include "panels/verify/DistortionChart.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <vector>

/** The "distortion" screen: one exponential sweep (5 Hz to 20 kHz, faded in over 5-10 Hz so the
    band from 20 Hz is measured at full drive) on all outputs or one, input 0 recorded for the sweep plus half a second, then THD
    (H2..H5) and Rub&Buzz (H6..H10) per frequency from the deconvolved harmonic responses.

    The audio callback is registered only while a measurement runs and never removes itself:
    when the recording is complete, or cannot complete (no input, the device stopped), it ends the
    measurement and wakes the message thread, which removes the callback and posts the analysis
    of that recording with a SafePointer and the measurement's number. A measurement that gets
    no audio ends after its own length plus ten seconds. */
class DistortionPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity,
                        public ManualShotState,
                        private juce::AsyncUpdater,
                        private juce::ChangeListener
{
public:
    explicit DistortionPanel (AudioEngine& engine);
    ~DistortionPanel() override;

    /** Starts a measurement (the start button while idle). The result shown stays until this
        sweep's own analysis replaces it, or its failure clears it. */
    void startSweep();
    /** Stops a running measurement; a posted analysis still shows its result. A sweep stopped
        before its recording ended leaves the earlier result and status, under a line that says so. */
    void deactivate() override;
    juce::String stopNote() const override;

    std::function<void()> showManualState() override;

    /** The last analysis (ok false until one succeeds): what the session record and the AUTO
        check read, with the output it was played on (the selector's text then). */
    const DistortionResult& getResult() const noexcept { return result; }
    const juce::String& getResultOutputText() const noexcept { return resultOutput; }
    /** The number of the measurement whose analysis is held, 0 for none: a new result has a new number. */
    int getResultNumber() const noexcept { return resultNumber; }

    bool isMeasuring() const noexcept { return measuring; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getTableText() const { return tableLabel.getText(); }
    const DistortionChart& getChart() const noexcept { return *chart; }

    /** Linear gain of a level item id (1..3, clamped): 0.1, 0.25, 0.5. */
    static float levelForId (int id) noexcept;
    /** Sweep length in ms of a length item id (1..3, clamped): 1000, 2000, 4000. */
    static int lengthMsForId (int id) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 200 ms while measuring: the progress text, and the end of a stalled measurement. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

private:
    friend struct DistortionPanelProbe;   // tests reach the controls through it

    using End = SweepRecorder::End;

    void handleAsyncUpdate() override;
    /** The device changed: a refusal of an output it now plays goes. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void endMeasurement (End why) noexcept;
    /** Message thread: removes the callback of an ended measurement and posts its analysis. */
    void finishEndedMeasurement();
    void analyseRecording (int measurementId, const std::vector<float>& samples, const ExpSweep& played);
    void showResults();
    /** A measurement that failed: no result of it, and none of an earlier one passes for it. */
    void clearResult();
    void finishUi (const juce::String& status, StatusKind kind);
    /** The line that says a sweep was stopped at what share of its recording, and what stays. */
    juce::String stoppedText (bool onAnotherScreen) const;
    /** While a sweep plays its output and level cannot be changed. */
    void lockSweepChoices (bool locked);
    /** No measurement running: the start button, the choices and the timer as when idle. */
    void showIdle();

    AudioEngine& engine;
    std::unique_ptr<DistortionChart> chart;
    juce::TextButton startButton { "Start Sweep" };
    juce::ComboBox lengthBox, levelBox, outputBox;
    juce::Label statusLabel, summaryLabel, tableLabel;
    /** The status line; a refusal or failure in the warning colour. It goes with what the screen
        shows, so a stopped sweep shows it again. */
    void setStatus (const juce::String& message, StatusKind kind = StatusKind::info);
    /** A status text that passes (progress, a stop), makes room for all of its lines. */
    void showStatusText (const juce::String& message, StatusKind kind);
    juce::String resultStatus;             // the last setStatus: the status of what is shown
    juce::String refusal;                  // the status's refusal of refusedOutput, while it shows
    int refusedOutput = -1;
    StatusKind resultStatusKind = StatusKind::info;

    //==============================================================================
    SweepRecorder recorder;
    std::atomic<int> outputIndex { -1 };   // the box: a 0-based device output, or all
    std::atomic<int> playChannel { DeviceOutputs::none };   // its callback channel, fixed at the start
    std::atomic<float> level { 0.25f };
    DistortionResult result;
    std::atomic<double> sampleRate { 48000.0 };
    bool measuring = false;                // message thread
    juce::String sweptOutput, resultOutput;  // the output of the sweep running, of the result
    int measurementId = 0;                 // message thread: the number of the latest start
    int resultNumber = 0;                  // message thread: the number of the measurement analysed in result

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionPanel)
};
