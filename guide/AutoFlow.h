#pragma once

#include <juce_graphics/juce_graphics.h>

#include "platform/VirtualVehicle.h"
#include "session/SessionData.h"

#include <map>
#include <set>
#include <vector>

/** The guided AUTO mode's model: the 17 steps in tuning order and the check that
    grades each step from a snapshot of what has been measured. No state besides
    the constant step table; everything here runs on the message thread. */
namespace AutoFlow
{

/** Which judgement evaluate() makes for a step. */
enum CheckKind
{
    none = 0, device = 1, noise = 2, reference = 3, channels = 4, crossover = 5,
    polarity = 6, timeAlignment = 7, levelMatch = 8, leftRight = 9, unitCheck = 10
};

/** One AUTO step; its texts are constant UTF-8 literals of the program. */
struct Step
{
    const char* id;        // unique key, ASCII
    const char* title;     // Korean title
    const char* panelId;   // screen the step opens; "" for none
    const char* body;      // Korean instructions: paragraphs, "· " items, "★"/"※" notes
    bool required;
    int check;             // a CheckKind
    int figure;            // manual figure type drawn under the body
    bool hasFigure;
    const char* backTo;    // step the guide's third button goes to; null for none
};

/** The 17 steps in order (built once, lives until exit). */
const std::vector<Step>& steps();

/** Index of the step with exactly this id (case-sensitive); -1 when none. */
int findStep (const juce::String& id);

//==============================================================================
/** One channel level measured on the level-match screen (dBFS at the microphone). */
struct SavedLevel
{
    juce::String id, name;
    float levelDb = 0.0f;
    bool onAllOutputs = false;   // taken while every output played: all speakers at once
    int saveNumber = 0;          // the screen's own number for this save of it
};

/** What the checks read of the running system; everything starts zero, false or empty. */
struct Snapshot
{
    bool deviceOpen = false;
    int inputChannels = 0;
    juce::String deviceName;
    double sampleRate = 0.0;           // Hz
    float noiseDbSpl = 0.0f;           // sound meter's level over the step (power mean); 0 until measured
    double noiseSeconds = 0.0;         // how long that mean covers
    bool noiseCalibrated = false;      // the meter's offset comes from a calibration (dB SPL)
    juce::String noiseWeightingUnit { "dB(A)" };   // the calibrated unit of the meter's weighting: "dB(A)", "dB(C)", "dB(Z)"
    bool noiseMeterRunning = false;    // the sound meter measures now (its button reads "Stop")
    bool noiseTestSignal = false;      // a test signal plays (or its sound settles): the mean leaves it out
    bool micCalibrated = false;        // a calibration applies on the set-up open now
    float micCalOffset = 0.0f;         // dB from dBFS to dB SPL
    bool micCalOtherDevice = false;    // the stored calibration was made on another device or input: not applied
    bool micCalDeviceUnknown = false;  // the applied calibration was kept without its device (older settings)
    bool micCurveLoaded = false;
    float outputRefDBFS = 0.0f;
    int activeChannels = 0;
    /** The ids switched on on the Channels screen. The per-channel checks judge these: an
        active channel without a measurement is named and never passes. Empty: every
        measured channel is judged. */
    std::vector<juce::String> activeChannelIds;
    int crossoverChannels = 0;         // active channels with a high- or low-pass set
    Session::Data session;
    /** The level-match screen's saved levels; when two or more exist the level checks
        judge these, else the time-alignment records' measured levels. */
    std::vector<SavedLevel> savedLevels;
    /** The L/R Level screen's saved groups ("fl", "fr", "rl", "rr", "ce", "sub"). */
    std::vector<SavedLevel> sideLevels;
    /** The Pink Noise screen's snapshots in the order taken (dB per bin, bins 0..n/2 of a
        spectrum at pinkSampleRate). The left/right step asks for the left side, then the right. */
    std::vector<std::vector<float>> pinkSnapshots;
    double pinkSampleRate = 48000.0;
};

struct Verdict
{
    enum State : int { pass = 0, warning = 1, fail = 2, notMeasured = 3 };

    State state = notMeasured;
    juce::String headline;
    juce::StringArray details;
};

/** The manual figure of the input level, which tells how far to turn the input gain. */
constexpr int inputLevelFigure = 3;

/** The step's verdict on the snapshot by the step's check kind; a step that shows the input-level
    figure under a microphone calibration adds that turning the gain voids the calibration. */
Verdict evaluate (const Step& step, const Snapshot& snapshot);

/** What follows advice to turn the input gain under a microphone calibration of offsetDb. */
juce::String gainVoidsCalibrationNote (float offsetDb);

/** The message AUTO mode ends with, from every step's verdict at the end (in step order): the
    usual text when every required step with a check passed and every step with a check measured,
    else each step that did not, with its number, title and verdict headline: first the required
    steps that failed, then, in a group of their own ("확인이 필요한 단계"), those that warned, then
    ("측정하지 않은 단계") every step, required or not, that did not measure. Each channel's values
    to dial in for the given records (timeAlignmentValues) go under the time-alignment step when
    it is named, else close the message, the short one too. */
juce::String completionMessage (const std::vector<Verdict>& verdicts, const std::vector<TimeAlignmentRecord>& timeAlignment = {},
                                const CrossoverAdvice& crossover = {});

/** The level trims the level step gives on the snapshot, as it lists them: each channel's DSP
    gain, then each subwoofer's level against the others; empty with fewer than two levels. */
std::vector<Session::Data::LevelTrim> levelTrims (const Snapshot& snapshot);

/** Those trims as kept for the session and the reports, with the time-alignment records they
    were read from. */
Session::Data::AutoGains autoGains (const Snapshot& snapshot);

/** Whether the gains still stand: every time-alignment record they were read from is still
    there, measured as it was, and every level of the level-match screen they were read from is
    still saved there as it was. */
bool gainsStand (const Session::Data::AutoGains& gains, const std::vector<TimeAlignmentRecord>& records,
                 const std::vector<SavedLevel>& savedLevels);

/** The paragraph AUTO's end gives the trims in use under, naming the level step and where they
    came from; empty for none. */
juce::String levelTrimsParagraph (const Session::Data::AutoGains& gains);

/** Each channel's values to dial in, one line each as the time-alignment step lists them: the
    channel left at 0 ms first, then each delay to enter with its polarity action (Crossover
    Align's total where its advice moves the channel, Time Alignment's own said to be the figure
    before it), then the notes on rows that cannot be entered. */
juce::StringArray timeAlignmentValues (const std::vector<TimeAlignmentRecord>& records, const CrossoverAdvice& crossover = {});

/** The output (0-based) of each channel whose speaker's output is known: the simulated car's
    speakers first, then the time-alignment records measured on one output. */
std::map<juce::String, int> knownSpeakerOutputs (const std::vector<VirtualVehicle::Speaker>& carSpeakers,
                                                 const std::vector<TimeAlignmentRecord>& records);

/** The left/right step's bands (third octaves, Hz) and the level difference of two Pink Noise
    snapshots in each (first minus second, dB); empty when either holds no spectrum. */
std::vector<std::pair<float, float>> snapshotBandDifferences (const std::vector<float>& first, const std::vector<float>& second,
                                                              double sampleRate);

/** Whether completionMessage names no step. */
bool everyRequiredStepPassed (const std::vector<Verdict>& verdicts);

/** The Korean name of a channel id, else the fallback name, else the id. */
juce::String channelDisplayName (const juce::String& id, const juce::String& fallbackName);
bool isLeftChannel (const juce::String& id);
bool isRightChannel (const juce::String& id);

/** The seconds of background noise the noise check averages before it judges. */
constexpr double minNoiseSeconds = 3.0;

/** A record's level where its speaker plays (its own passband), in dB at the level it was
    measured; false when the curve holds no level. Channels of different bands compare by it. */
bool channelLevelDb (const TimeAlignmentRecord& record, float& levelDb);

/** Subwoofer channels ("sub_..."), whose level is checked apart from the other channels. */
bool isSubwooferChannel (const juce::String& id);

/** Number of active channels among the ids that carry a high- or low-pass filter; a
    filter left on a switched-off channel does not count. */
int countActiveWithCrossover (const std::set<juce::String>& activeIds, const juce::StringArray& filteredIds);

/** Arithmetic mean of a non-empty list, summed in double precision. */
float mean (const std::vector<float>& values);

} // namespace AutoFlow

/** Green, amber, red or grey for pass, warning, fail and anything else. */
juce::Colour verdictStateColour (AutoFlow::Verdict::State state);
juce::Colour verdictStateColour (int state);
