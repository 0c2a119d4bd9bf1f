#include <gtest/gtest.h>

#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

// Mutation fuzzing of the session reader: valid documents are damaged at random
// (bytes changed, JSON tokens and extreme numbers inserted, ranges cut, doubled or
// spliced from another document) and read back. No input may crash or trip the
// sanitizers; every input either loads a record that passes the checks or fails
// with a message and leaves the record as it was.
// VELQ_FUZZ_RUNS sets the number of inputs (default 100000).

namespace
{
std::vector<std::string> seedDocuments()
{
    auto filled = velq::test::filledRecord();
    filled.notes = velq::test::utf8 ("짧은 메모\n둘째 줄");
    Session::Data small;
    small.channels.resize (1);
    small.channels[0].id = "sub_l";
    small.channels[0].magDb = { 1.0f, 2.0f };
    small.channels[0].phaseDeg = { -90.0f, 90.0f };
    // Two channels with Crossover Align's advice: a pair on them, and one on a channel not measured.
    auto advised = small;
    advised.channels.push_back (small.channels[0]);
    advised.channels[1].id = "fl_mw";
    advised.channels[1].name = "Mid";
    advised.crossover.add ({ "sub_l", "Sub", "fl_mw", "Mid", 2.5f, false, 1.7f, 27.0f, 128.0f,
                             CrossoverAdvice::fingerprint (advised.channels[0]), CrossoverAdvice::fingerprint (advised.channels[1]) });
    advised.crossover.add ({ "fl_mw", "Mid", "fl_tw", "Tw", -0.07f, true, 2.8f, 1278.0f, 6486.0f, 0, ~0ull });
    // With the delays a pair was found on, and trims tied to the records they were read from.
    advised.crossover.add ({ "sub_l", "Sub", "fl_mw", "Mid", 1.5f, true, 1.2f, 30.0f, 110.0f,
                             CrossoverAdvice::fingerprint (advised.channels[0]), CrossoverAdvice::fingerprint (advised.channels[1]),
                             0.0f, 0.0f, true });
    advised.autoGains.trims = { { "fl_mw", "Mid", -1.1f, false, false }, { "sub_l", "Sub", 2.7f, true, false } };
    advised.autoGains.source = Session::Data::AutoGains::Source::timeAlignment;
    advised.autoGains.readFrom = { { "fl_mw", CrossoverAdvice::fingerprint (advised.channels[1]) } };
    return {
        Session::toDocument (filled, "2026-01-01T00:00:00.000+09:00"),
        Session::toDocument (small, "2026-01-01T00:00:00.000Z"),
        Session::toDocument ({}, ""),
        Session::toDocument (advised, "2026-01-01T00:00:00.000Z"),
        R"({"format":1,"reference":{"targetSPL":"85","micCalibrated":"true"},"channels":[7,null,{"colour":12,"sampleRate":"44100"}],)"
        R"("distortion":{"freqs":[1,2,3e2],"thdPct":[true,"x"]},"acoustics":{"bandCentres":[],"sti":0.5}})",
    };
}

const char* const tokens[] = {
    "1e308", "-1e308", "1e999", "NaN", "Infinity", "-0", "0.0000001e-400", "4294967296", "-2147483649",
    "null", "true", "false", "\"\"", "[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "\\ud800", "\\u0000",
    "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xef\xbb\xbf", "\x01", "\"format\":2", "\"format\":1",
    "\"sampleRate\":0", "\"magDb\":\"AAAA\"", "\"ir\":\"AACAfw==\"", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
    "\"channels\":[{}]", "AAAA", "====", "ffffffff", "1.5", "-", "+1", "01", ".5", "1.", "1e", "\t", "\r\n",
    "\"crossoverAdvice\":[{}]", "\"invertB\":1", "\"aFingerprint\":\"ffffffffffffffff\"", "\"bId\":\"sub_l\"",
    "\"delayMs\":null", "\"delayMs\":\"1\"", "\"delayMs\":[]", "\"aDelayMs\":\"x\"", "\"autoGainsReadFrom\":[{}]",
    "\"autoGainsSource\":\"levelMatch\""
};

std::string mutate (std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng)
{
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : (size_t) (rng() % n); };
    const int count = 1 + (int) pick (4);
    for (int m = 0; m < count; ++m)
    {
        const size_t at = pick (s.size() + 1);
        switch (pick (7))
        {
            case 0: if (! s.empty()) s[pick (s.size())] = (char) pick (256); break;
            case 1: s.insert (at, tokens[pick (std::size (tokens))]); break;
            case 2: s.erase (at, pick (64)); break;
            case 3: s.insert (at, s.substr (pick (s.size() + 1), pick (256))); break;
            case 4: s.resize (at); break;
            case 5:
            {
                const auto& other = seeds[pick (seeds.size())];
                s = s.substr (0, at) + other.substr (pick (other.size() + 1));
                break;
            }
            default:
            {
                // A number somewhere is replaced by a token.
                const auto digit = s.find_first_of ("0123456789", at);
                if (digit != std::string::npos)
                    s.replace (digit, 1, tokens[pick (9)]);
                break;
            }
        }
    }
    return s;
}

Session::Data sentinel()
{
    Session::Data d;
    d.title = "kept";
    d.channels.resize (2);
    d.distortion.hasDistortion = true;
    return d;
}

void checkOutcome (bool loaded, const Session::Data& record, const juce::String& error, const std::string& input)
{
    if (loaded)
    {
        ASSERT_TRUE (error.isEmpty()) << input;
        ASSERT_TRUE (Session::findProblem (record).isEmpty()) << input;
        for (float v : { record.outputRefDBFS, record.targetSPL, record.inputTargetDBFS, record.micCalOffset,
                         record.distortion.worstThdPct, record.acoustics.sti })
            ASSERT_TRUE (std::isfinite (v)) << input;
        // The advice read back gives its figures on the records read back with it.
        const auto channels = CrossoverAdvice::channelsOf (record.channels);
        for (const auto& row : record.crossover.totals (channels))
            ASSERT_TRUE (std::isfinite (row.totalMs) && row.totalMs >= 0.0f) << input;
        ASSERT_GE (record.crossover.adviceLines (channels).size(), (int) record.crossover.pairs().size()) << input;
    }
    else
    {
        ASSERT_TRUE (error.isNotEmpty()) << input;
        ASSERT_TRUE (record == sentinel()) << input;
    }
}
} // namespace

TEST (SessionLoadFuzzTest, MutatedDocumentsNeverCrashAndFailCleanly)
{
    const auto seeds = seedDocuments();
    for (const auto& s : seeds)
    {
        Session::Data d;
        juce::String error;
        ASSERT_TRUE (Session::loadFromText (d, s.data(), s.size(), error)) << error << "\n" << s;
    }

    long runs = 100000;
    if (const char* env = std::getenv ("VELQ_FUZZ_RUNS"))
        runs = std::max (1L, std::atol (env));

    TempFolder temp;
    const auto file = temp.file ("fuzz.velq");
    std::mt19937_64 rng (20261212);
    long loadedCount = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < runs; ++i)
    {
        const auto input = mutate (seeds[(size_t) (rng() % seeds.size())], seeds, rng);
        auto record = sentinel();
        juce::String error;
        bool loaded = false;
        // One input in a hundred goes through a file, so the file reading is fuzzed too.
        if (i % 100 == 0)
        {
            file.replaceWithData (input.data(), input.size());
            loaded = Session::load (record, file, error);
        }
        else
        {
            loaded = Session::loadFromText (record, input.data(), input.size(), error);
        }
        loadedCount += loaded ? 1 : 0;
        checkOutcome (loaded, record, error, input);
        if (HasFatalFailure())
            return;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("[ fuzz ] %ld inputs, %ld loaded, %.1f s\n", runs, loadedCount, seconds);
    // The mutations must reach both outcomes, or the loop tests nothing.
    EXPECT_GT (loadedCount, runs / 100);
    EXPECT_LT (loadedCount, runs - runs / 100);
}
