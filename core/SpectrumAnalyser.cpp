#include "core/SpectrumAnalyser.h"

#include "core/DspCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float emptyDb = -120.0f;

} // namespace

namespace
{
// The progress word: generation (22 bits) | full (1 bit) | cursor (41 bits, wrapping).
constexpr int cursorBits = 41;
constexpr uint64_t cursorMask = (uint64_t { 1 } << cursorBits) - 1;
constexpr uint64_t fullBit = uint64_t { 1 } << cursorBits;
constexpr uint32_t generationMask = (1u << 22) - 1;

uint64_t packProgress (uint32_t generation, bool full, uint64_t cursor) noexcept
{
    return ((uint64_t) (generation & generationMask) << (cursorBits + 1)) | (full ? fullBit : 0) | (cursor & cursorMask);
}
uint32_t generationOf (uint64_t p) noexcept { return (uint32_t) (p >> (cursorBits + 1)); }
} // namespace

SpectrumAnalyser::SpectrumAnalyser (int requestedSize)
    : fftSize (velq::dsp::nextPowerOfTwo (std::max (2, requestedSize))),
      ringMask ((uint64_t) (2 * fftSize) - 1),
      ring (new std::atomic<float>[(size_t) (2 * fftSize)]),
      window ((size_t) fftSize),
      fft (std::make_unique<juce::dsp::FFT> (velq::dsp::orderOf (fftSize))),
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      levels ((size_t) (fftSize / 2 + 1), emptyDb)
{
    for (int i = 0; i < 2 * fftSize; ++i)
        ring[(size_t) i].store (0.0f, std::memory_order_relaxed);

    double sumSquares = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1))) / 2.0);
        sumSquares += (double) window[(size_t) i] * window[(size_t) i];
    }
    windowGain = (float) (1.0 / std::sqrt (2.0 * sumSquares / fftSize));
}

float SpectrumAnalyser::broadbandDb (const std::vector<float>& spectrumDb) noexcept
{
    // Each bin's power is its share of the mean square (the window's power is made up for).
    double power = 0.0;
    for (const float db : spectrumDb)
        if (std::isfinite (db))
            power += velq::dsp::fastExp2 (db * 0.332192809f);   // 10^(dB / 10), far cheaper than pow
    return (float) (10.0 * std::log10 (power + 1.0e-20));
}

void SpectrumAnalyser::toBandLevels (std::vector<float>& spectrumDb, float widthOctaves, std::vector<double>& prefix)
{
    const int n = (int) spectrumDb.size();
    if (n < 2)
        return;

    // Each bin's power is its share of the mean square: sums over bins are band powers.
    prefix.resize ((size_t) n + 1);
    prefix[0] = 0.0;
    for (int k = 0; k < n; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + velq::dsp::fastExp2 (spectrumDb[(size_t) k] * 0.332192809f);
    const auto binPower = [&prefix] (int k) { return prefix[(size_t) k + 1] - prefix[(size_t) k]; };

    // Power below position x (in bins), bin k spread evenly over [k - 0.5, k + 0.5].
    const auto below = [&] (double x)
    {
        const double edge = std::clamp (x + 0.5, 0.0, (double) n);
        const int k = std::min ((int) edge, n - 1);
        return prefix[(size_t) k] + (edge - k) * binPower (k);
    };
    const auto toDb = [] (double power) { return 3.01029996f * velq::dsp::fastLog2 ((float) std::max (1.0e-20, power)); };

    if (! (widthOctaves > 0.0f))
    {
        for (int i = 1; i < n; ++i)
            spectrumDb[(size_t) i] = toDb (prefix[(size_t) std::min (n, i + 2)] - prefix[(size_t) i - 1]);
        return;
    }

    const double down = std::pow (2.0, -widthOctaves / 2.0), up = std::pow (2.0, widthOctaves / 2.0);
    for (int i = 1; i < n; ++i)
        spectrumDb[(size_t) i] = toDb (below (up * i) - below (down * i));
}

void SpectrumAnalyser::reset() noexcept
{
    resets.fetch_add (1);
}

void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    const uint32_t wanted = resets.load (std::memory_order_acquire) & generationMask;
    if (wanted != generation)
    {
        generation = wanted;
        generationStart = cursor;
        progress.store (packProgress (generation, false, cursor), std::memory_order_release);
    }

    if (samples == nullptr || count <= 0)
        return;

    const int m = std::min (fftSize, count);
    const float* src = samples + (count - m);

    // Announced before the samples are written: a reader that sees any of them sees this.
    announced.store ((cursor + (uint64_t) m) & cursorMask, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < m; ++i)
        ring[(size_t) ((cursor + (uint64_t) i) & ringMask)].store (src[i], std::memory_order_relaxed);
    cursor += (uint64_t) m;

    progress.store (packProgress (generation, cursor - generationStart >= (uint64_t) fftSize, cursor),
                    std::memory_order_release);
}

bool SpectrumAnalyser::getLatest (std::vector<float>& out) const
{
    return copySpectrum (out, nullptr);
}

bool SpectrumAnalyser::getNewSpectrum (std::vector<float>& out, juce::uint32& lastSeen) const
{
    return copySpectrum (out, &lastSeen);
}

bool SpectrumAnalyser::copySpectrum (std::vector<float>& out, juce::uint32* lastSeen) const
{
    const std::lock_guard<std::mutex> guard (readLock);
    const int bins = fftSize / 2 + 1;

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const uint64_t p = progress.load (std::memory_order_acquire);
        if ((p & fullBit) == 0 || generationOf (p) != (resets.load() & generationMask))
            return false;

        // The cursor numbers the spectrum: it changes with every push (0 is never full).
        const uint64_t end = p & cursorMask;
        const auto number = (juce::uint32) (end == 0 ? 1 : end);
        if (lastSeen != nullptr && number == *lastSeen)
            return false;

        if (p != levelsOf)
        {
            // Oldest sample first: the ring's N samples from the first on, in at most two runs
            // (the ring holds 2N), so the loops need no wrapping of their own.
            const uint64_t first = end - (uint64_t) fftSize;
            const auto n = (size_t) fftSize, start = (size_t) (first & ringMask);
            const auto run = std::min (n, 2 * n - start);
            float* buffer = fftBuffer.data();
            const std::atomic<float>* samples = ring.get();
            for (size_t j = 0; j < run; ++j)
                buffer[j] = samples[start + j].load (std::memory_order_relaxed);
            for (size_t j = run; j < n; ++j)
                buffer[j] = samples[j - run].load (std::memory_order_relaxed);

            // A push that got past the N samples after them wrote over some of them: try again.
            std::atomic_thread_fence (std::memory_order_acquire);
            if (((announced.load (std::memory_order_relaxed) - end) & cursorMask) > (uint64_t) fftSize)
                continue;

            juce::FloatVectorOperations::multiply (buffer, window.data(), fftSize);
            std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
            fft->performRealOnlyForwardTransform (buffer, true);

            // 20 log10 (max (1e-10, |X| scale)) = 10 log10 (2) log2 (max (1e-20, |X|^2 scale^2)).
            // The two buffers never overlap: said, so that the loop is vectorised.
            const float scale = windowGain / ((float) fftSize * 0.5f);
            const float scaleSquared = scale * scale;
            float* __restrict db = levels.data();
            const float* __restrict x = fftBuffer.data();
            for (int k = 0; k < bins; ++k)
            {
                const float power = (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) * scaleSquared;
                db[k] = 3.01029996f * velq::dsp::fastLog2 (std::max (1.0e-20f, power));
            }
            levelsOf = p;
        }

        out.assign (levels.begin(), levels.end());
        if (lastSeen != nullptr)
            *lastSeen = number;
        return true;
    }
    return false;
}
