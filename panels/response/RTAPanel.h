#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/charts/PhaseCoherenceStrip.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/response/RTAAnalysis.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The "rta" screen. In "RTA" mode a real-time analyser of the microphone on input 0 (the
    installer plays a reference from another source): smoothing, ranges, peak hold, averaging,
    two snapshots, an SPL calibration against a reference level and the octave-band
    noise-criterion rating. In "Transfer Function" mode it plays the engine's pink noise and
    shows the engine's H1 magnitude with phase and coherence. The analysis is RTAAnalysis;
    this class holds the controls, starts and stops, and draws what the analysis gives. */
class RTAPanel : public juce::Component,
                 public juce::Timer,
                 public juce::AudioIODeviceCallback,
                 public PanelActivity,
                 public ManualShotState
{
public:
    explicit RTAPanel (AudioEngine& engine);
    ~RTAPanel() override;

    /** The calibration (flag, dB from dBFS to dB SPL, and the reference's level in dB SPL it
        was made against, which "Ref SPL" then shows; 0 leaves it): from the shell at start-up,
        from the reference-level screen and from Calibrate. Empties the average and the peak
        hold; a dB SPL range that holds the reference's level is chosen when none was. note, when
        not empty, says why a stored calibration is not applied or what is not known of it. */
    void setCalibration (bool calibrated, float offsetDb, float referenceSpl = 0.0f, const juce::String& note = {});

    /** The applied target curve (Hz, dB), shown as the chart's target overlay. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** Play / Stop. */
    void togglePlay();

    /** Calibrate / Clear Cal: the current broadband level becomes the reference slider's SPL,
        taken only from a sound calibrator's tone (otherwise refused with what was heard). */
    void calibrate();

    /** Snap A (first) or Snap B: freezes the average, or the live spectrum without one. */
    void takeSnapshot (bool first);

    /** Stops the run: the engine's playback and capture it started, or its own audio callback. */
    void deactivate() override;

    /** Eight octave-band levels (dB) of a dB spectrum at the given rate. */
    static RTAAnalysis::Bands computeOctaveBands (const std::vector<float>& spectrumDb, double sampleRate);

    bool isRunning() const noexcept { return running; }
    bool isTransferMode() const noexcept { return transferMode; }

    /** The manual describes the "RTA" mode: shows its controls for the picture (the
        measurement and the curves stay as they are). */
    std::function<void()> showManualState() override;
    double getSampleRate() const noexcept { return sampleRate.load(); }
    const RTAAnalysis& getAnalysis() const noexcept { return analysis; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    const PhaseCoherenceStrip& getPhaseStrip() const noexcept { return *phaseStrip; }

    //==============================================================================
    /** The 33 ms analysis tick. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct RTAPanelProbe;   // tests reach the controls through it

    static constexpr int tickMs = 33;

    void tickRta();
    void tickTransfer();
    void modeChanged();
    void updateModeVisibility();
    void syncRangeToCalibration();
    void selectRange (int id);
    void showSelectedRange();
    void enableSplRanges (bool calibrated);
    void showNcCurve();

    AudioEngine& engine;
    std::atomic<double> sampleRate { 48000.0 };   // written when the device starts
    RTAAnalysis analysis;                         // smoothing, calibration, levels, average
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;

    juce::ComboBox modeBox;
    bool transferMode = false;
    juce::ComboBox smoothingBox, rangeBox;
    juce::TextButton playButton { "Play" }, peakHoldButton { "Peak Hold" }, resetPeakButton { "Reset Peak" };
    juce::TextButton averageButton { "Average" }, snapAButton { "Snap A" }, snapBButton { "Snap B" };
    juce::TextButton resetViewButton { "Reset View" };
    juce::Slider refSplSlider;
    juce::Label refSplLabel, calLabel;
    juce::TextButton calibrateButton { "Calibrate" };
    juce::ComboBox ncBox;
    juce::Label ncLabel;
    juce::ComboBox averagingBox;

    bool running = false;
    bool runIsTransfer = false;        // the mode the run started in, which its stop undoes
    bool engineStartedHere = false;    // this run started the engine's playback
    bool peakHoldOn = false;
    std::vector<float> snapshotA, snapshotB;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RTAPanel)
};
