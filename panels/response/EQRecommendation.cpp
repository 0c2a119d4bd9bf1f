#include "panels/response/EQRecommendation.h"

#include "core/CrossoverChain.h"
#include "core/NumberText.h"
#include "panels/response/EQBandSearch.h"
#include "panels/response/EQMeasurementAnalysis.h"

#include <algorithm>
#include <cmath>

namespace EQRecommendation
{
namespace
{
// Bin width assumed for a measurement of fewer than two frequencies: the screens' own FFT.
constexpr float defaultBinWidth = 48000.0f / 16384.0f;
// The widest Max the screen offers.
constexpr float widestMaxDb = 12.0f;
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
    const auto span = judgedSpan (limits.playing, n, binWidth);
    // The deviation the bands follow and the rule is kept on: a rough measurement read through
    // its smoothing (judged on where the proposal is judged), so an unsmoothed measurement and
    // the same one smoothed get nearly the same bands.
    const std::vector<float> measured (measuredDb.begin(), measuredDb.begin() + n);
    const auto reading = analysed (measured, binWidth);
    std::vector<float> deviation ((size_t) n);
    for (size_t i = 0; i < deviation.size(); ++i)
        deviation[i] = targetDb[i] - reading[i];

    const auto bandMayLieAt = bandPlaceFor (n, binWidth, limits.playing, topRollOff (reading, binWidth));
    const auto candidates = rankedCandidates (deviation, binWidth, limits.minDb, bandMayLieAt);
    if (! span.isEmpty())
    {
        // Grown first under the screen's widest Max; they stand where they keep within the
        // user's, so a Max that binds no band changes none (the fits' paths differ with Max).
        auto widest = limits;
        widest.maxDb = std::max (limits.maxDb, widestMaxDb);
        p.bands = growBands (candidates, deviation, binWidth, widest, span, bandMayLieAt);
        const bool withinMax = std::all_of (p.bands.begin(), p.bands.end(), [&] (const EQBand& b) { return std::abs (b.gainDb) <= limits.maxDb; });
        if (widest.maxDb > limits.maxDb && ! withinMax)
            p.bands = growBands (candidates, deviation, binWidth, limits, span, bandMayLieAt);
    }
    p.predictedDb = predict (measuredDb, p.bands, binWidth);

    if (! p.bands.empty())
        p.outcome = Outcome::bandsProposed;
    else
    {
        p.outcome = Outcome::alreadyWithinMin;
        for (int i = 1; i < n; ++i)
            if ((double) i * binWidth >= span.lowHz && (double) i * binWidth <= span.highHz
                && std::abs (deviation[(size_t) i]) >= limits.minDb)
                p.outcome = Outcome::noBandHolds;
    }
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
    // Whole hertz, truncated as the clipboard has them: bands a twelfth of an octave apart
    // (a tenth of a kHz apart only at 1.7 kHz and above) never read alike.
    return formatTruncated (band.frequency).paddedLeft (' ', 5) + "  " + formatDecimals (band.gainDb, 1).paddedLeft (' ', 5)
         + "dB  Q" + formatDecimals (band.q, 1);
}

juce::String bandListHeader()
{
    return " Freq     Gain  Q";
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
