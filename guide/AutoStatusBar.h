#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "guide/AutoFlow.h"

/** The bar under the screen while AUTO mode runs: the step, its title, a strip in the
    colour of the step's last verdict and the five AUTO actions. Only a view: each
    button calls its callback, and does nothing while the callback is empty. */
class AutoStatusBar : public juce::Component
{
public:
    AutoStatusBar();

    std::function<void()> onPrevious, onConfirm, onGuide, onAllSteps, onExit;

    /** Shows "단계 n / count" (with "  ·  필수" for a required step) and the title;
        "◀ 이전" is enabled only after the first step. */
    void setStep (int index, int count, const juce::String& title, bool required);
    /** The verdict state the strip shows. */
    void setState (AutoFlow::Verdict::State state);
    AutoFlow::Verdict::State getState() const noexcept { return state; }

    juce::Label& getStepLabel() noexcept             { return stepLabel; }
    juce::Label& getTitleLabel() noexcept            { return titleLabel; }
    juce::TextButton& getPreviousButton() noexcept   { return previousButton; }
    juce::TextButton& getConfirmButton() noexcept    { return confirmButton; }
    juce::TextButton& getGuideButton() noexcept      { return guideButton; }
    juce::TextButton& getAllStepsButton() noexcept   { return allStepsButton; }
    juce::TextButton& getExitButton() noexcept       { return exitButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label stepLabel, titleLabel;
    juce::TextButton previousButton, confirmButton, guideButton, allStepsButton, exitButton;
    AutoFlow::Verdict::State state = AutoFlow::Verdict::notMeasured;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoStatusBar)
};
