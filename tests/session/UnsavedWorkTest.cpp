#include <gtest/gtest.h>

#include "session/UnsavedWork.h"
#include "session/SessionTestData.h"

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

TimeAlignmentRecord speaker (const char* id, float delayMs)
{
    TimeAlignmentRecord r;
    r.id = id;
    r.name = id;
    r.delayMs = delayMs;
    r.magDb = { 0.0f, -1.0f };
    return r;
}

using velq::test::sweep;

Session::Data::Acoustics room (float t20Ms)
{
    Session::Data::Acoustics a;
    a.hasAcoustics = true;
    a.t20Ms = t20Ms;
    a.bandCentres = { 500.0f, 1000.0f };
    a.bandT20Ms = { t20Ms, t20Ms };
    return a;
}

const auto timeAlignment = ko ("시간 정렬 결과");
const auto distortionSweep = ko ("왜율 측정 결과");
const auto roomAcoustics = ko ("실내 음향 측정 결과");
const auto crossoverAdvice = ko ("크로스오버 정합 권장");

CrossoverAdvice::Pair pairOf (const char* a, const char* b, float offsetMs)
{
    return { a, a, b, b, offsetMs, false, 2.0f, 100.0f, 1000.0f, 1, 2 };
}
} // namespace

// What a quit or a load would lose, against the work last saved: the job texts typed since
// (by their captions), every result a session save keeps that differs (time alignment,
// distortion sweep, room acoustics, Crossover Align's advice, by name), and whether a session
// save can keep it (the save's own rule: some result is held). What a load replaces leaves out
// the distortion sweep and room acoustics, which stay on their screens; the advice it replaces.
TEST (UnsavedWork, NamesTheChangedTextsAndResultsAndWhetherASaveCanKeepThem)
{
    Session::Data saved;
    saved.title = "Sonata";
    saved.channels = { speaker ("fl_tw", 2.0f) };
    saved.distortion = sweep (1.0f);
    auto withAdvice = saved;
    withAdvice.crossover.add (pairOf ("sub", "fl_tw", 1.5f));

    struct Case
    {
        const char* what;
        Session::Data base;
        std::function<void (Session::Data&)> change;
        juce::StringArray texts, results, replacedByLoad;
        bool canSave;
    };
    const Case cases[] = {
        { "as saved", saved, [] (Session::Data&) {}, {}, {}, {}, true },
        { "title and notes changed", saved, [] (Session::Data& d) { d.title = "Sonata DN8"; d.notes = "x"; },
          { ko ("작업 제목"), ko ("메모") }, {}, {}, true },
        { "vehicle and engineer typed", saved, [] (Session::Data& d) { d.vehicle = "DN8"; d.engineer = "Kim"; },
          { ko ("차량"), ko ("측정자") }, {}, {}, true },
        { "a speaker measured again", saved, [] (Session::Data& d) { d.channels[0].delayMs = 2.5f; }, {}, { timeAlignment },
          { timeAlignment }, true },
        { "a speaker added", saved, [] (Session::Data& d) { d.channels.push_back (speaker ("sub", 7.0f)); }, {}, { timeAlignment },
          { timeAlignment }, true },
        { "the records gone, a title typed", saved, [] (Session::Data& d) { d.channels.clear(); d.distortion = {}; d.title = "x"; },
          { ko ("작업 제목") }, {}, {}, false },
        { "the records gone, the saved distortion sweep kept", saved, [] (Session::Data& d) { d.channels.clear(); }, {}, {}, {}, true },
        { "the distortion sweep run again after the save", saved, [] (Session::Data& d) { d.distortion = sweep (2.0f); }, {},
          { distortionSweep }, {}, true },
        { "room acoustics measured after the save", saved, [] (Session::Data& d) { d.acoustics = room (300.0f); }, {},
          { roomAcoustics }, {}, true },
        { "a crossover pair aligned after the save", saved, [] (Session::Data& d) { d.crossover.add (pairOf ("sub", "fl_tw", 1.5f)); },
          {}, { crossoverAdvice }, { crossoverAdvice }, true },
        { "the advice cleared after the save", withAdvice, [] (Session::Data& d) { d.crossover.clear(); }, {}, {}, {}, true },
        { "a saved pair aligned again", withAdvice, [] (Session::Data& d) { d.crossover.add (pairOf ("sub", "fl_tw", 1.6f)); },
          {}, { crossoverAdvice }, { crossoverAdvice }, true },
        { "nothing saved yet: only a distortion sweep", {}, [] (Session::Data& d) { d.distortion = sweep (1.0f); }, {},
          { distortionSweep }, {}, true },
        { "nothing saved yet: only room acoustics", {}, [] (Session::Data& d) { d.acoustics = room (250.0f); }, {},
          { roomAcoustics }, {}, true },
        { "nothing saved yet: every result and a text", {},
          [] (Session::Data& d)
          {
              d.channels = { speaker ("fl_tw", 2.0f) };
              d.distortion = sweep (1.0f);
              d.acoustics = room (250.0f);
              d.engineer = "Kim";
          },
          { ko ("측정자") }, { timeAlignment, distortionSweep, roomAcoustics }, { timeAlignment }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto now = c.base;
        c.change (now);
        const auto u = Session::unsavedWork (now, c.base);
        EXPECT_EQ (u.texts, c.texts);
        EXPECT_EQ (u.results, c.results);
        EXPECT_EQ (u.canSave, c.canSave);
        EXPECT_EQ (u.canSave, Session::holdsResult (now));
        EXPECT_EQ (u.any(), ! c.results.isEmpty() || ! c.texts.isEmpty());

        const auto load = Session::replacedByLoad (now, c.base);
        EXPECT_EQ (load.texts, c.texts);
        EXPECT_EQ (load.results, c.replacedByLoad);
        EXPECT_EQ (load.canSave, c.canSave);
    }

    // At start nothing is saved and nothing is on screen: nothing to lose, nothing to save.
    const auto fresh = Session::unsavedWork ({}, {});
    EXPECT_FALSE (fresh.any());
    EXPECT_FALSE (fresh.canSave);
}

// After a load the distortion sweep and room acoustics on their screens (a load does not
// touch them) count as saved only where they were saved before the load or the loaded file
// holds the same.
TEST (UnsavedWork, ALoadKeepsTheScreensResultsUnsavedUnlessTheyWereSaved)
{
    struct Case { const char* what; Session::Data::Distortion onScreen, storedBefore, inFile; bool unsavedAfter; };
    const Case cases[] = {
        { "never saved, the file has none", sweep (1.0f), {}, {}, true },
        { "never saved, the file has another", sweep (1.0f), {}, sweep (3.0f), true },
        { "saved before the load", sweep (1.0f), sweep (1.0f), {}, false },
        { "the file holds the same", sweep (1.0f), {}, sweep (1.0f), false },
        { "none on screen", {}, {}, sweep (3.0f), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const bool acoustics : { false, true })
        {
            SCOPED_TRACE (acoustics ? "room acoustics" : "distortion sweep");
            // The same cases for room acoustics: a result is one where the sweep has one.
            const auto asRoom = [] (const Session::Data::Distortion& d)
            {
                return d.hasDistortion ? room (d.worstThdPct * 100.0f) : Session::Data::Acoustics();
            };
            Session::Data applied, file, before;
            applied.title = file.title = "Loaded";
            applied.channels = file.channels = { speaker ("fl_tw", 2.0f) };
            if (acoustics)
            {
                applied.acoustics = asRoom (c.onScreen);
                before.acoustics = asRoom (c.storedBefore);
                file.acoustics = asRoom (c.inFile);
            }
            else
            {
                applied.distortion = c.onScreen;
                before.distortion = c.storedBefore;
                file.distortion = c.inFile;
            }
            const auto stored = Session::asLoaded (applied, file, before);
            const auto u = Session::unsavedWork (applied, stored);
            EXPECT_TRUE (u.texts.isEmpty());
            EXPECT_EQ (u.results, c.unsavedAfter ? juce::StringArray (acoustics ? roomAcoustics : distortionSweep) : juce::StringArray());
        }
    }
}

// The first line of a question names what would be lost: the results, then the typed job
// texts by caption; with nothing a save could keep it says no session can be saved.
TEST (UnsavedWork, TheQuestionsFirstLineNamesWhatWouldBeLost)
{
    struct Case { const char* what; Session::Unsaved unsaved; const char* line; };
    const Case cases[] = {
        { "only the vehicle", { { ko ("차량") }, {}, true }, "저장하지 않은 내용이 있습니다: 작업 정보(차량)." },
        { "only the engineer", { { ko ("측정자") }, {}, true }, "저장하지 않은 내용이 있습니다: 작업 정보(측정자)." },
        { "only a distortion sweep", { {}, { distortionSweep }, true }, "저장하지 않은 내용이 있습니다: 왜율 측정 결과." },
        { "time alignment and two texts", { { ko ("작업 제목"), ko ("메모") }, { timeAlignment }, true },
          "저장하지 않은 내용이 있습니다: 시간 정렬 결과, 작업 정보(작업 제목, 메모)." },
        { "every result", { {}, { timeAlignment, distortionSweep, roomAcoustics }, true },
          "저장하지 않은 내용이 있습니다: 시간 정렬 결과, 왜율 측정 결과, 실내 음향 측정 결과." },
        { "a title, nothing measured", { { ko ("작업 제목") }, {}, false }, "측정 결과가 없어 세션을 저장할 수 없습니다." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (Session::unsavedWorkLine (c.unsaved), ko (c.line));
    }
}
