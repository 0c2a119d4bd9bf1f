#include "guide/AutoFlow.h"

#include "core/LevelHelpers.h"
#include "core/NumberText.h"
#include "session/ReportFacts.h"
#include "panels/response/ResponseMatching.h"
#include "panels/setup/LRLevelPanel.h"
#include "panels/timephase/SweepResults.h"
#include "session/DelaysToEnter.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace AutoFlow
{
namespace
{
juce::String t (const char* utf8) { return juce::String::fromUTF8 (utf8); }
juce::String fixed (double value, int decimals) { return formatDecimals (value, decimals); }

juce::String nameOf (const TimeAlignmentRecord& r) { return channelDisplayName (r.id, r.name); }

// The left/right step: sides (and bands) more than this far apart are a problem; the third
// octaves compared, those of the side speakers.
constexpr float leftRightLimitDb = 3.0f;
constexpr float leftRightFromHz = 63.0f, leftRightToHz = 10000.0f;

struct ChannelLevel
{
    juce::String id, name;
    float levelDb;
    bool onAllOutputs = false;   // every speaker at once, not this channel's alone
    juce::uint64 record = 0;     // the time-alignment record it was read from (fingerprint), if any
    int save = 0;                // the level-match screen's save it was read from, if any
};

bool isActive (const Snapshot& s, const juce::String& id)
{
    return s.activeChannelIds.empty() || std::find (s.activeChannelIds.begin(), s.activeChannelIds.end(), id) != s.activeChannelIds.end();
}

/** The records the per-channel checks judge: those of active channels (all without a list). */
std::vector<const TimeAlignmentRecord*> judgedRecords (const Snapshot& s)
{
    std::vector<const TimeAlignmentRecord*> records;
    for (const auto& r : s.session.channels)
        if (isActive (s, r.id))
            records.push_back (&r);
    return records;
}

/** Display names of the active channels that have nothing measured, in the active list's order. */
template <typename Measured>
juce::StringArray unmeasuredNames (const Snapshot& s, Measured measured)
{
    juce::StringArray names;
    for (const auto& id : s.activeChannelIds)
        if (! measured (id))
            names.add (channelDisplayName (id, {}));
    return names;
}

juce::StringArray unmeasuredRecords (const Snapshot& s)
{
    const auto records = judgedRecords (s);
    return unmeasuredNames (s, [&records] (const juce::String& id)
    {
        return std::any_of (records.begin(), records.end(), [&id] (const auto* r) { return r->id == id; });
    });
}

void addUnmeasured (Verdict& v, const juce::StringArray& names)
{
    for (const auto& name : names)
        v.details.add (name + t (" : 아직 측정하지 않았습니다"));
}

/** Absolute channel levels of the active channels: the level-match screen's saved levels
    when it has two or more, else the time-alignment records' levels in their own passbands
    at their measured level. Curves each normalised to 0 dB would always look matched, so
    neither source normalises. */
std::vector<ChannelLevel> channelLevels (const Snapshot& s)
{
    std::vector<ChannelLevel> levels;
    for (const auto& saved : s.savedLevels)
        if (isActive (s, saved.id))
            levels.push_back ({ saved.id, channelDisplayName (saved.id, saved.name), saved.levelDb, saved.onAllOutputs, 0, saved.saveNumber });
    if (levels.size() >= 2)
        return levels;

    levels.clear();
    for (const auto* r : judgedRecords (s))
    {
        float level = 0.0f;
        if (channelLevelDb (*r, level))
            levels.push_back ({ r->id, nameOf (*r), level, r->outputIndex == TimeAlignmentRecord::allOutputs, CrossoverAdvice::fingerprint (*r) });
    }
    return levels;
}

/** Names of the levels taken while every output played. */
juce::StringArray allOutputsNames (const std::vector<ChannelLevel>& levels)
{
    juce::StringArray names;
    for (const auto& l : levels)
        if (l.onAllOutputs)
            names.add (l.name);
    return names;
}

juce::String allOutputsLevelsLine (const juce::StringArray& names)
{
    return t ("모든 출력(Out: All)으로 잰 채널: ") + names.joinIntoString (", ")
         + t (" — 모든 스피커가 함께 울린 레벨이라 그 채널만의 레벨이 아닙니다. Channel Level Match에서 채널마다 "
              "그 스피커가 연결된 출력(Out: 1~8)을 골라 다시 재세요.");
}

juce::StringArray unmeasuredLevels (const Snapshot& s, const std::vector<ChannelLevel>& levels)
{
    return unmeasuredNames (s, [&levels] (const juce::String& id)
    {
        return std::any_of (levels.begin(), levels.end(), [&id] (const ChannelLevel& l) { return l.id == id; });
    });
}

Verdict checkDevice (const Snapshot& s)
{
    if (! s.deviceOpen)
        return { Verdict::fail, t ("오디오 장치가 열려 있지 않습니다."), { t ("Device 화면에서 드라이버와 장치를 선택하세요.") } };
    if (s.inputChannels < 1)
        return { Verdict::fail, t ("입력 채널이 없습니다 — 마이크를 받을 수 없습니다."),
                 { t ("입력이 있는 장치를 고르고, 마이크가 꽂힌 채널을 활성화하세요.") } };
    return { Verdict::pass, s.deviceName + "  ·  " + fixed (s.sampleRate / 1000.0, 1) + " kHz  ·  " + t ("입력 ")
                                + juce::String (s.inputChannels) + "ch", {} };
}

/** What a step says when it has nothing measured to judge: a figure the screen still shows from
    before is no measurement. */
juce::String notMeasuredHeadline (const char* what)
{
    return t ("측정 안 됨 — ") + t (what);
}

Verdict checkNoise (const Snapshot& s)
{
    const float v = s.noiseDbSpl;
    const bool measured = s.noiseSeconds > 0.0;
    // Leaving the Sound Meter stops it, and its last figure stays on the screen: only the meter
    // running again measures this step.
    const auto howToMeasure = s.noiseMeterRunning
        ? t ("Sound Meter가 재는 동안(버튼이 'Stop'으로 보이는 동안) 3초 넘게 기다린 뒤 다시 확인하세요.")
        : t ("Sound Meter가 멈춰 있습니다 — 'Start'를 눌러 켜고(버튼이 'Stop'으로 바뀝니다) 3초 넘게 잰 뒤 다시 확인하세요.");
    // The figure names the weighting it was read with: an A-weighted reading lies below the SPL.
    const auto unit = micLevelUnit (s.noiseCalibrated, s.noiseWeightingUnit);
    const auto uncalibrated = t ("소음계가 보정되지 않아 배경 소음을 dB SPL로 판정할 수 없습니다 — 먼저 마이크를 보정하세요.");
    const auto calibrate = t ("Reference Level 화면에서 마이크에 캘리브레이터(1 kHz / 94 dB SPL)를 끼우고 'Calibrate Mic'를 누른 뒤, 이 단계에서 다시 재세요.");
    const auto byEar = t ("캘리브레이터가 없으면 귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다.");
    // Nothing read since the step began: the step measured nothing, calibrated or not, and the
    // end names it so.
    // A test signal is no background noise: the mean leaves it out, with its round trip and tail.
    if (! measured && s.noiseTestSignal)
        return { Verdict::notMeasured, notMeasuredHeadline ("테스트 신호가 나오고 있어 배경 소음을 잴 수 없습니다."),
                 { t ("Sound Meter의 'Generator'를 끄세요. 신호가 멈추고 잔향이 사라진 뒤부터 다시 재서, 3초 넘게 기다린 뒤 확인하면 됩니다.") } };
    if (! measured)
    {
        Verdict n { Verdict::notMeasured, notMeasuredHeadline ("이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다."), { howToMeasure } };
        if (! s.noiseCalibrated)
            n.details.addArray ({ uncalibrated, calibrate, byEar });
        return n;
    }
    if (! s.noiseCalibrated)
    {
        // An uncalibrated meter reads dBFS: no SPL threshold applies to it.
        return { Verdict::warning, uncalibrated,
                 { calibrate, t ("보정 없이 읽은 값 ") + fixed (v, 1) + " " + unit + t ("는 SPL이 아니라서 조용한지 알 수 없습니다."), byEar } };
    }
    if (s.noiseSeconds < minNoiseSeconds)
        return { Verdict::warning, t ("아직 ") + fixed (s.noiseSeconds, 1) + t ("초만 재었습니다 — 배경 소음은 3초 이상 잰 평균으로 판정합니다."),
                 { howToMeasure } };

    const juce::String span = fixed (s.noiseSeconds, 1) + t ("초 동안 잰 평균입니다.");
    if (v > 60.0f)
        return { Verdict::fail, t ("배경 소음 ") + fixed (v, 1) + " " + unit + t (" — 이 상태로는 측정값을 믿을 수 없습니다."),
                 { span, t ("엔진·공조를 껐는지, 문이 모두 닫혔는지 확인하세요."), t ("주변이 시끄러우면 조용한 곳으로 차를 옮기세요.") } };
    if (v > 50.0f)
        return { Verdict::warning, t ("배경 소음 ") + fixed (v, 1) + " " + unit + t (" — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다."),
                 { span, t ("가능하면 더 조용한 곳에서 다시 하세요.") } };
    return { Verdict::pass, t ("배경 소음 ") + fixed (v, 1) + " " + unit + t (" — 측정하기 좋은 조건입니다."), { span } };
}

Verdict checkReference (const Snapshot& s)
{
    const float o = s.micCalOffset;
    if (! s.micCalibrated && s.micCalOtherDevice)
        return { Verdict::warning, t ("마이크 보정이 다른 장치의 것이라 적용하지 않았습니다 — 지금 SPL은 보정되지 않은 값(dBFS)입니다."),
                 { t ("이 장치와 입력에서 Reference Level의 'Calibrate Mic'로 다시 보정하세요.") } };
    if (! s.micCalibrated)
        return { Verdict::warning, t ("마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다."),
                 { t ("캘리브레이터가 있으면 Reference Level에서 'Calibrate'를 하세요."),
                   t ("없다면 이대로 진행해도 됩니다. 레벨 매칭·타임 얼라인·EQ는 상대값만으로 정확합니다.") } };
    if (! (o >= 60.0f && o <= 130.0f))
        return { Verdict::warning, t ("마이크 보정값 ") + fixed (o, 1) + t (" dB는 일반적인 측정 마이크의 범위를 벗어납니다."),
                 { t ("보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 보정하세요.") } };
    Verdict v { Verdict::pass, t ("출력 기준 ") + fixed (s.outputRefDBFS, 1) + t (" dBFS · 마이크 보정 ") + fixed (o, 1) + " dB"
                                   + t (s.micCurveLoaded ? " · 보정 곡선 적용됨" : " · 보정 곡선 없음"), {} };
    if (s.micCalDeviceUnknown)
        v.details.add (t ("이 마이크 보정을 한 장치는 알 수 없습니다 (이전에 저장된 설정) — 이 장치에서 다시 보정하면 장치가 함께 기록됩니다."));
    return v;
}

Verdict checkChannels (const Snapshot& s)
{
    if (s.activeChannels < 1)
        return { Verdict::fail, t ("선택된 채널이 없습니다."), { t ("Channels 화면에서 이 차에 달린 유닛을 켜세요.") } };
    return { Verdict::pass, juce::String (s.activeChannels) + t ("개 채널이 선택되었습니다."), {} };
}

Verdict checkCrossover (const Snapshot& s)
{
    const int a = s.activeChannels, x = s.crossoverChannels;
    if (a < 1)
        return { Verdict::fail, t ("채널을 먼저 선택하세요."), {} };
    if (x < a)
        return { Verdict::warning, juce::String (a - x) + t ("개 채널에 크로스오버가 설정되지 않았습니다."),
                 { t ("서브우퍼처럼 LPF만 쓰는 채널은 이대로도 됩니다."), t ("트위터에 HPF가 없다면 반드시 지금 거세요 — 유닛이 상합니다.") } };
    return { Verdict::pass, juce::String (x) + t ("개 채널에 크로스오버가 설정되었습니다."), { t ("같은 값을 DSP에도 넣었는지 확인하세요.") } };
}

Verdict checkPolarity (const Snapshot& s)
{
    const auto records = judgedRecords (s);
    const auto missing = unmeasuredRecords (s);
    if (records.empty())
    {
        Verdict none { Verdict::fail, t ("측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요."), {} };
        addUnmeasured (none, missing);
        return none;
    }

    Verdict v;
    int inverted = 0, undetermined = 0;
    for (const auto* r : records)
    {
        if (! r->polarityCertain)
        {
            ++undetermined;
            v.details.add (nameOf (*r) + t (" : 판정 불가 (SNR ") + fixed (r->snrDb, 1) + t (" dB) — 출력을 올리고 다시 측정"));
        }
        else if (! r->polarityPositive)
        {
            ++inverted;
            v.details.add (nameOf (*r) + t (" : 역상 → 스피커 배선(+/-)을 바로잡으세요 (바로잡을 수 없으면 DSP에서 극성 반전)"));
        }
    }
    addUnmeasured (v, missing);

    if (inverted == 0 && undetermined == 0 && missing.isEmpty())
    {
        v.state = Verdict::pass;
        v.headline = juce::String ((int) records.size()) + t ("개 채널 모두 정상 극성입니다.");
    }
    else if (inverted == 0 && undetermined == 0)
    {
        v.state = Verdict::fail;
        v.headline = juce::String ((int) s.activeChannelIds.size()) + t ("개 채널 중 ") + juce::String (missing.size())
                   + t ("개를 아직 측정하지 않았습니다 — 모두 재야 극성을 확인할 수 있습니다.");
        v.details.add (t ("측정하지 않은 채널은 Time Alignment에서 채널별로 스윕을 재생하세요."));
    }
    else
    {
        v.state = Verdict::fail;
        v.headline = t ("역상 ") + juce::String (inverted) + t ("개, 판정 불가 ") + juce::String (undetermined) + t ("개")
                   + (missing.isEmpty() ? juce::String() : t (", 미측정 ") + juce::String (missing.size()) + t ("개"))
                   + t (" — 고친 뒤 다시 측정하세요.");
    }
    return v;
}

/** The delays to enter of the records, under AUTO's names. */
DelaysToEnter delaysOf (const std::vector<TimeAlignmentRecord>& records)
{
    std::vector<DelaysToEnter::Arrival> arrivals;
    for (const auto& r : records)
        arrivals.push_back ({ r.id, nameOf (r), r.delayMs, r.outputIndex, r.latency });
    return DelaysToEnter (arrivals);
}

/** Each channel's line of what to enter, from the figures the one unit works out
    (CrossoverAdvice::figuresToEnter): the delay (Crossover Align's total where its advice moves
    the channel, Time Alignment's own then said to be the figure before it) with the polarity
    action that goes with it. The latest arrival, left at 0 ms, comes first; a row that cannot
    be entered says it has no delay. Names are AUTO's. */
juce::StringArray figureLines (const std::vector<TimeAlignmentRecord>& records, const CrossoverAdvice& crossover)
{
    const auto figures = CrossoverAdvice::figuresToEnter (records, crossover);
    const auto delays = delaysOf (records);
    const auto* latest = delays.latest();
    using Mark = DelaysToEnter::Mark;
    const auto polarity = [] (const CrossoverAdvice::Row& f)
    {
        const auto action = CrossoverAdvice::polarityAction (f);
        return (action.isEmpty() ? juce::String() : ", " + action) + (f.polarityUnknown ? t (", 극성 판정 불가") : juce::String());
    };
    const auto delayLine = [&polarity] (const CrossoverAdvice::Row& f, const juce::String& distance)
    {
        juce::StringArray why;
        if (f.moved)
            why.add (t ("크로스오버 정합 포함 — ") + CrossoverAdvice::beforeText (f));
        if (distance.isNotEmpty())
            why.add (distance);
        return t ("DSP 지연 ") + DelaysToEnter::number ((double) f.totalMs) + t (" ms 입력") + polarity (f)
             + (why.isEmpty() ? juce::String() : "   (" + why.joinIntoString (", ") + ")");
    };

    juce::StringArray lines;
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto& f = figures[i];
        const auto& row = delays.rows()[i];
        const auto name = nameOf (records[i]);
        if (&row == latest)
            lines.insert (0, t ("기준(가장 먼 유닛): ") + name + t ("  —  ")
                                 + (f.moved ? delayLine (f, {}) : t ("지연 0 ms 유지") + polarity (f)));
        else if (row.mark == Mark::otherBasis)
            lines.add (name + " : " + DelaysToEnter::markText (row.mark) + t ("  (다른 시간 기준 — 넣을 지연 없음)"));
        else if (row.mark == Mark::allOutputs)
            lines.add (name + " : " + DelaysToEnter::markText (row.mark) + t ("  (모든 출력으로 측정 — 넣을 지연 없음)"));
        else
            // The delay read as a distance, as a DSP taking centimetres wants it: it holds each
            // unit's own filter delay, so it is no path difference.
            lines.add (name + " : " + delayLine (f, t ("거리 환산 ") + fixed (row.ms * 343.0 * 0.1, 1) + " cm"));
    }
    return lines;
}

/** Crossover Align's "주의:" lines on the records, under AUTO's names. */
juce::StringArray crossoverWarnings (const std::vector<TimeAlignmentRecord>& records, const CrossoverAdvice& crossover)
{
    auto channels = CrossoverAdvice::channelsOf (records);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i].name = nameOf (records[i]);
    return crossover.warnings (channels);
}

Verdict checkTimeAlignment (const Snapshot& s)
{
    // Every measured record counts, as on the screen and in the reports: a speaker measured and
    // then switched off on Channels still plays in the car, and the others meet it.
    const auto& records = s.session.channels;
    const auto missing = unmeasuredRecords (s);
    if (records.size() < 2)
    {
        Verdict few { Verdict::fail, t ("최소 두 개 채널을 측정해야 지연을 계산할 수 있습니다."), {} };
        addUnmeasured (few, missing);
        return few;
    }

    const auto delays = delaysOf (records);
    using Mark = DelaysToEnter::Mark;
    float minSnr = 1.0e9f;
    for (const auto& r : records)
        minSnr = std::min (minSnr, r.snrDb);

    Verdict v;
    v.details = figureLines (records, s.session.crossover);
    v.details.addArray (crossoverWarnings (records, s.session.crossover));
    // The marked rows are named as under the reports' tables.
    const auto offBasis = delays.namesMarked (Mark::otherBasis);
    if (! offBasis.isEmpty())
        v.details.insert (0, delays.otherBasisNote());
    const auto mixed = delays.namesMarked (Mark::allOutputs);
    if (! mixed.isEmpty())
        v.details.insert (0, delays.allOutputsNote());

    if (! missing.isEmpty())
    {
        // An unmeasured unit may be the farthest one: every delay above could still change.
        v.state = Verdict::fail;
        v.headline = juce::String (missing.size()) + t ("개 채널을 아직 측정하지 않았습니다 — 모두 재야 가장 먼 유닛을 기준으로 지연을 정할 수 있습니다.");
        juce::StringArray first;
        for (const auto& name : missing)
            first.add (name + t (" : 아직 측정하지 않았습니다"));
        if (minSnr < 10.0f)
            first.add (t ("SNR이 ") + fixed (minSnr, 1) + t (" dB까지 떨어진 채널도 있습니다 — 출력을 올리거나 주변 소음을 줄이고 다시 측정하세요."));
        first.addArray (v.details);
        v.details = first;
    }
    else if (minSnr < 10.0f)
    {
        v.state = Verdict::fail;
        v.headline = t ("SNR이 ") + fixed (minSnr, 1) + t (" dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다.");
        v.details.insert (0, t ("출력을 올리거나 주변 소음을 줄이고 다시 측정하세요."));
    }
    else if (! mixed.isEmpty())
    {
        v.state = Verdict::warning;
        v.headline = juce::String (mixed.size()) + t ("개 채널이 모든 출력으로 측정되었습니다 — 그 값은 그 채널만의 도달 시간이 아닙니다.");
    }
    else if (! offBasis.isEmpty())
    {
        v.state = Verdict::warning;
        v.headline = juce::String (offBasis.size()) + t ("개 채널이 다른 시간 기준으로 측정되었습니다 — 그 지연은 나머지 채널과 비교할 수 없습니다.");
    }
    else if (delays.largestMs() < 0.05)
    {
        v.state = Verdict::pass;
        v.headline = t ("모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.");
    }
    else
    {
        v.state = Verdict::warning;
        v.headline = t ("아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.");
    }
    return v;
}

/** The levels split as the level step judges them: the channels matched to the quietest of
    them, the subwoofers set apart (matched among themselves when nothing else was measured),
    and the levels taken while every output played, which are a mixture of every speaker and
    so feed no gain: they are neither matched nor the reference. */
struct LevelGroups
{
    std::vector<ChannelLevel> matched, subs, mixed;
    float lo = 0.0f, hi = 0.0f;   // the matched channels' quietest and loudest levels

    explicit LevelGroups (const std::vector<ChannelLevel>& levels)
    {
        for (const auto& l : levels)
            (l.onAllOutputs ? mixed : isSubwooferChannel (l.id) ? subs : matched).push_back (l);
        if (matched.empty())
            std::swap (matched, subs);
        if (! comparable())
            return;
        lo = hi = matched.front().levelDb;
        for (const auto& l : matched)
        {
            lo = std::min (lo, l.levelDb);
            hi = std::max (hi, l.levelDb);
        }
    }

    /** Whether two or more channels were measured each on its own output. */
    bool comparable() const { return matched.size() + subs.size() >= 2; }

    /** Each channel's line: the gain to enter (0 within 0.3 dB of the reference), then each
        subwoofer's level against the reference, both in the 0.1 dB the step shows; then each
        level taken on every output, with no gain. */
    std::vector<Session::Data::LevelTrim> trims() const
    {
        const auto tenth = [] (float db) { const auto r = (float) (std::round ((double) db * 10.0) / 10.0); return r == 0.0f ? 0.0f : r; };
        std::vector<Session::Data::LevelTrim> out;
        if (comparable())
        {
            for (const auto& l : matched)
            {
                const float g = lo - l.levelDb;
                out.push_back ({ l.id, l.name, std::abs (g) < 0.3f ? 0.0f : tenth (g), false, false });
            }
            for (const auto& l : subs)
                out.push_back ({ l.id, l.name, tenth (l.levelDb - lo), true, false });
        }
        for (const auto& l : mixed)
            out.push_back ({ l.id, l.name, 0.0f, isSubwooferChannel (l.id), true });
        return out;
    }
};

Verdict checkLevelMatch (const Snapshot& s)
{
    const auto levels = channelLevels (s);
    const auto missing = unmeasuredLevels (s, levels);
    if (levels.size() < 2)
    {
        Verdict few { Verdict::warning, t ("자동 계산할 스윕 데이터가 아직 없습니다."),
                      { t ("Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다."),
                        t ("다음 단계(타임 얼라인먼트)에서 채널별 스윕을 측정하고 나면, 이 단계로 돌아왔을 때 넣을 값을 자동으로 계산해 줍니다.") } };
        addUnmeasured (few, missing);
        return few;
    }

    // Subwoofers play a band of their own, usually set louder than the rest by taste: they
    // get a line of their own against the level the other channels are matched to.
    const LevelGroups groups (levels);
    const float lo = groups.lo, hi = groups.hi;
    Verdict v;
    const auto mixed = allOutputsNames (levels);
    // A gain from a level of every speaker at once would set the DSP by a sound no channel made:
    // such a channel gets none, and says why.
    bool subFarOff = false;
    for (const auto& trim : groups.trims())
    {
        subFarOff = subFarOff || (trim.subwoofer && ! trim.allOutputs && std::abs (trim.db) > 10.0f);
        v.details.add (trim.name + " : " + Session::levelTrimText (trim));
    }
    addUnmeasured (v, missing);

    const float spread = hi - lo;
    if (! mixed.isEmpty())
    {
        v.state = Verdict::warning;
        v.headline = juce::String (mixed.size()) + t ("개 채널이 모든 출력(Out: All)으로 측정되어 넣을 게인이 없습니다")
                   + (groups.comparable() ? t (" — 하나씩 잰 채널끼리의 차이는 ") + fixed (spread, 1) + t (" dB입니다.")
                                          : t (" — 하나씩 잰 채널이 둘 이상이어야 게인을 계산합니다."));
        v.details.insert (0, allOutputsLevelsLine (mixed));
    }
    else if (spread > 10.0f)
    {
        v.state = Verdict::warning;
        v.headline = t ("채널 간 차이가 ") + fixed (spread, 1)
                   + t (" dB입니다 — 10 dB가 넘으면 DSP 게인만으로 맞추기보다 앰프 게인이나 유닛 배치를 먼저 확인하세요.");
    }
    else if (! missing.isEmpty())
    {
        v.state = Verdict::warning;
        v.headline = juce::String (missing.size()) + t ("개 채널을 아직 재지 않았습니다 — 잰 채널끼리의 차이는 ")
                   + fixed (spread, 1) + t (" dB입니다. 나머지도 재면 전체 값을 계산합니다.");
    }
    else if (subFarOff)
    {
        v.state = Verdict::warning;
        v.headline = t ("채널 간 차이 ") + fixed (spread, 1) + t (" dB. 서브우퍼는 10 dB 넘게 다릅니다 — 앰프 게인을 먼저 확인하세요.");
    }
    else
    {
        v.state = Verdict::pass;
        v.headline = t ("채널 간 차이 ") + fixed (spread, 1) + t (" dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).");
    }
    return v;
}

/** The left/right verdict on the two sides' mean levels (dB). */
Verdict sideDifferenceVerdict (float diff)
{
    if (std::abs (diff) <= leftRightLimitDb)
        return { Verdict::pass, t ("좌/우 평균 레벨 차이 ") + fixed (std::abs (diff), 1) + t (" dB — 3 dB 안쪽입니다."), {} };
    return { Verdict::warning, t ("좌/우 평균 레벨 차이가 ") + fixed (std::abs (diff), 1) + t (" dB입니다."),
             { diff > 0.0f ? t ("왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 ") + fixed (diff, 1) + t (" dB 내리세요.")
                           : t ("오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 ") + fixed (-diff, 1) + t (" dB 내리세요."),
               t ("레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.") } };
}

/** The L/R Level screen's saved groups, side against side. */
Verdict leftRightFromGroups (const Snapshot& s)
{
    std::vector<float> left, right;
    juce::StringArray mixed, missing;
    const auto savedGroup = [&s] (const juce::String& id)
    {
        return std::find_if (s.sideLevels.begin(), s.sideLevels.end(), [&id] (const SavedLevel& l) { return l.id == id; });
    };
    for (const auto& l : s.sideLevels)
    {
        const bool isLeft = isLeftChannel (l.id);
        if (! isLeft && ! isRightChannel (l.id))
            continue;
        (isLeft ? left : right).push_back (l.levelDb);
        if (l.onAllOutputs)
            mixed.add (l.name);
        // A group weighed against nothing of its own kind on the other side.
        const juce::String partner = juce::String (l.id.substring (0, 1)) + (isLeft ? "r" : "l");
        if (savedGroup (partner) == s.sideLevels.end())
            for (const auto& group : LRLevelPanel::sourceTable)
                if (partner == group.id)
                    missing.add (group.name);
    }
    auto v = sideDifferenceVerdict (mean (left) - mean (right));
    v.details.insert (0, t ("L/R Level에 저장한 그룹을 비교했습니다."));
    if (! mixed.isEmpty())
    {
        // Levels of every speaker at once hold both sides: their difference is no side's.
        v = { Verdict::warning, t ("좌/우 평균 레벨 차이 ") + fixed (std::abs (mean (left) - mean (right)), 1)
                                    + t (" dB — 모든 출력(Out: All)으로 잰 레벨이라 좌/우를 따로 잰 값이 아닙니다."),
              { t ("모든 출력(Out: All)으로 잰 그룹: ") + mixed.joinIntoString (", "),
                t ("L/R Level에서 그룹마다 그 출력(Out: 1~8)을 골라 다시 재면 여기서 다시 비교합니다.") } };
    }
    if (! missing.isEmpty())
    {
        // A side compared without its partner group is no verdict on the side.
        v.state = Verdict::warning;
        for (const auto& name : missing)
            v.details.add (name + t (" : 아직 저장하지 않았습니다"));
        v.details.add (t ("짝이 되는 그룹까지 저장해야 양쪽 평균이 같은 유닛끼리 비교됩니다."));
    }
    return v;
}

/** The last two Pink Noise snapshots: the left side, then the right, as the step asks. */
Verdict leftRightFromSnapshots (const Snapshot& s)
{
    const auto& first = s.pinkSnapshots[s.pinkSnapshots.size() - 2];
    const auto& second = s.pinkSnapshots.back();
    const auto bands = snapshotBandDifferences (first, second, s.pinkSampleRate);
    if (bands.empty())
        return { Verdict::notMeasured, notMeasuredHeadline ("Pink Noise 스냅샷에 곡선이 없습니다."), {} };
    std::vector<float> diffs;
    juce::StringArray apart;
    for (const auto& [hz, d] : bands)
    {
        diffs.push_back (d);
        if (std::abs (d) > leftRightLimitDb)
            apart.add (juce::String (juce::roundToInt (hz)));
    }
    auto v = sideDifferenceVerdict (mean (diffs));
    const int n = (int) s.pinkSnapshots.size();
    v.details.insert (0, t ("Pink Noise 스냅샷 ") + juce::String (n - 1) + t ("(왼쪽)과 ") + juce::String (n)
                             + t ("(오른쪽)을 1/3 옥타브 대역마다 비교했습니다."));
    if (! apart.isEmpty())
    {
        if (v.state == Verdict::pass)
            v = { Verdict::warning, t ("좌/우 평균 레벨 차이는 ") + fixed (std::abs (mean (diffs)), 1)
                                        + t (" dB이지만, 3 dB 넘게 다른 대역이 있습니다."), { v.details[0] } };
        v.details.add (t ("3 dB 넘게 다른 대역 (Hz): ") + apart.joinIntoString (", ")
                       + t (" — 레벨, 위치, 반사 중 하나가 원인입니다. 좁고 깊은 딥은 EQ로 메우지 마세요."));
    }
    return v;
}

Verdict checkLeftRight (const Snapshot& s)
{
    // The step's own readings: L/R Level's groups where both sides were saved, else the last
    // two Pink Noise snapshots. Levels read on other screens are no comparison of the sides.
    const bool hasLeft = std::any_of (s.sideLevels.begin(), s.sideLevels.end(), [] (const SavedLevel& l) { return isLeftChannel (l.id); });
    const bool hasRight = std::any_of (s.sideLevels.begin(), s.sideLevels.end(), [] (const SavedLevel& l) { return isRightChannel (l.id); });
    if (hasLeft && hasRight)
        return leftRightFromGroups (s);
    if (s.pinkSnapshots.size() >= 2)
        return leftRightFromSnapshots (s);
    if (hasLeft || hasRight)
        return { Verdict::warning, t ("L/R Level에 한쪽 그룹만 저장되어 좌/우를 비교할 수 없습니다."),
                 { t ("반대쪽 그룹도 'Play'로 재생하고 'Save'로 저장하세요.") } };
    return { Verdict::notMeasured,
             notMeasuredHeadline ("Pink Noise에서 왼쪽과 오른쪽을 하나씩 'Snapshot'으로 저장하거나, L/R Level에서 좌/우 그룹의 레벨을 "
                                  "저장하면 여기서 비교합니다."),
             {} };
}

Verdict checkUnit (const Snapshot& s)
{
    const auto& d = s.session.distortion;
    if (! d.hasDistortion)
        return { Verdict::fail, t ("왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요."), {} };

    Verdict v;
    v.details.add (t ("측정 채널: ") + d.distortionChannel);
    v.details.add (t ("최대 THD ") + fixed (d.worstThdPct, 2) + "% @ " + juce::String ((int) d.worstThdHz) + " Hz");
    v.details.add ("Rub & Buzz " + fixed (d.worstRubPct, 2) + "% @ " + juce::String ((int) d.worstRubHz) + " Hz");

    if (d.worstThdPct < 2.0f * d.noiseFloorPct)
    {
        v.state = Verdict::warning;
        v.headline = t ("왜율이 측정 한계(") + fixed (d.noiseFloorPct, 2) + t ("%)에 가깝습니다 — 이 값으로는 판단할 수 없습니다.");
        v.details.add (t ("출력을 올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요."));
    }
    else if (d.worstRubPct > 3.0f)
    {
        v.state = Verdict::fail;
        v.headline = t ("Rub & Buzz가 ") + fixed (d.worstRubPct, 2) + t ("%입니다 — 유닛이나 트림에서 물리적인 잡음이 납니다.");
        v.details.add (t ("해당 주파수를 재생하며 도어 트림·그릴·배선을 손으로 눌러 확인하세요."));
        v.details.add (t ("유닛 자체 문제라면 크로스오버를 올려도 사라지지 않습니다."));
    }
    else if (d.worstThdPct > 10.0f)
    {
        v.state = Verdict::warning;
        v.headline = t ("최대 THD ") + fixed (d.worstThdPct, 2) + t ("% — 유닛이 무리하고 있습니다.");
        v.details.add (t ("크로스오버 단계로 돌아가 이 채널의 크로스오버를 올리거나 슬로프를 가파르게 하고 다시 측정하세요."));
    }
    else
    {
        v.state = Verdict::pass;
        v.headline = t ("왜율 정상 — 다음 채널로 넘어가세요.");
    }
    return v;
}
} // namespace

//==============================================================================
Verdict evaluate (const Step& step, const Snapshot& s)
{
    Verdict v;
    switch (step.check)
    {
        case device:        v = checkDevice (s); break;
        case noise:         v = checkNoise (s); break;
        case reference:     v = checkReference (s); break;
        case channels:      v = checkChannels (s); break;
        case crossover:     v = checkCrossover (s); break;
        case polarity:      v = checkPolarity (s); break;
        case timeAlignment: v = checkTimeAlignment (s); break;
        case levelMatch:    v = checkLevelMatch (s); break;
        case leftRight:     v = checkLeftRight (s); break;
        case unitCheck:     v = checkUnit (s); break;
        default:            break;
    }
    // The input-level picture tells how far to turn the input gain; under a calibration that
    // turn voids it, and every SPL figure after it would be off by the turn.
    if (step.hasFigure && step.figure == inputLevelFigure && s.micCalibrated)
        v.details.add (gainVoidsCalibrationNote (s.micCalOffset));
    return v;
}

juce::String gainVoidsCalibrationNote (float offsetDb)
{
    return t ("지금 마이크 보정(오프셋 ") + (offsetDb > 0.0f ? "+" : "") + fixed (offsetDb, 1)
         + t (" dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요.");
}

namespace
{
/** The steps the end names, as "8. 채널별 극성 확인: <headline>": the required steps with a check
    that failed or could not be judged, apart from them those that only warned, and the steps
    not required whose check measured nothing. */
struct StepsNotPassed
{
    juce::StringArray failed, warned, unmeasured;
    bool empty() const { return failed.isEmpty() && warned.isEmpty() && unmeasured.isEmpty(); }
};

StepsNotPassed stepsToName (const std::vector<Verdict>& verdicts)
{
    StepsNotPassed result;
    const auto& all = steps();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].check == none)
            continue;
        const auto state = i < verdicts.size() ? verdicts[i].state : Verdict::notMeasured;
        if (state == Verdict::pass || (! all[i].required && state != Verdict::notMeasured))
            continue;
        auto line = juce::String ((int) i + 1) + ". " + t (all[i].title);
        if (i < verdicts.size() && verdicts[i].headline.isNotEmpty())
            line += ": " + verdicts[i].headline;
        (! all[i].required ? result.unmeasured : state == Verdict::warning ? result.warned : result.failed).add (line);
    }
    return result;
}

juce::String bulleted (const juce::StringArray& lines)
{
    return t ("· ") + lines.joinIntoString (t ("\n· "));
}
} // namespace

std::vector<Session::Data::LevelTrim> levelTrims (const Snapshot& s)
{
    return autoGains (s).trims;
}

Session::Data::AutoGains autoGains (const Snapshot& s)
{
    const auto levels = channelLevels (s);
    Session::Data::AutoGains gains;
    if (levels.size() < 2)
        return gains;
    gains.trims = LevelGroups (levels).trims();
    for (const auto& l : levels)
    {
        if (l.record != 0)
            gains.readFrom.emplace_back (l.id, l.record);
        if (l.save != 0)
            gains.levelSaves.emplace_back (l.id, l.save);
    }
    // Channel Level Match's levels come from no record; Time Alignment's each from one.
    gains.source = gains.readFrom.empty() ? Session::Data::AutoGains::Source::levelMatch : Session::Data::AutoGains::Source::timeAlignment;
    return gains;
}

bool gainsStand (const Session::Data::AutoGains& gains, const std::vector<TimeAlignmentRecord>& records,
                 const std::vector<SavedLevel>& savedLevels)
{
    return std::all_of (gains.readFrom.begin(), gains.readFrom.end(), [&records] (const auto& from)
    {
        return std::any_of (records.begin(), records.end(), [&from] (const TimeAlignmentRecord& r)
                            { return r.id == from.first && CrossoverAdvice::fingerprint (r) == from.second; });
    })
    && std::all_of (gains.levelSaves.begin(), gains.levelSaves.end(), [&savedLevels] (const auto& from)
    {
        return std::any_of (savedLevels.begin(), savedLevels.end(), [&from] (const SavedLevel& l)
                            { return l.id == from.first && l.saveNumber == from.second; });
    });
}

juce::String levelTrimsParagraph (const Session::Data::AutoGains& gains)
{
    if (gains.trims.empty())
        return {};
    juce::StringArray lines;
    for (const auto& trim : gains.trims)
        lines.add (trim.name + " : " + Session::levelTrimText (trim));
    const auto origin = Session::autoGainsOrigin (gains);
    return t ("DSP에 넣을 채널 레벨 (") + juce::String (findStep ("levelmatch") + 1) + ". " + t (steps()[(size_t) findStep ("levelmatch")].title)
         + (origin.isEmpty() ? juce::String() : t (" — ") + origin) + "):\n" + bulleted (lines);
}

juce::StringArray timeAlignmentValues (const std::vector<TimeAlignmentRecord>& records, const CrossoverAdvice& crossover)
{
    // The step's own lines, from the figures every screen and report reads, then what the marks mean.
    auto lines = figureLines (records, crossover);
    lines.addArray (crossoverWarnings (records, crossover));
    const auto delays = delaysOf (records);
    for (const auto& note : { delays.allOutputsNote(), delays.otherBasisNote() })
        if (note.isNotEmpty())
            lines.add (note);
    return lines;
}

std::map<juce::String, int> knownSpeakerOutputs (const std::vector<VirtualVehicle::Speaker>& carSpeakers,
                                                 const std::vector<TimeAlignmentRecord>& records)
{
    std::map<juce::String, int> outputs;
    for (const auto& speaker : carSpeakers)
        if (speaker.channelId.isNotEmpty() && speaker.output >= 0 && speaker.output < VirtualVehicle::numOutputs)
            outputs.emplace (speaker.channelId, speaker.output);
    for (const auto& r : records)
        if (r.outputIndex >= 0)
            outputs.emplace (r.id, r.outputIndex);
    return outputs;
}

juce::String completionMessage (const std::vector<Verdict>& verdicts, const std::vector<TimeAlignmentRecord>& timeAlignment,
                                const CrossoverAdvice& crossover)
{
    auto notPassed = stepsToName (verdicts);
    // The step that says "아래 값을 DSP에 넣고" lists the values under its line, each channel
    // Crossover Align moves with its total.
    const auto values = timeAlignmentValues (timeAlignment, crossover);
    const auto stepLine = juce::String (findStep ("timealign") + 1) + ". " + t (steps()[(size_t) findStep ("timealign")].title);
    bool listed = false;
    if (! values.isEmpty())
        for (auto* group : { &notPassed.failed, &notPassed.warned })
            for (auto& line : *group)
                if (line == stepLine || line.startsWith (stepLine + ":"))
                {
                    line << t ("\n      ") << values.joinIntoString (t ("\n      "));
                    listed = true;
                }
    // Where that step is not named (it passed), the values close the message: every end gives
    // each channel's figures to enter.
    const auto valuesParagraph = listed || values.isEmpty() ? juce::String()
                                                            : t ("\n\nDSP에 넣을 지연과 극성 (") + stepLine + "):\n" + bulleted (values);
    if (notPassed.empty())
        return t ("모든 단계를 마쳤습니다. Save & Report에서 세션과 PDF 리포트를 저장해 두면 다음 작업 때 오늘과 비교할 수 있습니다.")
             + valuesParagraph;

    // A warning on a required step is advice the installer may have let stand, yet the step is
    // not done: it is named too, in a group of its own after the failures. A step passed with
    // nothing measured is named last.
    const auto unmeasured = notPassed.unmeasured.isEmpty() ? juce::String()
                                                            : t ("\n\n측정하지 않은 단계:\n") + bulleted (notPassed.unmeasured);
    juce::String message;
    if (! notPassed.failed.isEmpty())
    {
        message = t ("마지막 단계까지 왔지만, 다음 필수 단계는 아직 통과하지 못했습니다.\n\n") + bulleted (notPassed.failed);
        if (! notPassed.warned.isEmpty())
            message += t ("\n\n확인이 필요한 단계 (경고):\n") + bulleted (notPassed.warned);
        return message + unmeasured + t ("\n\n그 단계의 화면에서 고친 뒤 AUTO 모드를 다시 시작해 확인하세요.") + valuesParagraph;
    }
    if (! notPassed.warned.isEmpty())
        return t ("마지막 단계까지 왔지만, 다음 필수 단계에 경고가 남아 있어 확인이 필요합니다.\n\n") + bulleted (notPassed.warned) + unmeasured
             + t ("\n\n그 단계의 화면에서 경고를 확인하고, 필요하면 고친 뒤 AUTO 모드를 다시 시작해 확인하세요.") + valuesParagraph;
    return t ("마지막 단계까지 왔지만, 다음 단계는 측정하지 않아 판정하지 못했습니다.\n\n") + bulleted (notPassed.unmeasured)
         + t ("\n\n그 단계의 화면에서 측정한 뒤 AUTO 모드를 다시 시작해 확인하세요.") + valuesParagraph;
}

bool everyRequiredStepPassed (const std::vector<Verdict>& verdicts)
{
    return stepsToName (verdicts).empty();
}

juce::String channelDisplayName (const juce::String& id, const juce::String& fallbackName)
{
    static const char* const names[][2] = {
        { "fl_tw", "프론트 좌측 트위터" }, { "fl_mr", "프론트 좌측 미드레인지" }, { "fl_mw", "프론트 좌측 미드우퍼" },
        { "fl_wf", "프론트 좌측 우퍼" },   { "fr_tw", "프론트 우측 트위터" },     { "fr_mr", "프론트 우측 미드레인지" },
        { "fr_mw", "프론트 우측 미드우퍼" }, { "fr_wf", "프론트 우측 우퍼" },     { "rl_tw", "리어 좌측 트위터" },
        { "rl_mr", "리어 좌측 미드레인지" }, { "rl_wf", "리어 좌측 우퍼" },       { "rr_tw", "리어 우측 트위터" },
        { "rr_mr", "리어 우측 미드레인지" }, { "rr_wf", "리어 우측 우퍼" },       { "sub_l", "서브우퍼 좌" },
        { "sub_c", "서브우퍼 중앙" },      { "sub_r", "서브우퍼 우" },            { "ce_tw", "센터 트위터" },
        { "ce_wf", "센터 우퍼" },
    };
    for (const auto& row : names)
        if (id == row[0])
            return t (row[1]);
    return fallbackName.isNotEmpty() ? fallbackName : id;
}

std::vector<std::pair<float, float>> snapshotBandDifferences (const std::vector<float>& first, const std::vector<float>& second,
                                                              double sampleRate)
{
    std::vector<std::pair<float, float>> bands;
    if (first.size() < 2 || first.size() != second.size() || ! (sampleRate > 0.0))
        return bands;
    const double binWidth = sampleRate * 0.5 / (double) (first.size() - 1);
    for (const float fc : bandCentreFrequencies (31))
        if (fc >= leftRightFromHz && fc <= leftRightToHz && fc * std::pow (2.0f, 1.0f / 6.0f) < sampleRate * 0.5)
            bands.push_back ({ fc, bandAverageDb (first, binWidth, fc, 1.0f / 3.0f) - bandAverageDb (second, binWidth, fc, 1.0f / 3.0f) });
    return bands;
}

bool isLeftChannel (const juce::String& id)
{
    return id.startsWith ("fl") || id.startsWith ("rl") || id == "sub_l";
}

bool isRightChannel (const juce::String& id)
{
    return id.startsWith ("fr") || id.startsWith ("rr") || id == "sub_r";
}

bool isSubwooferChannel (const juce::String& id)
{
    return id.startsWith ("sub_");
}

bool channelLevelDb (const TimeAlignmentRecord& record, float& levelDb)
{
    const int n = (int) record.magDb.size();
    if (n < 8 || ! (record.sampleRate > 0.0))
        return false;
    std::vector<float> bands;
    float level = 0.0f;
    if (! passbandLevels (record.magDb, record.sampleRate * 0.5 / n, bands) || ! inBandLevel (bands.data(), bands.size(), level))
        return false;
    levelDb = level + record.normOffsetDb;
    return true;
}

int countActiveWithCrossover (const std::set<juce::String>& activeIds, const juce::StringArray& filteredIds)
{
    std::set<juce::String> counted;
    for (const auto& id : filteredIds)
        if (activeIds.count (id) > 0)
            counted.insert (id);
    return (int) counted.size();
}

float mean (const std::vector<float>& values)
{
    double sum = 0.0;
    for (auto v : values)
        sum += v;
    return values.empty() ? 0.0f : (float) (sum / (double) values.size());
}

} // namespace AutoFlow

juce::Colour verdictStateColour (int state)
{
    switch (state)
    {
        case AutoFlow::Verdict::pass:    return juce::Colour (0xff34d399);
        case AutoFlow::Verdict::warning: return juce::Colour (0xfffbbf24);
        case AutoFlow::Verdict::fail:    return juce::Colour (0xfff87171);
        default:                         return juce::Colour (0xff6e6e76);
    }
}

juce::Colour verdictStateColour (AutoFlow::Verdict::State state)
{
    return verdictStateColour ((int) state);
}
