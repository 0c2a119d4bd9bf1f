#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/response/HarmanGaugeComponent.h"
#include "panels/setup/RollingRmsMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <vector>

/** The "spl" screen: plays the engine's pink noise (graphic EQ and crossover preview off
    meanwhile), reads the calibrated level of input channel 0 over the newest second and its
    band levels (or the transfer function against the noise), and rates them against the
    applied target curve on the Harman gauge, the target drawn at the trace's level.

    The audio callback only slides the input into a level meter sized before the device
    starts and publishes the level atomically; the 200 ms timer reads it on the message
    thread. */
class SPLPanel : public juce::Component,
                 public juce::Timer,
                 public juce::AudioIODeviceCallback,
                 public PanelActivity,
                 public ManualShotState
{
public:
    explicit SPLPanel (AudioEngine& engine);
    ~SPLPanel() override;

    /** The offset (dB SPL = dBFS + offset) from the reference-level screen; 0 when not
        calibrated. referenceSpl (dB SPL), when above 0, is the level the calibration was made
        against, which "Ref SPL" then shows. note, when not empty, says why a stored calibration
        is not applied or what is not known of it ("the mic calibration belongs to another device"). */
    void setCalibration (float offsetDb, bool calibrated, float referenceSpl = 0.0f, const juce::String& note = {});
    /** The applied target curve (Hz, dB) the score and the overlay use. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** Start, or stop when running. */
    void toggleStart();
    /** Stops the noise and the measurement and restores the engine's EQ flags; nothing when idle. */
    void deactivate() override;

    std::function<void()> showManualState() override;
    /** Takes the offset that makes the last input level read the reference SPL, only from a
        sound calibrator's tone; otherwise refused with what was heard, the earlier offset kept. */
    void calibrate();

    //==============================================================================
    bool isRunning() const noexcept { return running; }
    float getCalOffsetDb() const noexcept { return calOffsetDb; }
    float getLastDbfs() const noexcept { return lastDbfs; }
    float getHarmanScore() const noexcept { return harmanScore; }
    bool hasSignal() const noexcept { return signalPresent; }
    const std::vector<float>& getSmoothedSpectrum() const noexcept { return smoothedDb; }
    const std::vector<float>& getTargetFreqs() const noexcept { return targetFreqs; }
    const std::vector<float>& getTargetDb() const noexcept { return targetDb; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    const HarmanGaugeComponent& getGauge() const noexcept { return *gauge; }
    juce::String getSplText() const { return splLabel.getText(); }
    juce::String getCalText() const { return calLabel.getText(); }
    juce::Colour getCalColour() const { return calLabel.findColour (juce::Label::textColourId); }
    juce::Label& getCalLabel() noexcept { return calLabel; }
    juce::String getScoreText() const { return scoreLabel.getText(); }
    juce::String getTargetLevelText() const { return targetLevelLabel.getText(); }
    juce::String getLevelText() const { return levelLabel.getText(); }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getCalibrateButton() noexcept { return calibrateButton; }
    juce::TextButton& getTransferButton() noexcept { return transferButton; }
    juce::TextButton& getBarsButton() noexcept { return barsButton; }
    juce::Slider& getLevelSlider() noexcept { return levelSlider; }
    juce::Slider& getRefSplSlider() noexcept { return refSplSlider; }
    juce::Slider& getTargetLevelSlider() noexcept { return targetLevelSlider; }
    juce::ComboBox& getSmoothingBox() noexcept { return smoothingBox; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 200 ms while running: level, spectrum, score, target level and overlay. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    /** Stores the rate and sizes the one-second level window (before any block runs). */
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    void applyLevel();
    void setTransferMode (bool on);
    void updateLevel();
    void updateSpectrum();

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    juce::Slider refSplSlider;
    juce::Label refSplLabel, splLabel, calLabel, scoreLabel;
    juce::TextButton startButton { "Start" }, calibrateButton { "Calibrate" },
                     barsButton { "Bars" }, transferButton { "Transfer Fn" };
    bool transferMode = false;
    juce::Slider targetLevelSlider;
    juce::Label targetLevelLabel;
    bool targetLevelSet = false;   // by the user; until then the target follows the trace
    juce::Slider levelSlider;
    juce::Label levelLabel;
    juce::ComboBox smoothingBox;
    float smoothingOctaves = 1.0f / 6.0f;
    bool running = false;
    float calOffsetDb = 0.0f;
    bool micCalibrated = false;   // by the reference-level screen or this screen's Calibrate
    float lastDbfs = -120.0f;
    float harmanScore = 0.0f;
    bool signalPresent = false;
    std::atomic<double> sampleRate { 48000.0 };

    // Written by the audio thread only; its level is published atomically, and every block
    // it measured is counted, so a device that stops does not leave a stale reading live.
    RollingRmsMeter inputMeter;
    std::atomic<juce::uint32> inputBlocks { 0 };
    juce::uint32 lastInputBlocks = 0;
    int ticksWithoutInput = 0;
    bool inputLive = false;

    std::vector<float> targetFreqs, targetDb;
    std::vector<float> smoothedDb;
    std::vector<float> scoredDb;   // what the score rates: smoothedDb, or band levels where it shows bins
    bool savedEq31Enabled = false, savedCrossoverEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPLPanel)
};
