#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <map>
#include <set>
#include <vector>

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "core/AudioEngine.h"
#include "core/DeviceOutputs.h"
#include "core/MicCalibration.h"
#include "core/PinkNoiseFilter.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/setup/InBandLevelMeter.h"
#include "panels/setup/LevelMatchBoard.h"
#include "panels/setup/RoundTripSettle.h"

/** The "levelmatch" screen: one card per active channel. Play sends the screen's own pink
    noise to the chosen output while the card follows the level the speaker plays in its own
    band (InBandLevelMeter on the microphone's spectra), so speakers of different bands
    compare by what each plays; Save keeps that level, Ref marks the channel the others are
    compared with, and each card shows its difference to the reference, coloured by how far
    off it is. The microphone's spectrum runs below the cards. */
class LevelMatchPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity,
                        public ManualShotState,
                        private juce::ChangeListener
{
public:
    explicit LevelMatchPanel (AudioEngine& engine, MicCalibration& calibration = MicCalibration::getInstance());
    ~LevelMatchPanel() override;

    /** The noise level of the test signal, linear (-20 dB against the generator's full scale). */
    static constexpr float noiseLevel = 0.1f;

    /** Shows one card per channel of the set (in the screen's own order); channels that
        stay keep their measured and saved levels. Stops the test signal. */
    void setEnabledChannels (const std::set<juce::String>& ids);

    /** Plays the channel's noise, or stops it when it already plays; starts the microphone. */
    void playRow (const juce::String& id);
    void saveRow (const juce::String& id);
    void toggleReference (const juce::String& id);
    void clearSaved();

    /** Starts or stops the microphone. */
    void toggleMic();

    /** The output box's choice: id 1 every output, id n + 1 the n-th output only. */
    void selectOutput (int id);

    /** The outputs (0-based) that drive known channels' speakers: Play of such a channel's
        card chooses its output first. Empty (the default): Play keeps the box's choice. */
    void setSpeakerOutputs (std::map<juce::String, int> outputs);

    /** The loopback calibration in use: where it applies to the device, a level waits for the
        round trip it measured. Message thread; taken as the device starts. */
    void setLoopbackCalibration (const LoopbackCalibration& calibration) { loopback = calibration; }

    /** Stops the microphone and the test signal; levels, saved values and the reference stay. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    const LevelMatchBoard& getBoard() const noexcept { return board; }
    bool isMicRunning() const noexcept { return micRunning; }
    bool isPlaying() const noexcept { return playing.load(); }
    int getPlayingRow() const noexcept { return playingRow.load(); }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    friend struct LevelMatchPanelProbe; // tests reach the controls through it

    /** The device changed: a refusal of an output it now plays goes; the noise stops, saying
        why, when the output it plays is no longer enabled. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    struct ListContent;

    /** The three buttons of a card, in card order. */
    struct RowButtons
    {
        std::unique_ptr<juce::TextButton> play, save, ref;
    };

    /** Where a card's parts go, in list coordinates. */
    struct RowLayout
    {
        juce::Rectangle<int> swatch, name, bar, value, difference, play, save, ref;
    };

    static RowLayout rowLayout (juce::Rectangle<int> card);

    void rebuildChannelList();
    void startMic();
    void stopPlayback();
    /** Shows why the chosen output cannot play (with the reference line); true when it can. */
    bool outputPlayable();
    void showReferenceText();
    /** Starts the in-band level afresh: what the microphone heard before belongs to another
        output or channel. */
    void restartLevel();
    void updatePlayButtons();
    void paintCards (juce::Graphics&, int width) const;
    void repaintAll();

    AudioEngine& engine;
    MicCalibration& micCalibration;
    std::unique_ptr<SpectrumDisplay> display;
    LevelMatchBoard board;
    std::vector<RowButtons> rowButtons;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> list;
    juce::TextButton startMicButton { "Start Mic" }, clearButton { "Clear" };
    juce::Label refLabel;
    juce::ComboBox outputBox;

    //==============================================================================
    // Read by the audio callback.
    std::atomic<int> outputChannel { -1 };   // device output, 0-based; -1: every output
    std::atomic<bool> playing { false };
    std::atomic<int> playingRow { -1 };      // set before playing
    std::atomic<double> sampleRate { 48000.0 };

    // Message thread.
    bool micRunning = false;
    std::set<juce::String> enabledChannels;
    std::map<juce::String, int> speakerOutputs;
    std::vector<float> spectrum;
    juce::String outputNotice;               // why the chosen output cannot play
    juce::uint32 lastSpectrum = 0;
    InBandLevelMeter inBandLevel;

    // Audio thread (and audioDeviceAboutToStart before it runs).
    PinkNoiseFilter pinkState;
    juce::Random random;
    std::vector<float> noiseBuffer;
    DeviceOutputs::Route route;
    // What the microphone last heard played (row, output), and the wait after a change while
    // the sound of the earlier one dies away.
    int heardRow = -2, heardOutput = -2;
    RoundTripSettle settle;
    LoopbackCalibration loopback;   // the calibration in use, for the round trip a level waits for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMatchPanel)
};
