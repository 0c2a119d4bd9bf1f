#include "core/CalibratorTone.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// A steady sine in a Hann-windowed spectrum spreads over about +-2 bins; a little more
// room keeps a tone that drifts by a few hertz inside its peak.
constexpr int peakHalfWidthBins = 4;
constexpr double lowestBandHz = 20.0, highestBandHz = 20000.0;
// A tone stands this far above the bins around it; the loudest bin of a noise spectrum
// rarely reaches 10 dB above its neighbours.
constexpr int neighbourhoodBins = 60;
constexpr double minProminenceDb = 15.0;

double toDb (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-20)); }
} // namespace

CalibratorToneCheck checkCalibratorTone (const std::vector<float>& spectrumDb, double sampleRate,
                                         float levelDbfs, float minLevelDbfs)
{
    CalibratorToneCheck check;
    const int bins = (int) spectrumDb.size();
    if (bins < 3 || ! (sampleRate > 0.0))
        return check;

    const double binHz = sampleRate * 0.5 / (bins - 1);
    const int first = std::max (1, (int) std::ceil (lowestBandHz / binHz));
    const int last = std::min (bins - 1, (int) std::floor (std::min (highestBandHz, 0.5 * sampleRate) / binHz));
    if (last - first < 2 * peakHalfWidthBins + 1)
        return check;

    double total = 0.0;
    int peak = first;
    for (int k = first; k <= last; ++k)
    {
        const float db = spectrumDb[(size_t) k];
        if (! std::isfinite (db))
            return check;
        total += std::pow (10.0, db / 10.0);
        if (db > spectrumDb[(size_t) peak])
            peak = k;
    }

    double tone = 0.0;
    for (int k = std::max (first, peak - peakHalfWidthBins); k <= std::min (last, peak + peakHalfWidthBins); ++k)
        tone += std::pow (10.0, spectrumDb[(size_t) k] / 10.0);

    // The power mean of the bins beside the peak (outside its width), on both sides.
    double around = 0.0;
    int aroundCount = 0;
    for (int k = std::max (first, peak - neighbourhoodBins); k <= std::min (last, peak + neighbourhoodBins); ++k)
        if (std::abs (k - peak) > 2 * peakHalfWidthBins)
        {
            around += std::pow (10.0, spectrumDb[(size_t) k] / 10.0);
            ++aroundCount;
        }
    const double prominenceDb = aroundCount > 0 ? spectrumDb[(size_t) peak] - toDb (around / aroundCount) : 0.0;

    check.totalDbfs = (float) toDb (total);
    check.toneDbfs = (float) toDb (tone);
    check.restDbfs = (float) toDb (std::max (0.0, total - tone));
    // The peak between bins: a parabola through the dB values of the peak and its neighbours.
    double offset = 0.0;
    if (peak > first && peak < last)
    {
        const double a = spectrumDb[(size_t) peak - 1], b = spectrumDb[(size_t) peak], c = spectrumDb[(size_t) peak + 1];
        const double d = a - 2.0 * b + c;
        if (d < 0.0)
            offset = juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / d);
    }
    check.frequencyHz = (float) ((peak + offset) * binHz);

    using Heard = CalibratorToneCheck::Heard;
    if (! (levelDbfs >= minLevelDbfs))
        check.heard = Heard::nothing;
    else if (prominenceDb < minProminenceDb)
        check.heard = Heard::broadband;
    else if (std::abs (check.totalDbfs - levelDbfs) > calibratorSteadyDb)
        check.heard = Heard::unsteady;   // a tone switched on or off spreads over the spectrum too
    else if (check.marginDb() < calibratorMinMarginDb)
        check.heard = Heard::buriedTone;
    else if (check.frequencyHz < calibratorLowestHz || check.frequencyHz > calibratorHighestHz)
        check.heard = Heard::offBand;
    else
        check.heard = Heard::calibrator;
    return check;
}
