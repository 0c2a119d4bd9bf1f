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
    d.autoGains.trims = { { "ce_tw", utf8 ("센터 트위터"), -0.5f, false, false },
                          { "fl_mw", utf8 ("프론트 좌측 미드우퍼"), -2.0f, false, true },
                          { "fl_tw", utf8 ("프론트 좌측 트위터"), 0.0f, false, false },
                          { "sub_c", utf8 ("서브우퍼 중앙"), 2.3f, true, false } };
    const auto file = temp.file ("gains.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;

    const auto read = velq::test::runTool ({ "python3", "-c",
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "print(list(d)[-1])\n"
        "for r in d['autoGains']: print(r['id'], round(float(r.get('gainDb', 99)), 6), round(float(r.get('subwooferLevelDb', 99)), 6), r['allOutputs'])\n",
        file.getFullPathName() });
    ASSERT_EQ (read.exitCode, 0) << read.output;
    EXPECT_EQ (read.output.trim(), "autoGains\nce_tw -0.5 99.0 False\nfl_mw -2.0 99.0 True\nfl_tw 0.0 99.0 False\nsub_c 99.0 2.3 False");

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    auto expected = d;
    expected.createdAt = loaded.createdAt;
    EXPECT_TRUE (loaded == expected);
    EXPECT_TRUE (loaded.autoGains == d.autoGains);

    // No trims: no key.
    d.autoGains = {};
    ASSERT_TRUE (Session::save (d, file, error)) << error;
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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto doc = "{\"format\": 1, " + (c.member.empty() ? std::string() : c.member + ", ") + "\"channels\": []}";
        Session::Data out;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::loadFromText (out, doc.data(), doc.size(), error, &notes)) << error;
        EXPECT_EQ (out.autoGains.trims.size(), c.trims);
        const auto noted = notes.skipped.text();
        if (c.note == nullptr)
        {
            EXPECT_TRUE (noted.isEmpty()) << noted;
        }
        else
        {
            EXPECT_TRUE (noted.contains (utf8 (c.note))) << noted;
        }
    }
}
