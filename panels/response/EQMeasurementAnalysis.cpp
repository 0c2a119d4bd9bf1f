#include "panels/response/EQMeasurementAnalysis.h"

#include "panels/response/EQRecommendation.h"

#include <algorithm>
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

std::vector<float> analysed (std::vector<float> measuredDb, float binWidth)
{
    auto rough = smoothingOfARoughMeasurement (measuredDb, binWidth, 20.0, 20000.0);
    return rough ? std::move (*rough) : measuredDb;
}

Passband passbandOf (const std::vector<float>& measuredDb, float binWidth)
{
    return findPassband (analysed (measuredDb, binWidth), binWidth);
}

Reading readingOf (const std::vector<float>& measuredDb, float binWidth, const std::vector<float>& noiseDb)
{
    Reading r;
    const auto reading = analysed (measuredDb, binWidth);
    std::vector<float> levels, noise;
    if (! passbandLevels (reading, binWidth, levels))
        return r;
    r.playing = passbandOfBands (levels.data(), levels.size());
    if (noiseDb.size() != measuredDb.size() || ! passbandLevels (noiseDb, binWidth, noise))
        return r;

    // A band not clear of the noise is read as playing nothing; where such a band splits the
    // rest, the longest run of clear ones is read (one holding noise would ask for a boost
    // where the speaker's own level is not known).
    const auto& centres = deviationBandCentres();
    const size_t count = std::min ({ levels.size(), noise.size(), centres.size() });
    std::vector<char> clear (count);
    for (size_t i = 0; i < count; ++i)
        clear[i] = std::isfinite (levels[i]) && std::isfinite (noise[i]) && levels[i] - noise[i] >= clearOfNoiseDb;
    constexpr float nothing = -200.0f;
    auto masked = levels;
    masked.resize (count);
    for (size_t i = 0; i < count; ++i)
        if (! clear[i])
            masked[i] = nothing;
    auto clearPlaying = passbandOfBands (masked.data(), count);
    if (clearPlaying.found)
    {
        size_t runStart = 0, bestStart = 0, bestLength = 0;
        for (size_t i = 0; i <= count; ++i)
        {
            const bool in = i < count && clear[i] && clearPlaying.contains (centres[i]);
            if (! in)
            {
                if (i - runStart > bestLength)
                    bestStart = runStart, bestLength = i - runStart;
                runStart = i + 1;
            }
        }
        for (size_t i = 0; i < count; ++i)
            if (i < bestStart || i >= bestStart + bestLength)
                masked[i] = nothing;
        clearPlaying = passbandOfBands (masked.data(), count);
    }
    r.noiseLimited = ! clearPlaying.found || clearPlaying.lowHz > r.playing.lowHz || clearPlaying.highHz < r.playing.highHz;
    r.playing = clearPlaying;
    constexpr double leastOctaves = 1.0;
    r.tooNoisy = r.noiseLimited && (! r.playing.found || std::log2 ((double) r.playing.highHz / r.playing.lowHz) < leastOctaves - 1.0e-3);
    return r;
}

juce::String tooNoisyText (const juce::String& channelName)
{
    return (channelName.isEmpty() ? juce::String ("The measurement") : channelName)
         + " is too noisy for EQ: less than an octave stands " + juce::String ((int) clearOfNoiseDb)
         + " dB clear of its noise -- raise the level or quieten the cabin, then measure again on Time Alignment";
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
    double difference = 0.0;
    int count = 0;
    for (double hz = lowHz; hz <= highHz; hz *= std::exp2 (1.0 / pointsPerOctaveOfTheLevel))
    {
        const double d = valueAt (level, binWidth, hz) - valueAt (target, binWidth, hz);
        if (std::isfinite (d))
        {
            difference += d;
            ++count;
        }
    }
    if (count == 0)
        return targetDb;
    const float shift = (float) (difference / count);
    for (auto& v : targetDb)
        v += shift;
    return targetDb;
}

} // namespace EQRecommendation
