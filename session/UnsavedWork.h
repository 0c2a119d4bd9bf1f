#pragma once

#include "session/SessionData.h"

namespace Session
{

/** What closing the program or loading a session would lose of the work on screen, against
    the work as last saved or loaded, and whether it can be saved first. */
struct Unsaved
{
    juce::StringArray texts;   // the job fields changed since, by their captions ("작업 제목", "메모" ...)
    bool results = false;      // time-alignment records are held that differ from the saved ones
    bool canSave = false;      // the work holds a result, so a session save takes it (holdsResult)

    /** Whether anything would be lost. */
    bool any() const noexcept { return results || ! texts.isEmpty(); }
    bool operator== (const Unsaved& o) const { return texts == o.texts && results == o.results && canSave == o.canSave; }
};

/** What of the work now (the record a save would write) differs from the saved one. */
Unsaved unsavedWork (const Data& now, const Data& saved);

/** The changed job texts as a question names them: "작업 정보(작업 제목, 메모)". */
juce::String typedJobTexts (const Unsaved&);

/** The first line of every question about unsaved work (before a quit, before a load): what
    is unsaved, or, when no session can be saved, why not. */
juce::String unsavedWorkLine (const Unsaved&);

} // namespace Session
