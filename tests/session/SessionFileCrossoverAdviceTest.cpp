#include <gtest/gtest.h>

#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

#include <functional>
#include <random>

using velq::test::utf8;

namespace
{
/** The filled record's two channels and a third with curves of arbitrary floats, and the
    advice of two pairs found on them. */
Session::Data advisedRecord()
{
    auto d = velq::test::filledRecord();
    TimeAlignmentRecord mid;
    mid.id = "fl_mw";
    mid.name = utf8 ("앞 왼쪽 미드우퍼");
    std::mt19937 rng (68);
    std::uniform_real_distribution<float> level (-90.0f, 6.0f), phase (-180.0f, 180.0f);
    for (int i = 0; i < 4097; ++i)
    {
        mid.magDb.push_back (level (rng));
        mid.phaseDeg.push_back (phase (rng));
    }
    mid.sampleRate = 48000.0;
    mid.delayMs = 2.8123457f;
    mid.normOffsetDb = -41.37f;
    d.channels.push_back (mid);

    const auto pair = [&d] (size_t a, size_t b, float offsetMs, bool invert, float gainDb, float lo, float hi)
    {
        return CrossoverAdvice::Pair { d.channels[a].id, d.channels[a].name, d.channels[b].id, d.channels[b].name,
                                       offsetMs, invert, gainDb, lo, hi, CrossoverAdvice::fingerprint (d.channels[a]),
                                       CrossoverAdvice::fingerprint (d.channels[b]) };
    };
    d.crossover.add (pair (1, 2, 1.37f, false, 2.04f, 60.5f, 120.7f));
    d.crossover.add (pair (2, 0, -0.07f, true, 3.8f, 1296.3f, 6512.25f));
    return d;
}

/** A channel's figures to enter with the record's advice, one row a line. */
juce::StringArray totalsOf (const Session::Data& d)
{
    juce::StringArray rows;
    for (const auto& row : d.crossover.totals (CrossoverAdvice::channelsOf (d.channels)))
        rows.add (CrossoverAdvice::cells (row).joinIntoString (" | "));
    return rows;
}
} // namespace

// Crossover Align's pairs are kept under a key of their own, written only when there are any,
// with the fingerprints of the records they were found on as 16 hex digits (a JSON number
// cannot hold 64 bits). Read back, each pair holds on the records read back with it: the
// records' fingerprints survive the file, so the advice and its totals are those saved.
TEST (SessionFileCrossoverAdvice, ThePairsAreAnOptionalKeyReadBackAsWritten)
{
    TempFolder temp;
    auto d = advisedRecord();
    const auto file = temp.file ("advice.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;

    const auto read = velq::test::runTool ({ "python3", "-c",
        "import json,re,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "print(list(d)[-1])\n"
        "for p in d['crossoverAdvice']:\n"
        "    prints=[bool(re.fullmatch('[0-9a-f]{16}', p[k])) for k in ('aFingerprint','bFingerprint')]\n"
        "    print(p['aId'], p['bId'], p['aName'], p['bName'], round(p['offsetMs'], 6), p['invertB'], round(p['gainDb'], 6),\n"
        "          round(p['bandLoHz'], 4), round(p['bandHiHz'], 4), prints)\n",
        file.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    EXPECT_EQ (read.output.trim(), utf8 ("crossoverAdvice\n"
                                         "sub_l fl_mw Sub, \"L\" 앞 왼쪽 미드우퍼 1.37 False 2.04 60.5 120.7 [True, True]\n"
                                         "fl_mw fl_tw 앞 왼쪽 미드우퍼 앞 왼쪽 트위터 -0.07 True 3.8 1296.3 6512.25 [True, True]"));

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_TRUE (loaded.crossover == d.crossover);
    ASSERT_EQ (loaded.channels.size(), d.channels.size());
    for (size_t i = 0; i < d.channels.size(); ++i)
        EXPECT_EQ (CrossoverAdvice::fingerprint (loaded.channels[i]), CrossoverAdvice::fingerprint (d.channels[i])) << d.channels[i].id;
    const auto channels = CrossoverAdvice::channelsOf (loaded.channels);
    for (const auto& p : loaded.crossover.pairs())
        EXPECT_TRUE (CrossoverAdvice::isCurrent (p, channels)) << p.aId << " + " << p.bId;
    EXPECT_EQ (totalsOf (loaded), totalsOf (d));
    EXPECT_EQ (loaded.crossover.adviceLines (channels), d.crossover.adviceLines (CrossoverAdvice::channelsOf (d.channels)));
    auto expected = d;
    expected.createdAt = loaded.createdAt;
    EXPECT_TRUE (loaded == expected);

    // No advice: no key, and none read back.
    d.crossover.clear();
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    EXPECT_EQ (velq::test::bytesOf (file).find ("crossoverAdvice"), std::string::npos);
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_TRUE (loaded.crossover.pairs().empty());
}

// A pair the reader cannot take as written is the writer's refusal too: nothing is saved
// that would be lost at the next load.
TEST (SessionFileCrossoverAdvice, APairNoLoadWouldKeepIsNotSaved)
{
    TempFolder temp;
    const auto file = temp.file ("refused.velq");
    struct Case
    {
        const char* what;
        std::function<void (CrossoverAdvice::Pair&)> change;
        const char* named;
    };
    const Case cases[] = {
        { "an offset that is not a number", [] (auto& p) { p.offsetMs = std::numeric_limits<float>::quiet_NaN(); }, "crossoverAdvice[1].offsetMs" },
        { "a gain beyond any level", [] (auto& p) { p.gainDb = 1.0e6f; }, "crossoverAdvice[1].gainDb" },
        { "a band upside down", [] (auto& p) { std::swap (p.bandLo, p.bandHi); }, "crossoverAdvice[1]: 6512.25~1296.3 Hz" },
        { "an over-long name", [] (auto& p) { p.bName = juce::String::repeatedString ("x", Session::maxTextLength + 1); }, "crossoverAdvice[1]: id나 name" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto d = advisedRecord();
        auto pair = d.crossover.pairs().back();
        c.change (pair);
        d.crossover.add (pair);
        juce::String error;
        EXPECT_FALSE (Session::save (d, file, error));
        EXPECT_TRUE (error.contains (utf8 (c.named))) << error;
        EXPECT_FALSE (file.exists());
    }
}

// Whatever a file from elsewhere holds under the key, the load ends, keeps the pairs it can use
// and names each one left out; nothing it keeps would be refused by a save.
TEST (SessionFileCrossoverAdvice, HostileValuesAreLeftOutAndNamed)
{
    const std::string good = R"({"aId": "sub_c", "aName": "Sub", "bId": "fl_mw", "bName": "Mid", "offsetMs": 1.5, "invertB": false, )"
                             R"("gainDb": 2.0, "bandLoHz": 60.0, "bandHiHz": 120.0, "aFingerprint": "00000000000000a1", )"
                             R"("bFingerprint": "ffffffffffffffff"})";
    const std::string tweeter = R"({"aId": "fl_mw", "aName": "Mid", "bId": "fl_tw", "bName": "Tweeter", "offsetMs": -0.07, )"
                                R"("invertB": true, "gainDb": 3.8, "bandLoHz": 1296.3, "bandHiHz": 6512.25, )"
                                R"("aFingerprint": "0123456789abcdef", "bFingerprint": "FEDCBA9876543210"})";
    // The good pair with one member's value replaced (or the member dropped, for an empty value).
    const auto with = [&good] (const std::string& key, const std::string& value)
    {
        const auto at = good.find ("\"" + key + "\": ");
        const auto end = good.find_first_of (",}", at);
        return value.empty() ? good.substr (0, at) + good.substr (good.find_first_not_of (", ", end))
                             : good.substr (0, at) + "\"" + key + "\": " + value + good.substr (end);
    };
    std::string many;
    for (size_t i = 0; i <= TimeAlignmentRecord::channelTable().size(); ++i)
        many += (i == 0 ? "" : ", ") + good;
    const auto longName = "\"" + std::string ((size_t) Session::maxTextLength + 1, 'x') + "\"";

    struct Case
    {
        const char* what;
        std::string member;
        size_t pairs;        // kept
        const char* note;    // part of the load's note, or none
    };
    const Case cases[] = {
        { "an older file", "", 0, nullptr },
        { "two pairs", "[" + good + ", " + tweeter + "]", 2, nullptr },
        { "not a list", good, 0, "crossoverAdvice: 목록 형식이 아닙니다" },
        { "an entry that is not an object", "[7, " + tweeter + "]", 1, "crossoverAdvice[0]: 객체 형식이 아닙니다" },
        { "an offset as text", "[" + with ("offsetMs", "\"1.5\"") + "]", 0, "crossoverAdvice[0].offsetMs: 숫자가 아닙니다" },
        { "a missing gain", "[" + with ("gainDb", "") + ", " + tweeter + "]", 1, "crossoverAdvice[0].gainDb: 숫자가 아닙니다" },
        { "a band as a list", "[" + with ("bandLoHz", "[60]") + "]", 0, "crossoverAdvice[0].bandLoHz: 숫자가 아닙니다" },
        { "polarity as a number", "[" + with ("invertB", "1") + "]", 0, "crossoverAdvice[0].invertB" },
        { "an id as a number", "[" + with ("bId", "7") + "]", 0, "crossoverAdvice[0].bId: 문자열이 아닙니다" },
        { "an offset beyond a float", "[" + with ("offsetMs", "1e39") + "]", 0, "crossoverAdvice[0].offsetMs: 9.99" },
        { "an offset beyond a double", "[" + with ("offsetMs", "-1e999") + "]", 0, "crossoverAdvice[0].offsetMs" },
        { "an offset no measurement gives", "[" + with ("offsetMs", "5000") + "]", 0, "crossoverAdvice[0].offsetMs: 5000 ms" },
        { "a huge gain", "[" + with ("gainDb", "1e30") + "]", 0, "crossoverAdvice[0].gainDb" },
        { "a band upside down", "[" + with ("bandLoHz", "500") + "]", 0, "crossoverAdvice[0]: 500~120 Hz" },
        { "a band below 0 Hz", "[" + with ("bandLoHz", "-1") + "]", 0, "crossoverAdvice[0]: -1~120 Hz" },
        { "a fingerprint as a number", "[" + with ("aFingerprint", "161") + "]", 0, "crossoverAdvice[0].aFingerprint" },
        { "a fingerprint too short", "[" + with ("bFingerprint", "\"a1\"") + "]", 0, "crossoverAdvice[0].bFingerprint" },
        { "a fingerprint not hex", "[" + with ("bFingerprint", "\"-00000000000000a\"") + "]", 0, "crossoverAdvice[0].bFingerprint" },
        { "an over-long name", "[" + with ("aName", longName) + "]", 0, "crossoverAdvice[0]: id나 name" },
        { "an over-long id", "[" + tweeter + ", " + with ("aId", longName) + "]", 1, "crossoverAdvice[1]: id나 name" },
        { "one channel with itself", "[" + with ("bId", "\"sub_c\"") + "]", 0, "crossoverAdvice[0]: 두 채널의 id" },
        { "an empty id", "[" + with ("aId", "\"\"") + "]", 0, "crossoverAdvice[0]: 두 채널의 id" },
        { "more pairs than channels", "[" + many + "]", 0, "crossoverAdvice: 쌍이 19개를 넘습니다" },
        { "a pair given twice", "[" + good + ", " + good + "]", 1, "crossoverAdvice[1]: 앞의 Sub + Mid 쌍을 대신하므로" },
    };
    ASSERT_EQ (TimeAlignmentRecord::channelTable().size(), 19u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto doc = "{\"format\": 1, \"channels\": []" + (c.member.empty() ? std::string() : ", \"crossoverAdvice\": " + c.member) + "}";
        Session::Data out;
        Session::LoadNotes notes;
        juce::String error;
        ASSERT_TRUE (Session::loadFromText (out, doc.data(), doc.size(), error, &notes)) << error;
        EXPECT_EQ (out.crossover.pairs().size(), c.pairs);
        EXPECT_TRUE (Session::findProblem (out).isEmpty()) << Session::findProblem (out);
        const auto noted = notes.skipped.text();
        if (c.note == nullptr)
        {
            EXPECT_TRUE (noted.isEmpty()) << noted;
        }
        else
        {
            EXPECT_EQ (notes.skipped.size(), 1) << noted;
            EXPECT_TRUE (noted.contains (utf8 (c.note))) << noted;
        }
    }

    // JSON has no NaN: such a document is refused whole, with a message, like any text that is not JSON.
    {
        const auto nan = "{\"format\": 1, \"channels\": [], \"crossoverAdvice\": [" + with ("offsetMs", "NaN") + "]}";
        auto out = velq::test::oneSpeaker();
        juce::String error;
        EXPECT_FALSE (Session::loadFromText (out, nan.data(), nan.size(), error));
        EXPECT_FALSE (error.isEmpty());
        EXPECT_TRUE (out == velq::test::oneSpeaker());
    }

    // The figures of the pairs kept are those written, the fingerprints read as hex.
    const auto doc = "{\"format\": 1, \"channels\": [], \"crossoverAdvice\": [" + good + ", " + tweeter + "]}";
    Session::Data out;
    juce::String error;
    ASSERT_TRUE (Session::loadFromText (out, doc.data(), doc.size(), error)) << error;
    ASSERT_EQ (out.crossover.pairs().size(), 2u);
    const auto& p = out.crossover.pairs()[1];
    EXPECT_EQ (p.aId + "|" + p.aName + "|" + p.bId + "|" + p.bName, "fl_mw|Mid|fl_tw|Tweeter");
    EXPECT_EQ (p.offsetMs, -0.07f);
    EXPECT_TRUE (p.invertB);
    EXPECT_EQ (p.gainDb, 3.8f);
    EXPECT_EQ (p.bandLo, 1296.3f);
    EXPECT_EQ (p.bandHi, 6512.25f);
    EXPECT_EQ (p.aPrint, 0x0123456789abcdefull);
    EXPECT_EQ (p.bPrint, 0xfedcba9876543210ull);
    EXPECT_EQ (out.crossover.pairs()[0].aPrint, 0xa1ull);
}

// A pair is current while its records' fingerprints match: a record read back from the file
// keeps its fingerprint, whatever its figures, so a load alone never makes advice stale. The
// file keeps a sample rate to 16 digits, not always the last bit of a double: the fingerprint
// takes the rate to float precision, which no rate a device reports needs more than.
TEST (SessionFileCrossoverAdvice, ARecordReadBackKeepsItsFingerprint)
{
    TempFolder temp;
    const auto file = temp.file ("prints.velq");
    std::mt19937 rng (20261215);
    std::uniform_real_distribution<float> any (-200.0f, 200.0f);
    const double rates[] = { 44100.0, 48000.0, 44100.5, 47999.99, std::nextafter (std::nextafter (48000.0, 1.0e6), 1.0e6),
                             96000.0 * (1.0 + 1.0e-13), 8000.0, 768000.0 };
    Session::Data d;
    for (size_t i = 0; i < std::size (rates); ++i)
    {
        TimeAlignmentRecord r;
        r.id = TimeAlignmentRecord::channelTable()[i].id;
        r.name = TimeAlignmentRecord::channelTable()[i].name;
        r.sampleRate = rates[i];
        r.delayMs = any (rng) / 3.0f;
        r.normOffsetDb = any (rng) / 7.0f;
        for (int k = 0; k < 257; ++k)
        {
            r.magDb.push_back (any (rng));
            r.phaseDeg.push_back (any (rng) * 0.9f);
        }
        d.channels.push_back (r);
        if (i > 0)
            d.crossover.add ({ d.channels[i - 1].id, d.channels[i - 1].name, r.id, r.name, any (rng) / 100.0f, i % 2 == 0,
                               any (rng) / 20.0f, 100.0f, 1000.0f, CrossoverAdvice::fingerprint (d.channels[i - 1]),
                               CrossoverAdvice::fingerprint (r) });
    }
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    ASSERT_EQ (loaded.channels.size(), d.channels.size());
    for (size_t i = 0; i < d.channels.size(); ++i)
        EXPECT_EQ (CrossoverAdvice::fingerprint (loaded.channels[i]), CrossoverAdvice::fingerprint (d.channels[i]))
            << d.channels[i].id << " at " << juce::String (rates[i], 17);
    ASSERT_EQ (loaded.crossover.pairs().size(), d.crossover.pairs().size());
    const auto channels = CrossoverAdvice::channelsOf (loaded.channels);
    for (const auto& p : loaded.crossover.pairs())
        EXPECT_TRUE (CrossoverAdvice::isCurrent (p, channels)) << p.aId << " + " << p.bId;
    EXPECT_EQ (totalsOf (loaded), totalsOf (d));
}

// A pair is saved with the delays its channels had when it was found, so a calibration that
// corrects both alike keeps it after a load too. A file of an earlier version holds prints that
// include each delay and no delays: a pair whose prints match the records read with it is taken as
// found on those records at their delays; one whose prints match none stays stale.
TEST (SessionFileCrossoverAdvice, APairKeepsTheDelaysItWasFoundOnAndAnEarlierFilesPairsHold)
{
    TempFolder temp;
    const auto file = temp.file ("delays.velq");
    auto d = advisedRecord();
    CrossoverAdvice found;
    for (auto p : d.crossover.pairs())
    {
        p.aDelayMs = d.channels[p.aId == d.channels[0].id ? 0 : p.aId == d.channels[1].id ? 1 : 2].delayMs;
        p.bDelayMs = d.channels[p.bId == d.channels[0].id ? 0 : p.bId == d.channels[1].id ? 1 : 2].delayMs;
        p.delaysKnown = true;
        found.add (p);
    }
    d.crossover = found;
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    const auto read = velq::test::runTool ({ "python3", "-c",
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "delay={c['id']:c['delayMs'] for c in d['channels']}\n"
        "print(all(p['aDelayMs']==delay[p['aId']] and p['bDelayMs']==delay[p['bId']] for p in d['crossoverAdvice']))\n",
        file.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    EXPECT_EQ (read.output.trim(), "True");
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_TRUE (loaded.crossover == d.crossover);

    // Every delay corrected alike keeps both pairs; one corrected alone leaves its pairs without figures.
    for (const float shift : { -0.77f, 0.0f })
    {
        auto corrected = loaded.channels;
        for (auto& c : corrected)
            c.delayMs += shift;
        corrected[2].delayMs += shift == 0.0f ? 0.25f : 0.0f;
        const auto channels = CrossoverAdvice::channelsOf (corrected);
        for (const auto& p : loaded.crossover.pairs())
            EXPECT_EQ (CrossoverAdvice::linkOf (p, channels), shift != 0.0f ? CrossoverAdvice::Link::current : CrossoverAdvice::Link::retimed)
                << shift << ": " << p.aId << " + " << p.bId;
    }

    // The same advice as an earlier version saved it.
    struct Case
    {
        const char* what;
        std::function<void (Session::Data&)> since;   // to the record after the save
        bool current;
    };
    const Case cases[] = {
        { "records as saved", [] (Session::Data&) {}, true },
        { "the midwoofer measured again before the save", [] (Session::Data& r) { r.channels[2].magDb[7] += 1.0f; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto earlier = d;
        CrossoverAdvice printed;
        for (auto p : d.crossover.pairs())
        {
            for (const auto& r : d.channels)
            {
                p.aPrint = r.id == p.aId ? CrossoverAdvice::fingerprintWithDelay (r) : p.aPrint;
                p.bPrint = r.id == p.bId ? CrossoverAdvice::fingerprintWithDelay (r) : p.bPrint;
            }
            p.delaysKnown = false;
            p.aDelayMs = p.bDelayMs = 0.0f;
            printed.add (p);
        }
        earlier.crossover = printed;
        c.since (earlier);
        const auto document = Session::toDocument (earlier, "2026-01-01T00:00:00.000Z");
        ASSERT_EQ (document.find ("DelayMs\""), std::string::npos) << "no pair's delays in the file";
        Session::Data back;
        ASSERT_TRUE (Session::loadFromText (back, document.data(), document.size(), error)) << error;
        const auto channels = CrossoverAdvice::channelsOf (back.channels);
        ASSERT_EQ (back.crossover.pairs().size(), 2u);
        EXPECT_EQ (CrossoverAdvice::isCurrent (back.crossover.pairs()[0], channels), c.current);
        EXPECT_EQ (CrossoverAdvice::isCurrent (back.crossover.pairs()[1], channels), c.current);
        if (c.current)
        {
            EXPECT_TRUE (back.crossover == d.crossover) << "taken as found on those records at their delays";
            EXPECT_EQ (totalsOf (back), totalsOf (d));
        }
    }
}
