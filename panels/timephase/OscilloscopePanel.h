#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <vector>

#include "app/PanelActivity.h"
#include "core/AudioEngine.h"
#include "panels/timephase/ScopeCapture.h"
#include "panels/timephase/ScopeDisplay.h"
#include "panels/timephase/ScopeGenerator.h"

/** The "scope" screen: a two-channel oscilloscope (CH1 = input 0, CH2 = input 1)
    with a signal generator of its own on every output. While running it is an
    audio callback of the engine's device manager and a 25 ms timer that cuts a
    triggered window of ten divisions from the newest captured samples. */
class OscilloscopePanel : public juce::Component,
                          public juce::Timer,
                          public juce::AudioIODeviceCallback,
                          public PanelActivity
{
public:
    explicit OscilloscopePanel (AudioEngine& engine);
    ~OscilloscopePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    /** Stops capturing: timer and audio callback off, display histories cleared. */
    void deactivate() override;

    /** Starts capturing: audio callback on the engine's device manager, 25 ms timer. */
    void startCapture();

    /** Next samples of the generator, as the audio callback plays them. */
    void generateSignal (float* dest, int numSamples) noexcept;

    /** Start index of the displayed window of windowLength samples in the CH1 samples. */
    int findTrigger (const std::vector<float>& ch1, int windowLength) const noexcept;

    bool isRunning() const noexcept { return running; }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

private:
    friend struct OscilloscopePanelProbe; // tests reach the controls and state through it

    static constexpr int timerIntervalMs = 25;
    static constexpr int maxChunk = 4096; // generator scratch; longer blocks run in chunks

    void takeSnapshot();
    void layoutRow (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> cells);

    AudioEngine& engine;
    std::unique_ptr<ScopeDisplay> display;

    //==============================================================================
    juce::TextButton ch1Button { "CH1" }, ch2Button { "CH2" }, mathButton { "Math" };
    juce::ComboBox mathModeBox, ch1VoltsBox, ch2VoltsBox;
    juce::Slider ch1PositionSlider, ch2PositionSlider;
    juce::ComboBox timeDivBox;
    juce::TextButton timeDivDownButton { "<" }, timeDivUpButton { ">" };
    juce::ComboBox triggerModeBox;
    juce::Slider triggerLevelSlider;
    juce::Label triggerLabel;
    juce::TextButton cursorButton { "Cursor" }, persistButton { "Persist" };
    juce::TextButton snapButton { "Snap" }, clearSnapButton { "Clr Snap" };
    juce::TextButton startButton { "Start" };
    juce::ComboBox waveformBox;
    juce::TextButton generatorButton { "Gen: OFF" }, vibratoButton { "Vibrato" };
    juce::Slider frequencySlider;
    juce::Label frequencyLabel;

    //==============================================================================
    // Measuring state. Message thread only unless atomic.
    bool running = false;
    std::atomic<bool> generatorOn { false };
    float timeDivMs = 10.0f;
    int timeDivIndex = 5;
    float triggerLevel = 0.0f;
    int triggerMode = 0;        // 0 AUTO, 1 NORMAL, 2 SINGLE
    bool singleDone = false;
    std::atomic<double> sampleRate { 48000.0 };

    ScopeGenerator generator;            // phases and noise state: audio thread
    std::vector<float> blockBuffer;      // audio thread scratch, sized once
    ScopeCaptureRing capture;

    std::vector<float> ch1Copy, ch2Copy; // timer's copies of the newest samples
    std::vector<ScopeDisplay::Snapshot> snapshots;
    std::vector<float> lastCh1, lastCh2;
    int snapshotCount = 0;
    juce::Label readoutLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopePanel)
};
