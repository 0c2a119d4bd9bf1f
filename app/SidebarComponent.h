#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The left navigation column: logo, then every screen grouped under its
    workflow group in a scrolling list, ending with "Start AUTO Mode". A click
    reports the row's id through onNavigate; the sidebar never switches screens. */
class SidebarComponent : public juce::Component
{
public:
    /** One entry of the navigation table: a group header or a clickable row. */
    struct NavItem
    {
        juce::String id, title, group;
        bool isHeader = false;
        juce::uint32 accentColour = 0;
    };

    /** The navigation table in display order, headers included. */
    static const std::vector<NavItem>& navigationTable();

    SidebarComponent();
    ~SidebarComponent() override;

    /** Called with the clicked row's id ("auto" for "Start AUTO Mode"). */
    std::function<void (const juce::String&)> onNavigate;

    /** Marks the row of this screen id (exact comparison) and clears every other;
        an id that is no screen ("auto" included) clears all. */
    void setActive (const juce::String& id);
    const juce::String& getActiveId() const noexcept { return activeId; }

    /** The clickable row of this id, or null. */
    juce::Button* findRow (const juce::String& id) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int logoAreaHeight = 72;
    static constexpr int headerHeight = 38;
    static constexpr int rowHeight = 54;

    class NavRow;

private:
    class ListContent;

    const std::vector<NavItem>& items;
    juce::String activeId;
    std::vector<std::unique_ptr<NavRow>> rows;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> listContent;
    juce::Image logo;
    std::vector<std::pair<int, int>> groupSpans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarComponent)
};

/** One clickable row: accent badge with the title's first letter, title, chevron.
    Its toggle state is the active mark; clicking does not toggle it. */
class SidebarComponent::NavRow : public juce::Button
{
public:
    NavRow (const juce::String& title, juce::Colour accent);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Colour accentColour;
    juce::String badgeLetter;
};
