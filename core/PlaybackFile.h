#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** Opening an audio file for looped playback, with the checks that keep a broken or
    hostile file from reaching the audio thread. */
namespace PlaybackFile
{
/** More channels than any playback file sensibly has; only the first two are played. */
constexpr int maxChannels = 64;
/** The sample rates the transport can resample from at a bounded cost. */
constexpr double minSampleRate = 1000.0, maxSampleRate = 768000.0;

class WatchedFileStream;

struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when the file is refused
    juce::String problem;                            // why it was refused, in a few words
    juce::String notice;                             // played, but it holds less than its header claims

    // An uncompressed file's frames, read through a stream that notices where the file ends:
    // the reader's own stream (null for compressed files), where frame 0 lies, a frame's size.
    WatchedFileStream* stream = nullptr;
    juce::int64 dataStart = 0;
    int bytesPerFrame = 0;
};

/** Why the file cannot be opened and read, in the words every reader uses for the cause
    ("file not found", or "cannot be read: " and the cause); empty when it can be read. */
juce::String unreadableProblem (const juce::File& file);

/** A reader for the file, or why it cannot be played: it cannot be read (unreadableProblem), no format reads it, it does not
    decode as audio, it has no samples, too many channels, an implausible rate or a sample
    size no reader decodes. An uncompressed file whose header claims more frames than the
    file holds plays the frames it holds, and notice says so; so does an AIFF whose sizes
    read as unknown (0xFFFFFFFF). Never throws. */
Opened open (juce::AudioFormatManager& formats, const juce::File& file);

/** What the notice says of a file that holds fewer frames than it claims. */
juce::String shorterThanClaimedNotice (juce::int64 framesHeld, double sampleRate);
/** What is said of a file that ended (was cut short) while it played. */
juce::String endedEarlyNotice (juce::int64 framesLeft, double sampleRate);

/** A file reader as a looping source whose samples are finite and within full scale,
    made so where the file is read (the read-ahead thread), before any resampling
    spreads a bad sample to its neighbours. An uncompressed file that turns out shorter
    while it plays (cut short, or a read that fails) loops over the frames still there;
    endedEarly then tells any thread. */
class LimitedSource : public juce::PositionableAudioSource
{
public:
    explicit LimitedSource (Opened&& opened);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Whether reading found the file shorter than it was when opened. */
    bool endedEarly() const noexcept { return ended.load(); }

private:
    juce::AudioFormatReader& reader;
    juce::AudioFormatReaderSource source;
    WatchedFileStream* stream;
    juce::int64 dataStart;
    int bytesPerFrame;
    std::atomic<juce::int64> length;   // frames played; only the reading thread lowers it
    std::atomic<bool> looping { false };
    std::atomic<bool> ended { false };
    juce::int64 emptyPosition = 0;     // the position while nothing is left to read
};

/** Why a file of these properties cannot be played; empty when it can. */
juce::String propertiesProblem (double sampleRate, juce::int64 numChannels, juce::int64 lengthInSamples);

/** Whether the stream, from its start, holds a run of consecutive MPEG audio frames
    (after an ID3v2 tag, if any): what random bytes that merely contain a sync pattern
    somewhere do not. */
bool holdsMpegFrames (juce::InputStream& stream);
} // namespace PlaybackFile
