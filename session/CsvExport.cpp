#include "session/Reports.h"

#include "session/DelaysToEnter.h"
#include "session/ReportFacts.h"
#include "session/ReportText.h"
#include "session/SafeFileWriter.h"

#include <cmath>

namespace Session
{
namespace
{
// A text field in quotes, inner quotes doubled; one that a spreadsheet would take
// for a formula gets a leading apostrophe so that it stays text (a lone "-", a table's
// "no figure", is text to every spreadsheet as it stands).
juce::String quotedText (const juce::String& text)
{
    const auto first = text[0];
    const bool formulaLike = text != "-" && (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r');
    return "\"" + (formulaLike ? "'" + text : text).replace ("\"", "\"\"") + "\"";
}

} // namespace

juce::String csvTable (const Data& d)
{
    juce::String t;
    t << juce::String::fromUTF8 ("\xef\xbb\xbf채널,도달시간(ms),추가지연(ms),SNR(dB),극성\n");

    const DelaysToEnter delays (d.channels);
    const auto figures = figuresToEnter (d);
    bool anyMoved = false;
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        // The figure to enter: the total where a crossover-alignment pair moves the channel. A
        // row that cannot be entered gets no delay to add: its mark's text stands there.
        const auto& c = d.channels[i];
        const auto& figure = figures[i];
        const char* polarity = figure.mark == DelaysToEnter::Mark::allOutputs ? "-"
                             : ! c.polarityCertain ? "판정불가" : c.polarityPositive ? "정상" : "역상";
        const auto action = figure.mark == DelaysToEnter::Mark::allOutputs ? juce::String() : CrossoverAdvice::polarityAction (figure);
        t << quotedText (c.name) << "," << fixed (c.delayMs, 2) << ","
          << (figure.hasDelay ? DelaysToEnter::number ((double) figure.totalMs) : quotedText (figure.noDelayText))
          << "," << fixed (c.snrDb, 1) << ","
          << (action.isEmpty() ? juce::String::fromUTF8 (polarity) : quotedText (juce::String::fromUTF8 (polarity) + juce::String::fromUTF8 (" → ") + action))
          << "\n";
        anyMoved = anyMoved || (figure.moved && figure.hasDelay);
    }
    // Which figures are totals, and what the marks mean, as the other reports say it under their table.
    if (anyMoved)
        t << "\n" << quotedText (juce::String::fromUTF8 ("추가지연은 크로스오버 정합 권장이 옮긴 채널에서 그 권장을 더한 합계입니다 (정합 전 값은 아래 ‘크로스오버 정합’ 표)."))
          << "\n";
    for (const auto& note : { delays.allOutputsNote(), delays.otherBasisNote() })
        if (note.isNotEmpty())
            t << "\n" << quotedText (note) << "\n";

    if (const auto lines = crossoverLines (d); ! lines.isEmpty())
    {
        // The figures to enter with the crossover-alignment advice, then the advice itself.
        t << "\n" << quotedText (crossoverTitle()) << "\n";
        juce::StringArray quoted;
        for (const auto& column : CrossoverAdvice::columns())
            quoted.add (quotedText (column));
        t << quoted.joinIntoString (",") << "\n";
        for (const auto& cells : crossoverRows (d))
        {
            quoted.clearQuick();
            for (const auto& cell : cells)
                quoted.add (cell.isNotEmpty() && cell != "-" && cell.containsOnly ("+-.0123456789") ? cell : quotedText (cell));
            t << quoted.joinIntoString (",") << "\n";
        }
        for (const auto& line : lines)
            t << quotedText (line) << "\n";
    }

    const auto& x = d.distortion;
    if (x.hasDistortion && ! x.distortionFreqs.empty())
    {
        // The output the sweep played on belongs to its values, as in the other reports, and so
        // does where they come from when this run did not measure them.
        t << "\n";
        if (x.fromFile)
            t << quotedText (sectionTitle (juce::String::fromUTF8 ("왜율"), true)) << "\n";
        t << juce::String::fromUTF8 ("측정 채널,") << quotedText (x.distortionChannel) << "\n";
        // A point the screen leaves out of its verdict says so, with the screen's reason, where
        // the record knows it (an older file does not).
        const bool marked = x.pointUse.size() == x.distortionFreqs.size();
        t << juce::String::fromUTF8 (marked ? "주파수(Hz),THD(%),RubBuzz(%),비고\n" : "주파수(Hz),THD(%),RubBuzz(%)\n");
        for (size_t i = 0; i < x.distortionFreqs.size(); ++i)
        {
            const float thd = i < x.thdPct.size() ? x.thdPct[i] : 0.0f;
            const float rub = i < x.rubBuzzPct.size() ? x.rubBuzzPct[i] : 0.0f;
            t << truncated (x.distortionFreqs[i]) << "," << fixed (thd, 3) << "," << fixed (rub, 3);
            if (marked)
                t << "," << (distortionPointJudged (x.pointUse, i) ? juce::String() : quotedText (distortionExclusionText (x.pointUse[i])));
            t << "\n";
        }
    }

    if (const auto& gains = d.autoGains; ! gains.trims.empty())
    {
        // The gain column holds only figures to enter; a subwoofer's level, or why a channel
        // has none, is in its text.
        t << "\n" << quotedText (autoGainsHeading (gains)) << "\n"
          << juce::String::fromUTF8 ("채널,DSP 게인(dB),내용\n");
        const auto facts = autoGainsFacts (gains);
        for (size_t i = 0; i < gains.trims.size(); ++i)
            t << quotedText (facts[i].label) << "," << (gains.trims[i].hasGainToEnter() ? fixed (gains.trims[i].db, 1) : juce::String())
              << "," << quotedText (facts[i].value) << "\n";
    }
    return t;
}

bool writeCsv (const Data& record, const juce::File& target, juce::String& error)
{
    const auto written = writeTextFile (csvTable (record), target);
    if (succeeded (written))
        return true;
    error = saveFailedMessage (written, "CSV를 저장할 수 없습니다.", "");
    return false;
}

} // namespace Session
