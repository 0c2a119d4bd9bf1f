#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velq::test
{
/** The bytes of a WAV file written by hand, so that its header can claim what no
    writer would: format 1 (integer PCM) or 3 (float), any channel count and rate, a
    data chunk of claimedSize bytes (when given) of which only size follow. */
inline juce::MemoryBlock wavBytes (int formatTag, juce::uint32 channels, juce::uint32 sampleRate, int bits,
                                   const void* data, size_t size, juce::int64 claimedSize = -1)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = std::max (1u, channels * (juce::uint32) bits / 8);
    const auto claimed = claimedSize >= 0 ? claimedSize : (juce::int64) size;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + claimed));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) (juce::uint32) claimed);
    if (size > 0)
        out.write (data, size);
    return out.getMemoryBlock();
}

/** An RF64 WAV of 16-bit mono samples at 48 kHz whose ds64 chunk claims a data size of
    claimedDataBytes, followed by the samples there are. */
inline juce::MemoryBlock rf64Bytes (const std::vector<short>& samples, juce::int64 claimedDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    out.writeInt64 (claimedDataBytes + 36 + 36);   // RIFF size
    out.writeInt64 (claimedDataBytes);             // data size
    out.writeInt64 (claimedDataBytes / 2);         // sample count
    out.writeInt (0);                              // table length
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (-1);
    out.write (samples.data(), samples.size() * sizeof (short));
    return out.getMemoryBlock();
}

/** A mono 32-bit float WAV of the samples at 48 kHz. */
inline juce::MemoryBlock floatWavBytes (const std::vector<float>& samples)
{
    return wavBytes (3, 1, 48000, 32, samples.data(), samples.size() * sizeof (float));
}

/** One MPEG-1 layer III frame of 417 bytes (128 kbit/s, 44.1 kHz, no padding): a valid
    header and a silent body. */
inline void appendMpegFrame (juce::MemoryOutputStream& out)
{
    const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x64 };
    out.write (header, 4);
    out.writeRepeatedByte (0, 417 - 4);
}

/** Random bytes, the same for the same seed. */
inline juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
} // namespace velq::test
