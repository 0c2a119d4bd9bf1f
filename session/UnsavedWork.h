#pragma once

#include "session/SessionData.h"

namespace Session
{

/** What closing the program or loading a session would lose of the work on screen, against
    the work as last saved or loaded, and whether it can be saved first. */
struct Unsaved
{
    juce::StringArray texts;   // the job fields changed since, by their captions ("작업 제목", "메모" ...)
    juce::StringArray results; // the results held that differ from the saved ones, by name ("시간 정렬 결과" ...)
    bool canSave = false;      // the work holds a result, so a session save takes it (holdsResult)

    /** Whether anything would be lost. */
    bool any() const noexcept { return ! results.isEmpty() || ! texts.isEmpty(); }
    bool operator== (const Unsaved& o) const { return texts == o.texts && results == o.results && canSave == o.canSave; }
};

/** What of the work now (the record a save would write) differs from the saved one: every
    result a session save keeps (time alignment, distortion sweep, room acoustics) and the
    job texts. */
Unsaved unsavedWork (const Data& now, const Data& saved);

/** What of that work a session load of the file would replace: the job texts, the time-alignment
    records, the crossover-alignment advice, and each of the distortion sweep, room acoustics and AUTO's level trims the file holds
    (its own then stand in the record; a load leaves the screens' results where it holds none). */
Unsaved replacedByLoad (const Data& now, const Data& saved, const Data& file = {});

/** The saved work after a load, to compare later work with: the job texts and records the
    screens took from the file (applied); of the distortion sweep, room acoustics and AUTO's
    level trims, the saved one where the record's was saved before the load (stored), else the
    file's. */
Data asLoaded (Data applied, const Data& file, const Data& stored);

/** The changed job texts as a question names them: "작업 정보(작업 제목, 메모)". */
juce::String typedJobTexts (const Unsaved&);

/** The first line of every question about unsaved work (before a quit, before a load): what
    is unsaved, by name, or, when no session can be saved, why not. */
juce::String unsavedWorkLine (const Unsaved&);

/** The text with every name of that work kept on one line (its spaces do not break), as a
    message box wraps it: a name split over two lines reads as two things. */
juce::String withNamesWhole (juce::String text, const Unsaved&);

} // namespace Session
