/*
 * Checks that every place that tells the installer a delay to enter shows each channel the same
 * figure: the Time Alignment screen's advice and dspDelay, Crossover Align's measured list, AUTO's
 * timealign step and values, the CSV, the HTML report and the PDF. Two tables drive the tests.
 * cases() gives plain Time Alignment readings, and advisedCases() adds Crossover Align pairs whose
 * totals, polarity actions and before-alignment figures must agree everywhere. Written files are
 * read back by python3 (csv and html.parser) and pdftotext through runTool. Rows are found by the
 * channel's display name at the start of a line, and cells by splitting on '|'.
 */
#include <gtest/gtest.h>

#include "guide/AutoFlow.h"
#include "panels/timephase/SweepResults.h"
#include "panels/timephase/XoverAlignment.h"
#include "session/ReportPages.h"
#include "session/Reports.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

// Every place that tells the installer a delay to enter (Time Alignment's advice, AUTO's step and
// its end message, the CSV, the HTML report and the PDF) gives each channel the same figure with
// the same rounding, and none to a row measured on all outputs or on another timing basis.
namespace
{
using Latency = TimeAlignmentRecord::Latency;
// Non-ASCII literals such as the Korean marks must be built with fromUTF8; the plain const char*
// constructor of juce::String is meant for ASCII text.
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

// Every row is alike except for delayMs, outputIndex and latency: flat 512-point magnitude and
// phase at 48 kHz with a 40 dB SNR. The tables therefore vary only arrival, output and timing
// basis, which defaults to loopback.
TimeAlignmentRecord record (const char* id, float delayMs, int output, Latency latency = Latency::loopback)
{
    TimeAlignmentRecord r;
    r.id = id;
    r.name = SweepResults::displayName (id);
    r.sampleRate = 48000.0;
    r.magDb.assign (512, 0.0f);
    r.phaseDeg.assign (512, 0.0f);
    r.delayMs = delayMs;
    r.snrDb = 40.0f;
    r.outputIndex = output;
    r.latency = latency;
    return r;
}

// Short name for the output index that marks a row measured on all outputs, used in the third
// case.
constexpr int all = TimeAlignmentRecord::allOutputs;

/** What a channel must read as: its delay to enter to 0.01 ms ("4.63"), "0" for the latest
    arrival, or "*" / "All" for a row that cannot be entered. */
struct Channel
{
    const char* id;
    const char* reads;
};

// One scenario. activeIds is read only by AUTO's step; the screen, Crossover Align and the reports
// see every record.
struct Case
{
    const char* what;
    std::vector<TimeAlignmentRecord> records;
    std::vector<juce::String> activeIds;   // the Channels screen's (empty: every channel)
    std::vector<Channel> expected;
};

// Each expected figure is the latest arrival less the row's own, to 0.01 ms with a half rounding
// up. In the first case 7.875 − 3.25 = 4.625 reads 4.63, and 7.875 − 7.788 = 0.087 reads 0.09.
const std::vector<Case>& cases()
{
    // Rows on another basis or on all outputs never count as the latest arrival. In the second
    // case fr_tw's 9.0 is passed over, so fl_tw reads 5.1 − 2.0 = 3.10. In the third the 3.25
    // all-outputs rows leave ce_wf's 3.0 latest, so fl_mw reads 1.06. In the fourth, sub_c stays
    // the reference although Channels leaves it out: fl_tw reads 5.35 − 1.71 = 3.64.
    static const std::vector<Case> table {
        { "an exact 4.625 ms and a 0.087 ms delay",
          { record ("ce_wf", 3.25f, 4), record ("sub_c", 7.875f, 5), record ("fl_tw", 7.788f, 0) }, {},
          { { "ce_wf", "4.63" }, { "sub_c", "0" }, { "fl_tw", "0.09" } } },
        { "a row on another timing basis",
          { record ("fl_tw", 2.0f, 0), record ("fr_tw", 9.0f, 2, Latency::driver), record ("sub_c", 5.1f, 5) }, {},
          { { "fl_tw", "3.10" }, { "fr_tw", "*" }, { "sub_c", "0" } } },
        { "rows measured on all outputs",
          { record ("fl_tw", 3.25f, all), record ("fr_tw", 3.25f, all), record ("fl_mw", 1.94f, 1), record ("ce_wf", 3.0f, 4) }, {},
          { { "fl_tw", "All" }, { "fr_tw", "All" }, { "fl_mw", "1.06" }, { "ce_wf", "0" } } },
        { "a sub measured, then switched off on Channels",
          { record ("fl_mw", 2.0f, 1), record ("fl_tw", 1.71f, 0), record ("sub_c", 5.35f, 5) }, { "fl_mw", "fl_tw" },
          { { "fl_mw", "3.35" }, { "fl_tw", "3.64" }, { "sub_c", "0" } } },
    };
    return table;
}

/** The delay-to-add cell of the reports' tables. */
juce::String reportCell (const Channel& c)
{
    const juce::String reads (c.reads);
    // Maps a reading to the report's wording: "0" becomes the reference mark, "*" and "All" become
    // the not-comparable text that keeps its symbol, and a number becomes "+4.63 ms".
    return reads == "0" ? u ("기준 (0)") : reads == "*" ? u ("비교 불가 *") : reads == "All" ? u ("비교 불가 (All)") : "+" + reads + " ms";
}

/** The CSV's delay column: a number, or the mark's text. */
juce::String csvCell (const Channel& c)
{
    const juce::String reads (c.reads);
    // The CSV writes the latest arrival as the number 0.00, not the reference mark, so the column
    // stays numeric except on marked rows.
    return reads == "0" ? juce::String ("0.00") : reads == "*" || reads == "All" ? reportCell (c) : reads;
}

/** The first line that starts with the prefix (empty when none does). */
juce::String lineStartingWith (const juce::StringArray& lines, const juce::String& prefix)
{
    // Only leading whitespace is ignored and the untrimmed line is returned. Callers append "|" or
    // " " to the name so that one name cannot match a longer name that begins with it.
    for (const auto& line : lines)
        if (line.trimStart().startsWith (prefix))
            return line;
    return {};
}

// Decides whether the all-outputs note must appear. In cases() only the third scenario has such a
// row, so both outcomes get checked.
bool hasAllOutputsRow (const Case& c)
{
    return std::any_of (c.expected.begin(), c.expected.end(), [] (const Channel& e) { return juce::String (e.reads) == "All"; });
}

/** The sentence under a table that names the rows measured on all outputs. */
const juce::String allOutputsNote = u ("(All) 모든 출력(Out: All)으로 측정되어");

// Only channels are set, with no crossover pairs, so the writers show Time Alignment's own
// figures.
Session::Data recordOf (const Case& c)
{
    Session::Data d;
    d.channels = c.records;
    return d;
}

// Prints each table row's cells, one row a line, separated by '|'.
const char* const htmlRows = R"PY(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True); s.rows=[]; s.cell=None; s.notes=[]; s.para=None
    def handle_starttag(s, tag, attrs):
        if tag == 'tr': s.rows.append([])
        if tag in ('td', 'th'): s.cell = ''
        if tag == 'p': s.para = ''
    def handle_endtag(s, tag):
        if tag in ('td', 'th'): s.rows[-1].append(s.cell); s.cell = None
        if tag == 'p': s.notes.append(s.para); s.para = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
        if s.para is not None: s.para += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
for r in p.rows: print('|'.join(r))
for n in p.notes: print('note|' + n)
)PY";
} // namespace

TEST (DelaysToEnterReaders, TimeAlignmentScreenAdviceAndItsDelays)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        SweepResults results;
        // An empty return is taken as a clean import; any text would be shown as the failure.
        ASSERT_TRUE (results.importResults (c.records).isEmpty());
        const auto advice = results.refresh().advice;
        for (const auto& e : c.expected)
        {
            const auto name = SweepResults::displayName (e.id);
            const juce::String reads (e.reads);
            // Starts at −1 so that a figure left unwritten cannot pass as 0.00.
            float ms = -1.0f;
            const bool given = results.dspDelay (e.id, ms);
            // A marked row must give no figure, a "no delay to enter" line and the matching
            // footnote, which starts on its own line.
            if (reads == "*" || reads == "All")
            {
                EXPECT_FALSE (given) << e.id;
                EXPECT_TRUE (advice.contains (name + ": no delay to enter")) << advice;
                EXPECT_TRUE (advice.contains (reads == "*" ? "\n* " : "\n(All) Measured on all outputs")) << advice;
                EXPECT_FALSE (advice.contains (name + ": add")) << advice;
                continue;
            }
            ASSERT_TRUE (given) << e.id;
            // The latest arrival is formatted "0.00" by the same number() that every reader
            // shares, while the table writes it as "0".
            EXPECT_EQ (DelaysToEnter::number (ms), reads == "0" ? "0.00" : reads) << e.id;
            // Ending the match at "DSP delay\n" ensures nothing follows the figure on that line,
            // so a longer figure or an added suffix would fail.
            if (reads == "0")
                EXPECT_FALSE (advice.contains (name + ": add")) << advice;
            else
                EXPECT_TRUE (advice.contains (name + ": add +" + reads + "ms DSP delay\n")) << advice;
        }
    }
}

// Crossover Align adds its offset to the delay Time Alignment gives each speaker: that very figure.
TEST (DelaysToEnterReaders, CrossoverAlignsTimeAlignmentDelays)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        // ASSERT_NE requires every measured entry to be a channel of the case. A marked row must
        // have no DSP delay; every other entry's figure goes through the same formatting as the
        // screen's.
        for (const auto& m : XoverAlignment::measuredFromRecords (c.records))
        {
            const auto e = std::find_if (c.expected.begin(), c.expected.end(), [&m] (const Channel& x) { return m.id == x.id; });
            ASSERT_NE (e, c.expected.end());
            const juce::String reads (e->reads);
            EXPECT_EQ (m.hasDspDelay, reads != "*" && reads != "All") << m.id;
            if (m.hasDspDelay)
                EXPECT_EQ (DelaysToEnter::number (m.dspDelayMs), reads == "0" ? "0.00" : reads) << m.id;
        }
    }
}

TEST (DelaysToEnterReaders, AutoStepAndEndMessage)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Snapshot s;
        s.session.channels = c.records;
        // An empty list means every channel. The fourth case switches sub_c off, yet its expected
        // "0" shows that the step still takes it as the reference.
        s.activeChannelIds = c.activeIds;
        s.activeChannels = (int) c.activeIds.size();
        // findStep returns an int index, so it is cast before indexing steps().
        const auto v = AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::findStep ("timealign")], s);
        const auto details = v.details.joinIntoString ("\n");
        // timeAlignmentValues takes the records alone, with no Channels selection, and must still
        // give the same figures as the step.
        const auto values = AutoFlow::timeAlignmentValues (c.records).joinIntoString ("\n");
        for (const auto& e : c.expected)
        {
            const auto name = AutoFlow::channelDisplayName (e.id, {});
            const juce::String reads (e.reads);
            // The reference line puts two spaces after the name, so matching them pins the whole
            // name and not just a prefix of a longer one.
            if (reads == "0")
                EXPECT_TRUE (details.contains (u ("기준(가장 먼 유닛): ") + name + "  ")) << details;
            else if (reads == "*" || reads == "All")
                EXPECT_TRUE (details.contains (name + " : " + reportCell (e))) << details;
            else
            {
                EXPECT_TRUE (details.contains (name + u (" : DSP 지연 ") + reads + u (" ms 입력"))) << details;
                EXPECT_TRUE (values.contains (name + u (" : DSP 지연 ") + reads + u (" ms 입력"))) << values;
            }
        }
    }
}

TEST (DelaysToEnterReaders, CsvReadByPythonsCsv)
{
    TempFolder temp;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto file = temp.file ("table.csv");
        juce::String error;
        ASSERT_TRUE (Session::writeCsv (recordOf (c), file, error)) << error;
        // utf-8-sig reads past a byte-order mark if the file has one, and newline='' lets
        // csv.reader handle quoted line breaks. Each row is printed with its fields joined by '|'.
        const auto run = velq::test::runTool ({ "python3", "-c", R"PY(
import csv, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f): print('|'.join(row))
)PY", file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output);
        for (const auto& e : c.expected)
        {
            const auto line = lineStartingWith (lines, SweepResults::displayName (e.id) + "|");
            // Index 2 is the delay column. An out-of-range index on a juce::StringArray gives an
            // empty string, so a missing row shows up as a failed comparison instead of a crash.
            EXPECT_EQ (juce::StringArray::fromTokens (line, "|", "")[2], csvCell (e)) << e.id << "\n" << run.output;
        }
        // The note naming all-outputs rows must appear exactly when the case has one.
        EXPECT_EQ (run.output.contains (allOutputsNote), hasAllOutputsRow (c)) << run.output;
    }
}

TEST (DelaysToEnterReaders, HtmlReadByHtmlParser)
{
    TempFolder temp;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto file = temp.file ("report.html");
        juce::String error;
        ASSERT_TRUE (Session::writeHtml (recordOf (c), file, {}, velq::test::reportTime(), error)) << error;
        const auto run = velq::test::runTool ({ "python3", "-c", htmlRows, file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output);
        for (const auto& e : c.expected)
        {
            const auto line = lineStartingWith (lines, SweepResults::displayName (e.id) + "|");
            const auto cells = juce::StringArray::fromTokens (line, "|", "");
            // Index 2 is the delay cell. The second cell must carry " *" or " (All)" only on the
            // matching marked row.
            EXPECT_EQ (cells[2], reportCell (e)) << e.id << "\n" << run.output;
            const juce::String reads (e.reads);
            EXPECT_EQ (cells[1].endsWith (" *"), reads == "*") << line;
            EXPECT_EQ (cells[1].endsWith (" (All)"), reads == "All") << line;
        }
        // Only lines from <p> elements count, which htmlRows prefixes with "note|", so a table
        // cell holding the same words would not satisfy this.
        bool named = false;
        for (const auto& line : lines)
            named = named || (line.startsWith ("note|") && line.contains (allOutputsNote));
        EXPECT_EQ (named, hasAllOutputsRow (c)) << run.output;
    }
}

TEST (DelaysToEnterReaders, PdfReadByPdftotext)
{
    TempFolder temp;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto d = recordOf (c);
        std::vector<Session::PageTexts> texts;
        // renderPages also fills texts, which goes to writePdf with the pages; the cells are then
        // expected in what pdftotext extracts from the written file.
        const auto pages = Session::renderPages (d, {}, velq::test::reportTime(), &texts);
        const auto file = temp.file ("report.pdf");
        juce::String error;
        ASSERT_TRUE (Session::writePdf (pages, file, error, 0.92f, texts)) << error;
        // -layout keeps each table row on one line, and "-" sends the text to standard output for
        // runTool to capture.
        const auto run = velq::test::runTool ({ "pdftotext", "-layout", file.getFullPathName(), "-" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output);
        for (const auto& e : c.expected)
        {
            // With -layout the cells are separated by spaces, so the name followed by one space
            // starts the row.
            const auto line = lineStartingWith (lines, SweepResults::displayName (e.id) + " ");
            EXPECT_TRUE (line.contains (reportCell (e))) << e.id << "\n" << run.output;
        }
        // Layout can break the note across lines or pad it, so spaces and newlines are dropped
        // from both sides before comparing.
        EXPECT_EQ (run.output.removeCharacters (" \n").contains (allOutputsNote.removeCharacters (" ")), hasAllOutputsRow (c)) << run.output;
    }
}

// Once Crossover Align advises, every place that tells the installer what to enter gives each
// channel one figure: the total where a pair moves it, with the polarity action that goes with
// it, and Time Alignment's own only as the figure before the alignment. The totals are worked by
// hand from the arrivals (each channel's delay is the latest arrival less its own) and the pairs.
namespace
{
// One channel's expected reading once the pairs are applied. before is null when no pair moves the
// channel.
struct Figure
{
    const char* id;
    const char* total;    // the delay to enter, "4.63"
    const char* action;   // the polarity action, "" for none
    const char* before;   // Time Alignment's own where a pair moves it, else nullptr
    bool latestKept = false; // the latest arrival, left at 0 ms
};

// One advised scenario: the records as measured, the crossover pairs to apply, and each channel's
// expected figure.
struct AdvisedCase
{
    const char* what;
    std::vector<TimeAlignmentRecord> records;
    std::vector<std::tuple<const char*, const char*, float, bool>> pairs;   // A, B, offset, invert B
    std::vector<Figure> expected;
};

// Takes its own copy and marks the measured polarity negative. In the first case this gives fr_mw
// the wiring action, while fl_tw's DSP flip comes from its pair's invertB.
TimeAlignmentRecord inverted (TimeAlignmentRecord r)
{
    r.polarityPositive = false;
    return r;
}

// In the first case the own figures are 7.71 less each arrival: 4.89, 5.23 and 3.64. Then fl_mw is
// 4.89 + 2.76 = 7.65 and fl_tw is 5.23 + 2.76 − 0.07 = 7.92. fr_mw is 3.64 + 2.76 = 6.40, moved by
// the same 2.76 although it is named in no pair.
const std::vector<AdvisedCase>& advisedCases()
{
    // In the second case fl_tw's own 7.71 − 7.708 reads 0.00 yet counts as moved, 0.50 with before
    // "0.00", while fl_mw as A keeps 0.71. In the third case the −1.0 offset leaves fl_mw at 4.89
    // and moves sub_c from 0.00 to 1.00, so it is not latestKept.
    static const std::vector<AdvisedCase> table {
        { "a subwoofer pair, a tweeter pair and an inverted midwoofer",
          { record ("fl_mw", 2.82f, 1), record ("fl_tw", 2.48f, 0), inverted (record ("fr_mw", 4.07f, 3)), record ("sub_c", 7.71f, 5) },
          { { "sub_c", "fl_mw", 2.76f, false }, { "fl_mw", "fl_tw", -0.07f, true } },
          { { "fl_mw", "7.65", "", "4.89" }, { "fl_tw", "7.92", "DSP 극성 반전", "5.23" }, { "fr_mw", "6.40", "배선 바로잡기", "3.64" },
            { "sub_c", "0.00", "", nullptr, true } } },
        { "a moved channel whose own delay rounds to 0.00",
          { record ("fl_mw", 7.0f, 1), record ("fl_tw", 7.708f, 0), record ("sub_c", 7.71f, 5) },
          { { "fl_mw", "fl_tw", 0.5f, true } },
          { { "fl_mw", "0.71", "", nullptr }, { "fl_tw", "0.50", "DSP 극성 반전", "0.00" }, { "sub_c", "0.00", "", nullptr, true } } },
        { "the latest arrival moved later",
          { record ("fl_mw", 2.82f, 1), record ("sub_c", 7.71f, 5) },
          { { "sub_c", "fl_mw", -1.0f, false } },
          { { "fl_mw", "4.89", "", nullptr }, { "sub_c", "1.00", "", "0.00" } } },
    };
    return table;
}

/** The records as the Time Alignment screen hands them on, with the pairs' advice on them. */
Session::Data advisedRecord (const AdvisedCase& c, SweepResults& screen)
{
    EXPECT_TRUE (screen.importResults (c.records).isEmpty());
    Session::Data d;
    d.channels = screen.exportResults();
    for (const auto& [a, b, offset, invert] : c.pairs)
    {
        CrossoverAdvice::Pair p;
        for (const auto& r : d.channels)
        {
            if (r.id == a) { p.aId = r.id; p.aName = r.name; p.aPrint = CrossoverAdvice::fingerprint (r); }
            if (r.id == b) { p.bId = r.id; p.bName = r.name; p.bPrint = CrossoverAdvice::fingerprint (r); }
        }
        p.offsetMs = offset;
        p.invertB = invert;
        // More than these flat test curves lose anywhere by the pair, as Auto Align would have
        // found for real drivers: the advice takes every pair.
        p.gainDb = 60.0f;
        p.bandLo = 100.0f;
        p.bandHi = 200.0f;
        d.crossover.add (p);
    }
    // The screen gets the same pairs as d.crossover, so its refresh() and the file writers apply
    // one set of advice.
    screen.setCrossoverAdvice (d.crossover);
    return d;
}
} // namespace

TEST (DelaysToEnterReaders, CrossoverAlignsTotalIsTheOneFigureInEveryPlace)
{
    TempFolder temp;
    for (const auto& c : advisedCases())
    {
        SCOPED_TRACE (c.what);
        SweepResults screen;
        const auto d = advisedRecord (c, screen);
        const auto advice = screen.refresh().advice;

        AutoFlow::Snapshot s;
        s.session = d;
        // Only the session is set, so the Channels selection is empty and the step takes every
        // channel.
        const auto step = AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::findStep ("timealign")], s);
        const auto details = step.details;
        // Every step passed: the short end.
        std::vector<AutoFlow::Verdict> verdicts (AutoFlow::steps().size(), AutoFlow::Verdict { AutoFlow::Verdict::pass, "ok", {} });
        // Passing every step with "ok" selects the short completion message; the next line checks
        // that this form was produced.
        const auto end = juce::StringArray::fromLines (AutoFlow::completionMessage (verdicts, d.channels, d.crossover));
        ASSERT_TRUE (end[0].startsWith (u ("모든 단계를 마쳤습니다"))) << end.joinIntoString ("\n");

        const auto csvFile = temp.file ("table.csv");
        const auto htmlFile = temp.file ("report.html");
        const auto pdfFile = temp.file ("report.pdf");
        juce::String error;
        ASSERT_TRUE (Session::writeCsv (d, csvFile, error)) << error;
        ASSERT_TRUE (Session::writeHtml (d, htmlFile, {}, velq::test::reportTime(), error)) << error;
        std::vector<Session::PageTexts> texts;
        const auto pages = Session::renderPages (d, {}, velq::test::reportTime(), &texts);
        ASSERT_TRUE (Session::writePdf (pages, pdfFile, error, 0.92f, texts)) << error;
        const auto csv = velq::test::runTool ({ "python3", "-c", R"PY(
import csv, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f): print('|'.join(row))
)PY", csvFile.getFullPathName() });
        const auto html = velq::test::runTool ({ "python3", "-c", htmlRows, htmlFile.getFullPathName() });
        const auto pdf = velq::test::runTool ({ "pdftotext", "-layout", pdfFile.getFullPathName(), "-" });
        ASSERT_EQ (csv.exitCode, 0) << csv.output;
        ASSERT_EQ (html.exitCode, 0) << html.output;
        ASSERT_EQ (pdf.exitCode, 0) << pdf.output;

        bool anyMoved = false;
        for (const auto& e : c.expected)
        {
            SCOPED_TRACE (e.id);
            const juce::String total (e.total), action (u (e.action));
            // A channel counts as moved exactly when the table gives a before figure.
            const bool moved = e.before != nullptr;
            anyMoved = anyMoved || moved;
            const auto name = SweepResults::displayName (e.id);
            const auto autoName = AutoFlow::channelDisplayName (e.id, {});

            // Time Alignment's advice list: the total with its action; its own figure as the one before.
            const auto english = action == u ("DSP 극성 반전") ? juce::String (", flip its polarity in the DSP")
                               : action.isNotEmpty()          ? juce::String (", fix its wiring (+/- swapped)")
                                                              : juce::String();
            if (e.latestKept)
                EXPECT_TRUE (advice.contains ("(" + name + " is furthest -- leave it at 0ms" + english + ")")) << advice;
            else
                EXPECT_TRUE ((advice + "\n").contains (name + ": add +" + total + "ms DSP delay" + english
                                              + (moved ? " (with Crossover Align; +" + juce::String (e.before) + "ms before it)\n" : "\n")))
                    << advice;

            // AUTO's step and its end: one line per channel, the same.
            const auto autoLine = e.latestKept ? u ("기준(가장 먼 유닛): ") + autoName + u ("  —  지연 0 ms 유지")
                                               : autoName + u (" : DSP 지연 ") + total + u (" ms 입력")
                                                     + (action.isEmpty() ? juce::String() : ", " + action);
            // Returns the first line naming the channel, with any "· " bullet and surrounding
            // spaces removed, so the step's details and the end message compare alike.
            const auto lineNaming = [&autoName] (const juce::StringArray& lines)
            {
                for (const auto& line : lines)
                    if (line.contains (autoName))
                        return (line.trimStart().startsWith (u ("· ")) ? line.trimStart().substring (2) : line).trim();
                return juce::String();
            };
            for (const auto& line : { lineNaming (details), lineNaming (end) })
            {
                // An unmoved or reference channel must start with the plain line. A moved one must
                // show the total, its action, then the Time Alignment figure from before
                // alignment.
                if (e.latestKept || ! moved)
                    EXPECT_TRUE (line.startsWith (autoLine)) << line << "\n" << end.joinIntoString ("\n");
                else
                    EXPECT_TRUE (line.contains (total + u (" ms 입력") + (action.isEmpty() ? juce::String() : ", " + action)
                                                + u ("   (크로스오버 정합 포함 — 정합 전 Time Alignment ") + e.before + " ms"))
                        << line;
                // "극성 반전" must appear only with the DSP flip; the wiring action must not mention
                // it.
                EXPECT_EQ (line.contains (u ("극성 반전")), action == u ("DSP 극성 반전")) << line;
            }

            // The CSV's column, the HTML's and the PDF's first table.
            const auto csvCells = juce::StringArray::fromTokens (lineStartingWith (juce::StringArray::fromLines (csv.output), name + "|"), "|", "");
            EXPECT_EQ (csvCells[2], total) << csv.output;
            // An empty action is contained in any string, so this only constrains channels that
            // have an action.
            EXPECT_EQ (csvCells[4].contains (action), true) << csvCells[4];
            // The reports mark a moved channel's figure as including alignment and show the latest
            // kept arrival as the reference mark.
            const auto cell = e.latestKept ? u ("기준 (0)") : "+" + total + (moved ? u (" ms (정합 포함)") : juce::String (" ms"));
            const auto htmlCells = juce::StringArray::fromTokens (lineStartingWith (juce::StringArray::fromLines (html.output), name + "|"), "|", "");
            EXPECT_EQ (htmlCells[2], cell) << html.output;
            EXPECT_TRUE (htmlCells[4].contains (action)) << htmlCells[4];
            const auto pdfLine = lineStartingWith (juce::StringArray::fromLines (pdf.output), name + " ");
            EXPECT_TRUE (pdfLine.contains (cell)) << pdf.output;
            if (action.isNotEmpty())
                EXPECT_TRUE (pdfLine.contains (action)) << pdfLine;
        }
        // The notes say which figures are totals.
        EXPECT_EQ (html.output.contains (u ("‘정합 포함’인 채널은 크로스오버 정합 권장을 더한 합계")), anyMoved) << html.output;
        // Both notes explain which figures are totals and must appear only when a pair moved some
        // channel. Every advised case here has one, so only their presence is exercised.
        EXPECT_EQ (csv.output.contains (u ("크로스오버 정합 권장이 옮긴 채널에서 그 권장을 더한 합계")), anyMoved) << csv.output;
    }
}
