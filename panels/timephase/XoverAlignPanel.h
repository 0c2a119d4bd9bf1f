#pragma once

#include "app/PanelActivity.h"
#include "app/UiHelpers.h"
#include "panels/timephase/XoverAlignChart.h"
#include "panels/timephase/XoverAlignment.h"

#include <functional>
#include <map>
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
    /** After the advice changed (a pair added, advice restored or removed). */
    std::function<void()> onAdviceChanged;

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
    /** Beside the delay and polarity controls: what they hold, and that they are no figure to enter. */
    const juce::Label& getRelativeLabel() const noexcept { return relativeLabel; }
    /** The figures to enter with every pair's advice, and the advice itself, as listed beside the chart. */
    juce::String getTotalsText() const { return totalsLabel.getText(); }
    /** What the advice costs where no choice keeps every overlap of two measured channels
        (CrossoverAdvice::costText), shown under the figures; empty when it keeps them all. */
    juce::String getCostText() const { return costLabel.getText(); }
    const juce::Label& getCostLabel() const noexcept { return costLabel; }
    const juce::Label& getTotalsLabel() const noexcept { return totalsLabel; }
    /** Where the figures and the cost scroll beside the chart. */
    const juce::Viewport& getSideView() const noexcept { return sideView; }
    /** The height a label needs for its text word-wrapped at that width, as it draws it. */
    static int wrappedHeight (const juce::Label&, int width);
    /** The pairs aligned so far. */
    const CrossoverAdvice& getAdvice() const noexcept { return advice; }
    /** Puts back the advice of a loaded session in place of this one, each pair's delay and
        polarity as its own setting, and lists it; a pair found on other measurements than the
        channels now supplied shows as stale. */
    void restoreAdvice (const CrossoverAdvice&);
    /** Removes the advice found on these channels' measurements (they were cleared) and lists
        what is left. */
    void removeAdviceOn (const juce::StringArray& channelIds);
    /** Shows a pair that has advice at the setting it was advised with: the pair selected when it
        has, else the last one aligned whose figures are advised. With none advised, the pair
        selected at no delay and normal polarity (Time Alignment's figures alone): a setting the
        advice refuses is never shown. */
    void showAdvisedPair();
    /** What the screen shows: its pair, with that pair's setting, and its result line. */
    struct View
    {
        int a = 0, b = 0;
        juce::String result;
        juce::Colour resultColour;
    };
    View currentView() const;
    /** Puts back a view taken before (a report's picture shows another pair for a moment). */
    void restoreView (const View&);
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
    /** The selected pair's own delay and polarity (0 ms, normal for a pair not yet set, or
        one measured again since), set without notification. */
    void loadPairSetting();
    /** Keeps the delay and polarity as the selected pair's own. */
    void storePairSetting();
    /** Rewrites the table of figures to enter and the advice beside the chart. */
    void showTotals();
    /** The line naming the wiring the pair's figures assume, after a line break; empty when
        neither channel's wiring is to be put right. */
    static juce::String wiringOf (const Measured& a, const Measured& b);

    /** A pair's delay and polarity, with the measurements they were set on. */
    struct Setting
    {
        float tauMs = 0.0f;
        bool inverted = false;
        juce::uint64 aPrint = 0, bPrint = 0;
    };

    std::unique_ptr<XoverAlignChart> chart;
    juce::ComboBox channelA, channelB;
    juce::Slider delaySlider;
    juce::TextButton invertButton, autoAlignButton, refreshButton;
    juce::Label delayLabel, resultLabel, hintLabel, totalsLabel, costLabel, relativeLabel;
    juce::Component sideContent; // before the view that shows it, so it outlives it
    juce::Viewport sideView;
    std::vector<Measured> measured;
    bool invertB = false;
    CrossoverAdvice advice;
    std::map<std::pair<juce::String, juce::String>, Setting> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignPanel)
};
