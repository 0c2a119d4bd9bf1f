#pragma once

#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "core/charts/PhaseCoherenceStrip.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/response/MeasuredChannels.h"
#include "panels/response/WaterfallDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

/** The "waterfall" screen: an impulse response the time-alignment screen holds (the channel
    picked in its channel box, the last measured by default), shown as its magnitude, its phase
    and a cumulative spectral decay. Measures nothing itself. */
class WaterfallPanel : public juce::Component
{
public:
    explicit WaterfallPanel (AudioEngine& engine);
    ~WaterfallPanel() override;

    /** The measured channels to choose from; shows the one of selectId (else the one shown
        before, else the first). An empty list keeps what is shown and says why: the reason
        is shown as the status. */
    void setChannels (std::vector<MeasuredChannel> channels, const juce::String& selectId,
                      const juce::String& reasonWhenEmpty = {});

    /** Shows the channel at this index of the list. */
    void selectChannel (int index);

    /** "Refresh" takes the channels anew from here first (set by the main component). */
    std::function<std::vector<MeasuredChannel>()> getChannels;

    /** "Refresh": the channels anew when they can be fetched, then the waterfall again. */
    void refresh();

    /** Name of the channel shown; empty for an unnamed impulse response. */
    const juce::String& getChannelName() const noexcept { return channelName; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }

    /** Takes an unnamed impulse response (peak 1), its sample rate, and the magnitude (dB)
        and phase (degrees) as displayed there (value i of n at i * sampleRate / 2n Hz), then
        recomputes. */
    void setImpulseResponse (const std::vector<float>& impulse, double sampleRate,
                             const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg);

    /** Rebuilds the waterfall from the stored impulse response with the chosen step and span. */
    void recompute();

    //==============================================================================
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    const WaterfallDisplay& getWaterfall() const noexcept { return *waterfall; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    const PhaseCoherenceStrip& getPhaseStrip() const noexcept { return *phaseStrip; }
    juce::ComboBox& getStepBox() noexcept { return stepBox; }
    juce::ComboBox& getSpanBox() noexcept { return spanBox; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The status line; a refusal or failure in the warning colour. */
    void setStatus (const juce::String& text, StatusKind kind);
    AudioEngine& engine;
    std::unique_ptr<WaterfallDisplay> waterfall;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    /** Stores a response and shows its magnitude about the passband of unsmoothedDb. */
    void load (const std::vector<float>& impulse, double sampleRate, const std::vector<float>& magnitudeDb,
               const std::vector<float>& phaseDeg, const std::vector<float>& unsmoothedDb);

    juce::ComboBox stepBox, spanBox, channelBox;
    juce::Label statusLabel;
    juce::TextButton refreshButton { "Refresh" };

    std::vector<float> impulse, magnitudeDb, phaseDeg;
    double sampleRate = 48000.0;
    std::vector<MeasuredChannel> channels;
    juce::String channelId, channelName;   // the channel shown; empty for setImpulseResponse

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaterfallPanel)
};
