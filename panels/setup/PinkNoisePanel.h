#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/PinkNoiseFilter.h"
#include "core/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

/** The "pinknoise" screen: plays pink noise at a chosen level on every output,
    records the microphone on input channel 0 and shows its calibrated spectrum
    live and averaged over the last 1, 3, 5 or 10 spectra, with snapshots. */
class PinkNoisePanel : public juce::Component,
                       public juce::Timer,
                       public juce::AudioIODeviceCallback,
                       public PanelActivity,
                       public ManualShotState,
                       private juce::AsyncUpdater
{
public:
    /** Snapshot colours, in turn. */
    static constexpr juce::uint32 snapshotPalette[] = { 0xfff87171, 0xfffbbf24, 0xff6bcb77, 0xff60a5fa, 0xffc084fc };
    /** Chart slots 2..5 show snapshots; later ones take the oldest slot in turn. */
    static constexpr int firstSnapshotSlot = 2;
    static constexpr int snapshotSlots = SpectrumDisplay::numTraces - firstSnapshotSlot;

    explicit PinkNoisePanel (AudioEngine& engine);
    ~PinkNoisePanel() override;

    /** Start, or stop when running. */
    void toggleStart();
    /** Stops the noise and the measurement; nothing when not running. */
    void deactivate() override;

    std::function<void()> showManualState() override;
    /** Seconds of sound a snapshot averages, from its press: long enough that the same sound
        taken twice reads the same within the left/right step's 3 dB in every third-octave band. */
    static constexpr double snapshotSeconds = 5.0;

    /** Starts a numbered snapshot while the noise plays: the power mean of the spectra of the
        next snapshotSeconds of sound, saved (and drawn) once they are heard. Nothing while
        stopped or while one is being taken. */
    void takeSnapshot();
    /** Whether a snapshot is being averaged now. */
    bool isTakingSnapshot() const noexcept { return snapshotFrom >= 0; }
    /** Forgets every snapshot and empties their chart slots. */
    void clearSnapshots();
    /** Level slider handler: gain (value / 100)^2. */
    void setLevel();
    /** Reseeds the noise so a run can be repeated; call while stopped. */
    void setNoiseSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    //==============================================================================
    bool isRunning() const noexcept { return running.load(); }
    float getLevelGain() const noexcept { return levelGain.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getFrameCount() const noexcept { return frameCount; }
    const std::vector<float>& getLiveSpectrum() const noexcept { return liveSpectrum; }
    const std::vector<float>& getAverageSpectrum() const noexcept { return averageSpectrum; }
    size_t getHistorySize() const noexcept { return averageHistory.size(); }
    const std::vector<std::vector<float>>& getSnapshots() const noexcept { return snapshots; }
    /** The sample rate of the device the snapshots were taken on. */
    double getSnapshotSampleRate() const noexcept { return snapshotRate; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::String getLevelText() const { return levelLabel.getText(); }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getSnapshotButton() noexcept { return snapshotButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::Slider& getLevelSlider() noexcept { return levelSlider; }
    juce::ComboBox& getAveragingBox() noexcept { return averagingBox; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 33 ms while running: the newest microphone spectrum, live and averaged. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    /** A device that stops or restarts (another device, rate or buffer size) ends the run. */
    void audioDeviceStopped() override;

private:
    /** The status line; a refusal or failure in the warning colour. */
    void setStatus (const juce::String& text, StatusKind kind);
    void handleAsyncUpdate() override;

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    juce::TextButton startButton { "Start" }, snapshotButton { "Snapshot" }, clearButton { "Clear Snapshots" };
    juce::Slider levelSlider;
    juce::Label levelLabel;
    juce::ComboBox averagingBox;
    juce::Label statusLabel;

    std::atomic<bool> running { false };
    std::atomic<bool> deviceStopped { false };
    std::atomic<double> sampleRate { 48000.0 };
    PinkNoiseFilter pinkState;
    juce::Random random { 1 };
    std::atomic<float> levelGain { 0.1f };
    std::vector<float> averageSpectrum;
    std::deque<std::vector<float>> averageHistory;
    int frameCount = 0;
    std::vector<float> liveSpectrum;
    std::vector<std::vector<float>> snapshots;
    double snapshotRate = 48000.0;         // the rate the snapshots were taken at
    // The snapshot being taken: the input samples heard when it was asked for (-1: none), and
    // the power sum and count of the spectra heard since.
    juce::int64 snapshotFrom = -1;
    std::vector<double> snapshotPower;
    int snapshotSpectra = 0;
    std::atomic<juce::int64> samplesHeard { 0 };   // input samples the analyser was given this run
    /** Adds the spectrum to the snapshot being taken, and saves it once its seconds are heard. */
    void collectSnapshot (const std::vector<float>& spectrum, juce::int64 heardBefore, double fs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinkNoisePanel)
};
