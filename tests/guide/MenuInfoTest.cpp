/*
 * Checks the help cards that describe each sidebar screen: the table behind findMenuInfo, the text
 * format of every body, and how MenuInfoPanel lays out, scrolls and paints one card. The sidebar's
 * navigation table decides which screens need a card. Each body is checked twice: once line by
 * line as raw text, and once as ManualPanel::parseInfoBody splits it, against the sections and
 * step counts in bodyShapes. The panel tests call setInfo, then setBounds, then read the viewport
 * and body view back to compare them with what preferredHeight and bodyHeightForWidth predict.
 */
#include <gtest/gtest.h>

#include "app/PanelTable.h"
#include "app/SidebarComponent.h"
#include "guide/ManualPanel.h"
#include "guide/MenuInfo.h"
#include "guide/MenuInfoPanel.h"
#include "support/GuiTestHelpers.h"

namespace
{
// Decodes the literal as UTF-8, so non-ASCII text is not handed to the plain const char*
// constructor.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

// One expected parse result per card id; the format test asserts there is one entry per table row
// before looping.
struct BodyShape
{
    // Id passed to findMenuInfo.
    const char* id;
    std::vector<const char*> headings;   // in order, as the manual's parser finds them
    // One count per list block, so { 3, 4 } means two numbered lists, with three and four items.
    std::vector<int> steps;              // items of each numbered list, in order
};

// What each help text must say in the card's format: its section labels and step counts.
const BodyShape bodyShapes[] = {
    { "device",       { "개요", "측정법" }, { 4 } },
    { "channels",     { "개요", "측정법" }, { 3 } },
    { "xover",        { "개요", "측정법" }, { 4 } },
    { "reflevel",     { "개요", "측정법 - 출력 기준", "측정법 - 마이크 입력 기준" }, { 3, 4 } },
    { "levelmatch",   { "개요", "측정법" }, { 5 } },
    { "lr_level",     { "개요", "측정법", "Out: 이란" }, { 6 } },
    { "pinknoise",    { "개요", "측정법" }, { 4 } },
    { "sweep",        { "개요", "측정법", "극성 판정" }, { 4 } },
    { "scope",        { "개요", "측정법" }, { 3 } },
    { "soundmeter",   { "개요", "측정법" }, { 4 } },
    { "rta",          { "개요", "측정법" }, { 3 } },
    { "acoustics",    { "개요", "측정법", "옥타브 밴드별 잔향" }, { 3 } },
    { "waterfall",    { "개요", "측정법" }, { 4 } },
    { "target",       { "개요", "측정법" }, { 5 } },
    { "spl",          { "개요", "측정법" }, { 6 } },
    { "thd",          { "개요", "측정법" }, { 4 } },
    { "impedance",    { "개요", "측정법" }, { 4 } },
    { "delay_calc",   { "개요", "측정법" }, { 3 } },
    { "eq_recommend", { "개요", "측정법" }, { 5 } },
    { "liveeq",       { "개요", "측정법", "Auto EQ" }, { 7 } },
    { "distortion",   { "개요", "측정법", "판단 기준" }, { 5 } },
    { "xoveralign",   { "개요", "측정법", "그래프 읽는 법" }, { 5 } },
    { "session",      { "개요", "사용법" }, { 7 } },
    { "manual",       { "개요", "사용법" }, { 4 } },
};
}

// Walks the navigation table, skipping group headers and the "auto" entry, which has no card;
// every other screen needs a non-empty card and a panel header.
TEST (MenuInfo, EveryScreenOfTheSidebarHasItsCard)
{
    int screens = 0;
    for (const auto& item : SidebarComponent::navigationTable())
    {
        if (item.isHeader || item.id == "auto")
            continue;
        ++screens;
        SCOPED_TRACE (item.id);
        const auto* info = findMenuInfo (item.id);
        // ASSERT ends the test on a missing card, so the dereference below never sees null.
        ASSERT_NE (info, nullptr);
        EXPECT_TRUE (info->body.isNotEmpty());
        const auto* header = findPanelHeader (item.id);
        ASSERT_NE (header, nullptr);
        // The card names the screen as the header does, except the device screen's short title.
        EXPECT_EQ (info->title, item.id == "device" ? juce::String ("Device") : juce::String (header->title));
    }
    // Both counts are pinned: the first catches a screen added to the sidebar, the second a card
    // left in the table for no screen.
    EXPECT_EQ (screens, 24);
    EXPECT_EQ (menuInfoTable().size(), 24u);
}

// Ids match in full and case-sensitively; an empty id finds nothing.
TEST (MenuInfo, LookupIsExact)
{
    ASSERT_NE (findMenuInfo ("device"), nullptr);
    EXPECT_EQ (findMenuInfo ("device")->title, "Device");
    EXPECT_EQ (findMenuInfo ("Device"), nullptr);
    EXPECT_EQ (findMenuInfo ({}), nullptr);
    EXPECT_EQ (findMenuInfo ("auto"), nullptr);
    // Two calls return the same pointer, so findMenuInfo hands out entries of one persistent table
    // rather than fresh copies.
    EXPECT_EQ (findMenuInfo ("device"), findMenuInfo ("device")) << "one table, built once";
}

// The level screen's card says which way a difference points and what to enter for it: a figure
// read as the change to make would double the mismatch.
TEST (MenuInfo, TheLevelMatchCardSaysPlusIsLouderAndWhatToEnter)
{
    const auto* info = findMenuInfo ("levelmatch");
    ASSERT_NE (info, nullptr);
    const auto& body = info->body;
    EXPECT_TRUE (body.contains (juce::String::fromUTF8 ("'+'는 기준보다 크다는 뜻"))) << body;
    EXPECT_TRUE (body.contains (juce::String::fromUTF8 ("'+1.8'이면 기준보다 1.8 dB 크므로, 그 채널의 DSP 게인에 -1.8 dB를 넣습니다"))) << body;
    EXPECT_FALSE (body.contains (juce::String::fromUTF8 ("몇 dB 올리거나 내려야"))) << "a figure is not the change to make";
}

// Every body in the card's format: within its length band, line feeds only, the
// sections the manual turns into headings, steps numbered 1, 2, ... and one tip.
TEST (MenuInfo, EveryBodyParsesInTheCardFormat)
{
    // Ties bodyShapes to the table size, so a new card without an expected shape fails here.
    ASSERT_EQ (std::size (bodyShapes), menuInfoTable().size());
    for (const auto& shape : bodyShapes)
    {
        SCOPED_TRACE (shape.id);
        const auto* info = findMenuInfo (shape.id);
        ASSERT_NE (info, nullptr);
        const auto& body = info->body;

        // The band is in UTF-8 bytes, not characters, so each Hangul syllable counts as three
        // bytes.
        const auto bytes = body.getNumBytesAsUTF8();
        EXPECT_GE (bytes, 740u);
        EXPECT_LE (bytes, 2960u);
        EXPECT_FALSE (body.containsChar ('\r'));
        EXPECT_TRUE (body.startsWith (ko ("[개요]\n")));
        EXPECT_FALSE (body.contains ("\n\n\n")) << "sections are apart by one empty line";

        // Raw lines: steps count 1, 2, ... inside each how-to section; one tip line with its text.
        juce::StringArray lines;
        lines.addLines (body);
        int tips = 0, expectedStep = 1;
        for (const auto& line : lines)
        {
            // Any bracketed label opens a new section and restarts the step count, so two how-to
            // sections each number from 1.
            if (line.startsWith ("["))
                expectedStep = 1;
            if (line.startsWith (ko ("[팁]")))
            {
                ++tips;
                EXPECT_TRUE (line.startsWith (ko ("[팁] "))) << line;
                // The label and its space take four characters, so a length above six leaves at
                // least three characters of tip text.
                EXPECT_GT (line.length(), 6);
            }
            // Only a digit followed directly by ')' counts as a step line; the largest count in
            // bodyShapes is 7, so single digits suffice.
            if (line.length() >= 2 && juce::CharacterFunctions::isDigit (line[0]) && line[1] == ')')
            {
                // Compares the first three characters, so the space after the parenthesis is
                // required; the third step must begin "3) ".
                EXPECT_EQ (line.substring (0, 3), juce::String (expectedStep) + ") ") << line;
                ++expectedStep;
            }
        }
        EXPECT_EQ (tips, 1);

        // What the manual's parser makes of it.
        std::vector<juce::String> headings;
        std::vector<int> steps;
        int notes = 0;
        // Each block's kind must be heading, list, note or paragraph; any other kind fails the
        // final else.
        const auto blocks = ManualPanel::parseInfoBody (body);
        for (const auto& b : blocks)
        {
            if (b.kind == ManualPanel::heading)
                headings.push_back (b.text);
            else if (b.kind == ManualPanel::list)
                steps.push_back (b.items.size());
            else if (b.kind == ManualPanel::note)
                ++notes;
            else
                EXPECT_EQ (b.kind, ManualPanel::paragraph);
            // Checked on every block, so the parser must strip each bracketed label from the text
            // it keeps.
            EXPECT_FALSE (b.text.startsWith ("[")) << "labels never reach the text";
        }
        std::vector<juce::String> expectedHeadings;
        for (auto* h : shape.headings)
            expectedHeadings.push_back (ko (h));
        EXPECT_EQ (headings, expectedHeadings);
        EXPECT_EQ (steps, shape.steps);
        EXPECT_EQ (notes, 1) << "the tip becomes one note";
        // Guards the index read on the next line.
        ASSERT_GE (blocks.size(), 2u);
        EXPECT_EQ (blocks[1].kind, ManualPanel::paragraph) << "an overview paragraph follows its heading";
    }
}

//==============================================================================
TEST (MenuInfoPanel, ScrollsOnlyWhenTheTextIsTallerThanTheCard)
{
    const auto* info = findMenuInfo ("liveeq");
    ASSERT_NE (info, nullptr);
    MenuInfoPanel card;
    card.setVisible (true);   // as the shell shows it
    card.setInfo (info->title, info->body);
    const int width = 900;
    // At width 900 this is bodyHeightForWidth (868) plus 60 of fixed space around the body.
    const int fullHeight = card.preferredHeight (width);
    EXPECT_EQ (fullHeight, card.bodyHeightForWidth (width - 32) + 60);

    card.setBounds (0, 0, width, fullHeight);
    EXPECT_FALSE (card.needsScrolling());
    // Inset 16 on each side and 46 from the top; of the 60 reserved, 14 is left below the
    // viewport.
    EXPECT_EQ (card.getViewport().getBounds(), juce::Rectangle<int> (16, 46, width - 32, fullHeight - 60));
    EXPECT_EQ (card.getBodyView().getWidth(), width - 32);
    // A card that fits lets the click through to the screen below.
    EXPECT_EQ (card.getComponentAt (card.getViewport().getBounds().getCentre()), nullptr);

    // At height 200 the viewport is only 140 tall, shorter than this body, so it must scroll.
    card.setBounds (0, 0, width, 200);
    EXPECT_TRUE (card.needsScrolling());
    EXPECT_EQ (card.getBodyView().getWidth(), width - 32 - 10) << "room for the scrollbar";
    // Height is measured at the narrowed width of 858, since wrapping at a narrower width can make
    // the body taller.
    EXPECT_EQ (card.getBodyView().getHeight(), card.bodyHeightForWidth (width - 42));
    // Unlike the fitting card above, a scrolling card keeps mouse events inside its viewport.
    EXPECT_NE (card.getComponentAt (card.getViewport().getBounds().getCentre()), nullptr);
    EXPECT_EQ (card.getComponentAt (8, 8), nullptr) << "the card's own edge never takes the mouse";
}

TEST (MenuInfoPanel, TinyCardsAndNewTextsFromTheTop)
{
    MenuInfoPanel card;
    const auto* info = findMenuInfo ("session");
    ASSERT_NE (info, nullptr);
    card.setInfo (info->title, info->body);

    // A width of 20 is smaller than the 32 of side insets, so the viewport width clamps to 0,
    // while the body view keeps a width of 40.
    card.setBounds (0, 0, 20, 300);
    EXPECT_EQ (card.getViewport().getWidth(), 0);
    EXPECT_EQ (card.getBodyView().getWidth(), 40);

    // A height of 40 is below the 60 reserved, so the viewport height clamps to 0 and the body
    // counts as needing to scroll.
    card.setBounds (0, 0, 600, 40);
    EXPECT_EQ (card.getViewport().getHeight(), 0);
    EXPECT_TRUE (card.needsScrolling());
    EXPECT_EQ (card.getBodyView().getWidth(), 600 - 32 - 10);

    card.setBounds (0, 0, 600, 240);
    card.getViewport().setViewPosition (0, 200);
    // Proves the scroll really moved; otherwise the reset check below would prove nothing.
    ASSERT_GT (card.getViewport().getViewPositionY(), 0);
    // New text must show from the top, even when the body is unchanged.
    card.setInfo ("Other", info->body);
    EXPECT_EQ (card.getViewport().getViewPositionY(), 0);
    EXPECT_EQ (card.getTitle(), "Other");

    // An empty body measures 0, leaving only the 60 reserved.
    card.setInfo ("nothing", {});
    EXPECT_EQ (card.bodyHeightForWidth (500), 0);
    EXPECT_EQ (card.preferredHeight (600), 60);
}

TEST (MenuInfoPanel, PaintsTheTitleOnTheCard)
{
    MenuInfoPanel card;
    card.setInfo ("Device", findMenuInfo ("device")->body);
    card.setBounds (0, 0, 700, card.preferredHeight (700));
    const auto image = velq::test::render (card);
    const auto cardColour = velq::test::blendOver (juce::Colours::black, juce::Colour (0xf51c1c1e));
    // Samples the horizontal centre 6 px above the bottom edge, below the text, where only the
    // card fill shows.
    EXPECT_TRUE (velq::test::near (image.getPixelAt (350, card.getHeight() - 6), cardColour));

    // Title text in the accent blue somewhere in its row; body text grey below it.
    auto countNear = [&] (juce::Rectangle<int> area, juce::Colour c)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += velq::test::near (image.getPixelAt (x, y), c, 40) ? 1 : 0;
        return n;
    };
    // More than 20 matches shows text was drawn in that colour, without depending on the font's
    // exact glyph shapes.
    EXPECT_GT (countNear ({ 16, 12, 200, 28 }, juce::Colour (0xff0a84ff)), 20);
    EXPECT_GT (countNear ({ 16, 50, 600, 60 }, juce::Colour (0xff9a9aa2)), 20);
}
