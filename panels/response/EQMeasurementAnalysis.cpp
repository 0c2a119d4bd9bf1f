#include "panels/response/EQMeasurementAnalysis.h"

#include "panels/response/EQRecommendation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace EQRecommendation
{
Span judgedSpan (const Passband& playing, int numBins, float binWidth)
{
    Span s { 20.0, 20000.0 };
    if (playing.found)
    {
        s.lowHz = std::max (s.lowHz, (double) playing.lowHz);
        s.highHz = std::min (s.highHz, (double) playing.highHz);
    }
    s.lowHz = std::max (s.lowHz, (double) binWidth);
    s.highHz = std::min (s.highHz, (double) (numBins - 1) * binWidth);
    return s;
}

bool onSlope (const Passband& playing, double hz)
{
    static const double third = std::exp2 (slopeOctaves);
    return playing.found && (hz < (double) playing.lowHz * third || hz * third > (double) playing.highHz);
}

double valueAt (const std::vector<float>& perBin, float binWidth, double hz)
{
    const double x = std::clamp (hz / binWidth, 0.0, (double) perBin.size() - 1.0);
    const auto i = std::min ((size_t) x, perBin.size() - 1);
    const auto j = std::min (i + 1, perBin.size() - 1);
    return perBin[i] + (x - (double) i) * (perBin[j] - perBin[i]);
}

std::optional<std::vector<float>> smoothingOfARoughMeasurement (const std::vector<float>& measuredDb, float binWidth,
                                                                double lowHz, double highHz)
{
    const size_t n = measuredDb.size();
    if (n < 4 || ! (binWidth > 0.0f) || ! (highHz > lowHz))
        return std::nullopt;
    auto smoothed = measuredDb;
    smoothOctaveFraction (smoothed, 2.0 * (double) n * binWidth, analysisOctaves);
    std::vector<float> scatter;
    for (size_t i = 1; i < n; ++i)
    {
        const double hz = (double) i * binWidth;
        if (! std::isfinite (measuredDb[i]))
            continue;
        if (! std::isfinite (smoothed[i]))
            return std::nullopt;
        if (hz >= lowHz && hz <= highHz)
            scatter.push_back (std::abs (smoothed[i] - measuredDb[i]));
    }
    if (scatter.empty())
        return std::nullopt;
    const auto middle = scatter.begin() + (long) (scatter.size() / 2);
    std::nth_element (scatter.begin(), middle, scatter.end());
    if (! (*middle > roughScatterDb))
        return std::nullopt;
    smoothed[0] = measuredDb[0];
    return smoothed;
}

namespace
{
// What a band not read (not clear of the noise) is taken to play.
constexpr float nothing = -200.0f;
// How far over clearOfNoiseDb over its noise, and how far around the line passbandDropDb under
// the level a speaker plays at, a band at an end of where a reading is read counts only by a
// share of it.
constexpr double noiseSoftnessDb = 1.0;
constexpr double passbandSoftDb = 2.0;
// How much more than clearOfNoiseDb the median band where a speaker plays must clear its noise
// for the speaker to be read at all.
constexpr float clearRunMarginDb = 2.0f;

// The level a speaker plays at from its band levels, as findPassband reads it (the median of
// the bands within 12 dB of the loudest), read so that no one band tips it: a band weighs in
// over the dB around those 12, and the median is the mean level over the middle band's worth
// of the weights (with every weight whole, the median itself).
bool playingLevelOf (const float* levels, size_t count, float& playingLevel)
{
    std::array<std::pair<float, double>, numDeviationBands> weighed {};
    count = std::min (count, weighed.size());
    float loudest = nothing;
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite (levels[i]))
            loudest = std::max (loudest, levels[i]);
    if (! (loudest > nothing + 10.0f))
        return false;
    constexpr float nearDb = 12.0f;
    size_t n = 0;
    double total = 0.0;
    for (size_t i = 0; i < count; ++i)
        if (const double w = std::clamp ((double) levels[i] - (loudest - nearDb) + 0.5, 0.0, 1.0); w > 0.0)
        {
            weighed[n++] = { levels[i], w };
            total += w;
        }
    std::sort (weighed.begin(), weighed.begin() + (std::ptrdiff_t) n);
    const double from = std::max (0.0, 0.5 * total - 0.5), to = std::min (total, 0.5 * total + 0.5);
    double at = 0.0, sum = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const double lo = std::max (at, from), hi = std::min (at + weighed[k].second, to);
        if (hi > lo)
            sum += (hi - lo) * weighed[k].first;
        at += weighed[k].second;
    }
    playingLevel = (float) (sum / (to - from));
    return true;
}

// Where a speaker plays from its band levels, as findPassband reads it (the span of bands from
// the lowest to the highest no more than passbandDropDb under the level it plays at, to their
// outer edges, and their power mean), over the bands read (all where `read` is null). An end of
// the span rests on no knife edge: a band there counts by its share (all of it passbandSoftDb / 2
// or more over that line, none as far under; where the bands' clearance of the noise is given,
// also by how far it clears clearOfNoiseDb, all of it noiseSoftnessDb or more over it), and the
// edge lies out from the outermost band that counts whole by the shares of the bands beyond it
// (each as far as it and every band between count), so a band a few tenths of a dB either side
// of a line moves the edge by a few hundredths of an octave, where it would move it by a third.
// Such edges lie on a grid of a 96th of an octave.
struct BandSpan
{
    size_t first = 0, last = 0;
};

Passband softPassband (const std::vector<float>& levels, const std::vector<char>* read = nullptr,
                       const std::vector<float>* clearance = nullptr, BandSpan* bandSpan = nullptr)
{
    Passband band;
    const auto& centres = deviationBandCentres();
    const size_t count = std::min ({ levels.size(), centres.size(), read != nullptr ? read->size() : centres.size() });
    const auto isRead = [&] (size_t i) { return (read == nullptr || (*read)[i] != 0) && std::isfinite (levels[i]); };
    std::array<float, numDeviationBands> heard {};
    for (size_t i = 0; i < count; ++i)
        heard[i] = isRead (i) ? levels[i] : nothing;
    float playingLevel = 0.0f;
    if (! playingLevelOf (heard.data(), count, playingLevel))
        return band;
    const float threshold = playingLevel - passbandDropDb;
    size_t first = count, last = 0;
    for (size_t i = 0; i < count; ++i)
        if (heard[i] >= threshold)
        {
            first = std::min (first, i);
            last = i;
        }
    if (first >= count)
        return band;
    double power = 0.0;
    for (size_t i = first; i <= last; ++i)
        power += std::pow (10.0, (double) heard[i] / 10.0);
    band.found = true;
    if (bandSpan != nullptr)
        *bandSpan = { first, last };
    band.levelDb = (float) (10.0 * std::log10 (power / (double) (last - first + 1) + 1.0e-20));
    band.lowHz = centres[first] * std::exp2 (-1.0f / 6.0f);
    band.highHz = centres[last] * std::exp2 (1.0f / 6.0f);

    const auto share = [&] (size_t i)
    {
        if (heard[i] <= nothing)
            return 0.0;
        double part = std::clamp (((double) heard[i] - threshold) / passbandSoftDb + 0.5, 0.0, 1.0);
        if (clearance != nullptr && i < clearance->size())
            part *= std::clamp (((double) (*clearance)[i] - clearOfNoiseDb) / noiseSoftnessDb, 0.0, 1.0);
        return part;
    };
    size_t wholeFirst = count, wholeLast = 0;
    for (size_t i = first; i <= last; ++i)
        if (share (i) >= 1.0)
        {
            wholeFirst = std::min (wholeFirst, i);
            wholeLast = i;
        }
    if (wholeFirst >= count)
        return band;
    // The thirds of an octave an end lies out from the band that counts whole, walking out.
    const auto goesOut = [&] (size_t from, int step)
    {
        double out = 0.0, part = 1.0;
        for (auto i = (std::ptrdiff_t) from + step; i >= 0 && i < (std::ptrdiff_t) count && part > 0.0; i += step)
            out += (part *= share ((size_t) i));
        return out;
    };
    const auto onGrid = [] (double hz)
    {
        constexpr double grid = 96.0;
        return (float) (1000.0 * std::exp2 (std::round (std::log2 (hz / 1000.0) * grid) / grid));
    };
    const double lowOut = goesOut (wholeFirst, -1), highOut = goesOut (wholeLast, 1);
    band.lowHz = lowOut > 0.0 ? onGrid (centres[wholeFirst] * std::exp2 (-(0.5 + lowOut) / 3.0))
                              : centres[wholeFirst] * std::exp2 (-1.0f / 6.0f);
    band.highHz = highOut > 0.0 ? onGrid (centres[wholeLast] * std::exp2 ((0.5 + highOut) / 3.0))
                                : centres[wholeLast] * std::exp2 (1.0f / 6.0f);
    return band;
}
} // namespace

std::vector<float> analysed (std::vector<float> measuredDb, float binWidth)
{
    auto rough = smoothingOfARoughMeasurement (measuredDb, binWidth, 20.0, 20000.0);
    return rough ? std::move (*rough) : measuredDb;
}

Passband passbandOf (const std::vector<float>& measuredDb, float binWidth)
{
    std::vector<float> levels;
    if (! passbandLevels (analysed (measuredDb, binWidth), binWidth, levels))
        return {};
    return softPassband (levels);
}

Reading readingOf (const std::vector<float>& measuredDb, float binWidth, const std::vector<float>& noiseDb)
{
    Reading r;
    const auto reading = analysed (measuredDb, binWidth);
    std::vector<float> levels, noise;
    if (! passbandLevels (reading, binWidth, levels))
        return r;
    BandSpan alone, clearSpan;
    r.playing = softPassband (levels, nullptr, nullptr, &alone);
    if (noiseDb.size() != measuredDb.size() || ! passbandLevels (noiseDb, binWidth, noise))
        return r;

    // A band not clear of the noise is read as playing nothing; where such a band splits the
    // rest, the longest run of clear ones is read (one holding noise would ask for a boost
    // where the speaker's own level is not known).
    const size_t count = std::min ({ levels.size(), noise.size(), (size_t) numDeviationBands });
    std::vector<float> clearance (count);
    std::vector<char> clear (count);
    for (size_t i = 0; i < count; ++i)
    {
        clearance[i] = std::isfinite (levels[i]) && std::isfinite (noise[i]) ? levels[i] - noise[i] : nothing;
        clear[i] = clearance[i] >= clearOfNoiseDb;
    }
    std::vector<float> run;
    const auto medianOf = [&] (size_t from, size_t to)   // the lower of two middles, over [from, to]
    {
        run.assign (clearance.begin() + (long) from, clearance.begin() + (long) to + 1);
        const auto middle = run.begin() + (long) ((run.size() - 1) / 2);
        std::nth_element (run.begin(), middle, run.end());
        return *middle;
    };
    auto clearPlaying = softPassband (levels, &clear, &clearance, &clearSpan);
    if (clearPlaying.found)
    {
        // Each run of clear bands is weighed over where it plays; the whole run stays read, so
        // the bands beside the passband's ends still count by their share.
        size_t bestStart = 0, bestEnd = 0, bestLength = 0;
        float bestMedian = 0.0f;
        for (size_t start = 0; start < count; ++start)
        {
            if (! clear[start] || (start > 0 && clear[start - 1]))
                continue;
            size_t end = start;
            while (end < count && clear[end])
                ++end;
            const size_t lo = std::max (start, clearSpan.first), hi = std::min (end - 1, clearSpan.last);
            if (lo > hi)
                continue;
            const float median = medianOf (lo, hi);
            if (hi - lo + 1 > bestLength || (hi - lo + 1 == bestLength && median > bestMedian))
                bestStart = start, bestEnd = end, bestLength = hi - lo + 1, bestMedian = median;
        }
        for (size_t i = 0; i < count; ++i)
            clear[i] = clear[i] && i >= bestStart && i < bestEnd;
        clearPlaying = softPassband (levels, &clear, &clearance, &clearSpan);
    }
    const bool playsAlone = r.playing.found;
    r.noiseLimited = ! clearPlaying.found || clearSpan.first > alone.first || clearSpan.last < alone.last;
    r.playing = clearPlaying;
    // A speaker standing about clearOfNoiseDb over its noise over much of where it plays has its
    // bands clear or not at random from one reading to the next: it is refused each time (its
    // median clearance there under clearRunMarginDb more), rather than read over whichever
    // octaves came clear.
    const bool mostlyAtTheNoise = playsAlone && alone.last < count && medianOf (alone.first, alone.last) < clearOfNoiseDb + clearRunMarginDb;
    constexpr double leastOctaves = 1.0;
    r.tooNoisy = r.noiseLimited
              && (mostlyAtTheNoise || ! r.playing.found || std::log2 ((double) r.playing.highHz / r.playing.lowHz) < leastOctaves - 1.0e-3);
    return r;
}

juce::String tooNoisyText (const juce::String& channelName)
{
    return (channelName.isEmpty() ? juce::String ("The measurement") : channelName)
         + " is too noisy for EQ: less than an octave stands " + juce::String ((int) clearOfNoiseDb)
         + " dB clear of its noise -- raise the level or quieten the cabin, then measure again on Time Alignment";
}

double levelOfDifferences (std::vector<double> differences)
{
    if (differences.empty())
        return 0.0;
    const auto medianOf = [] (std::vector<double> v)
    {
        const auto middle = v.begin() + (long) (v.size() / 2);
        std::nth_element (v.begin(), middle, v.end());
        if (v.size() % 2 != 0)
            return *middle;
        return 0.5 * (*middle + *std::max_element (v.begin(), middle));
    };
    double level = medianOf (differences);
    std::vector<double> spread (differences.size());
    for (size_t i = 0; i < differences.size(); ++i)
        spread[i] = std::abs (differences[i] - level);
    // Three standard deviations of the bulk (from its median absolute deviation), and never
    // under 3 dB: a point weighs in smoothly over that band, so a point a few tenths of a dB
    // either side of its edge moves the level by nothing a table would show.
    const double band = std::max (3.0, 3.0 * 1.4826 * medianOf (spread));
    for (int pass = 0; pass < 2; ++pass)
    {
        double sum = 0.0, weights = 0.0;
        for (const double d : differences)
        {
            const double u = (d - level) / band;
            if (std::abs (u) < 1.0)
            {
                const double w = (1.0 - u * u) * (1.0 - u * u);
                sum += w * d;
                weights += w;
            }
        }
        if (weights > 0.0)
            level = sum / weights;
    }
    return level;
}

std::vector<float> alignTargetToPassband (std::vector<float> targetDb, const std::vector<float>& measuredDb,
                                          float binWidth, const Passband& playing)
{
    const size_t n = std::min (targetDb.size(), measuredDb.size());
    if (! (binWidth > 0.0f) || n < 2)
        return targetDb;
    // A record's 0 dB is one bin's value (1 kHz), which a comb or a mode can put dB off the
    // speaker's level: read at it, the target would ask the EQ for a gain change. Each octave
    // counts alike (points evenly spaced in log frequency), so the treble's many bins do not
    // outweigh the rest; the analysis's power means keep a comb's notches from pulling the
    // level down. It is read where the speaker plays within what is heard, as the proposal is
    // judged (a tweeter's fall towards half the rate says nothing of its level).
    const auto level = analysed (std::vector<float> (measuredDb.begin(), measuredDb.begin() + (long) n), binWidth);
    const std::vector<float> target (targetDb.begin(), targetDb.begin() + (long) n);
    const auto span = judgedSpan (playing, (int) n, binWidth);
    const double lowHz = span.lowHz, highHz = span.highHz;
    constexpr double pointsPerOctaveOfTheLevel = 24.0;
    std::vector<double> differences;
    for (double hz = lowHz; hz <= highHz; hz *= std::exp2 (1.0 / pointsPerOctaveOfTheLevel))
        if (const double d = valueAt (level, binWidth, hz) - valueAt (target, binWidth, hz); std::isfinite (d))
            differences.push_back (d);
    if (differences.empty())
        return targetDb;
    const float shift = (float) levelOfDifferences (differences);
    for (auto& v : targetDb)
        v += shift;
    return targetDb;
}

} // namespace EQRecommendation
