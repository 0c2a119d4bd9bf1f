#include "panels/setup/SoundLevelWeighting.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Corner frequencies of the weighting functions (IEC 61672-1, Annex E).
constexpr double f1 = 20.598997;
constexpr double f2 = 107.65265;
constexpr double f3 = 737.86223;
constexpr double f4 = 12194.217;

// |H| of the analogue weightings before normalisation.
double analogueGainA (double f) noexcept
{
    const double f2sq = f * f;
    return (f4 * f4 * f2sq * f2sq)
           / ((f2sq + f1 * f1) * std::sqrt (f2sq + f2 * f2) * std::sqrt (f2sq + f3 * f3) * (f2sq + f4 * f4));
}

double analogueGainC (double f) noexcept
{
    const double f2sq = f * f;
    return (f4 * f4 * f2sq) / ((f2sq + f1 * f1) * (f2sq + f4 * f4));
}

// Pre-warped angular frequency of a low corner for the bilinear transform. The angle stays below
// pi/2, where tan turns negative and the pole would leave the unit circle.
double prewarped (double f, double fs) noexcept
{
    return 2.0 * fs * std::tan (std::min (pi * f / fs, 0.49 * pi));
}

// s^2 / ((s + wa)(s + wb)) by the bilinear transform: a double zero at 0 Hz.
void addHighPassPair (WeightingCascade& c, double fa, double fb, double fs) noexcept
{
    const double K = 2.0 * fs;
    const double wa = prewarped (fa, fs), wb = prewarped (fb, fs);
    addBiquadSection (c, K * K, -2.0 * K * K, K * K,
                      (K + wa) * (K + wb), (wa - K) * (K + wb) + (K + wa) * (wb - K), (wa - K) * (wb - K));
}

// w4^2 / (s + w4)^2: the poles matched (z = exp (-w4 / fs)), the numerator chosen so that the
// section's power response equals the analogue one at 0 Hz, at Nyquist and at 0.3 fs. A section's
// power response is linear in its numerator's "power coefficients" B0, B1, B2 (the form
// |B|^2 = B0 phi0 + B1 phi1 + B2 phi2 with phi1 = sin^2 (w/2), phi0 = 1 - phi1, phi2 = 4 phi0 phi1),
// so three matched points fix them; the numerator is then factored back out of them.
void addHighDoublePole (WeightingCascade& c, double fs) noexcept
{
    const double p = std::exp (-2.0 * pi * f4 / fs);
    const double a0 = 1.0, a1 = -2.0 * p, a2 = p * p;
    const auto target = [] (double f) { const double r = 1.0 / (1.0 + (f / f4) * (f / f4)); return r * r; };

    const double A0 = (a0 + a1 + a2) * (a0 + a1 + a2);
    const double A1 = (a0 - a1 + a2) * (a0 - a1 + a2);
    const double A2 = -4.0 * a0 * a2;

    const double fm = 0.3 * fs;
    const double phi1 = std::pow (std::sin (pi * fm / fs), 2.0);
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    const double B0 = A0 * target (0.0);
    const double B1 = A1 * target (0.5 * fs);
    const double B2 = (target (fm) * (A0 * phi0 + A1 * phi1 + A2 * phi2) - B0 * phi0 - B1 * phi1) / phi2;

    const double W = 0.5 * (std::sqrt (B0) + std::sqrt (B1));
    if (W * W + B2 >= 0.0 && std::isfinite (B2))
    {
        const double b0 = 0.5 * (W + std::sqrt (W * W + B2));
        const double b1 = 0.5 * (std::sqrt (B0) - std::sqrt (B1));
        const double b2 = b0 > 0.0 ? -B2 / (4.0 * b0) : 0.0;
        addBiquadSection (c, b0, b1, b2, a0, a1, a2);
    }
    else
    {
        // No real numerator meets all three points: the plain matched-z section, unity at 0 Hz.
        addBiquadSection (c, (1.0 - p) * (1.0 - p), 0.0, 0.0, a0, a1, a2);
    }
}
} // namespace

//==============================================================================
double WeightingCascade::magnitudeAt (double frequencyHz, double sampleRate) const noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h (1.0, 0.0);
    for (int s = 0; s < numSections; ++s)
    {
        const auto& q = sections[(size_t) s];
        h *= ((double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z2) / (1.0 + (double) q.a1 * z1 + (double) q.a2 * z2);
    }
    return std::abs (h);
}

void addBiquadSection (WeightingCascade& cascade, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    if (cascade.numSections >= WeightingCascade::maxSections || std::abs (a0) < 1e-30)
        return;
    auto& s = cascade.sections[(size_t) cascade.numSections++];
    s.b0 = (float) (b0 / a0);
    s.b1 = (float) (b1 / a0);
    s.b2 = (float) (b2 / a0);
    s.a1 = (float) (a1 / a0);
    s.a2 = (float) (a2 / a0);
}

void designWeightingFilter (WeightingCascade& cascade, int type, double sampleRate) noexcept
{
    cascade.type = type;
    cascade.numSections = 0;
    for (auto& s : cascade.sections)
        s = Biquad();
    if (type == 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    addHighPassPair (cascade, f1, f1, sampleRate);
    if (type == 1)
        addHighPassPair (cascade, f2, f3, sampleRate);
    addHighDoublePole (cascade, sampleRate);

    // 0 dB at 1 kHz; at rates too low to carry 1 kHz, the analogue value at 0.4 fs.
    const double reference = std::min (1000.0, 0.4 * sampleRate);
    const double g = cascade.magnitudeAt (reference, sampleRate);
    if (g > 1e-12)
    {
        const double gain = std::pow (10.0, analogueWeightingDb (type, reference) / 20.0) / g;
        auto& first = cascade.sections[0];
        first.b0 = (float) (first.b0 * gain);
        first.b1 = (float) (first.b1 * gain);
        first.b2 = (float) (first.b2 * gain);
    }
}

double analogueWeightingDb (int type, double frequencyHz) noexcept
{
    if (type == 0)
        return 0.0;
    const auto gain = type == 1 ? analogueGainA : analogueGainC;
    if (! (frequencyHz > 0.0))
        return -1000.0;
    return 20.0 * std::log10 (gain (frequencyHz) / gain (1000.0));
}

//==============================================================================
WeightedLevelMeter::WeightedLevelMeter()
    : ring (std::make_unique<std::atomic<float>[]> ((size_t) ringSize))
{
    for (int i = 0; i < ringSize; ++i)
        ring[(size_t) i].store (0.0f, std::memory_order_relaxed);
}

void WeightedLevelMeter::prepare (double sampleRate) noexcept
{
    designWeightingFilter (cascades[0], 0, sampleRate);
    designWeightingFilter (cascades[1], 1, sampleRate);
    designWeightingFilter (cascades[2], 2, sampleRate);
}

void WeightedLevelMeter::process (const float* samples, int n, int weighting) noexcept
{
    if (samples == nullptr || n <= 0)
        return;
    auto& cascade = cascades[(size_t) limitIndex (weighting)];

    // Filtered in small pieces on the stack, then published sample by sample.
    int w = writeIndex.load (std::memory_order_relaxed);
    double energy = 0.0;
    float piece[256];
    for (int offset = 0; offset < n; offset += (int) std::size (piece))
    {
        const int k = std::min ((int) std::size (piece), n - offset);
        std::copy (samples + offset, samples + offset + k, piece);
        cascade.process (piece, k);
        for (int i = 0; i < k; ++i)
        {
            // A broken sample (NaN, infinity) counts as silence and must not stay in the filter.
            const float y = std::isfinite (piece[i]) ? piece[i] : 0.0f;
            ring[(size_t) w].store (y, std::memory_order_relaxed);
            energy += (double) y * (double) y;
            w = (w + 1) & (ringSize - 1);
        }
        if (! std::isfinite (piece[k - 1]))
            for (auto& section : cascade.sections)
                section.resetState();
    }
    writeIndex.store (w, std::memory_order_release);
    // One writer: a plain add published as a whole; the count follows the energy, so a
    // reader between the two sees at most one block's energy early.
    energyTotal.store (energyTotal.load (std::memory_order_relaxed) + energy, std::memory_order_release);
    sampleTotal.store (sampleTotal.load (std::memory_order_relaxed) + n, std::memory_order_release);
}

WeightedLevelMeter::Totals WeightedLevelMeter::totals() const noexcept
{
    Totals t;
    t.samples = sampleTotal.load (std::memory_order_acquire);
    t.energy = energyTotal.load (std::memory_order_acquire);
    return t;
}

float WeightedLevelMeter::readLevelDb (double sampleRate) const noexcept
{
    const int n = std::clamp ((int) (sampleRate * 0.05), 1, ringSize);
    const int end = writeIndex.load (std::memory_order_acquire);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = ring[(size_t) ((end - n + i) & (ringSize - 1))].load (std::memory_order_relaxed);
        sum += x * x;
    }
    return 20.0f * std::log10 (std::sqrt (sum / (float) n) + 1e-10f);
}
