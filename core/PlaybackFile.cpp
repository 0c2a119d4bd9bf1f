#include "core/PlaybackFile.h"

#include "core/DspCommon.h"
#include "core/FileFailure.h"
#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace PlaybackFile
{
/** A file stream that remembers where the readers seek and, once watching, where a
    read first came up short: the file ended before the frames its reader expects.
    Used by one thread at a time (the opening one, then the read-ahead thread). */
class WatchedFileStream : public juce::InputStream
{
public:
    /** Bytes read in place of the file's own at an offset: header fields a reader would
        misread, set before the reader is made. */
    struct Patch
    {
        juce::int64 offset = 0;
        std::array<juce::uint8, 4> bytes {};
    };

    explicit WatchedFileStream (const juce::File& file, std::vector<Patch> headerPatches = {})
        : in (file), patches (std::move (headerPatches)) {}

    bool openedOk() const { return in.openedOk(); }
    void watch() { watching = true; }
    juce::int64 lastSeekPosition() const { return lastSeek; }

    /** The file offset at which a read came up short since the last call; -1 when none did. */
    juce::int64 takeShortRead()
    {
        const auto at = shortAt;
        shortAt = -1;
        return at;
    }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }

    bool setPosition (juce::int64 position) override
    {
        lastSeek = position;
        return in.setPosition (position);
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto from = in.getPosition();
        const int got = std::max (0, in.read (destBuffer, maxBytesToRead));
        for (const auto& patch : patches)
            for (juce::int64 at = std::max (from, patch.offset); at < std::min (from + got, patch.offset + 4); ++at)
                static_cast<juce::uint8*> (destBuffer)[at - from] = patch.bytes[(size_t) (at - patch.offset)];
        // A read from past the end starts nowhere in the file: the file's end is where it ran out.
        if (watching && got < maxBytesToRead && shortAt < 0)
            shortAt = std::min (from + got, in.getTotalLength());
        return got;
    }

private:
    juce::FileInputStream in;
    const std::vector<Patch> patches;
    bool watching = false;
    juce::int64 lastSeek = 0, shortAt = -1;
};

namespace
{
struct FrameHeader
{
    int version = 0, layer = 0, sampleRate = 0, bytes = 0;
};

// The frame that starts at p (4 bytes), or bytes 0 when none does.
FrameHeader parseHeader (const juce::uint8* p)
{
    FrameHeader h;
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return h;
    const int version = (p[1] >> 3) & 3;   // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = 4 - ((p[1] >> 1) & 3); // 1, 2, 3; 4 is reserved
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return h;

    static constexpr std::array<std::array<int, 15>, 5> kbps { {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG 1, layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG 1, layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG 1, layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG 2 and 2.5, layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };     // MPEG 2 and 2.5, layers II, III
    static constexpr std::array<std::array<int, 3>, 4> rates { { { 11025, 12000, 8000 }, { 0, 0, 0 },
                                                                 { 22050, 24000, 16000 }, { 44100, 48000, 32000 } } };
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const int bitrate = kbps[(size_t) table][(size_t) bitrateIndex] * 1000;
    const int rate = rates[(size_t) version][(size_t) rateIndex];

    h.version = version;
    h.layer = layer;
    h.sampleRate = rate;
    if (layer == 1)
        h.bytes = (12 * bitrate / rate + padding) * 4;
    else
        h.bytes = (layer == 3 && ! mpeg1 ? 72 : 144) * bitrate / rate + padding;
    return h;
}
} // namespace

LimitedSource::LimitedSource (Opened&& opened)
    : reader (*opened.reader),
      source (opened.reader.release(), true),
      stream (opened.stream),
      dataStart (opened.dataStart),
      bytesPerFrame (opened.bytesPerFrame),
      length (reader.lengthInSamples)
{
}

void LimitedSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    source.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void LimitedSource::releaseResources() { source.releaseResources(); }

void LimitedSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (length.load() <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto from = source.getNextReadPosition();
    source.getNextAudioBlock (info);

    // The reader fills what it cannot read with silence: where the file ran out, it is
    // shorter now than when it was opened, and what is still there is played instead.
    const auto shortAt = stream != nullptr && bytesPerFrame > 0 ? stream->takeShortRead() : -1;
    const auto left = shortAt >= 0 ? std::max<juce::int64> (0, (shortAt - dataStart) / bytesPerFrame) : -1;
    if (left >= 0 && left < length.load())
    {
        reader.lengthInSamples = left;
        length.store (left);
        ended.store (true);
        if (left == 0)
        {
            emptyPosition = from;
            info.clearActiveBufferRegion();
            return;
        }
        source.setNextReadPosition (from);
        source.getNextAudioBlock (info);
        stream->takeShortRead();
    }

    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        velq::dsp::limitToFullScale (info.buffer->getWritePointer (c, info.startSample), info.numSamples);
}

void LimitedSource::setNextReadPosition (juce::int64 position)
{
    if (length.load() > 0)
        source.setNextReadPosition (position);
    else
        emptyPosition = position;
}

juce::int64 LimitedSource::getNextReadPosition() const
{
    return length.load() > 0 ? source.getNextReadPosition() : emptyPosition;
}

juce::int64 LimitedSource::getTotalLength() const { return length.load(); }
bool LimitedSource::isLooping() const { return looping.load() && length.load() > 0; }

void LimitedSource::setLooping (bool shouldLoop)
{
    looping.store (shouldLoop);
    source.setLooping (shouldLoop);
}

bool holdsMpegFrames (juce::InputStream& stream)
{
    // An ID3v2 tag: "ID3", version, flags and a size of 4 x 7 bits; a footer adds 10 bytes.
    juce::int64 start = 0;
    juce::uint8 tag[10] {};
    if (stream.read (tag, 10) == 10 && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3')
        start = 10 + ((juce::int64) (tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f))
              + ((tag[5] & 0x10) != 0 ? 10 : 0);

    // The first frame may follow some padding or junk; a run of frames must start within
    // this window, each frame's header where the one before it ends.
    constexpr int window = 65536, framesInARun = 4, largestFrame = 2881;
    std::vector<juce::uint8> bytes ((size_t) (window + framesInARun * largestFrame + 4));
    if (! stream.setPosition (start))
        return false;
    const int got = stream.read (bytes.data(), (int) bytes.size());
    if (got < 4)
        return false;
    const bool wholeFile = stream.isExhausted();

    for (int first = 0; first + 4 <= std::min (got, window + 4); ++first)
    {
        const auto head = parseHeader (bytes.data() + first);
        if (head.bytes <= 0)
            continue;
        int at = first, frames = 0;
        for (; frames < framesInARun; ++frames)
        {
            if (at + 4 > got)
                break;
            const auto h = parseHeader (bytes.data() + at);
            if (h.bytes <= 0 || h.version != head.version || h.layer != head.layer || h.sampleRate != head.sampleRate)
                break;
            at += h.bytes;
        }
        // A short file passes when its frames run up to its end (or to a 128-byte ID3v1 tag).
        const bool reachesEnd = wholeFile && frames >= 2 && (at >= got || (at + 128 == got && bytes[(size_t) at] == 'T'));
        if (frames == framesInARun || reachesEnd)
            return true;
    }
    return false;
}

juce::String propertiesProblem (double sampleRate, juce::int64 numChannels, juce::int64 lengthInSamples)
{
    // A count no header field can hold is what the reader made of a broken one.
    if (numChannels <= 0 || numChannels > maxChannels)
        return "it claims " + (numChannels > 0 && numChannels <= 65535 ? juce::String (numChannels) : juce::String ("an impossible number of"))
             + " channels (at most " + juce::String (maxChannels) + " can be played)";
    if (! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
        return "its sample rate of " + formatTruncated (sampleRate) + " Hz lies outside "
             + juce::String ((int) minSampleRate) + " to " + juce::String ((int) maxSampleRate) + " Hz";
    if (lengthInSamples <= 0)
        return "it holds no samples";
    return {};
}

juce::String shorterThanClaimedNotice (juce::int64 framesHeld, double sampleRate)
{
    return "holds " + formatDuration ((double) framesHeld / sampleRate) + ", less than its header claims";
}

juce::String endedEarlyNotice (juce::int64 framesLeft, double sampleRate)
{
    if (framesLeft <= 0)
        return "cut short while playing: nothing left to play";
    return "cut short while playing: the " + formatDuration ((double) framesLeft / sampleRate) + " left loop";
}

namespace
{
juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == name)
            return formats.getKnownFormat (i);
    return nullptr;
}

// An AIFF writer that did not know the length writes 0xFFFFFFFF for it; the AIFF reader
// takes the FORM size and the frame count as signed 32-bit numbers and finds nothing in
// such a file. The patches limit the FORM size to the file's length and leave the frame
// count to the sound data, whose size the reader takes unsigned and the file's length limits.
std::vector<WatchedFileStream::Patch> aiffSizePatches (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::uint8 head[14] {};
    if (! in.openedOk() || in.read (head, 12) != 12 || std::memcmp (head, "FORM", 4) != 0
        || (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
        return {};

    constexpr juce::uint32 largestSigned = 0x7fffffff;
    const auto bigEndian = [] (juce::uint32 v)
    { return std::array<juce::uint8, 4> { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v }; };
    const auto total = in.getTotalLength();
    std::vector<WatchedFileStream::Patch> patches;
    if (juce::ByteOrder::bigEndianInt (head + 4) > largestSigned)
        patches.push_back ({ 4, bigEndian ((juce::uint32) std::min<juce::int64> (largestSigned, total - 8)) });

    // The frame count lies in the COMM chunk, after its 2-byte channel count.
    constexpr int mostChunksBefore = 1024;
    juce::int64 at = 12;
    for (int chunks = 0; chunks < mostChunksBefore && at + 14 <= total; ++chunks)
    {
        if (! in.setPosition (at) || in.read (head, 14) != 14)
            break;
        if (std::memcmp (head, "COMM", 4) == 0)
        {
            if (juce::ByteOrder::bigEndianInt (head + 10) > largestSigned)
                patches.push_back ({ at + 10, bigEndian (largestSigned) });
            break;
        }
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt (head + 4);
        at += 8 + size + (size & 1);
    }
    return patches;
}

// Opens an uncompressed file again through a watched stream: the frames its header claims
// but the file does not hold are left out, and reading later notices where the file ends.
// Refuses sample sizes the readers do not decode (they would play silence).
void openWatched (juce::AudioFormat& format, const juce::File& file, Opened& result,
                  const std::vector<WatchedFileStream::Patch>& patches)
{
    const auto bits = (int) result.reader->bitsPerSample;
    const bool floating = result.reader->usesFloatingPointData;
    const bool decodable = floating ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! decodable)
    {
        result.reader.reset();
        result.problem = floating ? "its " + juce::String (bits) + "-bit floating-point samples cannot be decoded (32-bit ones can)"
                                  : "its " + juce::String (bits) + "-bit samples cannot be decoded (8, 16, 24 and 32-bit ones can)";
        return;
    }

    auto watched = std::make_unique<WatchedFileStream> (file, patches);
    auto* stream = watched.get();
    std::unique_ptr<juce::AudioFormatReader> reader (watched->openedOk() ? format.createReaderFor (watched.release(), true)
                                                                         : nullptr);
    if (reader == nullptr || reader->numChannels != result.reader->numChannels || reader->bitsPerSample != result.reader->bitsPerSample)
    {
        result.reader.reset();
        result.problem = "it could not be opened again to be played";
        return;
    }

    // The readers seek to a frame's place before reading it: reading frame 0 shows where the frames start.
    const auto bytesPerFrame = (int) (reader->numChannels * reader->bitsPerSample / 8);
    juce::AudioBuffer<float> one ((int) reader->numChannels, 1);
    reader->read (&one, 0, 1, 0, true, true);
    const auto dataStart = stream->lastSeekPosition();
    const auto held = std::max<juce::int64> (0, (stream->getTotalLength() - dataStart) / bytesPerFrame);

    if (held < reader->lengthInSamples)
    {
        reader->lengthInSamples = held;
        result.notice = shorterThanClaimedNotice (held, reader->sampleRate);
    }

    result.problem = propertiesProblem (reader->sampleRate, (juce::int64) reader->numChannels, reader->lengthInSamples);
    if (result.problem.isNotEmpty())
    {
        result.reader.reset();
        result.notice.clear();
        return;
    }

    stream->watch();
    result.reader = std::move (reader);
    result.stream = stream;
    result.dataStart = dataStart;
    result.bytesPerFrame = bytesPerFrame;
}
} // namespace

juce::String unreadableProblem (const juce::File& file)
{
    juce::String reason;
    const auto cause = readFailureOf (file, &reason);
    if (cause == FileFailure::none)
        return {};
    const auto words = failureWords (cause, FileAccess::reading, reason);
    if (cause == FileFailure::missingFile)
        return words;
    return "cannot be read" + (words.isEmpty() ? juce::String() : ": " + words);
}

Opened open (juce::AudioFormatManager& formats, const juce::File& file)
{
    Opened result;
    const juce::String notAudio ("not an audio file that can be played");
    // A file that cannot be read is said to be so, not taken for one of the wrong kind;
    // and a FIFO is never handed to a reader that would block on it.
    if (result.problem = unreadableProblem (file); result.problem.isNotEmpty())
        return result;
    try
    {
        // An AIFF of sizes its reader misreads is read with them put right, as a WAV of such
        // sizes is read.
        juce::AiffAudioFormat aiffFormat;
        auto* aiff = formatNamed (formats, aiffFormat.getFormatName());
        const auto patches = aiff != nullptr && aiff->canHandleFile (file) ? aiffSizePatches (file)
                                                                           : std::vector<WatchedFileStream::Patch>();
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (patches.empty())
            reader.reset (formats.createReaderFor (file));
        else if (auto patched = std::make_unique<WatchedFileStream> (file, patches); patched->openedOk())
            reader.reset (aiff->createReaderFor (patched.release(), true));
        if (reader == nullptr)
        {
            result.problem = notAudio;
            return result;
        }
        result.problem = propertiesProblem (reader->sampleRate, (juce::int64) reader->numChannels, reader->lengthInSamples);
        if (result.problem.isNotEmpty())
            return result;

        // The MP3 reader takes any bytes in which it finds a frame sync, so random data
        // would play as noise: its files must hold real frames.
        if (reader->getFormatName().containsIgnoreCase ("MP3"))
        {
            std::unique_ptr<juce::FileInputStream> in (file.createInputStream());
            if (in == nullptr || ! in->openedOk() || ! holdsMpegFrames (*in))
            {
                result.problem = notAudio + " (no MPEG audio frames)";
                return result;
            }
        }
        result.reader = std::move (reader);

        // Formats whose frames lie in the file as they are (WAV, AIFF) can be mapped.
        auto* format = formatNamed (formats, result.reader->getFormatName());
        if (format != nullptr
            && (! patches.empty() || std::unique_ptr<juce::MemoryMappedAudioFormatReader> (format->createMemoryMappedReader (file)) != nullptr))
            openWatched (*format, file, result, patches);
    }
    catch (const std::exception& e)
    {
        result.reader.reset();
        result.notice.clear();
        result.stream = nullptr;
        result.problem = "it could not be opened (" + juce::String (e.what()) + ")";
    }
    return result;
}
} // namespace PlaybackFile
