#pragma once

#include "app/PanelActivity.h"
#include "app/UiHelpers.h"
#include "panels/timephase/XoverAlignChart.h"
#include "panels/timephase/XoverAlignment.h"

#include <functional>
#include <memory>
#include <vector>

/** The "Crossover Align" screen: how two channels measured on the time-alignment
    screen add up, and the delay and polarity of the second one that make their
    sum over the overlap band largest. Works only on the measured results it
    pulls through getMeasured; plays and records nothing. */
class XoverAlignPanel : public juce::Component,
                        public PanelActivity
{
public:
    using Measured = XoverAlignment::Measured;
    using LogSpectrum = XoverAlignment::LogSpectrum;

    XoverAlignPanel();
    ~XoverAlignPanel() override;

    /** Supplies the measured channels, in channel-id order. */
    std::function<std::vector<Measured>()> getMeasured;

    /** Pulls a fresh list, rebuilds both channel boxes (keeping the chosen names) and recomputes;
        with fewer than two channels the band, B's delay and polarity return to none, 0 ms, normal. */
    void refreshChannels();
    /** Redraws the chart and the result line for the selected pair, delay and polarity. */
    void recompute();
    /** Sets B's delay and polarity to those that maximise the sum over the overlap band. */
    void autoAlign();

    static LogSpectrum toLogSpectrum (const Measured& m) { return XoverAlignment::toLogSpectrum (m); }
    /** The overlap band's lower and upper frequency in Hz (both 0 when there is none). */
    static std::pair<float, float> findOverlapBand (const LogSpectrum& a, const LogSpectrum& b);
    static float bandSumLevel (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted, float lo, float hi)
    {
        return XoverAlignment::bandSumLevel (a, b, tauMs, inverted, lo, hi);
    }

    /** Nothing runs in the background here. */
    void deactivate() override {}

    //==============================================================================
    const XoverAlignChart& getChart() const noexcept { return *chart; }
    juce::ComboBox& getChannelA() noexcept { return channelA; }
    juce::ComboBox& getChannelB() noexcept { return channelB; }
    juce::Slider& getDelaySlider() noexcept { return delaySlider; }
    juce::TextButton& getInvertButton() noexcept { return invertButton; }
    juce::TextButton& getAutoAlignButton() noexcept { return autoAlignButton; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::String getResultText() const { return resultLabel.getText(); }
    juce::Colour getResultColour() const { return resultLabel.findColour (juce::Label::textColourId); }
    juce::String getHintText() const { return hintLabel.getText(); }
    bool isInverted() const noexcept { return invertB; }
    const std::vector<Measured>& getMeasuredChannels() const noexcept { return measured; }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The result line: a setting or recommendation, or in the warning colour why there is none. */
    void showResult (const juce::String& text, StatusKind kind);
    /** The selected pair, or false when it is not two different measured channels. */
    bool selectedPair (int& indexA, int& indexB) const;

    std::unique_ptr<XoverAlignChart> chart;
    juce::ComboBox channelA, channelB;
    juce::Slider delaySlider;
    juce::TextButton invertButton, autoAlignButton, refreshButton;
    juce::Label delayLabel, resultLabel, hintLabel;
    std::vector<Measured> measured;
    bool invertB = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignPanel)
};
