/*
 * Tests how AUTO level trims go through a session file: each case saves a record with
 * Session::save, or builds a small document by hand, and reads it back with Session::load or
 * Session::loadFromText. A python3 script reads or edits the saved JSON between the two steps, so
 * the key layout is checked apart from this reader. Loading compares the trims, their source and
 * the records they were read from, and checks which rows LoadNotes names as skipped.
 */
#include <gtest/gtest.h>

#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

using velq::test::utf8;

// AUTO's level trims are kept under a key of their own, written only when there are any, so an
// older file reads as before (none) and older readers skip it; a row this version cannot use
// leaves the block out and is named.
TEST (SessionFileAutoGains, TheTrimsAreAnOptionalKeyReadBackAsWritten)
{
    TempFolder temp;
    auto d = velq::test::filledRecord();
    // The fourth field picks the key: sub_c's figure is written as subwooferLevelDb, the others as
    // gainDb. The fifth shows up as allOutputs (True only for fl_mw).
    d.autoGains.trims = { { "ce_tw", utf8 ("센터 트위터"), -0.5f, false, false },
                          { "fl_mw", utf8 ("프론트 좌측 미드우퍼"), -2.0f, false, true },
                          { "fl_tw", utf8 ("프론트 좌측 트위터"), 0.0f, false, false },
                          { "sub_c", utf8 ("서브우퍼 중앙"), 2.3f, true, false } };
    const auto file = temp.file ("gains.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;

    // 99 stands for a missing key, so each row shows which of gainDb and subwooferLevelDb it
    // holds. The first line shows that the two trim keys are the last two in the document.
    const auto read = velq::test::runTool ({ "python3", "-c",
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "print(list(d)[-2:])\n"
        "for r in d['autoGains']: print(r['id'], round(float(r.get('gainDb', 99)), 6), round(float(r.get('subwooferLevelDb', 99)), 6), r['allOutputs'])\n",
        file.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    EXPECT_EQ (read.output.trim(), "['autoGains', 'autoGainsReadFrom']\nce_tw -0.5 99.0 False\nfl_mw -2.0 99.0 True\nfl_tw 0.0 99.0 False\nsub_c 99.0 2.3 False");

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    auto expected = d;
    // Saving stamps createdAt with the time of saving, so the comparison takes it from the loaded
    // record and checks every other member.
    expected.createdAt = loaded.createdAt;
    EXPECT_TRUE (loaded == expected);
    EXPECT_TRUE (loaded.autoGains == d.autoGains);

    // No trims: no key.
    d.autoGains = {};
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    // The search also finds "autoGainsReadFrom", so neither trim key may appear once the trims are
    // empty.
    EXPECT_FALSE (velq::test::bytesOf (file).find ("autoGains") != std::string::npos);

    struct Case
    {
        const char* what;
        std::string member;
        size_t trims;
        const char* note;   // part of the load's note, or none
    };
    const Case cases[] = {
        { "an older file", "", 0, nullptr },
        { "a gain and a subwoofer", R"("autoGains": [{"id": "fl_tw", "gainDb": -0.9}, {"id": "sub_c", "subwooferLevelDb": 2.3}])", 2, nullptr },
        { "not a list", R"("autoGains": {"id": "fl_tw"})", 0, nullptr },
        { "a row without a figure", R"("autoGains": [{"id": "fl_tw", "gainDb": -0.9}, {"id": "fl_mw"}])", 0,
          "autoGains[1]: gainDb" },
        { "a gain out of range", R"("autoGains": [{"id": "fl_tw", "gainDb": 1e39}])", 0, "autoGains[0].gainDb" },
        { "a gain no level holds", R"("autoGains": [{"id": "fl_tw", "gainDb": 250}])", 0, "autoGains[0]: 250 dB" },
        { "the records read from, not a list", R"("autoGains": [{"id": "fl_tw", "gainDb": -0.9}], "autoGainsReadFrom": 5)", 0,
          "autoGainsReadFrom: 목록 형식이 아닙니다" },
        { "a record read from without its print", R"("autoGains": [{"id": "fl_tw", "gainDb": -0.9}], "autoGainsReadFrom": [{"id": "fl_tw"}])", 0,
          "autoGainsReadFrom[0].fingerprint: 16자리 16진수가 아닙니다" },
        { "a record read from without its id", R"("autoGains": [{"id": "fl_tw", "gainDb": -0.9}], "autoGainsReadFrom": [{"fingerprint": "00000000000000ff"}])", 0,
          "autoGainsReadFrom[0].id: 문자열이 아닙니다" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case is a format 1 document with an empty channel list and its member just before
        // "channels"; the older-file case leaves the member out.
        const auto doc = "{\"format\": 1, " + (c.member.empty() ? std::string() : c.member + ", ") + "\"channels\": []}";
        Session::Data out;
        Session::LoadNotes notes;
        // Every case loads: a bad trim block never refuses the file. It drops every trim (trims is
        // 0 even when only the second row is bad) and names the row in the notes.
        ASSERT_TRUE (Session::loadFromText (out, doc.data(), doc.size(), error, &notes)) << error;
        EXPECT_EQ (out.autoGains.trims.size(), c.trims);
        const auto noted = notes.skipped.text();
        if (c.note == nullptr)
        {
            EXPECT_TRUE (noted.isEmpty()) << noted;
        }
        else
        {
            // Only part of the note is matched, since the reader's full message also holds Korean
            // text.
            EXPECT_TRUE (noted.contains (utf8 (c.note))) << noted;
        }
    }
}

// Trims are saved with where they came from and the records they were read from, and read back
// tied to them. A file that does not say which records its trims came from ties them to every
// record it holds; trims from Channel Level Match come from no record.
TEST (SessionFileAutoGains, TheTrimsComeBackTiedToTheRecordsTheyWereReadFrom)
{
    using Source = Session::Data::AutoGains::Source;
    TempFolder temp;
    auto d = velq::test::filledRecord();
    ASSERT_EQ (d.channels.size(), 2u);
    d.autoGains.trims = { { "fl_tw", utf8 ("프론트 좌측 트위터"), 0.0f, false, false },
                          { "sub_l", utf8 ("서브우퍼 좌측"), 2.3f, true, false } };
    // These are the ties expected when a file does not list its records: each trim is tied to the
    // fingerprint of the channel at the same position, fl_tw to channels[0] and sub_l to
    // channels[1].
    const std::vector<std::pair<juce::String, juce::uint64>> everyRecord { { "fl_tw", CrossoverAdvice::fingerprint (d.channels[0]) },
                                                                           { "sub_l", CrossoverAdvice::fingerprint (d.channels[1]) } };
    struct Case
    {
        const char* what;
        Source source;
        std::vector<std::pair<juce::String, juce::uint64>> readFrom;
        // Taking out autoGainsSource gives Source::notSaid on loading; taking out only
        // autoGainsReadFrom keeps the source but ties the trims to every record.
        std::vector<const char*> dropped;   // keys taken out of the file, as an earlier version wrote it
        Source sourceBack;
        std::vector<std::pair<juce::String, juce::uint64>> readFromBack;
    };
    const Case cases[] = {
        { "Time Alignment's sweeps", Source::timeAlignment, { everyRecord[1] }, {}, Source::timeAlignment, { everyRecord[1] } },
        { "Channel Level Match", Source::levelMatch, {}, {}, Source::levelMatch, {} },
        { "an earlier version's file", Source::timeAlignment, { everyRecord[1] }, { "autoGainsSource", "autoGainsReadFrom" },
          Source::notSaid, everyRecord },
        { "where, but not which records", Source::timeAlignment, { everyRecord[1] }, { "autoGainsReadFrom" },
          Source::timeAlignment, everyRecord },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        d.autoGains.source = c.source;
        d.autoGains.readFrom = c.readFrom;
        const auto file = temp.file ("tied.velq");
        juce::String error;
        ASSERT_TRUE (Session::save (d, file, error)) << error;
        juce::StringArray dropped;
        for (const auto* key : c.dropped)
            dropped.add (key);
        // The word "keys" makes the argument non-empty when nothing is dropped; split()[1:] skips
        // it. ensure_ascii=False writes the Korean names back as UTF-8.
        const auto edit = velq::test::runTool ({ "python3", "-c",
            "import json,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "for k in sys.argv[2].split()[1:]: del d[k]\n"
            "json.dump(d,open(sys.argv[1],'w',encoding='utf-8'),ensure_ascii=False)\n",
            file.getFullPathName(), "keys " + dropped.joinIntoString (" ") });
        ASSERT_EQ (edit.exitCode, 0) << edit.output;
        Session::Data back;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (back, file, error, &notes)) << error;
        // A missing source or record list is not a skipped row, so these loads leave no note.
        EXPECT_EQ (notes.skipped.size(), 0) << notes.skipped.text();
        EXPECT_EQ (back.autoGains.trims, d.autoGains.trims);
        // Channel Level Match saves an empty record list and gets back an empty one, not every
        // record.
        EXPECT_EQ (back.autoGains.source, c.sourceBack);
        EXPECT_EQ (back.autoGains.readFrom, c.readFromBack);
    }
}
