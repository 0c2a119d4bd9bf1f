#include "session/CrossoverAdvice.h"

#include "core/NumberText.h"
#include "session/DelaysToEnter.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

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

void mix (juce::uint64& h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
}

void mixField (juce::uint64& h, const juce::String& t) { mix (h, t.toRawUTF8(), t.getNumBytesAsUTF8() + 1); }

void mixField (juce::uint64& h, const std::vector<float>& v)
{
    const auto n = v.size();
    mix (h, &n, sizeof (n));
    mix (h, v.data(), n * sizeof (float));
}

template <typename T>
void mixField (juce::uint64& h, const T& v)
{
    static_assert (std::is_arithmetic_v<T> || std::is_enum_v<T>);
    mix (h, &v, sizeof (v));
}

template <typename Tuple>
void mixFields (juce::uint64& h, const Tuple& fields)
{
    std::apply ([&h] (const auto&... f) { (mixField (h, f), ...); }, fields);
}

juce::String ms (float v) { return DelaysToEnter::number ((double) v); }

// Time Alignment finds the channel inverted and asks for its wiring to be put right.
bool wiringToFix (const TimeAlignmentRecord& r) { return r.polarityCertain && ! r.polarityPositive; }
} // namespace

//==============================================================================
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
        c.fixWiring = wiringToFix (r);
        c.print = fingerprint (r);
        c.spectrum = OverlapSum::resample (r.magDb, phaseAsWired (r), r.sampleRate, r.normOffsetDb);
        c.mark = row.mark;
        c.polarityUnknown = ! r.polarityCertain;
        c.measuredDelayMs = r.delayMs;
        c.latency = r.latency;
        c.roundingMs = (float) (row.ms - row.exactMs);
        out.push_back (c);
    }
    return out;
}

std::vector<float> CrossoverAdvice::phaseAsWired (const TimeAlignmentRecord& r)
{
    auto phase = r.phaseDeg;
    if (wiringToFix (r))
        for (auto& deg : phase)
            deg = deg > 0.0f ? deg - 180.0f : deg + 180.0f;
    return phase;
}

namespace
{
juce::uint64 measurementPrint (const TimeAlignmentRecord& r, bool withDelay)
{
    juce::uint64 h = 14695981039346656037ull;
    if (withDelay)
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
} // namespace

juce::uint64 CrossoverAdvice::fingerprint (const TimeAlignmentRecord& r)
{
    return measurementPrint (r, false);
}

juce::uint64 CrossoverAdvice::fingerprintWithDelay (const TimeAlignmentRecord& r)
{
    return measurementPrint (r, true);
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

juce::String CrossoverAdvice::mirrorOf (const juce::String& id)
{
    if (id == "sub_l" || id == "sub_r")
        return id == "sub_l" ? "sub_r" : "sub_l";
    for (const auto& [one, other] : { std::pair ("fl_", "fr_"), std::pair ("fr_", "fl_"), std::pair ("rl_", "rr_"), std::pair ("rr_", "rl_") })
        if (id.startsWith (one))
            return other + id.substring (3);
    return {};
}

bool CrossoverAdvice::samePair (const Pair& p, const Pair& q)
{
    return (p.aId == q.aId && p.bId == q.bId) || (p.aId == q.bId && p.bId == q.aId);
}

//==============================================================================
std::vector<CrossoverAdvice::Pair> CrossoverAdvice::add (const Pair& pair)
{
    const auto edge = edgeOf (pair);
    std::vector<Pair> kept, replaced;
    for (const auto& q : list)
        (samePair (q, pair) || edgeOf (q).moved == edge.moved ? replaced : kept).push_back (q);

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

int CrossoverAdvice::remove (const std::vector<Pair>& pairs)
{
    const auto before = list.size();
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&pairs] (const Pair& p) { return std::find (pairs.begin(), pairs.end(), p) != pairs.end(); }),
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
            return c->name + ko (" 은(는) 나머지 채널과 다른 시간 기준(") + TimeAlignmentRecord::basisText (c->latency)
                 + ko (")으로 측정되어 넣을 지연이 없어, 합계를 낼 수 없습니다 — Time Alignment에서 같은 기준으로 다시 측정한 뒤 정합하세요.");
    }
    return {};
}

CrossoverAdvice::Link CrossoverAdvice::linkOf (const Pair& p, const std::vector<Channel>& channels)
{
    const Channel* a = nullptr;
    const Channel* b = nullptr;
    for (const auto& c : channels)
    {
        a = c.id == p.aId ? &c : a;
        b = c.id == p.bId ? &c : b;
    }
    if (a == nullptr || b == nullptr)
        return Link::notHeld;
    if (a->print != p.aPrint || b->print != p.bPrint)
        return Link::measuredAgain;
    if (! p.delaysKnown)
        return Link::current;
    // A calibration that corrects both delays alike leaves the pair's offset between them as found.
    const auto shiftA = (double) a->measuredDelayMs - (double) p.aDelayMs;
    const auto shiftB = (double) b->measuredDelayMs - (double) p.bDelayMs;
    return std::abs (shiftA - shiftB) < (double) sameCorrectionMs ? Link::current : Link::retimed;
}

struct CrossoverAdvice::Plan
{
    std::vector<Row> rows;
    std::vector<Overlap> overlaps;
    std::vector<PairOutcome> outcomes; // one per pair, in the list's order
    std::vector<Unweighed> unweighed;
};

// The last few plans: the screen, the reports and AUTO read the same advice on the same
// channels, AUTO under names of its own.
struct CrossoverAdvice::PlanCache
{
    std::mutex lock;
    std::vector<std::pair<juce::uint64, std::shared_ptr<const Plan>>> recent; // the latest first
    static constexpr size_t kept = 4;
};

namespace
{
/** Where a channel hangs on the pairs: its offset and flip against the channel at the top of
    its chain, which no pair moves. */
struct Hang
{
    juce::String root;
    float offsetMs = 0.0f;
    bool invert = false;
};

/** An overlap as the choice weighs it: its two channels, its band, where Time Alignment's
    figures alone leave B against A (their roundings, ms) and the summed level there then. */
struct Weighed
{
    size_t a = 0, b = 0;
    OverlapSum::Band band;
    float restMs = 0.0f;
    float before = 0.0f;
};

/** What a choice of figures does to the overlaps: the worst fall beyond what counts as kept,
    the sum of such falls, how many overlaps it changes at all and the sum of every fall. Less
    is better, in that order. */
struct Score
{
    float worstExcess = 0.0f, excess = 0.0f;
    int changed = 0;
    float loss = 0.0f;

    bool operator< (const Score& o) const
    {
        return std::tie (worstExcess, excess, changed, loss) < std::tie (o.worstExcess, o.excess, o.changed, o.loss);
    }
};

/** Each channel's row from its offset on top of Time Alignment's delay and its flip: no
    channel can be advanced, so where one would have to, every channel comes later instead;
    each total read with the one rounding. */
std::vector<CrossoverAdvice::Row> rowsOf (const std::vector<CrossoverAdvice::Channel>& channels,
                                          const std::vector<float>& offsets, const std::vector<bool>& inverts)
{
    std::vector<CrossoverAdvice::Row> rows;
    float lowest = 0.0f;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        const auto& c = channels[i];
        CrossoverAdvice::Row r;
        r.id = c.id;
        r.name = c.name;
        r.hasDelay = c.hasDelay;
        r.noDelayText = c.noDelayText;
        r.timeAlignMs = c.delayMs;
        r.fixWiring = c.fixWiring;
        r.mark = c.mark;
        r.polarityUnknown = c.polarityUnknown;
        r.offsetMs = offsets[i];
        r.invert = inverts[i];
        if (r.hasDelay)
            lowest = std::min (lowest, r.timeAlignMs + r.offsetMs);
        rows.push_back (r);
    }
    for (auto& r : rows)
    {
        r.offsetMs -= lowest;
        r.totalMs = std::max (0.0f, (float) DelaysToEnter::rounded ((double) r.timeAlignMs + (double) r.offsetMs));
        r.offsetMs = r.totalMs - r.timeAlignMs;
        r.moved = std::abs (r.offsetMs) >= 0.005f || r.invert;
    }
    return rows;
}
} // namespace

CrossoverAdvice::Plan CrossoverAdvice::work (const std::vector<Channel>& channels, bool withMirrors) const
{
    // Every overlap of two channels with a delay to enter.
    std::vector<Weighed> weighed;
    for (size_t a = 0; a < channels.size(); ++a)
        for (size_t b = a + 1; b < channels.size(); ++b)
        {
            const auto& sa = channels[a].spectrum;
            const auto& sb = channels[b].spectrum;
            if (! channels[a].hasDelay || ! channels[b].hasDelay || sa.empty() || sa.freqHz.size() != sb.freqHz.size())
                continue;
            const auto band = OverlapSum::findBand (sa, sb);
            const auto rest = channels[b].roundingMs - channels[a].roundingMs;
            const auto before = OverlapSum::bandSumLevel (sa, sb, rest, false, band.lo, band.hi);
            if (band.exists() && before > 0.0f)
                weighed.push_back ({ a, b, band, rest, before });
        }

    // An overlap's change in dB for B delayed by deltaMs more against A than Time Alignment's
    // figures leave it (in tenths of a microsecond) and flipped against it, each worked out once.
    std::map<std::tuple<size_t, long, bool>, float> changes;
    const auto changeOf = [&] (size_t k, float deltaMs, bool flipped)
    {
        const auto key = std::make_tuple (k, std::lround ((double) deltaMs * 10000.0), flipped);
        if (const auto found = changes.find (key); found != changes.end())
            return found->second;
        const auto& w = weighed[k];
        const auto level = OverlapSum::bandSumLevel (channels[w.a].spectrum, channels[w.b].spectrum,
                                                     w.restMs + (float) std::get<1> (key) * 0.0001f, flipped, w.band.lo, w.band.hi);
        return changes[key] = OverlapSum::gainDb (level, w.before);
    };
    const auto changeUnder = [&] (size_t k, const std::vector<Row>& rows)
    {
        const auto& ra = rows[weighed[k].a];
        const auto& rb = rows[weighed[k].b];
        const float delta = rb.offsetMs - ra.offsetMs;
        const bool flipped = ra.invert != rb.invert;
        return std::abs (delta) < 0.005f && ! flipped ? 0.0f : changeOf (k, delta, flipped);
    };
    const auto scoreOf = [&] (const std::vector<Row>& rows)
    {
        Score s;
        for (size_t k = 0; k < weighed.size(); ++k)
        {
            const auto& ra = rows[weighed[k].a];
            const auto& rb = rows[weighed[k].b];
            if (std::abs (rb.offsetMs - ra.offsetMs) < 0.005f && ra.invert == rb.invert)
                continue;
            const float loss = std::max (0.0f, -changeUnder (k, rows));
            const float excess = std::max (0.0f, loss - keptWithinDb);
            s.worstExcess = std::max (s.worstExcess, excess);
            s.excess += excess;
            s.changed += 1;
            s.loss += loss;
        }
        return s;
    };

    // The best figures for the pairs a chain of moves ties together.
    const auto figuresFor = [&] (const std::map<juce::String, Edge>& parent)
    {
        // Each channel against the top of its chain (add() keeps the chains free of loops).
        std::vector<Hang> hangs;
        for (const auto& c : channels)
        {
            Hang h;
            h.root = c.id;
            for (size_t step = 0; step <= parent.size(); ++step)
            {
                const auto up = parent.find (h.root);
                if (up == parent.end())
                    break;
                h.offsetMs += up->second.deltaMs;
                h.invert = h.invert != up->second.invert;
                h.root = up->second.anchor;
            }
            hangs.push_back (h);
        }

        // The channels a chain ties together may keep their places against each other only:
        // which one keeps Time Alignment's delay (never a subwoofer tied to another channel: its
        // pair moves the subwoofer, so its partner stays with the rest), and whether the whole
        // chain is flipped. The top of the chain, unflipped, comes first.
        struct Option { size_t anchor; bool flip; };
        std::vector<std::vector<size_t>> groups;
        {
            std::map<juce::String, size_t> groupOf;
            for (size_t i = 0; i < channels.size(); ++i)
            {
                const auto [it, added] = groupOf.emplace (hangs[i].root, groups.size());
                if (added)
                    groups.emplace_back();
                groups[it->second].push_back (i);
            }
        }
        std::vector<std::vector<Option>> options;
        std::vector<size_t> groupOfChannel (channels.size());
        for (size_t g = 0; g < groups.size(); ++g)
        {
            std::vector<size_t> anchors;
            for (const auto i : groups[g])
            {
                groupOfChannel[i] = g;
                if (channels[i].id == hangs[i].root)
                    anchors.insert (anchors.begin(), i);
                else if (! isSubwoofer (channels[i].id))
                    anchors.push_back (i);
            }
            options.emplace_back();
            for (const auto anchor : anchors)
                for (const bool flip : { false, true })
                    if (groups[g].size() > 1 || ! flip)
                        options.back().push_back ({ anchor, flip });
        }

        const auto rowsFor = [&] (const std::vector<size_t>& choice)
        {
            std::vector<float> offsets;
            std::vector<bool> inverts;
            for (size_t i = 0; i < channels.size(); ++i)
            {
                const auto& o = options[groupOfChannel[i]][choice[groupOfChannel[i]]];
                offsets.push_back (hangs[i].offsetMs - hangs[o.anchor].offsetMs);
                inverts.push_back (hangs[i].invert != o.flip);
            }
            return rowsOf (channels, offsets, inverts);
        };

        // Every combination of the chains' options where they are few; otherwise one chain at a
        // time until none improves. The first of equals stays.
        std::vector<size_t> choice (groups.size(), 0), best = choice;
        auto bestScore = scoreOf (rowsFor (best));
        double combinations = 1.0;
        for (const auto& o : options)
            combinations *= (double) o.size();
        if (combinations <= 4096.0)
        {
            for (;;)
            {
                size_t g = 0;
                for (; g < choice.size(); ++g)
                {
                    if (++choice[g] < options[g].size())
                        break;
                    choice[g] = 0;
                }
                if (g == choice.size())
                    break;
                if (const auto s = scoreOf (rowsFor (choice)); s < bestScore)
                {
                    bestScore = s;
                    best = choice;
                }
            }
        }
        else
        {
            for (bool improved = true; improved;)
            {
                improved = false;
                for (size_t g = 0; g < best.size(); ++g)
                    for (size_t k = 0; k < options[g].size(); ++k)
                    {
                        auto trial = best;
                        trial[g] = k;
                        if (const auto s = scoreOf (rowsFor (trial)); s < bestScore)
                        {
                            bestScore = s;
                            best = trial;
                            improved = true;
                        }
                    }
            }
        }
        return rowsFor (best);
    };

    const auto overlapOf = [&] (size_t k, float changeDb)
    {
        const auto& w = weighed[k];
        return Overlap { channels[w.a].id, channels[w.a].name, channels[w.b].id, channels[w.b].name, w.band, changeDb };
    };

    // Every pair that gives figures is taken, together. Then, while any pair's figures lower
    // another overlap (against the figures of every other pair taken, without it) by more than
    // the pair gains, however they are chosen, the one that costs most beyond its gain is held
    // back: its channels keep the figures the other pairs give them.
    Plan result;
    std::vector<bool> taken;
    for (const auto& p : list)
    {
        PairOutcome outcome;
        if (! isCurrent (p, channels))
            outcome.kind = PairOutcome::Kind::stale;
        else if (! givesFigures (p, channels))
            outcome.kind = PairOutcome::Kind::noFigure;
        result.outcomes.push_back (outcome);
        taken.push_back (outcome.kind == PairOutcome::Kind::advised);
    }
    const auto figuresOf = [&] (const std::vector<bool>& pairs)
    {
        std::map<juce::String, Edge> parent;
        for (size_t i = 0; i < list.size(); ++i)
            if (pairs[i])
            {
                const auto e = edgeOf (list[i]);
                parent[e.moved] = e;
            }
        return figuresFor (parent);
    };
    result.rows = figuresOf (taken);
    for (;;)
    {
        size_t worstPair = list.size();
        float worstExcess = 0.0f;
        Overlap worstCost;
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (! taken[i])
                continue;
            const auto& p = list[i];
            auto without = taken;
            without[i] = false;
            const auto rows = figuresOf (without);
            for (size_t k = 0; k < weighed.size(); ++k)
            {
                const auto& ida = channels[weighed[k].a].id;
                const auto& idb = channels[weighed[k].b].id;
                if ((ida == p.aId && idb == p.bId) || (ida == p.bId && idb == p.aId))
                    continue;
                const auto fall = changeUnder (k, result.rows) - changeUnder (k, rows);
                if (const auto excess = -fall - std::max (p.gainDb, keptWithinDb); excess > worstExcess)
                {
                    worstExcess = excess;
                    worstPair = i;
                    worstCost = overlapOf (k, fall);
                }
            }
        }
        if (worstPair == list.size())
            break;
        taken[worstPair] = false;
        result.outcomes[worstPair].kind = PairOutcome::Kind::heldBack;
        result.outcomes[worstPair].cost = worstCost;
        result.rows = figuresOf (taken);
    }

    for (size_t k = 0; k < weighed.size(); ++k)
        result.overlaps.push_back (overlapOf (k, changeUnder (k, result.rows)));

    // A channel with no delay to enter still plays: where the figures move or flip a channel that
    // shares its band, their sum changes and cannot be weighed.
    for (size_t x = 0; x < channels.size(); ++x)
    {
        const auto& other = channels[x];
        if (other.hasDelay || other.spectrum.empty())
            continue;
        for (size_t y = 0; y < channels.size(); ++y)
        {
            const auto& moved = channels[y];
            if (! moved.hasDelay || ! result.rows[y].moved || moved.spectrum.freqHz.size() != other.spectrum.freqHz.size())
                continue;
            if (const auto band = OverlapSum::findBand (moved.spectrum, other.spectrum); band.exists())
                result.unweighed.push_back ({ moved.id, moved.name, other.id, other.name, band, other.mark });
        }
    }

    if (withMirrors)
        nameMirrors (channels, result);
    return result;
}

void CrossoverAdvice::nameMirrors (const std::vector<Channel>& channels, Plan& result) const
{
    const auto channelOf = [&channels] (const juce::String& id, bool withoutDelay) -> const Channel*
    {
        for (const auto& c : channels)
            if (c.id == id && (c.hasDelay || withoutDelay) && ! c.spectrum.empty())
                return &c;
        return nullptr;
    };
    // A channel of the pair flipped while its own mirror has no delay to enter: the mirror keeps
    // its polarity, and the overlap of the two cannot be weighed.
    const auto flipsBesideUnweighedMirror = [&channels, &result] (const Pair& p)
    {
        return std::any_of (result.unweighed.begin(), result.unweighed.end(), [&] (const Unweighed& u)
        {
            if ((u.movedId != p.aId && u.movedId != p.bId) || mirrorOf (u.movedId) != u.otherId)
                return false;
            for (size_t c = 0; c < channels.size(); ++c)
                if (channels[c].id == u.movedId)
                    return result.rows[c].invert;
            return false;
        });
    };
    // What the figures do to the overlaps of the pair's channels with their own mirrors: the
    // lowest change (dB), and whether it is lowered beyond what counts as kept.
    const auto mirrorsChange = [] (const Pair& p, const std::vector<Overlap>& overlaps)
    {
        float lowest = 0.0f;
        for (const auto& o : overlaps)
            if ((o.aId == p.aId || o.aId == p.bId || o.bId == p.aId || o.bId == p.bId) && mirrorOf (o.aId) == o.bId)
                lowest = std::min (lowest, o.changeDb);
        return lowest;
    };
    const auto mirrorsLost = [&] (const Pair& p, const std::vector<Overlap>& overlaps) { return mirrorsChange (p, overlaps) < -keptWithinDb; };
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = list[i];
        auto& outcome = result.outcomes[i];
        const bool heldBack = outcome.kind == PairOutcome::Kind::heldBack && mirrorOf (outcome.cost.aId) == outcome.cost.bId;
        const bool advised = outcome.kind == PairOutcome::Kind::advised;
        // Unweighed, the flip still stands on one side only: the mirror pair is named, to align
        // once its channel is measured again.
        const bool unweighedMirror = advised && flipsBesideUnweighedMirror (p);
        if (! heldBack && ! (advised && mirrorsLost (p, result.overlaps)) && ! unweighedMirror)
            continue;
        const auto* ma = channelOf (mirrorOf (p.aId), unweighedMirror);
        const auto* mb = channelOf (mirrorOf (p.bId), unweighedMirror);
        if (ma == nullptr || mb == nullptr)
            continue;
        // The mirror pair as Auto Align finds it, tried together with every pair there is.
        const auto band = OverlapSum::findBand (ma->spectrum, mb->spectrum);
        if (! band.exists())
            continue;
        const auto best = OverlapSum::bestSetting (ma->spectrum, mb->spectrum, band);
        const Pair mirror { ma->id, ma->name, mb->id, mb->name, best.tauMs, best.inverted, best.gainDb, band.lo, band.hi, ma->print, mb->print };
        // A mirror pair already aligned is no pair to align next.
        if (gainsNothing (mirror)
            || std::any_of (list.begin(), list.end(), [&] (const Pair& q) { return samePair (q, mirror) && isCurrent (q, channels); }))
            continue;
        if (unweighedMirror)
        {
            outcome.alignNext = mirror;
            continue;
        }
        CrossoverAdvice both;
        both.list = list;
        both.add (mirror);
        const auto self = std::find (both.list.begin(), both.list.end(), p);
        if (self == both.list.end())
            continue;
        const auto tried = both.work (channels, false);
        const auto kindOf = [&] (const Pair& q) { return tried.outcomes[(size_t) (std::find (both.list.begin(), both.list.end(), q) - both.list.begin())].kind; };
        // Aligned too, the mirror pair keeps the mirrors' overlap, or wins back most of what the
        // pair's figures alone cost it (two pairs found on two measurements meet a hair apart).
        const float costAlone = heldBack ? outcome.cost.changeDb : mirrorsChange (p, result.overlaps);
        const float costWith = mirrorsChange (p, tried.overlaps);
        if (kindOf (p) == PairOutcome::Kind::advised && kindOf (mirror) == PairOutcome::Kind::advised
            && (costWith >= -keptWithinDb || costWith > costAlone + keptWithinDb))
            outcome.alignNext = mirror;
    }
}

CrossoverAdvice::CrossoverAdvice() : cache (std::make_shared<PlanCache>()) {}

std::shared_ptr<const CrossoverAdvice::Plan> CrossoverAdvice::plan (const std::vector<Channel>& channels) const
{
    // Everything the plan is worked out from.
    juce::uint64 key = 14695981039346656037ull;
    for (const auto& p : list)
        mixFields (key, p.fields());
    for (const auto& c : channels)
        mixFields (key, c.fields());

    {
        const std::lock_guard<std::mutex> hold (cache->lock);
        for (const auto& [k, p] : cache->recent)
            if (k == key)
                return p;
    }
    auto worked = std::make_shared<const Plan> (work (channels, true));
    const std::lock_guard<std::mutex> hold (cache->lock);
    cache->recent.insert (cache->recent.begin(), { key, worked });
    if (cache->recent.size() > PlanCache::kept)
        cache->recent.pop_back();
    return worked;
}

std::vector<CrossoverAdvice::Row> CrossoverAdvice::totals (const std::vector<Channel>& channels) const
{
    return plan (channels)->rows;
}

std::vector<CrossoverAdvice::Overlap> CrossoverAdvice::overlaps (const std::vector<Channel>& channels) const
{
    return plan (channels)->overlaps;
}

std::vector<CrossoverAdvice::PairOutcome> CrossoverAdvice::outcomes (const std::vector<Channel>& channels) const
{
    return plan (channels)->outcomes;
}

std::vector<CrossoverAdvice::Unweighed> CrossoverAdvice::unweighed (const std::vector<Channel>& channels) const
{
    return plan (channels)->unweighed;
}

juce::StringArray CrossoverAdvice::warnings (const std::vector<Channel>& channels) const
{
    const auto figures = plan (channels);
    // Each pair under the channels' names (AUTO gives its own).
    const auto named = [&channels] (Pair p)
    {
        for (const auto& c : channels)
        {
            p.aName = c.id == p.aId ? c.name : p.aName;
            p.bName = c.id == p.bId ? c.name : p.bName;
        }
        return p;
    };
    juce::StringArray lines;
    lines.addLines (costText (figures->overlaps));
    for (size_t i = 0; i < list.size(); ++i)
        if (figures->outcomes[i].needsMirror())
            lines.add (ko ("주의: ") + mirrorText (named (list[i]), named (figures->outcomes[i].alignNext)));
    if (! figures->unweighed.empty())
    {
        lines.add (ko ("주의: 이 권장은 넣을 지연이 없는 채널과의 다음 겹침을 바꾸지만, 그 합은 따져보지 못했습니다:"));
        for (const auto& u : figures->unweighed)
            lines.add (u.movedName + " + " + u.otherName + " (" + juce::String ((int) u.band.lo) + "~" + juce::String ((int) u.band.hi)
                       + ko (" Hz): 따져보지 못함 — ") + u.otherName
                       + (u.mark == DelaysToEnter::Mark::allOutputs ? ko (" 을(를) 그 채널의 출력으로 다시 측정하세요")
                                                                   : ko (" 을(를) 나머지 채널과 같은 시간 기준으로 다시 측정하세요")));
    }
    return lines;
}

juce::StringArray CrossoverAdvice::adviceLines (const std::vector<Channel>& channels) const
{
    // Each line read from the one plan the totals come from, so it never says otherwise.
    const auto held = plan (channels);
    const auto& figures = *held;
    const auto rowOf = [&figures] (const juce::String& id) -> const Row*
    {
        for (const auto& r : figures.rows)
            if (r.id == id)
                return &r;
        return nullptr;
    };
    juce::StringArray lines;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = list[i];
        const auto& outcome = figures.outcomes[i];
        const auto head = p.aName + " + " + p.bName + ": ";
        const auto* ra = rowOf (p.aId);
        const auto* rb = rowOf (p.bId);
        switch (outcome.kind)
        {
            case PairOutcome::Kind::advised:
                if (ra != nullptr && rb != nullptr)
                {
                    lines.add (pairText (p, *ra, *rb));
                    break;
                }
                [[fallthrough]];
            case PairOutcome::Kind::stale:
                lines.add (head + bandGainText (p) + " " + staleText (p, channels));
                break;
            case PairOutcome::Kind::noFigure:
                lines.add (head + bandGainText (p) + " " + noFigureText());
                break;
            case PairOutcome::Kind::heldBack:
                lines.add (head + ko ("권장하지 않음 — ") + heldBackText (p, outcome.cost)
                           + (outcome.needsMirror() ? " " + mirrorText (p, outcome.alignNext) : juce::String()));
                break;
        }
    }
    if (const auto wiring = wiringText (channels); wiring.isNotEmpty() && ! list.empty())
        lines.add (wiring);
    return lines;
}

//==============================================================================
juce::String CrossoverAdvice::pairText (const Pair& p, const Row& a, const Row& b)
{
    const auto channelText = [] (const Row& r)
    {
        const auto action = polarityAction (r);
        auto text = r.name + " " + ms (r.totalMs) + " ms";
        if (! r.moved)
            return text + (action.isEmpty() ? juce::String() : " + " + action) + ko (" (Time Alignment 값 그대로)");
        return text + (action.isEmpty() ? ko (" (극성 그대로)") : " + " + action);
    };
    auto text = p.aName + " + " + p.bName + ": " + channelText (a) + ", " + channelText (b);
    if (isSubwoofer (a.id) != isSubwoofer (b.id))
    {
        const auto& sub = isSubwoofer (a.id) ? a : b;
        const auto& other = isSubwoofer (a.id) ? b : a;
        // No channel can come earlier than it is: a subwoofer that would have to stays, and every
        // other channel comes later by as much.
        if (std::abs (sub.offsetMs) < 0.005f && other.offsetMs >= 0.005f)
            text += ko (" (서브우퍼는 더 앞당길 수 없어 그대로 두고, 나머지 채널을 모두 같은 만큼 늦춥니다)");
        else if (std::abs (sub.offsetMs) >= 0.005f)
            text += ko (" (서브우퍼의 지연만 바꾸고, 나머지 채널끼리의 정렬은 그대로 둡니다)");
    }
    return text + ", " + bandGainText (p);
}

juce::String CrossoverAdvice::bandGainText (const Pair& p)
{
    return ko ("겹침 ") + juce::String ((int) p.bandLo) + "~" + juce::String ((int) p.bandHi) + ko (" Hz 합산 ")
         + (p.gainDb >= 0.0f ? "+" : "") + formatDecimals ((double) p.gainDb, 1) + " dB";
}

juce::String CrossoverAdvice::gainsNothingText (const Pair& p, const std::vector<Pair>& kept)
{
    auto text = ko ("넣을 값 없음: ") + p.aName + " + " + p.bName + ko (" — Time Alignment 값만으로 이미 맞습니다 (Auto Align이 찾은 설정도 ")
              + bandGainText (p) + ko ("뿐입니다).");
    juce::StringArray names;
    for (const auto& k : kept)
        names.add (k.aName + " + " + k.bName);
    if (! names.isEmpty())
        text << "\n" << ko ("앞서 정합한 권장(") << names.joinIntoString (", ") << ko (")을 대신하지 않고 그대로 둡니다.");
    return text;
}

juce::String CrossoverAdvice::mirrorText (const Pair& p, const Pair& next)
{
    const auto name = next.aName + " + " + next.bName;
    return p.aName + " + " + p.bName + ko (" 의 지연·극성은 반대편 ") + name + ko (" 도 정합해야 맞습니다 — 다음에 ") + name
         + ko (" 을(를) 정합하세요.");
}

juce::String CrossoverAdvice::heldBackText (const Pair& p, const Overlap& cost)
{
    return ko ("이 정합은 ") + bandGainText (p) + ko (" 을 얻지만, 어느 채널에 지연·극성을 넣어도 ") + cost.aName + " + " + cost.bName
         + " (" + juce::String ((int) cost.band.lo) + "~" + juce::String ((int) cost.band.hi) + " Hz) " + ko ("합을 ")
         + formatDecimals ((double) cost.changeDb, 1) + ko (" dB 낮춥니다. 얻는 것보다 잃는 것이 커서 두 채널의 지연·극성은 바꾸지 않습니다.");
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

juce::String CrossoverAdvice::costText (const std::vector<Overlap>& overlaps)
{
    std::vector<Overlap> lost;
    for (const auto& o : overlaps)
        if (o.changeDb < -keptWithinDb)
            lost.push_back (o);
    if (lost.empty())
        return {};
    std::stable_sort (lost.begin(), lost.end(), [] (const Overlap& x, const Overlap& y) { return x.changeDb < y.changeDb; });
    auto text = ko ("주의: 어느 채널에 지연·극성을 넣어도 모든 겹침을 지킬 수 없어, 이 권장은 다음 겹침의 합을 "
                    "Time Alignment 값만 넣었을 때보다 낮춥니다:");
    for (const auto& o : lost)
        text << "\n" << o.aName << " + " << o.bName << " (" << juce::String ((int) o.band.lo) << "~" << juce::String ((int) o.band.hi)
             << " Hz): " << formatDecimals ((double) o.changeDb, 1) << " dB";
    return text;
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

juce::String CrossoverAdvice::staleText (const Pair& p, const std::vector<Channel>& channels)
{
    switch (linkOf (p, channels))
    {
        case Link::notHeld:
        {
            juce::StringArray names;
            for (const auto& side : { std::pair<const juce::String*, const juce::String*> { &p.aId, &p.aName }, { &p.bId, &p.bName } })
            {
                const auto* id = side.first;
                if (std::none_of (channels.begin(), channels.end(), [id] (const Channel& c) { return c.id == *id; }))
                    names.add (*side.second);
            }
            return "(" + names.joinIntoString (", ") + ko (" 의 측정 기록이 없음 — 측정한 뒤 다시 정합하세요; 합계에 넣지 않음)");
        }
        case Link::retimed:
            return ko ("(그 뒤 두 채널의 지연이 서로 다르게 보정됨 — 다시 정합하세요; 합계에 넣지 않음)");
        case Link::measuredAgain:
        case Link::current:
            break;
    }
    return staleText();
}

juce::String CrossoverAdvice::noFigureText()
{
    return ko ("(넣을 지연이 없는 채널이 있어 합계에 넣지 않음 — 같은 기준, 그 채널의 출력으로 다시 측정한 뒤 정합하세요)");
}
