/*
 * Tests the scope's capture helpers: the window length from time base and rate, the rising-edge
 * trigger search, the Vpp and RMS measurement and its text, and the ring that queues both channels
 * for copying. Trigger tests check that the chosen start is the latest rising crossing whose whole
 * window still fits before the newest sample, limited to a search span, and that the newest window
 * is used when no crossing qualifies. Ring tests check wrap-around, channels that miss samples,
 * and that a copy made while another thread appends is always an aligned, unbroken stretch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "panels/timephase/ScopeCapture.h"
#include "support/TestSignals.h"

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

//==============================================================================
TEST (ScopeWindowLength, TenDivisionsOfTheTimeBase)
{
    struct Case { float ms; double sr; int expected; };
    // Ten divisions at ms x rate / 1000 samples each, truncated: 0.1 ms at 44100 Hz gives 44.1, so
    // 44, and 0.5 ms gives 220.5, so 220.
    const Case cases[] = {
        { 0.1f, 48000.0, 48 },       { 10.0f, 48000.0, 4800 },    { 200.0f, 48000.0, 96000 },
        { 0.1f, 44100.0, 44 },       { 0.5f, 44100.0, 220 },      { 1.0f, 44100.0, 441 },
        { 200.0f, 192000.0, 384000 }, { 5.0f, 96000.0, 4800 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (scopeWindowLength (c.ms, c.sr), c.expected) << c.ms << " ms/div at " << c.sr;

    // A zero sample rate gives an empty window.
    EXPECT_EQ (scopeWindowLength (10.0f, 0.0), 0);
}

//==============================================================================
TEST (ScopeTrigger, LatestRisingCrossingWhoseWindowFits)
{
    // 997 Hz does not divide 48 kHz evenly, so crossings fall between samples at changing
    // fractions.
    constexpr double sr = 48000.0, f = 997.0, phase0 = 0.3;
    constexpr int n = 20000, length = 4800;
    const auto x = velq::test::sineWave (n, f, sr, 0.5, phase0);

    for (float level : { 0.0f, 0.25f, -0.4f })
    {
        // Rising crossings of the level sit at phase asin(level / 0.5) + 2 pi k.
        const double crossPhase = std::asin (level / 0.5);
        int expected = -1;
        for (int k = 0;; ++k)
        {
            // The exact time of the k-th rising crossing in samples; its ceiling is the first
            // sample at or above the level.
            const double t = (crossPhase + 2.0 * pi * k - phase0) / (2.0 * pi * f) * sr;
            const int i = static_cast<int> (std::ceil (t));
            // Stops once a window starting there would no longer fit before the last sample.
            if (i + length >= n)
                break;
            // Starts below 1 are skipped because the check reads x[s - 1].
            if (i >= 1)
                expected = i;
        }

        // A span of n lets the search reach the whole buffer.
        const int s = findScopeTrigger (x.data(), n, length, level, n);
        EXPECT_EQ (s, expected) << "level " << level;
        EXPECT_LT (x[static_cast<size_t> (s - 1)], level);
        EXPECT_LE (level, x[static_cast<size_t> (s)]);
    }
}

TEST (ScopeTrigger, WindowEndsWithinOnePeriodOfTheNewestSample)
{
    // A full queue: the shown window must be the newest, not the oldest, also
    // when the window is shorter than one period.
    constexpr int n = 200000;
    for (double sr : { 44100.0, 48000.0 })
        for (double f : { 20.0, 440.0, 5000.0 })
        {
            const auto x = velq::test::sineWave (n, f, sr, 0.8);
            // One period in whole samples, rounded up, used as the tolerance below.
            const int period = static_cast<int> (std::ceil (sr / f));

            for (int length : { 48, 480, 4800, 96000 })
            {
                const int s = findScopeTrigger (x.data(), n, length, 0.1f, scopeTriggerSearchSpan (length, sr));
                EXPECT_LT (s + length, n) << sr << " " << f << " " << length;
                // The window must end no more than one period before the newest sample.
                EXPECT_GE (s + length, n - 1 - period) << sr << " " << f << " " << length;
                EXPECT_LT (x[static_cast<size_t> (s - 1)], 0.1f);
                EXPECT_LE (0.1f, x[static_cast<size_t> (s)]);
            }
        }
}

TEST (ScopeTrigger, SearchSpanIsOneWindowButAtLeastFiftyMs)
{
    // The span is the window length, raised to 50 ms: 0.05 x 48000 = 2400 and 0.05 x 44100 = 2205,
    // while 4800 already exceeds 2400.
    EXPECT_EQ (scopeTriggerSearchSpan (48, 48000.0), 2400);
    EXPECT_EQ (scopeTriggerSearchSpan (4800, 48000.0), 4800);
    EXPECT_EQ (scopeTriggerSearchSpan (44, 44100.0), 2205);
}

TEST (ScopeTrigger, OldCrossingsAreIgnored)
{
    // A burst long ago, then a flat signal: the newest window is shown, not the burst.
    constexpr int n = 100000, length = 480;
    std::vector<float> x (n, 0.0f);
    // A burst of amplitude 1 between samples 1000 and 1999 crosses 0.5, but lies far outside the
    // 2400-sample span.
    for (int i = 1000; i < 2000; ++i)
        x[static_cast<size_t> (i)] = std::sin (static_cast<float> (i) * 0.1f);

    // With no crossing in the span, the newest window, starting at n - length, is shown.
    EXPECT_EQ (findScopeTrigger (x.data(), n, length, 0.5f, scopeTriggerSearchSpan (length, 48000.0)), n - length);
}

TEST (ScopeTrigger, NoCrossingOrShortData)
{
    const std::vector<float> flat (1000, 0.2f);
    // No crossing: the newest window starts at 1000 - 100 = 900.
    EXPECT_EQ (findScopeTrigger (flat.data(), 1000, 100, 0.5f, 100), 900); // newest window
    EXPECT_EQ (findScopeTrigger (flat.data(), 1000, 999, 0.5f, 999), 0);   // L + 1 = n: from the start
    EXPECT_EQ (findScopeTrigger (flat.data(), 1000, 1000, 0.5f, 1000), 0);
    EXPECT_EQ (findScopeTrigger (flat.data(), 0, 0, 0.5f, 0), 0);

    // Rising only: a falling crossing does not trigger.
    std::vector<float> falling (1000, 1.0f);
    std::fill (falling.begin() + 500, falling.end(), -1.0f);
    // The only change falls at 500, which is not rising, so the newest window at 700 is taken.
    EXPECT_EQ (findScopeTrigger (falling.data(), 1000, 300, 0.0f, 1000), 700);

    // A crossing just outside the search span is not taken.
    std::vector<float> step (1000, -1.0f);
    std::fill (step.begin() + 400, step.end(), 1.0f);
    // With length 300 the latest start is 700; a span of 300 reaches back to start 400 and takes
    // the crossing, while a span of 299 stops at 401 and falls back to 700.
    EXPECT_EQ (findScopeTrigger (step.data(), 1000, 300, 0.0f, 300), 400);
    EXPECT_EQ (findScopeTrigger (step.data(), 1000, 300, 0.0f, 299), 700);
}

//==============================================================================
TEST (ScopeReadout, VppAndRmsOfKnownSignals)
{
    struct Case { const char* name; std::vector<float> x; float vpp, rms; };
    std::vector<float> square (4800);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 == 0 ? 0.3f : -0.3f;

    const Case cases[] = {
        { "sine 0.5", velq::test::sineWave (4800, 1000.0, 48000.0, 0.5), 1.0f, static_cast<float> (0.5 / std::sqrt (2.0)) },
        { "sine 0.1", velq::test::sineWave (4410, 1000.0, 44100.0, 0.1), 0.2f, static_cast<float> (0.1 / std::sqrt (2.0)) },
        { "square 0.3", square, 0.6f, 0.3f },
        { "constant", std::vector<float> (100, -0.25f), 0.0f, 0.25f },
        { "empty", {}, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = measureScopeWindow (c.x);
        EXPECT_NEAR (r.vpp, c.vpp, 1e-4) << c.name;
        EXPECT_NEAR (r.rms, c.rms, 1e-4) << c.name;
    }
}

TEST (ScopeReadout, Text)
{
    // RMS prints with three decimals, so 0.35355 shows as 0.354; the time base prints with one.
    EXPECT_EQ (formatScopeReadout ({ 1.0f, 0.35355f }, 10.0f), "CH1: Vpp=1.000  RMS=0.354  10.0ms/div");
    EXPECT_EQ (formatScopeReadout ({ 0.0f, 0.0f }, 0.1f), "CH1: Vpp=0.000  RMS=0.000  0.1ms/div");
}

//==============================================================================
TEST (ScopeCaptureRing, CopiesTheNewestSamplesAcrossWrapAround)
{
    auto ring = std::make_unique<ScopeCaptureRing>();
    std::deque<float> reference;
    std::vector<float> block, neg, a, b;

    // Odd block sizes, far past the ring's physical size.
    const int sizes[] = { 1, 7, 512, 4096, 333 };
    float next = 0.0f;
    // Block sizes cycle through 1 + 7 + 512 + 4096 + 333 = 4949 samples, and 120 cycles give
    // 593880 samples.
    for (int round = 0; round < 600; ++round)
    {
        const int n = sizes[round % 5];
        block.resize (static_cast<size_t> (n));
        neg.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            block[static_cast<size_t> (i)] = next;
            // CH2 carries the negated ramp, so a mix-up between channels or an offset between them
            // shows up.
            neg[static_cast<size_t> (i)] = -next;
            reference.push_back (next);
            next += 1.0f;
        }
        ring->append (block.data(), neg.data(), n);
    }
    ASSERT_GT (reference.size(), 2u * 262144u);

    // Requests above maxQueued, such as 500000, are capped to maxQueued.
    for (int want : { 1, 1000, 100000, ScopeCaptureRing::maxQueued, 500000 })
    {
        ring->copyNewest (want, a, b);
        const size_t expectedSize = static_cast<size_t> (std::min (want, ScopeCaptureRing::maxQueued));
        ASSERT_EQ (a.size(), expectedSize);
        ASSERT_EQ (b.size(), expectedSize);
        // The expected samples are the last expectedSize entries of the reference.
        const size_t offset = reference.size() - expectedSize;
        for (size_t i = 0; i < expectedSize; ++i)
        {
            ASSERT_EQ (a[i], reference[offset + i]);
            ASSERT_EQ (b[i], -reference[offset + i]);
        }
    }
}

TEST (ScopeCaptureRing, ChannelWithoutSamplesKeepsOnlyItsNewestRun)
{
    auto ring = std::make_unique<ScopeCaptureRing>();
    std::vector<float> ones (100, 1.0f), twos (100, 2.0f), a, b;

    // An empty ring yields empty copies for both channels.
    ring->copyNewest (1000, a, b);
    EXPECT_TRUE (a.empty());
    EXPECT_TRUE (b.empty());

    // A null channel pointer leaves CH2 with no queued samples while CH1 keeps its 100.
    ring->append (ones.data(), nullptr, 100); // CH2 receives nothing
    ring->copyNewest (1000, a, b);
    EXPECT_EQ (a.size(), 100u);
    EXPECT_TRUE (b.empty());

    ring->append (ones.data(), twos.data(), 100);
    ring->append (twos.data(), twos.data(), 100);
    ring->copyNewest (1000, a, b);
    // CH1 holds all three appends (300) and CH2 only the two since its gap (200), both ending at
    // the same instant.
    ASSERT_EQ (a.size(), 300u);
    ASSERT_EQ (b.size(), 200u);
    // Both end at the same instant.
    EXPECT_EQ (a.back(), 2.0f);
    EXPECT_EQ (a[100], 1.0f);
    EXPECT_EQ (b.front(), 2.0f);

    // Now CH1 gets nothing, so its run is emptied, while CH2 keeps 100 + 100 + 50 = 250.
    ring->append (nullptr, twos.data(), 50);
    ring->copyNewest (1000, a, b);
    EXPECT_TRUE (a.empty());
    EXPECT_EQ (b.size(), 250u);
}

TEST (ScopeCaptureRing, ConcurrentCopiesAreNeverTorn)
{
    // The writer appends a ramp (CH2 = -CH1); every copy must be a gap-free,
    // aligned stretch of it, whatever the writer did meanwhile.
    auto ring = std::make_unique<ScopeCaptureRing>();
    // 6144000 samples in 256-sample blocks.
    constexpr int total = 256 * 24'000;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        std::vector<float> a (256), b (256);
        for (int pos = 0; pos < total; pos += 256)
        {
            for (int i = 0; i < 256; ++i)
            {
                // Values stay below 2^24, so every ramp value is an exact float and the +1.0f
                // check below compares exactly.
                const float v = static_cast<float> ((pos + i) % 8'000'000);
                a[static_cast<size_t> (i)] = v;
                b[static_cast<size_t> (i)] = -v;
            }
            ring->append (a.data(), b.data(), 256);
        }
        done = true;
    });

    std::vector<float> a, b;
    int copies = 0;
    // Keeps copying until the writer has finished and at least five copies have been checked.
    while (! done.load() || copies < 5)
    {
        ring->copyNewest (ScopeCaptureRing::maxQueued, a, b);
        ++copies;
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 1; i < a.size(); ++i)
        {
            // Any gap or mix of old and new data inside a copy breaks this step of exactly one.
            ASSERT_EQ (a[i], a[i - 1] + 1.0f) << "copy " << copies << " index " << i;
            ASSERT_EQ (b[i], -a[i]);
        }
    }
    writer.join();
    // The ring's write count must equal every sample appended.
    EXPECT_EQ (ring->getNumWritten(), static_cast<juce::uint64> (total));
}
