/*
 * Averages the band power levels of successive spectra and reports one in-band level from them.
 * addSpectrum turns each dB spectrum into band levels and folds them into a running mean held in
 * power. levelDb converts that mean back to dB, takes inBandLevel over the bands, and adds
 * 10·log10 of numDeviationBands.
 */
#include "panels/setup/InBandLevelMeter.h"

#include "panels/response/ResponseMatching.h"

#include <algorithm>
#include <cmath>

void InBandLevelMeter::reset()
{
    meanPower.clear();
    added = 0;
}

void InBandLevelMeter::addSpectrum (const std::vector<float>& spectrumDb, double sampleRate)
{
    // The spectrum's bins are taken to span up to half the sample rate. Example: 48000 Hz with
    // 1024 bins gives 23.4375 Hz per bin. A rate that is not positive (including NaN), an empty
    // spectrum or a failed band split is ignored.
    if (! (sampleRate > 0.0) || spectrumDb.empty()
        || ! bandPowerLevels (spectrumDb, sampleRate * 0.5 / (double) spectrumDb.size(), bandLevels))
        return;
    // A change of sample rate changes the bands that lie below half of it: start again.
    if (meanPower.size() != bandLevels.size())
        reset();
    meanPower.resize (bandLevels.size(), 0.0);
    ++added;
    // The weight is 1/n until averagedSpectra spectra have been added, which gives a plain mean.
    // After that it stays at 1/averagedSpectra. The first spectrum has weight 1 and replaces the
    // zeros outright.
    const double weight = 1.0 / (double) std::min (added, averagedSpectra);
    for (size_t i = 0; i < bandLevels.size(); ++i)
        meanPower[i] += (std::pow (10.0, bandLevels[i] / 10.0) - meanPower[i]) * weight;
}

bool InBandLevelMeter::levelDb (float& level) const
{
    if (meanPower.empty())
        return false;
    std::vector<float> levels (meanPower.size());
    for (size_t i = 0; i < meanPower.size(); ++i)
        levels[i] = (float) (10.0 * std::log10 (meanPower[i] + 1.0e-30));
    float inBand = 0.0f;
    if (! inBandLevel (levels.data(), levels.size(), inBand))
        return false;
    level = inBand + (float) (10.0 * std::log10 ((double) numDeviationBands));
    return true;
}
