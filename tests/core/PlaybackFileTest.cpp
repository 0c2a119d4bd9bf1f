/*
 * Tests how PlaybackFile decides whether bytes can be played and how it plays them. Byte-level
 * checks cover MPEG frame detection and the texts that name sample rates, channel counts or
 * lengths out of range. Other tests build WAV, RF64 and AIFF files in memory, some with headers
 * that claim too much, unknown sizes or undecodable sample widths. They write each to a temporary
 * file, open it through PlaybackFile::open and loop it through LimitedSource. Every played sample
 * is compared with the ramp that was written. The tests also check the duration wording of notices
 * and the source's behaviour when its file is truncated or deleted during play.
 */
#include "core/PlaybackFile.h"
#include "support/AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace
{
// With false, the stream reads the block in place instead of keeping its own copy of the bytes.
bool holdsFrames (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return PlaybackFile::holdsMpegFrames (in);
}

// before is written first, so the frames start at an offset, as they would after a tag or junk.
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
        // Ten zero bytes of tag body, so the frames start exactly at byte 20.
        tag.append (juce::MemoryBlock (10, true).getData(), 10);
    }
    juce::MemoryBlock plantedHeader = velq::test::randomBytes (20000, 7);
    const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x64 };
    // A lone valid-looking header at offset 5000 in noise must not count as frames.
    plantedHeader.copyFrom (header, 5000, 4);

    struct Case { const char* what; juce::MemoryBlock bytes; bool expected; };
    // Two frames running to the end count while one header alone does not, so detection needs a
    // following frame to confirm the first.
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

    // Fifty more seeds of noise, so that chance sync patterns do not pass as frames.
    for (juce::int64 seed = 10; seed < 60; ++seed)
        EXPECT_FALSE (holdsFrames (velq::test::randomBytes (70000, seed))) << "seed " << seed;
}

TEST (PlaybackFile, PropertiesOutsideWhatCanBePlayedAreNamed)
{
    struct Case { double rate; juce::int64 channels, length; const char* problem; };
    // An empty problem means the properties are acceptable; otherwise only the start of the text
    // is compared. With a length of 0, the rows show a rate or channel problem is named in place
    // of the empty length. A count too large to show, such as 4294967295, is called impossible,
    // while 65535 is printed.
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

namespace
{
// 16-bit samples of a ramp that never repeats within a file, and what a reader makes of them.
std::vector<short> rampSamples (int n)
{
    std::vector<short> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = (short) (((i * 37) % 20000) - 10000);
    return s;
}

// 16-bit reading divides by 32768, so exact float comparisons with what the reader gives are
// possible.
float asFloat (short s) { return (float) s / 32768.0f; }

// The samples as a 16-bit mono AIFF (48 kHz unless given), less its last dropBytes bytes.
juce::MemoryBlock aiffBytes (const std::vector<short>& samples, size_t dropBytes, double sampleRate = 48000.0)
{
    juce::MemoryBlock block;
    {
        juce::AiffAudioFormat aiff;
        // The writer takes the stream and completes the header when it is destroyed at the end of
        // this scope; only then is the block whole.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            aiff.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, (int) samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample (0, (int) i, asFloat (samples[i]));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    // Trimming the end leaves the header's claimed sizes as written, so the file claims more than
    // it holds. For example, 200 bytes is 100 frames.
    block.setSize (block.getSize() - dropBytes);
    return block;
}

// The AIFF with its FORM size, sound-data (SSND) size and frame count replaced, each when given:
// what a writer that did not know the length leaves behind (0xFFFFFFFF).
juce::MemoryBlock withAiffSizes (juce::MemoryBlock block, juce::int64 form, juce::int64 soundData, juce::int64 frames)
{
    auto* bytes = static_cast<char*> (block.getData());
    // Writes a big-endian 32-bit value; a negative value means keep the field as written.
    const auto put = [bytes] (size_t at, juce::int64 value)
    {
        const auto v = (juce::uint32) value;
        const char big[] = { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v };
        if (value >= 0)
            std::memcpy (bytes + at, big, 4);
    };
    const auto find = [&] (const char* id)
    {
        const std::string_view all (bytes, block.getSize());
        // The search starts at byte 12, past the "FORM" id, its size and the form type.
        const auto at = all.find (std::string_view (id, 4), 12);
        EXPECT_NE (at, std::string_view::npos) << id;
        return at;
    };
    put (4, form);
    // Each chunk's size follows its 4-byte id. In COMM, the id, size and 2-byte channel count come
    // before the frame count, hence +10.
    put (find ("SSND") + 4, soundData);
    put (find ("COMM") + 10, frames);
    return block;
}

// The file written to a temporary folder, opened as the engine opens it.
struct OpenedFile
{
    explicit OpenedFile (const juce::MemoryBlock& bytes)
        : file (bytes.getSize() >= 4 && std::memcmp (bytes.getData(), "FORM", 4) == 0 ? ".aiff" : ".wav")
    {
        formats.registerBasicFormats();
        EXPECT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
        opened = PlaybackFile::open (formats, file.getFile());
    }

    // Members are destroyed in reverse order, so opened releases the reader before the
    // TemporaryFile deletes the file.
    juce::TemporaryFile file;
    juce::AudioFormatManager formats;
    PlaybackFile::Opened opened;
};

// The first n frames a looping source gives, channel 0, read in blocks of 512 as the read-ahead does.
std::vector<float> loopedFrames (PlaybackFile::LimitedSource& source, int n)
{
    // Each pass fills a full 512 frames; resize then cuts the excess of the last block.
    juce::AudioBuffer<float> block (2, 512);
    std::vector<float> out;
    while ((int) out.size() < n)
    {
        const juce::AudioSourceChannelInfo info (&block, 0, 512);
        source.getNextAudioBlock (info);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }
    out.resize ((size_t) n);
    return out;
}
} // namespace

// Headers that claim more than the file holds, and sample sizes no reader decodes: the frames
// that are there are played (looping at the real end) with a notice, or the file is refused.
TEST (PlaybackFile, FilesAreOpenedWithTheFramesTheyHoldOrRefused)
{
    const auto ramp = rampSamples (4800);
    const auto rampBytes = ramp.size() * sizeof (short);
    // A filler whose values never matter, used as the data of the undecodable widths.
    const std::vector<juce::uint8> bytes (4800, 0x40);
    constexpr juce::int64 minutes = 800639933754;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames;   // 0: refused
        bool notice;
        const char* problem;
    };
    // frames is the length the reader must report, taken from the frames actually present. That is
    // 4799 when one byte of a 16-bit sample is missing, and 4700 for an AIFF trimmed by 200 bytes.
    // The rows also show that 7-bit mono is not recognised at all, while 7-bit stereo gets a width
    // message.
    const Case cases[] = {
        { "as claimed", velq::test::wavBytes (1, 1, 48000, 16, ramp.data(), rampBytes), 4800, false, "" },
        { "data chunk claims ten times more",
          velq::test::wavBytes (1, 1, 48000, 16, ramp.data(), rampBytes, 10 * (juce::int64) rampBytes), 4800, true, "" },
        { "data chunk claims 4 GB", velq::test::wavBytes (1, 1, 48000, 16, ramp.data(), rampBytes, 0xfffffffe), 4800, true, "" },
        { "half a frame more", velq::test::wavBytes (1, 1, 48000, 16, ramp.data(), rampBytes - 1, (juce::int64) rampBytes), 4799,
          true, "" },
        { "RF64 of 800639933754 minutes", velq::test::rf64Bytes (ramp, minutes * 60 * 48000 * 2), 4800, true, "" },
        { "AIFF as claimed", aiffBytes (ramp, 0), 4800, false, "" },
        { "AIFF of 100 frames less than it claims", aiffBytes (ramp, 200), 4700, true, "" },
        { "data chunk claims samples but holds none", velq::test::wavBytes (1, 1, 48000, 16, nullptr, 0, 96000), 0, false,
          "it holds no samples" },
        { "12-bit mono", velq::test::wavBytes (1, 1, 48000, 12, bytes.data(), bytes.size()), 0, false,
          "its 12-bit samples cannot be decoded" },
        { "12-bit stereo", velq::test::wavBytes (1, 2, 48000, 12, bytes.data(), bytes.size()), 0, false,
          "its 12-bit samples cannot be decoded" },
        { "7-bit stereo", velq::test::wavBytes (1, 2, 48000, 7, bytes.data(), bytes.size()), 0, false,
          "its 7-bit samples cannot be decoded" },
        { "7-bit mono", velq::test::wavBytes (1, 1, 48000, 7, bytes.data(), bytes.size()), 0, false,
          "not an audio file that can be played" },
        { "16-bit float", velq::test::wavBytes (3, 1, 48000, 16, bytes.data(), bytes.size()), 0, false,
          "its 16-bit floating-point samples cannot be decoded (32-bit ones can)" },
        { "24-bit float", velq::test::wavBytes (3, 2, 48000, 24, bytes.data(), bytes.size()), 0, false,
          "its 24-bit floating-point samples cannot be decoded (32-bit ones can)" },
        // A writer that did not know the length: the reader took the FORM size as negative.
        { "AIFF of unknown FORM and SSND sizes", withAiffSizes (aiffBytes (ramp, 0), 0xffffffff, 0xffffffff, -1), 4800, false, "" },
        { "AIFF of unknown FORM size only", withAiffSizes (aiffBytes (ramp, 0), 0x80000000, -1, -1), 4800, false, "" },
        { "AIFF of unknown sizes and frame count", withAiffSizes (aiffBytes (ramp, 0), 0xffffffff, 0xffffffff, 0xffffffff), 4800,
          true, "" },
        { "AIFF of unknown sizes, 100 frames short", withAiffSizes (aiffBytes (ramp, 200), 0xffffffff, 0xffffffff, -1), 4700, true,
          "" },
        { "AIFF of unknown sizes and no samples", withAiffSizes (aiffBytes ({}, 0), 0xffffffff, 0xffffffff, 0xffffffff), 0, false,
          "it holds no samples" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenedFile f (c.bytes);
        auto& opened = f.opened;
        // A refused file has no reader and a problem that begins with the expected text; no source
        // is built for it.
        if (c.frames == 0)
        {
            EXPECT_EQ (opened.reader, nullptr);
            EXPECT_TRUE (opened.problem.startsWith (c.problem)) << opened.problem;
            continue;
        }

        ASSERT_NE (opened.reader, nullptr) << opened.problem;
        EXPECT_EQ (opened.reader->lengthInSamples, c.frames);
        // The exact notice is built from the real frame count at 48 kHz, and is empty when the
        // header tells the truth.
        EXPECT_EQ (opened.notice, c.notice ? PlaybackFile::shorterThanClaimedNotice (c.frames, 48000.0) : juce::String());

        // Played in a loop over the frames there are: no silence where the header claims more.
        PlaybackFile::LimitedSource source (std::move (opened));
        source.setLooping (true);
        EXPECT_EQ (source.getTotalLength(), c.frames);
        // Three lengths read in 512-frame blocks, which do not divide 4800, so loop points fall
        // mid-block.
        const auto played = loopedFrames (source, 3 * 4800);
        int following = 0;
        for (size_t i = 0; i < played.size(); ++i)
            following += played[i] == asFloat (ramp[i % (size_t) c.frames]) ? 1 : 0;
        EXPECT_EQ (following, (int) played.size());
        EXPECT_FALSE (source.endedEarly());
    }
    // 4800 frames at 48 kHz is 100 ms.
    EXPECT_TRUE (PlaybackFile::shorterThanClaimedNotice (4800, 48000.0).contains ("100 ms"));
}

// How long a file holds is said with the precision that shows it: an AIFF cut to 1,473 frames
// holds 33.4 ms, not "0.0 s".
TEST (PlaybackFile, ALengthIsSaidWithThePrecisionThatShowsIt)
{
    struct Case { juce::int64 frames; double rate; const char* text; };
    // Under a second, milliseconds to three significant figures; then seconds to one decimal; from
    // a minute, minutes and seconds. The unit is picked after rounding: 47999 frames (999.98 ms)
    // reads "1.0 s", and 2879999 frames reads "1 min 0 s".
    const Case cases[] = {
        { 1473, 44100.0, "33.4 ms" },
        { 1473, 48000.0, "30.7 ms" },
        { 1, 44100.0, "0.0227 ms" },
        { 1, 48000.0, "0.0208 ms" },
        { 4800, 48000.0, "100 ms" },
        { 22050, 44100.0, "500 ms" },
        { 47999, 48000.0, "1.0 s" },
        { 48000, 48000.0, "1.0 s" },
        { 2875200, 48000.0, "59.9 s" },
        { 2879999, 48000.0, "1 min 0 s" },
        { 5525730, 44100.0, "2 min 5 s" },
        { 172800000, 48000.0, "60 min 0 s" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Both notices carry the same duration text, with different words around it.
        EXPECT_EQ (PlaybackFile::shorterThanClaimedNotice (c.frames, c.rate),
                   juce::String ("holds ") + c.text + ", less than its header claims");
        EXPECT_EQ (PlaybackFile::endedEarlyNotice (c.frames, c.rate),
                   juce::String ("cut short while playing: the ") + c.text + " left loop");
    }

    // The files themselves: AIFFs that claim 4,800 frames and hold 1,473.
    const auto ramp = rampSamples (4800);
    for (const auto& [rate, text] : { std::pair (44100.0, "33.4 ms"), std::pair (48000.0, "30.7 ms") })
    {
        SCOPED_TRACE (rate);
        // Dropping (4800 - 1473) * 2 bytes leaves 1473 frames, while the header still claims 4800.
        OpenedFile f (aiffBytes (ramp, (4800 - 1473) * sizeof (short), rate));
        ASSERT_NE (f.opened.reader, nullptr) << f.opened.problem;
        EXPECT_EQ (f.opened.reader->lengthInSamples, 1473);
        EXPECT_EQ (f.opened.notice, juce::String ("holds ") + text + ", less than its header claims");
    }
}

// The file is cut short, or emptied, while it is read: the source loops over what is left
// (nothing: silence, not looping) and says it ended early; deleting the file changes nothing,
// since the open file keeps its frames.
TEST (PlaybackFile, AFileCutShortWhileItPlaysLoopsOverWhatIsLeft)
{
    const auto ramp = rampSamples (48000);
    // cutToFrames is the length the file is cut to; frames is what the source must report
    // afterwards, and ended is whether it reports ending early.
    struct Case { const char* name; juce::int64 cutToFrames; bool remove; juce::int64 frames; bool ended; };
    const Case cases[] = {
        { "cut to 0.25 s", 12000, false, 12000, true },
        { "cut mid-frame", 12000, false, 11999, true },   // one byte short of 12000 frames
        { "emptied", 0, false, 0, true },
        { "deleted", -1, true, 48000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenedFile f (velq::test::wavBytes (1, 1, 48000, 16, ramp.data(), ramp.size() * sizeof (short)));
        ASSERT_NE (f.opened.reader, nullptr);
        PlaybackFile::LimitedSource source (std::move (f.opened));
        source.setLooping (true);
        // The read position moves past 12000 first, so each cut falls behind it and the source
        // must wrap to what remains.
        const auto before = loopedFrames (source, 20480);   // up to frame 20480
        EXPECT_EQ (before[20000], asFloat (ramp[20000]));

        const auto path = f.file.getFile().getFullPathName();
        // The deleted case expects the open reader to keep every frame, so the length stays 48000
        // and nothing ends early.
        if (c.remove)
            ASSERT_TRUE (f.file.getFile().deleteFile());
        else
        {
            // The size counts a 44-byte header plus 2 bytes per frame. The mid-frame case drops
            // one byte more, leaving 11999 whole frames.
            const auto bytes = 44 + (c.frames == c.cutToFrames ? c.cutToFrames * 2 : c.cutToFrames * 2 - 1);
            // POSIX truncate shortens the file in place while the reader still holds it open.
            ASSERT_EQ (::truncate (path.toRawUTF8(), (off_t) bytes), 0);
        }

        const auto after = loopedFrames (source, 2 * 48000);
        EXPECT_EQ (source.endedEarly(), c.ended);
        EXPECT_EQ (source.getTotalLength(), c.frames);
        // An emptied file stops looping, so the source gives silence instead of looping over
        // nothing.
        EXPECT_EQ (source.isLooping(), c.frames > 0);
        int following = 0;
        for (size_t i = 0; i < after.size(); ++i)
        {
            // The expected frame is 20480 + i wrapped at the new length; -1 marks the emptied
            // file, where only zeros are expected.
            const auto frame = c.frames > 0 ? (20480 + (juce::int64) i) % c.frames : -1;
            following += after[i] == (frame >= 0 ? asFloat (ramp[(size_t) frame]) : 0.0f) ? 1 : 0;
        }
        EXPECT_EQ (following, (int) after.size());
    }
    EXPECT_TRUE (PlaybackFile::endedEarlyNotice (0, 48000.0).contains ("nothing"));
    // 24000 frames at 48 kHz is 500 ms; an empty remainder is worded as "nothing".
    EXPECT_TRUE (PlaybackFile::endedEarlyNotice (24000, 48000.0).contains ("500 ms")) << PlaybackFile::endedEarlyNotice (24000, 48000.0);
}
