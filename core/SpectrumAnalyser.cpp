#include "core/SpectrumAnalyser.h"

#include <cmath>

namespace
{
constexpr float emptyDb = -120.0f;

int orderFor (int size)
{
    int order = 0;
    while ((1 << order) < size)
        ++order;
    return order;
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser (int requestedSize)
    : fftSize (1 << orderFor (std::max (2, requestedSize))),
      ring (1, fftSize),
      window ((size_t) fftSize),
      fft (std::make_unique<juce::dsp::FFT> (orderFor (fftSize))),
      fftBuffer ((size_t) (2 * fftSize), 0.0f)
{
    ring.clear();

    double sumSquares = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1))) / 2.0);
        sumSquares += (double) window[(size_t) i] * window[(size_t) i];
    }
    windowGain = (float) (1.0 / std::sqrt (2.0 * sumSquares / fftSize));

    const int bins = fftSize / 2 + 1;
    for (int b = 0; b < 2; ++b)
    {
        spectra[b].reset (new std::atomic<float>[(size_t) bins]);
        for (int k = 0; k < bins; ++k)
            spectra[b][(size_t) k].store (emptyDb, std::memory_order_relaxed);
        sequence[b].store (0);
    }
}

void SpectrumAnalyser::reset() noexcept
{
    auto s = state.load();
    while (! state.compare_exchange_weak (s, ((s >> 1) + 1) << 1))
    {
    }
}

void SpectrumAnalyser::applyPendingReset (juce::uint32 generation) noexcept
{
    if (! ringClear)
        ring.clear();
    ringClear = true;
    writePos = 0;
    filled = 0;
    ringGeneration = generation;
}

void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    const auto start = state.load();
    if ((start >> 1) != ringGeneration)
        applyPendingReset (start >> 1);

    if (samples == nullptr || count <= 0)
        return;

    ringClear = false;
    const int m = std::min (fftSize, count);
    const float* src = samples + (count - m);
    float* r = ring.getWritePointer (0);
    for (int i = 0; i < m; ++i)
    {
        r[writePos] = src[i];
        writePos = (writePos + 1) % fftSize;
    }

    filled = std::min (fftSize, filled + m);
    if (filled < fftSize)
        return;

    // Oldest sample first.
    const int tail = fftSize - writePos;
    for (int j = 0; j < tail; ++j)
        fftBuffer[(size_t) j] = r[writePos + j] * window[(size_t) j];
    for (int j = tail; j < fftSize; ++j)
        fftBuffer[(size_t) j] = r[j - tail] * window[(size_t) j];
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    fft->performRealOnlyForwardTransform (fftBuffer.data(), true);

    const int target = 1 - published.load (std::memory_order_relaxed);
    auto& seq = sequence[target];
    const auto s0 = seq.load (std::memory_order_relaxed);
    seq.store (s0 + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    const float scale = windowGain / ((float) fftSize * 0.5f);
    const float floorSquared = 1.0e-20f / (scale * scale);
    auto* out = spectra[target].get();
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
        const float power = std::max (floorSquared, re * re + im * im);
        out[k].store (10.0f * std::log10 (power * scale * scale), std::memory_order_relaxed);
    }

    seq.store (s0 + 2, std::memory_order_release);
    published.store (target, std::memory_order_release);

    // Ready, unless a reset arrived while this spectrum was computed.
    auto expected = start;
    while ((expected >> 1) == (start >> 1) && ! state.compare_exchange_weak (expected, expected | 1u))
    {
    }
}

bool SpectrumAnalyser::getLatest (std::vector<float>& out) const
{
    const int bins = fftSize / 2 + 1;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        if ((state.load() & 1u) == 0)
            return false;

        const int which = published.load (std::memory_order_acquire);
        const auto s1 = sequence[which].load (std::memory_order_acquire);
        if ((s1 & 1u) != 0)
            continue;

        out.resize ((size_t) bins);
        const auto* src = spectra[which].get();
        for (int k = 0; k < bins; ++k)
            out[(size_t) k] = src[k].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence[which].load (std::memory_order_relaxed) == s1)
            return true;
    }
    return false;
}
