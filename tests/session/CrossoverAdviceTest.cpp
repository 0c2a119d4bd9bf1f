#include <gtest/gtest.h>

#include "core/NumberText.h"
#include "session/CrossoverAdvice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>

// The crossover-alignment advice composed with Time Alignment's: every channel's figure to
// enter once every pair's advice is in.
namespace
{
using Advice = CrossoverAdvice;

juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

// A car whose Time Alignment gives these delays to enter; the front-right midwoofer is wired inverted.
std::vector<Advice::Channel> car()
{
    return { { "ce_wf", "Center Woofer", true, 3.00f, {}, false, 11 },
             { "fl_mw", "FL Midwoofer", true, 4.89f, {}, false, 12 },
             { "fl_tw", "FL Tweeter", true, 5.23f, {}, false, 13 },
             { "fr_mw", "FR Midwoofer", true, 4.20f, {}, true, 14 },
             { "sub_c", "Sub Center", true, 0.00f, {}, false, 15 } };
}

Advice::Pair pairOf (const std::vector<Advice::Channel>& channels, const char* a, const char* b, float offsetMs, bool invert)
{
    Advice::Pair p;
    for (const auto& c : channels)
    {
        if (c.id == a) { p.aId = c.id; p.aName = c.name; p.aPrint = c.print; }
        if (c.id == b) { p.bId = c.id; p.bName = c.name; p.bPrint = c.print; }
    }
    p.offsetMs = offsetMs;
    p.invertB = invert;
    return p;
}

Advice::Pair pair (const char* a, const char* b, float offsetMs, bool invert = false)
{
    auto p = pairOf (car(), a, b, offsetMs, invert);
    p.gainDb = 2.0f;
    p.bandLo = 60.0f;
    p.bandHi = 120.0f;
    return p;
}

std::map<juce::String, Advice::Row> byId (const std::vector<Advice::Row>& rows)
{
    std::map<juce::String, Advice::Row> m;
    for (const auto& r : rows)
        m[r.id] = r;
    return m;
}
}

TEST (CrossoverAdvice, EveryPairKeepsItsOffsetAndPolarityOnceAllAreEntered)
{
    struct Case
    {
        const char* what;
        std::vector<Advice::Pair> pairs;
        std::map<juce::String, float> totals;   // every channel's delay to enter
        std::vector<juce::String> inverted;     // channels inverted in the DSP
        std::vector<juce::String> replaced;     // "A+B" of the pairs the later ones replace
    };
    const Case cases[] = {
        { "a pair with the subwoofer delays every other channel",
          { pair ("sub_c", "fl_mw", 2.77f) },
          { { "ce_wf", 5.77f }, { "fl_mw", 7.66f }, { "fl_tw", 8.00f }, { "fr_mw", 6.97f }, { "sub_c", 0.0f } }, {}, {} },
        { "where the subwoofer must come later, it is delayed",
          { pair ("sub_c", "fl_mw", -0.40f) },
          { { "ce_wf", 3.00f }, { "fl_mw", 4.89f }, { "fl_tw", 5.23f }, { "fr_mw", 4.20f }, { "sub_c", 0.40f } }, {}, {} },
        { "the subwoofer as B",
          { pair ("fl_mw", "sub_c", -2.77f) },
          { { "ce_wf", 5.77f }, { "fl_mw", 7.66f }, { "fl_tw", 8.00f }, { "fr_mw", 6.97f }, { "sub_c", 0.0f } }, {}, {} },
        { "a subwoofer pair's inversion goes to the subwoofer",
          { pair ("sub_c", "fl_mw", 1.0f, true) },
          { { "ce_wf", 4.00f }, { "fl_mw", 5.89f }, { "fl_tw", 6.23f }, { "fr_mw", 5.20f }, { "sub_c", 0.0f } }, { "sub_c" }, {} },
        { "subwoofer pair, then tweeter pair on the same midwoofer",
          { pair ("sub_c", "fl_mw", 2.77f), pair ("fl_mw", "fl_tw", -0.07f, true) },
          { { "ce_wf", 5.77f }, { "fl_mw", 7.66f }, { "fl_tw", 7.93f }, { "fr_mw", 6.97f }, { "sub_c", 0.0f } }, { "fl_tw" }, {} },
        { "the same two pairs the other way round",
          { pair ("fl_mw", "fl_tw", -0.07f, true), pair ("sub_c", "fl_mw", 2.77f) },
          { { "ce_wf", 5.77f }, { "fl_mw", 7.66f }, { "fl_tw", 7.93f }, { "fr_mw", 6.97f }, { "sub_c", 0.0f } }, { "fl_tw" }, {} },
        { "a channel moved carries the one it anchors",
          { pair ("fl_mw", "fl_tw", -0.07f), pair ("ce_wf", "fl_mw", 0.5f) },
          { { "ce_wf", 3.00f }, { "fl_mw", 5.39f }, { "fl_tw", 5.66f }, { "fr_mw", 4.20f }, { "sub_c", 0.0f } }, {}, {} },
        { "a second pair moving the same channel replaces the first",
          { pair ("fl_mw", "fl_tw", -0.07f), pair ("ce_wf", "fl_tw", 0.5f) },
          { { "ce_wf", 3.00f }, { "fl_mw", 4.89f }, { "fl_tw", 5.73f }, { "fr_mw", 4.20f }, { "sub_c", 0.0f } }, {}, { "fl_mw+fl_tw" } },
        { "a second subwoofer pair replaces the first",
          { pair ("sub_c", "fl_mw", 2.77f), pair ("sub_c", "fr_mw", 2.5f) },
          { { "ce_wf", 5.50f }, { "fl_mw", 7.39f }, { "fl_tw", 7.73f }, { "fr_mw", 6.70f }, { "sub_c", 0.0f } }, {}, { "sub_c+fl_mw" } },
        { "the same pair aligned again the other way",
          { pair ("fl_mw", "fl_tw", 0.2f), pair ("fl_tw", "fl_mw", 0.1f) },
          { { "ce_wf", 3.00f }, { "fl_mw", 4.99f }, { "fl_tw", 5.23f }, { "fr_mw", 4.20f }, { "sub_c", 0.0f } }, {}, { "fl_mw+fl_tw" } },
        { "a pair closing a loop replaces the pair that hangs the loop from it",
          { pair ("fl_mw", "fl_tw", 0.2f), pair ("fl_tw", "ce_wf", 0.3f), pair ("ce_wf", "fl_mw", 0.1f) },
          { { "ce_wf", 3.30f }, { "fl_mw", 5.29f }, { "fl_tw", 5.23f }, { "fr_mw", 4.20f }, { "sub_c", 0.0f } }, {}, { "fl_mw+fl_tw" } },
    };
    const auto channels = car();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Advice advice;
        std::vector<juce::String> replaced;
        for (const auto& p : c.pairs)
            for (const auto& gone : advice.add (p))
                replaced.push_back (gone.aId + "+" + gone.bId);
        EXPECT_EQ (replaced, c.replaced);

        const auto rows = byId (advice.totals (channels));
        ASSERT_EQ (rows.size(), channels.size());
        for (const auto& [id, total] : c.totals)
        {
            EXPECT_NEAR (rows.at (id).totalMs, total, 1e-4f) << id;
            EXPECT_NEAR (rows.at (id).timeAlignMs + rows.at (id).offsetMs, rows.at (id).totalMs, 1e-4f) << id;
            EXPECT_GE (rows.at (id).totalMs, 0.0f) << id;
            const bool inverted = std::find (c.inverted.begin(), c.inverted.end(), id) != c.inverted.end();
            EXPECT_EQ (rows.at (id).invert, inverted) << id;
        }
        // Entered together, every pair kept holds: B lies its offset behind A, in its polarity.
        for (const auto& p : advice.pairs())
        {
            const auto& a = rows.at (p.aId);
            const auto& b = rows.at (p.bId);
            EXPECT_NEAR (b.offsetMs - a.offsetMs, p.offsetMs, 1e-4f) << p.aId << "+" << p.bId;
            EXPECT_EQ (a.invert != b.invert, p.invertB) << p.aId << "+" << p.bId;
        }
    }
}

TEST (CrossoverAdvice, APairMeasuredAgainIsStaleAndGivesNoFigure)
{
    Advice advice;
    advice.add (pair ("sub_c", "fl_mw", 2.77f));
    auto channels = car();
    channels[1].print = 99; // fl_mw measured again

    const auto rows = byId (advice.totals (channels));
    EXPECT_NEAR (rows.at ("fl_mw").totalMs, 4.89f, 1e-4f);
    EXPECT_FALSE (rows.at ("fl_mw").moved);
    const auto lines = advice.adviceLines (channels);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].endsWith (Advice::staleText())) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("FR Midwoofer")) << lines[1];

    channels.erase (channels.begin() + 1); // or gone
    EXPECT_FALSE (Advice::isCurrent (advice.pairs()[0], channels));
}

TEST (CrossoverAdvice, TextsOfPairsRowsAndWiring)
{
    Advice advice;
    advice.add (pair ("sub_c", "fl_mw", 2.77f));
    advice.add (pair ("fr_mw", "fl_tw", -0.07f, true));
    auto channels = car();
    channels[0].hasDelay = false; // the centre on another timing basis
    channels[0].noDelayText = ko ("비교 불가 *");
    const auto lines = advice.adviceLines (channels);
    ASSERT_EQ (lines.size(), 3);
    // Each line gives what the totals give its two channels: the subwoofer cannot come earlier, so
    // it stays and every other channel comes later.
    EXPECT_EQ (lines[0], ko ("Sub Center + FL Midwoofer: Sub Center 0.00 ms (Time Alignment 값 그대로), FL Midwoofer 7.66 ms (극성 그대로) "
                             "(서브우퍼는 더 앞당길 수 없어 그대로 두고, 나머지 채널을 모두 같은 만큼 늦춥니다), 겹침 60~120 Hz 합산 +2.0 dB"));
    EXPECT_EQ (lines[1], ko ("FR Midwoofer + FL Tweeter: FR Midwoofer 6.97 ms + 배선 바로잡기, FL Tweeter 7.93 ms + DSP 극성 반전, "
                             "겹침 60~120 Hz 합산 +2.0 dB"));
    EXPECT_EQ (lines[2], ko ("극성은 Time Alignment가 역상으로 본 채널의 배선(+/-)을 바로잡은 상태 기준입니다: FR Midwoofer"));

    const auto rows = advice.totals (channels);
    EXPECT_EQ (Advice::cells (rows[0]).joinIntoString ("|"), ko ("Center Woofer|비교 불가 *|-|-|그대로"));
    EXPECT_EQ (Advice::cells (rows[2]).joinIntoString ("|"), ko ("FL Tweeter|5.23|+2.70|7.93|DSP 극성 반전"));
    EXPECT_EQ (Advice::cells (rows[3]).joinIntoString ("|"), ko ("FR Midwoofer|4.20|+2.77|6.97|배선 바로잡기"));
    EXPECT_EQ (Advice::replacedText ({ pair ("fl_mw", "fl_tw", 0.1f) }),
               ko ("이 권장이 앞서 정합한 FL Midwoofer + FL Tweeter 의 권장을 대신합니다."));
}

// Time Alignment's delays to enter, as every record gives them: a delay below a tenth of a
// millisecond is kept, one record on all outputs gives none, and an inverted channel's wiring is
// to be put right.
TEST (CrossoverAdvice, ChannelsTakeTimeAlignmentsDelaysAndWiring)
{
    std::vector<TimeAlignmentRecord> records (3);
    const char* ids[] = { "fl_tw", "fl_mw", "fr_tw" };
    const float delays[] = { 3.163f, 3.25f, 1.0f };
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i].id = ids[i];
        records[i].name = ids[i];
        records[i].delayMs = delays[i];
        records[i].latency = TimeAlignmentRecord::Latency::loopback;
        records[i].outputIndex = (int) i;
        records[i].magDb = { 0.0f, 1.0f };
        records[i].phaseDeg = { 0.0f, (float) i };
    }
    records[1].polarityPositive = false;
    records[2].outputIndex = TimeAlignmentRecord::allOutputs;

    const auto channels = Advice::channelsOf (records);
    ASSERT_EQ (channels.size(), 3u);
    EXPECT_TRUE (channels[0].hasDelay);
    EXPECT_NEAR (channels[0].delayMs, 0.09f, 1e-6f);
    EXPECT_FALSE (channels[0].fixWiring);
    EXPECT_NEAR (channels[1].delayMs, 0.0f, 1e-6f);
    EXPECT_TRUE (channels[1].fixWiring);
    EXPECT_FALSE (channels[2].hasDelay);
    EXPECT_EQ (channels[2].noDelayText, ko ("비교 불가 (All)"));
    EXPECT_NE (channels[0].print, channels[1].print);
    // The print is of the measurement: a calibration that corrects the delay keeps it, a curve
    // measured again does not.
    auto corrected = records[0];
    corrected.delayMs -= 0.77f;
    EXPECT_EQ (Advice::fingerprint (corrected), channels[0].print);
    EXPECT_NE (Advice::fingerprintWithDelay (corrected), Advice::fingerprintWithDelay (records[0]));
    auto again = records[0];
    again.magDb[1] += 0.01f;
    EXPECT_NE (Advice::fingerprint (again), channels[0].print);
}

// A pair goes with the measurements it was found on: a loopback calibration that corrects both
// its channels' delays alike keeps it and its figures; one that corrects them apart, a channel
// measured again or one not measured at all leaves it without figures, each line saying which.
TEST (CrossoverAdvice, APairStaysWhileACalibrationCorrectsBothItsDelaysAlike)
{
    const auto found = []
    {
        auto channels = car();
        for (auto& c : channels)
            c.measuredDelayMs = 10.0f - c.delayMs;
        return channels;
    };
    auto p = pairOf (found(), "sub_c", "fl_mw", 2.77f, false);
    p.aDelayMs = found()[4].measuredDelayMs;
    p.bDelayMs = found()[1].measuredDelayMs;
    p.delaysKnown = true;
    p.gainDb = 2.0f;
    p.bandLo = 60.0f;
    p.bandHi = 120.0f;
    Advice advice;
    advice.add (p);
    const auto before = advice.totals (found());

    struct Case
    {
        const char* what;
        std::function<void (std::vector<Advice::Channel>&)> change;
        Advice::Link link;
        const char* mark;   // the end of the pair's line where it gives no figure
    };
    const Case cases[] = {
        { "every delay corrected by -0.77 ms", [] (auto& cs) { for (auto& c : cs) c.measuredDelayMs -= 0.77f; }, Advice::Link::current, nullptr },
        { "only the midwoofer corrected", [] (auto& cs) { cs[1].measuredDelayMs -= 0.77f; }, Advice::Link::retimed,
          "(그 뒤 두 채널의 지연이 서로 다르게 보정됨 — 다시 정합하세요; 합계에 넣지 않음)" },
        { "the midwoofer measured again", [] (auto& cs) { cs[1].print = 99; }, Advice::Link::measuredAgain,
          "(그 뒤 다시 측정됨 — 다시 정합하세요; 합계에 넣지 않음)" },
        { "no midwoofer measured", [] (auto& cs) { cs.erase (cs.begin() + 1); }, Advice::Link::notHeld,
          "(FL Midwoofer 의 측정 기록이 없음 — 측정한 뒤 다시 정합하세요; 합계에 넣지 않음)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto channels = found();
        c.change (channels);
        EXPECT_EQ (Advice::linkOf (advice.pairs()[0], channels), c.link);
        const auto rows = byId (advice.totals (channels));
        const auto line = advice.adviceLines (channels)[0];
        if (c.mark == nullptr)
        {
            // Time Alignment's figures are differences of the delays: alike corrections leave them.
            for (const auto& r : before)
                EXPECT_EQ (Advice::cells (rows.at (r.id)), Advice::cells (r)) << r.id;
            EXPECT_TRUE (line.startsWith (ko ("Sub Center + FL Midwoofer: Sub Center 0.00 ms"))) << line;
            continue;
        }
        EXPECT_TRUE (line.endsWith (ko (c.mark))) << line;
        for (const auto& [id, r] : rows)
            EXPECT_FALSE (r.moved) << id;
    }
}

namespace
{
// A driver between two second-order Butterworth corners (0: none) at levelDb, on the grid the
// overlaps are weighed on, with its own arrival taken out.
OverlapSum::LogSpectrum driver (double lowHz, double highHz, double levelDb = 0.0)
{
    OverlapSum::LogSpectrum s;
    for (int i = 0; i < OverlapSum::gridSize; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / (double) (OverlapSum::gridSize - 1));
        std::complex<double> h (std::pow (10.0, levelDb / 20.0), 0.0);
        if (lowHz > 0.0)
        {
            const std::complex<double> sl (0.0, f / lowHz);
            h *= sl * sl / (sl * sl + std::sqrt (2.0) * sl + 1.0);
        }
        if (highHz > 0.0)
        {
            const std::complex<double> sh (0.0, f / highHz);
            h /= sh * sh + std::sqrt (2.0) * sh + 1.0;
        }
        s.freqHz.push_back ((float) f);
        s.magnitude.push_back ((float) std::abs (h));
        s.phaseRad.push_back ((float) std::arg (h));
    }
    return s;
}

Advice::Channel measured (const char* id, const char* name, float delayMs, OverlapSum::LogSpectrum spectrum)
{
    Advice::Channel c { id, name, true, delayMs, {}, false, (juce::uint64) juce::String (id).hashCode64() };
    c.spectrum = std::move (spectrum);
    return c;
}

// Mean magnitude of a + b (b delayed by tauMs, flipped when asked) over lo..hi Hz.
double meanSum (const OverlapSum::LogSpectrum& a, const OverlapSum::LogSpectrum& b, double tauMs, bool flip, float lo, float hi)
{
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < a.freqHz.size(); ++i)
        if (a.freqHz[i] >= lo && a.freqHz[i] <= hi)
        {
            const auto va = std::polar ((double) a.magnitude[i], (double) a.phaseRad[i]);
            const auto vb = std::polar ((double) b.magnitude[i], (double) b.phaseRad[i] - 2.0 * 3.141592653589793 * a.freqHz[i] * tauMs * 0.001);
            sum += std::abs (va + (flip ? -vb : vb));
            ++n;
        }
    return sum / n;
}
} // namespace

namespace
{
// B of the two channels inverted against A, with what that gains over their overlap.
Advice::Pair alignedPair (const std::vector<Advice::Channel>& channels, const char* a, const char* b)
{
    auto p = pairOf (channels, a, b, 0.0f, true);
    const auto& sa = std::find_if (channels.begin(), channels.end(), [a] (const auto& ch) { return ch.id == a; })->spectrum;
    const auto& sb = std::find_if (channels.begin(), channels.end(), [b] (const auto& ch) { return ch.id == b; })->spectrum;
    const auto band = OverlapSum::findBand (sa, sb);
    p.gainDb = (float) (20.0 * std::log10 (meanSum (sa, sb, 0.0, true, band.lo, band.hi) / meanSum (sa, sb, 0.0, false, band.lo, band.hi)));
    p.bandLo = band.lo;
    p.bandHi = band.hi;
    return p;
}
} // namespace

// A tweeter aligned with its midwoofer, which shares its band with a woofer below: whichever
// way round the pair was aligned, the tweeter takes the pair's flip and delay, so the midwoofer
// keeps its sum with the woofer. With nothing else sharing either band, the second channel
// moves as before.
TEST (CrossoverAdvice, APairsFlipAndDelayFallOnTheChannelThatSharesItsBandWithNoOther)
{
    const std::vector<Advice::Channel> withWoofer = { measured ("rl_wf", "RL Woofer", 3.00f, driver (80.0, 1000.0)),
                                                      measured ("fl_mw", "FL Midwoofer", 4.89f, driver (50.0, 3500.0)),
                                                      measured ("fl_tw", "FL Tweeter", 5.23f, driver (2500.0, 0.0)) };
    const std::vector<Advice::Channel> pairAlone (withWoofer.begin() + 1, withWoofer.end());
    struct Case
    {
        const char* what;
        const std::vector<Advice::Channel>& channels;
        const char *a, *b;
        float offsetMs;
        const char* moved;
        float movedByMs;
    };
    const Case cases[] = {
        { "tweeter as A", withWoofer, "fl_tw", "fl_mw", -0.07f, "fl_tw", 0.07f },
        { "tweeter as B", withWoofer, "fl_mw", "fl_tw", 0.07f, "fl_tw", 0.07f },
        { "no other channel: B moves", pairAlone, "fl_tw", "fl_mw", -0.07f, "fl_mw", -0.07f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Advice advice;
        advice.add (pairOf (c.channels, c.a, c.b, c.offsetMs, true));
        const auto rows = byId (advice.totals (c.channels));
        for (const auto& ch : c.channels)
        {
            const bool moved = ch.id == c.moved;
            EXPECT_EQ (rows.at (ch.id).invert, moved) << ch.id;
            EXPECT_NEAR (rows.at (ch.id).totalMs, ch.delayMs + (moved ? c.movedByMs : 0.0f), 1e-4f) << ch.id;
        }
        for (const auto& o : advice.overlaps (c.channels))
            EXPECT_GT (o.changeDb, -Advice::keptWithinDb) << o.aId << "+" << o.bId;
        EXPECT_TRUE (Advice::costText (advice.overlaps (c.channels)).isEmpty());
        // The pair's line says the same as the totals: the channel that takes the flip, with its
        // total, and the other left as Time Alignment has it.
        const auto line = advice.adviceLines (c.channels)[0];
        for (const auto& ch : c.channels)
        {
            if (ch.id != c.a && ch.id != c.b)
                continue;
            const auto& row = rows.at (ch.id);
            EXPECT_TRUE (line.contains (ch.name + " " + formatDecimals (row.totalMs, 2) + " ms"
                                        + (ch.id == c.moved ? ko (" + DSP 극성 반전") : ko (" (Time Alignment 값 그대로)"))))
                << line;
        }
        EXPECT_FALSE (line.contains (ko (" 지연 "))) << "no offset of B against A: " << line;
    }
}

// A low and a high driver crossed at one corner sum inverted; a full-range speaker shares its
// band with both, so either flip opposes it somewhere. The advice takes the cheaper and names
// what it costs: the overlap, its band and the fall against Time Alignment's figures alone.
TEST (CrossoverAdvice, WhereNoChoiceKeepsEveryOverlapItsCostIsNamed)
{
    struct Case { const char* what; double fullBelowDb; double lowLevelDb; };
    for (const auto& c : { Case { "equal drivers", -6.0, 0.0 }, Case { "a quieter low driver", -6.0, -3.0 } })
    {
        SCOPED_TRACE (c.what);
        const std::vector<Advice::Channel> channels = { measured ("ce_wf", "Center Woofer", 1.0f, driver (0.0, 0.0, c.fullBelowDb)),
                                                        measured ("fl_mw", "FL Midwoofer", 2.0f, driver (0.0, 1000.0, c.lowLevelDb)),
                                                        measured ("fl_tw", "FL Tweeter", 3.0f, driver (1000.0, 0.0)) };
        Advice advice;
        advice.add (alignedPair (channels, "fl_mw", "fl_tw"));
        EXPECT_EQ (advice.outcomes (channels)[0].kind, Advice::PairOutcome::Kind::advised) << "it gains more than it costs";
        const auto overlaps = advice.overlaps (channels);
        ASSERT_EQ (overlaps.size(), 3u);
        const auto rows = byId (advice.totals (channels));
        ASSERT_NE (rows.at ("fl_mw").invert, rows.at ("fl_tw").invert);
        const auto flipped = rows.at ("fl_mw").invert ? channels[1] : channels[2];
        const auto kept = rows.at ("fl_mw").invert ? channels[2] : channels[1];

        // The flipped driver against the full-range speaker, weighed here on its own.
        const auto band = std::find_if (overlaps.begin(), overlaps.end(), [&] (const Advice::Overlap& o) { return o.bId == flipped.id && o.aId == "ce_wf"; });
        ASSERT_NE (band, overlaps.end());
        const auto lost = [&] (const Advice::Channel& ch, OverlapSum::Band b)
        { return 20.0 * std::log10 (meanSum (channels[0].spectrum, ch.spectrum, 0.0, true, b.lo, b.hi)
                                    / meanSum (channels[0].spectrum, ch.spectrum, 0.0, false, b.lo, b.hi)); };
        EXPECT_NEAR (band->changeDb, lost (flipped, band->band), 0.01);
        EXPECT_LT (band->changeDb, -1.0);
        const auto other = std::find_if (overlaps.begin(), overlaps.end(), [&] (const Advice::Overlap& o) { return o.bId == kept.id && o.aId == "ce_wf"; });
        ASSERT_NE (other, overlaps.end());
        EXPECT_NEAR (other->changeDb, 0.0, 1e-4);
        EXPECT_GE (band->changeDb, lost (kept, other->band) - 0.01) << "the cheaper flip";

        const auto text = Advice::costText (overlaps);
        EXPECT_TRUE (text.startsWith (ko ("주의: "))) << text;
        EXPECT_TRUE (text.contains ("\nCenter Woofer + " + flipped.name + " (" + juce::String ((int) band->band.lo) + "~"
                                    + juce::String ((int) band->band.hi) + " Hz): " + formatDecimals (band->changeDb, 1) + " dB"))
            << text;
        EXPECT_FALSE (text.contains (kept.name + " (")) << text;
    }
}

// A pair whose figures, however they fall, lower another overlap by more than the pair gains is
// held back: its channels keep the figures they had without it, its line says why (what it
// gains, the overlap it would lower and by how much), and a pair aligned before it keeps its
// figures. One that gains more than it costs is advised, its cost named.
TEST (CrossoverAdvice, APairThatCostsMoreThanItGainsIsHeldBack)
{
    const std::vector<Advice::Channel> channels = { measured ("ce_wf", "Center Woofer", 1.0f, driver (0.0, 0.0, -6.0)),
                                                    measured ("fl_mw", "FL Midwoofer", 2.0f, driver (0.0, 1000.0)),
                                                    measured ("fl_tw", "FL Tweeter", 3.0f, driver (1000.0, 0.0)),
                                                    measured ("rl_wf", "RL Woofer", 4.0f, driver (0.0, 0.0, -6.0)) };
    // The centre and the rear woofer play alike and are aligned as they are: a pair before the
    // costly one, which changes nothing.
    auto first = pairOf (channels, "ce_wf", "rl_wf", 0.0f, false);
    first.gainDb = 0.0f;
    const auto costOf = [&] (float gainDb)
    {
        Advice alone;
        auto p = alignedPair (channels, "fl_mw", "fl_tw");
        p.gainDb = gainDb;
        alone.add (p);
        return alone.overlaps (channels);
    };
    // What the flip costs where it is taken: the worst overlap of another pair of channels.
    float worst = 0.0f;
    for (const auto& o : costOf (100.0f))
        if (! (o.aId == "fl_mw" && o.bId == "fl_tw"))
            worst = std::min (worst, o.changeDb);
    ASSERT_LT (worst, -Advice::keptWithinDb);

    struct Case { const char* what; float gainDb; bool heldBack; };
    const Case cases[] = {
        { "gains a tenth of a decibel", 0.1f, true },
        { "gains just less than it costs", -worst - 0.05f, true },
        { "gains just more than it costs", -worst + 0.05f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Advice advice;
        advice.add (first);
        auto p = alignedPair (channels, "fl_mw", "fl_tw");
        p.gainDb = c.gainDb;
        advice.add (p);
        const auto outcomes = advice.outcomes (channels);
        ASSERT_EQ (outcomes.size(), 2u);
        EXPECT_EQ (outcomes[0].kind, Advice::PairOutcome::Kind::advised);
        EXPECT_EQ (outcomes[1].kind, c.heldBack ? Advice::PairOutcome::Kind::heldBack : Advice::PairOutcome::Kind::advised);
        const auto rows = byId (advice.totals (channels));
        const auto lines = advice.adviceLines (channels);
        ASSERT_EQ (lines.size(), 2);
        if (! c.heldBack)
        {
            EXPECT_NE (rows.at ("fl_mw").invert, rows.at ("fl_tw").invert);
            EXPECT_TRUE (Advice::costText (advice.overlaps (channels)).isNotEmpty());
            EXPECT_FALSE (lines[1].contains (ko ("권장하지 않음"))) << lines[1];
            continue;
        }
        for (const auto& ch : channels)
        {
            EXPECT_FALSE (rows.at (ch.id).moved) << ch.id;
            EXPECT_NEAR (rows.at (ch.id).totalMs, ch.delayMs, 1e-4f) << ch.id;
        }
        for (const auto& o : advice.overlaps (channels))
            EXPECT_NEAR (o.changeDb, 0.0f, 1e-4f) << o.aId << "+" << o.bId;
        EXPECT_TRUE (Advice::costText (advice.overlaps (channels)).isEmpty());
        const auto& cost = outcomes[1].cost;
        EXPECT_NEAR (cost.changeDb, worst, 0.01f);
        EXPECT_EQ (cost.aId, "ce_wf");
        EXPECT_EQ (lines[1], "FL Midwoofer + FL Tweeter: " + ko ("권장하지 않음 — ") + Advice::heldBackText (p, cost));
        const auto why = Advice::heldBackText (p, cost);
        EXPECT_TRUE (why.contains (ko ("합산 +") + formatDecimals (c.gainDb, 1) + " dB")) << why;
        EXPECT_TRUE (why.contains ("Center Woofer + " + cost.bName + " (" + juce::String ((int) cost.band.lo) + "~"
                                   + juce::String ((int) cost.band.hi) + " Hz) " + ko ("합을 ") + formatDecimals (cost.changeDb, 1) + " dB"))
            << why;
    }
}

// A pair with a channel that has no delay to enter (measured on all outputs, or on another
// timing basis) gives no total: a total built on it would rest on a figure nobody can enter.
// The pair is listed, marked, and each channel keeps Time Alignment's figure.
TEST (CrossoverAdvice, APairWithAChannelThatHasNoDelayToEnterGivesNoFigure)
{
    using Mark = DelaysToEnter::Mark;
    struct Case
    {
        const char* what;
        Advice::Pair pair;
        size_t unenterable;    // index into car()
        Mark mark;
        const char* why;       // in the reason
        TimeAlignmentRecord::Latency latency = TimeAlignmentRecord::Latency::loopback;
    };
    // A row on another basis is named by the basis it was measured on.
    const Case cases[] = {
        { "the subwoofer on all outputs", pair ("sub_c", "fl_mw", 0.35f), 4, Mark::allOutputs, "모든 출력(Out: All)" },
        { "the first channel on the driver's latency", pair ("fl_mw", "fl_tw", -0.07f, true), 1, Mark::otherBasis,
          "다른 시간 기준(드라이버가 알린 지연)으로", TimeAlignmentRecord::Latency::driver },
        { "the second channel on the loopback calibration", pair ("fl_mw", "fl_tw", -0.07f, true), 2, Mark::otherBasis,
          "다른 시간 기준(루프백 보정)으로" },
        { "a channel on a basis an older file kept no record of", pair ("fl_mw", "fl_tw", -0.07f, true), 2, Mark::otherBasis,
          "다른 시간 기준(기록되지 않은 기준)으로", TimeAlignmentRecord::Latency::unknown },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto channels = car();
        auto& off = channels[c.unenterable];
        off.hasDelay = false;
        off.delayMs = 0.0f;
        off.mark = c.mark;
        off.noDelayText = DelaysToEnter::markText (c.mark);
        off.latency = c.latency;
        Advice advice;
        advice.add (c.pair);

        EXPECT_FALSE (Advice::givesFigures (advice.pairs()[0], channels));
        for (const auto& row : advice.totals (channels))
        {
            EXPECT_FALSE (row.moved) << row.id;
            EXPECT_FALSE (row.invert) << row.id;
            EXPECT_NEAR (row.offsetMs, 0.0f, 1e-6f) << row.id;
        }
        const auto lines = advice.adviceLines (channels);
        EXPECT_TRUE (lines[0].endsWith (Advice::noFigureText())) << lines[0];
        const auto a = std::find_if (channels.begin(), channels.end(), [&c] (const auto& x) { return x.id == c.pair.aId; });
        const auto b = std::find_if (channels.begin(), channels.end(), [&c] (const auto& x) { return x.id == c.pair.bId; });
        const auto why = Advice::noTotalText (*a, *b);
        EXPECT_TRUE (why.startsWith (off.name + " ")) << why;
        EXPECT_TRUE (why.contains (ko (c.why))) << why;
        EXPECT_TRUE (Advice::noTotalText (car()[0], car()[1]).isEmpty());
    }
}

// Cleared measurements take their advice with them, a stale pair on them too.
TEST (CrossoverAdvice, RemoveOnTakesThePairsOfTheClearedChannels)
{
    Advice advice;
    advice.add (pair ("sub_c", "fl_mw", 2.77f));
    advice.add (pair ("fl_mw", "fl_tw", -0.07f, true));
    advice.add (pair ("ce_wf", "fr_mw", 0.3f));
    EXPECT_EQ (advice.removeOn ({ "fl_tw" }), 1);
    ASSERT_EQ (advice.pairs().size(), 2u);
    EXPECT_EQ (advice.pairs()[0].bId, "fl_mw");
    EXPECT_EQ (advice.removeOn ({ "ce_wf", "fl_mw", "fr_mw", "sub_c" }), 2);
    EXPECT_TRUE (advice.pairs().empty());
    EXPECT_EQ (advice.removeOn ({ "ce_wf" }), 0);
}

// The polarity action that goes with each delay, and Time Alignment's figure said to be the one
// before the alignment where a pair moves the channel.
TEST (CrossoverAdvice, PolarityActionAndTheFigureBefore)
{
    Advice advice;
    advice.add (pair ("fr_mw", "fl_tw", -0.07f, true));
    const auto rows = byId (advice.totals (car()));
    EXPECT_EQ (Advice::polarityAction (rows.at ("fl_tw")), ko ("DSP 극성 반전"));
    EXPECT_EQ (Advice::polarityAction (rows.at ("fr_mw")), ko ("배선 바로잡기"));
    EXPECT_EQ (Advice::polarityAction (rows.at ("fl_mw")), juce::String());
    EXPECT_EQ (Advice::beforeText (rows.at ("fl_tw")), ko ("정합 전 Time Alignment 5.23 ms"));
    EXPECT_EQ (Advice::beforeText (rows.at ("fl_mw")), juce::String());
}

// The pair to align next is the same speakers on the other side of the car.
TEST (CrossoverAdvice, MirrorOfNamesTheSameSpeakerOnTheOtherSide)
{
    const std::pair<const char*, const char*> cases[] = {
        { "fl_tw", "fr_tw" }, { "fr_mw", "fl_mw" }, { "rl_wf", "rr_wf" }, { "rr_tw", "rl_tw" },
        { "sub_l", "sub_r" }, { "sub_r", "sub_l" }, { "sub_c", "" }, { "ce_wf", "" }, { "", "" },
    };
    for (const auto& [id, mirror] : cases)
        EXPECT_EQ (Advice::mirrorOf (id), juce::String (mirror)) << id;
}

// The plan is worked out once per change and shared by copies: each copy still reads its own
// pairs, and a channel measured again reads its new figures.
TEST (CrossoverAdvice, EveryReaderReadsTheCurrentPairsAndChannels)
{
    auto channels = car();
    Advice advice;
    advice.add (pair ("sub_c", "fl_mw", 2.77f));
    const auto first = byId (advice.totals (channels));
    auto copy = advice;
    copy.add (pair ("fl_mw", "fl_tw", -0.07f, true));
    EXPECT_NEAR (byId (copy.totals (channels)).at ("fl_tw").totalMs, 7.93f, 1e-4f);
    EXPECT_TRUE (byId (copy.totals (channels)).at ("fl_tw").invert);
    EXPECT_NEAR (byId (advice.totals (channels)).at ("fl_tw").totalMs, first.at ("fl_tw").totalMs, 1e-4f);
    EXPECT_FALSE (byId (advice.totals (channels)).at ("fl_tw").invert);
    EXPECT_EQ (copy.adviceLines (channels).size(), 3);
    EXPECT_EQ (advice.adviceLines (channels).size(), 2);

    channels[0].delayMs = 4.0f; // the centre measured again, later
    EXPECT_NEAR (byId (advice.totals (channels)).at ("ce_wf").totalMs, 6.77f, 1e-4f);
}
