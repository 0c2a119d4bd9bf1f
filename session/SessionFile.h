#pragma once

#include "core/SkipList.h"
#include "session/SessionData.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

// The ".velq" session file: one JSON document holding a Session::Data.
namespace Session
{

//==============================================================================
/** The highest sample rate at which every channel of a job, measured with the
    longest sweep, fits in a session file. */
constexpr double maxJobSampleRate = 192000.0;
/** Largest session file written and read: every channel of the time-alignment
    table measured with the longest sweep at maxJobSampleRate, with the longest texts. */
juce::int64 maxFileBytes();
/** Longest job text, channel id or name, in characters; notes may be longer. */
constexpr int maxTextLength = 1000;
constexpr int maxNotesLength = 100000;
/** Longest curve: the bins of the longest sweep recording at the highest sample rate. */
constexpr size_t maxCurveLength = (1u << 22) + 1;
/** Largest buffer size or reported latency of a device set-up, in samples. */
constexpr int maxSetupSamples = DeviceSetup::maxSamples;

/** The JSON reader's limits for a session document: objects and arrays nested at most
    maxNesting deep (a session needs 3), and at most maxValues values of the members the
    session reader knows (members of other names are checked and dropped, not counted). */
constexpr int maxNesting = 32;
constexpr size_t maxValues = 1u << 18;

/** Told how far a save or load has come, 0 to 1, from the thread doing it. */
using Progress = std::function<void (float fraction)>;

//==============================================================================
/** Writes the record to the target as a session document stamped with the time of
    saving. On failure sets the error text and returns false; the target keeps its
    earlier content. */
bool save (const Data& record, const juce::File& target, juce::String& error, const Progress& progress = {});

/** What a load left out of the file. */
struct LoadNotes
{
    SkipList skipped;           // the values left out, counted; the first few named (where and why)
    int channelsInFile = 0;     // channel records the file holds, kept or not
};

/** Fills the record from a session file. On failure (no file, not a session
    document, over one of the limits above, another version, no list of channels) sets
    the error text (naming the limit passed), returns
    false and leaves the record as it was. A value inside the document that cannot
    be used costs only its part: a channel (also a second one of the same id, or one
    whose magnitude or phase text is not Base64), result block or crossover pair is left out, a text or
    level defaults, an impulse text that is not Base64 leaves its channel without one;
    each is named in the notes. */
bool load (Data& record, const juce::File& file, juce::String& error, LoadNotes* notes = nullptr,
           const Progress& progress = {});

/** What load does once the file's text is read: the record from a document's UTF-8
    bytes, with the same checks and messages. */
bool loadFromText (Data& record, const char* utf8, size_t size, juce::String& error,
                   LoadNotes* notes = nullptr, const Progress& progress = {});

/** The session document of the record, with line feeds as line ends and none after the last line. */
std::string toDocument (const Data& record, const juce::String& createdAt, const Progress& progress = {});

/** Why the record cannot be stored in a session file: a text
    or curve too long, a curve with values that are not finite, magnitude and phase
    of different lengths, an implausible sample rate. Empty when it is fine. */
juce::String findProblem (const Data& record);

//==============================================================================
/** Curve text: standard Base64 of the values as little-endian 32-bit floats. */
juce::String floatsToBase64 (const std::vector<float>& values);
/** The floats of a curve text; empty for the empty text or text that is not Base64;
    up to three trailing bytes are dropped. */
std::vector<float> floatsFromBase64 (const juce::String& text);

} // namespace Session
