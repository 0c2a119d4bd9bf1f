#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/PinkNoiseFilter.h"
#include "core/TransferFunctionEngine.h"
#include "panels/response/AcousticsAnalysis.h"
#include "panels/response/BandRTStrip.h"
#include "panels/response/DecayChart.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The "acoustics" screen: pink noise of its own on every output, input 0 against it in a
    transfer-function engine of its own, and from each published impulse response the decay
    curve, EDT, T20, T30, C50, C80, D50, Ts, and on every 15th the octave-band T20 and an
    approximate STI. */
class AcousticsPanel : public juce::Component,
                       public juce::Timer,
                       public juce::AudioIODeviceCallback,
                       public PanelActivity,
                       public ManualShotState
{
public:
    using Results = AcousticsResults;

    /** Hint while a run collects its first response: "Measuring... 3 of 15 s" (whole
        seconds, the first rounded down and never past the second). */
    static juce::String measuringText (double seconds, double totalSeconds);

    /** Hint shown while the microphone hears nothing of the noise. */
    static constexpr const char* noSignalText = "No signal -- the microphone hears none of the noise. Check the input and raise the level.";

    explicit AcousticsPanel (AudioEngine& engine);
    ~AcousticsPanel() override;

    /** Start, or stop when running. */
    void toggleStart();
    /** Stops the noise and the capture; the figures stay. A run stopped before its first
        response shows the earlier run's figures again and says so. Nothing when not running. */
    void deactivate() override;
    juce::String stopNote() const override;

    std::function<void()> showManualState() override;
    /** Writes FFT order and post-peak window from the two boxes and the sample rate. */
    void configureEngine();
    /** Reseeds the noise so a run can be repeated; call while stopped. */
    void setNoiseSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** The latest figures: this run's (none until its first response arrives). */
    const Results& results() const noexcept { return analysis.getResults(); }
    /** The figures a stop now leaves, which the session keeps: before a run's first response the
        earlier run's, otherwise the latest. */
    const Results& keptResults() const noexcept { return running && awaitingFirst ? earlier.analysis.getResults() : results(); }
    /** The number of the run keptResults come from, 0 for none: a new run has a new number. */
    int getKeptRunNumber() const noexcept { return running && awaitingFirst ? earlier.run : shownRun; }

    //==============================================================================
    bool isRunning() const noexcept { return running; }
    float getLevelGain() const noexcept { return level.load(); }
    const TransferFunctionEngine::Params& getEngineParams() const noexcept { return engineParams; }
    TransferFunctionEngine& getTransferFunctionEngine() noexcept { return *tfEngine; }
    int getResultCount() const noexcept { return analysis.getResultCount(); }
    const DecayChart& getDecayChart() const noexcept { return *decayChart; }
    const BandRTStrip& getBandStrip() const noexcept { return *bandStrip; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::ComboBox& getPowerBox() noexcept { return powerBox; }
    juce::ComboBox& getCaptureBox() noexcept { return captureBox; }
    juce::Slider& getLevelSlider() noexcept { return levelSlider; }
    juce::String getLevelText() const { return levelLabel.getText(); }
    juce::String getHintText() const { return hintLabel.getText(); }
    juce::Colour getHintColour() const { return hintLabel.findColour (juce::Label::textColourId); }
    /** The eight figure texts, EDT to STI. */
    juce::StringArray getFigureTexts() const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 66 ms while running: analyses a newly published impulse response. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    void showUpdate (const AcousticsUpdate&);
    void showHint (const juce::String& text, StatusKind kind, juce::uint32 usualColour);
    void showMeasuring();
    void showNoSignal();
    /** Every figure "--", the chart and the band strip empty. */
    void clearFigures();
    void updateLine (int index, const DecayFit& fit);
    /** The figures side by side in their row, each as wide as its text needs of the row. */
    void layoutFigures();

    AudioEngine& engine;
    std::unique_ptr<TransferFunctionEngine> tfEngine;
    std::unique_ptr<DecayChart> decayChart;
    std::unique_ptr<BandRTStrip> bandStrip;
    AcousticsAnalysis analysis;
    TransferFunctionEngine::Params engineParams;

    juce::ComboBox powerBox, captureBox;
    juce::TextButton startButton { "Start" };
    juce::Slider levelSlider;
    juce::Label levelLabel, hintLabel;
    juce::Label edtLabel, t20Label, t30Label, c50Label, c80Label, d50Label, tsLabel, stiLabel;
    juce::Rectangle<int> figureRow;

    /** What the screen showed before a run's start, shown again when the run stops before its
        first response. */
    struct Shown
    {
        AcousticsAnalysis analysis;
        std::optional<AcousticsUpdate> update;   // the last response shown; none while the figures read "--"
        std::vector<BandDecay> bands;
        int run = 0;
    };
    Shown earlier;
    int shownRun = 0, runsStarted = 0;   // the run whose figures analysis holds; runs started so far
    std::optional<AcousticsUpdate> shownUpdate;
    /** Seconds of the run so far and up to its first response. */
    std::pair<double, double> secondsToFirst() const;

    bool running = false;
    bool awaitingFirst = false;   // this run has not yet given a response
    std::atomic<double> sampleRate { 48000.0 };
    juce::Random random;
    std::vector<float> noiseBuffer;   // sized before the device starts; the audio thread only writes it
    PinkNoiseFilter pinkState;
    std::atomic<float> level { 0.16f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AcousticsPanel)
};
