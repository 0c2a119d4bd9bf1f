#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opening an audio file for looped playback, with the checks that keep a broken or
    hostile file from reaching the audio thread. */
namespace PlaybackFile
{
/** More channels than any playback file sensibly has; only the first two are played. */
constexpr int maxChannels = 64;
/** The sample rates the transport can resample from at a bounded cost. */
constexpr double minSampleRate = 1000.0, maxSampleRate = 768000.0;

struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when the file is refused
    juce::String problem;                            // why it was refused, in a few words
};

/** A reader for the file, or why it cannot be played: no format reads it, it does not
    decode as audio, it has no samples, too many channels or an implausible rate.
    Never throws. */
Opened open (juce::AudioFormatManager& formats, const juce::File& file);

/** A file reader as a looping source whose samples are finite and within full scale,
    made so where the file is read (the read-ahead thread), before any resampling
    spreads a bad sample to its neighbours. */
class LimitedSource : public juce::PositionableAudioSource
{
public:
    explicit LimitedSource (std::unique_ptr<juce::AudioFormatReader> reader);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

private:
    juce::AudioFormatReaderSource source;
};

/** Why a file of these properties cannot be played; empty when it can. */
juce::String propertiesProblem (double sampleRate, juce::int64 numChannels, juce::int64 lengthInSamples);

/** Whether the stream, from its start, holds a run of consecutive MPEG audio frames
    (after an ID3v2 tag, if any): what random bytes that merely contain a sync pattern
    somewhere do not. */
bool holdsMpegFrames (juce::InputStream& stream);
} // namespace PlaybackFile
