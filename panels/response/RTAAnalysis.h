#pragma once

#include "core/TransferFunctionEngine.h"
#include "panels/response/ResponseMatching.h"
#include "panels/response/SpectrumAverage.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class MicCalibration;
class SpectrumAnalyser;

/** The analysis of the real-time analyser screen, one call per timer tick, without any window.

    RTA mode takes the newest microphone spectrum once: corrects it with the microphone
    calibration, measures its broadband level and eight octave-band levels, turns it into band
    levels (power summed over the smoothing band, or over a tone's main lobe unsmoothed), adds
    the calibration offset and, while averaging is on, adds it to the average. Transfer mode
    takes the newest H1 result of a transfer-function engine once and prepares its magnitude
    and phase for display. Message thread; once the average holds as many spectra as it keeps
    (at once for "Continuous", which keeps none), the RTA tick allocates nothing. */
class RTAAnalysis
{
public:
    static constexpr int numBands = 8;
    using Bands = std::array<float, numBands>;

    /** Octave-band centres in Hz: 63, 125, 250, 500, 1000, 2000, 4000, 8000. */
    static const Bands bandCentres;

    /** Band level meaning "no level". */
    static constexpr float noLevel = -120.0f;

    /** One noise-criterion curve: its NC number and its levels in dB at the band centres. */
    struct NcCurve
    {
        int nc;
        Bands levels;
    };

    /** NC-15 to NC-65. */
    static const std::array<NcCurve, 11> ncCurveTable;

    /** Power levels in dB of the eight octave bands of a dB spectrum (bin k of n at
        k * sampleRate / 2 / n Hz); noLevel for fewer than 4 bins or a rate not above 0. */
    static Bands computeOctaveBands (const std::vector<float>& spectrumDb, double sampleRate);

    /** Index into ncCurveTable of the first curve that no band exceeds; -1 when none. */
    static int ncRating (const Bands& bands);

    /** The NC label: off, rated (calibrated) or asking for a calibration. */
    static juce::String ncText (bool ncShown, bool calibrated, const Bands& bands);

    //==============================================================================
    /** Smoothing width in octaves; 0 shows every bin. */
    float smoothingOctaves = 1.0f / 12.0f;

    /** Stores the calibration (the offset is 0 when not calibrated) and empties the average. */
    void setCalibration (bool calibrated, float offsetDb);
    bool isCalibrated() const noexcept { return calibrated; }
    /** dB added to spectra and band levels: dBFS to dB SPL. */
    float getCalOffsetDb() const noexcept { return calOffsetDb; }

    /** Switches averaging on or off; either way the history starts empty. The last average
        stays readable (a snapshot may take it). */
    void setAveraging (bool on);
    bool isAveraging() const noexcept { return averagingOn; }

    /** Spectra averaged (30 per second of averaging); SpectrumAverage::continuousFrames for
        "Continuous". Empties the history. */
    void setMaxAverageFrames (int frames);
    int getMaxAverageFrames() const noexcept { return average.getMaxFrames(); }
    int getAverageCount() const noexcept { return average.count(); }

    //==============================================================================
    /** RTA tick: takes the spectrum the analyser published since the last tick, if any, and
        returns whether there was one. sampleRate is the device's (Hz). */
    bool tickRta (const SpectrumAnalyser& analyser, double sampleRate, const MicCalibration& calibration);

    /** The same for a spectrum already taken (dB per bin), for callers with their own source. */
    void analyseSpectrum (const std::vector<float>& spectrumDb, double sampleRate, const MicCalibration& calibration);

    /** Last displayed spectrum: calibrated band levels, offset added (dB per bin). */
    const std::vector<float>& getCurrentSpectrum() const noexcept { return currentSpectrum; }
    /** Mean of the averaged spectra; kept when averaging is switched off, emptied by a calibration. */
    const std::vector<float>& getAverageSpectrum() const noexcept { return averageSpectrum; }
    /** Octave-band levels of the last spectrum, offset added. */
    const Bands& getBands() const noexcept { return bands; }
    /** Broadband power level of the last spectrum in dBFS, before offset and smoothing. */
    float getLastDbfs() const noexcept { return lastDbfs; }

    //==============================================================================
    /** Transfer tick: takes a new valid result of the engine, if any, and returns whether
        there was one. Nothing else of the analysis changes. */
    bool tickTransfer (TransferFunctionEngine& engine, const MicCalibration& calibration);

    /** The last result taken, as the engine published it. */
    const TransferFunctionEngine::Results& getTransferResults() const noexcept { return transfer; }
    /** Its magnitude in dB, corrected by the microphone calibration and smoothed (no offset). */
    const std::vector<float>& getTransferMagnitude() const noexcept { return transferMagnitude; }
    /** Its phase in degrees with the impulse peak's delay taken out, smoothed with the
        coherence as weights. */
    const std::vector<float>& getTransferPhase() const noexcept { return transferPhase; }

private:
    static Bands bandsFromPrefix (const std::vector<double>& prefix, int bins, double sampleRate);
    void analyseWork (double sampleRate, const MicCalibration& calibration);

    bool calibrated = false;
    float calOffsetDb = 0.0f;
    bool averagingOn = false;

    juce::uint32 lastSpectrum = 0;
    std::vector<float> work;
    std::vector<double> prefix;
    OctaveSmoothingScratch scratch;

    std::vector<float> currentSpectrum;
    std::vector<float> averageSpectrum;
    SpectrumAverage average;
    Bands bands { noLevel, noLevel, noLevel, noLevel, noLevel, noLevel, noLevel, noLevel };
    float lastDbfs = -120.0f;

    TransferFunctionEngine::Results transfer, incoming;
    std::vector<float> transferMagnitude, transferPhase;
};
