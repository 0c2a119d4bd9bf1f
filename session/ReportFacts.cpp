/*
 * Turns a session Data record into the Korean labels, values, table cells and notes that a report
 * shows. The sections are reference levels, the per-channel delay table, distortion, room
 * acoustics, AUTO level gains and crossover alignment. Numbers go through shared formatting
 * helpers such as fixed. The per-channel rows come from CrossoverAdvice::figuresToEnter. Sections
 * kept from a loaded file get a suffix through sectionTitle.
 */
#include "session/ReportFacts.h"

#include "session/ReportText.h"

#include <algorithm>

namespace Session
{
namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

std::vector<Fact> referenceFacts (const Data& d)
{
    std::vector<Fact> facts {
        { ko ("출력 기준"), fixed (d.outputRefDBFS, 1) + " dBFS" },
        { ko ("목표 음압"), fixed (d.targetSPL, 1) + " dB SPL" },
        { ko ("입력 목표"), fixed (d.inputTargetDBFS, 1) + " dBFS" },
        { ko ("마이크 보정"), d.micCalibrated ? fixed (d.micCalOffset, 1) + ko (" dB 오프셋") : ko ("없음") },
    };
    // The calibration-file line appears only when a file name is recorded, so the list holds four
    // or five facts.
    if (d.micCalFile.isNotEmpty())
        facts.push_back ({ ko ("보정 파일"), d.micCalFile });
    return facts;
}

juce::StringArray channelColumns()
{
    // The five headings match, in order, the five cells that channelCells returns.
    return { ko ("채널"), ko ("도달 시간"), ko ("추가할 지연"), "SNR", ko ("극성") };
}

std::vector<CrossoverAdvice::Row> figuresToEnter (const Data& record)
{
    return CrossoverAdvice::figuresToEnter (record.channels, record.crossover);
}

juce::StringArray channelCells (const TimeAlignmentRecord& c, const CrossoverAdvice::Row& figure)
{
    const auto tag = DelaysToEnter::markTag (figure.mark);
    juce::String delay;
    // With no delay, the cell uses the figure's own text. When the figure was moved, it shows the
    // total including the crossover alignment, marked as such. Otherwise a positive total reads as
    // "+x ms", and zero or less reads as the reference (0).
    if (! figure.hasDelay)
        delay = figure.noDelayText;
    else if (figure.moved)
        delay = "+" + DelaysToEnter::number ((double) figure.totalMs) + ko (" ms (정합 포함)");
    else
        delay = figure.totalMs > 0.0f ? "+" + DelaysToEnter::number ((double) figure.totalMs) + " ms" : ko ("기준 (0)");
    // The arrival-time cell carries the mark's tag after the value only when markTag gives one.
    return { c.name, fixed (c.delayMs, 2) + " ms" + (tag.isEmpty() ? juce::String() : " " + tag),
             delay, fixed (c.snrDb, 1) + " dB", polarityCell (c, figure) };
}

juce::String polarityCell (const TimeAlignmentRecord& c, const CrossoverAdvice::Row& figure)
{
    // Every speaker at once has no one polarity to wire or to invert.
    if (figure.mark == DelaysToEnter::Mark::allOutputs)
        return "-";
    // When polarityAction gives an action, it follows the polarity word after an arrow.
    const auto action = CrossoverAdvice::polarityAction (figure);
    return polarityWord (polarityOf (c)) + (action.isEmpty() ? juce::String() : ko (" → ") + action);
}

juce::String channelTableNote (const DelaysToEnter& delays, const std::vector<CrossoverAdvice::Row>& figures)
{
    auto note = ko ("‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP 지연값입니다. ");
    // The sentence on totals that include the crossover alignment is added only when some row has
    // a delay and was moved, the same case that channelCells marks.
    if (std::any_of (figures.begin(), figures.end(), [] (const auto& f) { return f.moved && f.hasDelay; }))
        note << ko ("‘정합 포함’인 채널은 크로스오버 정합 권장을 더한 합계이며 이 값을 넣습니다 — 정합 전 Time Alignment 값은 "
                    "‘크로스오버 정합’ 표에 있습니다. ");
    note << ko ("극성이 ‘역상’인 채널은 스피커 배선(+/-)을 확인하세요.");
    // The all-outputs and other-basis notes are appended, each after a space, only when
    // DelaysToEnter gives them.
    for (const auto& marked : { delays.allOutputsNote(), delays.otherBasisNote() })
        if (marked.isNotEmpty())
            note << " " << marked;
    return note;
}

std::vector<Fact> distortionFacts (const Data::Distortion& x)
{
    return { { ko ("최대 THD"), fixed (x.worstThdPct, 2) + "% @ " + truncated (x.worstThdHz) + " Hz" },
             { "Rub & Buzz", fixed (x.worstRubPct, 2) + "% @ " + truncated (x.worstRubHz) + " Hz" },
             { ko ("측정 한계"), fixed (x.noiseFloorPct, 3) + ko ("% (노이즈 플로어)") },
             { ko ("측정 채널"), x.distortionChannel } };
}

std::vector<Fact> acousticsFacts (const Data::Acoustics& a)
{
    // Decay times are held in milliseconds and shown in seconds: an EDT of 850 ms becomes 0.85
    // before formatting.
    return { { "EDT", fixed (a.edtMs / 1000.0f, 2) + " s" }, { "T20", fixed (a.t20Ms / 1000.0f, 2) + " s" },
             { "T30", fixed (a.t30Ms / 1000.0f, 2) + " s" }, { "C50", fixed (a.c50Db, 1) + " dB" },
             { "C80", fixed (a.c80Db, 1) + " dB" },          { "STI", fixed (a.sti, 2) } };
}

std::vector<Fact> acousticsBandFacts (const Data::Acoustics& a)
{
    std::vector<Fact> bands;
    // At most eight bands are listed. A band with no T20 entry, or with a value of zero or less,
    // shows "-" instead of a time.
    const size_t count = std::min<size_t> (a.bandCentres.size(), 8);
    for (size_t k = 0; k < count; ++k)
    {
        const bool has = k < a.bandT20Ms.size() && a.bandT20Ms[k] > 0.0f;
        bands.push_back ({ bandLabel (a.bandCentres[k]), has ? fixed (a.bandT20Ms[k] / 1000.0f, 2) : juce::String ("-") });
    }
    return bands;
}

juce::String levelTrimText (const Data::LevelTrim& t)
{
    // A level of every speaker at once is no channel's: whatever figure a file kept with it,
    // there is nothing to enter.
    if (t.allOutputs)
        return ko ("넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)");
    // The all-outputs case is checked first, so it wins even for a subwoofer. A subwoofer figure
    // is relative to the other channels in its band, and gets a "+" only when it is zero or more.
    if (t.subwoofer)
        return ko ("자기 대역에서 다른 채널보다 ") + (t.db >= 0.0f ? "+" : "") + fixed (t.db, 1)
             + ko (" dB — 서브 레벨은 목표 곡선과 귀로 정합니다");
    // Exactly 0 dB reads as unchanged (reference); any other value is a DSP gain to enter.
    return t.db == 0.0f ? ko ("그대로 (기준)") : ko ("DSP 게인 ") + fixed (t.db, 1) + " dB";
}

juce::String autoGainsTitle()
{
    return ko ("AUTO 레벨 게인 (DSP에 넣을 값)");
}

namespace
{
juce::String sourceName (Data::AutoGains::Source source)
{
    switch (source)
    {
        case Data::AutoGains::Source::timeAlignment: return ko ("Time Alignment 스윕");
        case Data::AutoGains::Source::levelMatch:    return ko ("Channel Level Match");
        case Data::AutoGains::Source::notSaid:       break;
    }
    // notSaid gives an empty name, and the callers below then leave the name out.
    return {};
}
} // namespace

juce::String autoGainsOrigin (const Data::AutoGains& gains)
{
    juce::StringArray parts;
    if (const auto name = sourceName (gains.source); name.isNotEmpty())
        parts.add (name);
    if (gains.fromFile)
        parts.add (ko ("불러온 파일의 값"));
    // The result is empty when no source is given and the trims are not from the file.
    return parts.joinIntoString (", ");
}

juce::String autoGainsHeading (const Data::AutoGains& gains)
{
    const auto name = sourceName (gains.source);
    // Without a source name the heading is the bare title; when the gains are from the file, the
    // loaded-file suffix is added.
    return sectionTitle (name.isEmpty() ? autoGainsTitle() : autoGainsTitle() + ko (" — ") + name, gains.fromFile);
}

std::vector<Fact> autoGainsFacts (const Data::AutoGains& gains)
{
    std::vector<Fact> facts;
    for (const auto& t : gains.trims)
        facts.push_back ({ t.name.isNotEmpty() ? t.name : t.id, levelTrimText (t) });
    return facts;
}

juce::String sectionTitle (const juce::String& title, bool fromFile)
{
    return fromFile ? title + ko (" (불러온 세션 파일의 값)") : title;
}

juce::String crossoverTitle()
{
    return juce::String::fromUTF8 ("크로스오버 정합");
}

juce::StringArray crossoverLines (const Data& record)
{
    // What the advice costs goes with it: the customer's copy is what the figures are entered from.
    const auto channels = CrossoverAdvice::channelsOf (record.channels);
    // Advice lines come first and warnings after, both for the same channel list.
    auto lines = record.crossover.adviceLines (channels);
    lines.addArray (record.crossover.warnings (channels));
    return lines;
}

std::vector<juce::StringArray> crossoverRows (const Data& record)
{
    std::vector<juce::StringArray> rows;
    // Without crossover pairs the table is empty, even when the record has channels.
    if (record.crossover.pairs().empty())
        return rows;
    for (const auto& row : figuresToEnter (record))
        rows.push_back (CrossoverAdvice::cells (row));
    return rows;
}

} // namespace Session
