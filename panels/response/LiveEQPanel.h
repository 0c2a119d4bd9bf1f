#pragma once

#include "core/LevelHelpers.h"
#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/charts/EQ31Display.h"
#include "core/charts/PhaseCoherenceStrip.h"
#include "core/charts/SpectrumDisplay.h"
#include "core/charts/WindowFrames.h"
#include "panels/response/HarmanGaugeComponent.h"
#include "panels/response/LiveEqualiser.h"
#include "panels/response/ResponseMatching.h"
#include "panels/response/SpectrumHistory.h"
#include "session/FileActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/** The "liveeq" screen: plays the engine's pink noise or an audio file through the engine's
    output chain and its 31-band graphic EQ, and shows what is sent ("Origin") against what the
    microphone hears ("Mic"), or the H1 transfer function with its phase and coherence, over
    the target curve, with the target-match score on a gauge. Below, the graphic EQ: bands per
    speaker channel, EQ on/off, Reset and Auto EQ (see LiveEqualiser).

    It reads the engine's analysers and transfer results, and runs Auto EQ, only while it is
    visible and the engine plays what this screen started; a hidden screen, or one whose
    engine another screen drives, takes nothing and moves no band. */
class LiveEQPanel : public juce::Component,
                    public juce::Timer,
                    public PanelActivity,
                    public ManualShotState
{
public:
    static constexpr int tickMs = 33;

    explicit LiveEQPanel (AudioEngine& engine);
    ~LiveEQPanel() override;

    //==============================================================================
    /** The applied target curve (Hz, dB): chart overlay, score and Auto EQ. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** The crossover response of the channel being tuned (Hz, dB per FFT bin); shown while
        the "Xover" overlay is on. */
    void setCrossoverResponse (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** The active speaker channels: the channel box offers these (all for an empty set). */
    void setEnabledChannels (const std::set<juce::String>& channels);

    /** A proposal of (frequency Hz, gain dB) bands from the EQ recommendation: replaces the
        gains and switches the EQ on. A proposal made for a channel selects that channel in the
        channel box and is kept under it (LiveEqualiser::applyEqCurve). */
    void applyEqCurve (const std::vector<std::pair<float, float>>& bands, const juce::String& channelId = {});

    /** Keeps the current 31 gains for the channel selected here; nothing without one. */
    void storeChannelEq() { equaliser.storeChannelEq(); }

    /** Stops this screen's playback and capture; nothing when it plays nothing. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    /** Play, or stop when playing (a file source without a file opens the chooser). */
    void togglePlay();

    /** Opens the audio file chooser. */
    void browseForFile();

    /** A file chosen (an empty file: cancelled): loads it and plays it at once; a file that
        cannot be played leaves a message and the previous file. */
    void onFileChosen (const juce::File& file);

    /** "m:ss" of a time in seconds (negative or not finite: 0:00). */
    static juce::String formatTime (double seconds);
    /** The file's length beside the position: "m:ss", but under a second formatDuration's
        milliseconds, since "0:00" would say the file holds nothing. */
    static juce::String formatLength (double seconds);

    /** Output gain from the volume slider: (percent / 100)^2. */
    void applyVolume();

    /** The file row's slider, label and time text from the engine's transport. */
    void updateTransportDisplay();

    /** Why a file cannot be played, or empty when it can be handed to the engine. */
    static juce::String playbackFileProblem (const juce::File& file);

    /** Whether the engine is playing what this screen started. */
    bool isPlayingHere() const noexcept;

    //==============================================================================
    LiveEqualiser& getEqualiser() noexcept { return equaliser; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    const HarmanGaugeComponent& getGauge() const noexcept { return *gauge; }
    const PhaseCoherenceStrip& getPhaseStrip() const noexcept { return *phaseStrip; }
    EQ31Display& getEqEditor() noexcept { return *eqEditor; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    FileActions& getFileActions() noexcept { return fileActions; }
    juce::TextButton& getTransferButton() noexcept { return transferButton; }
    juce::TextButton& getEqButton() noexcept { return eqButton; }
    juce::TextButton& getAutoEqButton() noexcept { return autoEqButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getXoverButton() noexcept { return xoverButton; }
    juce::TextButton& getBarsButton() noexcept { return barsButton; }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    juce::ComboBox& getSmoothingBox() noexcept { return smoothingBox; }
    juce::ComboBox& getGraphDelayBox() noexcept { return graphDelayBox; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Slider& getPositionSlider() noexcept { return positionSlider; }
    const juce::Label& getFileLabel() const noexcept { return fileLabel; }
    const juce::Label& getVolumeLabel() const noexcept { return volumeLabel; }
    const juce::Label& getTimeLabel() const noexcept { return timeLabel; }
    bool isTransferMode() const noexcept { return transferMode; }
    bool isAutoEqOn() const noexcept { return autoEqOn; }
    float getSmoothingOctaves() const noexcept { return smoothingOctaves; }
    /** The full-resolution response the last score was taken from: the microphone's band
        levels, or the transfer function smoothed. */
    const std::vector<float>& getScoreInput() const noexcept { return scoreInput; }
    /** The 100 display frequencies of the Origin and Mic traces (20 Hz to 20 kHz). */
    static const std::vector<float>& displayGrid();

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every 33 ms while the screen is visible or plays: traces, score and Auto EQ (see the class
        comment). In a window the ticks come at its frames instead, at the first one a tick
        after the last (every other frame at 60 Hz), so what a tick found is painted in the
        same wake-up; the timer runs only for a screen that is in none. */
    void timerCallback() override;

    /** The clock of the graph delay, in ms (juce::Time by default; tests drive their own). */
    std::function<juce::int64()> clockMs;

private:
    bool fileSource() const { return sourceBox.getSelectedId() == 2; }
    void startPlayback (int mode);
    /** The tick runs while the screen is visible or plays: starts or stops it accordingly, on
        the window's frames or, without a window, on the timer. */
    void runTimerWhileNeeded();
    /** A frame of the window: ticks when a tick is due. */
    void frameArrived();
    void setFileMessage (const juce::String& text, juce::Colour colour);
    void showLoadedFile();
    void rebuildChannelList();
    void showEqState();
    void showGains();
    void showCrossover();
    /** Draws the applied target through levelAt1kHz (dB) at 1 kHz, as the score aligns them. */
    void showTargetAt (float levelAt1kHz);
    void drawTransferResults();
    /** The gauge's score, or none ("--"). */
    void showScore (bool scored, float score);

    AudioEngine& engine;
    LiveEqualiser equaliser;

    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    std::unique_ptr<EQ31Display> eqEditor;

    juce::TextButton transferButton { "Transfer Fn" };
    bool transferMode = false;
    juce::ComboBox sourceBox;
    juce::TextButton browseButton { "..." };
    juce::Label fileLabel;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::TextButton playButton { "Play" };
    FileActions fileActions;   // the file dialog; tests answer it themselves
    juce::Slider positionSlider;
    juce::Label positionLabel, timeLabel;
    bool positionDragging = false;
    juce::ComboBox graphDelayBox;
    juce::Label graphDelayLabel;
    int graphDelayMs = 0;
    juce::ComboBox smoothingBox;
    float smoothingOctaves = 1.0f / 6.0f;
    juce::TextButton barsButton { "Bars" }, xoverButton { "Xover" };
    bool xoverShown = false;
    std::vector<float> xoverFreqs, xoverDb;
    // The applied target, and as drawn: shifted to the measured trace's level at 1 kHz.
    std::vector<float> targetFreqs, targetDb, shownTargetDb;
    std::optional<float> traceLevelAt1kHz;

    juce::TextButton eqButton { "EQ: OFF" }, autoEqButton { "Auto EQ" }, resetButton { "Reset" };
    bool autoEqOn = false;
    juce::ComboBox channelBox;
    std::vector<int> channelRows;   // channelList() row of item id 2, 3, ...

    bool ownPlayback = false;       // the engine plays what this screen started
    bool holdsCapture = false;

    // Per-tick working memory, grown on the first ticks and reused after.
    SpectrumHistory originHistory;
    std::vector<float> origin, mic, scoreInput, gridValues, editorGains, originLevels;
    std::vector<double> bandScratch;
    OctaveSmoothingScratch smoothing;
    TransferFunctionEngine::Results results;
    std::vector<float> phase;
    PhaseSmoothingScratch phaseSmoothing;
    int shownPosition = -1;          // whole seconds in the time text
    double shownLength = -1.0;       // the length the time text shows, seconds

    juce::uint32 lastFrameTickMs = 0;
    WindowFrames frames { *this, [this] { return isVisible() || ownPlayback; }, [this] { frameArrived(); },
                          [this] { runTimerWhileNeeded(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveEQPanel)
};
