#include "session/Reports.h"

#include "session/ReportFacts.h"
#include "session/ReportText.h"
#include "session/SafeFileWriter.h"

#include <cmath>

namespace Session
{
namespace
{
// A text field in quotes, inner quotes doubled; one that a spreadsheet would take
// for a formula gets a leading apostrophe so that it stays text.
juce::String quotedText (const juce::String& text)
{
    const auto first = text[0];
    const bool formulaLike = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    return "\"" + (formulaLike ? "'" + text : text).replace ("\"", "\"\"") + "\"";
}

} // namespace

juce::String csvTable (const Data& d)
{
    juce::String t;
    t << juce::String::fromUTF8 ("\xef\xbb\xbf채널,도달시간(ms),추가지연(ms),SNR(dB),극성\n");

    const float latest = latestArrivalMs (d.channels);
    const auto basis = TimeAlignmentRecord::sharedBasis (d.channels);

    for (const auto& c : d.channels)
    {
        // A delay on another timing basis is not compared with the latest: no delay to add, marked.
        const char* polarity = ! c.polarityCertain ? "판정불가" : c.polarityPositive ? "정상" : "역상";
        t << quotedText (c.name) << "," << fixed (c.delayMs, 2) << ","
          << (c.latency == basis ? fixed (std::max (0.0f, latest - c.delayMs), 2) : quotedText (TimeAlignmentRecord::notComparableText()))
          << "," << fixed (c.snrDb, 1) << "," << juce::String::fromUTF8 (polarity) << "\n";
    }
    // What the mark means, as the other reports say it under their table.
    if (const auto note = offBasisNote (d.channels); note.isNotEmpty())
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
        // The output the sweep played on belongs to its values, as in the other reports.
        t << juce::String::fromUTF8 ("\n측정 채널,") << quotedText (x.distortionChannel) << "\n";
        t << juce::String::fromUTF8 ("주파수(Hz),THD(%),RubBuzz(%)\n");
        for (size_t i = 0; i < x.distortionFreqs.size(); ++i)
        {
            const float thd = i < x.thdPct.size() ? x.thdPct[i] : 0.0f;
            const float rub = i < x.rubBuzzPct.size() ? x.rubBuzzPct[i] : 0.0f;
            t << truncated (x.distortionFreqs[i]) << "," << fixed (thd, 3) << "," << fixed (rub, 3) << "\n";
        }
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
