#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace velq::test
{
/** The bytes of a WAV file written by hand, so that its header can claim what no
    writer would: format 1 (integer PCM) or 3 (float), any channel count and rate. */
inline juce::MemoryBlock wavBytes (int formatTag, juce::uint32 channels, juce::uint32 sampleRate, int bits,
                                   const void* data, size_t size)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = channels * (juce::uint32) bits / 8;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + size));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) size);
    if (size > 0)
        out.write (data, size);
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
