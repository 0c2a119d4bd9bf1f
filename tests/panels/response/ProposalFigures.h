#pragma once

// How an installer judges an EQ proposal: over the range where the speaker plays, is the
// prediction closer to the target than the measurement, and does any frequency end further
// from it than it was measured? Read on the measured bins and on a 1/24-octave grid.

#include "panels/response/EQProposalRule.h"
#include "panels/response/EQRecommendation.h"
#include "panels/response/ResponseMatching.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace velq::test
{
struct ProposalFigures
{
    double lowHz = 0.0, highHz = 0.0;             ///< the range judged
    double measuredRms = 0.0, predictedRms = 0.0; ///< on the bins
    double measuredGridRms = 0.0, predictedGridRms = 0.0;
    double worstWorseningDb = 0.0;                ///< largest |predicted - target| - |measured - target|
    double worstHz = 0.0;
};

inline double linearAt (const std::vector<float>& perBin, double binWidth, double hz)
{
    const double x = std::clamp (hz / binWidth, 0.0, (double) perBin.size() - 1.0);
    const auto i = std::min ((size_t) x, perBin.size() - 1), j = std::min (i + 1, perBin.size() - 1);
    return perBin[i] + (x - (double) i) * (perBin[j] - perBin[i]);
}

/** Whether a frequency lies on a crossover slope: the outer third of an octave of where the
    measurement plays, or beyond. */
inline bool onCrossoverSlope (const Passband& playing, double hz)
{
    const double third = std::exp2 (1.0 / 3.0);
    return playing.found && (hz < playing.lowHz * third || hz * third > playing.highHz);
}

/** The deviations (target - response, dB) per bin. */
inline std::vector<float> deviationOf (const std::vector<float>& response, const std::vector<float>& target)
{
    std::vector<float> deviation (std::min (response.size(), target.size()));
    for (size_t i = 0; i < deviation.size(); ++i)
        deviation[i] = target[i] - response[i];
    return deviation;
}

/** The figures of a prediction against a target (one value per measured bin, binWidth Hz
    apart), over where the measurement plays (findPassband, or where given: that of the
    measurement before a smoothing) within 20 Hz .. 20 kHz and the bins. On a crossover slope the target is not chased: there only a rise counts as a worsening, and
    only frequencies standing above the target count in the RMS; nor on a high-pass's roll-off
    that goes on past its slope under the target (the proposal's rollOffEndHz), where only
    frequencies above the target count in the RMS too. */
inline ProposalFigures proposalFigures (const std::vector<float>& measured, const std::vector<float>& predicted,
                                        const std::vector<float>& target, double binWidth, const Passband* where = nullptr)
{
    ProposalFigures f;
    const auto playing = where != nullptr ? *where : findPassband (measured, binWidth);
    f.lowHz = std::max ({ 20.0, binWidth, playing.found ? (double) playing.lowHz : 0.0 });
    f.highHz = std::min ({ 20000.0, playing.found ? (double) playing.highHz : 1.0e9, (double) (measured.size() - 1) * binWidth });
    f.worstWorseningDb = -1.0e9;
    const double rollOffEnd = EQRecommendation::rollOffEndHz (deviationOf (measured, target), (float) binWidth, playing);

    const auto look = [&f, &playing, rollOffEnd] (double hz, double m, double p, double t, double& before, double& after, int& count)
    {
        const bool slope = onCrossoverSlope (playing, hz);
        if ((! slope && hz >= rollOffEnd) || m > t)
        {
            before += (m - t) * (m - t);
            after += (p - t) * (p - t);
            ++count;
        }
        const double worsening = slope ? std::min (p - m, std::abs (p - t) - std::abs (m - t)) : std::abs (p - t) - std::abs (m - t);
        if (worsening > f.worstWorseningDb)
        {
            f.worstWorseningDb = worsening;
            f.worstHz = hz;
        }
    };
    int count = 0;
    for (size_t i = 1; i < measured.size(); ++i)
    {
        const double hz = (double) i * binWidth;
        if (hz >= f.lowHz && hz <= f.highHz)
            look (hz, measured[i], predicted[i], target[i], f.measuredRms, f.predictedRms, count);
    }
    f.measuredRms = std::sqrt (f.measuredRms / std::max (count, 1));
    f.predictedRms = std::sqrt (f.predictedRms / std::max (count, 1));

    count = 0;
    for (double hz = f.lowHz; hz <= f.highHz; hz *= std::exp2 (1.0 / 24.0))
        look (hz, linearAt (measured, binWidth, hz), linearAt (predicted, binWidth, hz), linearAt (target, binWidth, hz),
              f.measuredGridRms, f.predictedGridRms, count);
    f.measuredGridRms = std::sqrt (f.measuredGridRms / std::max (count, 1));
    f.predictedGridRms = std::sqrt (f.predictedGridRms / std::max (count, 1));
    return f;
}
/** The bands' summed peaking filters (closed form) in dB at f, sampled at fs. */
inline double bandsCurveDb (const std::vector<EQBand>& bands, double f, double fs)
{
    double sum = 0.0;
    for (const auto& b : bands)
        sum += peakingDb (b.frequency, b.gainDb, b.q, f, fs);
    return sum;
}

/** The first boost and cut of a proposal that only undo each other (their summed curve moves
    the response nowhere by half the smaller gain), sampled at fs. Empty when there is none. */
inline std::string cancellingPair (const std::vector<EQBand>& bands, double fs)
{
    for (const auto& a : bands)
        for (const auto& b : bands)
            if (a.gainDb > 0.0f && b.gainDb < 0.0f)
            {
                double largest = 0.0;
                for (double f = 10.0; f < 20000.0; f *= std::exp2 (1.0 / 96.0))
                    largest = std::max (largest, std::abs (bandsCurveDb ({ a, b }, f, fs)));
                if (largest < 0.5 * std::min (a.gainDb, -b.gainDb))
                    return (EQRecommendation::bandRowText (a) + " against " + EQRecommendation::bandRowText (b)).toStdString();
            }
    return {};
}

/** The first boost whose dip a proposal leaves deeper than measured (the bands' summed curve
    below 0 at its frequency), sampled at fs. Empty when there is none. */
inline std::string boostDeepeningItsDip (const std::vector<EQBand>& bands, double fs)
{
    for (const auto& b : bands)
        if (b.gainDb > 0.0f && bandsCurveDb (bands, b.frequency, fs) < -0.02)
            return EQRecommendation::bandRowText (b).toStdString();
    return {};
}

/** Each band a proposal's table lists, read as the program sums them (bandsResponseDb: the
    equaliser's own sections, at the rate of numBins values binWidth apart): the bands whose
    row is not true of the whole proposal, where the bands' summed curve at their centre lacks
    their sign or half their gain, each as "row nets x dB". Empty when every row holds. */
inline std::vector<std::string> bandsUntrueAtTheirCentres (const std::vector<EQBand>& bands, int numBins, float binWidth)
{
    // A thousandth of a dB: the summed curve's single-precision rounding, nothing a row shows.
    constexpr double roundingDb = 1.0e-3;
    std::vector<std::string> untrue;
    const auto summed = EQRecommendation::bandsResponseDb (bands, numBins, binWidth);
    for (const auto& b : bands)
    {
        const auto bin = (size_t) std::lround (b.frequency / binWidth);
        const double net = bin < summed.size() ? summed[bin] : 0.0;
        if (! (net * (b.gainDb > 0.0f ? 1.0 : -1.0) >= 0.5 * std::abs (b.gainDb) - roundingDb))
            untrue.push_back (EQRecommendation::bandRowText (b).toStdString() + " nets " + juce::String (net, 2).toStdString() + " dB");
    }
    return untrue;
}

/** "Between the slopes" as the screen shows a measurement: where it plays (the passband found on
    it) within 20 Hz .. 20 kHz and the bins, less its crossover slopes (the outer third of an
    octave at each end). Whatever the proposal itself reads as a roll-off counts here. */
inline bool betweenTheSlopes (const Passband& playing, double hz, double binWidth, size_t numBins)
{
    const double low = std::max ({ 20.0, binWidth, playing.found ? (double) playing.lowHz : 0.0 });
    const double high = std::min ({ 20000.0, playing.found ? (double) playing.highHz : 1.0e9, (double) (numBins - 1) * binWidth });
    return hz >= low && hz <= high && ! onCrossoverSlope (playing, hz);
}

/** How far a response lies from its target between the slopes, before and after the bands
    (their summed curve as the program sums it): RMS in dB over the bins, and over points 1/96
    octave apart (each octave alike), and where the bands move it furthest away. */
struct PassbandDeviation
{
    double binsBefore = 0.0, binsAfter = 0.0, octavesBefore = 0.0, octavesAfter = 0.0;
    double worstHz = 0.0, worstFurtherDb = 0.0;   ///< largest |after| - |before| on a bin between the slopes

    /** Whether the bands leave it further from its target, read either way. */
    bool worse() const
    {
        constexpr double roundingDb = 1.0e-6;
        return binsAfter > binsBefore + roundingDb || octavesAfter > octavesBefore + roundingDb;
    }
    std::string text() const
    {
        return "between the slopes " + juce::String (binsBefore, 3).toStdString() + " -> " + juce::String (binsAfter, 3).toStdString()
               + " dB RMS on the bins, " + juce::String (octavesBefore, 3).toStdString() + " -> "
               + juce::String (octavesAfter, 3).toStdString() + " dB each octave alike; " + juce::String (worstFurtherDb, 2).toStdString()
               + " dB further at " + std::to_string ((int) worstHz) + " Hz";
    }
};

/** The response `judged` (the measurement as shown, or the clean response a noisy one was read
    from) against the target the proposal was made for, between the slopes of the passband the
    screen shows (`playing`). */
inline PassbandDeviation passbandDeviation (const std::vector<float>& judged, const std::vector<float>& target,
                                            const std::vector<EQBand>& bands, const Passband& playing, float binWidth)
{
    PassbandDeviation p;
    const auto curve = EQRecommendation::bandsResponseDb (bands, (int) judged.size(), binWidth);
    int bins = 0, points = 0;
    p.worstFurtherDb = -1.0e9;
    for (size_t i = 1; i < judged.size(); ++i)
    {
        const double hz = (double) i * binWidth;
        if (! betweenTheSlopes (playing, hz, binWidth, judged.size()))
            continue;
        const double before = judged[i] - target[i], after = before + curve[i];
        p.binsBefore += before * before;
        p.binsAfter += after * after;
        ++bins;
        if (std::abs (after) - std::abs (before) > p.worstFurtherDb)
        {
            p.worstFurtherDb = std::abs (after) - std::abs (before);
            p.worstHz = hz;
        }
    }
    for (double hz = 20.0; hz <= 20000.0; hz *= std::exp2 (1.0 / 96.0))
        if (betweenTheSlopes (playing, hz, binWidth, judged.size()))
        {
            const double before = linearAt (judged, binWidth, hz) - linearAt (target, binWidth, hz);
            const double after = before + linearAt (curve, binWidth, hz);
            p.octavesBefore += before * before;
            p.octavesAfter += after * after;
            ++points;
        }
    p.binsBefore = std::sqrt (p.binsBefore / std::max (bins, 1));
    p.binsAfter = std::sqrt (p.binsAfter / std::max (bins, 1));
    p.octavesBefore = std::sqrt (p.octavesBefore / std::max (points, 1));
    p.octavesAfter = std::sqrt (p.octavesAfter / std::max (points, 1));
    return p;
}

/** The most one band (its Q by its gain, at least Min and at most Max, on a bin within a quarter
    of an octave of the peak) can take off a peak at peakHz alone, with no frequency between the slopes
    more than 1.5 dB further from the target, none beyond the passband raised more than 0.5 dB,
    and the response between the slopes (of the passband the measurement shows, its roll-off
    included) no further from the target in RMS, read on the bins and linearly between them; found
    by bisection on each band's gain. */
inline double mostOneCutTakesOff (const std::vector<float>& measured, const std::vector<float>& target, double peakHz, float minDb,
                                  float maxDb, float binWidth)
{
    const double fs = 2.0 * (double) measured.size() * binWidth;
    const double d = binWidth;
    const auto playing = findPassband (measured, binWidth);
    const double slopeTop = playing.lowHz * std::exp2 (1.0 / 3.0), slopeBottom = playing.highHz * std::exp2 (-1.0 / 3.0);
    const auto keeps = [&] (const EQBand& b)
    {
        // Read on the bins and between them, as the screen draws the curves (linearly): no
        // frequency ends more than 1.5 dB further from the target.
        const auto curve = EQRecommendation::bandsResponseDb ({ b }, (int) measured.size(), binWidth);
        const auto further = [&] (double hz)
        {
            const double before = linearAt (measured, d, hz) - linearAt (target, d, hz), r = linearAt (curve, d, hz);
            if (! playing.contains ((float) hz) && r > 0.5)
                return true;
            return hz >= slopeTop && hz <= slopeBottom && std::abs (before + r) - std::abs (before) > 1.5;
        };
        for (auto i = (size_t) std::ceil (20.0 / d); (double) i * d <= 20000.0 && i < measured.size(); ++i)
            if (further ((double) i * d))
                return false;
        for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 96.0))
            if (further (f))
                return false;
        return ! passbandDeviation (measured, target, { b }, playing, binWidth).worse();
    };
    const auto peak = (size_t) std::lround (peakHz / d);
    double best = 0.0;
    for (int step = -12; step <= 12; ++step)
    {
        // A band lies on a bin (EQBand::frequency), as the proposal's bands do.
        const double f = (double) std::lround (peakHz * std::exp2 (step / 48.0) / d) * d;
        for (const auto& [q, low, high] : { std::array<double, 3> { 1.0, 0.0, 3.0 }, { 1.5, 3.0, 6.0 }, { 2.0, 6.0, 1.0e9 } })
        {
            double lo = std::max ((double) minDb, low + 1.0e-3), hi = std::min ((double) maxDb, high);
            if (lo > hi || ! keeps ({ (float) f, (float) -lo, (float) q, {} }))
                continue;
            for (int i = 0; i < 16; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                (keeps ({ (float) f, (float) -mid, (float) q, {} }) ? lo : hi) = mid;
            }
            best = std::max (best, -peakingDb (f, -lo, q, peak * (double) d, fs));
        }
    }
    return best;
}

/** The bands of a proposal with no cause where they lie, each as "row: response x dB off the
    target": a boost needs the response (reading, one value per bin binWidth apart) at least
    half of Min short of the target at its centre, a cut needs it over the target. */
inline std::vector<std::string> bandsWithoutACause (const std::vector<EQBand>& bands, const std::vector<float>& reading,
                                                    const std::vector<float>& target, float minDb, float binWidth)
{
    std::vector<std::string> without;
    for (const auto& b : bands)
    {
        const auto bin = std::min ((size_t) std::lround (b.frequency / binWidth), reading.size() - 1);
        const double shortOf = target[bin] - reading[bin];
        if (! (b.gainDb > 0.0f ? shortOf >= 0.5 * minDb : shortOf < 0.0))
            without.push_back (EQRecommendation::bandRowText (b).toStdString() + ": response " + juce::String (-shortOf, 2).toStdString()
                               + " dB off the target");
    }
    return without;
}

/** Where the bands raise a peak (Min up to 1 dB): a point of the reading (one value per bin
    binWidth apart) within 20 Hz .. 20 kHz standing Min or more over the target that the bands'
    summed curve (as the program sums it) raises by more than half a dB, or one standing over it
    by less that they leave more than 1.5 dB over (a new peak beyond the installer's rule). Read
    on the bins, and for the first also on points 1/96 octave apart linearly between them. The
    worst of each run of such points, as "x dB over at f Hz, raised y dB". */
inline std::vector<std::string> peaksRaised (const std::vector<EQBand>& bands, const std::vector<float>& reading,
                                             const std::vector<float>& target, float minDb, float binWidth)
{
    std::vector<std::string> raised;
    const auto curve = EQRecommendation::bandsResponseDb (bands, (int) reading.size(), binWidth);
    double worst = 0.0;
    std::string worstText;
    const auto look = [&] (double hz, double over, double rise, bool onABin)
    {
        const double excess = ! std::isfinite (over) || ! (over > 0.0) ? 0.0
                              : over >= minDb                         ? rise - 0.5
                              : onABin                                ? over + rise - 1.5
                                                                      : 0.0;
        if (excess > 0.0 && excess > worst)
        {
            worst = excess;
            worstText = juce::String (over, 2).toStdString() + " dB over at " + juce::String (hz, 1).toStdString() + " Hz, raised "
                        + juce::String (rise, 2).toStdString() + " dB";
        }
        else if (! (excess > 0.0) && worst > 0.0)
        {
            raised.push_back (worstText);
            worst = 0.0;
        }
    };
    for (size_t i = 1; i < reading.size(); ++i)
        if (const double hz = (double) i * binWidth; hz >= 20.0 && hz <= 20000.0)
            look (hz, reading[i] - target[i], curve[i], true);
    look (0.0, 0.0, 0.0, true);
    for (double hz = 20.0; hz <= 20000.0; hz *= std::exp2 (1.0 / 96.0))
        look (hz, linearAt (reading, binWidth, hz) - linearAt (target, binWidth, hz), linearAt (curve, binWidth, hz), false);
    look (0.0, 0.0, 0.0, false);
    return raised;
}

/** How far apart two proposals for the same speaker lie: the RMS (dB) of the difference of
    their summed band curves (closed form, sampled at fs) at points 1/48 octave apart from
    20 Hz to 20 kHz. */
inline double curvesApartDb (const std::vector<EQBand>& a, const std::vector<EQBand>& b, double fs)
{
    double sum = 0.0;
    int count = 0;
    for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 48.0), ++count)
        sum += std::pow (bandsCurveDb (a, f, fs) - bandsCurveDb (b, f, fs), 2.0);
    return std::sqrt (sum / count);
}
/** Where readings of one speaker disagree: some refused and some read, or two read over regions
    that overlap by less than half the narrower (two regions apart). Each reading's region or
    refusal in a line; empty where they agree. */
inline std::string readingsThatDisagree (const std::vector<EQRecommendation::Reading>& readings)
{
    std::string regions;
    for (const auto& r : readings)
        regions += r.tooNoisy ? std::string (" refused") : " " + std::to_string ((int) r.playing.lowHz) + "-" + std::to_string ((int) r.playing.highHz) + " Hz";
    const auto refused = std::count_if (readings.begin(), readings.end(), [] (const auto& r) { return r.tooNoisy; });
    bool apart = refused != 0 && refused != (long) readings.size();
    for (size_t a = 0; a < readings.size(); ++a)
        for (size_t b = a + 1; b < readings.size(); ++b)
            if (! readings[a].tooNoisy && ! readings[b].tooNoisy)
            {
                const auto &x = readings[a].playing, &y = readings[b].playing;
                const double overlap = std::log2 (std::min (x.highHz, y.highHz) / std::max (x.lowHz, y.lowHz));
                const double narrower = std::min (std::log2 (x.highHz / x.lowHz), std::log2 (y.highHz / y.lowHz));
                apart = apart || overlap < 0.5 * narrower;
            }
    return apart ? regions : std::string();
}

/** A feature of a response against its target: a peak or dip of the deviation (target -
    reading, per bin) where a band may lie (30 Hz .. 18 kHz, no boost on a crossover slope of
    `playing`), standing Min or more off the target. */
struct ResponseFeature
{
    size_t bin = 0;
    double sign = 1.0;      ///< +1: a dip (short of the target), -1: a peak
    double sizeDb = 0.0;    ///< how far off the target it stands
};

inline std::vector<ResponseFeature> featuresOffTheTarget (const std::vector<float>& reading, const std::vector<float>& target,
                                                          const Passband& playing, float minDb, float binWidth)
{
    std::vector<ResponseFeature> features;
    const auto d = deviationOf (reading, target);
    for (size_t i = 2; i + 2 < d.size(); ++i)
    {
        const double hz = (double) i * binWidth;
        const double s = d[i] > 0.0f ? 1.0 : -1.0, size = std::abs (d[i]);
        if (hz < 30.0 || hz > 18000.0 || size < minDb || (s > 0.0 && onCrossoverSlope (playing, hz)))
            continue;
        if (s * d[i - 1] < size && s * d[i + 1] <= size)
            features.push_back ({ i, s, size });
    }
    return features;
}

/** Whether one band at a feature's own peak or dip, of the class its size asks for (its Q, sizes
    from Min up to its size and Max within that class), brings the response closer to the target
    and keeps the installer's rule alone: between
    the slopes of `playing` no frequency more than 1.5 dB further from the target, on a slope none
    raised more than that, beyond the passband none raised more than 0.5 dB, and none standing
    over the target raised more than 1.5 dB, down to 0.5 dB where it stands Min or more over (in
    proportion between: no band lifts a peak). With `already`
    (the curve of bands proposed, per bin), the band is added to them: closer than they leave
    the response, the rule read against the measurement, with spareDb to spare. */
inline bool oneBandOfItsClassShapes (const ResponseFeature& f, const std::vector<float>& reading, const std::vector<float>& target,
                                     const Passband& playing, float minDb, float maxDb, float binWidth,
                                     const std::vector<float>* already = nullptr, double spareDb = 0.0)
{
    const double fs = 2.0 * (double) reading.size() * binWidth;
    const double largest = std::min (f.sizeDb, (double) maxDb);
    const int gainClass = largest > 6.0 ? 2 : largest > 3.0 ? 1 : 0;
    const double q = gainClass == 2 ? 2.0 : gainClass == 1 ? 1.5 : 1.0;
    const double smallest = std::max ((double) minDb, gainClass == 2 ? 6.001 : gainClass == 1 ? 3.001 : 0.0);
    const double hz0 = (double) f.bin * binWidth;
    const auto keeps = [&] (double size)
    {
        double squaredBefore = 0.0, squaredAfter = 0.0;
        for (size_t i = 1; i < reading.size(); ++i)
        {
            const double hz = (double) i * binWidth;
            if (hz < 20.0 || hz > 20000.0)
                continue;
            const double bands = already != nullptr ? (double) (*already)[i] : 0.0;
            const double r = peakingDb (hz0, f.sign * size, q, hz, fs);
            const double measured = std::abs (reading[i] - target[i]), before = std::abs (reading[i] + bands - target[i]),
                         after = std::abs (reading[i] + bands + r - target[i]);
            if (const double over = reading[i] - target[i]; over > 0.0 && bands + r > std::max (0.5, 1.5 - over / minDb) - spareDb)
                return false;
            if (! playing.contains ((float) hz) ? bands + r > 0.5 - spareDb
                : onCrossoverSlope (playing, hz) ? bands + r > 0.0 && after - measured > 1.5 - spareDb
                                                 : after - measured > 1.5 - spareDb)
                return false;
            squaredBefore += before * before;
            squaredAfter += after * after;
        }
        return squaredAfter < squaredBefore;
    };
    for (double size = smallest; size <= largest + 1.0e-9; size += 0.25)
        if (keeps (size))
            return true;
    return false;
}

/** Whether a band of the sign at hz would lie beside one of the bands, where the proposal
    puts none: within a twelfth of an octave, a sixth of one of the other sign. */
inline bool besideABand (const std::vector<EQBand>& bands, double hz, double sign)
{
    return std::any_of (bands.begin(), bands.end(), [&] (const EQBand& b)
    {
        const double apart = std::abs (std::log2 (b.frequency / hz));
        return apart < 1.0 / 12.0 + 1.0e-6 || ((b.gainDb > 0.0f) != (sign > 0.0) && apart < 1.0 / 6.0 + 1.0e-6);
    });
}

/** The features a proposal leaves without a band where it has bands to spare, each as
    "<sign> x dB at f Hz": a feature standing Min or more off the target, that one band of its
    class shapes within the rule, and that still stands Min off after the bands, with no band of
    its sign on its top (where it stands half as far out or more) and none beside it that a band
    there would clash with (a twelfth of an octave, a sixth for the other sign). */
inline std::vector<std::string> featuresLeftWithoutABand (const std::vector<EQBand>& bands, const std::vector<float>& reading,
                                                          const std::vector<float>& target, const Passband& playing, float minDb,
                                                          float maxDb, int maxBands, float binWidth)
{
    std::vector<std::string> left;
    if ((int) bands.size() >= maxBands)
        return left;
    const auto d = deviationOf (reading, target);
    const auto curve = EQRecommendation::bandsResponseDb (bands, (int) reading.size(), binWidth);
    for (const auto& f : featuresOffTheTarget (reading, target, playing, minDb, binWidth))
    {
        const double hz = (double) f.bin * binWidth;
        if (f.sign * (d[f.bin] - curve[f.bin]) < minDb)
            continue;   // the bands beside it took it within Min
        size_t low = f.bin, high = f.bin;
        while (low > 1 && f.sign * d[low - 1] >= 0.5 * f.sizeDb)
            --low;
        while (high + 1 < d.size() && f.sign * d[high + 1] >= 0.5 * f.sizeDb)
            ++high;
        const bool served = besideABand (bands, hz, f.sign) || std::any_of (bands.begin(), bands.end(), [&] (const EQBand& b)
        {
            const double at = b.frequency / binWidth;
            return (b.gainDb > 0.0f) == (f.sign > 0.0) && at >= (double) low - 0.5 && at <= (double) high + 0.5;
        });
        if (! served && oneBandOfItsClassShapes (f, reading, target, playing, minDb, maxDb, binWidth))
            left.push_back ((f.sign > 0.0 ? "a dip of " : "a peak of ") + juce::String (f.sizeDb, 2).toStdString() + " dB at "
                            + std::to_string ((int) hz) + " Hz");
    }
    return left;
}

/** The excess a proposal leaves over the target where it has bands to spare, each as "a peak
    of x dB at f Hz": a peak of the response with the bands applied, standing Min or more over
    the target where the measurement itself stands Min or more over it, beyond a twelfth of an
    octave of every band (a sixth of a boost), that one more cut of its class there, added to
    the bands, shapes within the rule (read against the measurement, with the tenth of a dB to
    spare the proposal's fit keeps so that the real filters keep the rule). A broad excess a
    band at its edge left, or a peak a neighbouring boost lifted, is such a one. (A shortfall is
    left to the proposal's own reading: a boost only lifts the level where the response lies low
    as a whole.) */
inline std::vector<std::string> excessLeftWhereBandsRemain (const std::vector<EQBand>& bands, const std::vector<float>& reading,
                                                            const std::vector<float>& target, const Passband& playing, float minDb,
                                                            float maxDb, int maxBands, float binWidth)
{
    std::vector<std::string> left;
    if ((int) bands.size() >= maxBands)
        return left;
    const auto curve = EQRecommendation::bandsResponseDb (bands, (int) reading.size(), binWidth);
    auto corrected = reading;
    for (size_t i = 0; i < corrected.size(); ++i)
        corrected[i] += curve[i];
    const auto measured = deviationOf (reading, target);
    for (const auto& f : featuresOffTheTarget (corrected, target, playing, minDb, binWidth))
    {
        const double hz = (double) f.bin * binWidth;
        if (f.sign > 0.0 || besideABand (bands, hz, f.sign) || f.sign * measured[f.bin] < minDb)
            continue;
        if (oneBandOfItsClassShapes (f, reading, target, playing, minDb, maxDb, binWidth, &curve, EQRecommendation::solveSlackDb))
            left.push_back ("a peak of " + juce::String (f.sizeDb, 2).toStdString() + " dB at " + std::to_string ((int) hz) + " Hz");
    }
    return left;
}

/** The bands that do not sit on a feature of the response they correct, each as "row: ...":
    at its centre the deviation has the band's sign and at least half the size of the feature's
    own peak or dip (the largest of that sign within a sixth of an octave). */
inline std::vector<std::string> bandsOffTheirFeature (const std::vector<EQBand>& bands, const std::vector<float>& reading,
                                                      const std::vector<float>& target, float binWidth)
{
    std::vector<std::string> off;
    const auto d = deviationOf (reading, target);
    for (const auto& b : bands)
    {
        const double s = b.gainDb > 0.0f ? 1.0 : -1.0;
        const auto bin = std::min ((size_t) std::lround (b.frequency / binWidth), d.size() - 1);
        double largest = 0.0;
        for (auto i = (size_t) std::floor (b.frequency * std::exp2 (-1.0 / 6.0) / binWidth);
             i <= std::min (d.size() - 1, (size_t) std::ceil (b.frequency * std::exp2 (1.0 / 6.0) / binWidth)); ++i)
            largest = std::max (largest, s * d[i]);
        if (! (s * d[bin] >= 0.5 * largest))
            off.push_back (EQRecommendation::bandRowText (b).toStdString() + ": " + juce::String (s * d[bin], 2).toStdString()
                           + " dB there, its feature's top " + juce::String (largest, 2).toStdString() + " dB");
    }
    return off;
}


} // namespace velq::test
