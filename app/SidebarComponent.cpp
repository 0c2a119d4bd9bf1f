/*
 * Builds the sidebar's rows from the shared panel header table and lays them out in a scrolling
 * list under a painted logo area. navigationTable makes the item list once, with a header item
 * wherever the group changes. The constructor makes one NavRow for each non-header item in that
 * same order, so the k-th row always belongs to the k-th non-header item; setActive, findRow and
 * resized depend on this. resized places the rows and records the group spans, and
 * ListContent::paint draws cards from those spans and replays the same y layout to place headers
 * and separators.
 */
#include "app/SidebarComponent.h"

#include "app/PanelTable.h"
#include "VelqBinaryData.h"

#include <algorithm>

//==============================================================================
const std::vector<SidebarComponent::NavItem>& SidebarComponent::navigationTable()
{
    // Built on first use and kept for the program's lifetime, so the sidebar can hold a reference
    // to it.
    static const std::vector<NavItem> table = []
    {
        // Row accents, one per screen in table order; the AUTO row's comes last.
        const int accentIndex[] = { 0, 1, 2, 3,  4, 5, 6, 7,  0, 1, 2, 3,  4, 5, 6, 7, 0, 1, 2,  3, 4, 5,  6,  0, 1 };

        // Shorter labels for three screens whose table titles are too long for a row; every other
        // id keeps its table title.
        auto shortTitle = [] (const juce::String& id, const char* title) -> juce::String
        {
            if (id == "device")     return "Device";
            if (id == "delay_calc") return "Delay Calc";
            if (id == "waterfall")  return "Waterfall/Phase";
            return title;
        };

        std::vector<NavItem> items;
        juce::String group;
        int k = 0;
        for (auto* row = panelHeaderTable; row->id != nullptr; ++row, ++k)
        {
            // A header is pushed each time the group differs from the previous row's group, so
            // only consecutive rows share a header; a group that comes back later gets a second
            // header. Headers have an empty id, an accent of 0 and no row.
            if (group != row->group)
            {
                group = row->group;
                items.push_back ({ {}, group, {}, true, 0 });
            }
            items.push_back ({ row->id, shortTitle (row->id, row->title), group, false,
                               navAccentPalette[accentIndex[k]] });
        }
        // AUTO joins the last group without a header of its own, so it sits on that group's card.
        items.push_back ({ "auto", "Start AUTO Mode", group, false, navAccentPalette[accentIndex[k]] });
        return items;
    }();
    return table;
}

//==============================================================================
/** The scrolled list: paints the group cards, headers and separators under the rows. */
class SidebarComponent::ListContent : public juce::Component
{
public:
    explicit ListContent (SidebarComponent& s) : sidebar (s) {}

    void paint (juce::Graphics& g) override
    {
        const int w = getWidth();
        // groupSpans comes from the last resized call: each span runs from just under a header to
        // the top of the next header, or to the end of the list.
        for (const auto& [top, height] : sidebar.groupSpans)
        {
            g.setColour (juce::Colour (0xff1c1c1e));
            g.fillRoundedRectangle (8.0f, (float) top, (float) std::max (w - 16, 0), (float) std::max (height, 0), 16.0f);
            g.setColour (juce::Colour (0xcc2e2e34));
            g.drawRoundedRectangle (8.5f, (float) top + 0.5f, (float) std::max (w - 17, 0),
                                    (float) std::max (height - 1, 0), 16.0f, 1.0f);
        }

        // Repeats resized's layout (start at 8, headerHeight per header, rowHeight per row), so
        // headers and separators line up with the row buttons placed there.
        int y = 8;
        bool firstInGroup = true;
        for (const auto& item : sidebar.items)
        {
            if (item.isHeader)
            {
                g.setColour (juce::Colour (0xff6e6e76));
                g.setFont (juce::Font (12.0f, juce::Font::bold));
                g.drawText (item.title.toUpperCase(), juce::Rectangle<int> (20, y + 14, std::max (w - 36, 0), 18),
                            juce::Justification::centredLeft, true);
                y += headerHeight;
                firstInGroup = true;
                continue;
            }

            // A separator is drawn only between two rows of the same group, starting at x 54 (past
            // the badge) and stopping 16 px short of the right edge. It is skipped when the list
            // is too narrow for a positive width.
            if (! firstInGroup && w - 16 > 54)
            {
                g.setColour (juce::Colour (0xff2e2e34));
                g.fillRect (54, y, w - 16 - 54, 1);
            }
            firstInGroup = false;
            y += rowHeight;
        }
    }

private:
    SidebarComponent& sidebar;
};

//==============================================================================
SidebarComponent::NavRow::NavRow (const juce::String& title, juce::Colour accent)
    : juce::Button (title), accentColour (accent),
      badgeLetter (title.isEmpty() ? juce::String ("?") : title.substring (0, 1).toUpperCase())
{
    setButtonText (title);
}

void SidebarComponent::NavRow::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // When pressed, the card shrinks by one more pixel on each side (9,4 instead of 8,3) so the
    // press is visible.
    auto card = shouldDrawButtonAsDown
        ? juce::Rectangle<float> (9.0f, 4.0f, std::max (w - 18.0f, 0.0f), std::max (h - 8.0f, 0.0f))
        : juce::Rectangle<float> (8.0f, 3.0f, std::max (w - 16.0f, 0.0f), std::max (h - 6.0f, 0.0f));

    const bool active = getToggleState();
    juce::uint8 badgeAlpha = 0xff;
    // The active row gets an accent tint and outline and a fully opaque badge. An inactive row
    // shows only a faint white fill on hover or press, and its badge is slightly transparent
    // (0xeb).
    if (active)
    {
        g.setColour (accentColour.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (card, 12.0f);
        g.setColour (accentColour.withAlpha ((juce::uint8) 0x8c));
        g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, std::max (card.getWidth() - 1.0f, 0.0f),
                                std::max (card.getHeight() - 1.0f, 0.0f), 12.0f, 1.0f);
    }
    else
    {
        if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (shouldDrawButtonAsDown ? 0x1a : 0x0d)));
            g.fillRoundedRectangle (card, 12.0f);
        }
        badgeAlpha = 0xeb;
    }

    const float cy = card.getY() + card.getHeight() * 0.5f;
    // A 30×30 badge centred vertically on the card, 8 px in from its left edge.
    const juce::Rectangle<float> badge (card.getX() + 8.0f, cy - 15.0f, 30.0f, 30.0f);
    g.setColour (accentColour.withAlpha (badgeAlpha));
    g.fillRoundedRectangle (badge, 8.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (badgeLetter, badge.toNearestInt(), juce::Justification::centred, true);

    g.setColour (active ? juce::Colours::white : juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (15.0f, active ? juce::Font::bold : juce::Font::plain));
    // The title starts 50 px into the card, past the badge, and leaves 22 px on the right for the
    // chevron.
    g.drawFittedText (getButtonText(),
                      juce::Rectangle<float> (card.getX() + 50.0f, card.getY(),
                                              std::max (card.getWidth() - 72.0f, 0.0f), card.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1);

    // The chevron is centred in the last k px of the card. For a 48 px high card (row 54 minus 6)
    // that is wide enough, k = 22 and m = 0.28 × 22 ≈ 6.2, so it spans about ±6.2 px vertically
    // and runs from cx − 2.5 to cx + 3.7.
    const float k = std::min (card.getWidth(), 22.0f);
    const float cx = card.getRight() - k * 0.5f;
    const float m = 0.28f * std::min (card.getHeight(), k);
    juce::Path chevron;
    chevron.startNewSubPath (cx - 0.4f * m, cy - m);
    chevron.lineTo (cx + 0.6f * m, cy);
    chevron.lineTo (cx - 0.4f * m, cy + m);
    g.setColour (juce::Colour (active ? 0xff9a9aa2 : 0xff6e6e76));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
SidebarComponent::SidebarComponent()
    : items (navigationTable())
{
    logo = juce::ImageCache::getFromMemory (VelqBinaryData::sidebar_logo_png, VelqBinaryData::sidebar_logo_pngSize);
    listContent = std::make_unique<ListContent> (*this);

    for (const auto& item : items)
    {
        if (item.isHeader)
            continue;
        auto row = std::make_unique<NavRow> (item.title, juce::Colour (item.accentColour));
        // The id is captured by value, so the handler does not depend on the items table; clicks
        // are only reported and never change the active mark here.
        row->onClick = [this, id = item.id]
        {
            if (onNavigate)
                onNavigate (id);
        };
        listContent->addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    addAndMakeVisible (viewport);
    // The viewport is not given ownership (false); listContent stays owned by its unique_ptr.
    viewport.setViewedComponent (listContent.get(), false);
    viewport.setScrollBarsShown (true, false);

    // The row of the "device" screen starts out marked.
    setActive ("device");
}

SidebarComponent::~SidebarComponent()
{
    // listContent is declared after viewport, so it is destroyed first; detaching it here means
    // the viewport never points at a destroyed component.
    viewport.setViewedComponent (nullptr, false);
}

void SidebarComponent::setActive (const juce::String& id)
{
    activeId = id;
    // Only screens are marked: "Start AUTO Mode" is an action, not a place.
    const bool isScreen = findPanelHeader (id) != nullptr;
    size_t k = 0;
    for (const auto& item : items)
        if (! item.isHeader)
            rows[k++]->setToggleState (isScreen && item.id == id, juce::dontSendNotification);
}

juce::Button* SidebarComponent::findRow (const juce::String& id) const
{
    size_t k = 0;
    for (const auto& item : items)
    {
        if (item.isHeader)
            continue;
        if (item.id == id)
            return rows[k].get();
        ++k;
    }
    return nullptr;
}

void SidebarComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    viewport.setBounds (0, logoAreaHeight, W, H - logoAreaHeight);

    // 8 px above the first item and 12 px below the last. The content is at least as tall as the
    // viewport, so the cards' background fills it.
    int contentHeight = 8 + 12;
    for (const auto& item : items)
        contentHeight += item.isHeader ? headerHeight : rowHeight;

    const int contentWidth = std::max (viewport.getMaximumVisibleWidth(), 1);
    listContent->setSize (contentWidth, std::max (contentHeight, viewport.getHeight()));

    // The content's width decides whether the scroll bar shows, which in turn
    // changes the visible width: settle it once more.
    const int settledWidth = std::max (viewport.getMaximumVisibleWidth(), 1);
    if (settledWidth != contentWidth)
        listContent->setSize (settledWidth, listContent->getHeight());

    groupSpans.clear();
    int y = 8;
    size_t k = 0;
    int spanTop = -1;
    for (const auto& item : items)
    {
        if (item.isHeader)
        {
            if (spanTop >= 0)
                groupSpans.emplace_back (spanTop, y - spanTop);
            spanTop = y + headerHeight;
            y += headerHeight;
        }
        else
        {
            rows[k++]->setBounds (0, y, listContent->getWidth(), rowHeight);
            y += rowHeight;
        }
    }
    if (spanTop >= 0)
        groupSpans.emplace_back (spanTop, y - spanTop);
}

void SidebarComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff000000));

    if (logo.isValid())
    {
        // The logo is scaled to 60 px high with its aspect kept, then shrunk to fit W − 12 if too
        // wide. For example, a 400×100 image gives a = 4 and dw = 240; in a 200 px sidebar dw
        // becomes 188 and dh 47. It is centred in the 72 px logo area.
        const float a = (float) logo.getWidth() / (float) logo.getHeight();
        int dw = juce::roundToInt (a * 60.0f), dh = 60;
        if (dw > W - 12)
        {
            dw = W - 12;
            dh = juce::roundToInt ((float) (W - 12) / a);
        }
        g.drawImage (logo, (W - dw) / 2, (72 - dh) / 2, dw, dh, 0, 0, logo.getWidth(), logo.getHeight());
    }

    // One-pixel lines under the logo area and along the right edge separate the sidebar from what
    // lies next to it.
    g.setColour (juce::Colour (0xff38383a));
    g.fillRect (0, logoAreaHeight, W, 1);
    g.fillRect (W - 1, 0, 1, H);
}
