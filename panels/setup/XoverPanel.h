#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/StepSlider.h"
#include "core/AudioEngine.h"
#include "core/CrossoverChain.h"
#include "core/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

/** One button of the crossover screen's channel column. */
struct XoverChannelEntry
{
    const char* label;
    const char* id;
};

/** The crossover screen's 19 channels, in button order. */
extern const std::vector<XoverChannelEntry> xoverChannelList;

/** The "Crossover / EQ" screen: per speaker channel the high-pass, low-pass and parametric
    bands the installer means to dial into the car's DSP. Shows the channel's combined
    response, hands it on, and with "Preview" plays the same sections in the engine's output
    chain. The settings live in memory for the run. */
class XoverPanel : public juce::Component,
                   public PanelActivity,
                   public ManualShotState
{
public:
    using Band = ParametricBand;
    using Settings = CrossoverSettings;

    /** Points of the response: the bins of a 16384-point spectrum. */
    static constexpr int responseFftSize = 16384;
    static constexpr int responsePoints = responseFftSize / 2 + 1;

    explicit XoverPanel (AudioEngine& engine);
    ~XoverPanel() override;

    /** After every response update: the grid frequencies (Hz) and the curve (dB), 8193 each. */
    std::function<void (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)> onResponseChanged;

    /** Shows only these channels' buttons (all of them for an empty set); a current channel
        outside a non-empty set gives way to the first visible one. */
    void setEnabledChannels (const std::set<juce::String>& ids);

    /** Makes a channel current and shows its settings. */
    void selectChannel (const juce::String& id);

    /** Rebuilds the band rows of the current channel. */
    void rebuildPEQRows();

    /** Channels (of all 19) with a high-pass or a low-pass. */
    int countCrossoverChannels() const;
    /** The ids of those channels. */
    juce::StringArray crossoverChannelIds() const;

    /** Recomputes and shows the current channel's response, sends it to the preview when that
        is on, and hands it on. */
    void updateResponse();

    /** While the preview is on: the current channel's sections to the engine. */
    void pushPreviewFilters();

    /** Ends a running preview; settings and the current channel stay. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    //==============================================================================
    /** The response grid: k * fs / 16384 Hz for k = 0..8192 (fs 48000 when not above 0). */
    static std::vector<float> responseFrequencies (double sampleRate);

    /** The combined response in dB of settings on that grid, from the sections the preview
        runs; point 0 (0 Hz) is 0 dB. */
    static std::vector<float> computeResponse (const Settings& settings, double sampleRate);

    /** The single filters' magnitudes in dB at f (Hz); 0 for a corner of 0 or below. */
    static double highPassMagnitudeDb (float f, float cornerHz, int slope, CrossoverFilterType type, double sampleRate);
    static double lowPassMagnitudeDb (float f, float cornerHz, int slope, CrossoverFilterType type, double sampleRate);
    static double bandMagnitudeDb (float f, float centreHz, float gainDb, float q, double sampleRate);

    //==============================================================================
    /** One band row: "PEQn", frequency, gain and Q sliders and its delete button. */
    struct PeqRow : juce::Component
    {
        juce::Label label;
        juce::Slider freqSlider, gainSlider, qSlider;
        juce::TextButton removeButton { "x" };
    };

    const juce::String& getCurrentChannel() const noexcept { return currentChannel; }
    /** A copy of a channel's settings (the defaults for an unknown id). */
    Settings getSettings (const juce::String& id) const;
    const std::set<juce::String>& getEnabledChannels() const noexcept { return enabledChannels; }
    bool isPreviewOn() const noexcept { return previewOn; }

    const std::vector<std::unique_ptr<juce::TextButton>>& getChannelButtons() const noexcept { return channelButtons; }
    juce::TextButton* findChannelButton (const juce::String& id) const;
    const std::vector<std::unique_ptr<PeqRow>>& getPeqRows() const noexcept { return peqRows; }
    FrequencySlider& getHpfSlider() noexcept         { return hpfSlider; }
    FrequencySlider& getLpfSlider() noexcept         { return lpfSlider; }
    juce::Label& getHpfLabel() noexcept              { return hpfLabel; }
    juce::Label& getLpfLabel() noexcept              { return lpfLabel; }
    juce::ComboBox& getHpfSlopeBox() noexcept        { return hpfSlopeBox; }
    juce::ComboBox& getLpfSlopeBox() noexcept        { return lpfSlopeBox; }
    juce::ComboBox& getHpfTypeBox() noexcept         { return hpfTypeBox; }
    juce::ComboBox& getLpfTypeBox() noexcept         { return lpfTypeBox; }
    juce::TextButton& getAddBandButton() noexcept    { return addBandButton; }
    juce::TextButton& getResetButton() noexcept      { return resetButton; }
    juce::TextButton& getPreviewButton() noexcept    { return previewButton; }
    const juce::Viewport& getViewport() const noexcept { return viewport; }
    juce::Viewport& getChannelViewport() noexcept { return channelViewport; }
    const juce::Component& getRowContent() const noexcept { return rowContent; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Settings* currentSettings();
    void bandRowChanged (size_t index, const PeqRow& row, int generation);
    void removeBand (size_t index, int generation);
    void resetCurrent();
    void togglePreview();
    double responseSampleRate() const;

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    juce::Component channelColumn;   // holds the channel buttons
    std::vector<std::unique_ptr<juce::TextButton>> channelButtons;
    juce::Viewport channelViewport;  // shows channelColumn
    juce::String currentChannel;

    FrequencySlider hpfSlider, lpfSlider;
    juce::Label hpfLabel, lpfLabel;
    juce::ComboBox hpfSlopeBox, lpfSlopeBox, hpfTypeBox, lpfTypeBox;
    juce::TextButton addBandButton { "+ EQ Band" }, resetButton { "Reset" }, previewButton { "Preview" };
    bool previewOn = false;
    bool previewStartedPlayback = false;

    juce::Component rowContent;
    std::vector<std::unique_ptr<PeqRow>> peqRows;
    int rowsGeneration = 0;   // bumped by every rebuild: a handler of a row that is gone does nothing
    juce::Viewport viewport;  // shows rowContent; goes first

    std::set<juce::String> enabledChannels;
    std::map<juce::String, Settings> settingsByChannel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverPanel)
};
