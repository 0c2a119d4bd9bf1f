#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "guide/AutoFlow.h"

/** The dialog "AUTO 모드 — 전체 단계": one row per step with a dot in the colour of its
    last verdict, the current step highlighted; a click on a row closes the list and
    reports the row's index. */
class AutoStepList
{
public:
    /** Opens the list as a modal dialog and returns at once; closing it without a pick calls nothing. */
    static void show (int currentIndex, const std::vector<AutoFlow::Verdict::State>& states, std::function<void (int)> onPick);

    static juce::String dialogTitle();

    /** The rows: one button per step, dots painted to their left. */
    class Rows : public juce::Component
    {
    public:
        Rows (int currentIndex, std::vector<AutoFlow::Verdict::State> states, std::function<void (int)> onPick);

        juce::TextButton& getRow (int index) { return *buttons[(size_t) index]; }
        int getNumRows() const noexcept      { return (int) buttons.size(); }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void pick (int index);

        int current;
        std::vector<AutoFlow::Verdict::State> states;
        std::function<void (int)> onPick;
        std::vector<std::unique_ptr<juce::TextButton>> buttons;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rows)
    };
};
