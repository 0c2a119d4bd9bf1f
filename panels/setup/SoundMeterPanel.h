#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/DeviceOutputs.h"
#include "core/PinkNoiseFilter.h"
#include "core/TransferFunctionEngine.h"
#include "panels/setup/RoundTripSettle.h"
#include "panels/setup/SMChart.h"
#include "panels/setup/SoundLevelWeighting.h"
#include "panels/setup/SoundMeterAnalysis.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The "soundmeter" screen: a Z/A/C weighted sound level meter (the last 50 ms, read every
    66 ms, also the AUTO checks' background-noise level) and a dual-channel analyser on a
    TransferFunctionEngine of its own, fed with the screen's pink noise (or a second input) as
    reference and the microphone as measurement, shown in up to three SMCharts with stored traces.

    It measures from its construction, hidden, until its stop hook runs. While another screen
    feeds the engine's input analyser it leaves the analyser to that screen. */
class SoundMeterPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity,
                        public ManualShotState
{
public:
    /** A stored result set: the curves as they were displayed, and how they are shown. */
    struct StoredTrace : DisplayedResult
    {
        double sampleRate = 48000.0;
        juce::uint32 colour = 0;
        juce::String name;
        bool visible = true;
    };

    static constexpr juce::uint32 liveColour = 0xff4fc3f7;
    static const std::array<juce::uint32, 6> storePalette;
    static const std::array<juce::uint32, 10> rowPalette;
    static constexpr float generatorLevel = 0.18f;
    /** The tick while shown; behind another screen only the level is read, and more slowly. */
    static constexpr int tickMs = 66, hiddenTickMs = 250;

    explicit SoundMeterPanel (AudioEngine& engine);
    ~SoundMeterPanel() override;

    //==============================================================================
    /** The calibration offset of the reference-level screen (dB added to dBFS), or 0 when not
        calibrated; both the level reading and the magnitude take it. note, when not empty, says
        why a stored calibration is not applied or what is not known of it, under Calibrate. */
    void setCalibrationOffset (float offsetDb, bool calibrated, const juce::String& note = {});

    /** The last level reading in dB (weighted, with the calibration offset): the background
        noise of the AUTO checks. Message thread. */
    float currentSpl() const noexcept { return currentSplDb; }

    /** The level over a span: the power mean of the weighted samples heard since the span began
        with no test signal in them, with the calibration offset, and how long that is. */
    struct AveragedLevel
    {
        float levelDb = 0.0f;
        double seconds = 0.0;
        bool calibrated = false;   ///< the offset comes from a calibration, so levels are dB SPL
        juce::String weightingUnit { "dB(A)" };   ///< the calibrated unit naming the span's weighting: "dB(Z)", "dB(A)" or "dB(C)"
        /** A test signal plays now, or its sound has not yet died away: the span leaves that out. */
        bool testSignal = false;
    };

    /** How a span begins: at once, or after the round trip and the cabin's tail, so that a test
        signal that played just before (on a screen just left) is not heard in it. */
    enum class SpanStart { now, afterRoundTrip };

    /** Begins a new span. A change of calibration, weighting or sample rate begins one too, so a
        span never mixes readings taken under different offsets or filters. The span takes no
        sample heard while this screen's generator or the engine's plays, nor the round trip and
        tail (signalTailSeconds) after either stops. */
    void restartLevelAverage (SpanStart start = SpanStart::now);

    /** The level of the current span (0 s and 0 dB before a span began or a sample arrived). */
    AveragedLevel averagedLevel() const;

    /** The cabin's tail left out of a span after a test signal stops, after the round trip: a
        car rings for 0.1 to 0.2 s (T60), so this takes a loud signal's tail some 90 dB down. */
    static constexpr double signalTailSeconds = 0.3;

    /** Whether the level offset comes from a calibration. */
    bool isCalibrated() const noexcept { return calibratedOffset; }

    /** Stops the measurement (the stop hook). */
    void deactivate() override { stop(); }

    std::function<void()> showManualState() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return running; }

    /** The level a calibrator on the microphone is taken to sound at, dB SPL. */
    static constexpr float calibratorSpl = 94.0f;

    /** Sets the level offset so that a calibrator's tone on the microphone reads calibratorSpl;
        any other sound is refused with what was heard, and the offset stays. */
    void calibrate();

    void setChartCount (int n);
    void storeMeasurement();
    void deleteStored (int index);
    void cycleStoredColour (int index);
    void setStoredVisible (int index, bool visible);
    void setLiveVisible (bool visible);
    void toggleDelayReference();

    const std::vector<StoredTrace>& getStoredTraces() const noexcept { return storedTraces; }
    SMChart& getChart (int i) noexcept { return *charts[(size_t) juce::jlimit (0, 2, i)]; }
    TransferFunctionEngine& getTransferEngine() noexcept { return *tfEngine; }
    const DisplayedResult& getLatestResult() const noexcept { return latest; }
    const std::vector<float>& getAveragedSpectrum() const noexcept { return averager.averaged; }
    juce::String getLevelText() const { return levelLabel.getText(); }
    float getMagnitudeOffsetDb() const noexcept { return magnitudeOffsetDb; }
    float getDelayReferenceMs() const noexcept { return delayReferenceMs; }

    //==============================================================================
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentSizeChanged() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    friend struct SoundMeterPanelProbe;   // tests reach the controls through it

    void setUpControls();
    /** The generator plays the chosen output only when it can: otherwise it stops and the
        screen says why. */
    void checkGeneratorOutput();
    /** Each tick and as the screen is shown: the generator's output as the device now has it
        (refused, or playable again). */
    void followOutputs();
    void setUpOffsetGroup (juce::TextButton& minus, juce::Label& label, juce::TextButton& plus);
    void rebuildSourceRows();
    std::unique_ptr<juce::Component> makeSourceRow (const juce::String& name, juce::uint32 colour, float delayMs,
                                                    bool live, int storedIndex, int width);
    void updateReferenceGain();
    void showMagnitudeOffset();
    void readLevel();
    void takeResults();
    void feedCharts();
    void configureEngine();
    SMChart::Series makeMeasurementSeries (const std::vector<float>& curve, bool isImpulse) const;
    juce::uint32 nextStoreColour();
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int offset, int n) noexcept;

    AudioEngine& engine;
    std::array<std::unique_ptr<SMChart>, 3> charts;
    int chartCount = 3;

    //==============================================================================
    juce::ComboBox layoutBox;
    juce::ToggleButton generatorSwitch { "Generator" };
    juce::Label generatorLevelLabel;
    juce::ComboBox outputBox, averagingModeBox, averagingAmountBox;
    juce::Label outputNoticeLabel;          // why the chosen output cannot play
    juce::Label calibrationNoticeLabel;     // what the last "calibrate..." heard
    juce::TextButton calibrateButton { "calibrate..." };
    juce::ComboBox weightingBox;
    juce::TextButton offsetMinus { "-" }, offsetPlus { "+" };
    juce::Label offsetLabel;
    juce::TextButton gainMinus { "-" }, gainPlus { "+" };
    juce::Label gainLabel;
    juce::Label levelLabel;
    juce::TextButton delayButton { "---.--ms" };
    juce::Label delayDifferenceLabel;
    juce::ComboBox powerBox, windowBox, smoothingBox, measurementBox, referenceBox;
    juce::TextButton referenceSwitch { "Ref: OFF" };
    juce::TextButton storeButton { "STORE" };
    juce::TextButton startButton { "Start" };

    juce::Viewport sourceViewport;
    juce::Component sourceRowsContent;
    std::vector<std::unique_ptr<juce::Component>> sourceRows;

    //==============================================================================
    std::vector<StoredTrace> storedTraces;
    int storeCount = 0;
    bool running = false;
    bool feedingAnalyser = false;           // registered as a feeder of the engine's input analyser
    bool liveVisible = true;
    float currentSplDb = 0.0f;
    float splOffsetDb = 0.0f;
    bool calibratedOffset = false;
    bool averaging = false;                 // a span has begun
    float magnitudeOffsetDb = 0.0f;
    float referenceGainDb = 0.0f;
    float delayReferenceMs = -1.0f;
    double sampleRate = 48000.0;            // message thread's copy of the device rate

    SpectrumAverager averager;
    DisplayedResult latest;
    std::unique_ptr<TransferFunctionEngine> tfEngine;

    //==============================================================================
    // Settings the audio callback reads.
    std::atomic<int> outputChannel { -1 };  // device output, 0-based; -1 every output
    std::atomic<int> measurementInput { 0 }, referenceInput { 1 };
    std::atomic<bool> referenceOn { false }, generatorOn { false };
    std::atomic<int> weightingIndex { 1 };
    std::atomic<float> referenceGain { 1.0f };
    std::atomic<double> deviceSampleRate { 48000.0 };   // written when the device starts
    // The span of the averaged level: the message thread asks for a new one (spanRequest, with
    // spanSettles for one that waits for the round trip first); the audio thread starts it and
    // sums what it takes, publishing the request it serves last.
    std::atomic<int> spanRequest { 0 }, spanServed { -1 };
    std::atomic<bool> spanSettles { false };
    std::atomic<double> spanEnergy { 0.0 };
    std::atomic<long long> spanSamples { 0 };
    std::atomic<bool> signalHeard { false };   // a test signal plays or its sound is settling

    // Audio thread (and audioDeviceAboutToStart) only.
    WeightedLevelMeter levelMeter;
    RoundTripSettle signalSettle;           // after a test signal: its round trip and tail
    DeviceOutputs::Route route;
    juce::Random random;
    PinkNoiseFilter pinkState;
    std::vector<float> noiseBuffer, referenceBlock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMeterPanel)
};
