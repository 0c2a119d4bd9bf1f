/*
 * Shows the manual as two scrolling areas: a column of toggle buttons, one per chapter from
 * buildDocument, and a content page that lays out the chosen chapter's blocks. Screenshots of
 * other screens come from shotProvider and are cached under a key made of panel id, picture size
 * and callout labels. On each show of the manual every cached entry is marked stale, and it is
 * fetched again only when its chapter is prepared. paintBlocks serves both for measuring (null
 * Graphics, used by layoutContent to size the page) and for drawing, so both follow the same y
 * arithmetic. The first shots are prepared from resized, once the panel has a width.
 */
#include "guide/ManualPanel.h"

#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
// Height limit handed to createLayout, large enough that no chapter text is cut off at the bottom.
constexpr float layoutHeightLimit = 10000000.0f;
// Width of the contents column including its card margins; a narrower panel gives the whole width
// to it.
constexpr int tocWidth = 258;
constexpr juce::uint32 grey = 0xff9a9aa2, dim = 0xff6e6e76, accent = 0xff0a84ff, orange = 0xffff9f0a;

// Casts toward zero, so a 23.9 px layout counts as 23 px and fractions are dropped from every y
// step.
int truncated (float height) { return (int) height; }
}

//==============================================================================
ManualPanel::ManualPanel()
{
    // Button i is created for chapter i, so the index captured in each onClick is also the chapter
    // index.
    chapters = buildDocument();

    for (int i = 0; i < (int) chapters.size(); ++i)
    {
        auto* button = tocButtons.add (new juce::TextButton (chapters[(size_t) i].title));
        // A transparent off colour leaves only the selected button tinted.
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x380a84ff));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (grey));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        button->setToggleable (true);
        // Toggle state is set only by selectChapter, so clicking the selected button again does
        // not switch its highlight off.
        button->setClickingTogglesState (false);
        button->onClick = [this, i] { selectChapter (i); };
        tocContent.addAndMakeVisible (button);
    }
    // The first button is shown as selected before any click.
    if (! tocButtons.isEmpty())
        tocButtons[0]->setToggleState (true, juce::dontSendNotification);

    // false: the viewports do not own the member components and will not delete them.
    tocViewport.setViewedComponent (&tocContent, false);
    tocViewport.setScrollBarsShown (true, false);
    tocViewport.setScrollBarThickness (10);
    contentViewport.setViewedComponent (&content, false);
    contentViewport.setScrollBarsShown (true, false);
    contentViewport.setScrollBarThickness (12);
    addAndMakeVisible (tocViewport);
    addAndMakeVisible (contentViewport);
}

ManualPanel::~ManualPanel()
{
    // Detaches the member components so neither viewport keeps pointers to them while the members
    // are destroyed.
    tocViewport.setViewedComponent (nullptr, false);
    contentViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void ManualPanel::selectChapter (int index)
{
    // Out-of-range indexes are ignored and leave the current chapter as it was.
    if (index < 0 || index >= (int) chapters.size())
        return;
    currentChapter = index;
    for (int i = 0; i < tocButtons.size(); ++i)
        tocButtons[i]->setToggleState (i == index, juce::dontSendNotification);
    // Shots are prepared before layout and repaint so that the painting pass finds them in the
    // cache.
    prepareShots (chapters[(size_t) index]);
    // A new chapter always opens at its top.
    contentViewport.setViewPosition (0, 0);
    layoutContent();
    content.repaint();
}

void ManualPanel::markShotsStale()
{
    // Every cached entry is marked, not only the current chapter's, so other chapters fetch again
    // when they are chosen.
    for (auto& entry : shotCache)
        entry.second.stale = true;
}

void ManualPanel::visibilityChanged()
{
    // The other screens may have changed while the manual was away: their pictures are
    // taken again for the chapter shown now, and for any other when it is chosen.
    if (! isVisible())
        return;
    markShotsStale();
    // Before resized has prepared the first shots, nothing is fetched here; the clamp keeps the
    // index inside the chapter list.
    if (shotsPrepared && ! chapters.empty())
    {
        prepareShots (chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, currentChapter)]);
        layoutContent();
        content.repaint();
    }
}

juce::String ManualPanel::shotKey (const juce::String& panelId, int width, int height, const juce::StringArray& labels)
{
    // Label order and content are part of the key, e.g. panel "eq" at 1280x720 with labels Gain
    // and Q gives "eq|1280x720|Gain\nQ", so the same screen with other callouts gets its own
    // entry.
    return panelId + "|" + juce::String (width) + "x" + juce::String (height) + "|" + labels.joinIntoString ("\n");
}

static juce::StringArray labelsOf (const ManualPanel::Block& block)
{
    juce::StringArray labels;
    for (const auto& callout : block.callouts)
        labels.add (callout.first);
    return labels;
}

const ManualPanel::ShotEntry* ManualPanel::findEntry (const Block& block) const
{
    // Looked up at the current shot size; null when prepareShots has not run for this block.
    const auto it = shotCache.find (shotKey (block.panelId, shotWidth, shotHeight, labelsOf (block)));
    return it == shotCache.end() ? nullptr : &it->second;
}

const ManualPanel::PanelShot* ManualPanel::findShot (const juce::String& panelId) const
{
    // Only the current chapter is searched, and the first screenshot block with this panel id that
    // has a cache entry wins.
    if (! chapters.empty())
        for (const auto& block : chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, currentChapter)].blocks)
            if (block.kind == screenshot && block.panelId == panelId)
                if (auto* entry = findEntry (block))
                    return &entry->shot;
    return nullptr;
}

void ManualPanel::prepareShots (const Chapter& chapter)
{
    // Cleared even when there is no provider, so stale warnings of the previous chapter never
    // remain.
    missingCallouts.clear();
    if (! shotProvider)
        return;

    for (const auto& block : chapter.blocks)
    {
        if (block.kind != screenshot || block.panelId.isEmpty())
            continue;
        const auto labels = labelsOf (block);
        // operator[] inserts an empty entry on first use, which then fails isValid and triggers
        // the fetch.
        auto& entry = shotCache[shotKey (block.panelId, shotWidth, shotHeight, labels)];
        if (! entry.shot.image.isValid() || entry.stale)
        {
            // An invalid picture is kept as well, so a screen that cannot be drawn is
            // not asked again until the manual is shown anew.
            entry.shot = shotProvider (block.panelId, shotWidth, shotHeight, labels);
            entry.stale = false;
        }
        // Callouts are only checked against pictures that were actually drawn.
        if (! entry.shot.image.isValid())
            continue;
        for (const auto& label : labels)
        {
            if (entry.shot.areas.count (label) == 0)
            {
                // Drawn without a mark (never at 0,0); its legend line stays.
                missingCallouts.add (block.panelId + ": " + label);
                juce::Logger::writeToLog ("Manual: no button \"" + label + "\" on screen \"" + block.panelId + "\"");
            }
        }
    }
}

//==============================================================================
void ManualPanel::resized()
{
    // The contents heading takes up to 36 px; the button list scrolls beneath it, starting 4 px
    // lower.
    const int W = getWidth(), H = getHeight();
    const int tocW = std::min (W, tocWidth);
    const int innerH = std::max (H - 8, 0);
    const int headH = std::min (innerH, 36);

    tocViewport.setBounds (12, headH + 4, std::max (tocW - 24, 0), std::max (innerH - headH, 0));
    // Scroll bar width is subtracted so buttons are not covered; never less than 50 px.
    const int tocContentW = std::max (tocViewport.getWidth() - tocViewport.getScrollBarThickness(), 50);
    // Each row is 34 px (32 px button plus 2 px gap), e.g. 6 chapters give 212 px including 8 px
    // at the end.
    tocContent.setSize (tocContentW, 34 * (int) chapters.size() + 8);
    for (int i = 0; i < tocButtons.size(); ++i)
        tocButtons[i]->setBounds (0, 34 * i, tocContentW, 32);

    // The page sits 10 px right of the contents column with 10 px margins on the other sides.
    contentViewport.setBounds (tocW + 10, 10, std::max (W - tocW - 20, 0), std::max (H - 20, 0));

    // Runs once, at the first non-zero width; the shotsPrepared flag also lets visibilityChanged
    // refetch from then on.
    if (! shotsPrepared && W > 0 && ! chapters.empty())
    {
        shotsPrepared = true;
        prepareShots (chapters[(size_t) currentChapter]);
    }
    layoutContent();
}

void ManualPanel::layoutContent()
{
    // Page width leaves room for the scroll bar and 8 px, at least 200, e.g. 900 px viewport and
    // 12 px bar give 880.
    const int pw = std::max (contentViewport.getWidth() - contentViewport.getScrollBarThickness() - 8, 200);
    // Measuring pass; the page is at least as tall as the viewport so short chapters still fill
    // it.
    const int ph = std::max (contentViewport.getHeight(), paintBlocks (nullptr, pw));
    content.setSize (pw, ph);
}

void ManualPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int tocW = std::min (W, tocWidth);
    g.fillAll (juce::Colour (0xff000000));

    // Dark rounded card starting at y 4; negative sizes are clamped to zero in very small panels.
    auto card = [&g] (float x, float w, float h)
    {
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (x, 4.0f, std::max (w, 0.0f), std::max (h, 0.0f), 16.0f);
        g.setColour (juce::Colour (0x9938383a));
        g.drawRoundedRectangle (x + 0.5f, 4.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 16.0f, 1.0f);
    };
    card (4.0f, (float) (tocW - 8), (float) (H - 8));
    g.setColour (juce::Colour (dim));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("목차"), 18, 12, tocW - 36, 18, juce::Justification::centredLeft, true);
    card ((float) (tocW + 4), (float) (W - tocW - 8), (float) (H - 8));
}

//==============================================================================
juce::TextLayout ManualPanel::makeTextLayout (const juce::String& text, float height, juce::Colour colour, int width, bool bold)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    // Adds 5.5 px between wrapped lines of every text in the manual.
    s.setLineSpacing (5.5f);
    s.append (text, juce::Font (height, bold ? juce::Font::bold : juce::Font::plain), colour);
    juce::TextLayout layout;
    // Width is at least 40, the same minimum used for the drawing rectangles, so lines wrap
    // identically when measured and drawn.
    layout.createLayout (s, (float) std::max (width, 40), layoutHeightLimit);
    return layout;
}

void ManualPanel::drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour, float radius)
{
    // The number's font height equals the radius, so a bigger badge also gets a bigger digit.
    const juce::Rectangle<float> circle (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (colour);
    g.fillEllipse (circle);
    g.setColour (juce::Colour (0xe6ffffff));
    g.drawEllipse (circle, 1.4f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (radius, juce::Font::bold));
    g.drawText (juce::String (number), circle.toNearestInt(), juce::Justification::centred, true);
}

// A is the page width; with g null nothing is drawn and only the total height is returned, and the
// y steps are identical in both modes.
int ManualPanel::paintBlocks (juce::Graphics* g, int A)
{
    if (chapters.empty())
        return 0;
    const auto& chapter = chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, currentChapter)];

    // Below 165 px of width, list and box texts fall back to fixed widths; e.g. A 880 gives tw
    // 836, lw 802, bw 808.
    const bool wide = A - 44 > 120;
    const int tw = std::max (A - 44, 120);
    const int lw = wide ? A - 78 : 86;
    const int bw = wide ? A - 72 : 92;
    int y = 18;
    // An empty chapter measures as the 18 px top plus the 24 px end margin.
    if (chapter.blocks.empty())
        return 42;

    // One text at (x, y): laid out, drawn when painting; returns its truncated height.
    auto text = [g] (const juce::String& t, float size, juce::uint32 colour, int width, bool bold, int x, int atY)
    {
        const auto layout = makeTextLayout (t, size, juce::Colour (colour), width, bold);
        if (g != nullptr)
            layout.draw (*g, { (float) x, (float) atY, (float) std::max (width, 40), layout.getHeight() });
        return truncated (layout.getHeight());
    };

    auto box = [&] (const juce::String& label, const juce::String& body, juce::uint32 rgb)
    {
        // The 24-bit colour is made opaque, e.g. 0xff9f0a becomes 0xffff9f0a.
        const auto c = juce::Colour (0xff000000 | rgb);
        const auto labelLayout = makeTextLayout (label, 15.5f, c, bw, true);
        const auto bodyLayout = makeTextLayout (body, 15.5f, juce::Colour (grey), bw, false);
        const int labelH = truncated (labelLayout.getHeight());
        // Truncating the sum can differ by one pixel from adding the two truncated heights; only
        // the sum sizes the card.
        const int inner = truncated (labelLayout.getHeight() + bodyLayout.getHeight());
        if (g != nullptr)
        {
            g->setColour (c.withAlpha ((juce::uint8) 0x1a));
            // Card height is text plus 34: 14 px above the label, 6 px between label and body, 14
            // px below.
            g->fillRoundedRectangle (22.0f, (float) y, (float) tw, (float) (inner + 34), 12.0f);
            g->setColour (c.withAlpha ((juce::uint8) 0xd9));
            g->fillRoundedRectangle (22.0f, (float) y, 4.0f, (float) (inner + 34), 2.0f);
            labelLayout.draw (*g, { 36.0f, (float) (y + 14), (float) std::max (bw, 40), labelLayout.getHeight() });
            bodyLayout.draw (*g, { 36.0f, (float) (y + 14 + labelH + 6), (float) std::max (bw, 40), bodyLayout.getHeight() });
        }
        // Advances past the card and 16 px of spacing.
        y += inner + 50;
    };

    for (const auto& block : chapter.blocks)
    {
        switch (block.kind)
        {
            case lead:
            {
                // The lead line is followed by a bar 8 px under it, at most 120 px wide.
                const int h = text (block.text, 26.0f, 0xffffffff, tw, true, 22, y);
                if (g != nullptr)
                {
                    g->setColour (juce::Colour (0x8c0a84ff));
                    g->fillRect (22, y + h + 8, std::min (tw, 120), 3);
                }
                y += h + 26;
                break;
            }
            case heading:
                // The heading is drawn 8 px below y; the 18 px added afterwards covers that offset
                // and the space after it.
                y += text (block.text, 19.0f, accent, tw, true, 22, y + 8) + 18;
                break;
            case paragraph:
                y += text (block.text, 16.0f, grey, tw, false, 22, y) + 14;
                break;
            case list:
            {
                // Each item gets a numbered badge centred 11 px below its top and text indented to
                // x 56.
                for (int k = 0; k < block.items.size(); ++k)
                {
                    if (g != nullptr)
                        drawNumberBadge (*g, { 34.0f, (float) (y + 11) }, k + 1, juce::Colour (0xd90a84ff), 11.0f);
                    y += text (block.items[k], 16.0f, grey, lw, false, 56, y) + 8;
                }
                y += 8;
                break;
            }
            case note:
                box (juce::String::fromUTF8 ("알아두기"), block.text, 0xff9f0a);
                break;
            case example:
                box (juce::String::fromUTF8 ("예시"), block.text, 0x30d158);
                break;
            case screenshot:
            {
                // Image width is capped at 1040 and the height keeps the shot's ratio, e.g. 836 px
                // at 1280x800 gives 523 px.
                const int iw = std::min (tw, 1040);
                const int ih = juce::roundToInt ((double) iw * shotHeight / shotWidth);
                const auto* entry = findEntry (block);
                const bool usable = entry != nullptr && entry->shot.image.isValid();
                if (g != nullptr)
                {
                    if (usable)
                    {
                        g->setOpacity (1.0f);   // images take the current colour's alpha
                        g->drawImage (entry->shot.image, juce::Rectangle<float> (22.0f, (float) y, (float) iw, (float) ih),
                                      juce::RectanglePlacement::stretchToFit);
                    }
                    else
                    {
                        g->setColour (juce::Colour (0xff2c2c2e));
                        g->fillRoundedRectangle (22.0f, (float) y, (float) iw, (float) ih, 12.0f);
                        g->setColour (juce::Colour (dim));
                        g->setFont (juce::Font (16.0f));
                        g->drawFittedText (juce::String::fromUTF8 ("화면 그림을 준비하지 못했습니다.\n사이드바에서 해당 메뉴를 직접 열어 확인하세요."),
                                           22, y, iw, ih, juce::Justification::centred, 2);
                    }
                    g->setColour (juce::Colour (0xff38383a));
                    g->drawRoundedRectangle (22.5f, (float) y + 0.5f, (float) std::max (iw - 1, 0), (float) std::max (ih - 1, 0), 12.0f, 1.0f);

                    if (usable)
                    {
                        // Scale from shot pixels to drawn pixels; button areas are stored in shot
                        // coordinates.
                        const float s = (float) iw / (float) shotWidth;
                        const juce::Rectangle<int> imageBounds (0, 0, shotWidth, shotHeight);
                        for (size_t k = 0; k < block.callouts.size(); ++k)
                        {
                            const auto found = entry->shot.areas.find (block.callouts[k].first);
                            if (found == entry->shot.areas.end())
                                continue;
                            const auto a = found->second;
                            // A button outside the picture (or of no size) gets no mark.
                            if (a.getWidth() <= 0 || a.getHeight() <= 0 || ! imageBounds.intersects (a))
                                continue;
                            // A button at shot x 100 with s 0.65 starts at 22 + 65 = 87 px on the
                            // page.
                            const float bx = 22.0f + (float) a.getX() * s, by = (float) y + (float) a.getY() * s;
                            g->setColour (juce::Colour (orange));
                            g->drawRoundedRectangle (bx - 2.0f, by - 2.0f, (float) a.getWidth() * s + 4.0f,
                                                     (float) a.getHeight() * s + 4.0f, 8.0f, 2.0f);
                            // The badge is centred on the outline's top-left corner.
                            drawNumberBadge (*g, { bx - 2.0f, by - 2.0f }, (int) k + 1, juce::Colour (orange), 13.0f);
                        }
                    }
                }
                // The legend lists every callout, also those without a mark, numbered as in the
                // picture.
                y += ih + 12;
                for (size_t k = 0; k < block.callouts.size(); ++k)
                {
                    if (g != nullptr)
                        drawNumberBadge (*g, { 34.0f, (float) (y + 11) }, (int) k + 1, juce::Colour (0xe6ff9f0a), 11.0f);
                    const auto line = "\"" + block.callouts[k].first + "\"  -  " + block.callouts[k].second;
                    y += text (line, 15.5f, grey, lw, false, 56, y) + 8;
                }
                y += 12;
                break;
            }
            case figure:
            {
                // The figure's height comes from its width; the caption adds height only when it
                // is not empty.
                const int fh = manualFigureHeight (block.figure, tw);
                if (g != nullptr)
                    drawManualFigure (*g, block.figure, 22, y, tw, fh);
                y += fh + 8;
                const auto caption = manualFigureCaption (block.figure);
                if (caption.isNotEmpty())
                    y += text (caption, 13.0f, dim, tw, false, 22, y);
                y += 18;
                break;
            }
            default:
                break;
        }
    }
    // 24 px bottom margin after the last block.
    return y + 24;
}
