/*
 * Turns analyser spectra into RTA readings. It applies the microphone calibration, then builds one
 * prefix sum of bin powers that yields both the broadband dBFS and the octave band levels. It adds
 * a calibration offset and converts the spectrum to smoothed band levels that feed an optional
 * running average. A second path takes transfer-function results and calibrates and smooths their
 * magnitude and phase. Octave bands are rated against a noise-criterion table. The work, prefix
 * and result buffers are members reused from call to call.
 */
#include "panels/response/RTAAnalysis.h"

#include "core/LevelHelpers.h"
#include "core/MicCalibration.h"
#include "core/SpectrumAnalyser.h"

#include <cmath>

namespace
{
// An offset this small is rounding left over from a calibration, not a calibration.
bool offsetApplies (float offsetDb) { return std::abs (offsetDb) > 0.001f; }

// Bin k as an index from 1 to n - 1: positions truncate, 0 and below become 1.
int bandEdgeBin (double position, int n)
{
    // The negated comparison also sends NaN to bin 1.
    if (! (position >= 1.0))
        return 1;
    if (position >= (double) (n - 1))
        return n - 1;
    return (int) position;
}

void fillPrefix (std::vector<double>& prefix, const std::vector<float>& spectrumDb)
{
    // prefix[k] is the summed power of bins 0 to k - 1, so bins lo to hi inclusive total prefix[hi
    // + 1] - prefix[lo].
    prefix.resize (spectrumDb.size() + 1);
    prefix[0] = 0.0;
    for (size_t k = 0; k < spectrumDb.size(); ++k)
        prefix[k + 1] = prefix[k] + std::pow (10.0, (double) spectrumDb[k] / 10.0);
}
} // namespace

const RTAAnalysis::Bands RTAAnalysis::bandCentres { 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f };

const std::array<RTAAnalysis::NcCurve, 11> RTAAnalysis::ncCurveTable { {
    { 15, { 47, 36, 29, 22, 17, 14, 12, 11 } },
    { 20, { 51, 40, 33, 26, 22, 19, 17, 16 } },
    { 25, { 54, 44, 37, 31, 27, 24, 22, 21 } },
    { 30, { 57, 48, 41, 35, 31, 29, 28, 27 } },
    { 35, { 60, 52, 45, 40, 36, 34, 33, 32 } },
    { 40, { 64, 56, 50, 45, 41, 39, 38, 37 } },
    { 45, { 67, 60, 54, 49, 46, 44, 43, 42 } },
    { 50, { 71, 64, 58, 54, 51, 49, 48, 47 } },
    { 55, { 74, 67, 62, 58, 56, 54, 53, 52 } },
    { 60, { 77, 71, 67, 63, 61, 59, 58, 57 } },
    { 65, { 80, 75, 71, 68, 66, 64, 63, 62 } },
} };

//==============================================================================
RTAAnalysis::Bands RTAAnalysis::computeOctaveBands (const std::vector<float>& spectrumDb, double sampleRate)
{
    std::vector<double> sums;
    fillPrefix (sums, spectrumDb);
    return bandsFromPrefix (sums, (int) spectrumDb.size(), sampleRate);
}

RTAAnalysis::Bands RTAAnalysis::bandsFromPrefix (const std::vector<double>& sums, int n, double sampleRate)
{
    Bands result;
    result.fill (noLevel);
    if (n < 4 || ! (sampleRate > 0.0))
        return result;

    // Spacing over the n bins, as the analyser's spectra are counted (slightly below rate / N).
    const double w = sampleRate * 0.5 / n;
    for (size_t b = 0; b < bandCentres.size(); ++b)
    {
        const int lo = bandEdgeBin (bandCentres[b] / std::sqrt (2.0) / w, n);
        const int hi = bandEdgeBin (bandCentres[b] * std::sqrt (2.0) / w, n);
        // A band whose edges collapse onto one bin, as at the clamped ends, keeps noLevel.
        if (lo < hi)
            result[b] = (float) (10.0 * std::log10 (std::max (0.0, sums[(size_t) hi + 1] - sums[(size_t) lo]) + 1.0e-20));
    }
    return result;
}

int RTAAnalysis::ncRating (const Bands& levels)
{
    // The rows rise in NC, so the first row that no band exceeds is the lowest curve met. The row
    // index is returned, not the NC value, and -1 means some band is above the last row.
    for (size_t row = 0; row < ncCurveTable.size(); ++row)
    {
        bool below = true;
        for (size_t b = 0; b < levels.size(); ++b)
            below = below && levels[b] <= ncCurveTable[row].levels[b];
        if (below)
            return (int) row;
    }
    return -1;
}

juce::String RTAAnalysis::ncText (bool ncShown, bool isCalibrated, const Bands& levels)
{
    if (! ncShown)
        return "Measured NC: --";
    if (! isCalibrated)
        return "Measured: -- (calibrate first)";
    const int row = ncRating (levels);
    if (row < 0)
        return "Measured: > NC-" + juce::String (ncCurveTable.back().nc);
    return "Measured: NC-" + juce::String (ncCurveTable[(size_t) row].nc);
}

//==============================================================================
void RTAAnalysis::setCalibration (bool isCalibrated, float offsetDb)
{
    calibrated = isCalibrated;
    // An uncalibrated setting drops the offset, and the averages are cleared because frames on the
    // old scale would mix with frames on the new one.
    calOffsetDb = isCalibrated ? offsetDb : 0.0f;
    average.reset();
    averageSpectrum.clear();
}

void RTAAnalysis::setAveraging (bool on)
{
    averagingOn = on;
    average.reset();
}

void RTAAnalysis::setMaxAverageFrames (int frames)
{
    average.setMaxFrames (frames);
}

//==============================================================================
bool RTAAnalysis::tickRta (const SpectrumAnalyser& analyser, double sampleRate, const MicCalibration& calibration)
{
    // Nothing published since the last tick: the same spectrum must not count twice.
    if (! analyser.getNewSpectrum (work, lastSpectrum))
        return false;
    analyseWork (sampleRate, calibration);
    return true;
}

void RTAAnalysis::analyseSpectrum (const std::vector<float>& spectrumDb, double sampleRate, const MicCalibration& calibration)
{
    work.assign (spectrumDb.begin(), spectrumDb.end());
    analyseWork (sampleRate, calibration);
}

void RTAAnalysis::analyseWork (double sampleRate, const MicCalibration& calibration)
{
    // The calibration curve is applied before the prefix, so dBFS and the bands both include it;
    // the constant offset comes afterwards.
    calibration.applyToSpectrum (work, sampleRate);

    // One pass of bin powers serves the broadband level and the bands.
    fillPrefix (prefix, work);
    const int n = (int) work.size();
    // The total includes the DC bin and never gets the offset.
    lastDbfs = (float) (10.0 * std::log10 (prefix[(size_t) n] + 1.0e-20));
    bands = bandsFromPrefix (prefix, n, sampleRate);

    const bool addOffset = offsetApplies (calOffsetDb);
    // The offset is added to the bands but not to lastDbfs.
    if (addOffset)
        for (auto& b : bands)
            b += calOffsetDb;

    // Levels in dB SPL are band levels: a calibrator's tone reads its level at any smoothing.
    SpectrumAnalyser::toBandLevels (work, smoothingOctaves, prefix);
    if (addOffset)
        for (auto& v : work)
            v += calOffsetDb;

    currentSpectrum.assign (work.begin(), work.end());

    if (averagingOn)
    {
        average.add (currentSpectrum);
        // averageSpectrum is only refreshed while averaging is on; otherwise it keeps its last
        // contents.
        averageSpectrum.assign (average.mean().begin(), average.mean().end());
    }
}

//==============================================================================
bool RTAAnalysis::tickTransfer (TransferFunctionEngine& engine, const MicCalibration& calibration)
{
    if (! engine.hasNewResults())
        return false;
    // Results are read into incoming and swapped in only when valid, so transfer always holds the
    // last valid set, and the swap reuses both buffers.
    engine.getResults (incoming);
    if (! incoming.valid)
        return false;   // an invalid result changes nothing
    std::swap (transfer, incoming);

    const double fs = transfer.sampleRate;
    transferMagnitude.assign (transfer.magnitudeDb.begin(), transfer.magnitudeDb.end());
    calibration.applyToSpectrum (transferMagnitude, fs);
    smoothOctaveFraction (transferMagnitude, fs, smoothingOctaves, scratch);

    transferPhase.assign (transfer.phaseDeg.begin(), transfer.phaseDeg.end());
    // The peak delay is removed before smoothing, so the smoothing works on phase without the
    // delay's rotation.
    compensatePhaseDelay (transferPhase, fs, transfer.peakMs);
    smoothPhase (transferPhase, fs, smoothingOctaves, &transfer.coherence);
    return true;
}
