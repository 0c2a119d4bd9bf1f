#pragma once

#include "app/PanelActivity.h"
#include "core/AudioEngine.h"
#include "core/DeviceOutputs.h"
#include "core/PinkNoiseFilter.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/setup/RollingRmsMeter.h"
#include "panels/setup/RoundTripSettle.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <vector>

/** The "lr_level" screen: the six speaker groups of the car (front left and
    right, rear left and right, centre, subwoofer) each play pink noise on the
    output that feeds them; the microphone's half-second level is read and
    saved per group, so the groups' levels stand side by side. */
class LRLevelPanel : public juce::Component,
                     public juce::Timer,
                     public juce::AudioIODeviceCallback,
                     public PanelActivity,
                     public PanelMinimumHeight,
                     private juce::AsyncUpdater,
                     private juce::ChangeListener
{
public:
    /** A position group of this screen (not a speaker channel id). */
    struct Source
    {
        const char* id;
        const char* name;
        juce::uint32 colour;
    };
    static const std::vector<Source> sourceTable;

    /** One group's row: its levels, its output and its controls. */
    struct SourceRow
    {
        juce::String id, name;
        juce::Colour colour;
        float level = -120.0f;        ///< last level measured while this row played, dBFS
        float savedLevel = -120.0f;   ///< level stored by Save, dBFS
        bool saved = false;
        bool pending = false;         ///< plays, but the microphone has not yet heard it alone: no level
        int output = -1;              ///< device output the row last played on: -1 all outputs, else 0-based
        int levelOutput = -1;         ///< output `level` was measured on
        int savedOutput = -1;         ///< output `savedLevel` was measured on
        std::unique_ptr<juce::TextButton> playButton, saveButton;
        std::unique_ptr<juce::Label> levelLabel;
    };

    /** Test-signal level of every row. */
    static constexpr float noiseLevel = 0.1f;

    explicit LRLevelPanel (AudioEngine& engine);
    ~LRLevelPanel() override;

    /** Stops the signal, the microphone and the timer; nothing when the microphone is off. */
    void deactivate() override;

    /** The loopback calibration in use: where it applies to the device, a level waits for the
        round trip it measured. Message thread; taken as the device starts. */
    void setLoopbackCalibration (const LoopbackCalibration& calibration) { loopback = calibration; }

    /** Reseeds the noise so a run can be repeated; call while stopped. */
    void setNoiseSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** Stops the test signal; the microphone keeps running. */
    void stopPlayback();
    /** Text and colours of every Play button from the playing row. */
    void updatePlayButtons();
    /** The level a row shows: live while it plays, else its saved level when saved, else its last level. */
    float displayedLevel (const SourceRow& row) const noexcept;

    /** "--" at -119 dB or lower, else the level with one decimal and " dB". */
    static juce::String levelText (float levelDb);

    /** The line under a row's level naming the output it was measured on ("saved  Out 3",
        "saved  all outputs", "Out 3"), or the one it waits for ("pending  Out 3"); empty
        while it has no level. */
    juce::String outputTagText (const SourceRow& row) const;

    //==============================================================================
    bool isMicRunning() const noexcept { return micRunning.load(); }
    bool isPlaying() const noexcept { return playing.load(); }
    int getPlayingRow() const noexcept { return playingRow.load(); }
    int getOutputChannel() const noexcept { return outputChannel.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    const std::vector<SourceRow>& getRows() const noexcept { return rows; }
    juce::TextButton& getPlayButton (int row) { return *rows.at ((size_t) row).playButton; }
    juce::TextButton& getSaveButton (int row) { return *rows.at ((size_t) row).saveButton; }
    juce::TextButton& getStartMicButton() noexcept { return startMicButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::ComboBox& getOutputBox() noexcept { return outputBox; }
    /** Why the chosen output cannot play (not enabled on the device); empty when it can. */
    juce::String getOutputNotice() const { return noticeLabel.getText(); }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Top row, the spectrum at its least height and every level row. */
    int minimumHeight (int width) const override;
    /** Height from the first level row's top to the last row's buttons' bottom. */
    int rowsExtent() const;
    /** Every 100 ms while the microphone runs: the playing row's level, the labels and the spectrum. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    /** A device that stops or restarts (another device, rate or buffer size) stops the microphone. */
    void audioDeviceStopped() override;

private:
    void handleAsyncUpdate() override;
    /** The device changed: a refusal of an output it now plays goes. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The row that plays now; null while none does. */
    const SourceRow* playingRowPointer() const noexcept;
    void playRow (int row);
    /** The box's choice changed: a playing row follows it, or stops when it cannot play. */
    void outputChosen();
    /** Shows why the box's output cannot play; true when it can. */
    bool outputPlayable();
    /** Keeps the row's level; refused while it is pending or has none. */
    void saveRow (int row);
    /** What plays has changed: the playing row reads nothing until the new sound is heard. */
    void restartLevel();
    void toggleMic();
    void clearLevels();
    void updateLevelLabels();
    /** Where a row's Play button, Save button, level label and level bar lie. */
    struct RowParts
    {
        juce::Rectangle<int> play, save, label, bar;
    };
    juce::Rectangle<int> rowArea (int row) const;
    RowParts rowParts (int row) const;
    void drawLevelBar (juce::Graphics&, juce::Rectangle<int> area, float levelDb, juce::Colour colour) const;

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    std::vector<SourceRow> rows;
    juce::TextButton startMicButton { "Start Mic" }, clearButton { "Clear" };
    juce::ComboBox outputBox;
    juce::Label noticeLabel;
    int rowsTop = 0;

    std::atomic<int> outputChannel { -1 };   // device output that plays: -1 all, else 0-based
    DeviceOutputs::Route route;              // its callback channel; set as the device starts
    // What plays changes (another row, another output, a stop) with each step of playEpoch; the
    // audio thread empties the meter for it and waits for the round trip and the tail, so a
    // level never mixes two outputs. readyEpoch: the meter holds that epoch's sound alone.
    std::atomic<int> playEpoch { 0 }, meterEpoch { -1 }, readyEpoch { -1 };
    std::atomic<bool> micRunning { false };
    std::atomic<bool> deviceStopped { false };
    std::atomic<bool> playing { false };
    std::atomic<int> playingRow { -1 };
    std::atomic<double> sampleRate { 48000.0 };
    juce::Random random { 1 };
    PinkNoiseFilter pinkState;
    std::vector<float> noiseBuffer;   // sized before the device starts; longer blocks run in pieces
    RollingRmsMeter meter;
    RoundTripSettle settle;
    LoopbackCalibration loopback;
    int firstReadingSamples = 1;   // the fewest samples heard alone a first level is read from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LRLevelPanel)
};
