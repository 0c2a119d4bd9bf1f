#pragma once

#include "app/PanelShot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

/** The "manual" screen: a table of contents on the left and, on the right, the
    chosen chapter of the user manual, block by block. Screenshot blocks show a
    live rendering of another screen (through shotProvider, which the shell
    installs) with numbered badges on the buttons the chapter's callouts name. */
class ManualPanel : public juce::Component
{
public:
    using PanelShot = ::PanelShot;

    enum BlockKind
    {
        lead = 0,
        heading = 1,
        paragraph = 2,
        list = 3,
        note = 4,
        example = 5,
        screenshot = 6,
        figure = 7
    };

    /** A (button text, description) pair: a numbered callout of a screenshot. */
    using Callout = std::pair<juce::String, juce::String>;

    /** One block of a chapter; fields a kind does not use stay empty (0 for the figure). */
    struct Block
    {
        int kind = paragraph;
        juce::String text;
        juce::StringArray items;
        juce::String panelId;
        std::vector<Callout> callouts;
        int figure = 0;
    };

    struct Chapter
    {
        juce::String title;
        std::vector<Block> blocks;
    };

    /** The screens that get a chapter, in sidebar order (the manual itself has none). */
    static const juce::StringArray& chapterPanelIds();

    /** The manual is rendered from screenshots of this size (pixels). */
    static constexpr int shotWidth = 1230, shotHeight = 780;

    //==============================================================================
    ManualPanel();
    ~ManualPanel() override;

    /** Installed by the shell: the screen of a panel id rendered at width x height,
        with the bounds of the buttons carrying the given labels. May be empty. */
    std::function<PanelShot (const juce::String&, int, int, const juce::StringArray&)> shotProvider;

    /** Shows chapter index (ignored when out of range). */
    void selectChapter (int index);

    /** Lays the current chapter out at width A; paints it when g is given.
        Returns the page height in pixels. */
    int paintBlocks (juce::Graphics* g, int width);

    /** Every later showing of a screen is taken afresh: called when the manual is
        shown again, since the screens may have changed meanwhile. */
    void markShotsStale();

    //==============================================================================
    static Block makeLead (const juce::String& text);
    static Block makeHeading (const juce::String& text);
    static Block makeParagraph (const juce::String& text);
    static Block makeNote (const juce::String& text);
    static Block makeExample (const juce::String& text);
    static Block makeList (const juce::StringArray& items);
    static Block makeFigure (int type);
    static Block makeScreenshot (const juce::String& panelId, std::vector<Callout> callouts);

    /** The blocks a help-card body (see MenuInfo) stands for, in order. */
    static std::vector<Block> parseInfoBody (const juce::String& body);

    /** The example box of a screen's chapter; empty when it has none. */
    static juce::String exampleFor (const juce::String& panelId);
    /** The numbered callouts of a screen's picture; empty when it has none. */
    static std::vector<Callout> calloutsFor (const juce::String& panelId);

    /** The whole document: the fixed chapters, one per screen, troubleshooting. */
    static std::vector<Chapter> buildDocument();

    //==============================================================================
    const std::vector<Chapter>& getChapters() const noexcept { return chapters; }
    int getCurrentChapter() const noexcept { return currentChapter; }
    juce::TextButton* getTocButton (int index) const { return tocButtons[index]; }
    juce::Viewport& getContentViewport() noexcept { return contentViewport; }
    juce::Component& getContent() noexcept { return content; }
    /** The cached picture of a screen at the manual's size, or null. */
    const PanelShot* findShot (const juce::String& panelId) const;
    /** Callout labels of the current chapter's pictures that named no button when taken
        (drawn without a mark; also written to the log). */
    const juce::StringArray& getMissingCallouts() const noexcept { return missingCallouts; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    struct Content : public juce::Component
    {
        explicit Content (ManualPanel& o) : owner (&o) {}
        void paint (juce::Graphics& g) override { owner->paintBlocks (&g, getWidth()); }
        ManualPanel* owner;
    };

    /** A cached picture: keyed by panel id, size and the labels asked for, so a
        picture is never reused at another size or without a label's area. */
    struct ShotEntry
    {
        PanelShot shot;
        bool stale = false;
    };
    static juce::String shotKey (const juce::String& panelId, int width, int height, const juce::StringArray& labels);
    const ShotEntry* findEntry (const Block& block) const;

    void prepareShots (const Chapter& chapter);
    void layoutContent();
    static juce::TextLayout makeTextLayout (const juce::String& text, float height, juce::Colour colour, int width, bool bold);
    static void drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour, float radius);

    std::vector<Chapter> chapters;
    int currentChapter = 0;
    bool shotsPrepared = false;
    std::map<juce::String, ShotEntry> shotCache;
    juce::StringArray missingCallouts;
    juce::OwnedArray<juce::TextButton> tocButtons;
    juce::Component tocContent;
    juce::Viewport tocViewport, contentViewport;
    Content content { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
};
