// Imported time-alignment records: whatever a session file holds, what passes the
// checks smooths, lists and exports to finite values.
#include "panels/timephase/SweepResults.h"
#include "tests/fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The other half draws from a bounded range, so ordinary levels are exercised as well as the
// special values.
float anyFloat (FuzzedDataProvider& in)
{
    // Raw bits half of the time: NaN, infinities, huge and tiny values all come up.
    if (in.ConsumeBool())
    {
        const auto bits = in.ConsumeIntegral<std::uint32_t>();
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
    return in.ConsumeFloatingPointInRange<float> (-300.0f, 300.0f);
}

// Every element starts as one shared base value and may get its own draw only while bytes remain,
// so once the data runs out a curve of up to 3000 points is still filled cheaply.
std::vector<float> curve (FuzzedDataProvider& in, size_t length)
{
    std::vector<float> v (length);
    const float base = anyFloat (in);
    for (auto& x : v)
        x = in.remaining_bytes() > 0 && in.ConsumeBool() ? anyFloat (in) : base;
    return v;
}

bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    // Ids come from a small fixed set including an empty one, so with up to four records repeated
    // and empty ids come up often.
    static const char* const ids[] = { "fl_tw", "fr_mw", "sub_c", "", "__loopback_cal__", "x" };

    std::vector<SweepResults::ExportRecord> records ((size_t) in.ConsumeIntegralInRange<int> (0, 4));
    for (auto& e : records)
    {
        e.id = ids[in.ConsumeIntegralInRange<size_t> (0, std::size (ids) - 1)];
        // Half the time the rate is arbitrary float bits; otherwise it is one of four fixed rates.
        e.sampleRate = in.ConsumeBool() ? (double) anyFloat (in) : in.PickValueInArray ({ 44100.0, 48000.0, 8000.0, 768000.0 });
        e.delayMs = anyFloat (in);
        e.snrDb = anyFloat (in);
        e.normOffsetDb = anyFloat (in);
        e.polarityPositive = in.ConsumeBool();
        e.polarityCertain = in.ConsumeBool();
        const auto n = in.ConsumeIntegralInRange<size_t> (0, 3000);
        e.magDb = curve (in, n);
        // Phase length matches the magnitude length only half the time, so mismatched curve
        // lengths are exercised too.
        e.phaseDeg = curve (in, in.ConsumeBool() ? n : in.ConsumeIntegralInRange<size_t> (0, 3000));
        e.ir = curve (in, in.ConsumeIntegralInRange<size_t> (0, 2000));
    }

    SweepResults results;
    results.setSmoothingFraction (in.PickValueInArray ({ 0.0f, 1.0f / 48.0f, 1.0f / 6.0f, 1.0f }));
    // The skipped list must be exactly as long as the number of records checkRecord rejects; for
    // example, four records of which three pass must give one skipped entry.
    const auto skipped = results.importResults (records);

    size_t passed = 0;
    for (const auto& e : records)
        passed += SweepResults::checkRecord (e).isEmpty() ? 1 : 0;
    FUZZ_CHECK ((size_t) skipped.size() == records.size() - passed);

    // Every stored result must hold only finite values, and its magnitude may exceed
    // maxImportLevelDb by no more than a 0.01 dB tolerance.
    for (const auto& [id, r] : results.results())
    {
        FUZZ_CHECK (allFinite (r.magnitude) && allFinite (r.phase) && allFinite (r.ir));
        FUZZ_CHECK (std::all_of (r.magnitude.begin(), r.magnitude.end(), [] (float v) { return v <= SweepResults::maxImportLevelDb + 0.01f; }));
    }

    // Refreshing must list one row per stored result.
    const auto derived = results.refresh();
    FUZZ_CHECK (derived.rows.size() == results.results().size());
    // What is listed is what a save keeps.
    FUZZ_CHECK (results.exportResults().size() == results.results().size());
    // Each exported record must pass the same check the import applies.
    for (const auto& e : results.exportResults())
        FUZZ_CHECK (SweepResults::checkRecord (e).isEmpty());
    return 0;
}
