/*
 * Turns the averaging boxes into smoothed spectra and engine settings, and turns a
 * transfer-function result into curves ready for display. SpectrumAverager keeps an exponential
 * state or a queue of frames between calls, and clearState drops both while the last averaged
 * output stays. configureTransferParams derives the engine's parameters from box ids and the
 * sample rate. prepareDisplayedResult accepts a valid result whose impulse is not silent, then
 * corrects, smooths and offsets the magnitude, and refers the phase to the impulse peak before
 * smoothing it.
 */
#include "panels/setup/SoundMeterAnalysis.h"

#include "core/LevelHelpers.h"
#include "core/MicCalibration.h"
#include "panels/response/ResponseMatching.h"

#include <algorithm>
#include <cmath>

//==============================================================================
float SpectrumAverager::lpfWeight (int amountId) noexcept
{
    // Cutoffs of 0.25, 0.5 and 1 Hz for ids 1, 2 and 3; any other id, including the FIFO-only ids
    // 4..6, falls back to 0.25 Hz.
    const float fc = amountId == 2 ? 0.5f : amountId == 3 ? 1.0f : 0.25f;
    // One-pole weight at a 15 Hz update rate: for 0.25 Hz, 2π·0.25/15 ≈ 0.105, so the weight is 1
    // − e^−0.105 ≈ 0.099. The limit keeps it inside 0.01..0.99.
    return juce::jlimit (0.01f, 0.99f, 1.0f - std::exp (-juce::MathConstants<float>::twoPi * fc / 15.0f));
}

int SpectrumAverager::fifoDepth (int amountId) noexcept
{
    switch (amountId)
    {
        case 1: return 4;
        case 2: return 8;
        case 3: return 16;
        case 4: return 32;
        case 5: return 64;
        default: return 100;
    }
}

void SpectrumAverager::add (const std::vector<float>& s, int modeId, int amountId)
{
    if (modeId == 1)
    {
        // The first spectrum seeds the state, so the average starts from it rather than rising
        // from zero.
        if (lpf.empty())
            lpf = s;
        else
        {
            const float e = lpfWeight (amountId);
            // Only the shorter of the two lengths is blended; bins past it keep their earlier
            // values.
            for (size_t i = 0; i < std::min (lpf.size(), s.size()); ++i)
                lpf[i] = (1.0f - e) * lpf[i] + e * s[i];
        }
        averaged = lpf;
    }
    else if (modeId == 2)
    {
        fifo.push_back (s);
        // The depth is read on every call, so lowering the amount drops the oldest frames at once.
        while ((int) fifo.size() > fifoDepth (amountId))
            fifo.pop_front();
        // The output length follows the oldest frame; longer frames are cut to it.
        averaged.assign (fifo.front().size(), 0.0f);
        for (const auto& frame : fifo)
            for (size_t i = 0; i < std::min (averaged.size(), frame.size()); ++i)
                averaged[i] += frame[i];
        for (auto& v : averaged)
            v /= (float) fifo.size();
    }
    else
    {
        // Off passes the spectrum straight through and leaves the LPF and FIFO state as it was.
        averaged = s;
    }
}

void SpectrumAverager::clearState()
{
    lpf.clear();
    fifo.clear();
}

//==============================================================================
void configureTransferParams (TransferFunctionEngine::Params& p, int powerId, int windowId, int averagingModeId,
                              double sampleRate) noexcept
{
    // Power id 3 ("Power:14") gives order 14, a 16384-point frame.
    const int order = powerId + 11;
    p.fftOrder = order;
    p.alpha = averagingModeId == 1 ? 0.96f : averagingModeId == 2 ? 0.78f : 0.65f;
    p.minFrames = 20;
    p.preMs = 5.0f;
    // Frame length in ms, 85 % of it, less the 5 ms before the peak: order 14 at 48 kHz gives
    // 341.3 ms, then 290.1, then 285.1 ms. The max guards against a zero rate.
    const double post = std::ldexp (1.0, order) * 1000.0 / std::max (sampleRate, 1.0) * 0.85 - 5.0;
    p.postMs = (float) juce::jlimit (50.0, 3000.0, post);
    p.window = juce::jlimit (1, 4, windowId) - 1;
}

void smoothFractionalOctave (std::vector<float>& v, int pointsPerOctave, double sampleRate)
{
    if (v.empty() || pointsPerOctave <= 0)
        return;
    smoothOctaveFraction (v, sampleRate, 1.0f / (float) pointsPerOctave);
    // Bin 0 takes bin 1's value.
    if (v.size() >= 2)
        v[0] = v[1];
}

int smoothingPointsPerOctave (int smoothingId) noexcept
{
    return smoothingId == 2 ? 6 : smoothingId == 3 ? 12 : smoothingId == 4 ? 24 : 0;
}

bool prepareDisplayedResult (const TransferFunctionEngine::Results& r, int smoothingId, float magnitudeOffsetDb,
                             double sampleRate, const MicCalibration& calibration, DisplayedResult& out)
{
    if (! r.valid)
        return false;
    // Counts as silent when every sample is zero or non-finite, and also when the impulse is
    // empty.
    const bool silent = std::none_of (r.impulse.begin(), r.impulse.end(),
                                      [] (float x) { return x != 0.0f && std::isfinite (x); });
    if (silent)
        return false;

    out.impulse = r.impulse;
    out.peakIndex = r.peakIndex;
    out.delayMs = r.delayMs;

    const int p = smoothingPointsPerOctave (smoothingId);
    out.magnitudeDb = r.magnitudeDb;
    // Calibration uses the result's own rate; the smoothing below uses the rate passed in.
    calibration.applyToSpectrum (out.magnitudeDb, r.sampleRate);
    if (p > 0)
        smoothFractionalOctave (out.magnitudeDb, p, sampleRate);
    // Offsets within 0.001 dB skip the loop.
    if (std::abs (magnitudeOffsetDb) > 0.001f)
        for (auto& v : out.magnitudeDb)
            v += magnitudeOffsetDb;

    out.phaseDeg = r.phaseDeg;
    out.coherence = r.coherence;
    if (! out.phaseDeg.empty())
    {
        // Compensation runs before smoothing, so the smoothing and its coherence weights work on
        // the phase referred to the impulse peak.
        compensatePhaseDelay (out.phaseDeg, sampleRate, r.peakMs);
        if (p > 0)
            smoothPhase (out.phaseDeg, sampleRate, 1.0f / (float) p, &out.coherence);
    }
    out.groupDelayMs = r.groupDelayMs;
    return true;
}
