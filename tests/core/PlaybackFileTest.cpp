#include "core/PlaybackFile.h"
#include "support/AudioFileFixtures.h"

#include <gtest/gtest.h>

namespace
{
bool holdsFrames (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return PlaybackFile::holdsMpegFrames (in);
}

juce::MemoryBlock frames (int count, const juce::MemoryBlock& before = {})
{
    juce::MemoryOutputStream out;
    out << before;
    for (int i = 0; i < count; ++i)
        velq::test::appendMpegFrame (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (PlaybackFile, MpegFramesAreFoundOnlyInARunOfRealFrames)
{
    // An ID3v2 tag of 20 bytes (size 10 after its 10-byte header) before the frames.
    juce::MemoryBlock tag;
    {
        const juce::uint8 id3[] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10 };
        tag.append (id3, sizeof (id3));
        tag.append (juce::MemoryBlock (10, true).getData(), 10);
    }
    juce::MemoryBlock plantedHeader = velq::test::randomBytes (20000, 7);
    const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x64 };
    plantedHeader.copyFrom (header, 5000, 4);

    struct Case { const char* what; juce::MemoryBlock bytes; bool expected; };
    const Case cases[] = {
        { "a run of frames", frames (40), true },
        { "frames after an ID3v2 tag", frames (40, tag), true },
        { "frames after some junk", frames (40, velq::test::randomBytes (300, 3)), true },
        { "a short file of two frames up to its end", frames (2), true },
        { "a single header", frames (1), false },
        { "random bytes", velq::test::randomBytes (200000, 1), false },
        { "other random bytes", velq::test::randomBytes (5000, 2), false },
        { "random bytes with one frame header in them", plantedHeader, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (holdsFrames (c.bytes), c.expected) << c.what;

    for (juce::int64 seed = 10; seed < 60; ++seed)
        EXPECT_FALSE (holdsFrames (velq::test::randomBytes (70000, seed))) << "seed " << seed;
}

TEST (PlaybackFile, PropertiesOutsideWhatCanBePlayedAreNamed)
{
    struct Case { double rate; juce::int64 channels, length; const char* problem; };
    const Case cases[] = {
        { 48000.0, 2, 1, "" },
        { 1000.0, 1, 100, "" },
        { 768000.0, 64, 100, "" },
        { 48000.0, 2, 0, "it holds no samples" },
        { 48000.0, 65, 100, "it claims 65 channels (at most 64 can be played)" },
        { 48000.0, 65535, 100, "it claims 65535 channels (at most 64 can be played)" },
        { 48000.0, 4294967295, 0, "it claims an impossible number of channels (at most 64 can be played)" },
        { 48000.0, 0, 100, "it claims an impossible number of channels" },
        { 1.0e9, 2, 0, "its sample rate of 1000000000 Hz" },
        { 999.0, 1, 100, "its sample rate of 999 Hz lies outside 1000 to 768000 Hz" },
        { 1.0e9, 1, 100, "its sample rate of 1000000000 Hz lies outside 1000 to 768000 Hz" },
        { std::nan (""), 1, 100, "its sample rate of" },
    };
    for (const auto& c : cases)
    {
        const auto problem = PlaybackFile::propertiesProblem (c.rate, c.channels, c.length);
        if (juce::String (c.problem).isEmpty())
            EXPECT_TRUE (problem.isEmpty()) << problem;
        else
            EXPECT_TRUE (problem.startsWith (c.problem)) << problem;
    }
}
