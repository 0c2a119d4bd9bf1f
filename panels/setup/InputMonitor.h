#pragma once

#include "core/SpectrumAnalyser.h"
#include "panels/setup/RollingRmsMeter.h"

#include <atomic>
#include <vector>

/** The microphone input meter of the reference-level screen: a half-second RMS level, a
    held peak (the larger of the block's peak and the hold lowered by 0.5 dB per block), a clip flag that stays set until reset, and
    the spectrum of the newest samples (to tell a calibrator's tone from other sound).
    The audio thread calls process(); any thread reads the three published values. */
class InputMonitor
{
public:
    /** A block whose largest magnitude reaches this has clipped. */
    static constexpr float clipLevel = 0.999f;

    /** Sizes the window to half a second at this rate and empties it; the published levels
        and the clip flag stay. Allocates: call before the callback runs. */
    void prepare (double sampleRate);

    /** Points of the spectrum: about a third of a second at 48 kHz. */
    static constexpr int spectrumSize = 16384;

    /** Empties the window and spectrum and publishes -120 dBFS and no clip. Not while process() runs. */
    void reset();

    /** Takes one block of the measured input. Audio thread: no allocation, no lock. */
    void process (const float* samples, int n) noexcept;

    float rmsDb() const noexcept    { return meter.levelDb.load(); }
    float peakDb() const noexcept   { return peak.load(); }
    bool isClipped() const noexcept { return clipped.load(); }
    bool isPrepared() const noexcept { return ! meter.ring.empty(); }
    /** The spectrum of the newest spectrumSize samples (dB per bin); false while fewer came in. */
    bool latestSpectrum (std::vector<float>& out) const { return spectrum.getLatest (out); }

private:
    RollingRmsMeter meter;
    std::atomic<float> peak { -120.0f };
    std::atomic<bool> clipped { false };
    SpectrumAnalyser spectrum { spectrumSize };
};
