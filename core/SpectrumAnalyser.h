#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** Single-channel FFT magnitude analyser: Hann-windowed spectrum of the newest N
    samples, in dB per bin (N / 2 + 1 values), -120 dB when nothing was measured.

    One thread pushes at a time (the audio thread; the engine's callback and the
    panels' callbacks take turns on it). Any other thread reads the latest spectrum
    and may reset: publication and reset are lock-free, and a reader never gets a
    spectrum that was half rewritten while it copied. */
class SpectrumAnalyser
{
public:
    /** Size rounded up to a power of two. */
    explicit SpectrumAnalyser (int requestedSize);

    int getFftSize() const noexcept { return fftSize; }

    /** Adds samples (only the newest N of a long block count); once N samples were seen
        since the last reset, computes and publishes a new spectrum. Allocates nothing. */
    void pushSamples (const float* samples, int count) noexcept;

    /** Copies the spectrum published last (N / 2 + 1 dB values); false, leaving the vector
        alone, while nothing was published since the last reset. */
    bool getLatest (std::vector<float>& out) const;

    /** Like getLatest, but only when a spectrum was published after the one numbered lastSeen
        (0 before the first): copies it, sets lastSeen to its number and returns true; otherwise
        returns false with lastSeen unchanged. For readers that must not take one spectrum twice. */
    bool getNewSpectrum (std::vector<float>& out, juce::uint32& lastSeen) const;

    /** The RMS level (dB) of the signal behind a published spectrum: its bin powers summed. */
    static float broadbandDb (const std::vector<float>& spectrumDb) noexcept;

    /** Forgets every sample and published spectrum; the pushing thread clears its ring at
        its next push, so this is safe while pushes run. */
    void reset() noexcept;

private:
    void applyPendingReset (juce::uint32 generation) noexcept;
    bool copyPublished (std::vector<float>& out, juce::uint32* lastSeen) const;

    const int fftSize;
    juce::AudioBuffer<float> ring;
    bool ringClear = true;
    int writePos = 0;
    int filled = 0;
    std::vector<float> window;
    float windowGain = 1.0f;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftBuffer;
    std::vector<float> levels;   // dB of the spectrum being published

    // Double buffer: the writer fills the buffer not published last. Each buffer has a
    // sequence count, odd while it is written, so that a reader can tell a clean copy.
    std::unique_ptr<std::atomic<float>[]> spectra[2];
    std::atomic<juce::uint32> sequence[2];
    std::atomic<juce::uint32> serial[2];   // publication number of each buffer's spectrum, from 1
    juce::uint32 nextSerial = 1;           // pushing thread only
    std::atomic<int> published { 0 };

    // Reset generation in the upper bits, "ready" in bit 0: a publication only sets
    // ready when no reset came in between.
    std::atomic<juce::uint32> state { 0 };
    juce::uint32 ringGeneration = 0;   // pushing thread only

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
