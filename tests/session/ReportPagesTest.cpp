/*
 * Exercises the report renderer: page size and count for chart lists, where chart images land two
 * to a page, the summary page's texts, how long tables and notes continue onto further pages,
 * wrapping of text wider than a line, and the PDF writer, checked with the external qpdf and
 * pdftotext tools. Tests inspect both the rendered images, by sampling pixel colours with shareOf,
 * and the per-page text records that renderPages fills, flattened by joined. slotArea recomputes a
 * chart's position from the shared PageGeometry, so the pixel checks follow the layout.
 */
#include <gtest/gtest.h>

#include "session/ReportPages.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

using velq::test::filled;
using velq::test::utf8;

namespace
{

/** All texts recorded on a page, one a line. */
juce::String joined (const Session::PageTexts& texts)
{
    // Texts keep their recorded order, so expectations on a joined page check both presence and
    // sequence.
    juce::StringArray lines;
    for (const auto& t : texts)
        lines.add (t.text);
    return lines.joinIntoString ("\n");
}

/** The share of the area's pixels (every second one each way) that carry this colour. */
double shareOf (const juce::Image& page, juce::Colour colour, juce::Rectangle<int> area)
{
    // Counts pixels within 12 levels of the colour on each channel, so slight blending still
    // matches. Alpha is ignored, and only every second pixel each way is sampled.
    int n = 0, all = 0;
    const juce::Image::BitmapData data (page, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            ++all;
            const auto c = data.getPixelColour (x, y);
            if (std::abs (c.getRed() - colour.getRed()) < 12 && std::abs (c.getGreen() - colour.getGreen()) < 12
                && std::abs (c.getBlue() - colour.getBlue()) < 12)
                ++n;
        }
    // An empty area gives 0 instead of dividing by zero.
    return all == 0 ? 0.0 : (double) n / all;
}

TimeAlignmentRecord channel (int i, float delayMs)
{
    TimeAlignmentRecord c;
    c.id = "ch" + juce::String (i).paddedLeft ('0', 2);
    // The label is one-based while the id is zero-based, so channel (0, ...) is shown as number 1
    // in the report.
    c.name = utf8 ("채널 ") + juce::String (i + 1);
    c.delayMs = delayMs;
    // SNR rises 1 dB per index, giving the 40.0 dB and 41.0 dB cells expected below.
    c.snrDb = 40.0f + (float) i;
    return c;
}

// One geometry and one report time are shared, so every page is laid out and stamped the same way.
const Session::PageGeometry geometry;
const auto madeAt = velq::test::reportTime();
// Where a 1230 x 700 image lies in a slot of a chart page, in pixels: under its
// 20 pt title, the content's width wide.
juce::Rectangle<int> slotArea (int slot)
{
    const auto& c = geometry.content;
    // The content height less 30 pt is split into two equal slots. Each image starts 20 pt below
    // its slot's top, and its height follows from the content width at the 1230:700 aspect.
    const float height = (c.getHeight() - geometry.pt (30.0f)) / 2.0f;
    // Shrinking by 4 pixels keeps edge blending out of the colour checks.
    return juce::Rectangle<float> (c.getX(), c.getY() + (float) slot * height + geometry.pt (20.0f), c.getWidth(),
                                   c.getWidth() * 700.0f / 1230.0f)
        .reduced (4.0f).toNearestInt();
}
} // namespace

//==============================================================================
TEST (ReportPagesTest, PageSizeAndCountForChartLists)
{
    struct Case { int charts; int pages; };
    // No charts still gives the summary page, and each further pair of charts adds a page: 1 or 2
    // charts give 2 pages, 3 give 3, and 5 give 4.
    for (const auto c : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 2 }, Case { 3, 3 }, Case { 5, 4 } })
    {
        Session::ChartList charts;
        for (int i = 0; i < c.charts; ++i)
            charts.push_back ({ "Chart " + juce::String (i), filled (1230, 700, juce::Colours::red) });
        std::vector<Session::PageTexts> texts;
        // The last argument receives one PageTexts per page, matching the images one to one.
        const auto pages = Session::renderPages ({}, charts, madeAt, &texts);
        ASSERT_EQ ((int) pages.size(), c.pages) << c.charts;
        ASSERT_EQ (texts.size(), pages.size());
        // reportPageCount must give the same count from the same inputs.
        EXPECT_EQ (Session::reportPageCount ({}, charts, madeAt), c.pages);
        for (size_t p = 0; p < pages.size(); ++p)
        {
            EXPECT_EQ (pages[p].getWidth(), 1240);
            EXPECT_EQ (pages[p].getHeight(), 1755);
            EXPECT_EQ (pages[p].getFormat(), juce::Image::RGB);
            // Each page's recorded texts end with the footer: a fixed label, then "page / total".
            EXPECT_TRUE (joined (texts[p]).endsWith ("Velq - Tessvane\n" + juce::String (p + 1) + " / " + juce::String (c.pages)))
                << joined (texts[p]);
        }
    }
}

TEST (ReportPagesTest, EveryChartPageHoldsTwoChartsAndAnOddLastOneKeepsItsLowerSlotEmpty)
{
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                     juce::Colours::orange, juce::Colours::purple };
    Session::ChartList charts;
    for (int i = 0; i < 5; ++i)
        charts.push_back ({ "Chart " + juce::String (i), filled (1230, 700, colours[i]) });
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages ({}, charts, madeAt, &texts);
    ASSERT_EQ (pages.size(), 4u);

    for (int i = 0; i < 5; ++i)
    {
        // Page 0 is the summary, so chart i sits on page 1 + i / 2 in slot i % 2. For example,
        // chart 3 is in the lower slot of page 2.
        const auto& page = pages[(size_t) (1 + i / 2)];
        const auto area = slotArea (i % 2);
        // A 1230 x 700 snapshot fills the content width: about 596 pt high, inside the slot.
        EXPECT_GT (shareOf (page, colours[i], area), 0.9) << i;
        EXPECT_TRUE (joined (texts[(size_t) (1 + i / 2)]).contains ("Chart " + juce::String (i)));
    }
    // Five charts leave the last page's lower slot entirely white.
    EXPECT_EQ (shareOf (pages[3], juce::Colours::white, slotArea (1)), 1.0);

    // A tall image keeps its aspect, centred, with white on both sides.
    const auto tall = Session::renderPage ({}, { { "Tall", filled (300, 600, juce::Colours::red) } }, 1, madeAt);
    const auto area = slotArea (0);
    // Scaled to fit the slot, a 300 x 600 image is narrower than the content, so a centred
    // 100-pixel strip is all red.
    EXPECT_EQ (shareOf (tall, juce::Colours::red, area.withSizeKeepingCentre (100, area.getHeight() - 20)), 1.0);
    auto left = area;
    // The slot's leftmost 300 pixels lie outside the centred image and stay white.
    EXPECT_EQ (shareOf (tall, juce::Colours::white, left.removeFromLeft (300)), 1.0);
}

TEST (ReportPagesTest, SummaryShowsTitleJobLineTableAndPolarity)
{
    Session::Data d;
    d.title = utf8 ("그랜저 \"튜닝\"");
    d.vehicle = "Grandeur IG";
    d.engineer = utf8 ("김민준");
    d.createdAt = "2024-05-01T14:03:22.123+09:00";
    d.app = "0.3.0";
    d.micCalFile = "mic.txt";
    // The latest channel is at 3.5 ms. Channel 1 at 1.00 ms needs +2.50 ms, channels 2 and 3 at
    // 3.50 ms are the base, and 3.494 ms prints as 3.49 ms needing +0.01 ms.
    d.channels = { channel (0, 1.0f), channel (1, 3.5f), channel (2, 3.496f), channel (3, 3.494f) };
    d.channels[1].polarityPositive = false;
    d.channels[2].polarityCertain = false;

    Session::PageTexts texts;
    Session::renderPage (d, {}, 0, madeAt, &texts);
    const auto all = joined (texts);
    // The title comes first, then a job line joining vehicle, engineer, the creation timestamp cut
    // to date and minute, and the app version.
    EXPECT_TRUE (all.startsWith (d.title + "\nGrandeur IG" + utf8 ("   ·   측정자 김민준   ·   2024-05-01 14:03   ·   Velq 0.3.0\n")))
        << all;
    EXPECT_TRUE (all.contains (utf8 ("보정 파일\nmic.txt\n")));
    EXPECT_TRUE (all.contains (utf8 ("채널 1\n1.00 ms\n+2.50 ms\n40.0 dB\n정상\n")));
    // An inverted channel's cell gives the action that goes with its delay.
    EXPECT_TRUE (all.contains (utf8 ("채널 2\n3.50 ms\n기준 (0)\n41.0 dB\n역상 → 배선 바로잡기\n"))) << all;
    EXPECT_TRUE (all.contains (utf8 ("채널 3\n3.50 ms\n기준 (0)\n42.0 dB\n판정 불가\n")));
    EXPECT_TRUE (all.contains (utf8 ("채널 4\n3.49 ms\n+0.01 ms\n")));
    // With no notes, the notes section's heading is absent.
    EXPECT_FALSE (all.contains (utf8 ("메모")));

    // A value that is not a complete timestamp of the full form is shown as given.
    EXPECT_EQ (Session::formatReportDate ("2024-05-01", madeAt), "2024-05-01");
    EXPECT_EQ (Session::formatReportDate ("24-05-01T14:03", madeAt), "24-05-01T14:03");
    EXPECT_EQ (Session::formatReportDate ("2024-05-01T14:0", madeAt), "2024-05-01T14:0");
    // A live record shows when its report was made, to the minute.
    EXPECT_EQ (Session::formatReportDate ("", madeAt), "2026-12-13 11:41");
}

TEST (ReportPagesTest, NineteenChannelsAndLongNotesContinueOnFurtherPagesWithNothingDropped)
{
    Session::Data d = velq::test::filledRecord();
    d.channels.clear();
    for (int i = 0; i < 19; ++i)
        d.channels.push_back (channel (i, 0.5f * (float) i));
    juce::String notes;
    // Lines are added until the notes pass 9000 characters, enough to push the summary past one
    // page.
    for (int line = 1; notes.length() < 9000; ++line)
        notes << utf8 ("메모 줄 ") << line << " - " << utf8 ("스피커 배선과 게인 구조를 확인했습니다.\n");
    d.notes = notes;

    const int summaryPages = Session::summaryPageCount (d, madeAt);
    EXPECT_GE (summaryPages, 2);
    const Session::ChartList charts { { "Time Alignment", filled (1230, 700, juce::Colours::red) } };
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (d, charts, madeAt, &texts);
    // Exactly one chart page follows the summary pages.
    ASSERT_EQ ((int) pages.size(), summaryPages + 1);

    juce::String summary;
    for (int p = 0; p < summaryPages; ++p)
    {
        summary << joined (texts[(size_t) p]) << "\n";
        EXPECT_TRUE (joined (texts[(size_t) p]).endsWith (juce::String (p + 1) + " / " + juce::String (pages.size())));
        // Nothing is drawn in the footer's band except the footer.
        for (const auto& t : texts[(size_t) p])
        {
            // Footer texts are recognised by their label or by the " / " of the page number. Every
            // other text must sit above the content's bottom edge.
            if (! t.text.startsWith ("Velq - ") && ! t.text.contains (" / "))
            {
                EXPECT_LT (t.baseline.y, geometry.content.getBottom()) << t.text;
            }
        }
    }
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE (summary.contains (d.channels[(size_t) i].name + "\n")) << i;
    EXPECT_TRUE (summary.contains (utf8 ("측정 채널\nOut: 3")));
    EXPECT_TRUE (summary.contains (utf8 ("메모 (계속)")));
    // Every line of the notes is on some page, in order.
    int from = 0;
    // Each line is searched for after the end of the previous match, so the lines must appear in
    // their original order across page breaks.
    for (const auto& line : juce::StringArray::fromLines (notes.trimEnd()))
    {
        const int at = summary.indexOf (from, line);
        ASSERT_GE (at, 0) << line;
        from = at + line.length();
    }
    EXPECT_TRUE (joined (texts.back()).contains ("Time Alignment"));

    // The page beyond the last is the last; before the first is the first.
    Session::PageTexts last, first;
    // Out-of-range page indices clamp to the nearest page.
    Session::renderPage (d, charts, 99, madeAt, &last);
    Session::renderPage (d, charts, -1, madeAt, &first);
    EXPECT_EQ (joined (last), joined (texts.back()));
    EXPECT_EQ (joined (first), joined (texts.front()));
}

TEST (ReportPagesTest, OverlongTableContinuesUnderItsHeadingOnTheNextPage)
{
    Session::Data d;
    // Sixty channels overflow the first page's table. The rest continue on page two under the
    // heading marked as continued, with the column headers repeated.
    for (int i = 0; i < 60; ++i)
        d.channels.push_back (channel (i, 1.0f));
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (d, {}, madeAt, &texts);
    ASSERT_EQ (pages.size(), 2u);
    const auto second = joined (texts[1]);
    EXPECT_TRUE (second.startsWith (utf8 ("채널별 측정 결과 (계속)\n채널\n도달 시간\n추가할 지연\nSNR\n극성\n"))) << second;
    EXPECT_TRUE (second.contains (utf8 ("채널 60\n")));
    EXPECT_TRUE (second.contains (utf8 ("‘추가할 지연’")));
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE ((joined (texts[0]) + "\n" + second).contains (utf8 ("채널 ") + juce::String (i + 1) + "\n")) << i;
}

TEST (ReportPagesTest, PdfWithTextLayerPassesQpdfAndPdftotextFindsTheTexts)
{
    TempFolder temp;
    Session::Data d;
    d.title = utf8 ("보고서 Title \"A\"");
    d.channels = { channel (0, 1.25f), channel (1, 2.75f) };
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (d, { { "Time Alignment", filled (1230, 700, juce::Colours::red) } }, madeAt, &texts);
    const auto file = temp.file ("report.pdf");
    juce::String error;
    // The text records give the PDF a text layer that pdftotext can read back.
    ASSERT_TRUE (Session::writePdf (pages, file, error, 0.92f, texts)) << error;

    // An exit code of 0 from qpdf's check means it found no structural errors.
    const auto check = velq::test::runTool ({ "qpdf", "--check", file.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    const auto text = velq::test::runTool ({ "pdftotext", "-layout", file.getFullPathName(), "-" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    // +1.50 ms is the gap between the two channels' delays of 1.25 and 2.75 ms.
    for (const auto& expected : { d.title, utf8 ("채널 1"), utf8 ("채널 2"), juce::String ("1.25 ms"), juce::String ("+1.50 ms"),
                                  juce::String ("Time Alignment"), juce::String ("2 / 2") })
        EXPECT_TRUE (text.output.contains (expected)) << expected << "\n" << text.output;
}

TEST (ReportPagesTest, NothingTypedIsLostOffThePageLongWordsAndTheJobLineWrap)
{
    // A serial number and an address wider than a line, a long note, and a job line whose
    // engineer and date an ellipsis used to drop.
    juce::String serial ("SN-");
    // Hex pieces are appended until the serial reaches 260 characters: one unbroken run wider than
    // any line.
    for (int i = 0; serial.length() < 260; ++i)
        serial << juce::String::toHexString (i * 7919 + 12345).toUpperCase();
    // The address embeds 147 serial characters, so it too is a single word that must break inside
    // itself.
    const juce::String url ("https://example.invalid/installs/2026/12/" + serial.substring (3, 150) + "?customer=kim&car=dn8");

    Session::Data d;
    d.title = utf8 ("쏘나타 DN8 프론트 스테이지 튜닝 ") + serial.substring (0, 90);
    d.vehicle = utf8 ("현대 쏘나타 DN8 2.5 터보 인스퍼레이션 트림, 보스 프리미엄 사운드 옵션 장착 차량 (차대번호 KMHL341DBMA000123, 번호판 12가3456)");
    d.engineer = utf8 ("김민준 (카오디오 스튜디오 강남점, 010-1234-5678)");
    d.createdAt = "2026-12-13T01:30:00.000+09:00";
    juce::String note = utf8 ("앰프 게인은 12시 방향으로 맞췄고 트위터 HPF는 3.2 kHz LR24로 넣었습니다. ");
    for (int i = 0; i < 5; ++i)
        note << utf8 ("우측 도어 트림에서 250 Hz 부근 떨림이 있어 흡음재를 보강했습니다. ");
    d.notes = note + "\n" + serial + "\n" + url + "\n" + utf8 ("끝.");

    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (d, {}, madeAt, &texts);
    ASSERT_FALSE (pages.empty());

    // Every recorded line fits between the content's left and right edges.
    juce::String all;
    for (const auto& page : texts)
        for (const auto& t : page)
        {
            // Width is measured with a plain font at the recorded size. The right end must stay
            // within 1 pt of the content's right edge, and the start must not begin left of it.
            const auto width = juce::Font (t.fontSize, juce::Font::plain).getStringWidthFloat (t.text);
            EXPECT_LE (t.baseline.x + width, geometry.content.getRight() + 1.0f) << t.text;
            EXPECT_GE (t.baseline.x, geometry.content.getX() - 1.0f) << t.text;
            all << t.text;
        }

    // Everything typed is there, in order, broken only where lines end.
    const auto squeeze = [] (const juce::String& s) { return s.removeCharacters (" \t\r\n"); };
    // The job line joins its parts with a separator and the minute-cut date. With spaces squeezed
    // out, this matches however the line wraps.
    const auto vehicleEngineerDate = d.vehicle + utf8 ("·측정자 ") + d.engineer + utf8 ("·2026-12-13 01:30");
    for (const auto& typed : { d.title, vehicleEngineerDate, note, serial, url })
        EXPECT_TRUE (squeeze (all).contains (squeeze (typed))) << typed;

    // The PDF made of these pages is sound and carries the same texts.
    TempFolder temp;
    const auto file = temp.file ("long.pdf");
    juce::String error;
    ASSERT_TRUE (Session::writePdf (pages, file, error, 0.92f, texts)) << error;
    const auto check = velq::test::runTool ({ "qpdf", "--check", file.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    const auto text = velq::test::runTool ({ "pdftotext", file.getFullPathName(), "-" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    for (const auto& typed : { d.title, d.vehicle, d.engineer, note, serial, url })
        EXPECT_TRUE (squeeze (text.output).contains (squeeze (typed))) << typed << "\n" << text.output;
}

TEST (ReportPagesTest, AWordWiderThanTheLineBreaksInsideItself)
{
    // Drawn: the ink of the serial's page reaches no further right than the content.
    juce::String serial;
    // 400 letters with no space make one word far wider than a line.
    for (int i = 0; i < 400; ++i)
        serial << (char) ('A' + i % 26);
    Session::Data d;
    d.notes = serial;
    const auto pages = Session::renderPages (d, {}, madeAt);
    const auto& page = pages.front();
    // The limit allows 6 pt beyond the content plus two pixels of rounding. Any pixel right of it
    // with brightness under 0.9 counts as ink.
    const int right = (int) std::ceil (geometry.content.getRight() + geometry.pt (6.0f)) + 2;
    int inkBeyond = 0;
    const juce::Image::BitmapData data (page, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < page.getHeight(); ++y)
        for (int x = right; x < page.getWidth(); ++x)
            inkBeyond += data.getPixelColour (x, y).getBrightness() < 0.9f ? 1 : 0;
    EXPECT_EQ (inkBeyond, 0);
}
