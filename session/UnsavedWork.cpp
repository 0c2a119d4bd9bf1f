#include "session/UnsavedWork.h"

#include <algorithm>

namespace Session
{

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

/** The job texts by the captions the Save & Report screen gives them. */
struct JobText { const char* caption; juce::String Data::*field; };
const JobText jobTexts[] = {
    { "작업 제목", &Data::title },
    { "차량", &Data::vehicle },
    { "측정자", &Data::engineer },
    { "메모", &Data::notes },
};

// The results a session save keeps, by the names the program's texts give them. A result
// gone since the save loses nothing: the saved file still has it.
bool newTimeAlignment (const Data& now, const Data& saved)
{
    return ! now.channels.empty()
        && ! std::equal (now.channels.begin(), now.channels.end(), saved.channels.begin(), saved.channels.end(), sameRecord);
}
bool newDistortion (const Data& now, const Data& saved) { return now.distortion.hasDistortion && ! (now.distortion == saved.distortion); }
bool newAcoustics (const Data& now, const Data& saved) { return now.acoustics.hasAcoustics && ! (now.acoustics == saved.acoustics); }
bool newAutoGains (const Data& now, const Data& saved) { return ! now.autoGains.trims.empty() && ! (now.autoGains == saved.autoGains); }
bool newCrossoverAdvice (const Data& now, const Data& saved) { return ! now.crossover.pairs().empty() && ! (now.crossover == saved.crossover); }

bool always (const Data&) { return true; }
bool holdsDistortion (const Data& file) { return file.distortion.hasDistortion; }
bool holdsAcoustics (const Data& file) { return file.acoustics.hasAcoustics; }
bool holdsAutoGains (const Data& file) { return ! file.autoGains.trims.empty(); }

struct Result { const char* name; bool (*unsaved) (const Data&, const Data&); bool (*replacedByLoadOf) (const Data& file); };
const Result results[] = {
    { "시간 정렬 결과", newTimeAlignment, always },
    { "왜율 측정 결과", newDistortion, holdsDistortion },
    { "실내 음향 측정 결과", newAcoustics, holdsAcoustics },
    { "AUTO 레벨 게인", newAutoGains, holdsAutoGains },
    // A load puts the file's advice on the Crossover Align screen, none where it holds none.
    { "크로스오버 정합 권장", newCrossoverAdvice, always },
};

/** Compares every result, or (given a file) only what a load of it replaces. */
Unsaved compare (const Data& now, const Data& saved, const Data* loading)
{
    Unsaved u;
    for (const auto& t : jobTexts)
        if (now.*(t.field) != saved.*(t.field))
            u.texts.add (ko (t.caption));
    for (const auto& r : results)
        if ((loading == nullptr || r.replacedByLoadOf (*loading)) && r.unsaved (now, saved))
            u.results.add (ko (r.name));
    u.canSave = holdsResult (now);
    return u;
}
} // namespace

Unsaved unsavedWork (const Data& now, const Data& saved)
{
    return compare (now, saved, nullptr);
}

Unsaved replacedByLoad (const Data& now, const Data& saved, const Data& file)
{
    return compare (now, saved, &file);
}

Data asLoaded (Data applied, const Data& file, const Data& stored)
{
    if (! (applied.distortion == stored.distortion))
        applied.distortion = file.distortion;
    if (! (applied.acoustics == stored.acoustics))
        applied.acoustics = file.acoustics;
    if (! (applied.autoGains == stored.autoGains))
        applied.autoGains = file.autoGains;
    return applied;
}

juce::String typedJobTexts (const Unsaved& u)
{
    return ko ("작업 정보(") + u.texts.joinIntoString (", ") + ")";
}

juce::String unsavedWorkLine (const Unsaved& u)
{
    if (! u.canSave)
        return ko ("측정 결과가 없어 세션을 저장할 수 없습니다.");
    auto named = u.results;
    if (! u.texts.isEmpty())
        named.add (typedJobTexts (u));
    return ko ("저장하지 않은 내용이 있습니다: ") + named.joinIntoString (", ") + ".";
}

juce::String withNamesWhole (juce::String text, const Unsaved& u)
{
    auto names = u.results;
    if (! u.texts.isEmpty())
        names.add (typedJobTexts (u));
    const auto noBreakSpace = juce::String::charToString ((juce::juce_wchar) 0x00a0);
    for (const auto& name : names)
        text = text.replace (name, name.replace (" ", noBreakSpace));
    return text;
}

} // namespace Session
