#include "core/RoomAcoustics.h"

#include "core/DspCommon.h"
#include "core/OutputFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{
constexpr std::array<float, 8> octaveCentres { 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f };
constexpr std::array<double, 7> stiBands { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
constexpr std::array<double, 14> modulationFrequencies { 0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5, 3.15,
                                                         4.0, 5.0, 6.25, 8.0, 10.0, 12.5 };
constexpr double pi = juce::MathConstants<double>::pi;

// Magnitude from the last two states of a Goertzel recurrence at w radians per sample.
double goertzelResult (double s1, double s2, double w)
{
    return std::sqrt (std::pow (s1 - std::cos (w) * s2, 2.0) + std::pow (std::sin (w) * s2, 2.0));
}
/** Least-squares line through level(k) dB at k·1000/sampleRate ms for k in [first, last]: a
    falling line's slope (dB per ms), intercept and quality (share of the levels' spread it
    explains); invalid where the levels do not fall. */
struct DecayLine
{
    bool valid = false;
    double slope = 0.0, intercept = 0.0, quality = 0.0;
};

template <typename Level>
DecayLine fitDecayLine (int first, int last, double sampleRate, Level level)
{
    DecayLine line;
    const double n = last - first + 1;
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0, syy = 0.0;
    for (int k = first; k <= last; ++k)
    {
        const double t = k * 1000.0 / sampleRate;
        const double y = level (k);
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
        syy += y * y;
    }
    const double denominator = n * stt - st * st;
    if (std::abs (denominator) < 1e-9)
        return line;
    line.slope = (n * sty - st * sy) / denominator;
    if (line.slope >= -1e-6)
        return line;

    line.intercept = (sy - line.slope * st) / n;
    // Residual sum of squares from the sums: syy - intercept sy - slope sty.
    const double residual = std::max (0.0, syy - line.intercept * sy - line.slope * sty);
    const double spread = syy - sy * sy / n;
    line.quality = spread > 1e-9 ? juce::jlimit (0.0, 1.0, 1.0 - residual / spread) : 0.0;
    line.valid = true;
    return line;
}
} // namespace

std::vector<float> schroederIntegral (const float* h, int count)
{
    if (count <= 0 || h == nullptr)
        return std::vector<float> ((size_t) std::max (count, 0), 0.0f);

    std::vector<float> result ((size_t) count, 0.0f);
    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += (double) h[i] * h[i];
    if (total < 1e-30)
        return result;

    // The sums stay in double; the logarithm in single precision (well below 0.001 dB off)
    // is what keeps eight band curves of a long response within a few milliseconds.
    double acc = 0.0;
    for (int i = count - 1; i >= 0; --i)
    {
        acc += (double) h[i] * h[i];
        result[(size_t) i] = 10.0f * std::log10 ((float) (acc / total) + 1e-30f);
    }
    return result;
}

DecayFit fitDecayTime (const std::vector<float>& curveDb, double sampleRate, float startDb, float endDb, int last)
{
    DecayFit fit;
    if (last < 0)
        return fit;
    const int count = std::min ((int) curveDb.size(), last);
    if (count < 8 || sampleRate <= 0.0)
        return fit;

    int i = 0;
    while (i < count && curveDb[(size_t) i] > startDb)
        ++i;
    int e = i;
    while (e < count && curveDb[(size_t) e] > endDb)
        ++e;
    if (i >= count || e >= count || e - i <= 3)
        return fit;

    const auto line = fitDecayLine (i, e, sampleRate, [&curveDb] (int k) { return (double) curveDb[(size_t) k]; });
    if (! line.valid)
        return fit;
    fit.timeMs = (float) (-60.0 / line.slope);
    fit.quality = (float) line.quality;
    fit.valid = true;
    return fit;
}

namespace
{
// Mean square per sample of the quietest tenth of h[from, limit) (of its last tenth when shorter).
double noiseFloorMeanSquare (const float* h, int from, int limit)
{
    const int stretch = std::max (limit / 10, 1);
    double noise = -1.0;
    for (int start = from; start + stretch <= limit; start += stretch)
    {
        double sum = 0.0;
        for (int i = start; i < start + stretch; ++i)
            sum += (double) h[i] * h[i];
        noise = noise < 0.0 ? sum / stretch : std::min (noise, sum / stretch);
    }
    if (noise < 0.0)
    {
        noise = 0.0;
        for (int i = std::max (limit - stretch, 0); i < limit; ++i)
            noise += (double) h[i] * h[i];
        noise /= stretch;
    }
    return noise;
}

double meanSquare (const float* h, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) h[i] * h[i];
    return to > from ? sum / (to - from) : 0.0;
}

// The tail is restored in a few rounds: each line's decay rate gives the energy past the cut,
// which straightens the next line.
constexpr int tailRounds = 6;
} // namespace

double hannLagWeight (double u) noexcept
{
    if (! (u < 1.0))
        return 0.0;
    u = std::abs (u);
    const double c = std::cos (2.0 * pi * u), s = std::sin (2.0 * pi * u);
    return std::max (0.0, 2.0 / 3.0 * (1.0 - u) * (1.0 + 0.5 * c) + s / (2.0 * pi));
}

int frameWindowEnd (int count, double firstLag, int frameLength)
{
    if (frameLength <= 0)
        return std::max (count, 0);
    for (int j = 0; j < count; ++j)
        if (hannLagWeight ((firstLag + j) / frameLength) < minLagWeight)
            return j;
    return std::max (count, 0);
}

double FrameWeighting::at (int j) const noexcept
{
    return frameLength > 0 ? hannLagWeight ((firstLag + j) / frameLength) : 1.0;
}

MeasuredDecay::MeasuredDecay (const float* h, int count, double sr, int last, FrameWeighting weighting)
    : sampleRate (sr)
{
    last = std::min (last, count);
    if (h == nullptr || last <= 0 || ! (sr > 0.0))
    {
        remaining.assign (1, 0.0);
        return;
    }
    usable = frameWindowEnd (last, weighting.firstLag, weighting.frameLength);

    // The estimate's noise is read where the response has died away: the quietest tenth of
    // what the fits may see. It is taken off only when the response ends on it: levelled out
    // over its last tenths, or well above what its decay, as first read, leaves there.
    floor = noiseFloorMeanSquare (h, 0, last);
    const int tenth = last / 10;
    const double lastTenth = meanSquare (h, last - tenth, last);
    endsOnFloor = tenth > 0 && lastTenth >= 0.5 * meanSquare (h, last - 3 * tenth, last - 2 * tenth);

    weightSquared.resize ((size_t) usable);
    for (int j = 0; j < usable; ++j)
        weightSquared[(size_t) j] = weighting.at (j) * weighting.at (j);
    const auto accumulate = [&] (double removed)
    {
        remaining.assign ((size_t) usable + 1, 0.0);
        for (int j = usable - 1; j >= 0; --j)
            remaining[(size_t) j] = remaining[(size_t) (j + 1)] + ((double) h[j] * h[j] - removed) / weightSquared[(size_t) j];
    };
    accumulate (0.0);

    double unfloored = -1.0, unflooredRate = 0.0;   // the tail restored without a floor, when one was
    if (! endsOnFloor && tenth > 0)
    {
        for (const float deepest : { -35.0f, -25.0f, -15.0f })
        {
            Line l;
            const double tail = tailFor (-5.0f, deepest, l);
            if (check (l, tail) != Check::clear)
                continue;
            unfloored = tail;
            const double perSample = rateOf (l);
            unflooredRate = perSample;
            double density = (remaining[0] + tail) * perSample
                           * std::pow (10.0, (l.intercept + l.slope * (last - tenth) * 1000.0 / sampleRate) / 10.0);
            const double step = std::exp (-perSample);
            double predicted = 0.0;
            for (int j = last - tenth; j < last; ++j, density *= step)
            {
                const double w = weighting.at (j);
                predicted += density * w * w;
            }
            endsOnFloor = lastTenth >= 2.0 * predicted / tenth;
            break;
        }
    }
    if (endsOnFloor)
        accumulate (floor);

    // The energy past the cut follows the latest stretch of the decay that can be read: the
    // deepest of these lines that holds (else each figure restores it from its own line).
    // Without a floor that is the line just read.
    if (! endsOnFloor && tenth > 0)
    {
        sharedTail = unfloored;
        sharedRate = unflooredRate;
        return;
    }
    for (const float deepest : { -35.0f, -25.0f, -15.0f })
    {
        Line l;
        const double tail = tailFor (-5.0f, deepest, l);
        if (check (l, tail) == Check::clear)
        {
            sharedTail = tail;
            sharedRate = rateOf (l);
            break;
        }
    }
}

double MeasuredDecay::rateOf (const Line& l) const
{
    return -l.slope * std::log (10.0) / 10.0 * 1000.0 / sampleRate;
}

double MeasuredDecay::levelDb (int j, double tail) const
{
    const double total = remaining[0] + tail;
    const double left = remaining[(size_t) j] + tail;
    // In single precision, as schroederIntegral: well below 0.001 dB off, and several times faster.
    return left > 1.0e-30 * total ? 10.0f * std::log10 ((float) (left / total)) : -300.0;
}

double MeasuredDecay::noiseAt (int j) const
{
    return endsOnFloor ? floor / weightSquared[(size_t) j] : 0.0;
}

MeasuredDecay::Line MeasuredDecay::line (float startDb, float endDb, double tail) const
{
    Line l;
    if (usable < 8 || ! (remaining[0] + tail > 0.0))
        return l;

    // The levels are searched on the energies, without a logarithm per sample.
    const double total = remaining[0] + tail;
    const double startLeft = total * std::pow (10.0, startDb / 10.0) - tail;
    const double endLeft = total * std::pow (10.0, endDb / 10.0) - tail;
    int i = 0;
    while (i < usable && remaining[(size_t) i] > startLeft)
        ++i;
    int e = i;
    while (e < usable && remaining[(size_t) e] > endLeft)
        ++e;
    if (i >= usable || e >= usable || e - i <= 3)
        return l;

    const auto fit = fitDecayLine (i, e, sampleRate, [this, tail] (int k) { return levelDb (k, tail); });
    if (! fit.valid)
        return l;
    l.valid = true;
    l.start = i;
    l.end = e;
    l.slope = fit.slope;
    l.intercept = fit.intercept;
    l.quality = fit.quality;
    return l;
}

double MeasuredDecay::tailFor (float startDb, float endDb, Line& fitted) const
{
    double tail = 0.0;
    fitted = line (startDb, endDb, tail);
    for (int round = 0; round < tailRounds && fitted.valid; ++round)
    {
        // The energy measured between the line's end and the cut, and the line's decay rate,
        // give the energy density at the cut and so the energy past it.
        const double perSample = rateOf (fitted);
        const double between = std::max (remaining[(size_t) fitted.end], 0.0);
        const double next = between / std::expm1 (perSample * (usable - fitted.end));
        const bool settled = std::abs (next - tail) <= 1.0e-3 * tail;
        tail = next;
        fitted = line (startDb, endDb, tail);
        if (settled)
            break;
    }
    return tail;
}

MeasuredDecay::Check MeasuredDecay::check (const Line& l, double tail) const
{
    if (! l.valid)
        return Check::notReached;
    // The line must end where the measured decay still outweighs the restored tail, at least
    // 3 dB above the level at the cut; closer to it the line would mostly read its own guess.
    if (remaining[(size_t) l.end] < tail)
        return Check::notReached;
    // The decay's own level where the fit ends (energy left times the decay rate per sample)
    // stands at least 10 dB above the noise there, or the line is read from it.
    const double left = remaining[(size_t) l.end] + tail;
    const double rate = std::log (1.0e6) / (-60.0 / l.slope * 0.001 * sampleRate);
    return left * rate >= 10.0 * noiseAt (l.end) ? Check::clear : Check::noisy;
}

double MeasuredDecay::restoredTail (float startDb, float endDb) const
{
    if (sharedTail >= 0.0)
        return sharedTail;
    Line own;
    return tailFor (startDb, endDb, own);
}

DecayFit MeasuredDecay::fit (float startDb, float endDb) const
{
    DecayFit result;
    if (usable <= 0)
        return result;

    const double tail = restoredTail (startDb, endDb);
    const Line l = line (startDb, endDb, tail);
    const auto checked = check (l, tail);
    if (checked == Check::clear)
    {
        result.timeMs = (float) (-60.0 / l.slope);
        result.quality = (float) l.quality;
        result.valid = true;
        return result;
    }
    if (checked == Check::noisy)
    {
        result.limit = DecayLimit::noise;
        return result;
    }
    if (usable < 20)
        return result;

    // Not reached: a response whose usable part ends in the noise is held up by it; one
    // still above the noise there needs a longer frame (or capture).
    const int tenth = usable / 10;
    double end = 0.0, noise = 0.0;
    for (int j = usable - tenth; j < usable; ++j)
    {
        end += remaining[(size_t) j] - remaining[(size_t) j + 1] + noiseAt (j);
        noise += noiseAt (j);
    }
    result.limit = endsOnFloor && end <= 2.0 * noise ? DecayLimit::noise : DecayLimit::frame;
    return result;
}

std::vector<float> MeasuredDecay::curveDb (float startDb, float endDb) const
{
    const double tail = restoredTail (startDb, endDb);
    std::vector<float> curve ((size_t) usable);
    for (int j = 0; j < usable; ++j)
        curve[(size_t) j] = (float) levelDb (j, tail);
    return curve;
}

namespace
{
// The restored tail is a guess from the decay read before the cut, and the noise taken off an
// estimate of it: a figure that sums more than this share of either is not shown.
constexpr double maxRestoredShare = 0.25;
constexpr double maxNoiseShare = 0.5;
} // namespace

DecayLimit MeasuredDecay::energyLimit (double restoredPart, double noisePart, double whole) const
{
    if (sharedTail < 0.0)
    {
        // No stretch of the decay holds a line to restore the tail from: the shallowest fit's reason.
        const auto why = fit (-5.0f, -15.0f).limit;
        return why == DecayLimit::none ? DecayLimit::frame : why;
    }
    if (! (whole > 0.0) || restoredPart > maxRestoredShare * whole)
        return DecayLimit::frame;
    return noisePart > maxNoiseShare * whole ? DecayLimit::noise : DecayLimit::none;
}

ClarityMetrics MeasuredDecay::clarity() const
{
    ClarityMetrics m;
    m.limit50 = m.limit80 = m.tsLimit = DecayLimit::frame;
    if (usable <= 0 || ! (remaining[0] > 0.0))
        return m;

    const double tail = std::max (sharedTail, 0.0);
    const double total = remaining[0] + tail;
    const auto split = [&] (double seconds, DecayLimit& limit) -> double
    {
        const int b = (int) (sampleRate * seconds);
        if (b >= usable)
            return 0.0;   // the early energy itself is not measured in full
        double noise = 0.0;
        for (int j = b; j < usable; ++j)
            noise += noiseAt (j);
        const double late = remaining[(size_t) b] + tail;
        limit = energyLimit (tail, noise, late);
        return limit == DecayLimit::none ? late : 0.0;
    };
    if (const double late = split (0.05, m.limit50); late > 0.0)
    {
        m.c50Db = (float) (10.0 * std::log10 ((total - late) / late));
        m.d50Pct = (float) (100.0 * (total - late) / total);
    }
    if (const double late = split (0.08, m.limit80); late > 0.0)
        m.c80Db = (float) (10.0 * std::log10 ((total - late) / late));

    // Past the cut the restored energy falls by sharedRate per sample: its mean index lies
    // 1 / expm1 (rate) samples after the cut.
    double moment = 0.0, noiseMoment = 0.0;
    for (int j = 0; j < usable; ++j)
    {
        moment += j * (remaining[(size_t) j] - remaining[(size_t) j + 1]);
        noiseMoment += j * noiseAt (j);
    }
    const double tailMoment = sharedRate > 0.0 ? tail * (usable + 1.0 / std::expm1 (sharedRate)) : 0.0;
    moment += tailMoment;
    m.tsLimit = energyLimit (tailMoment, noiseMoment, moment);
    if (m.tsLimit == DecayLimit::none)
        m.tsMs = (float) (moment / total * 1000.0 / sampleRate);
    return m;
}

std::vector<double> MeasuredDecay::modulationIndices (const double* frequencies, int count, DecayLimit& limit) const
{
    std::vector<double> indices ((size_t) std::max (count, 0), 0.0);
    limit = DecayLimit::frame;
    if (usable <= 0 || ! (remaining[0] > 0.0))
        return indices;

    const double tail = std::max (sharedTail, 0.0);
    double noise = 0.0;
    for (int j = 0; j < usable; ++j)
        noise += noiseAt (j);
    const double total = remaining[0] + tail;
    limit = energyLimit (tail, noise, total);

    // The measured part by the Goertzel recurrence (sum e_j exp(-i w j) = exp(-i w (u - 1))
    // (s1 - exp(-i w) s2)); the restored part, tail (1 - q) q^(j - u) from u on, in closed form.
    // All recurrences in one pass: independent chains the processor runs side by side.
    std::vector<double> k ((size_t) count), s1 ((size_t) count, 0.0), s2 ((size_t) count, 0.0);
    for (int f = 0; f < count; ++f)
        k[(size_t) f] = 2.0 * std::cos (2.0 * pi * frequencies[f] / sampleRate);
    for (int j = 0; j < usable; ++j)
    {
        const double x = remaining[(size_t) j] - remaining[(size_t) j + 1];
        for (size_t f = 0; f < (size_t) count; ++f)
        {
            const double v = x + k[f] * s1[f] - s2[f];
            s2[f] = s1[f];
            s1[f] = v;
        }
    }
    const double q = std::exp (-sharedRate);
    for (int f = 0; f < count; ++f)
    {
        const double w = 2.0 * pi * frequencies[f] / sampleRate;
        const std::complex<double> back = std::polar (1.0, -w);
        const auto measured = std::polar (1.0, -w * (usable - 1)) * (s1[(size_t) f] - back * s2[(size_t) f]);
        const auto restored = tail * (1.0 - q) * std::polar (1.0, -w * usable) / (1.0 - q * back);
        indices[(size_t) f] = std::abs (measured + restored) / total;
    }
    return indices;
}

ClarityMetrics computeClarityMetrics (const float* h, int count, double sampleRate)
{
    ClarityMetrics m;
    if (count <= 0 || sampleRate <= 0.0 || h == nullptr)
        return m;

    const int b50 = juce::jlimit (0, count, (int) (sampleRate * 0.05));
    const int b80 = juce::jlimit (0, count, (int) (sampleRate * 0.08));
    double e50 = 0.0, l50 = 0.0, e80 = 0.0, l80 = 0.0, total = 0.0, moment = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double e = (double) h[i] * h[i];
        total += e;
        (i < b50 ? e50 : l50) += e;
        (i < b80 ? e80 : l80) += e;
        moment += (i * 1000.0 / sampleRate) * e;
    }
    m.c50Db = (float) (10.0 * std::log10 ((e50 + 1e-30) / (l50 + 1e-30)));
    m.c80Db = (float) (10.0 * std::log10 ((e80 + 1e-30) / (l80 + 1e-30)));
    m.d50Pct = (float) (100.0 * e50 / (total + 1e-30));
    m.tsMs = (float) (moment / (total + 1e-30));
    return m;
}

void BandPassBiquad::design (double f, double sampleRate, double q)
{
    x1 = x2 = y1 = y2 = 0.0;
    if (! (sampleRate > 0.0 && f > 0.0 && q > 0.0) || ! std::isfinite (f) || ! std::isfinite (q))
    {
        *this = BandPassBiquad();
        return;
    }
    // At and beyond Nyquist the poles leave the unit circle: the highest centre is just below.
    f = std::min (f, OutputFilters::maxDesignRatio * sampleRate);
    const double w0 = 2.0 * pi * f / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = alpha / a0;
    b1 = 0.0;
    b2 = -alpha / a0;
    a1 = -2.0 * std::cos (w0) / a0;
    a2 = (1.0 - alpha) / a0;
}

double BandPassBiquad::process (double x)
{
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

std::vector<BandDecay> octaveBandDecay (const float* h, int count, double sampleRate, int last,
                                        FrameWeighting weighting)
{
    std::vector<BandDecay> bands;
    if (h == nullptr || count < 32 || sampleRate <= 0.0)
        return bands;

    std::vector<float> filtered ((size_t) count);
    for (const float centre : octaveCentres)
    {
        if (centre > 0.45 * sampleRate)
            break;

        BandPassBiquad first, second;
        first.design (centre, sampleRate, 1.4142);
        second.design (centre, sampleRate, 1.4142);
        for (int i = 0; i < count; ++i)
            filtered[(size_t) i] = (float) second.process (first.process (h[i]));

        const MeasuredDecay decay (filtered.data(), count, sampleRate, last, weighting);
        const auto t20 = decay.fit (-5.0f, -25.0f);
        const auto t30 = decay.fit (-5.0f, -35.0f);
        bands.push_back ({ centre, t20.timeMs, t30.timeMs, t20.valid, t30.valid, t20.limit, t30.limit });
    }
    return bands;
}

double goertzelMagnitude (const std::vector<double>& x, int count, double frequency, double sampleRate)
{
    count = std::min (count, (int) x.size());
    if (count <= 0)
        return 0.0;
    const double w = 2.0 * pi * frequency / sampleRate;
    const double k = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double s = x[(size_t) i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return goertzelResult (s1, s2, w);
}

const char* stiRating (float sti)
{
    if (sti >= 0.75f) return "Excellent";
    if (sti >= 0.6f)  return "Good";
    if (sti >= 0.45f) return "Fair";
    if (sti >= 0.3f)  return "Poor";
    return "Bad";
}

namespace
{
constexpr int numModulations = (int) modulationFrequencies.size();

// Transmission index of a band from its modulation indices.
double transmissionIndex (const double* m)
{
    double snrSum = 0.0;
    for (int j = 0; j < numModulations; ++j)
    {
        const double index = juce::jlimit (1e-6, 1.0, m[j]);
        snrSum += juce::jlimit (-15.0, 15.0, 10.0 * std::log10 (index / (1.0 - index + 1e-9)));
    }
    return juce::jlimit (0.0, 1.0, (snrSum / numModulations + 15.0) / 30.0);
}

// The plain mean of bandIndex (band signal, count samples) over the STI bands the rate holds;
// a band for which it is negative does not count.
template <typename BandIndex>
StiResult stiOverBands (const float* h, int count, double sampleRate, BandIndex&& bandIndex)
{
    StiResult result;
    if (h == nullptr || count < 64 || sampleRate <= 0.0)
        return result;

    const int n = std::max (2, velq::dsp::nextPowerOfTwo (count));
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (n));
    std::vector<float> spectrum ((size_t) n * 2, 0.0f);
    std::copy_n (h, count, spectrum.begin());
    fft.performRealOnlyForwardTransform (spectrum.data(), true);

    const double binWidth = sampleRate / n;
    const double root2 = std::sqrt (2.0);
    std::vector<float> band ((size_t) n * 2);
    double indexSum = 0.0;
    int bandCount = 0;
    for (const double fc : stiBands)
    {
        if (fc * root2 > sampleRate / 2.0)
            continue;

        const int lo = juce::jlimit (0, n / 2, (int) std::floor (fc / root2 / binWidth));
        const int hi = juce::jlimit (0, n / 2, (int) std::ceil (fc * root2 / binWidth));
        std::fill (band.begin(), band.end(), 0.0f);
        std::copy (spectrum.begin() + 2 * lo, spectrum.begin() + 2 * (hi + 1), band.begin() + 2 * lo);
        fft.performRealOnlyInverseTransform (band.data());

        const double index = bandIndex (band.data());
        if (index >= 0.0)
        {
            indexSum += index;
            ++bandCount;
        }
    }

    if (bandCount == 0)
        return result;
    result.sti = (float) (indexSum / bandCount);
    result.rating = stiRating (result.sti);
    return result;
}

double energyOf (const float* x, int count)
{
    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += (double) x[i] * x[i];
    return total;
}
} // namespace

StiResult estimateSti (const float* h, int count, double sampleRate)
{
    std::vector<double> envelope ((size_t) std::max (count, 0));
    return stiOverBands (h, count, sampleRate, [&] (const float* band)
    {
        double total = 0.0;
        for (int i = 0; i < count; ++i)
        {
            envelope[(size_t) i] = (double) band[i] * band[i];
            total += envelope[(size_t) i];
        }
        if (total < 1e-20)
            return -1.0;

        // All fourteen Goertzel recurrences in one pass: independent chains the processor
        // runs side by side, each step the same as goertzelMagnitude's.
        constexpr size_t numF = modulationFrequencies.size();
        std::array<double, numF> coeff {}, s1 {}, s2 {}, m {};
        for (size_t j = 0; j < numF; ++j)
            coeff[j] = 2.0 * std::cos (2.0 * pi * modulationFrequencies[j] / sampleRate);
        for (int i = 0; i < count; ++i)
        {
            const double x = envelope[(size_t) i];
            for (size_t j = 0; j < numF; ++j)
            {
                const double v = x + coeff[j] * s1[j] - s2[j];
                s2[j] = s1[j];
                s1[j] = v;
            }
        }
        for (size_t j = 0; j < numF; ++j)
            m[j] = goertzelResult (s1[j], s2[j], 2.0 * pi * modulationFrequencies[j] / sampleRate) / total;
        return transmissionIndex (m.data());
    });
}

StiResult estimateSti (const float* h, int count, double sampleRate, int last, FrameWeighting weighting)
{
    DecayLimit limit = DecayLimit::none;
    auto result = stiOverBands (h, count, sampleRate, [&] (const float* band)
    {
        if (energyOf (band, count) < 1e-20)
            return -1.0;
        const MeasuredDecay decay (band, count, sampleRate, last, weighting);
        DecayLimit why = DecayLimit::none;
        const auto m = decay.modulationIndices (modulationFrequencies.data(), numModulations, why);
        if (why != DecayLimit::none)
        {
            // A band the frame cuts says so first: a longer frame also lowers the estimate's noise.
            if (limit != DecayLimit::frame)
                limit = why;
            return -1.0;
        }
        return transmissionIndex (m.data());
    });
    if (limit != DecayLimit::none)
    {
        result = {};
        result.limit = limit;
    }
    return result;
}
