#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** Single-channel FFT magnitude analyser: Hann-windowed spectrum of the newest N
    samples, in dB per bin (N / 2 + 1 values), -120 dB when nothing was measured.

    One thread pushes at a time (the audio thread; the engine's callback and the
    panels' callbacks take turns on it) and only stores the samples. The spectrum is
    computed when it is read, at the rate the readers ask for it and not at all while
    nobody reads. Any other thread reads and may reset: pushing never waits, and a
    reader never gets a spectrum of samples that were overwritten while it copied them. */
class SpectrumAnalyser
{
public:
    /** Size rounded up to a power of two. */
    explicit SpectrumAnalyser (int requestedSize);

    int getFftSize() const noexcept { return fftSize; }

    /** Adds samples (only the newest N of a long block count). Once N samples were seen
        since the last reset, every push makes a new spectrum available. Allocates nothing. */
    void pushSamples (const float* samples, int count) noexcept;

    /** Copies the spectrum of the newest N samples (N / 2 + 1 dB values); false, leaving
        the vector alone, while fewer than N samples were pushed since the last reset. */
    bool getLatest (std::vector<float>& out) const;

    /** Like getLatest, but only when a push came after the spectrum numbered lastSeen
        (0 before the first): copies it, sets lastSeen to its number and returns true; otherwise
        returns false with lastSeen unchanged. For readers that must not take one spectrum twice. */
    bool getNewSpectrum (std::vector<float>& out, juce::uint32& lastSeen) const;

    /** The RMS level (dB) of the signal behind a published spectrum: its bin powers summed. */
    static float broadbandDb (const std::vector<float>& spectrumDb) noexcept;

    /** Band levels in dB of a published spectrum, in place: bin i (of n, bin 0 left alone)
        becomes the power summed over widthOctaves around it, bin k counting over [k - 0.5,
        k + 0.5] and the band's edges taking their share of a bin. A tone reads its level
        wherever its main lobe (two bins either side) lies inside the band, and pink noise
        reads the same level in every band. widthOctaves <= 0 sums the bin and its two
        neighbours (the Hann window's main lobe about a tone's nearest bin, within 0.1 dB of
        the tone), so an unsmoothed spectrum reads a tone's level too. prefix is working
        memory, kept from call to call. */
    static void toBandLevels (std::vector<float>& spectrumDb, float widthOctaves, std::vector<double>& prefix);

    /** Forgets every sample pushed so far; safe while pushes run. */
    void reset() noexcept;

private:
    bool copySpectrum (std::vector<float>& out, juce::uint32* lastSeen) const;

    const int fftSize;
    const uint64_t ringMask;   // the ring holds 2N samples, so a reader's N are safe for N more
    std::unique_ptr<std::atomic<float>[]> ring;

    // Pushing thread: samples ever written, and where the current reset generation began.
    uint64_t cursor = 0, generationStart = 0;
    uint32_t generation = 0;

    // Published by the pusher: its generation, whether N samples of it were seen, and the
    // cursor after the push. 'announced' is the cursor a push in progress will reach.
    std::atomic<uint64_t> progress { 0 };
    std::atomic<uint64_t> announced { 0 };
    std::atomic<uint32_t> resets { 0 };

    // Reader side: the transform and the last spectrum, kept for readers of the same push.
    mutable std::mutex readLock;
    std::vector<float> window;
    float windowGain = 1.0f;
    mutable std::unique_ptr<juce::dsp::FFT> fft;
    mutable std::vector<float> fftBuffer;
    mutable std::vector<float> levels;
    mutable uint64_t levelsOf = 0;   // progress word the levels were computed for; 0 none

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
