#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "panels/setup/InputMonitor.h"
#include "session/FileActions.h"

/** The "reflevel" screen. The output side sets the reference level of the test signal
    and the target SPL at the seat, plays the engine's pink noise at exactly that level and
    says how far to turn the head unit. The microphone side monitors input 0 (level, peak,
    clipping) with input-gain guidance, calibrates against an acoustic calibrator and loads
    the microphone's calibration file. Every value is kept in the persisted reference levels.
    Its timer runs for the whole run: 66 ms while its audio callback is registered, else 250 ms. */
class ReferenceLevelPanel : public juce::Component,
                            public juce::Timer,
                            public juce::AudioIODeviceCallback,
                            public PanelActivity,
                            public ManualShotState,
                            public PanelMinimumHeight
{
public:
    ReferenceLevelPanel (AudioEngine& engine,
                         ReferenceLevels& levels = ReferenceLevels::getInstance(),
                         MicCalibration& calibration = MicCalibration::getInstance());
    ~ReferenceLevelPanel() override;

    /** After Calibrate Mic, Clear and Reset to Defaults: the stored offset (dB) and whether
        the microphone is calibrated. Set by the main component. */
    std::function<void (float offsetDb, bool calibrated)> onCalibrationChanged;

    //==============================================================================
    /** Plays the engine's pink noise at the output reference level, flat. */
    void startReferenceSignal();
    /** Stops it and gives the engine back its filters and output gain. */
    void stopReferenceSignal();
    bool isReferencePlaying() const noexcept { return refPlaying; }

    /** Flips the monitor button. */
    void toggleMonitor();
    bool isMonitorRunning() const noexcept { return monitorRunning; }
    /** Input 0's level, peak and clip flag as the monitor last published them. */
    const InputMonitor& getInputMonitor() const noexcept { return monitor; }

    /** Stores the offset that makes the current input level read as the reference source's SPL. */
    void calibrate();
    void clearCalibration();
    void resetToDefaults();

    /** Loads a chosen calibration file (nothing for an empty path) and reports the outcome. */
    void calibrationFileChosen (const juce::File& file);
    void removeCalibrationFile();

    /** Stops the reference signal and the monitor; the timer goes on at 250 ms while shown. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    //==============================================================================
    /** Brought up to date when shown; the read-outs rest while hidden and silent. */
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Both cards whole: side by side on a wide screen, one above the other otherwise. */
    int minimumHeight (int width) const override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    friend struct ReferenceLevelPanelProbe; // tests reach the controls through it

    struct Areas
    {
        juce::Rectangle<int> output, mic;
    };

    void setUpSlider (juce::Slider& slider, const ReferenceLevels::ValueRange& range, float value, const char* suffix);
    void setUpLabel (juce::Label& label, juce::uint32 colour, float height, bool bold = false);
    void syncMonitor();
    /** 66 ms while the monitor runs, else 250 ms while shown, else none. */
    void runTimer();
    void chooseCalibrationFile();
    /** Shows the stored calibration as it stands on the set-up open now, and returns that. */
    MicCalibrationUse updateCalibrationLabel();
    void updateCalFileLabel();
    /** The clip warning shows while the output level leaves less than 12 dB for pink noise's peaks. */
    void showClipWarning();
    /** Loads the stored calibration file once it is back, and says whether it is missing. */
    void followStoredCalibrationFile();
    void notifyCalibrationChanged();
    void setStatus (const juce::String& text, juce::uint32 colour = 0xff6e6e76);
    /** Saves the six levels; says so in the status line when the file cannot be written. */
    bool persist();
    /** persist() now, or when the slider's drag ends. */
    void persistWhenSettled (const juce::Slider& slider);
    void applyReferenceGain();
    Areas layoutAreas() const;
    /** Height of the strip under the cards (Reset and the status line) at this width: the
        status's lines whole, however many a warning needs. */
    int bottomStripHeight (int width) const;
    void paintCard (juce::Graphics&, juce::Rectangle<int> card, const juce::String& title, const juce::String& subtitle) const;
    void paintMeter (juce::Graphics&) const;

    AudioEngine& engine;
    ReferenceLevels& refLevels;
    MicCalibration& micCalibration;

    //==============================================================================
    juce::Label introLabel, outputHeader, targetHeader;
    juce::Slider outputRefSlider, targetSplSlider;
    juce::TextButton playRefButton { "Play Reference Signal" };
    juce::Label clipWarningLabel, outputStatusLabel, howToLabel;
    juce::TextButton monitorButton { "Start Mic Monitor" };
    juce::Label inputLabel, sourceHeader;
    juce::ComboBox sourceBox;
    juce::Slider micRefSlider;
    juce::TextButton calibrateButton { "Calibrate Mic" }, clearCalButton { "Clear" };
    juce::Label calibrationLabel, calFileHeader;
    juce::TextButton loadCalButton { "Load Cal File..." }, removeCalButton { "Remove" };
    juce::Label calFileLabel;
    FileActions files;
    juce::Label inputTargetHeader;
    juce::Slider inputTargetSlider;
    juce::Label inputGuidanceLabel;
    juce::TextButton resetButton { "Reset to Defaults" };
    juce::Label statusLabel;
    juce::Rectangle<int> meterArea;

    //==============================================================================
    // Message thread, except the monitor (audio thread writes, anyone reads).
    bool refPlaying = false;
    bool savedEq31Enabled = false, savedCrossoverEnabled = false;
    float savedOutputGain = 1.0f;
    bool monitorWanted = false;
    bool monitorRunning = false;
    bool storedProblemShown = false; // the status says the stored calibration file did not load
    bool persistPending = false;   // a slider drag changed a level that is not written yet
    std::atomic<double> sampleRate { 48000.0 };
    InputMonitor monitor;
    std::vector<float> inputSpectrum;   // the monitor's latest, judged for a calibrator's tone
    MicCalibrationUse shownUse;         // the calibration as the label last showed it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceLevelPanel)
};
