#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/DeviceOutputs.h"
#include "core/ExpSweep.h"
#include "core/SweepRecorder.h"
#include "panels/timephase/SweepAnalysis.h"
#include "panels/timephase/SweepChart.h"
#include "panels/timephase/SweepResults.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

/** The "Time Alignment" screen: measures each speaker channel's arrival delay,
    polarity, SNR and response with exponential sweeps, corrects them by the
    loopback latency calibration and shows the table, the DSP-delay advice and
    the impulse, magnitude and phase charts.

    The audio callback is registered only while a measurement runs. It never
    removes itself: when the recording is complete (or cannot complete) it
    clears the measuring flag and wakes the message thread, which removes the
    callback and posts the analysis of that recording for the channel it
    belongs to. */
class SweepPanel : public juce::Component,
                   public juce::Timer,
                   public juce::AudioIODeviceCallback,
                   public juce::ChangeListener,
                   public PanelActivity,
                   public ManualShotState,
                   private juce::AsyncUpdater
{
public:
    using ChannelResult = SweepResults::ChannelResult;
    using ResultMap = SweepResults::ResultMap;
    using TableRow = SweepResults::TableRow;
    using ExportRecord = SweepResults::ExportRecord;

    explicit SweepPanel (AudioEngine& engine);
    ~SweepPanel() override;

    //==============================================================================
    /** After each channel: its impulse response, the sample rate and the magnitude (dB)
        and phase (degrees) as displayed, value i at i * sampleRate / 2 / n Hz. */
    std::function<void (const std::vector<float>& impulse, double sampleRate,
                        const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg)> onChannelMeasured;
    /** After another smoothing is chosen, once every channel's displayed curves are smoothed anew. */
    std::function<void()> onSmoothingChanged;
    /** After "Reset" has removed every channel's result, with the ids of the channels it removed. */
    std::function<void (const juce::StringArray& clearedIds)> onResultsCleared;

    /** One record per measured channel with curves, unsmoothed, in channel-id order. */
    std::vector<ExportRecord> exportResults() const;
    /** Replaces all results with the records; records that fail the checks are
        skipped. Returns the message shown for skipped records, empty when none. */
    juce::String importResults (const std::vector<ExportRecord>& records);
    /** Weighs a loopback calibration kept with loaded results against this screen's own, on the
        set-up open now (calibrationAfterLoad): the one kept corrects later measurements where it
        applies. One not calibrated changes nothing. */
    void restoreLoopbackCalibration (const LoopbackCalibration&);
    /** The crossover-alignment advice the DSP-delay advice gives its totals with; shown at once. */
    void setCrossoverAdvice (const CrossoverAdvice&);
    /** The channels that get a row on the screen. */
    void setEnabledChannels (const std::set<juce::String>& channelIds);

    /** Starts measuring a channel, or the loopback calibration for loopbackChannelId.
        Ignored while a measurement runs. */
    void startMeasurement (const juce::String& channelId);
    /** Stops a running measurement and removes the audio callback; its channel keeps its
        earlier result, and the status says it was stopped. Nothing while none runs. */
    void deactivate() override;
    juce::String stopNote() const override;

    /** The manual points at the list's "All ON" under the last channel: its picture shows the
        list scrolled to it. */
    std::function<void()> showManualState() override;

    //==============================================================================
    bool isMeasuring() const noexcept { return recorder.isRecording(); }
    const SweepResults& getResults() const noexcept { return results; }
    const LoopbackCalibration& getLoopbackCalibration() const noexcept { return loopback; }
    const std::vector<TableRow>& getTableRows() const noexcept;
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getLoopbackText() const { return loopbackLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::Colour getLoopbackColour() const { return loopbackLabel.findColour (juce::Label::textColourId); }
    juce::String getAdviceText() const { return adviceLabel.getText(); }
    /** The line above the charts that tells which channel is being measured (empty when none is). */
    juce::String getMeasuringText() const { return measuringLabel.getText(); }
    juce::String getRowStatusText (const juce::String& channelId) const;
    const SweepChart& getImpulseChart() const noexcept { return *impulseChart; }
    const SweepChart& getFrequencyChart() const noexcept { return *frequencyChart; }
    const SweepChart& getPhaseChart() const noexcept { return *phaseChart; }

    /** What 0 dB is on the magnitude chart, as its note says. */
    static constexpr const char* levelNote = "0 dB = each channel's passband level";

    /** The colour the user chose for the id, else the table's, else white. */
    juce::uint32 channelColour (const juce::String& id) const { return results.channelColour (id); }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 500 ms: the measuring text, and the end of a measurement whose device stopped. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void visibilityChanged() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

private:
    class TableModel;
    struct ChannelRow;

    struct RowWidgets
    {
        juce::Label* statusLabel = nullptr;
        juce::TextButton* measureButton = nullptr;
        juce::TextButton* showButton = nullptr;
        juce::TextButton* swatch = nullptr;
    };

    /** Why a measurement ended; set by whoever ends it first. */
    using End = SweepRecorder::End;

    /** A finished recording on its way to the analysis. */
    struct Recording
    {
        juce::String channelId;
        DeviceSetup setup;
        juce::String inputName;   // the input recorded, as the user knows it: input 1 "Mic"
        std::vector<float> samples;
        ExpSweep sweep;
        float latencyCorrectionMs = 0.0f;
        bool loopbackCorrected = false;   // the correction is the loopback calibration
        int outputIndex = SweepResults::allOutputs;
    };

    void handleAsyncUpdate() override;
    /** Audio or device side: ends the running measurement (first caller wins). */
    void endMeasurement (End why) noexcept;
    /** Message thread: removes the callback of an ended measurement and posts its analysis. */
    void finishEndedMeasurement();
    void analyseCapture (const Recording&);
    void showFailure (const juce::String& channelId, const juce::String& text);
    /** The status line; a refusal or failure in the warning colour. */
    void setStatus (const juce::String& text, StatusKind kind);
    /** The loopback label for the device open now: whether the calibration is used, and why not. */
    void showLoopbackState();
    /** Clears the status's refusal of an output once the device can play that output. */
    void dropStaleRefusal();
    /** The status of a measurement stopped before its end: what it leaves as it was. */
    juce::String stoppedText() const;
    void setRowStatus (const juce::String& channelId, const juce::String& text);
    /** The channel's row shows its result, or "Idle" without one. */
    void showRowResult (const juce::String& channelId);
    /** Every row shows its result. */
    void showRowResults();

    void refreshResults();
    void resmoothResults();
    void updateCharts();
    /** The impulse chart alone: what the zero offset changes. */
    void updateImpulseChart();
    void rebuildChannelList();
    /** Places the channel rows one under the other and sizes the list to them. */
    void layoutChannelRows();
    /** The measuring line: the channel being measured, or empty when no measurement runs. */
    void showMeasuringState();
    void toggleChannelShown (const juce::String& id);
    void setAllShown (bool shown);
    void openColourSelector (const juce::String& id, juce::Component& swatch);

    //==============================================================================
    juce::String colourEditingChannel;
    std::set<juce::String> enabledChannels;
    SweepResults results;

    // Measurement.
    juce::String measuringChannel;
    SweepRecorder recorder;
    std::atomic<double> sampleRate { 48000.0 };   // read from the device at each start and restart
    DeviceSetup measureSetup;    // the set-up the running measurement started on
    juce::String measureInput;   // the input the running measurement records
    int measureOutput = SweepResults::allOutputs;   // output of the running measurement
    juce::String refusal;        // the status's refusal of refusedOutput, while it shows
    int refusedOutput = SweepResults::allOutputs;
    LoopbackCalibration loopback;

    juce::TextButton calibrateButton { "Calibrate Loopback" };
    juce::Label loopbackLabel;
    AudioEngine& engine;
    juce::Viewport channelViewport;
    juce::Component channelList;
    juce::OwnedArray<juce::Component> channelRows;
    std::map<juce::String, RowWidgets> rowWidgets;
    juce::TableListBox table;
    std::unique_ptr<TableModel> tableModel;
    juce::ComboBox referenceCombo;
    juce::TextEditor adviceLabel;
    std::unique_ptr<SweepChart> impulseChart, frequencyChart, phaseChart;
    juce::ComboBox sweepLengthCombo, smoothingCombo, outputCombo;
    std::atomic<int> outputIndex { -1 };   // the box: a 0-based device output, or all
    std::atomic<int> playChannel { DeviceOutputs::none };   // its callback channel, fixed at the start
    juce::TextButton resetButton { "Reset" };
    juce::Label statusLabel, measuringLabel;
    juce::Slider zeroOffsetSlider;
    juce::Label zeroOffsetLabel { {}, "Zero Offset:" };
    juce::TextButton autoOffsetButton { "Auto" }, zeroButton { "0" };
    juce::TextButton allOnButton { "All ON" }, allOffButton { "All OFF" };
    juce::Component* listAllOn = nullptr;   // the list's own buttons (in channelRows)
    juce::Component* listAllOff = nullptr;
    // A channel's row: its name and buttons on one line, its result under the name.
    static constexpr int rowWidth = 240, rowHeight = 36, rowPitch = 40;
    juce::Component::SafePointer<juce::ColourSelector> openSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPanel)
};
