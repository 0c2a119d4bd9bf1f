/*
 * Draws a bar of six numbered workflow tabs and turns clicks and panel ids into tab indices. The
 * width is split evenly among the tabs, and tabIndexAt maps a point to its slot for both hover and
 * click. setActiveForPanel finds the tab whose panelGroups entry lists a panel id. currentTab and
 * hoverTab are the state that paint reads, and each handler repaints only after changing one of
 * them.
 */
#include "app/TabBar.h"

#include "app/PanelTable.h"

#include <algorithm>

TabBar::TabBar()
{
    // Each tab takes the palette colour at its own index, so the tab order here must match the
    // order of the groups in panelGroups.
    const auto* p = navAccentPalette;
    tabs = {
        { "device",     juce::String::fromUTF8 ("준비"), "1", p[0] },
        { "soundmeter", juce::String::fromUTF8 ("레벨"), "2", p[1] },
        { "sweep",      juce::String::fromUTF8 ("시간"), "3", p[2] },
        { "rta",        juce::String::fromUTF8 ("응답"), "4", p[3] },
        { "thd",        juce::String::fromUTF8 ("검증"), "5", p[4] },
        { "session",    juce::String::fromUTF8 ("리포트"), "6", p[5] },
    };
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The position of a group in this list is the tab index it marks, so groups must stay in the same
// order as the tabs.
const std::vector<juce::StringArray>& TabBar::panelGroups()
{
    // The manual (sidebar group "Help") is no step of the work: no tab is marked while it shows.
    static const std::vector<juce::StringArray> groups {
        { "device", "channels", "xover", "reflevel" },
        { "soundmeter", "pinknoise", "levelmatch", "lr_level" },
        { "sweep", "xoveralign", "delay_calc", "scope" },
        { "rta", "target", "spl", "eq_recommend", "liveeq", "waterfall", "acoustics" },
        { "thd", "distortion", "impedance" },
        { "session" },
    };
    return groups;
}

void TabBar::setActiveForPanel (const juce::String& panelId)
{
    const auto& groups = panelGroups();
    // Taking the smaller count means a group without a tab, or a tab without a group, is never
    // indexed out of range.
    const size_t n = std::min (groups.size(), tabs.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (! groups[i].contains (panelId))
            continue;
        // Repaints only when the marked tab really changes; finding the same tab again just
        // returns.
        if ((int) i != currentTab)
        {
            currentTab = (int) i;
            repaint();
        }
        return;
    }
    // A screen outside every tab's group marks none; an id that is no screen changes nothing.
    if (findPanelHeader (panelId) != nullptr && currentTab != -1)
    {
        currentTab = -1;
        repaint();
    }
}

int TabBar::tabIndexAt (juce::Point<int> position) const
{
    const int n = (int) tabs.size();
    // Integer division can leave spare pixels: at width 605 each tab gets 100 pixels, and x from
    // 600 to 604 falls past n * tw, so it returns -1. Below 6 pixels of width tw is 0, and every
    // point maps to no tab.
    const int tw = getWidth() / n;
    if (tw <= 0 || position.y < 0 || position.y >= getHeight() || position.x < 0 || position.x >= n * tw)
        return -1;
    return position.x / tw;
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int i = tabIndexAt (e.getPosition());
    if (i != hoverTab)
    {
        hoverTab = i;
        repaint();
    }
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    if (hoverTab != -1)
    {
        hoverTab = -1;
        repaint();
    }
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    const int i = tabIndexAt (e.getPosition());
    if (i < 0)
        return;
    // Marks the tab and calls back even when it was already current.
    currentTab = i;
    repaint();
    if (onTabSelected)
        onTabSelected (tabs[(size_t) i].id);
}

void TabBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 20.0f);
    g.setColour (juce::Colour (0xff2e2e34));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (W - 1, 0), (float) std::max (H - 1, 0), 20.0f, 1.0f);

    const int n = (int) tabs.size();
    const int tw = W / n;
    // The highlight is inset 8 pixels on each side, so a 100-pixel tab gets an 84-pixel-wide
    // highlight.
    const int iw = std::max (tw - 16, 0), ih = std::max (H - 16, 0);

    for (int i = 0; i < n; ++i)
    {
        const auto& tab = tabs[(size_t) i];
        const juce::Colour colour (tab.colour);
        const bool current = i == currentTab;
        const int x0 = i * tw;

        if (current)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle ((float) (x0 + 8), 8.0f, (float) iw, (float) ih, 12.0f);
        }
        else if (i == hoverTab)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle ((float) (x0 + 8), 8.0f, (float) iw, (float) ih, 12.0f);
        }

        // Centres the 26-pixel number circle in the inset area. For tab 2 with tw = 100, this is
        // 200 + 8 + 42 - 13 = 237.
        const int cx0 = x0 + 8 + iw / 2 - 13;
        g.setColour (current ? colour : juce::Colour (0xff323238));
        g.fillEllipse ((float) cx0, 12.0f, 26.0f, 26.0f);

        g.setColour (juce::Colour (current ? 0xd9000000 : 0xff9a9aa2));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (tab.number, juce::Rectangle<int> (cx0, 12, 26, 26), juce::Justification::centred, true);

        g.setColour (current ? juce::Colours::white : juce::Colour (0xff9a9aa2));
        g.setFont (juce::Font (13.0f, current ? juce::Font::bold : juce::Font::plain));
        // The label starts at y = 40, just below the circle, which spans 12 to 38.
        g.drawText (tab.label, juce::Rectangle<int> (x0 + 8, 40, iw, std::max (H - 48, 0)),
                    juce::Justification::centredTop, true);
    }
}
