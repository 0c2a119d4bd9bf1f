#pragma once

// The message-thread arithmetic of the sound meter's dual-channel view: spectrum averaging, the
// engine settings the boxes select, and a transfer-function result prepared for display.
// No GUI; the screen calls these from its timer.

#include "core/TransferFunctionEngine.h"

#include <deque>
#include <vector>

class MicCalibration;

/** Averages successive dB spectra by the averaging-mode box (1 LPF, 2 FIFO, 3 Off) and the
    amount box (ids 1..6): dB values, not powers. */
struct SpectrumAverager
{
    std::vector<float> averaged;               // the result shown
    std::vector<float> lpf;                    // LPF state
    std::deque<std::vector<float>> fifo;       // FIFO frames, oldest first

    /** Adds one spectrum. */
    void add (const std::vector<float>& spectrum, int modeId, int amountId);

    /** Forgets the LPF state and the FIFO frames (the averaged spectrum stays). */
    void clearState();

    /** Exponential weight of a new spectrum for an amount id at the 15 Hz tick rate. */
    static float lpfWeight (int amountId) noexcept;
    /** FIFO depth for an amount id: 4, 8, 16, 32, 64, else 100. */
    static int fifoDepth (int amountId) noexcept;
};

/** Writes the transfer-function settings of the boxes: FFT order = power id + 11, alpha by the
    averaging mode (0.96 LPF, 0.78 FIFO, else 0.65), 20 frames, 5 ms before the peak, after it
    85 % of the frame less 5 ms (50..3000 ms), window id - 1 (ids limited to 1..4). */
void configureTransferParams (TransferFunctionEngine::Params& params, int powerId, int windowId,
                              int averagingModeId, double sampleRate) noexcept;

/** Fractional-octave smoothing in place over 1/pointsPerOctave octave (power average), bin 0
    then taking bin 1's value; nothing for an empty curve or pointsPerOctave <= 0. */
void smoothFractionalOctave (std::vector<float>& values, int pointsPerOctave, double sampleRate);

/** A result as the charts and STORE take it. */
struct DisplayedResult
{
    std::vector<float> impulse, magnitudeDb, phaseDeg, coherence, groupDelayMs;
    float delayMs = 0.0f;
    float peakIndex = 0.0f;
};

/** Smoothing points per octave of the smoothing box: 6, 12, 24 for ids 2..4, else 0. */
int smoothingPointsPerOctave (int smoothingId) noexcept;

/** Prepares a published result for display: microphone correction and smoothing of the
    magnitude, the magnitude offset (when above 0.001 dB), the phase referred to the impulse peak
    and smoothed with coherence weights. False (out untouched) for a result that is not valid or
    whose impulse is silent: nothing was measured. */
bool prepareDisplayedResult (const TransferFunctionEngine::Results& result, int smoothingId, float magnitudeOffsetDb,
                             double sampleRate, const MicCalibration& calibration, DisplayedResult& out);
