#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The six numbered workflow tabs at the bottom of the main window. A click
    reports the first panel id of the tab's group; the bar never switches screens. */
class TabBar : public juce::Component
{
public:
    struct Tab
    {
        juce::String id, label, number;
        juce::uint32 colour;
    };

    TabBar();

    /** Called with the clicked tab's id, also when that tab is already current. */
    std::function<void (const juce::String&)> onTabSelected;

    /** Marks the tab whose group holds this panel id; an id of no group changes nothing. */
    void setActiveForPanel (const juce::String& panelId);

    /** Index of the tab under a point in the bar's coordinates, -1 for none. */
    int tabIndexAt (juce::Point<int> position) const;

    int getCurrentTab() const noexcept { return currentTab; }
    int getHoverTab() const noexcept { return hoverTab; }
    const std::vector<Tab>& getTabs() const noexcept { return tabs; }

    /** Panel ids per tab, in tab order. */
    static const std::vector<juce::StringArray>& panelGroups();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    std::vector<Tab> tabs;
    int currentTab = 0;
    int hoverTab = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};
