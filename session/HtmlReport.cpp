/*
 * Builds one self-contained HTML page from a report record and its charts, and writes it to a
 * file. htmlReport puts the sections in a fixed order: heading and meta line, reference facts, the
 * channel table, crossover, distortion, room acoustics, automatic gains, charts and notes. A
 * section is written only when its data is there. All text from the record and the chart titles
 * passes through escapeHtml. Charts are embedded as Base64 PNG data, so the page needs no files
 * beside it. writeHtml hands the finished text to writeTextFile and turns a failure into a
 * message.
 */
#include "session/Reports.h"

#include "session/ReportFacts.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "session/SafeFileWriter.h"

#include <cmath>

namespace Session
{
namespace
{

// The style rules, the end of the head and the start of the body. htmlReport writes this right
// after the title element, so the head ends here.
const char* const styleSheet =
    "<style>\n"
    "body{font-family:-apple-system,'Malgun Gothic',sans-serif;color:#1d1d1f;margin:0;padding:32px;max-width:1000px;margin:0 auto;line-height:1.6}\n"
    "h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 10px;border-bottom:2px solid #007AFF;padding-bottom:6px}\n"
    ".meta{color:#6e6e73;font-size:14px;margin-bottom:24px}\n"
    "table{border-collapse:collapse;width:100%;margin:10px 0;font-size:14px}\n"
    "th,td{border:1px solid #d2d2d7;padding:7px 10px;text-align:left}\n"
    "th{background:#f5f5f7;font-weight:600}\n"
    "td.num{text-align:right;font-variant-numeric:tabular-nums}\n"
    ".ok{color:#1e7b37;font-weight:600}.bad{color:#b23a2f;font-weight:600}.warn{color:#8a6100;font-weight:600}\n"
    "img{max-width:100%;border:1px solid #d2d2d7;border-radius:8px;margin:8px 0}\n"
    ".notes{background:#f5f5f7;border-radius:8px;padding:12px 16px;white-space:pre-wrap}\n"
    "@media print{body{padding:0}h2{break-after:avoid}img{break-inside:avoid}}\n"
    "</style></head><body>\n";

// Turns a UTF-8 literal into a juce::String, so the non-ASCII headings keep their characters.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

/** The facts as a table of label and value pairs, perRow pairs a row. */
juce::String factTable (const std::vector<Fact>& facts, size_t perRow, bool numbers)
{
    juce::String h ("<table>\n");
    // Five facts with perRow 2 give rows of 2, 2 and 1 pairs: the min in the inner loop ends the
    // last row short instead of reading past the end. numbers puts every value cell in the
    // right-aligned num class.
    for (size_t i = 0; i < facts.size(); i += perRow)
    {
        h << "<tr>";
        for (size_t k = i; k < std::min (facts.size(), i + perRow); ++k)
            h << "<th>" << escapeHtml (facts[k].label) << "</th><td" << (numbers ? " class=\"num\"" : "") << ">"
              << escapeHtml (facts[k].value) << "</td>";
        h << "</tr>\n";
    }
    return h << "</table>\n";
}
} // namespace

juce::String escapeHtml (const juce::String& text)
{
    // & is replaced first, so the & of the entities added after it is not escaped again: "a<b & c"
    // becomes "a&lt;b &amp; c". Attributes in this file are written in double quotes, which is why
    // the double quote is escaped too.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

juce::String imageToPngBase64 (const juce::Image& image)
{
    // An invalid image, or an encoding that fails or writes nothing, gives an empty string;
    // htmlReport takes that as "leave this chart out".
    if (! image.isValid())
        return {};
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png) || png.getDataSize() == 0)
        return {};
    return juce::Base64::toBase64 (png.getData(), png.getDataSize());
}

juce::String htmlReport (const Data& d, const ChartList& charts, juce::Time madeAt)
{
    juce::String h;
    h << "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n";
    // An empty record title falls back to a fixed text, and the page title and the visible heading
    // have different fallbacks.
    h << "<title>" << escapeHtml (d.title.isEmpty() ? ko ("Velq 측정 리포트") : d.title) << "</title>\n";
    h << styleSheet;
    h << "<h1>" << escapeHtml (d.title.isEmpty() ? ko ("차량 오디오 측정 리포트") : d.title) << "</h1>\n";

    // Vehicle and engineer are each followed by a separator only when present, so the date always
    // comes just before the app part. The date is the record's createdAt, else madeAt formatted.
    h << "<div class=\"meta\">";
    if (d.vehicle.isNotEmpty())
        h << escapeHtml (d.vehicle) << " &middot; ";
    if (d.engineer.isNotEmpty())
        h << ko ("측정자 ") << escapeHtml (d.engineer) << " &middot; ";
    h << (d.createdAt.isNotEmpty() ? escapeHtml (d.createdAt) : formatReportDate ({}, madeAt));
    h << " &middot; Velq " << escapeHtml (d.app) << "</div>\n";

    h << "<h2>" << ko ("측정 기준") << "</h2>\n" << factTable (referenceFacts (d), 2, false);

    if (! d.channels.empty())
    {
        // figures is indexed by channel, in step with d.channels. delays is used only for the note
        // under the table.
        const DelaysToEnter delays (d.channels);
        const auto figures = figuresToEnter (d);

        h << "<h2>" << ko ("채널별 측정 결과") << "</h2>\n<table>\n<tr>";
        for (const auto& column : channelColumns())
            h << "<th>" << escapeHtml (column) << "</th>";
        h << "</tr>\n";
        for (size_t i = 0; i < d.channels.size(); ++i)
        {
            const auto& c = d.channels[i];
            const auto polarity = polarityOf (c);
            // The last cell's colour class follows the channel's polarity: uncertain is warn,
            // positive is ok and anything else is bad.
            const char* cls = polarity == Polarity::uncertain ? "warn" : polarity == Polarity::positive ? "ok" : "bad";
            const auto cells = channelCells (c, figures[i]);
            // The first cell is written plain, the cells between it and the last are numeric and
            // right-aligned, and the last cell gets the polarity class.
            h << "<tr><td>" << escapeHtml (cells[0]) << "</td>";
            for (int i = 1; i < cells.size() - 1; ++i)
                h << "<td class=\"num\">" << escapeHtml (cells[i]) << "</td>";
            h << "<td class=\"" << cls << "\">" << escapeHtml (cells[cells.size() - 1]) << "</td></tr>\n";
        }
        h << "</table>\n<p style=\"font-size:13px;color:#6e6e73\">" << escapeHtml (channelTableNote (delays, figures)) << "</p>\n";
    }

    // The lines are computed once. An empty list leaves out the whole crossover section, table
    // included, even if crossoverRows would give rows.
    if (const auto lines = crossoverLines (d); ! lines.isEmpty())
    {
        h << "<h2>" << escapeHtml (crossoverTitle()) << "</h2>\n<table>\n<tr>";
        for (const auto& column : CrossoverAdvice::columns())
            h << "<th>" << escapeHtml (column) << "</th>";
        h << "</tr>\n";
        for (const auto& cells : crossoverRows (d))
        {
            h << "<tr><td>" << escapeHtml (cells[0]) << "</td>";
            for (int i = 1; i < cells.size() - 1; ++i)
                h << "<td class=\"num\">" << escapeHtml (cells[i]) << "</td>";
            h << "<td>" << escapeHtml (cells[cells.size() - 1]) << "</td></tr>\n";
        }
        h << "</table>\n";
        for (const auto& line : lines)
            h << "<p style=\"font-size:13px\">" << escapeHtml (line) << "</p>\n";
    }

    if (const auto& x = d.distortion; x.hasDistortion)
        h << "<h2>" << escapeHtml (sectionTitle (ko ("왜율"), x.fromFile)) << "</h2>\n" << factTable (distortionFacts (x), 2, false);

    if (const auto& a = d.acoustics; a.hasAcoustics)
    {
        h << "<h2>" << escapeHtml (sectionTitle (ko ("실내 음향"), a.fromFile)) << "</h2>\n" << factTable (acousticsFacts (a), 3, true);
        // The band table sits under the acoustics facts: one header row of band labels and one row
        // of T20 values, one column per band.
        if (const auto bands = acousticsBandFacts (a); ! bands.empty())
        {
            h << "<table>\n<tr><th>" << ko ("밴드 (Hz)") << "</th>";
            for (const auto& band : bands)
                h << "<th>" << escapeHtml (band.label) << "</th>";
            h << "</tr>\n<tr><td>T20 (s)</td>";
            for (const auto& band : bands)
                h << "<td class=\"num\">" << escapeHtml (band.value) << "</td>";
            h << "</tr>\n</table>\n";
        }
    }

    // Written only when there are trims, with one label and value pair per row.
    if (const auto& gains = d.autoGains; ! gains.trims.empty())
        h << "<h2>" << escapeHtml (autoGainsHeading (gains)) << "</h2>\n"
          << factTable (autoGainsFacts (gains), 1, false);

    for (const auto& [title, image] : charts)
    {
        // A chart that cannot be encoded loses its heading as well, so no empty section is left.
        const auto png = imageToPngBase64 (image);
        if (png.isEmpty())
            continue;
        h << "<h2>" << escapeHtml (title) << "</h2>\n"
          << "<img alt=\"" << escapeHtml (title) << "\" src=\"data:image/png;base64," << png << "\">\n";
    }

    if (d.notes.isNotEmpty())
        h << "<h2>" << ko ("메모") << "</h2>\n<div class=\"notes\">" << escapeHtml (d.notes) << "</div>\n";

    h << "<p style=\"margin-top:36px;color:#86868b;font-size:12px\">Velq - Tessvane</p>\n";
    h << "</body></html>\n";
    return h;
}

bool writeHtml (const Data& record, const juce::File& target, const ChartList& charts, juce::Time madeAt, juce::String& error)
{
    // The whole page is built in memory before the write. On failure, error gets the writer's
    // reason with the fixed texts; on success it is left untouched.
    const auto written = writeTextFile (htmlReport (record, charts, madeAt), target);
    if (succeeded (written))
        return true;
    error = saveFailedMessage (written, "리포트를 저장할 수 없습니다.", "경로와 쓰기 권한을 확인하세요.");
    return false;
}

} // namespace Session
