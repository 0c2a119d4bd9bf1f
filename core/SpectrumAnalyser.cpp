#include "core/SpectrumAnalyser.h"

#include "core/DspCommon.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float emptyDb = -120.0f;

// log2 for positive normal floats, to about 1e-7 (3e-6 dB): std::log10 on 8193 bins per
// push was a large part of the engine's callback. Written so that it vectorises.
inline float fastLog2 (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    // Split x = 2^e m with m in [2/3, 4/3), without branches.
    const std::int32_t e = (bits - 0x3f2aaaab) & (std::int32_t) 0xff800000;
    const std::int32_t mantissaBits = bits - e;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;   // ln m = 2 atanh t, |t| < 0.2
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    return (float) (e >> 23) + ln * 1.44269504f;
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser (int requestedSize)
    : fftSize (velq::dsp::nextPowerOfTwo (std::max (2, requestedSize))),
      ring (1, fftSize),
      window ((size_t) fftSize),
      fft (std::make_unique<juce::dsp::FFT> (velq::dsp::orderOf (fftSize))),
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      levels ((size_t) (fftSize / 2 + 1), 0.0f)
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
        serial[b].store (0);
    }
}

float SpectrumAnalyser::broadbandDb (const std::vector<float>& spectrumDb) noexcept
{
    // Each bin's power is its share of the mean square (the window's power is made up for).
    double power = 0.0;
    for (const float db : spectrumDb)
        if (std::isfinite (db))
            power += std::pow (10.0, db / 10.0);
    return (float) (10.0 * std::log10 (power + 1.0e-20));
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
    const int firstPart = std::min (m, fftSize - writePos);
    std::copy (src, src + firstPart, r + writePos);
    std::copy (src + firstPart, src + m, r);
    writePos = (writePos + m) % fftSize;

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

    // 20 log10 (max (1e-10, |X| scale)) = 10 log10 (2) log2 (max (1e-20, |X|^2 scale^2)).
    const float scale = windowGain / ((float) fftSize * 0.5f);
    const float scaleSquared = scale * scale;
    float* db = levels.data();
    const float* x = fftBuffer.data();
    const int bins = fftSize / 2 + 1;
    for (int k = 0; k < bins; ++k)
    {
        const float power = (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) * scaleSquared;
        db[k] = 3.01029996f * fastLog2 (std::max (1.0e-20f, power));
    }

    auto* out = spectra[target].get();
    for (int k = 0; k < bins; ++k)
        out[k].store (db[k], std::memory_order_relaxed);
    serial[target].store (nextSerial++, std::memory_order_relaxed);
    if (nextSerial == 0)
        nextSerial = 1;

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
    return copyPublished (out, nullptr);
}

bool SpectrumAnalyser::getNewSpectrum (std::vector<float>& out, juce::uint32& lastSeen) const
{
    return copyPublished (out, &lastSeen);
}

bool SpectrumAnalyser::copyPublished (std::vector<float>& out, juce::uint32* lastSeen) const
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

        const auto number = serial[which].load (std::memory_order_relaxed);
        if (lastSeen != nullptr && number == *lastSeen)
        {
            // Only a clean read of the buffer proves that nothing newer is in it.
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence[which].load (std::memory_order_relaxed) == s1)
                return false;
            continue;
        }

        out.resize ((size_t) bins);
        const auto* src = spectra[which].get();
        for (int k = 0; k < bins; ++k)
            out[(size_t) k] = src[k].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence[which].load (std::memory_order_relaxed) == s1)
        {
            if (lastSeen != nullptr)
                *lastSeen = number;
            return true;
        }
    }
    return false;
}
