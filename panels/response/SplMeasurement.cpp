/*
 * Plain functions the SPL screen chains: a fresh spectrum becomes response levels, is blended over
 * time into the shown one, is levelled at 1 kHz to place the target overlay, and is scored and
 * shown as text.
 */
#include "panels/response/SplMeasurement.h"

#include "core/LevelHelpers.h"
#include "core/SpectrumAnalyser.h"
#include "core/NumberText.h"
#include "panels/setup/LevelGuidance.h"

#include <algorithm>
#include <cmath>

namespace SplMeasurement
{
namespace
{
bool isValidCurve (const std::vector<float>& freqs, const std::vector<float>& db)
{
    return ! db.empty() && freqs.size() == db.size();
}
} // namespace

float smoothingOctavesForItem (int itemId)
{
    static constexpr float widths[] = { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f };
    // Ids outside 1..5 clamp to the nearest end, so id 0 reads a third of an octave and id 9 reads
    // off.
    return widths[std::clamp (itemId, 1, 5) - 1];
}

void toResponseLevels (std::vector<float>& spectrum, double sampleRate, float widthOctaves, Basis basis)
{
    // A ratio gets the octave-fraction smoothing, while a microphone's power spectrum is turned
    // into band levels in place, with scratch passed along as toBandLevels' working vector.
    if (basis == Basis::ratio)
        return smoothOctaveFraction (spectrum, sampleRate, widthOctaves);
    std::vector<double> scratch;
    SpectrumAnalyser::toBandLevels (spectrum, widthOctaves, scratch);
}

float scoringOctaves (float shownOctaves)
{
    return shownOctaves > 0.0f ? shownOctaves : 1.0f / 6.0f;
}

float levelAt1kHz (const std::vector<float>& levels, double sampleRate)
{
    if (levels.empty() || ! (sampleRate > 0.0))
        return 0.0f;
    // The bin width is Nyquist over the bin count: 1024 bins at 48 kHz lie 23.4 Hz apart.
    return bandAverageDb (levels, sampleRate * 0.5 / (double) levels.size(), 1000.0f, 1.0f / 3.0f);
}

void blendIntoDisplayed (std::vector<float>& displayed, std::vector<float> fresh, double sampleRate, float widthOctaves,
                         Basis basis)
{
    toResponseLevels (fresh, sampleRate, widthOctaves, basis);
    // Blending bins of another length would mix unrelated frequencies, so the fresh spectrum
    // simply replaces the shown one.
    if (displayed.size() != fresh.size())
    {
        displayed = std::move (fresh);
        return;
    }
    // A step change reaches about 67% of its size after five blends (1 - 0.8^5).
    for (size_t i = 0; i < fresh.size(); ++i)
        displayed[i] = 0.8f * displayed[i] + 0.2f * fresh[i];
}

TargetFunction targetFunction (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
{
    if (! isValidCurve (targetFreqs, targetDb))
        return defaultLiveTarget;
    // The lambda holds copies, so later changes to the caller's vectors do not reach it.
    return [freqs = targetFreqs, db = targetDb] (float f) { return interpolateTable (freqs, db, f); };
}

std::vector<float> targetOverlay (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                                  float levelAt1kHz)
{
    if (! isValidCurve (targetFreqs, targetDb))
        return {};
    // A target reading -1 dB at 1 kHz against a trace at 70 dB shifts every point up by 71 dB.
    const float shift = levelAt1kHz - interpolateTable (targetFreqs, targetDb, 1000.0f);
    std::vector<float> overlay (targetDb);
    for (auto& v : overlay)
        v += shift;
    return overlay;
}

bool hasSignal (float inputDbfs)
{
    // A level exactly at the threshold counts as signal; a NaN level compares false and counts as
    // none.
    return inputDbfs >= noSignalDbfs;
}

juce::String splText (float inputDbfs, bool calibrated, float calOffsetDb)
{
    const auto unit = micLevelUnit (calibrated, "dBSPL");
    if (! calibrated)
        return "Mic: " + formatDecimals (inputDbfs, 1) + " " + unit + "  (uncalibrated)";
    return "SPL: " + formatDecimals (inputDbfs + calOffsetDb, 1) + " " + unit + "  (" + formatDecimals (inputDbfs, 1) + " dBFS)";
}

juce::String scoreText (bool signal, float score)
{
    // Silence matches any target shape perfectly; a score then would be a lie.
    if (! signal)
        return "Harman Score: --  (no signal)";
    return "Harman Score: " + formatTruncated (score) + " / 100";
}
} // namespace SplMeasurement
