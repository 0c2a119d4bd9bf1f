#include "panels/response/EQRecommendation.h"

#include "core/CrossoverChain.h"
#include "core/NumberText.h"
#include "panels/response/ResponseMatching.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace EQRecommendation
{
namespace
{
constexpr float defaultBinWidth = 48000.0f / 16384.0f;
constexpr float lowestBandHz = 30.0f;
constexpr float highestBandHz = 18000.0f;

struct Candidate
{
    int bin;
    float frequency;
    float deviation;
};

/** A peak or dip is one correction, however finely it is sampled: local maxima that only
    ripple on it (the same sign, no valley of minDb below the smaller of the two between
    them and the largest so far, within a third of an octave of the first) give one
    candidate, the largest, the lowest of equal ones. Several full-size bands on one feature
    would add up in an equaliser to several times the deviation. Candidates come and go in
    ascending frequency. */
template <typename Deviation>
std::vector<Candidate> oneCandidatePerFeature (const std::vector<Candidate>& candidates, Deviation deviation, float minDb)
{
    static const float featureWidth = std::exp2 (1.0f / 3.0f);
    std::vector<Candidate> features;
    float featureStartHz = 0.0f;
    float lowest = 0.0f;   // smallest |deviation| since the feature's largest candidate
    int scanned = 0;       // bins up to here are in lowest
    for (const auto& c : candidates)
    {
        for (int i = scanned + 1; i < c.bin; ++i)
            lowest = std::min (lowest, std::abs (deviation (i)));
        scanned = c.bin;

        const float size = std::abs (c.deviation);
        const bool sameFeature = ! features.empty()
                                 && (c.deviation > 0.0f) == (features.back().deviation > 0.0f)
                                 && c.frequency <= featureStartHz * featureWidth
                                 && lowest > std::min (size, std::abs (features.back().deviation)) - minDb;
        if (! sameFeature)
        {
            features.push_back (c);
            featureStartHz = c.frequency;
        }
        else if (size > std::abs (features.back().deviation))
        {
            features.back() = c;
        }
        else
        {
            lowest = std::min (lowest, size);
            continue;
        }
        lowest = std::numeric_limits<float>::max();
    }
    return features;
}

EQBand bandFor (const Candidate& c, float maxDb)
{
    const float g = std::clamp (c.deviation, -maxDb, maxDb);
    const float size = std::abs (g);
    if (size > 6.0f)
        return { c.frequency, g, 2.0f, "Major correction" };
    if (size > 3.0f)
        return { c.frequency, g, 1.5f, "Moderate" };
    return { c.frequency, g, 1.0f, "Minor" };
}
} // namespace

int bandCountForItem (int itemId)
{
    static constexpr int counts[] = { 5, 7, 10, 15, 31 };
    return itemId >= 1 && itemId <= 5 ? counts[itemId - 1] : 7;
}

std::vector<float> binFrequencies (int n, double sampleRate)
{
    const double binHz = sampleRate * 0.5 / (double) std::max (n, 1);
    std::vector<float> f ((size_t) std::max (n, 0));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = (float) ((double) i * binHz);
    return f;
}

float binWidthOf (const std::vector<float>& frequencies)
{
    return frequencies.size() >= 2 ? frequencies[1] - frequencies[0] : defaultBinWidth;
}

std::vector<float> targetPerBin (int choice, int numBins, float binWidth,
                                 const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
{
    std::vector<float> t ((size_t) std::max (numBins, 0), 0.0f);
    if (choice == flat)
        return t;

    const bool applied = choice == currentTarget && ! targetDb.empty() && targetFreqs.size() == targetDb.size();
    for (size_t i = 0; i < t.size(); ++i)
    {
        const float f = (float) i * binWidth;
        t[i] = applied ? interpolateTable (targetFreqs, targetDb, f) : defaultLiveTarget (f);
    }
    return t;
}

Proposal propose (const std::vector<float>& measuredDb, const std::vector<float>& targetDb,
                  float binWidth, const Limits& limits)
{
    Proposal p;
    const int n = (int) std::min (measuredDb.size(), targetDb.size());

    auto deviation = [&] (int i) { return targetDb[(size_t) i] - measuredDb[(size_t) i]; };

    // Local maxima of the absolute deviation, ties allowed, in ascending frequency.
    std::vector<Candidate> candidates;
    for (int i = 2; i < n - 2; ++i)
    {
        const float f = (float) i * binWidth;
        if (! (f >= lowestBandHz && f <= highestBandHz))
            continue;
        const float d = deviation (i), size = std::abs (d);
        if (d > 0.0f && limits.playing.found && ! limits.playing.contains (f))
            continue;
        if (size >= limits.minDb && size >= std::abs (deviation (i - 1)) && size >= std::abs (deviation (i + 1)))
            candidates.push_back ({ i, f, d });
    }

    candidates = oneCandidatePerFeature (candidates, deviation, limits.minDb);

    // Stable, so that of equal deviations the lower frequencies are kept: the same
    // measurement always gives the same bands.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });
    candidates.resize (std::min (candidates.size(), (size_t) std::max (limits.maxBands, 0)));
    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.bin < b.bin; });

    for (const auto& c : candidates)
        p.bands.push_back (bandFor (c, limits.maxDb));
    p.predictedDb = predict (measuredDb, p.bands, binWidth);
    return p;
}

std::vector<float> bandsResponseDb (const std::vector<EQBand>& bands, int numBins, float binWidth)
{
    std::vector<float> response ((size_t) std::max (numBins, 0), 0.0f);
    const double sampleRate = 2.0 * (double) response.size() * (double) binWidth;
    if (bands.empty() || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return response;

    // The sections the equaliser would run, and their magnitude from the same coefficients.
    CrossoverSettings settings;
    for (const auto& b : bands)
        settings.bands.push_back ({ b.frequency, b.gainDb, b.q });
    const CrossoverChain chain (settings, sampleRate);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = (float) chain.magnitudeDb ((double) ((float) i * binWidth));
    return response;
}

std::vector<float> predict (const std::vector<float>& measuredDb, const std::vector<EQBand>& bands, float binWidth)
{
    auto predicted = measuredDb;
    const auto response = bandsResponseDb (bands, (int) measuredDb.size(), binWidth);
    for (size_t i = 0; i < predicted.size(); ++i)
        predicted[i] += response[i];
    return predicted;
}

std::vector<float> alignTargetToPassband (std::vector<float> targetDb, const std::vector<float>& measuredDb,
                                          float binWidth, const Passband& playing)
{
    if (! playing.found || playing.contains (1000.0f) || ! (binWidth > 0.0f))
        return targetDb;
    double difference = 0.0;
    int count = 0;
    const size_t n = std::min (targetDb.size(), measuredDb.size());
    for (size_t i = 1; i < n; ++i)
        if (playing.contains ((float) i * binWidth))
        {
            difference += measuredDb[i] - targetDb[i];
            ++count;
        }
    if (count == 0)
        return targetDb;
    const float shift = (float) (difference / count);
    for (auto& v : targetDb)
        v += shift;
    return targetDb;
}

juce::String clipboardText (const std::vector<EQBand>& bands)
{
    juce::String text ("Freq(Hz),Gain(dB),Q,Note\n");
    for (const auto& b : bands)
        text << formatTruncated (b.frequency) << "," << formatDecimals (b.gainDb, 2) << ","
             << formatDecimals (b.q, 2) << "," << b.note << "\n";
    return text;
}

juce::String bandRowText (const EQBand& band)
{
    const juce::String freq = band.frequency >= 1000.0f ? formatDecimals (band.frequency / 1000.0f, 1) + "k "
                                                        : formatTruncated (band.frequency) + "  ";
    return freq + formatDecimals (band.gainDb, 1) + "dB  Q" + formatDecimals (band.q, 1);
}

std::vector<std::pair<float, float>> eqCurvePoints (const std::vector<EQBand>& bands)
{
    std::vector<std::pair<float, float>> points;
    points.reserve (bands.size());
    for (const auto& b : bands)
        points.emplace_back (b.frequency, b.gainDb);
    return points;
}
} // namespace EQRecommendation
