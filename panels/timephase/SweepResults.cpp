/*
 * Keeps the sweep result of each measured channel, keyed by channel id, and turns it into what the
 * screen and the files need. It re-derives the displayed curves from the raw ones by
 * fractional-octave smoothing, builds the table rows, the reference choice and the DSP-delay
 * advice from DelaysToEnter and CrossoverAdvice, and converts results to and from export records.
 * Records are checked by checkRecord before any of them is imported. refresh reads the stored
 * reference choice and writes it back, clearing it when that row can no longer be a reference;
 * importResults replaces the whole map and then re-smooths it.
 */
#include "panels/timephase/SweepResults.h"

#include "core/LevelHelpers.h"
#include "core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Formats through the double constructor so that the decimals argument fixes the number of digits
// shown, e.g. 2.5f with 2 gives "2.50".
juce::String fixed (float v, int decimals)
{
    return juce::String ((double) v, decimals);
}

// True for an empty vector as well, so an optional curve that is absent passes the finiteness
// check.
bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

// Confidence above which the polarity verdict is trusted.
constexpr float reliablePolarity = 0.25f;

// The polarity action after a delay: the wiring Time Alignment finds inverted is put right, and
// a crossover-alignment pair may flip the channel in the DSP.
juce::String polarityAdvice (const CrossoverAdvice::Row& f)
{
    // Both flags may be set, and then both actions are appended in the order wiring first, DSP
    // flip second. With neither set the result is empty, so callers can always append it.
    juce::String text;
    if (f.fixWiring)
        text << ", fix its wiring (+/- swapped)";
    if (f.invert)
        text << ", flip its polarity in the DSP";
    return text;
}

// One channel's line: the delay to enter and its polarity action; where a crossover-alignment
// pair moves it, Time Alignment's own figure is said to be the one before it.
juce::String figureAdvice (const CrossoverAdvice::Row& f)
{
    // A positive total asks for that delay to be added; zero or less keeps 0 ms. The "before it"
    // figure is only shown when a crossover-alignment pair has moved the channel, so the reader
    // can tell Time Alignment's own value from the total.
    const auto ms = DelaysToEnter::number ((double) f.totalMs);
    auto text = (f.totalMs > 0.0f ? "add +" + ms + "ms DSP delay" : juce::String ("keep 0ms DSP delay")) + polarityAdvice (f);
    if (f.moved)
        text << " (with Crossover Align; +" << DelaysToEnter::number ((double) f.timeAlignMs) << "ms before it)";
    return text;
}
} // namespace

namespace
{
// A linear search through the fixed channel table; ids that are not in it give null, and callers
// fall back to the id itself or to white.
const SweepResults::ChannelInfo* findChannel (const juce::String& id)
{
    for (const auto& c : SweepResults::channelTable())
        if (c.id == id)
            return &c;
    return nullptr;
}
} // namespace

juce::String SweepResults::displayName (const juce::String& id)
{
    // Ids that are not in the table, such as imported ones, are shown as the raw id.
    if (const auto* c = findChannel (id))
        return c->name;
    return id;
}

juce::uint32 SweepResults::channelColour (const juce::String& id) const
{
    // A colour the user picked overrides the table's. The final fallback is opaque white in ARGB.
    if (auto it = userColours.find (id); it != userColours.end())
        return it->second;
    if (const auto* c = findChannel (id))
        return c->colour;
    return 0xffffffff;
}

//==============================================================================
float SweepResults::smoothingForItem (int itemId)
{
    // Maps the smoothing box items to octave fractions, from 1/48 octave for item 1 to one octave
    // for item 5. Any other id gives 0, which applyDisplaySmoothing treats as no smoothing.
    switch (itemId)
    {
        case 1: return 1.0f / 48.0f;
        case 2: return 1.0f / 12.0f;
        case 3: return 1.0f / 6.0f;
        case 4: return 1.0f / 3.0f;
        case 5: return 1.0f;
        default: break;
    }
    return 0.0f;
}

void SweepResults::applyDisplaySmoothing (ChannelResult& r) const
{
    // The displayed curves always restart from the raw ones, so changing the smoothing never
    // stacks one smoothing on top of another.
    r.magnitude = r.rawMagnitude;
    r.phase = r.rawPhase;
    if (smoothingFraction > 0.0f)
    {
        smoothMagnitude (r.magnitude, smoothingFraction);
        smoothPhase (r.phase, r.sampleRate, smoothingFraction);
    }
}

void SweepResults::resmoothResults()
{
    // Called after the smoothing fraction changes and after an import, so that every displayed
    // curve matches the current choice.
    for (auto& [id, r] : map)
        applyDisplaySmoothing (r);
}

void SweepResults::smoothMagnitude (std::vector<float>& v, float x)
{
    // Curves with fewer than 4 bins, or a fraction of zero or less, are left untouched.
    const int n = (int) v.size();
    if (x <= 0.0f || n < 4)
        return;

    // A prefix sum of linear power (10^(dB/10)) lets each band's mean be taken in constant time.
    // The averaging happens in power rather than in dB.
    std::vector<double> cum ((size_t) n + 1, 0.0);
    for (int k = 0; k < n; ++k)
        cum[(size_t) k + 1] = cum[(size_t) k] + std::pow (10.0, (double) v[(size_t) k] / 10.0);

    // The band of bin i runs from bin i * 2^(-x/2) to bin i * 2^(x/2), both truncated.
    const double down = std::pow (2.0, -(double) x / 2.0);
    // For x = 1/3, down ≈ 0.891 and up ≈ 1.122, so bin 100 averages bins 89 to 112 (24 bins). Bin
    // 5 averages bins 4 and 5.
    const double up = std::pow (2.0, (double) x / 2.0);
    std::vector<float> out (v);
    for (int i = 1; i < n; ++i)
    {
        // Both edges are clamped to 1..n-1, so bin 0 (DC) never enters a band. At bin 1, lo and hi
        // are both 1 and the value is kept.
        const int lo = juce::jlimit (1, n - 1, (int) (down * i));
        const int hi = juce::jlimit (1, n - 1, (int) (up * i));
        // A band that covers only one bin keeps its original value. The 1e-20 keeps log10 finite
        // when the band's power is zero.
        if (hi > lo)
            out[(size_t) i] = (float) (10.0 * std::log10 ((cum[(size_t) hi + 1] - cum[(size_t) lo]) / (hi - lo + 1) + 1e-20));
    }
    // Bin 0 was skipped by the loop, so it copies bin 1 to avoid a DC spike on the chart.
    out[0] = out[1];
    v = std::move (out);
}

//==============================================================================
void SweepResults::selectReferenceItem (int itemId)
{
    // Item 1 means automatic (the earliest row). Items 2 and above index referenceIds with an
    // offset of 2, e.g. item 3 picks referenceIds[1]. An id out of range also falls back to
    // automatic.
    if (itemId > 1 && itemId - 2 < (int) referenceIds.size())
        referenceChannel = referenceIds[(size_t) itemId - 2];
    else
        referenceChannel = {};
}

SweepResults::Derived SweepResults::refresh()
{
    // The reference is remembered before referenceIds is rebuilt, so a choice survives as long as
    // that row can still be a reference.
    Derived d;
    const auto remembered = referenceChannel;

    // Which rows can be entered, and each one's delay to enter, are worked out by the one unit
    // every screen and report reads.
    const auto delays = delaysToEnter();
    // The lookup is dereferenced without a check; every id in map is passed to the DelaysToEnter
    // built just above.
    const auto mark = [&delays] (const juce::String& id) { return delays.find (id)->mark; };
    using Mark = DelaysToEnter::Mark;

    // A row that is compared with none (all outputs, another timing basis) is no reference.
    referenceIds.clear();
    for (const auto& [id, r] : map)
        if (mark (id) == Mark::none)
        {
            d.referenceItems.add (displayName (id));
            referenceIds.push_back (id);
        }

    // A remembered reference that has disappeared or is no longer comparable is cleared, and the
    // box then falls back to automatic.
    const auto found = std::find (referenceIds.begin(), referenceIds.end(), remembered);
    if (remembered.isNotEmpty() && found != referenceIds.end())
        d.selectedReferenceItem = (int) (found - referenceIds.begin()) + 2;
    else
        referenceChannel = {};

    if (map.empty())
        return d;

    // The earliest row that can be entered, unless one was chosen; none when no row can be.
    juce::String refId = referenceChannel;
    if (refId.isEmpty())
    {
        // 1e9 works as "none yet". When no row has Mark::none, refId stays empty and refDelay is
        // 0.
        float best = 1e9f;
        for (const auto& [id, r] : map)
            if (mark (id) == Mark::none && r.delayMs < best)
            {
                best = r.delayMs;
                refId = id;
            }
    }
    const float refDelay = refId.isEmpty() ? 0.0f : map.at (refId).delayMs;

    juce::String advice;
    for (const auto& [id, r] : map)
    {
        const auto& entered = *delays.find (id);
        TableRow row;
        row.id = id;
        row.name = displayName (id);
        row.colour = channelColour (id);
        row.delayText = fixed (r.delayMs, 2) + "ms" + DelaysToEnter::markTag (entered.mark);
        // With an empty refId no row is marked Ref, and every enterable row is measured against 0.
        row.isReference = refId.isNotEmpty() && id == refId;
        if (row.isReference)
            row.vsRefText = "Ref";
        else if (! entered.enterable())
            // A difference to a mixture of outputs, or across timing bases, is no delay anyone can dial in.
            row.vsRefText = DelaysToEnter::markText (entered.mark);
        else
        {
            // E.g. a row at 3.20 ms against a reference at 1.05 ms reads "+2.15ms". Rows earlier
            // than the reference get a negative value with its own minus sign.
            const float diff = r.delayMs - refDelay;
            row.vsRefText = (diff >= 0.0f ? "+" : "") + fixed (diff, 2) + "ms";
        }
        row.snrText = fixed (r.snrDb, 1);
        row.polarityNormal = r.polarityPositive;
        // Confidence must be strictly above 0.25. The same threshold sets polarityCertain in
        // recordOf, so exported certainty matches the table.
        row.polarityReliable = r.polarityConfidence > reliablePolarity;
        // Every speaker at once has no one polarity to wire or to invert.
        row.polarityApplies = entered.mark != Mark::allOutputs;
        // The texts are chosen in this order: no polarity for rows measured on all outputs, then
        // undecidable, then normal or reversed.
        row.polarityText = ! row.polarityApplies   ? juce::String ("-")
                         : ! row.polarityReliable ? juce::String (juce::CharPointer_UTF8 ("판정 불가"))
                         : r.polarityPositive     ? juce::String (juce::CharPointer_UTF8 ("정상"))
                                                  : juce::String (juce::CharPointer_UTF8 ("역상"));
        d.rows.push_back (row);
    }

    // The delays to enter come from the one place every screen and report reads them: where a
    // crossover-alignment pair moves a channel, its total, with Time Alignment's own said to be
    // the figure before it; each with the polarity action that goes with it.
    const auto figures = figuresToEnter();
    const auto* furthest = delays.latest();
    // Advice is only worth a "furthest" note when some channel needs a positive delay or has been
    // moved by a crossover-alignment pair.
    const bool anyToEnter = delays.largestMs() > 0.0
                         || std::any_of (figures.begin(), figures.end(), [] (const auto& f) { return f.moved; });
    // The furthest channel gets no line of its own unless a pair moved it; it is named in the note
    // below instead. Enterable rows with nothing to add, no move and sound wiring produce no line.
    for (const auto& f : figures)
    {
        const auto name = displayName (f.id);
        if (f.mark == Mark::otherBasis)
            advice << name << ": no delay to enter (* another timing basis)\n";
        else if (f.mark == Mark::allOutputs)
            advice << name << ": no delay to enter (All: measured on all outputs)\n";
        else if (furthest != nullptr && f.id == furthest->id && ! f.moved)
            continue;
        else if (f.totalMs > 0.0f || f.moved || f.fixWiring)
            advice << name << ": " << figureAdvice (f) << "\n";
    }
    // The furthest channel's polarity action travels with the "leave it at 0ms" note, so it is
    // still reported even though its line was skipped.
    if (furthest != nullptr && anyToEnter)
        if (const auto f = std::find_if (figures.begin(), figures.end(), [furthest] (const auto& x) { return x.id == furthest->id; });
            f != figures.end() && ! f->moved)
            advice << "(" << furthest->name << " is furthest -- leave it at 0ms" << polarityAdvice (*f) << ")\n";
    // Off-basis rows are grouped by their latency kind, so each explanation is written once,
    // followed by all the names it covers.
    std::map<ChannelResult::Latency, juce::StringArray> offBasisNames;
    for (const auto& [id, r] : map)
        if (mark (id) == Mark::otherBasis)
            offBasisNames[r.latency].add (displayName (id));
    for (const auto& [latency, names] : offBasisNames)
        advice << offBasisNote (latency, delays.basis()) << ": " << names.joinIntoString (", ") << "\n";
    if (const auto mixed = delays.namesMarked (Mark::allOutputs); ! mixed.isEmpty())
        advice << "(All) Measured on all outputs (every speaker at once), no delay to enter -- choose its Out and measure again: "
               << mixed.joinIntoString (", ") << "\n";
    // trimEnd drops the last newline, and an empty advice stays empty.
    d.advice = advice.trimEnd();
    return d;
}

std::vector<CrossoverAdvice::Row> SweepResults::figuresToEnter() const
{
    // Raw curves are used here, because recordOf reads the unsmoothed data whatever the display
    // smoothing is.
    std::vector<ExportRecord> records;
    records.reserve (map.size());
    for (const auto& [id, r] : map)
        records.push_back (recordOf (id, r));
    return CrossoverAdvice::figuresToEnter (records, crossover);
}

DelaysToEnter SweepResults::delaysToEnter() const
{
    // The arrivals are rebuilt from the current map on every call, so results added or removed
    // since the last call are always reflected.
    std::vector<DelaysToEnter::Arrival> arrivals;
    arrivals.reserve (map.size());
    for (const auto& [id, r] : map)
        arrivals.push_back ({ id, displayName (id), r.delayMs, r.outputIndex, r.latency });
    return DelaysToEnter (arrivals);
}

juce::String SweepResults::offBasisNote (ChannelResult::Latency latency, ChannelResult::Latency tableBasis)
{
    using Latency = ChannelResult::Latency;
    // The row's own basis is checked before the table's. An unknown basis on the row takes
    // priority, then an unknown basis on the table, then a missing calibration, and otherwise the
    // calibration used is the odd one out.
    if (latency == Latency::unknown)
        return "* timing basis not kept in the session file it came from (measure again)";
    if (tableBasis == Latency::unknown)
        return "* measured beside rows whose session file kept no timing basis (measure those again)";
    if (latency == Latency::driver)
        return "* without the loopback calibration (measure again)";
    return "* with the loopback calibration, the other rows without it (calibrate and measure them again)";
}

bool SweepResults::smallestDelay (float& delayMs) const
{
    // Returns false and leaves delayMs untouched when there are no results. Unlike the reference
    // choice, rows of every mark are included.
    if (map.empty())
        return false;
    float best = 1e9f;
    for (const auto& [id, r] : map)
        best = std::min (best, r.delayMs);
    delayMs = best;
    return true;
}

bool SweepResults::dspDelay (const juce::String& id, float& delayMs) const
{
    // False for an id with no result, or for a row whose delay cannot be dialled in (all outputs
    // or another basis).
    const auto delays = delaysToEnter();
    const auto* row = delays.find (id);
    if (row == nullptr || ! row->enterable())
        return false;
    delayMs = (float) row->ms;
    return true;
}

//==============================================================================
std::vector<SweepResults::ExportRecord> SweepResults::exportResults() const
{
    // Results without raw magnitude or phase are left out, which mirrors checkRecord's refusal of
    // records with empty curves.
    std::vector<ExportRecord> out;
    for (const auto& [id, r] : map)
        if (! r.rawMagnitude.empty() && ! r.rawPhase.empty())
            out.push_back (recordOf (id, r));
    return out;
}

SweepResults::ExportRecord SweepResults::recordOf (const juce::String& id, const ChannelResult& r) const
{
    ExportRecord e;
    e.id = id;
    e.name = displayName (id);
    e.colour = channelColour (id);
    e.ir = r.ir;
    e.magDb = r.rawMagnitude;
    // Raw (unsmoothed) curves are exported, so a reload re-smooths them with whatever smoothing is
    // chosen then.
    e.phaseDeg = r.rawPhase;
    e.noiseDb = r.rawNoise;
    e.sampleRate = r.sampleRate;
    e.delayMs = r.delayMs;
    e.snrDb = r.snrDb;
    e.polarityPositive = r.polarityPositive;
    e.polarityCertain = r.polarityConfidence > reliablePolarity;
    e.normOffsetDb = r.normOffsetDb;
    e.outputIndex = r.outputIndex;
    e.latency = r.latency;
    return e;
}

juce::String SweepResults::rowStatusText (const ChannelResult& r)
{
    // E.g. "2.35ms / SNR 41.2dB (all outputs)". The suffix only appears for results measured with
    // every output playing.
    return juce::String (r.delayMs, 2) + "ms / SNR " + juce::String (r.snrDb, 1) + "dB"
         + (r.outputIndex == allOutputs ? " (all outputs)" : "");
}

// Returns the reason for the first check that fails, or an empty string when the record passes.
// The checks run from cheap identity tests to the length limits that depend on the sample rate,
// and the sample rate is checked early because those limits use it.
juce::String SweepResults::checkRecord (const ExportRecord& e, MessageLanguage language)
{
    const bool ko = language == MessageLanguage::korean;
    const auto say = [ko] (const char* english, const char* korean)
    {
        return ko ? juce::String::fromUTF8 (korean) : juce::String (english);
    };
    const auto rate = formatAsRead (e.sampleRate) + " Hz";

    if (e.id.isEmpty())
        return say ("a record without a channel id", "채널 id가 없습니다");
    // The calibration's own id names no speaker: as a channel it would become the
    // reference and move every delay of the advice.
    if (e.id == loopbackChannelId)
        return say ("the loopback calibration's own id is not a channel", "루프백 보정에 쓰는 내부 id라 채널이 아닙니다");
    // Written as "not finite or out of range" so that NaN is refused too; a comparison with NaN
    // alone would let it through.
    if (! std::isfinite (e.sampleRate) || e.sampleRate < minSampleRate || e.sampleRate > maxSampleRate)
        return ko ? juce::String::fromUTF8 ("샘플레이트 ") + rate + juce::String::fromUTF8 ("는 있을 수 없는 값입니다")
                  : "sample rate " + rate + " is not plausible";
    if (e.magDb.size() != e.phaseDeg.size())
        return say ("magnitude and phase curves differ in length", "크기와 위상 곡선의 길이가 다릅니다");
    // A record without curves shows nothing measured, and no save would keep it.
    if (e.magDb.empty())
        return say ("its magnitude and phase curves are empty", "크기와 위상 곡선이 비어 있습니다");
    // The noise curve is optional, but when present it must match the magnitude curve bin for bin.
    if (! e.noiseDb.empty() && e.noiseDb.size() != e.magDb.size())
        return say ("magnitude and noise curves differ in length", "크기와 잡음 곡선의 길이가 다릅니다");
    if (! std::isfinite (e.delayMs) || ! std::isfinite (e.snrDb) || ! std::isfinite (e.normOffsetDb)
        || ! allFinite (e.ir) || ! allFinite (e.magDb) || ! allFinite (e.phaseDeg)
        || ! allFinite (e.noiseDb))
        return say ("it holds values that are not finite numbers", "유한하지 않은 값이 있습니다");

    // Finite is not enough: 4000 dB overflows every power sum and 770 dB the
    // alignment's. Curve values may lie lower: the analysis's own floor less the
    // 1 kHz reference can, and silence overflows nothing.
    const auto outsideLevels = [] (float v) { return std::abs (v) > maxImportLevelDb; };
    // The curves only get an upper limit, since legitimately low values such as the analysis floor
    // must still load. SNR and the normalisation offset are limited on both sides.
    const auto tooLoud = [] (float v) { return v > maxImportLevelDb; };
    const auto levelLimit = juce::String ((int) maxImportLevelDb);
    if (outsideLevels (e.snrDb) || outsideLevels (e.normOffsetDb)
        || std::any_of (e.magDb.begin(), e.magDb.end(), tooLoud) || std::any_of (e.noiseDb.begin(), e.noiseDb.end(), tooLoud))
        return ko ? juce::String::fromUTF8 ("±") + levelLimit + juce::String::fromUTF8 (" dB를 넘는 레벨이 있습니다")
                  : "it holds levels beyond +-" + levelLimit + " dB";

    if (std::abs (e.delayMs) > maxImportDelayMs)
    {
        const auto delay = formatAsRead (e.delayMs), limit = juce::String ((int) maxImportDelayMs);
        return ko ? juce::String::fromUTF8 ("지연 ") + delay + juce::String::fromUTF8 (" ms는 측정으로 나올 수 있는 범위(-")
                        + limit + "~" + limit + juce::String::fromUTF8 (" ms)를 벗어납니다")
                  : "delay " + delay + " ms lies outside what a measurement gives (-" + limit + " to " + limit + " ms)";
    }

    // Values from unknownOutput up to 255 are accepted. That range includes allOutputs whenever
    // that constant lies within it.
    if (e.outputIndex < unknownOutput || e.outputIndex > 255)
        return ko ? juce::String::fromUTF8 ("출력 번호 ") + juce::String (e.outputIndex) + juce::String::fromUTF8 ("은 있을 수 없는 값입니다")
                  : "output " + juce::String (e.outputIndex) + " is not plausible";

    // Korean puts the count first: "<what> N개로, <rate>에서 <limit's source> M개보다 많습니다".
    const auto tooMany = [&] (size_t count, size_t most, const juce::String& what, const juce::String& source)
    {
        // E.g. English gives "its curves hold 70000 values, more than the 65536 the longest sweep
        // gives at 48000 Hz".
        const juce::String n ((juce::int64) count), m ((juce::int64) most);
        return ko ? what + " " + n + juce::String::fromUTF8 ("개로, ") + rate + juce::String::fromUTF8 ("에서 ") + source + " "
                        + m + juce::String::fromUTF8 ("개보다 많습니다")
                  : what + " " + n + " values, more than the " + m + " " + source + " at " + rate;
    };
    if (const auto most = maxCurveLength (e.sampleRate); e.magDb.size() > most)
        return tooMany (e.magDb.size(), most, say ("its curves hold", "곡선 값이"),
                        say ("the longest sweep gives", "가장 긴 스윕이 만드는"));
    if (const auto most = maxImpulseLength (e.sampleRate); e.ir.size() > most)
        return tooMany (e.ir.size(), most, say ("its impulse holds", "임펄스 값이"),
                        say ("of the longest window", "가장 긴 창의"));
    return {};
}

namespace
{
// A skipped record as the skip list names it.
juce::String skippedItem (const SweepResults::ExportRecord& e, const juce::String& why, MessageLanguage language)
{
    // A record without an id is still listed, as "record" in English and with no name in Korean.
    if (language == MessageLanguage::korean)
        return (e.id.isEmpty() ? juce::String() : e.id + " ") + juce::String::fromUTF8 ("기록 제외: ") + why;
    return "Skipped " + (e.id.isEmpty() ? juce::String ("record") : e.id) + ": " + why;
}
} // namespace

SkipList SweepResults::skippedRecords (const std::vector<ExportRecord>& records, MessageLanguage language)
{
    SkipList skipped;
    for (const auto& e : records)
        if (const auto why = checkRecord (e, language); why.isNotEmpty())
            skipped.add (skippedItem (e, why, language));
    return skipped;
}

SkipList SweepResults::importResults (const std::vector<ExportRecord>& records)
{
    SkipList skipped;
    // The map is cleared before the loop, so the earlier results are gone even when every record
    // is skipped. A later record with the same id overwrites an earlier one.
    map.clear();
    for (const auto& e : records)
    {
        // Skip reasons for the import itself are always English, since the list is built with
        // English item texts.
        if (const auto why = checkRecord (e); why.isNotEmpty())
        {
            skipped.add (skippedItem (e, why, MessageLanguage::english));
            continue;
        }

        ChannelResult r;
        r.ir = e.ir;
        // Raw and displayed curves start out equal; resmoothResults below then re-derives the
        // displayed ones from the current smoothing.
        r.rawMagnitude = r.magnitude = e.magDb;
        r.rawPhase = r.phase = e.phaseDeg;
        r.rawNoise = e.noiseDb;
        r.sampleRate = e.sampleRate;
        r.delayMs = e.delayMs;
        r.snrDb = e.snrDb;
        r.polarityPositive = e.polarityPositive;
        // Certainty is stored as 1 or 0, on either side of the 0.25 threshold, so a re-export
        // gives back the same polarityCertain.
        r.polarityConfidence = e.polarityCertain ? 1.0f : 0.0f;
        r.normOffsetDb = e.normOffsetDb;
        r.outputIndex = e.outputIndex;
        r.latency = e.latency;
        // Every imported channel starts out shown on the charts.
        r.visible = true;
        map[e.id] = std::move (r);
    }
    resmoothResults();
    return skipped;
}
