#pragma once

#include <vector>

/** What a microphone hears, judged as the tone of a sound-level calibrator: one steady,
    narrow peak that carries nearly all of the sound. */
struct CalibratorToneCheck
{
    enum class Heard
    {
        nothing,     ///< below the usable input level, or no spectrum
        broadband,   ///< no peak stands out: noise, music, speech
        unsteady,    ///< a tone whose level is still changing (just switched on, say)
        buriedTone,  ///< a steady peak stands out, but not far enough above the rest
        offBand,     ///< a steady dominant tone, but at no calibrator's frequency
        calibrator   ///< a calibrator's tone
    };

    Heard heard = Heard::nothing;
    float frequencyHz = 0.0f;   ///< the strongest peak
    float toneDbfs = -200.0f;   ///< RMS level of that peak alone
    float restDbfs = -200.0f;   ///< RMS level of everything else in the band
    float totalDbfs = -200.0f;  ///< RMS level of the whole band

    bool isCalibrator() const noexcept { return heard == Heard::calibrator; }
    /** How far the peak stands above the rest, dB. */
    float marginDb() const noexcept { return toneDbfs - restDbfs; }
};

/** The peak must carry at least this much more power than everything else. */
constexpr float calibratorMinMarginDb = 20.0f;
/** Calibrators sound between these frequencies (usually 1 kHz, some 250 Hz). */
constexpr float calibratorLowestHz = 100.0f;
constexpr float calibratorHighestHz = 10000.0f;
/** The spectrum's level and the level the offset is taken from may differ this much. */
constexpr float calibratorSteadyDb = 1.0f;

/** Judges a power spectrum (dB per bin, bins 0 .. N/2 of an N-point transform, each bin's
    power a share of the mean square, as SpectrumAnalyser publishes) at sampleRate.
    levelDbfs is the RMS level the calibration offset will be taken from; a tone whose
    spectrum does not agree with it is reported as unsteady. A level below minLevelDbfs
    is nothing. */
CalibratorToneCheck checkCalibratorTone (const std::vector<float>& spectrumDb, double sampleRate,
                                         float levelDbfs, float minLevelDbfs);
