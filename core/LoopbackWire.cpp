#include "core/LoopbackWire.h"

#include "core/DspCommon.h"
#include "core/NumberText.h"
#include "core/RealFft.h"

#include <algorithm>
#include <cmath>

namespace
{
// The window whose octave levels give the arrival's band: short enough to leave most of the
// noise out, long enough to resolve the lowest octave.
constexpr double bandWindowBeforeMs = 2.0, bandWindowAfterMs = 20.0;
constexpr double lowestOctaveHz = 125.0;
// Other arrivals are looked for this far either side of the strongest.
constexpr double arrivalSearchMs = 20.0;
// The arrival's own energy lies within this of its peak; the tail runs from there to tailEndMs.
constexpr double directHalfWidthMs = 1.0, tailEndMs = 50.0;

struct Span
{
    int first = 0, end = 0;   // [first, end)
};

Span spanAround (int t, double beforeMs, double afterMs, double fs, int m)
{
    return { juce::jlimit (0, m, t - (int) std::lround (beforeMs * 0.001 * fs)),
             juce::jlimit (0, m, t + (int) std::lround (afterMs * 0.001 * fs) + 1) };
}

double energy (const std::vector<float>& h, Span s)
{
    double e = 0.0;
    for (int i = s.first; i < s.end; ++i)
        e += (double) h[(size_t) i] * h[(size_t) i];
    return e;
}

// Octave levels (dB) of the window around the arrival, from lowestOctaveHz up to the top of the
// sweep's flat band; the top octave may be cut short there. Sets low and high to the centres of
// the lowest and highest octaves within loopbackBandLimitDb of the strongest; true when some
// octave lies below that.
bool readBand (const std::vector<float>& h, int t, const ExpSweep& sweep, float& low, float& high, float& spread)
{
    const double fs = sweep.sampleRate;
    const auto window = spanAround (t, bandWindowBeforeMs, bandWindowAfterMs, fs, (int) h.size());
    const int n = window.end - window.first;
    const int size = velq::dsp::nextPowerOfTwo (std::max (64, 4 * n));
    RealFft::RealBuffer real ((size_t) size);
    RealFft::ComplexBuffer bins ((size_t) size / 2 + 1);
    std::fill_n (real.data(), size, 0.0f);
    std::copy_n (h.begin() + window.first, n, real.data());
    velq::dsp::fadeEnds (real.data(), n, n / 22, n / 4);
    RealFft::ofOrder (velq::dsp::orderOf (size)).forward (real.data(), bins.data());

    const double top = std::min (sweep.f2 * 0.9, fs * 0.45);
    const double binHz = fs / size;
    std::vector<std::pair<float, float>> octaves;   // centre, level
    for (double centre = lowestOctaveHz; centre / std::sqrt (2.0) < top; centre *= 2.0)
    {
        const double from = centre / std::sqrt (2.0), to = std::min (centre * std::sqrt (2.0), top);
        if (std::log2 (to / from) < 0.5)
            break;
        const int k0 = (int) std::ceil (from / binHz), k1 = (int) std::floor (to / binHz);
        double power = 0.0;
        for (int k = k0; k <= k1; ++k)
            power += std::norm (bins.data()[k]);
        octaves.push_back ({ (float) centre, (float) (10.0 * std::log10 (power / std::max (1, k1 - k0 + 1) + 1e-30)) });
    }
    if (octaves.empty())
        return false;

    float strongest = octaves.front().second;
    for (const auto& o : octaves)
        strongest = std::max (strongest, o.second);
    bool limited = false;
    low = high = 0.0f;
    spread = 0.0f;
    for (const auto& [centre, level] : octaves)
    {
        spread = std::max (spread, strongest - level);
        if (level < strongest - loopbackBandLimitDb)
        {
            limited = true;
            continue;
        }
        low = low > 0.0f ? low : centre;
        high = centre;
    }
    return limited;
}

// The strongest arrival and those that stand apart from every stronger one near it.
void readArrivals (const std::vector<float>& h, int t, double fs, int& count, float& spanMs)
{
    const auto search = spanAround (t, arrivalSearchMs, arrivalSearchMs, fs, (int) h.size());
    const float threshold = loopbackOtherArrivalFraction * std::abs (h[(size_t) t]);
    std::vector<std::pair<float, int>> lobes;   // height, index
    for (int i = std::max (1, search.first); i < std::min (search.end, (int) h.size() - 1); ++i)
    {
        const float a = std::abs (h[(size_t) i]);
        if (a >= threshold && a >= std::abs (h[(size_t) i - 1]) && a > std::abs (h[(size_t) i + 1]))
            lobes.push_back ({ a, i });
    }
    std::sort (lobes.begin(), lobes.end(), [] (auto& a, auto& b) { return a.first > b.first; });

    const double gap = loopbackArrivalGapMs * 0.001 * fs;
    std::vector<int> arrivals { t };
    for (const auto& lobe : lobes)
        if (std::all_of (arrivals.begin(), arrivals.end(), [&] (int a) { return std::abs (lobe.second - a) >= gap; }))
            arrivals.push_back (lobe.second);
    const auto [first, last] = std::minmax_element (arrivals.begin(), arrivals.end());
    count = (int) arrivals.size();
    spanMs = (float) ((*last - *first) * 1000.0 / fs);
}

juce::String hertzText (float hz)
{
    return hz < 1000.0f ? juce::String (juce::roundToInt (hz)) + " Hz" : juce::String (juce::roundToInt (hz / 1000.0f)) + " kHz";
}
} // namespace

LoopbackWireCheck checkLoopbackWire (const DeconvolutionResult& d, const ExpSweep& sweep)
{
    LoopbackWireCheck c;
    const auto& h = d.impulse;
    const int m = (int) h.size();
    const double fs = sweep.sampleRate;
    const int t = d.peakIndex;
    if (! d.valid || m < 16 || ! (fs > 0.0) || t < 0 || t >= m)
        return c;

    c.snrDb = arrivalSnrDb (h, t, d.peakValue, sweep);
    const bool limited = readBand (h, t, sweep, c.lowHz, c.highHz, c.spreadDb);
    readArrivals (h, t, fs, c.arrivals, c.spanMs);

    // The tail's energy less what the noise before the arrival brings over the same length;
    // the room must stand out of how far those two noise readings may differ (three standard
    // deviations of an energy read over so many samples), or the tail cannot be told.
    const auto direct = spanAround (t, directHalfWidthMs, directHalfWidthMs, fs, m);
    const Span tail { direct.end, spanAround (t, 0.0, tailEndMs, fs, m).end };
    const auto noise = noiseBeforeArrival (h, t, sweep);
    const int tailLength = tail.end - tail.first;
    const double noiseInTail = noise.rms * noise.rms * tailLength;
    const double excess = energy (h, tail) - noiseInTail;
    const double doubt = noise.samples > 0 && tailLength > 0
                             ? 3.0 * noiseInTail * std::sqrt (2.0 / tailLength + 2.0 / noise.samples) : 0.0;
    const double own = energy (h, direct);
    c.tailDb = excess > 0.0 && own > 0.0 ? (float) (10.0 * std::log10 (excess / own)) : -200.0f;
    const bool roomAfter = c.tailDb > loopbackMaxTailDb && excess > doubt;

    if (c.snrDb < loopbackMinSnrDb)
        c.heard = LoopbackWireCheck::Heard::noArrival;
    else if (c.arrivals > 1)
        c.heard = LoopbackWireCheck::Heard::severalArrivals;
    else if (limited)
        c.heard = LoopbackWireCheck::Heard::bandLimited;
    else if (roomAfter)
        c.heard = LoopbackWireCheck::Heard::roomTail;
    else
        c.heard = LoopbackWireCheck::Heard::wire;
    return c;
}

juce::String describeHeard (const LoopbackWireCheck& c)
{
    using Heard = LoopbackWireCheck::Heard;
    switch (c.heard)
    {
        case Heard::noArrival:       return "no arrival clear of the noise (SNR " + juce::String (c.snrDb, 1) + "dB)";
        case Heard::bandLimited:     return "an arrival strong only from " + hertzText (c.lowHz) + " to " + hertzText (c.highHz);
        case Heard::severalArrivals: return countOf (c.arrivals, "arrival") + " within " + juce::String (c.spanMs, 1) + " ms";
        case Heard::roomTail:        return "one arrival followed by a tail (" + juce::String (juce::roundToInt (c.tailDb)) + " dB)";
        case Heard::wire:            break;
    }
    return "one clean, full-band arrival";
}
