#pragma once

#include "app/StepSlider.h"
#include "core/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

/** The 15 rows of the delay calculator, in screen order. */
extern const char* const delayCalcChannelNames[15];

/** The "Delay Calculator" screen: turns tape-measured distances from each
    speaker to the listening position into the delay to add per channel, at a
    given air temperature, relative to a chosen reference channel. A pure
    calculator: it plays and records nothing and keeps nothing. */
class DelayCalcPanel : public juce::Component
{
public:
    struct Row
    {
        juce::String name;
        float distanceCm = 100.0f;
        float delayToAddMs = 0.0f;
        std::unique_ptr<StepSlider> slider;
        std::unique_ptr<juce::Label> nameLabel;
        std::unique_ptr<juce::Label> resultLabel;
    };

    /** The engine is taken like every screen's, and not used. */
    explicit DelayCalcPanel (AudioEngine& engine);
    ~DelayCalcPanel() override;

    /** Recomputes every row's delay and the labels from the controls. */
    void calculate();
    /** Puts csvText() on the system clipboard; a clipboard that cannot be opened is ignored. */
    void copyCsv();
    /** "Channel,Distance(cm),DelayToAdd(ms)" and one line per row, every line ended by a line feed. */
    juce::String csvText() const;

    //==============================================================================
    /** Speed of sound in m/s at an air temperature in degrees Celsius, in single precision. */
    static float speedOfSound (float celsius) noexcept;
    /** Delay in ms to add to a channel at distanceCm so it arrives with a reference at
        referenceCm; negative when the channel is further away than the reference. */
    static float delayToAddMs (float referenceCm, float distanceCm, float celsius) noexcept;
    /** Result colour by the size of a delay: green below 0.5 ms, orange below 3 ms, else red. */
    static juce::Colour delayColour (float delayMs) noexcept;
    /** The shortest form with at most six significant digits (C's %g). */
    static juce::String generalNumber (double value);

    //==============================================================================
    StepSlider& getTemperatureSlider() noexcept         { return temperatureSlider; }
    const juce::Label& getTemperatureLabel() const noexcept { return temperatureLabel; }
    juce::Label& getTemperatureLabel() noexcept         { return temperatureLabel; }
    const juce::Label& getInfoLabel() const noexcept    { return infoLabel; }
    juce::ComboBox& getReferenceBox() noexcept          { return referenceBox; }
    const std::vector<Row>& getRows() const noexcept    { return rows; }
    StepSlider& getRowSlider (int index)                { return *rows.at ((size_t) index).slider; }
    juce::Label& getResultLabel (int index)             { return *rows.at ((size_t) index).resultLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AudioEngine& engine;
    StepSlider temperatureSlider;
    juce::Label temperatureLabel;
    juce::Label infoLabel;
    juce::ComboBox referenceBox;
    juce::TextButton calculateButton { "Calculate" };
    juce::TextButton copyButton { "Copy" };
    std::vector<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayCalcPanel)
};
