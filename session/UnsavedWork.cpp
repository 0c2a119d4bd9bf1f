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
} // namespace

Unsaved unsavedWork (const Data& now, const Data& saved)
{
    Unsaved u;
    for (const auto& t : jobTexts)
        if (now.*(t.field) != saved.*(t.field))
            u.texts.add (ko (t.caption));
    // Records gone since the save lose nothing: the saved file still has them.
    u.results = ! now.channels.empty()
             && ! std::equal (now.channels.begin(), now.channels.end(), saved.channels.begin(), saved.channels.end(), sameRecord);
    u.canSave = holdsResult (now);
    return u;
}

juce::String typedJobTexts (const Unsaved& u)
{
    return ko ("작업 정보(") + u.texts.joinIntoString (", ") + ")";
}

juce::String unsavedWorkLine (const Unsaved& u)
{
    return u.canSave ? ko ("저장하지 않은 측정 결과나 작업 정보(메모)가 있습니다.")
                     : ko ("측정 결과가 없어 세션을 저장할 수 없습니다.");
}

} // namespace Session
