#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "panels/verify/THDBarDisplay.h"
#include "panels/verify/ToneDistortion.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The "thd" screen: plays one sine (THD mode, harmonics 2 to 10) or the SMPTE two-tone signal
    (IMD mode, sidebands 1 to 4 around the high tone, the low tone four times stronger) on every
    output, records input 0 into a two-second ring and analyses the newest half second every
    500 ms. It is an audio callback of the engine's device manager only while it measures. */
class THDPanel : public juce::Component,
                 public juce::Timer,
                 public juce::AudioIODeviceCallback,
                 public PanelActivity,
                 public ManualShotState
{
public:
    using HarmonicRow = ::HarmonicRow;

    explicit THDPanel (AudioEngine& engine);
    ~THDPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The analysis tick: the newest half second into bars and the summary line. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

    /** Stops playback, capture and the timer; the bars and the text stay. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    /** Peak amplitude of a level item id (1..4, clamped): 0.5, 0.25, 0.125, 0.063. */
    static float amplitudeForLevelId (int id) noexcept;

    bool isRunning() const noexcept { return running; }
    juce::String getResultText() const { return resultLabel.getText(); }
    const THDBarDisplay& getBars() const noexcept { return *bars; }

private:
    friend struct THDPanelProbe;   // tests reach the controls through it

    void start();
    void modeChanged();

    AudioEngine& engine;
    std::unique_ptr<THDBarDisplay> bars;

    juce::ComboBox modeBox;
    juce::Slider frequencySlider;
    juce::Label frequencyLabel;
    juce::Slider lowToneSlider;
    juce::Label lowToneLabel;
    juce::ComboBox levelBox;
    juce::TextButton startButton { "Start" };
    juce::Label resultLabel;

    //==============================================================================
    bool running = false;                 // message thread
    int ticksWithoutInput = 0;            // message thread
    std::atomic<int> mode { 0 };
    std::atomic<float> frequency { 1000.0f };
    std::atomic<float> lowFrequency { 60.0f };
    std::atomic<float> amplitude { 0.25f };
    float phase = 0.0f, lowPhase = 0.0f;  // audio thread
    std::atomic<double> sampleRate { 48000.0 };

    std::mutex captureMutex;              // guards ring, writeIndex and filled
    std::vector<float> ring;
    int writeIndex = 0;
    int filled = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (THDPanel)
};
