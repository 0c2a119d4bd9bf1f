#include "session/CrossoverAdvice.h"

#include "core/NumberText.h"
#include "session/DelaysToEnter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

/** What a pair does: it moves one channel against the other by deltaMs, inverting it when asked. */
struct Edge
{
    juce::String moved, anchor;
    float deltaMs = 0.0f;
    bool invert = false;
};

// A pair with a subwoofer moves the subwoofer: every other channel keeps its alignment with the rest.
Edge edgeOf (const CrossoverAdvice::Pair& p)
{
    if (CrossoverAdvice::isSubwoofer (p.aId) && ! CrossoverAdvice::isSubwoofer (p.bId))
        return { p.aId, p.bId, -p.offsetMs, p.invertB };
    return { p.bId, p.aId, p.offsetMs, p.invertB };
}

bool sameChannels (const CrossoverAdvice::Pair& p, const CrossoverAdvice::Pair& q)
{
    return (p.aId == q.aId && p.bId == q.bId) || (p.aId == q.bId && p.bId == q.aId);
}

void mix (juce::uint64& h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
}

juce::String ms (float v) { return DelaysToEnter::number ((double) v); }
} // namespace

//==============================================================================
bool CrossoverAdvice::Pair::operator== (const Pair& o) const
{
    return aId == o.aId && aName == o.aName && bId == o.bId && bName == o.bName && offsetMs == o.offsetMs
        && invertB == o.invertB && gainDb == o.gainDb && bandLo == o.bandLo && bandHi == o.bandHi
        && aPrint == o.aPrint && bPrint == o.bPrint;
}

std::vector<CrossoverAdvice::Channel> CrossoverAdvice::channelsOf (const std::vector<TimeAlignmentRecord>& records)
{
    const DelaysToEnter delays (records);
    std::vector<Channel> out;
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto& r = records[i];
        const auto& row = delays.rows()[i];
        Channel c;
        c.id = r.id;
        c.name = r.name;
        c.hasDelay = row.enterable();
        c.delayMs = (float) row.ms;
        c.noDelayText = DelaysToEnter::markText (row.mark);
        c.fixWiring = r.polarityCertain && ! r.polarityPositive;
        c.print = fingerprint (r);
        c.mark = row.mark;
        c.polarityUnknown = ! r.polarityCertain;
        out.push_back (c);
    }
    return out;
}

juce::uint64 CrossoverAdvice::fingerprint (const TimeAlignmentRecord& r)
{
    juce::uint64 h = 14695981039346656037ull;
    mix (h, &r.delayMs, sizeof (r.delayMs));
    // The rate to float precision: the session file keeps a double to 16 digits, which may
    // not hold its last bit, and a record read back must keep its fingerprint.
    const auto rate = (float) r.sampleRate;
    mix (h, &rate, sizeof (rate));
    mix (h, &r.normOffsetDb, sizeof (r.normOffsetDb));
    mix (h, r.magDb.data(), r.magDb.size() * sizeof (float));
    mix (h, r.phaseDeg.data(), r.phaseDeg.size() * sizeof (float));
    return h;
}

std::vector<CrossoverAdvice::Row> CrossoverAdvice::figuresToEnter (const std::vector<TimeAlignmentRecord>& records,
                                                                   const CrossoverAdvice& advice)
{
    return advice.totals (channelsOf (records));
}

bool CrossoverAdvice::isSubwoofer (const juce::String& id)
{
    return id.startsWith ("sub");
}

//==============================================================================
std::vector<CrossoverAdvice::Pair> CrossoverAdvice::add (const Pair& pair)
{
    const auto edge = edgeOf (pair);
    std::vector<Pair> kept, replaced;
    for (const auto& q : list)
        (sameChannels (q, pair) || edgeOf (q).moved == edge.moved ? replaced : kept).push_back (q);

    // A loop: the anchor already hangs (through other pairs) from the channel this pair moves.
    // The pair that hangs that chain from it goes.
    auto current = edge.anchor;
    for (size_t step = 0; step <= kept.size(); ++step)
    {
        const auto up = std::find_if (kept.begin(), kept.end(), [&] (const Pair& q) { return edgeOf (q).moved == current; });
        if (up == kept.end())
            break;
        if (edgeOf (*up).anchor == edge.moved)
        {
            replaced.push_back (*up);
            kept.erase (up);
            break;
        }
        current = edgeOf (*up).anchor;
    }

    kept.push_back (pair);
    list = std::move (kept);
    return replaced;
}

int CrossoverAdvice::removeOn (const juce::StringArray& channelIds)
{
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&channelIds] (const Pair& p) { return channelIds.contains (p.aId) || channelIds.contains (p.bId); }),
                list.end());
    return (int) (before - list.size());
}

bool CrossoverAdvice::givesFigures (const Pair& p, const std::vector<Channel>& channels)
{
    if (! isCurrent (p, channels))
        return false;
    for (const auto& c : channels)
        if ((c.id == p.aId || c.id == p.bId) && ! c.hasDelay)
            return false;
    return true;
}

juce::String CrossoverAdvice::noTotalText (const Channel& a, const Channel& b)
{
    for (const auto* c : { &a, &b })
    {
        if (c->mark == DelaysToEnter::Mark::allOutputs)
            return c->name + ko (" 은(는) 모든 출력(Out: All)으로 측정되어 그 채널만의 응답이 아니고 넣을 지연도 없어, 합계를 낼 수 없습니다 — "
                                 "Time Alignment에서 그 채널의 출력을 골라 다시 측정한 뒤 정합하세요.");
        if (! c->hasDelay)
            return c->name + ko (" 은(는) 나머지 채널과 다른 시간 기준(루프백 보정)으로 측정되어 넣을 지연이 없어, 합계를 낼 수 없습니다 — "
                                 "Time Alignment에서 같은 기준으로 다시 측정한 뒤 정합하세요.");
    }
    return {};
}

bool CrossoverAdvice::isCurrent (const Pair& p, const std::vector<Channel>& channels)
{
    bool a = false, b = false;
    for (const auto& c : channels)
    {
        a = a || (c.id == p.aId && c.print == p.aPrint);
        b = b || (c.id == p.bId && c.print == p.bPrint);
    }
    return a && b;
}

std::vector<CrossoverAdvice::Row> CrossoverAdvice::totals (const std::vector<Channel>& channels) const
{
    std::map<juce::String, Edge> parent;
    for (const auto& p : list)
        if (givesFigures (p, channels))
        {
            const auto e = edgeOf (p);
            parent[e.moved] = e;
        }

    std::vector<Row> rows;
    float lowest = 0.0f;
    for (const auto& c : channels)
    {
        Row r;
        r.id = c.id;
        r.name = c.name;
        r.hasDelay = c.hasDelay;
        r.noDelayText = c.noDelayText;
        r.timeAlignMs = c.delayMs;
        r.fixWiring = c.fixWiring;
        r.mark = c.mark;
        r.polarityUnknown = c.polarityUnknown;
        // The pairs above it, up to a channel no pair moves (add() keeps them free of loops).
        float offset = 0.0f;
        auto id = c.id;
        for (size_t step = 0; step <= parent.size(); ++step)
        {
            const auto up = parent.find (id);
            if (up == parent.end())
                break;
            offset += up->second.deltaMs;
            r.invert = r.invert != up->second.invert;
            id = up->second.anchor;
        }
        r.offsetMs = offset;
        if (r.hasDelay)
            lowest = std::min (lowest, r.timeAlignMs + offset);
        rows.push_back (r);
    }

    // No channel can be advanced: where one would have to, every channel comes later instead.
    for (auto& r : rows)
    {
        r.offsetMs -= lowest;
        r.totalMs = std::max (0.0f, (float) DelaysToEnter::rounded ((double) r.timeAlignMs + (double) r.offsetMs));
        r.offsetMs = r.totalMs - r.timeAlignMs;
        r.moved = std::abs (r.offsetMs) >= 0.005f || r.invert;
    }
    return rows;
}

juce::StringArray CrossoverAdvice::adviceLines (const std::vector<Channel>& channels) const
{
    juce::StringArray lines;
    for (const auto& p : list)
        lines.add (pairText (p) + (! isCurrent (p, channels)    ? " " + staleText()
                                   : ! givesFigures (p, channels) ? " " + noFigureText()
                                                                  : juce::String()));
    if (const auto wiring = wiringText (channels); wiring.isNotEmpty() && ! list.empty())
        lines.add (wiring);
    return lines;
}

//==============================================================================
juce::String CrossoverAdvice::pairText (const Pair& p)
{
    auto text = p.aName + " + " + p.bName + ": " + p.bName + ko (" 지연 ") + (p.offsetMs >= 0.0f ? "+" : "") + ms (p.offsetMs)
              + " ms" + (p.invertB ? ko (" + 극성 반전") : ko (" (극성 그대로)"));
    if (isSubwoofer (p.bId) != isSubwoofer (p.aId))
        text += ko (" (서브우퍼 쪽을 옮기고 다른 채널은 서로의 정렬을 지킴)");
    return text + ko (", 겹침 ") + juce::String ((int) p.bandLo) + "~" + juce::String ((int) p.bandHi) + ko (" Hz 합산 ")
         + (p.gainDb >= 0.0f ? "+" : "") + formatDecimals ((double) p.gainDb, 1) + " dB";
}

juce::String CrossoverAdvice::wiringText (const std::vector<Channel>& channels)
{
    juce::StringArray names;
    for (const auto& c : channels)
        if (c.fixWiring)
            names.add (c.name);
    if (names.isEmpty())
        return {};
    return ko ("극성은 Time Alignment가 역상으로 본 채널의 배선(+/-)을 바로잡은 상태 기준입니다: ") + names.joinIntoString (", ");
}

juce::String CrossoverAdvice::polarityText (const Row& r)
{
    if (r.fixWiring && r.invert)
        return ko ("배선 바로잡기 + DSP 극성 반전");
    if (r.fixWiring)
        return ko ("배선 바로잡기");
    return r.invert ? ko ("DSP 극성 반전") : ko ("그대로");
}

juce::String CrossoverAdvice::polarityAction (const Row& r)
{
    return r.fixWiring || r.invert ? polarityText (r) : juce::String();
}

juce::String CrossoverAdvice::beforeText (const Row& r)
{
    return r.moved && r.hasDelay ? ko ("정합 전 Time Alignment ") + ms (r.timeAlignMs) + " ms" : juce::String();
}

juce::StringArray CrossoverAdvice::columns()
{
    return { ko ("채널"), ko ("정합 전 지연 (ms)"), ko ("정합 추가 (ms)"), ko ("입력할 지연 (ms)"), ko ("극성") };
}

juce::StringArray CrossoverAdvice::cells (const Row& r)
{
    if (! r.hasDelay)
        return { r.name, r.noDelayText, "-", "-", polarityText (r) };
    return { r.name, ms (r.timeAlignMs), (r.offsetMs >= 0.0f ? "+" : "") + ms (r.offsetMs), ms (r.totalMs), polarityText (r) };
}

juce::String CrossoverAdvice::replacedText (const std::vector<Pair>& replaced)
{
    juce::StringArray names;
    for (const auto& p : replaced)
        names.add (p.aName + " + " + p.bName);
    return names.isEmpty() ? juce::String() : ko ("이 권장이 앞서 정합한 ") + names.joinIntoString (", ") + ko (" 의 권장을 대신합니다.");
}

juce::String CrossoverAdvice::staleText()
{
    return ko ("(그 뒤 다시 측정됨 — 다시 정합하세요; 합계에 넣지 않음)");
}

juce::String CrossoverAdvice::noFigureText()
{
    return ko ("(넣을 지연이 없는 채널이 있어 합계에 넣지 않음 — 같은 기준, 그 채널의 출력으로 다시 측정한 뒤 정합하세요)");
}
