/*
 * Checks the manual that ManualPanel::buildDocument assembles: seven fixed chapters, one chapter
 * for each id in chapterPanelIds, and a closing troubleshooting chapter. Each screen chapter is
 * checked against its MenuInfo card: a lead with the menu title, a screenshot carrying
 * calloutsFor's callouts, the card body split into blocks, and an example block only where
 * exampleFor returns text. Parser cases feed bodies straight to parseInfoBody and compare block
 * kinds and texts. The last test reads the AUTO chapter's text for the guide's button names.
 */
#include <gtest/gtest.h>

#include "guide/ManualPanel.h"
#include "guide/MenuInfo.h"

namespace
{
// The source literals hold UTF-8 bytes, so fromUTF8 decodes them and they compare equal to the
// titles the manual builds.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

using Kind = ManualPanel::BlockKind;

// Reduces a chapter to its block kinds so that its whole shape is compared in one EXPECT_EQ.
std::vector<int> kindsOf (const std::vector<ManualPanel::Block>& blocks)
{
    std::vector<int> kinds;
    for (const auto& b : blocks)
        kinds.push_back (b.kind);
    return kinds;
}

// Matches the screenshot's panel and also the title after the "N. " prefix, so a fixed chapter
// that pictures the same screen is passed over. panelId must have a MenuInfo entry, because the
// lookup's result is dereferenced without a check. Returns nullptr when no chapter matches.
const ManualPanel::Chapter* chapterOf (const std::vector<ManualPanel::Chapter>& doc, const juce::String& panelId)
{
    for (const auto& c : doc)
        for (const auto& b : c.blocks)
            if (b.kind == Kind::screenshot && b.panelId == panelId && c.title.fromFirstOccurrenceOf (". ", false, false) == findMenuInfo (panelId)->title)
                return &c;
    return nullptr;
}
}

TEST (ManualDocument, HasSevenFixedChaptersOnePerScreenAndTroubleshooting)
{
    const auto doc = ManualPanel::buildDocument();
    // 31 = 7 fixed chapters + 23 screen chapters + 1 troubleshooting chapter.
    ASSERT_EQ (doc.size(), 31u);

    const char* fixed[] = { "1. 시작하기", "2. AUTO 모드로 따라 하기", "3. 마이크 설치", "4. 레벨 기준 잡기",
                            "5. 그래프 읽는 법", "6. 크로스오버 이해", "7. 타임 얼라인먼트" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (doc[(size_t) i].title, ko (fixed[i]));

    const auto& ids = ManualPanel::chapterPanelIds();
    ASSERT_EQ (ids.size(), 23);
    EXPECT_FALSE (ids.contains ("manual"));
    // Screen id i sits at index 7 + i and is numbered 8 + i. For example, ids[0] ("device")
    // becomes doc[7], titled "8. Device".
    for (int i = 0; i < ids.size(); ++i)
    {
        const auto& chapter = doc[(size_t) (7 + i)];
        SCOPED_TRACE (ids[i]);
        EXPECT_EQ (chapter.title, juce::String (8 + i) + ". " + findMenuInfo (ids[i])->title);
        ASSERT_GE (chapter.blocks.size(), 2u);
        EXPECT_EQ (chapter.blocks[0].kind, Kind::lead);
        EXPECT_EQ (chapter.blocks[0].text, findMenuInfo (ids[i])->title);
        EXPECT_EQ (chapter.blocks[1].kind, Kind::screenshot);
        EXPECT_EQ (chapter.blocks[1].panelId, ids[i]);
        EXPECT_EQ (chapter.blocks[1].callouts, ManualPanel::calloutsFor (ids[i]));
        const bool hasExample = ManualPanel::exampleFor (ids[i]).isNotEmpty();
        // An example block closes the chapter exactly when exampleFor has text, no more and no
        // less.
        EXPECT_EQ (chapter.blocks.back().kind == Kind::example, hasExample);
    }
    EXPECT_EQ (doc[7].title, "8. Device");
    EXPECT_EQ (doc[15].title, "16. Time Alignment");
    EXPECT_EQ (doc[29].title, "30. Save & Report");
    EXPECT_EQ (doc[30].title, ko ("31. 문제 해결"));

    // The fixed chapters carry the figures 0 to 6, each once, and one picture (the reference levels).
    std::vector<int> figures;
    int shots = 0;
    for (int i = 0; i < 7; ++i)
        for (const auto& b : doc[(size_t) i].blocks)
        {
            if (b.kind == Kind::figure)
                figures.push_back (b.figure);
            shots += b.kind == Kind::screenshot ? 1 : 0;
        }
    // Each figure index appears once, in order.
    EXPECT_EQ (figures, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (shots, 1);
}

TEST (ManualDocument, ScreenChaptersFollowTheHelpCards)
{
    const auto doc = ManualPanel::buildDocument();

    const auto* device = chapterOf (doc, "device");
    ASSERT_NE (device, nullptr);
    // The device card's body yields two labelled sections, a tip as a note, and then the example.
    EXPECT_EQ (kindsOf (device->blocks), (std::vector<int> { Kind::lead, Kind::screenshot, Kind::heading, Kind::paragraph,
                                                              Kind::heading, Kind::list, Kind::note, Kind::example }));
    EXPECT_EQ (device->blocks[1].callouts.size(), 2u);
    EXPECT_EQ (device->blocks[2].text, ko ("개요"));
    EXPECT_EQ (device->blocks[4].text, ko ("측정법"));
    EXPECT_EQ (device->blocks[5].items.size(), 4);
    // The tip label is stripped from the note, but the remaining text still appears verbatim in
    // the card body.
    EXPECT_FALSE (device->blocks[6].text.contains (ko ("[팁]")));
    EXPECT_TRUE (findMenuInfo ("device")->body.contains (device->blocks[6].text));

    const auto* lr = chapterOf (doc, "lr_level");
    ASSERT_NE (lr, nullptr);
    bool sawOut = false;
    // The i + 1 bound guarantees that a block follows each heading that is checked.
    for (size_t i = 0; i + 1 < lr->blocks.size(); ++i)
        if (lr->blocks[i].kind == Kind::heading && lr->blocks[i].text == ko ("Out: 이란"))
        {
            sawOut = true;
            EXPECT_EQ (lr->blocks[i + 1].kind, Kind::paragraph);
            EXPECT_TRUE (lr->blocks[i + 1].text.startsWith ("'Out:'"));
        }
    EXPECT_TRUE (sawOut);
    // lr_level has neither an example nor callouts, so its chapter ends on body text and its
    // screenshot is unmarked.
    EXPECT_NE (lr->blocks.back().kind, Kind::example);
    EXPECT_TRUE (lr->blocks[1].callouts.empty());

    const auto* sweep = chapterOf (doc, "sweep");
    ASSERT_NE (sweep, nullptr);
    const auto kinds = kindsOf (sweep->blocks);
    // ... list, tip note, polarity heading and paragraph, example.
    const std::vector<int> tail { Kind::list, Kind::note, Kind::heading, Kind::paragraph, Kind::example };
    ASSERT_GE (kinds.size(), tail.size());
    // Compares the last five kinds by aligning them with the vector's end; the ASSERT_GE above
    // keeps end() - 5 from passing begin().
    EXPECT_TRUE (std::equal (tail.begin(), tail.end(), kinds.end() - (long) tail.size()));
    // size() - 3 is the heading in the five-block tail.
    EXPECT_EQ (sweep->blocks[sweep->blocks.size() - 3].text, ko ("극성 판정"));
}

TEST (ManualDocument, ParserCases)
{
    struct Case
    {
        const char* what;
        const char* body;
        std::vector<int> kinds;
        std::vector<const char*> texts;   // text of each block (items joined by "|" for lists)
    };
    // Each case traces one parser rule. "12)" stays a paragraph, so a step needs a single digit.
    // "\r\r" leaves an empty line that splits paragraphs, as "\n\n" would. Under a tip, a blank
    // line starts a new note, and even a step line stays a note.
    const Case cases[] = {
        { "a tip stays in force to the next label", "[팁] A\nB\n\n1) C",
          { Kind::note, Kind::note }, { "A\nB", "1) C" } },
        { "steps, then a plain line", "1) one\n2) two\nplain",
          { Kind::list, Kind::paragraph }, { "one|two", "plain" } },
        { "two digits are no step", "12) twelve\n1) x",
          { Kind::paragraph, Kind::list }, { "12) twelve", "x" } },
        { "label with its text on the line", "[Out: 이란] text after\nmore",
          { Kind::heading, Kind::paragraph }, { "Out: 이란", "text after\nmore" } },
        { "label without a closing bracket", "[open label\nx",
          { Kind::heading, Kind::paragraph }, { "open label", "x" } },
        { "carriage returns end lines too", "[개요]\r\nline one\r\rline two",
          { Kind::heading, Kind::paragraph, Kind::paragraph }, { "개요", "line one", "line two" } },
        { "bullets stay in one paragraph", "[판단 기준]\n· a\n· b",
          { Kind::heading, Kind::paragraph }, { "판단 기준", "· a\n· b" } },
        { "label only", "[개요]", { Kind::heading }, { "개요" } },
        { "empty", "", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto blocks = ManualPanel::parseInfoBody (ko (c.body));
        EXPECT_EQ (kindsOf (blocks), c.kinds);
        ASSERT_EQ (blocks.size(), c.texts.size());
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // List blocks keep their text in items, so these are joined with "|" to compare
            // against one string.
            const auto text = blocks[i].kind == Kind::list ? blocks[i].items.joinIntoString ("|") : blocks[i].text;
            EXPECT_EQ (text, ko (c.texts[i]));
        }
    }
}

TEST (ManualDocument, ExamplesAndCalloutsByExactId)
{
    EXPECT_TRUE (ManualPanel::exampleFor ("lr_level").isEmpty());
    EXPECT_TRUE (ManualPanel::exampleFor ("manual").isEmpty());
    // An empty id, an id with no example and the manual's own id all return empty text.
    EXPECT_TRUE (ManualPanel::exampleFor ({}).isEmpty());
    juce::StringArray lines;
    // addLines splits on line breaks, so the device example is exactly two lines.
    lines.addLines (ManualPanel::exampleFor ("device"));
    EXPECT_EQ (lines.size(), 2);

    EXPECT_TRUE (ManualPanel::calloutsFor ("lr_level").empty());
    // Ids match case-sensitively: "Session" gets nothing, while "session" gets five callouts.
    EXPECT_TRUE (ManualPanel::calloutsFor ("Session").empty());
    const auto session = ManualPanel::calloutsFor ("session");
    ASSERT_EQ (session.size(), 5u);
    const char* labels[] = { "리포트 미리보기", "PDF로 저장...", "세션 저장...", "세션 불러오기...", "HTML 리포트 만들기..." };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (session[i].first, ko (labels[i]));

    int withExample = 0, withCallouts = 0;
    for (const auto& id : ManualPanel::chapterPanelIds())
    {
        withExample += ManualPanel::exampleFor (id).isNotEmpty() ? 1 : 0;
        withCallouts += ManualPanel::calloutsFor (id).empty() ? 0 : 1;
    }
    // Of the 23 screen ids, 10 have examples and 22 have callouts.
    EXPECT_EQ (withExample, 10);
    EXPECT_EQ (withCallouts, 22);
}

// The AUTO chapter says what the guide's buttons do: a failed required step sends the installer
// back to its screen but can still be left for later; nothing holds the flow.
TEST (ManualDocument, AutoChapterDescribesTheGuideButtonsAsTheyWork)
{
    const auto doc = ManualPanel::buildDocument();
    juce::String text;
    // doc[1] is the AUTO chapter. Its block texts are joined with newlines so that one search
    // covers the whole chapter.
    for (const auto& b : doc[1].blocks)
        text << b.text << "\n";
    for (const auto* button : { "이 화면으로 이동", "나중에 (필수 단계)", "건너뛰기", "전체 단계" })
        EXPECT_TRUE (text.contains (ko (button))) << button;
    // The streamed message states the rule that this absence checks.
    EXPECT_FALSE (text.contains (ko ("넘어가지 않습니다"))) << "no step blocks the way on";
    EXPECT_FALSE (text.contains (ko ("멈춥니다")));
}
