#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "panels/timephase/SweepResults.h"

namespace
{
const juce::String normal (juce::CharPointer_UTF8 ("정상"));
const juce::String inverted (juce::CharPointer_UTF8 ("역상"));
const juce::String undecided (juce::CharPointer_UTF8 ("판정 불가"));

SweepResults::ChannelResult result (float delayMs, float snr = 30.0f, bool positive = true, float confidence = 1.0f)
{
    SweepResults::ChannelResult r;
    r.delayMs = delayMs;
    r.snrDb = snr;
    r.polarityPositive = positive;
    r.polarityConfidence = confidence;
    return r;
}

const SweepResults::TableRow& row (const SweepResults::Derived& d, const juce::String& id)
{
    for (const auto& r : d.rows)
        if (r.id == id)
            return r;
    throw std::runtime_error ("no row");
}
} // namespace

TEST (SweepResults, AutomaticReferenceIsTheEarliestAndTiesGoToTheFirstId)
{
    SweepResults s;
    s["fl_tw"] = result (2.0f);
    s["ce_wf"] = result (2.0f);
    s["fr_tw"] = result (3.25f);

    auto d = s.refresh();
    ASSERT_EQ (d.rows.size(), 3u);
    // Key order: "ce_wf" < "fl_tw" < "fr_tw".
    EXPECT_EQ (d.rows[0].id, "ce_wf");
    EXPECT_TRUE (d.rows[0].isReference);
    EXPECT_EQ (d.rows[0].vsRefText, "Ref");
    EXPECT_EQ (row (d, "fl_tw").vsRefText, "+0.00ms");
    EXPECT_EQ (row (d, "fr_tw").vsRefText, "+1.25ms");
    EXPECT_EQ (d.referenceItems, juce::StringArray ({ "Center Woofer", "FL Tweeter", "FR Tweeter" }));
    EXPECT_EQ (d.selectedReferenceItem, 1);

    // Choosing the later channel as reference gives the earlier ones negative differences.
    s.selectReferenceItem (4);
    d = s.refresh();
    EXPECT_EQ (s.getReferenceChannel(), "fr_tw");
    EXPECT_EQ (d.selectedReferenceItem, 4);
    EXPECT_EQ (row (d, "ce_wf").vsRefText, "-1.25ms");
    EXPECT_EQ (row (d, "fr_tw").vsRefText, "Ref");

    // The chosen reference falls back to automatic once its result is gone.
    s.results().erase ("fr_tw");
    d = s.refresh();
    EXPECT_TRUE (s.getReferenceChannel().isEmpty());
    EXPECT_EQ (d.selectedReferenceItem, 1);
}

// No threshold drops a delay: every one that reads 0.01 ms or more at two decimals is advised.
TEST (SweepResults, AdviceNamesEveryChannelWhoseDelayToEnterReadsAtTwoDecimals)
{
    struct Case { float early, furthest; juce::String advice; };
    const Case cases[] = {
        { 0.0f, 0.004f, {} },
        { 0.0f, 0.087f, "FL Tweeter: add +0.09ms DSP delay\n(FR Tweeter is furthest -- leave it at 0ms)" },
        { 0.0f, 0.11f, "FL Tweeter: add +0.11ms DSP delay\n(FR Tweeter is furthest -- leave it at 0ms)" },
        { 3.25f, 7.875f, "FL Tweeter: add +4.63ms DSP delay\n(FR Tweeter is furthest -- leave it at 0ms)" },
        { 1.0f, 3.5f, "FL Tweeter: add +2.50ms DSP delay\n(FR Tweeter is furthest -- leave it at 0ms)" },
        { 3.5f, 1.0f, "FR Tweeter: add +2.50ms DSP delay\n(FL Tweeter is furthest -- leave it at 0ms)" },
    };
    for (const auto& c : cases)
    {
        SweepResults s;
        s["fl_tw"] = result (c.early);
        s["fr_tw"] = result (c.furthest);
        EXPECT_EQ (s.refresh().advice, c.advice) << c.early << " " << c.furthest;
    }

    SweepResults one;
    one["sub_l"] = result (7.0f);
    const auto d = one.refresh();
    EXPECT_TRUE (d.advice.isEmpty());
    EXPECT_EQ (d.rows.at (0).vsRefText, "Ref");
}

TEST (SweepResults, RowTextsAndPolarityVerdicts)
{
    struct Case { bool positive; float confidence; juce::String text; bool reliable; };
    const Case cases[] = {
        { true, 0.9f, normal, true }, { false, 0.9f, inverted, true },
        { true, 0.25f, undecided, false }, { false, 0.0f, undecided, false },
    };
    for (const auto& c : cases)
    {
        SweepResults s;
        auto& r = s["rl_wf"] = result (3.414f, 38.25f, c.positive, c.confidence);
        r.rawMagnitude = r.rawPhase = { 0.0f, 0.0f };
        const auto d = s.refresh();
        const auto& row0 = d.rows.at (0);
        EXPECT_EQ (row0.polarityText, c.text);
        EXPECT_EQ (row0.polarityReliable, c.reliable);
        EXPECT_EQ (row0.polarityNormal, c.positive);
        EXPECT_EQ (row0.delayText, "3.41ms");
        EXPECT_EQ (row0.snrText, "38.2");
        EXPECT_EQ (row0.name, "RL Woofer");
        EXPECT_EQ (row0.colour, 0xff7c3aedu);
        EXPECT_EQ (s.exportResults().at (0).polarityCertain, c.reliable);
    }
}

TEST (SweepResults, NoResultsLeaveOnlyTheAutomaticReference)
{
    SweepResults s;
    const auto d = s.refresh();
    EXPECT_TRUE (d.rows.empty());
    EXPECT_TRUE (d.advice.isEmpty());
    EXPECT_TRUE (d.referenceItems.isEmpty());
    EXPECT_EQ (d.selectedReferenceItem, 1);
    float smallest = 0.0f;
    EXPECT_FALSE (s.smallestDelay (smallest));
}

TEST (SweepResults, MagnitudeSmoothingIsTheMeanPowerOfTheBand)
{
    // A ramp of powers: the band mean of bins lo..hi is easy to write down.
    std::vector<float> v (512);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (float) (10.0 * std::log10 (1.0 + (double) i));

    for (float width : { 1.0f / 48.0f, 1.0f / 6.0f, 1.0f })
    {
        auto s = v;
        SweepResults::smoothMagnitude (s, width);
        for (int i : { 2, 10, 100, 300, 511 })
        {
            const int lo = std::max (1, (int) std::floor (i * std::pow (2.0, -width / 2.0)));
            const int hi = std::min (511, (int) std::floor (i * std::pow (2.0, width / 2.0)));
            if (hi <= lo)
            {
                EXPECT_EQ (s[(size_t) i], v[(size_t) i]);
                continue;
            }
            // Sum of (1 + k) for k = lo..hi, divided by the count.
            const double mean = ((hi - lo + 1) * (2.0 + lo + hi) / 2.0) / (hi - lo + 1);
            EXPECT_NEAR (s[(size_t) i], 10.0 * std::log10 (mean), 1e-4) << width << " bin " << i;
        }
        EXPECT_EQ (s[0], s[1]);
        EXPECT_EQ (s[1], v[1]); // bin 1's band is bin 1 alone
    }

    // At 1/48 octave bin 100 averages bins 99 and 100.
    auto s = v;
    SweepResults::smoothMagnitude (s, 1.0f / 48.0f);
    EXPECT_NEAR (s[100], 10.0 * std::log10 ((100.0 + 101.0) / 2.0), 1e-4);

    auto unchanged = v;
    SweepResults::smoothMagnitude (unchanged, 0.0f);
    EXPECT_EQ (unchanged, v);
}

TEST (SweepResults, SmoothingNoneShowsTheRawCurvesAndSmoothingCanBeUndone)
{
    SweepResults s;
    auto& r = s["fl_tw"];
    for (int i = 0; i < 256; ++i)
    {
        r.rawMagnitude.push_back ((i % 2) == 0 ? 0.0f : -20.0f);
        r.rawPhase.push_back ((i % 3) * 30.0f);
    }
    s.setSmoothingFraction (SweepResults::smoothingForItem (6));
    s.resmoothResults();
    EXPECT_EQ (r.magnitude, r.rawMagnitude);
    EXPECT_EQ (r.phase, r.rawPhase);

    s.setSmoothingFraction (SweepResults::smoothingForItem (3));
    s.resmoothResults();
    EXPECT_NE (r.magnitude, r.rawMagnitude);
    EXPECT_EQ (s.exportResults().at (0).magDb, r.rawMagnitude); // export stays unsmoothed
}

namespace
{
SweepResults::ExportRecord record (const juce::String& id, float delay)
{
    SweepResults::ExportRecord e;
    e.id = id;
    e.name = "whatever the file said";
    e.colour = 0xff123456;
    e.ir = { 0.1f, 1.0f, -0.2f };
    e.magDb = { -3.0f, 0.0f, 1.5f, -6.0f };
    e.phaseDeg = { 0.0f, 45.0f, -90.0f, 170.0f };
    e.sampleRate = 44100.0;
    e.delayMs = delay;
    e.snrDb = 42.5f;
    e.polarityPositive = false;
    e.polarityCertain = true;
    e.normOffsetDb = -23.5f;
    return e;
}
} // namespace

TEST (SweepResults, ExportAfterImportGivesTheSameRecords)
{
    auto a = record ("fr_mw", 2.5f);
    auto b = record ("my_extra", 1.0f);
    b.polarityCertain = false;
    b.polarityPositive = true;
    auto empty = record ("sub_c", 4.0f);
    empty.magDb.clear();
    empty.phaseDeg.clear();

    SweepResults s;
    s.setUserColour ("fr_mw", 0xff010203);
    // The one without curves would be listed but never exported: it is left out, and said so.
    EXPECT_EQ (s.importResults ({ a, b, empty }).named(), juce::StringArray ("Skipped sub_c: its magnitude and phase curves are empty"));
    EXPECT_EQ (s.results().size(), 2u);
    EXPECT_EQ (s.refresh().rows.size(), 2u);

    const auto out = s.exportResults();
    ASSERT_EQ (out.size(), 2u);
    // Key order: "fr_mw" < "my_extra".
    for (const auto& [got, in, name, colour] :
         { std::tuple (out[0], a, juce::String ("FR Midwoofer"), 0xff010203u),
           std::tuple (out[1], b, juce::String ("my_extra"), 0xffffffffu) })
    {
        EXPECT_EQ (got.id, in.id);
        EXPECT_EQ (got.name, name);
        EXPECT_EQ (got.colour, colour);
        EXPECT_EQ (got.ir, in.ir);
        EXPECT_EQ (got.magDb, in.magDb);
        EXPECT_EQ (got.phaseDeg, in.phaseDeg);
        EXPECT_EQ (got.sampleRate, in.sampleRate);
        EXPECT_EQ (got.delayMs, in.delayMs);
        EXPECT_EQ (got.snrDb, in.snrDb);
        EXPECT_EQ (got.polarityPositive, in.polarityPositive);
        EXPECT_EQ (got.polarityCertain, in.polarityCertain);
        EXPECT_EQ (got.normOffsetDb, in.normOffsetDb);
    }
}

TEST (SweepResults, ImportSkipsRecordsThatFailTheChecks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* what; std::function<void (SweepResults::ExportRecord&)> spoil; };
    const Case cases[] = {
        { "no id", [] (auto& e) { e.id = {}; } },
        { "zero rate", [] (auto& e) { e.sampleRate = 0.0; } },
        { "huge rate", [] (auto& e) { e.sampleRate = 1.0e7; } },
        { "nan rate", [] (auto& e) { e.sampleRate = std::nan (""); } },
        { "nan delay", [nan] (auto& e) { e.delayMs = nan; } },
        { "inf snr", [inf] (auto& e) { e.snrDb = -inf; } },
        { "nan level offset", [nan] (auto& e) { e.normOffsetDb = nan; } },
        { "nan in magnitude", [nan] (auto& e) { e.magDb[2] = nan; } },
        { "inf in phase", [inf] (auto& e) { e.phaseDeg[0] = inf; } },
        { "nan in impulse", [nan] (auto& e) { e.ir[1] = nan; } },
        { "short phase", [] (auto& e) { e.phaseDeg.pop_back(); } },
        { "no curves", [] (auto& e) { e.magDb.clear(); e.phaseDeg.clear(); } },
        { "noise curve of another length", [] (auto& e) { e.noiseDb.assign (e.magDb.size() + 1, -60.0f); } },
        { "nan in the noise curve", [nan] (auto& e) { e.noiseDb.assign (e.magDb.size(), -60.0f); e.noiseDb[1] = nan; } },
        { "4000 dB in the noise curve", [] (auto& e) { e.noiseDb.assign (e.magDb.size(), -60.0f); e.noiseDb[1] = 4000.0f; } },
        // Finite but implausible: these once turned the smoothed curve into NaN
        // or made the crossover alignment recommend nonsense.
        { "4000 dB in magnitude", [] (auto& e) { e.magDb[1] = 4000.0f; } },
        { "770 dB in magnitude", [] (auto& e) { e.magDb[1] = 770.0f; } },
        { "level offset past 200 dB", [] (auto& e) { e.normOffsetDb = 200.5f; } },
        { "level offset below -200 dB", [] (auto& e) { e.normOffsetDb = -250.0f; } },
        { "snr past 200 dB", [] (auto& e) { e.snrDb = 3.0e38f; } },
        { "delay after any recording", [] (auto& e) { e.delayMs = SweepResults::longestSweepMs + SweepResults::recordingTailMs + 0.5f; } },
        { "delay long before it", [] (auto& e) { e.delayMs = -1.0e6f; } },
        { "curves longer than the longest sweep", [] (auto& e) {
              e.magDb.assign (SweepResults::maxCurveLength (e.sampleRate) + 1, 0.0f);
              e.phaseDeg.assign (e.magDb.size(), 0.0f); } },
        { "impulse longer than its window", [] (auto& e) { e.ir.assign (SweepResults::maxImpulseLength (e.sampleRate) + 1, 0.0f); } },
    };
    for (const auto& c : cases)
    {
        auto bad = record ("fl_wf", 1.0f);
        c.spoil (bad);
        EXPECT_FALSE (SweepResults::checkRecord (bad).isEmpty()) << c.what;

        SweepResults s;
        s["rr_tw"] = result (9.0f);   // replaced by the import whatever happens
        const auto messages = s.importResults ({ record ("fl_tw", 2.0f), bad });
        ASSERT_EQ (messages.size(), 1) << c.what;
        EXPECT_TRUE (messages.named()[0].startsWith ("Skipped ")) << c.what;
        ASSERT_EQ (s.results().size(), 1u) << c.what;
        EXPECT_EQ (s.results().begin()->first, "fl_tw");
    }

    for (double rate : { SweepResults::minSampleRate, 44100.0, 192000.0, SweepResults::maxSampleRate })
    {
        auto ok = record ("fl_wf", 1.0f);
        ok.sampleRate = rate;
        EXPECT_TRUE (SweepResults::checkRecord (ok).isEmpty()) << rate;
    }

    // The limits themselves pass; a curve may dip as low as silence reads.
    const Case atLimits[] = {
        { "200 dB", [] (auto& e) { e.magDb[1] = 200.0f; e.normOffsetDb = -200.0f; e.snrDb = 200.0f; } },
        { "-600 dB dip", [] (auto& e) { e.magDb[0] = -600.0f; } },
        { "delays at the ends of what a measurement gives", [] (auto& e) { e.delayMs = -SweepResults::maxImportDelayMs; } },
        { "longest curves", [] (auto& e) {
              e.magDb.assign (SweepResults::maxCurveLength (e.sampleRate), 0.0f);
              e.phaseDeg.assign (e.magDb.size(), 0.0f);
              e.ir.assign (SweepResults::maxImpulseLength (e.sampleRate), 0.0f); } },
    };
    for (const auto& c : atLimits)
    {
        auto ok = record ("fl_wf", SweepResults::maxImportDelayMs);
        c.spoil (ok);
        EXPECT_EQ (SweepResults::checkRecord (ok), juce::String()) << c.what;
    }
}

// Every imported record that passes the checks smooths to finite curves.
TEST (SweepResults, RecordsAtTheLevelLimitsSmoothToFiniteCurves)
{
    auto e = record ("fl_tw", 1.0f);
    e.magDb.assign (4096, 200.0f);
    e.magDb[7] = -600.0f;
    e.phaseDeg.assign (4096, 179.0f);
    SweepResults s;
    ASSERT_TRUE (s.importResults ({ e }).isEmpty());
    for (const float width : { 1.0f / 48.0f, 1.0f / 6.0f, 1.0f })
    {
        s.setSmoothingFraction (width);
        s.resmoothResults();
        const auto& r = s.results().at ("fl_tw");
        EXPECT_TRUE (std::all_of (r.magnitude.begin(), r.magnitude.end(), [] (float v) { return std::isfinite (v) && v <= 200.01f; }));
        EXPECT_TRUE (std::all_of (r.phase.begin(), r.phase.end(), [] (float v) { return std::isfinite (v); }));
    }
}

TEST (SweepResults, ColoursComeFromTheUserThenTheTableThenWhite)
{
    SweepResults s;
    EXPECT_EQ (s.channelColour ("fl_tw"), 0xff00ffc8u);
    EXPECT_EQ (s.channelColour ("nope"), 0xffffffffu);
    s.setUserColour ("fl_tw", 0xff112233);
    s.setUserColour ("nope", 0xff445566);
    EXPECT_EQ (s.channelColour ("fl_tw"), 0xff112233u);
    EXPECT_EQ (s.channelColour ("nope"), 0xff445566u);
    EXPECT_EQ (SweepResults::channelTable().size(), 19u);
    EXPECT_EQ (SweepResults::displayName ("sub_r"), "Sub Right");
    EXPECT_EQ (SweepResults::displayName ("nope"), "nope");
}

// Beside delays corrected by the loopback calibration, one corrected only by the driver's
// latency is marked, and a channel measured with every output playing is marked "(All)" and
// named, with no delay to enter whatever its basis; the output travels with the record.
TEST (SweepResults, UncalibratedAndAllOutputResultsAreMarked)
{
    using Latency = SweepResults::ChannelResult::Latency;
    SweepResults s;
    s["fl_tw"] = result (2.0f);
    s["fl_tw"].latency = Latency::driver;
    s["fl_tw"].outputIndex = 0;
    s["fr_tw"] = result (3.0f);
    s["fr_tw"].latency = Latency::driver;
    s["fr_tw"].outputIndex = SweepResults::allOutputs;

    // All alike (none calibrated): nothing to compare them against, no mark.
    auto d = s.refresh();
    EXPECT_EQ (row (d, "fl_tw").delayText, "2.00ms");
    EXPECT_FALSE (d.advice.contains ("loopback"));
    EXPECT_EQ (row (d, "fr_tw").delayText, "3.00ms(All)");
    EXPECT_TRUE (d.advice.endsWith ("Measured on all outputs (every speaker at once), no delay to enter -- choose its Out "
                                    "and measure again: FR Tweeter")) << d.advice;
    EXPECT_TRUE (d.advice.contains ("FR Tweeter: no delay to enter (All: measured on all outputs)\n")) << d.advice;
    EXPECT_FALSE (d.advice.contains ("add +")) << d.advice;

    s["fl_tw"].latency = Latency::loopback;
    d = s.refresh();
    EXPECT_EQ (row (d, "fl_tw").delayText, "2.00ms");
    EXPECT_EQ (row (d, "fr_tw").delayText, "3.00ms(All)");
    EXPECT_FALSE (d.advice.contains ("add +")) << d.advice;

    // On its own output, the row on the driver's latency is the one marked "*".
    s["fr_tw"].outputIndex = 2;
    d = s.refresh();
    EXPECT_EQ (row (d, "fr_tw").delayText, "3.00ms*");
    EXPECT_TRUE (d.advice.contains ("* without the loopback calibration (measure again): FR Tweeter")) << d.advice;
    s["fr_tw"].outputIndex = SweepResults::allOutputs;

    for (auto& r : s.results())
    {
        r.second.rawMagnitude = r.second.rawPhase = { 0.0f, 1.0f };
    }
    const auto records = s.exportResults();
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].outputIndex, 0);
    EXPECT_EQ (records[1].outputIndex, SweepResults::allOutputs);
    SweepResults back;
    EXPECT_TRUE (back.importResults (records).isEmpty());
    EXPECT_EQ (back.results().at ("fr_tw").outputIndex, SweepResults::allOutputs);

    auto odd = records[0];
    odd.outputIndex = 300;
    EXPECT_TRUE (SweepResults::checkRecord (odd).contains ("output 300"));
}

// A row compared with no other (measured on every output, or on another timing basis) is never
// the reference: not taken as the earliest, not offered in the reference box, not kept once it
// is measured so; with no row that can be entered, no row reads "Ref".
TEST (SweepResults, ARowComparedWithNoneIsNeverTheReference)
{
    using Latency = SweepResults::ChannelResult::Latency;
    constexpr int all = SweepResults::allOutputs;
    struct Row { const char* id; float ms; int output; Latency latency; };
    struct Case { const char* what; std::vector<Row> rows; const char* reference; };
    const Case cases[] = {
        { "five on all outputs",
          { { "fl_mw", 3.25f, all, Latency::loopback }, { "fl_tw", 3.5f, all, Latency::loopback }, { "fr_tw", 3.6f, all, Latency::loopback },
            { "ce_wf", 4.0f, all, Latency::loopback }, { "sub_c", 5.0f, all, Latency::loopback } },
          "" },
        { "the earliest on all outputs",
          { { "fl_mw", 3.25f, all, Latency::loopback }, { "fl_tw", 3.5f, 0, Latency::loopback }, { "fr_tw", 3.6f, 2, Latency::loopback } },
          "fl_tw" },
        { "the earliest on another timing basis",
          { { "fl_mw", 3.25f, 1, Latency::driver }, { "fl_tw", 3.5f, 0, Latency::loopback }, { "fr_tw", 3.6f, 2, Latency::loopback } },
          "fl_tw" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepResults s;
        for (const auto& r : c.rows)
        {
            s[r.id] = result (r.ms);
            s[r.id].outputIndex = r.output;
            s[r.id].latency = r.latency;
        }
        const auto d = s.refresh();
        const auto delays = s.delaysToEnter();
        juce::StringArray offered;
        for (const auto& r : delays.rows())
            if (r.enterable())
                offered.add (r.name);
        EXPECT_EQ (d.referenceItems, offered);
        for (const auto& r : c.rows)
        {
            SCOPED_TRACE (r.id);
            const auto& shown = row (d, r.id);
            const bool isRef = juce::String (r.id) == c.reference;
            EXPECT_EQ (shown.isReference, isRef);
            EXPECT_EQ (shown.vsRefText == "Ref", isRef) << shown.vsRefText;
            if (const auto* entered = delays.find (r.id); ! entered->enterable())
                EXPECT_EQ (shown.vsRefText, DelaysToEnter::markText (entered->mark));
        }
    }

    // A chosen reference measured again on every output is no longer the reference.
    SweepResults s;
    s["fl_tw"] = result (3.5f);
    s["fl_tw"].outputIndex = 0;
    s["fr_tw"] = result (3.0f);
    s["fr_tw"].outputIndex = 2;
    s.refresh();
    s.selectReferenceItem (2);
    ASSERT_EQ (s.getReferenceChannel(), "fl_tw");
    s["fl_tw"].outputIndex = all;
    const auto d = s.refresh();
    EXPECT_EQ (d.selectedReferenceItem, 1);
    EXPECT_FALSE (row (d, "fl_tw").isReference);
    EXPECT_EQ (row (d, "fl_tw").vsRefText, DelaysToEnter::markText (DelaysToEnter::Mark::allOutputs));
    EXPECT_EQ (row (d, "fr_tw").vsRefText, "Ref");
}

// A load of many unusable records gives their count and names the first few; none of them
// gets an entry among the results.
TEST (SweepResults, ManySkippedRecordsAreCountedAndOnlyTheFirstFewNamed)
{
    struct Case { int skipped; const char* ending; };
    const Case cases[] = {
        { 0, "" },
        { 1, "Skipped c0: its magnitude and phase curves are empty" },
        { 5, "Skipped c4: its magnitude and phase curves are empty" },
        { 6, "Skipped c4: its magnitude and phase curves are empty; … and 1 more (6 in all)" },
        { 100000, "Skipped c4: its magnitude and phase curves are empty; … and 99995 more (100000 in all)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.skipped);
        std::vector<SweepResults::ExportRecord> records { record ("fl_tw", 2.0f), record ("fr_tw", 2.5f) };
        for (int i = 0; i < c.skipped; ++i)
        {
            auto e = record ("c" + juce::String (i), 1.0f);
            e.magDb.clear();
            e.phaseDeg.clear();
            records.push_back (std::move (e));
        }

        SweepResults s;
        const auto skipped = s.importResults (records);
        EXPECT_EQ (s.results().size(), 2u);
        EXPECT_EQ (skipped.size(), c.skipped);
        EXPECT_EQ (skipped.named().size(), std::min (c.skipped, SkipList::namedAtMost));
        EXPECT_TRUE (skipped.text().endsWith (juce::String::fromUTF8 (c.ending))) << skipped.text();
        if (c.skipped > 0)
        {
            EXPECT_TRUE (skipped.text().startsWith ("Skipped c0: ")) << skipped.text();
        }
    }
}

// A record no measurement can give is refused with its reason, the value quoted as it was
// read: the loopback calibration's own id (as a channel it became the reference and moved
// every other channel's advice by seconds), delays beyond the latest arrival measured, and a
// sample rate just outside the range (once rounded into the range it was said to leave).
TEST (SweepResults, RecordsNoMeasurementGivesAreRefusedWithTheValueAsRead)
{
    struct Case { const char* what; std::function<void (SweepResults::ExportRecord&)> spoil; const char* english; const char* korean; };
    const Case cases[] = {
        { "the loopback calibration's id", [] (auto& e) { e.id = loopbackChannelId; },
          "Skipped __loopback_cal__: the loopback calibration's own id is not a channel",
          "__loopback_cal__ 기록 제외: 루프백 보정에 쓰는 내부 id라 채널이 아닙니다" },
        { "a delay seconds before the sweep", [] (auto& e) { e.delayMs = -4000.0f; },
          "Skipped fl_wf: delay -4000 ms lies outside what a measurement gives (-350 to 350 ms)",
          "fl_wf 기록 제외: 지연 -4000 ms는 측정으로 나올 수 있는 범위(-350~350 ms)를 벗어납니다" },
        { "a delay just after the latest arrival", [] (auto& e) { e.delayMs = 350.001f; },
          "Skipped fl_wf: delay 350.001 ms lies outside what a measurement gives (-350 to 350 ms)",
          "fl_wf 기록 제외: 지연 350.001 ms는 측정으로 나올 수 있는 범위(-350~350 ms)를 벗어납니다" },
        { "a sample rate just below the range", [] (auto& e) { e.sampleRate = 7999.999; },
          "Skipped fl_wf: sample rate 7999.999 Hz is not plausible",
          "fl_wf 기록 제외: 샘플레이트 7999.999 Hz는 있을 수 없는 값입니다" },
        { "a sample rate just above the range", [] (auto& e) { e.sampleRate = 768000.4; },
          "Skipped fl_wf: sample rate 768000.4 Hz is not plausible",
          "fl_wf 기록 제외: 샘플레이트 768000.4 Hz는 있을 수 없는 값입니다" },
        { "no id", [] (auto& e) { e.id = {}; },
          "Skipped record: a record without a channel id", "기록 제외: 채널 id가 없습니다" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bad = record ("fl_wf", 1.0f);
        c.spoil (bad);
        const std::vector<SweepResults::ExportRecord> records { record ("fl_tw", 1.25f), bad };

        SweepResults s;
        EXPECT_EQ (s.importResults (records).text(), c.english);
        EXPECT_EQ (SweepResults::skippedRecords (records, MessageLanguage::english).text(), c.english);
        EXPECT_EQ (SweepResults::skippedRecords (records, MessageLanguage::korean).text (MessageLanguage::korean),
                   juce::String::fromUTF8 (c.korean));
        ASSERT_EQ (s.results().size(), 1u);
        EXPECT_EQ (s.results().begin()->first, "fl_tw");
        const auto d = s.refresh();
        EXPECT_TRUE (row (d, "fl_tw").isReference);
        EXPECT_EQ (d.advice, "") << "one channel: nothing to add";
    }

    // Slightly negative delays (a latency measured a little after an arrival) are what a
    // measurement gives, and so are the ends of the range.
    for (const float delay : { -SweepResults::maxImportDelayMs, -0.5f, 0.0f, 2.0f, SweepResults::maxImportDelayMs })
    {
        auto ok = record ("fl_wf", delay);
        EXPECT_EQ (SweepResults::checkRecord (ok), juce::String()) << delay;
        EXPECT_EQ (SweepResults::checkRecord (ok, MessageLanguage::korean), juce::String()) << delay;
    }
}

// Every reason a record is skipped for has its Korean wording, so that a Korean screen's note
// holds no English.
TEST (SweepResults, EveryReasonReadsInKoreanOnAKoreanScreen)
{
    const std::function<void (SweepResults::ExportRecord&)> spoils[] = {
        [] (auto& e) { e.id = {}; },
        [] (auto& e) { e.id = loopbackChannelId; },
        [] (auto& e) { e.sampleRate = 0.0; },
        [] (auto& e) { e.phaseDeg.pop_back(); },
        [] (auto& e) { e.magDb.clear(); e.phaseDeg.clear(); },
        [] (auto& e) { e.snrDb = std::numeric_limits<float>::infinity(); },
        [] (auto& e) { e.normOffsetDb = 250.0f; },
        [] (auto& e) { e.delayMs = 1000.0f; },
        [] (auto& e) { e.outputIndex = 300; },
        [] (auto& e) { e.magDb.assign (SweepResults::maxCurveLength (e.sampleRate) + 1, 0.0f);
                       e.phaseDeg.assign (e.magDb.size(), 0.0f); },
        [] (auto& e) { e.ir.assign (SweepResults::maxImpulseLength (e.sampleRate) + 1, 0.0f); },
    };
    std::vector<SweepResults::ExportRecord> records;
    for (const auto& spoil : spoils)
    {
        auto e = record ("fl_wf", 1.0f);
        spoil (e);
        const auto english = SweepResults::checkRecord (e);
        const auto korean = SweepResults::checkRecord (e, MessageLanguage::korean);
        EXPECT_TRUE (english.isNotEmpty());
        EXPECT_NE (korean, english);
        // Units and the file's key are the only Latin letters left.
        auto words = korean;
        for (const auto* unit : { "id", "Hz", "ms", "dB" })
            words = words.replace (unit, "");
        EXPECT_FALSE (words.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) << korean;
        records.push_back (std::move (e));
    }
    const auto note = SweepResults::skippedRecords (records, MessageLanguage::korean).text (MessageLanguage::korean);
    EXPECT_TRUE (note.endsWith (juce::String::fromUTF8 ("… 외 6건 (모두 11건)"))) << note;
    EXPECT_FALSE (note.contains ("Skipped")) << note;
    EXPECT_FALSE (note.contains ("more (")) << note;
}

// Delays are compared on the timing basis most rows share (on a tie the loopback calibration,
// then the driver's latency): a row on another is marked, its advice line says so, the note
// says why, and the furthest channel every advice is measured from is one of the table's basis.
TEST (SweepResults, ARowOnAnotherTimingBasisIsMarkedAndItsAdviceSaysSo)
{
    using Latency = SweepResults::ChannelResult::Latency;
    constexpr auto loop = Latency::loopback, drv = Latency::driver, unk = Latency::unknown;
    struct Case
    {
        const char* what;
        Latency flTw, frTw, subC;   // delays 2.0, 2.5 and 3.5 ms
        const char* marked;         // the row marked, or none
        const char* note;           // the note naming it
        const char* furthest;
    };
    const Case cases[] = {
        { "all on the loopback calibration", loop, loop, loop, nullptr, nullptr, "Sub Center" },
        { "all from an older session file", unk, unk, unk, nullptr, nullptr, "Sub Center" },
        { "one without the calibration", drv, loop, loop, "fl_tw", "* without the loopback calibration (measure again): FL Tweeter", "Sub Center" },
        { "the furthest without the calibration", loop, loop, drv, "sub_c", "* without the loopback calibration (measure again): Sub Center", "FR Tweeter" },
        { "one calibrated beside uncalibrated rows", loop, drv, drv, "fl_tw",
          "* with the loopback calibration, the other rows without it (calibrate and measure them again): FL Tweeter", "Sub Center" },
        { "one loaded from an older file", unk, loop, loop, "fl_tw",
          "* timing basis not kept in the session file it came from (measure again): FL Tweeter", "Sub Center" },
        { "one measured now beside an older file's rows", drv, unk, unk, "fl_tw",
          "* measured beside rows whose session file kept no timing basis (measure those again): FL Tweeter", "Sub Center" },
        { "a tie between the driver and an unknown basis", drv, unk, loop, nullptr, nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepResults s;
        s["fl_tw"] = result (2.0f);
        s["fl_tw"].latency = c.flTw;
        s["fr_tw"] = result (2.5f);
        s["fr_tw"].latency = c.frTw;
        s["sub_c"] = result (3.5f);
        s["sub_c"].latency = c.subC;
        const auto d = s.refresh();
        if (c.furthest == nullptr)
        {
            // Three bases, one row each: the calibrated one is the table's, the others are marked.
            EXPECT_EQ (row (d, "sub_c").delayText, "3.50ms");
            EXPECT_EQ (row (d, "fl_tw").delayText, "2.00ms*");
            EXPECT_EQ (row (d, "fr_tw").delayText, "2.50ms*");
            EXPECT_EQ (row (d, "fl_tw").vsRefText, TimeAlignmentRecord::notComparableText())
                << "no difference is taken across timing bases";
            EXPECT_EQ (row (d, "sub_c").vsRefText, "Ref") << "the reference is the table basis's earliest";
            continue;
        }
        for (const char* id : { "fl_tw", "fr_tw", "sub_c" })
            EXPECT_EQ (row (d, id).delayText.endsWith ("*"), c.marked != nullptr && juce::String (c.marked) == id) << id;
        EXPECT_TRUE (d.advice.contains (juce::String ("(") + c.furthest + " is furthest -- leave it at 0ms)")) << d.advice;
        if (c.marked == nullptr)
        {
            EXPECT_FALSE (d.advice.contains ("*")) << d.advice;
            continue;
        }
        EXPECT_TRUE (d.advice.contains (juce::String (c.note) + "\n") || d.advice.endsWith (c.note)) << d.advice;
        // The marked row gets no delay to enter, nor a difference to its reference, and its
        // line says why.
        const auto markedName = SweepResults::displayName (c.marked);
        EXPECT_TRUE (d.advice.contains (markedName + ": no delay to enter (* another timing basis)\n")) << d.advice;
        EXPECT_FALSE (d.advice.contains (markedName + ": add")) << d.advice;
        EXPECT_EQ (row (d, c.marked).vsRefText, TimeAlignmentRecord::notComparableText());
        for (const auto& line : juce::StringArray::fromLines (d.advice))
            if (line.contains ("DSP delay") && ! line.startsWith (markedName))
            {
                EXPECT_FALSE (line.contains ("*")) << line;
            }
    }

    // The furthest row on another basis gives no anchor: FL Tweeter's advice is measured from
    // FR Tweeter, its neighbour on the calibration, not from the uncalibrated subwoofer.
    SweepResults s;
    s["fl_tw"] = result (2.0f);
    s["fl_tw"].latency = loop;
    s["fr_tw"] = result (2.5f);
    s["fr_tw"].latency = loop;
    s["sub_c"] = result (3.5f);
    s["sub_c"].latency = drv;
    EXPECT_TRUE (s.refresh().advice.startsWith ("FL Tweeter: add +0.50ms DSP delay\n")) << s.refresh().advice;
}

// The delay each channel's DSP takes as the advice gives it: from the furthest channel on the
// table's basis, to 0.01 ms with no threshold under it, and none for a row on another basis.
TEST (SweepResults, DspDelayIsTheAdvicesDelayAndNoneOffTheTablesBasis)
{
    using Latency = SweepResults::ChannelResult::Latency;
    SweepResults s;
    const std::pair<const char*, float> delays[] = { { "fl_tw", 2.0f }, { "fl_mw", 3.45f }, { "fr_tw", 3.5f }, { "sub_c", 6.25f } };
    for (const auto& [id, ms] : delays)
    {
        s[id] = result (ms);
        s[id].latency = Latency::loopback;
    }
    s["sub_c"].latency = Latency::driver;   // the latest arrival, on another basis
    struct Case { const char* id; bool given; float ms; };
    for (const auto& c : { Case { "fl_tw", true, 1.5f }, Case { "fl_mw", true, 0.05f }, Case { "fr_tw", true, 0.0f },
                           Case { "sub_c", false, 0.0f }, Case { "rr_wf", false, 0.0f } })
    {
        float ms = -1.0f;
        EXPECT_EQ (s.dspDelay (c.id, ms), c.given) << c.id;
        if (c.given)
        {
            EXPECT_NEAR (ms, c.ms, 1e-5f) << c.id << ": a twentieth of a millisecond is a delay to enter too";
        }
    }
    const auto advice = s.refresh().advice;
    EXPECT_TRUE (advice.contains ("FL Tweeter: add +1.50ms DSP delay")) << advice;
    EXPECT_TRUE (advice.contains ("FL Midwoofer: add +0.05ms DSP delay")) << advice;
}
