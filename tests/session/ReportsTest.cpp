/*
 * Tests for the session report writers: the HTML report, the CSV table, the PDF container built
 * from page images, and the checks that HTML and PDF state the same facts. Most tests fill a
 * Session::Data record, write a file into a temporary folder and read it back with an outside
 * parser. Those parsers are python's html.parser and csv (through the shared scripts), qpdf,
 * pdftotext and pdftoppm, so the files are judged as other programs see them. Delays to add are
 * the latest arrival on the shared timing basis minus each channel's arrival. Channels on another
 * basis, or measured on all outputs, get no delay and are marked instead. The PDF tests check
 * exact object numbering, stream lengths and cross-reference offsets.
 */
#include <gtest/gtest.h>

#include "session/ReportPages.h"
#include "session/Reports.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

#include <juce_graphics/juce_graphics.h>

using velq::test::bytesOf;
using velq::test::csvRead;
using velq::test::htmlCheck;
using velq::test::filled;
using velq::test::utf8;

namespace
{

// Builds one time-alignment row. Every row gets the same id "x", and the name passes through utf8
// so Korean names survive.
TimeAlignmentRecord channel (const char* name, float delayMs, float snrDb, bool positive, bool certain)
{
    TimeAlignmentRecord c;
    c.id = "x";
    c.name = utf8 (name);
    c.delayMs = delayMs;
    c.snrDb = snrDb;
    c.polarityPositive = positive;
    c.polarityCertain = certain;
    return c;
}

} // namespace

//==============================================================================
TEST (HtmlReportTest, DefaultRecordGivesHeadingMetaReferenceAndFooterOnly)
{
    // An empty record with the fixed report time must still give a complete page: heading, meta
    // line, reference table and footer, with no optional sections.
    const auto html = Session::htmlReport ({}, {}, velq::test::reportTime());
    EXPECT_TRUE (html.startsWith ("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n<title>"
                                  + utf8 ("Velq 측정 리포트") + "</title>\n<style>\n"));
    EXPECT_TRUE (html.contains ("</style></head><body>\n<h1>" + utf8 ("차량 오디오 측정 리포트") + "</h1>\n"));
    const auto meta = html.fromFirstOccurrenceOf ("<div class=\"meta\">", false, false).upToFirstOccurrenceOf ("</div>", false, false);
    // A live record shows when its report was made, to the minute.
    EXPECT_EQ (meta, "2026-12-13 11:41 &middot; Velq ");
    EXPECT_TRUE (html.contains ("<tr><th>" + utf8 ("출력 기준") + "</th><td>0.0 dBFS</td><th>" + utf8 ("목표 음압")
                                + "</th><td>0.0 dB SPL</td></tr>\n"));
    // Without a calibration the mic row still appears, and it closes the reference table.
    EXPECT_TRUE (html.contains (utf8 ("<th>마이크 보정</th><td>없음</td></tr>\n</table>\n")));
    // With no channels, distortion, acoustics, notes or charts, none of their sections or any img
    // tag may appear.
    for (const char* absent : { "채널별", "왜율", "실내 음향", "메모", "<img" })
        EXPECT_FALSE (html.contains (utf8 (absent))) << absent;
    EXPECT_TRUE (html.endsWith ("<p style=\"margin-top:36px;color:#86868b;font-size:12px\">Velq - Tessvane</p>\n</body></html>\n"));
    // Equal indexes mean the first "<style>" is followed directly by a newline. The line count
    // then pins the style block at 13 lines, counting from the style tag to the body tag.
    EXPECT_EQ (html.indexOf ("<style>\n"), html.indexOf ("<style>"));
    EXPECT_EQ (juce::StringArray::fromLines (html.fromFirstOccurrenceOf ("<style>", true, false)
                                                 .upToFirstOccurrenceOf ("<body>", true, false)).size(), 13);
}

// Number formats in the tables. Arrivals 1.0, 3.5 and 3.496 ms give A 3.5-1.0 = +2.50 ms. B is the
// latest and shows the reference label. C is 0.004 ms early, which rounds to 0.00 and shows the
// reference label too.
TEST (HtmlReportTest, TablesShowDelaysPolarityDistortionAndBands)
{
    Session::Data d;
    d.vehicle = "Car";
    d.engineer = "Kim";
    d.createdAt = "2026-03-04T05:06:07.000+09:00";
    d.app = "0.3.0";
    d.micCalFile = "mic <1>.txt";
    d.channels = { channel ("A", 1.0f, 40.0f, true, true), channel ("B", 3.5f, 30.0f, false, true),
                   channel ("C", 3.496f, 20.0f, false, false) };
    d.distortion.hasDistortion = true;
    d.distortion.worstThdPct = 1.234f;
    d.distortion.worstThdHz = 1234.9f;
    d.distortion.worstRubPct = 0.5f;
    d.distortion.worstRubHz = 99.99f;
    d.distortion.noiseFloorPct = 0.0123f;
    d.acoustics.hasAcoustics = true;
    d.acoustics.t20Ms = 85.0f;
    d.acoustics.bandCentres = { 63.0f, 125.0f, 1000.0f, 2000.0f, 16000.0f };
    d.acoustics.bandT20Ms = { 120.0f, 90.0f };

    // The record's own createdAt and app version fill the meta line, so the report time passed in
    // does not show here.
    const auto html = Session::htmlReport (d, {}, velq::test::reportTime());
    EXPECT_TRUE (html.contains ("<div class=\"meta\">Car &middot; " + utf8 ("측정자 ") + "Kim &middot; 2026-03-04T05:06:07.000+09:00 &middot; Velq 0.3.0</div>"));
    EXPECT_TRUE (html.contains (utf8 ("<th>마이크 보정</th><td>없음</td></tr>\n<tr><th>보정 파일</th><td>mic &lt;1&gt;.txt</td></tr>\n")));
    EXPECT_TRUE (html.contains ("<tr><td>A</td><td class=\"num\">1.00 ms</td><td class=\"num\">+2.50 ms</td><td class=\"num\">40.0 dB</td><td class=\"ok\">"
                                + utf8 ("정상") + "</td></tr>\n"));
    EXPECT_TRUE (html.contains ("<tr><td>B</td><td class=\"num\">3.50 ms</td><td class=\"num\">" + utf8 ("기준 (0)")
                                + "</td><td class=\"num\">30.0 dB</td><td class=\"bad\">" + utf8 ("역상 → 배선 바로잡기") + "</td></tr>\n"));
    // A polarity that is not certain is shown in the warn class whatever its sign.
    EXPECT_TRUE (html.contains ("<td class=\"num\">" + utf8 ("기준 (0)") + "</td><td class=\"num\">20.0 dB</td><td class=\"warn\">"
                                + utf8 ("판정 불가") + "</td>"));
    // Frequencies are truncated, not rounded: 1234.9 Hz shows as 1234 and 99.99 Hz as 99.
    // Percentages keep two decimals (1.234 shows as 1.23).
    EXPECT_TRUE (html.contains ("1.23% @ 1234 Hz</td><th>Rub &amp; Buzz</th><td>0.50% @ 99 Hz</td>"));
    EXPECT_TRUE (html.contains (utf8 ("<th>측정 한계</th><td>0.012% (노이즈 플로어)</td><th>측정 채널</th><td></td></tr>")));
    EXPECT_TRUE (html.contains ("<th>T20</th><td class=\"num\">0.09 s</td>"));
    // Band centres of 1000 and above are written in k. Bands without a T20 value show "-". Here
    // only two values exist for five centres, so the last three cells are "-".
    EXPECT_TRUE (html.contains (utf8 ("<tr><th>밴드 (Hz)</th><th>63</th><th>125</th><th>1k</th><th>2k</th><th>16k</th></tr>\n")
                                + "<tr><td>T20 (s)</td><td class=\"num\">0.12</td><td class=\"num\">0.09</td><td class=\"num\">-</td>"
                                + "<td class=\"num\">-</td><td class=\"num\">-</td></tr>\n"));
}

// Hostile text in every field and chart title must reach the parser as plain text. The parsed
// title, heading and notes then equal the raw strings, and a chart with a null image is left out.
TEST (HtmlReportTest, PythonParsesTheReportNoRecordTextAddsMarkupAndChartsAreDataUris)
{
    TempFolder temp;
    auto d = velq::test::filledRecord();
    d.title = "<script>alert(1)</script> & \"T\"";
    d.vehicle = "<b onclick=\"x()\">car</b>";
    d.channels[0].name = "\"><img src=x onerror=alert(1)>";
    d.micCalFile = "</td><svg onload=alert(1)>";
    d.notes = utf8 ("메모 & \"인용\"\n<iframe src=x></iframe>");
    const Session::ChartList charts { { "Time Alignment", filled (123, 45, juce::Colours::red) },
                                      { "Nothing", juce::Image() },
                                      { "<svg onload=alert(2)>", filled (20, 10, juce::Colours::blue) } };
    const auto file = temp.file ("report.html");
    juce::String error;
    ASSERT_TRUE (Session::writeHtml (d, file, charts, velq::test::reportTime(), error)) << error;

    // The HTML file has no UTF-8 BOM. Equal positions show that its first line ends in CRLF.
    const auto bytes = bytesOf (file);
    EXPECT_NE (bytes.substr (0, 3), "\xef\xbb\xbf");
    EXPECT_EQ (bytes.find ("\n"), bytes.find ("\r\n") + 1);
    // The channel name appears entity-escaped in the raw bytes, which shows the parser's plain
    // text came from escaping and not from stripping.
    EXPECT_NE (bytes.find ("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);

    const auto run = velq::test::runTool ({ "python3", "-c", htmlCheck, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    EXPECT_EQ (lines[0], "bad:");
    EXPECT_EQ (lines[1], "img:Time Alignment:123:45");
    EXPECT_EQ (lines[2], "img:<svg onload=alert(2)>:20:10");
    EXPECT_EQ (lines[3], "title:" + d.title);
    EXPECT_EQ (lines[4], "h1:" + d.title);
    // The checker prints notes with newlines as "|", so the expected text is built the same way.
    EXPECT_EQ (lines[5], "notes:" + d.notes.replace ("\n", "|"));
    EXPECT_FALSE (run.output.contains ("Nothing"));
}

TEST (HtmlReportTest, EscapeAndPngHelpers)
{
    // Only &, <, > and double quotes are escaped, and an existing entity is escaped again instead
    // of being kept.
    EXPECT_EQ (Session::escapeHtml ("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ (Session::escapeHtml ("&amp;"), "&amp;amp;");
    // A null image gives an empty string. Any other image round-trips as a PNG with its size and
    // pixels kept.
    EXPECT_TRUE (Session::imageToPngBase64 (juce::Image()).isEmpty());
    const auto png = Session::imageToPngBase64 (filled (4, 3, juce::Colours::green));
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, png));
    const auto image = juce::ImageFileFormat::loadFrom (decoded.getData(), decoded.getDataSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 4);
    EXPECT_EQ (image.getPixelAt (1, 1).getGreen(), juce::Colours::green.getGreen());
}

//==============================================================================
TEST (CsvExportTest, PythonCsvReadsBackTheTableWithFormulaFieldsAsText)
{
    // CSV cells are quoted and escaped as the csv module expects. Fields that start with =, @, a
    // tab, or "-" followed by more text get a leading apostrophe so spreadsheets keep them as
    // text, while a lone "-" stays as it is.
    TempFolder temp;
    Session::Data d;
    // The latest arrival is 3.5 ms. So -0.25 ms gets 3.75, 2.0 gets 1.50, and 3.496 gets 0.004,
    // which prints as 0.00.
    d.channels = { channel ("Front \"L\", tweeter", 1.0f, 60.04f, true, true),
                   channel ("=HYPERLINK(\"http://x\")", 3.5f, -1.26f, false, true),
                   channel ("-3 dB sub", 3.496f, 0.0f, true, false),
                   channel ("@cmd", -0.25f, 12.0f, true, true),
                   channel ("\t탭 채널", 2.0f, 5.0f, true, true),
                   channel ("-", 2.0f, 5.0f, true, true) };
    d.distortion.hasDistortion = true;
    d.distortion.distortionChannel = "Out: 3";
    d.distortion.distortionFreqs = { 1999.7f, 20.0f, 100.0f };
    // The distortion lists are shorter than the frequency list, and the missing values are written
    // as 0.000. Frequencies are truncated (1999.7 becomes 1999) and THD keeps three decimals
    // (1.2346 becomes 1.235).
    d.distortion.thdPct = { 1.2346f, 0.5f };
    d.distortion.rubBuzzPct = { 0.1f };
    const auto file = temp.file ("table.csv");
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;

    // The written file starts with a UTF-8 BOM and uses CRLF line ends, including after the last
    // row.
    const auto bytes = bytesOf (file);
    EXPECT_EQ (bytes.substr (0, 3), "\xef\xbb\xbf");
    EXPECT_NE (bytes.find ("\r\n\"Front \"\"L\"\", tweeter\",1.00,2.50,60.0," + std::string ("정상") + "\r\n"), std::string::npos);
    EXPECT_EQ (bytes.substr (bytes.size() - 2), "\r\n");

    const auto run = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto expected = juce::String::fromUTF8 (R"J([["채널", "도달시간(ms)", "추가지연(ms)", "SNR(dB)", "극성"], )J"
        R"J(["Front \"L\", tweeter", "1.00", "2.50", "60.0", "정상"], )J"
        R"J(["'=HYPERLINK(\"http://x\")", "3.50", "0.00", "-1.3", "역상 → 배선 바로잡기"], )J"
        R"J(["'-3 dB sub", "3.50", "0.00", "0.0", "판정불가"], )J"
        R"J(["'@cmd", "-0.25", "3.75", "12.0", "정상"], )J"
        R"J(["'\t탭 채널", "2.00", "1.50", "5.0", "정상"], )J"
        R"J(["-", "2.00", "1.50", "5.0", "정상"], )J"
        R"J([], ["측정 채널", "Out: 3"], ["주파수(Hz)", "THD(%)", "RubBuzz(%)"], ["1999", "1.235", "0.100"], ["20", "0.500", "0.000"], ["100", "0.000", "0.000"]])J");
    EXPECT_EQ (run.output.trim(), expected);
}

// A delay on another timing basis than most rows is no delay to add: the CSV gives it none, as
// the other reports do, marks it, and says under the table which channels are so measured. The
// delays to add are taken from the latest arrival on the shared basis.
TEST (CsvExportTest, ADelayOnAnotherTimingBasisGetsNoDelayToAddAndIsMarked)
{
    using Latency = TimeAlignmentRecord::Latency;
    // FR Tweeter is on the driver basis and the others on loopback, so the delays come from the
    // latest loopback arrival of 5.10 ms. That gives FL Tweeter 5.10-2.48 = 2.62 and FL Midwoofer
    // 2.28, while FR gets the marked placeholder and a note row.
    TempFolder temp;
    Session::Data d;
    d.channels = { channel ("FL Tweeter", 2.48f, 40.0f, true, true), channel ("FR Tweeter", 4.63f, 40.0f, true, true),
                   channel ("FL Midwoofer", 2.82f, 40.0f, true, true), channel ("Sub Center", 5.10f, 40.0f, true, true) };
    for (auto& c : d.channels)
        c.latency = Latency::loopback;
    d.channels[1].latency = Latency::driver;
    d.distortion.hasDistortion = true;
    d.distortion.distortionChannel = "Out: 1";
    d.distortion.distortionFreqs = { 100.0f };
    d.distortion.thdPct = { 0.5f };
    d.distortion.rubBuzzPct = { 0.1f };
    const auto file = temp.file ("basis.csv");
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;

    const auto run = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto expected = juce::String::fromUTF8 (R"J([["채널", "도달시간(ms)", "추가지연(ms)", "SNR(dB)", "극성"], )J"
        R"J(["FL Tweeter", "2.48", "2.62", "40.0", "정상"], )J"
        R"J(["FR Tweeter", "4.63", "비교 불가 *", "40.0", "정상"], )J"
        R"J(["FL Midwoofer", "2.82", "2.28", "40.0", "정상"], )J"
        R"J(["Sub Center", "5.10", "0.00", "40.0", "정상"], )J"
        R"J([], ["* 시간 기준(루프백 보정)이 나머지와 다른 채널: FR Tweeter — 그 지연은 나머지 채널과 비교할 수 없으니 같은 기준으로 다시 측정하세요."], )J"
        R"J([], ["측정 채널", "Out: 1"], ["주파수(Hz)", "THD(%)", "RubBuzz(%)"], ["100", "0.500", "0.100"]])J");
    EXPECT_EQ (run.output.trim(), expected);

    // All on one basis: every row gets its delay to add, and there is no note.
    d.channels[1].latency = Latency::loopback;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    const auto same = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (same.exitCode, 0) << same.output;
    EXPECT_TRUE (same.output.contains (R"J(["FR Tweeter", "4.63", "0.47", "40.0")J")) << same.output;
    EXPECT_FALSE (same.output.contains ("*")) << same.output;
}

// Each distortion point the screen leaves out of its verdict is marked with the screen's reason;
// a record that does not know (an older file) keeps the three columns.
TEST (CsvExportTest, DistortionPointsLeftOutOfTheVerdictAreMarked)
{
    // When pointUse is present a fourth column gives each excluded point's reason, and summarised
    // points are left blank. Clearing pointUse goes back to the three-column table.
    TempFolder temp;
    Session::Data d;
    d.distortion.hasDistortion = true;
    d.distortion.distortionChannel = "Out: 1";
    d.distortion.distortionFreqs = { 20.0f, 412.0f, 2000.0f };
    d.distortion.thdPct = { 3.0f, 6.262f, 0.3f };
    d.distortion.rubBuzzPct = { 0.1f, 0.2f, 0.05f };
    d.distortion.pointUse = { DistortionPointUse::fadingIn, DistortionPointUse::weakFundamental, DistortionPointUse::summarised };
    const auto file = temp.file ("marks.csv");
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    const auto run = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.trim().endsWith (juce::String::fromUTF8 (
        R"J(["주파수(Hz)", "THD(%)", "RubBuzz(%)", "비고"], ["20", "3.000", "0.100", "제외: 스윕이 페이드 인하는 구간"], )J"
        R"J(["412", "6.262", "0.200", "제외: 기본파가 10 dB 이상 낮음"], ["2000", "0.300", "0.050", ""]])J"))) << run.output;

    d.distortion.pointUse.clear();
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    const auto older = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (older.exitCode, 0) << older.output;
    EXPECT_TRUE (older.output.trim().endsWith (juce::String::fromUTF8 (
        R"J(["주파수(Hz)", "THD(%)", "RubBuzz(%)"], ["20", "3.000", "0.100"], ["412", "6.262", "0.200"], ["2000", "0.300", "0.050"]])J")))
        << older.output;
}

TEST (CsvExportTest, EmptyRecordAndEmptyDistortionGiveTheHeaderOnly)
{
    // csvTable's own text starts with the BOM and ends lines with LF, so the CRLF seen in written
    // files comes from the writer. Setting hasDistortion with no points adds nothing after the
    // header.
    const auto header = utf8 ("\xef\xbb\xbf채널,도달시간(ms),추가지연(ms),SNR(dB),극성\n");
    Session::Data d;
    EXPECT_EQ (Session::csvTable (d), header);
    d.distortion.hasDistortion = true;
    EXPECT_EQ (Session::csvTable (d), header);
}

// Each writer reports a missing folder in its own words. writePdf also refuses an empty page list
// and a null page image, and in both cases the existing file is left as it was.
TEST (ReportWritersTest, FailuresGiveTheirMessagesAndLeaveTheTargetAlone)
{
    TempFolder temp;
    const auto missing = temp.file ("no folder/x");
    juce::String error;
    EXPECT_FALSE (Session::writeHtml ({}, missing, {}, velq::test::reportTime(), error));
    EXPECT_EQ (error, utf8 ("리포트를 저장할 수 없습니다. 폴더가 없습니다."));
    EXPECT_FALSE (Session::writeCsv ({}, missing, error));
    EXPECT_EQ (error, utf8 ("CSV를 저장할 수 없습니다. 폴더가 없습니다."));
    EXPECT_FALSE (Session::writePdf ({ filled (10, 10, juce::Colours::white) }, missing, error, 0.92f));
    EXPECT_EQ (error, utf8 ("PDF 파일을 저장할 수 없습니다. 폴더가 없습니다."));

    const auto existing = temp.file ("old.pdf");
    existing.replaceWithText ("old");
    // No pages is refused before anything is written, so the old content stays.
    EXPECT_FALSE (Session::writePdf ({}, existing, error, 0.92f));
    EXPECT_EQ (error, utf8 ("PDF로 만들 페이지가 없습니다."));
    // One null page among valid ones fails the whole write, and the old file is not replaced.
    EXPECT_FALSE (Session::writePdf ({ filled (10, 10, juce::Colours::white), juce::Image() }, existing, error, 0.92f));
    EXPECT_EQ (error, utf8 ("페이지 이미지를 변환하지 못했습니다."));
    EXPECT_EQ (existing.loadFileAsString(), "old");
}

//==============================================================================
TEST (PdfWriterTest, LayoutOffsetsAndCrossReferenceFollowTheFormat)
{
    // Three pages of different pixel sizes all map onto the same A4 MediaBox of 595x842 points,
    // and each image keeps its own Width and Height.
    const std::vector<juce::Image> pages { filled (1240, 1755, juce::Colours::red), filled (300, 200, juce::Colours::blue),
                                           filled (8, 8, juce::Colours::white) };
    const auto block = Session::pdfDocument (pages, 0.92f);
    const std::string pdf ((const char*) block.getData(), block.getSize());

    // A PDF 1.4 header followed by a comment line of high bytes, which marks the file as binary.
    EXPECT_EQ (pdf.substr (0, 15), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    EXPECT_NE (pdf.find ("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"), std::string::npos);
    // Each page uses three objects (page, content, image), so with three pages the page objects
    // are 3, 6 and 9.
    EXPECT_NE (pdf.find ("2 0 obj\n<< /Type /Pages /Count 3 /Kids [ 3 0 R 6 0 R 9 0 R ] >>\nendobj\n"), std::string::npos);
    EXPECT_NE (pdf.find ("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\nendobj\n"),
               std::string::npos);
    // Length 31 is the byte count of the content stream: "q\n" (2) + "595 0 0 842 0 0 cm\n" (19) +
    // "/Im0 Do\n" (8) + "Q\n" (2).
    EXPECT_NE (pdf.find ("4 0 obj\n<< /Length 31 >>\nstream\nq\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"), std::string::npos);
    EXPECT_NE (pdf.find ("5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1240 /Height 1755 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "),
               std::string::npos);
    EXPECT_NE (pdf.find ("/Width 300 /Height 200"), std::string::npos);

    const auto startxref = pdf.rfind ("startxref\n");
    ASSERT_NE (startxref, std::string::npos);
    // startxref is followed by the decimal byte offset of the xref keyword, which is checked to
    // point exactly at it.
    const auto xref = (size_t) std::stoll (pdf.substr (startxref + 10));
    ASSERT_EQ (pdf.substr (xref, 8), "xref\n0 1");
    // There are 12 entries: the free object 0 plus objects 1 to 11, matching /Size 12.
    EXPECT_EQ (pdf.substr (xref, 12), "xref\n0 12\n00");
    EXPECT_NE (pdf.find ("trailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n"), std::string::npos);
    EXPECT_EQ (pdf.substr (pdf.size() - 6), "%%EOF\n");

    // The table starts 10 bytes after the xref keyword (the length of "xref\n0 12\n"), and each
    // entry is exactly 20 bytes.
    const auto table = xref + 10;
    EXPECT_EQ (pdf.substr (table, 20), "0000000000 65535 f \n");
    // Each in-use entry's offset must point at the line that opens its object, which catches any
    // miscounted byte before it.
    for (int object = 1; object <= 11; ++object)
    {
        const auto entry = pdf.substr (table + 20 * (size_t) object, 20);
        EXPECT_EQ (entry.substr (10), " 00000 n \n") << object;
        const auto offset = (size_t) std::stoll (entry.substr (0, 10));
        const auto numberLine = std::to_string (object) + " 0 obj\n";
        EXPECT_EQ (pdf.substr (offset, numberLine.size()), numberLine) << object;
    }

    // A lower quality gives smaller image streams and the same structure.
    juce::Image noisy (juce::Image::RGB, 400, 300, true);
    // Random noise with a fixed seed keeps the image the same on every run and gives JPEG enough
    // detail for the quality setting to change the stream size.
    juce::Random random (7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            noisy.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    EXPECT_LT (Session::pdfDocument ({ noisy }, 0.3f).getSize(), Session::pdfDocument ({ noisy }, 0.92f).getSize());
}

TEST (PdfWriterTest, QpdfAcceptsTheFileAndPdftoppmRendersEveryPage)
{
    TempFolder temp;
    const juce::Colour colours[] = { juce::Colours::red, juce::Colour (0xff007aff), juce::Colours::black };
    std::vector<juce::Image> pages;
    for (const auto& c : colours)
        pages.push_back (filled (620, 877, c));
    const auto file = temp.file (utf8 ("리포트.pdf"));
    juce::String error;
    ASSERT_TRUE (Session::writePdf (pages, file, error, 0.92f)) << error;

    const auto check = velq::test::runTool ({ "qpdf", "--check", file.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_TRUE (check.output.contains ("No syntax or stream encoding errors found")) << check.output;

    // pdftoppm writes one PNG per page under this prefix. Sorting their names puts them in page
    // order.
    const auto prefix = temp.file ("page").getFullPathName();
    const auto render = velq::test::runTool ({ "pdftoppm", "-r", "20", "-png", file.getFullPathName(), prefix });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    auto rendered = temp.folder.findChildFiles (juce::File::findFiles, false, "page*.png");
    rendered.sort();
    ASSERT_EQ (rendered.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto image = juce::ImageFileFormat::loadFrom (rendered[i]);
        ASSERT_TRUE (image.isValid());
        // A4 at 20 dpi: 165 x 234 pixels.
        EXPECT_NEAR (image.getWidth(), 165, 1);
        EXPECT_NEAR (image.getHeight(), 234, 1);
        // The centre pixel is compared within 12 levels, because JPEG encoding and rasterising
        // shift flat colours slightly.
        const auto centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        EXPECT_NEAR (centre.getRed(), colours[i].getRed(), 12) << i;
        EXPECT_NEAR (centre.getGreen(), colours[i].getGreen(), 12) << i;
        EXPECT_NEAR (centre.getBlue(), colours[i].getBlue(), 12) << i;
    }
}

// Page texts add one shared font, numbered after all the page objects. Here that is objects 9 to
// 12 after two pages of three objects each, so /Size becomes 13.
TEST (PdfWriterTest, PageTextsBecomeAnInvisibleLayerAfterThePageObjects)
{
    const std::vector<juce::Image> pages { filled (1240, 1755, juce::Colours::white), filled (620, 877, juce::Colours::white) };
    std::vector<Session::PageTexts> texts (2);
    // The text sits at pixel (620, 438.5) with size 20 on a 620x877 page. That is the page centre,
    // so it maps to 595/2 and 842/2 points.
    texts[1].push_back ({ juce::String::fromUTF8 ("A한\xf0\x9f\x98\x80"), { 620.0f, 438.5f }, 20.0f });
    const auto block = Session::pdfDocument (pages, 0.92f, texts);
    const std::string pdf ((const char*) block.getData(), block.getSize());

    // Both pages name the font; only the second has text, at its own scale (half the pixels per point).
    EXPECT_NE (pdf.find ("/XObject << /Im0 5 0 R >> /Font << /F0 9 0 R >> >> /Contents 4 0 R"), std::string::npos);
    // Text is drawn in render mode 3 (invisible) after the image, in UTF-16BE hex: 0041 for A and
    // D55C for the Hangul syllable. A character beyond 16 bits is written as FFFD.
    EXPECT_NE (pdf.find ("q\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\nBT\n3 Tr\n/F0 19.20 Tf 1 0 0 1 595.00 421.00 Tm <0041d55cfffd> Tj\nET\n"),
               std::string::npos) << "a character beyond 16 bits stands as U+FFFD";
    EXPECT_NE (pdf.find ("9 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H /DescendantFonts [ 10 0 R ] /ToUnicode 12 0 R >>"),
               std::string::npos);
    EXPECT_NE (pdf.find ("trailer\n<< /Size 13 /Root 1 0 R >>"), std::string::npos);
    // The ToUnicode ranges jump from D7xx to E0xx, so no code in the surrogate block is mapped.
    EXPECT_NE (pdf.find ("<D700> <D7FF> <D700>\n<E000> <E0FF> <E000>\n"), std::string::npos) << "no surrogate ranges";
}

//==============================================================================
namespace
{
// Prints the text of each table cell and paragraph of an HTML report, one a line, in order.
const char* const htmlCellTexts = R"PY(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True); s.cell=None; s.out=[]
    def handle_starttag(s, tag, attrs):
        if tag in ('th', 'td', 'p', 'h2'): s.cell = ''
    def handle_endtag(s, tag):
        if tag in ('th', 'td', 'p', 'h2') and s.cell is not None: s.out.append(s.cell); s.cell = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print('\n'.join(p.out))
)PY";

/** Writes the record's HTML report and PDF, reads them back with python's html.parser and
    pdftotext, and expects each fact (its parts joined: a label beside its value, a row's cells)
    in both; line breaks and spacing are each format's own. */
void expectBothFormatsState (const Session::Data& d, const std::vector<std::vector<const char*>>& facts)
{
    // Writes both formats from one record. The PDF pages come from renderPages, which also
    // collects the texts used for the PDF's text layer.
    TempFolder temp;
    juce::String error;
    const auto html = temp.file ("report.html"), pdf = temp.file ("report.pdf");
    ASSERT_TRUE (Session::writeHtml (d, html, {}, velq::test::reportTime(), error)) << error;
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (d, {}, velq::test::reportTime(), &texts);
    ASSERT_TRUE (Session::writePdf (pages, pdf, error, 0.9f, texts)) << error;

    const auto htmlText = velq::test::runTool ({ "python3", "-c", htmlCellTexts, html.getFullPathName() });
    ASSERT_EQ (htmlText.exitCode, 0) << htmlText.output;
    const auto pdfText = velq::test::runTool ({ "pdftotext", "-layout", pdf.getFullPathName(), "-" });
    ASSERT_EQ (pdfText.exitCode, 0) << pdfText.output;

    // Whitespace is removed from both sides before comparing, so line breaks and column spacing in
    // either format cannot cause a mismatch.
    const auto squeeze = [] (const juce::String& s) { return s.removeCharacters (" \t\r\n"); };
    for (const auto& fact : facts)
    {
        juce::String joined;
        for (const auto* part : fact)
            joined << utf8 (part);
        EXPECT_TRUE (squeeze (htmlText.output).contains (squeeze (joined))) << "HTML: " << joined << "\n" << htmlText.output;
        EXPECT_TRUE (squeeze (pdfText.output).contains (squeeze (joined))) << "PDF: " << joined << "\n" << pdfText.output;
    }
}
} // namespace

// Each fact of a result stands in the HTML report and in the PDF alike, read back by tools of
// their own: a label beside its value, the channel rows, the note on delays and polarity.
TEST (ReportFormatsTest, HtmlAndPdfStateTheSameFactsForTheSameResult)
{
    // Arrivals 2.48, 4.07 and 7.71 ms give delays of 7.71-2.48 = 5.23 and 7.71-4.07 = 3.64, with
    // Sub Center as the reference. A band T20 of 0 is shown as "-", like a missing one.
    Session::Data d;
    d.outputRefDBFS = -20.0f;
    d.targetSPL = 85.0f;
    d.micCalibrated = true;
    d.micCalOffset = 120.0f;
    d.micCalFile = "mic.txt";
    d.channels = { channel ("FL Tweeter", 2.48f, 41.0f, true, true), channel ("FR Midwoofer", 4.07f, 38.0f, false, true),
                   channel ("Sub Center", 7.71f, 12.0f, true, false) };
    d.distortion.hasDistortion = true;
    d.distortion.distortionChannel = "Out: 3";
    d.distortion.worstThdPct = 1.234f;
    d.distortion.worstThdHz = 1234.9f;
    d.distortion.worstRubPct = 0.5f;
    d.distortion.worstRubHz = 99.99f;
    d.distortion.noiseFloorPct = 0.0123f;
    d.acoustics.hasAcoustics = true;
    d.acoustics.edtMs = 110.0f;
    d.acoustics.t20Ms = 85.0f;
    d.acoustics.sti = 0.62f;
    d.acoustics.bandCentres = { 63.0f, 125.0f, 1000.0f };
    d.acoustics.bandT20Ms = { 120.0f, 0.0f, 90.0f };

    // label, value, in the order the eye reads them
    const std::vector<std::vector<const char*>> facts {
        { "출력 기준", "-20.0 dBFS" }, { "목표 음압", "85.0 dB SPL" }, { "마이크 보정", "120.0 dB 오프셋" }, { "보정 파일", "mic.txt" },
        { "FL Tweeter", "2.48 ms", "+5.23 ms", "41.0 dB", "정상" },
        { "FR Midwoofer", "4.07 ms", "+3.64 ms", "38.0 dB", "역상" },
        { "Sub Center", "7.71 ms", "기준 (0)", "12.0 dB", "판정 불가" },
        { "‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP 지연값입니다. "
          "극성이 ‘역상’인 채널은 스피커 배선(+/-)을 확인하세요." },
        { "최대 THD", "1.23% @ 1234 Hz" }, { "Rub & Buzz", "0.50% @ 99 Hz" }, { "측정 한계", "0.012% (노이즈 플로어)" },
        { "측정 채널", "Out: 3" },
        { "EDT", "0.11 s" }, { "T20", "0.09 s" }, { "STI", "0.62" },
        { "63", "125", "1k" }, { "T20 (s)", "0.12", "-", "0.09" },
    };

    expectBothFormatsState (d, facts);
}

// A delay measured on another timing basis than the rest (here without the loopback calibration)
// is never mixed in silently: both formats mark it, give it no delay to add, name it under the
// table, and take the latest arrival among the rest.
TEST (ReportFormatsTest, ADelayOnAnotherTimingBasisIsMarkedInBothFormats)
{
    // Sub Center is on the driver basis, so the latest arrival among the rest is 4.07 ms, and FL
    // Tweeter gets 4.07-2.48 = +1.59. Sub Center's arrival and placeholder both carry the
    // asterisk.
    Session::Data d;
    d.channels = { channel ("FL Tweeter", 2.48f, 41.0f, true, true), channel ("FR Midwoofer", 4.07f, 38.0f, false, true),
                   channel ("Sub Center", 7.71f, 30.0f, true, true) };
    for (auto& c : d.channels)
        c.latency = TimeAlignmentRecord::Latency::loopback;
    d.channels.back().latency = TimeAlignmentRecord::Latency::driver;

    const std::vector<std::vector<const char*>> facts {
        { "FL Tweeter", "2.48 ms", "+1.59 ms", "41.0 dB", "정상" },
        { "FR Midwoofer", "4.07 ms", "기준 (0)", "38.0 dB", "역상" },
        { "Sub Center", "7.71 ms *", "비교 불가 *", "30.0 dB", "정상" },
        { "* 시간 기준(루프백 보정)이 나머지와 다른 채널: Sub Center — 그 지연은 나머지 채널과 비교할 수 없으니 같은 기준으로 다시 측정하세요." },
    };

    expectBothFormatsState (d, facts);
}

// A row measured on all outputs (every speaker at once) has no one polarity to wire or invert: no
// format shows one for it, as none gives it a delay to add.
TEST (ReportFormatsTest, ARowMeasuredOnAllOutputsShowsNoPolarityInAnyFormat)
{
    // A row measured on all outputs is left out of the delay reference. The latest arrival is
    // still Sub Center's 7.71 ms, so FL Tweeter keeps +5.23.
    Session::Data d;
    d.channels = { channel ("FL Tweeter", 2.48f, 41.0f, true, true), channel ("FR Midwoofer", 4.07f, 38.0f, true, true),
                   channel ("Sub Center", 7.71f, 30.0f, false, true) };
    for (auto& c : d.channels)
        c.outputIndex = 0;
    d.channels[1].outputIndex = TimeAlignmentRecord::allOutputs;

    const std::vector<std::vector<const char*>> facts {
        { "FL Tweeter", "2.48 ms", "+5.23 ms", "41.0 dB", "정상" },
        { "FR Midwoofer", "4.07 ms (All)", "비교 불가 (All)", "38.0 dB", "-" },
    };
    expectBothFormatsState (d, facts);

    TempFolder temp;
    const auto file = temp.file ("all.csv");
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    const auto run = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // csvRead prints the rows as JSON. Row 2 is FR Midwoofer, whose polarity cell is "-" instead
    // of a verdict.
    const auto table = juce::JSON::parse (run.output);
    ASSERT_GE (table.size(), 4) << run.output;
    EXPECT_EQ (table[1][4].toString(), utf8 ("정상")) << run.output;
    EXPECT_EQ (table[2][0].toString(), "FR Midwoofer");
    EXPECT_EQ (table[2][4].toString(), "-") << run.output;
}

// The crossover-alignment advice stands in every record as on screen: each channel's figures
// to enter with Time Alignment's delays, the wiring it assumes, and each pair's line.
TEST (ReportFormatsTest, CrossoverAdviceIsInEveryFormat)
{
    // Arrivals 2.82, 2.48, 3.0 and 5.10 ms give pre-alignment delays of 2.28, 2.62, 2.10 and 0.00
    // against Sub Center's 5.10.
    Session::Data d;
    const struct { const char* id; const char* name; float delayMs; bool positive; } rows[] = {
        { "fl_mw", "FL Midwoofer", 2.82f, true }, { "fl_tw", "FL Tweeter", 2.48f, true },
        { "fr_mw", "FR Midwoofer", 3.0f, false }, { "sub_c", "Sub Center", 5.10f, true } };
    for (const auto& r : rows)
    {
        auto c = channel (r.name, r.delayMs, 40.0f, r.positive, true);
        c.id = r.id;
        c.latency = TimeAlignmentRecord::Latency::loopback;
        c.outputIndex = 0;
        d.channels.push_back (c);
    }
    // Builds one crossover pair from two rows. Every pair shares a sum of 2.04 dB and an overlap
    // of 60.5 to 120.7 Hz, shown as +2.0 dB and 60~120 Hz.
    const auto pair = [&d] (size_t a, size_t b, float offsetMs, bool invert)
    {
        return CrossoverAdvice::Pair { d.channels[a].id, d.channels[a].name, d.channels[b].id, d.channels[b].name, offsetMs, invert,
                                       2.04f, 60.5f, 120.7f, CrossoverAdvice::fingerprint (d.channels[a]),
                                       CrossoverAdvice::fingerprint (d.channels[b]) };
    };
    // The sub cannot be advanced, so its +1.5 ms goes onto every other channel: FL Midwoofer
    // 2.28+1.50 = 3.78 and FR Midwoofer 2.10+1.50 = 3.60.
    d.crossover.add (pair (3, 0, 1.5f, false));
    // This pair builds on the first: FL Tweeter gets 1.50-0.07 = +1.43, so 2.62+1.43 = 4.05, with
    // a DSP polarity invert.
    d.crossover.add (pair (0, 1, -0.07f, true));

    // Each pair's line gives what the table gives its two channels.
    const char* const subLine = "Sub Center + FL Midwoofer: Sub Center 0.00 ms (Time Alignment 값 그대로), FL Midwoofer 3.78 ms (극성 그대로) "
                                "(서브우퍼는 더 앞당길 수 없어 그대로 두고, 나머지 채널을 모두 같은 만큼 늦춥니다), 겹침 60~120 Hz 합산 +2.0 dB";
    // FR Midwoofer was seen with reversed polarity, so it gets the wiring fix and is named in the
    // wiring line.
    const char* const tweeterLine = "FL Midwoofer + FL Tweeter: FL Midwoofer 3.78 ms (극성 그대로), FL Tweeter 4.05 ms + DSP 극성 반전, "
                                    "겹침 60~120 Hz 합산 +2.0 dB";
    const char* const wiringLine = "극성은 Time Alignment가 역상으로 본 채널의 배선(+/-)을 바로잡은 상태 기준입니다: FR Midwoofer";
    expectBothFormatsState (d, {
        { "크로스오버 정합" },
        { "채널", "정합 전 지연 (ms)", "정합 추가 (ms)", "입력할 지연 (ms)", "극성" },
        { "FL Midwoofer", "2.28", "+1.50", "3.78", "그대로" },
        { "FL Tweeter", "2.62", "+1.43", "4.05", "DSP 극성 반전" },
        { "FR Midwoofer", "2.10", "+1.50", "3.60", "배선 바로잡기" },
        { "Sub Center", "0.00", "+0.00", "0.00", "그대로" },
        { subLine }, { tweeterLine }, { wiringLine } });

    TempFolder temp;
    const auto file = temp.file ("advice.csv");
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    const auto run = velq::test::runTool ({ "python3", "-c", csvRead, file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The CSV ends with the advice section, after a blank row: its title, the table, then each
    // pair line and the wiring line as one-cell rows.
    const auto expected = utf8 (R"J([], ["크로스오버 정합"], ["채널", "정합 전 지연 (ms)", "정합 추가 (ms)", "입력할 지연 (ms)", "극성"], )J"
                                R"J(["FL Midwoofer", "2.28", "+1.50", "3.78", "그대로"], ["FL Tweeter", "2.62", "+1.43", "4.05", "DSP 극성 반전"], )J"
                                R"J(["FR Midwoofer", "2.10", "+1.50", "3.60", "배선 바로잡기"], ["Sub Center", "0.00", "+0.00", "0.00", "그대로"], )J")
                        + "[\"" + utf8 (subLine) + "\"], [\"" + utf8 (tweeterLine) + "\"], [\"" + utf8 (wiringLine) + "\"]]";
    EXPECT_TRUE (run.output.trim().endsWith (expected)) << run.output;

    // Without advice there is no such section.
    d.crossover.clear();
    // Clearing the advice removes the whole section from the file, title included.
    ASSERT_TRUE (Session::writeCsv (d, file, error)) << error;
    EXPECT_FALSE (file.loadFileAsString().contains (utf8 ("크로스오버 정합")));
}
