#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/ExpSweep.h"
#include "panels/verify/ImpedanceAnalysis.h"
#include "panels/verify/ImpedanceDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The "Impedance" screen: measures a loudspeaker's impedance curve through a
    reference resistor R_ref in series with it. A 2 s sweep from 20 Hz to 20 kHz
    plays on every output; CH1 records the voltage across the speaker, CH2 the
    voltage across R_ref. |Z|, its phase, Fs and Z_min come from the two recordings.

    The audio callback is registered only while measuring and only fills buffers
    sized before it starts. A 200 ms timer ends the measurement on the message
    thread, which removes the callback and posts the analysis. */
class ImpedancePanel : public juce::Component,
                       public juce::Timer,
                       public juce::AudioIODeviceCallback,
                       public PanelActivity,
                       public ManualShotState
{
public:
    explicit ImpedancePanel (AudioEngine& engine);
    ~ImpedancePanel() override;

    /** Plays the sweep and records both inputs; ignored while measuring. */
    void startMeasurement();
    /** Ends a measurement (or, idle, takes the last recording again) and posts its analysis
        with the R_ref set now. The Stop button, the timer and leaving the screen end here. */
    void finishMeasurement();
    /** The Stop button: a recording not yet complete is dropped, the earlier one and its result
        stay, and the status says so; a complete one is finished. */
    void stopMeasurement();
    /** Stops a measurement as Stop does; idle, analyses the last recording again when R_ref
        changed since. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    //==============================================================================
    bool isMeasuring() const noexcept { return capturing.load(); }
    juce::String getStatusText() const  { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::String getResultText() const  { return resultLabel.getText(); }
    juce::String getReferenceText() const { return refLabel.getText(); }
    juce::Slider& getReferenceSlider() noexcept { return refSlider; }
    juce::TextButton& getMeasureButton() noexcept { return measureButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    const ImpedanceDisplay& getChart() const noexcept { return *chart; }
    /** Fs and Z_min of the curve shown; invalid until a measurement succeeded. */
    const ImpedanceAnalysis::Readout& getReadout() const noexcept { return readout; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

private:
    /** Ends a measurement that cannot complete, with a status text and no analysis. */
    void abandonMeasurement (const juce::String& text);
    /** The status line; a refusal or failure in the warning colour. */
    void setStatus (const juce::String& text, StatusKind kind);
    void stopAudio();
    void showResult (int id, const ImpedanceAnalysis::Result&);

    AudioEngine& engine;
    std::unique_ptr<ImpedanceDisplay> chart;
    juce::Slider refSlider;
    juce::Label refLabel;
    juce::TextButton measureButton { "Measure" }, stopButton { "Stop" };
    juce::Label statusLabel, resultLabel;

    // Written by the message thread before the callback is registered.
    ExpSweep excitation;              // the sweep at full scale, for the analysis
    std::vector<float> sweep;         // what plays: the sweep at half scale
    int playPosition = 0;             // audio thread while registered
    int recordTarget = 0;

    // Sized to recordTarget before the callback starts; the audio thread only copies into them.
    std::vector<float> speakerRecording, referenceRecording;
    int speakerCount = 0, referenceCount = 0;
    std::mutex captureMutex;

    std::atomic<bool> capturing { false }, sweepPlaying { false }, twoInputs { false };
    std::atomic<bool> deviceStopped { false };
    std::atomic<juce::int64> elapsedSamples { 0 };
    std::atomic<double> sampleRate { 48000.0 };
    juce::uint32 measureStartMs = 0;

    /** The recording before a start, put back when the measurement is stopped before its end. */
    struct KeptRecording
    {
        std::vector<float> speaker, reference;
        int speakerCount = 0, referenceCount = 0;
        bool twoInputs = false;
        ExpSweep excitation;
    };
    KeptRecording earlier;
    /** True once the sweep has played and the recording reached its length. */
    bool recordingComplete();

    float refOhms = 10.0f;            // message thread
    int analysisId = 0;               // the posted analysis that may still show its result
    float analysedOhms = -1.0f;       // R_ref of the last recording's analysis; -1 while it has none
    ImpedanceAnalysis::Readout readout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpedancePanel)
};
