/*
 * Builds one channel's crossover at one sample rate: high-pass and low-pass cascades of biquads
 * plus one peaking section per parametric band. process runs the sections in place in that order,
 * each keeping its own double state between blocks, and continueFrom carries band states over from
 * a chain it replaces. magnitudeDb multiplies each section's power gain, taken from the same
 * coefficients that process uses.
 */
#include "core/CrossoverChain.h"

#include <algorithm>
#include <array>
#include <cmath>

CrossoverChain::CrossoverChain (const CrossoverSettings& s, double fs)
    : sampleRate (fs)
{
    // Returns how many sections the side uses: 0 when the corner is 0 or less, so process and
    // magnitudeDb skip that side; otherwise OutputFilters::sectionCount of the slope, each section
    // with its own Q from sectionQ.
    const auto designCascade = [fs] (auto& sections, float hz, int slope, CrossoverFilterType type, bool highPassSide)
    {
        if (hz <= 0.0f)
            return 0;
        const int n = OutputFilters::sectionCount (slope);
        for (int i = 0; i < n; ++i)
            OutputFilters::designHighLowPass (sections[(size_t) i].design, hz, OutputFilters::sectionQ (type, i, n), fs, highPassSide);
        return n;
    };
    numHighPass = designCascade (highPass, s.hpfHz, s.hpfSlope, s.hpfType, true);
    numLowPass = designCascade (lowPass, s.lpfHz, s.lpfSlope, s.lpfType, false);

    bands.resize (s.bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        OutputFilters::designPeaking (bands[i].design, s.bands[i].freqHz, s.bands[i].gainDb, std::max (0.05f, s.bands[i].q), fs);
}

void CrossoverChain::Section::process (float* samples, int numSamples) noexcept
{
    const double b0 = design.b0, b1 = design.b1, b2 = design.b2, a1 = design.a1, a2 = design.a2;
    // The state is copied into locals for the loop and written back afterwards, so the next block
    // continues from this block's last two inputs and outputs.
    double sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        // a0 is taken as 1, so the design's a1 and a2 are already divided by it.
        const double y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
        sx2 = sx1; sx1 = x; sy2 = sy1; sy1 = y;
        samples[i] = (float) y;
    }
    x1 = sx1; x2 = sx2; y1 = sy1; y2 = sy2;
}

void CrossoverChain::process (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numHighPass; ++i)
        highPass[(size_t) i].process (samples, numSamples);
    for (int i = 0; i < numLowPass; ++i)
        lowPass[(size_t) i].process (samples, numSamples);
    for (auto& b : bands)
        if (! b.design.isIdentity())
            b.process (samples, numSamples);
}

void CrossoverChain::continueFrom (const CrossoverChain& previous) noexcept
{
    // Bands are matched by index only; bands beyond the shorter list, and both cascades, keep the
    // rest state they were built with.
    const auto n = std::min (bands.size(), previous.bands.size());
    for (size_t i = 0; i < n; ++i)
    {
        const auto& p = previous.bands[i];
        auto& b = bands[i];
        b.x1 = p.x1;
        b.x2 = p.x2;
        b.y1 = p.y1;
        b.y2 = p.y2;
    }
}

double CrossoverChain::powerGain (const Biquad& s, double w) noexcept
{
    // |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle written with phi = 4 sin^2 (w/2), which
    // does not cancel at low frequencies as the cos w form does.
    const double sw = std::sin (0.5 * w);
    return powerGainAtPhi (s, 4.0 * sw * sw);
}

CrossoverChain::PowerGainTerms CrossoverChain::powerGainTerms (const Biquad& s) noexcept
{
    return powerGainTerms (OutputFilters::Coefficients { s.b0, s.b1, s.b2, s.a1, s.a2 });
}

CrossoverChain::PowerGainTerms CrossoverChain::powerGainTerms (const OutputFilters::Coefficients& s) noexcept
{
    // |c0 + c1 z + c2 z^2|^2 on the unit circle, in phi: (c0 + c1 + c2)^2 - phi (c1 (c0 + c2) + 4 c0 c2)
    // + c0 c2 phi^2, in doubles.
    const auto terms = [] (double c0, double c1, double c2)
    {
        // Example: the double zero at DC (1, -2, 1) gives sum 0, middle -4 + 4 = 0 and product 1,
        // so the numerator is phi squared, with no cancellation near w = 0.
        const double sum = c0 + c1 + c2;
        return std::array<double, 3> { sum * sum, c1 * (c0 + c2) + 4.0 * c0 * c2, c0 * c2 };
    };
    // The denominator's leading coefficient is 1, matching the a0 of 1 used in process.
    const auto num = terms (s.b0, s.b1, s.b2), den = terms (1.0, s.a1, s.a2);
    return { num[0], num[1], num[2], den[0], den[1], den[2] };
}

double CrossoverChain::powerGainAtPhi (const Biquad& s, double phi) noexcept
{
    return powerGainTerms (s).at (phi);
}

double CrossoverChain::magnitudeDb (double frequencyHz) const noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // w is in radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    const double w = twoPi * frequencyHz / sampleRate;
    double power = 1.0;
    for (int i = 0; i < numHighPass; ++i)
        power *= powerGain (highPass[(size_t) i].design, w);
    for (int i = 0; i < numLowPass; ++i)
        power *= powerGain (lowPass[(size_t) i].design, w);
    for (const auto& b : bands)
        power *= powerGain (b.design, w);
    // A power of 1e-20 or less gives -200 dB instead of the log of zero.
    return 10.0 * std::log10 (std::max (1.0e-20, power));
}
