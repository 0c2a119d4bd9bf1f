#include <gtest/gtest.h>

#include "session/UnsavedWork.h"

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
} // namespace

// What a quit or a load would lose, against the work last saved: the job texts typed since
// (by their captions), measured records that differ, and whether a session save can keep it
// (the save's own rule: some result is held).
TEST (UnsavedWork, NamesTheChangedTextsAndWhetherASaveCanKeepThem)
{
    Session::Data saved;
    saved.title = "Sonata";
    saved.channels = { speaker ("fl_tw", 2.0f) };

    struct Case { const char* what; std::function<void (Session::Data&)> change; juce::StringArray texts; bool results, canSave; };
    const Case cases[] = {
        { "as saved", [] (Session::Data&) {}, {}, false, true },
        { "title and notes changed", [] (Session::Data& d) { d.title = "Sonata DN8"; d.notes = "x"; },
          { ko ("작업 제목"), ko ("메모") }, false, true },
        { "vehicle and engineer typed", [] (Session::Data& d) { d.vehicle = "DN8"; d.engineer = "Kim"; },
          { ko ("차량"), ko ("측정자") }, false, true },
        { "a speaker measured again", [] (Session::Data& d) { d.channels[0].delayMs = 2.5f; }, {}, true, true },
        { "a speaker added", [] (Session::Data& d) { d.channels.push_back (speaker ("sub", 7.0f)); }, {}, true, true },
        { "the records gone, a title typed", [] (Session::Data& d) { d.channels.clear(); d.title = "x"; },
          { ko ("작업 제목") }, false, false },
        { "the records gone, only a distortion sweep", [] (Session::Data& d) { d.channels.clear(); d.distortion.hasDistortion = true; },
          {}, false, true },
        { "the records gone, room acoustics", [] (Session::Data& d) { d.channels.clear(); d.acoustics.hasAcoustics = true; },
          {}, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto now = saved;
        c.change (now);
        const auto u = Session::unsavedWork (now, saved);
        EXPECT_EQ (u.texts, c.texts);
        EXPECT_EQ (u.results, c.results);
        EXPECT_EQ (u.canSave, c.canSave);
        EXPECT_EQ (u.canSave, Session::holdsResult (now));
        EXPECT_EQ (u.any(), c.results || ! c.texts.isEmpty());
    }

    // At start nothing is saved and nothing is on screen: nothing to lose, nothing to save.
    const auto fresh = Session::unsavedWork ({}, {});
    EXPECT_FALSE (fresh.any());
    EXPECT_FALSE (fresh.canSave);
}
