#pragma once

#include "core/RoomAcoustics.h"
#include "core/TransferFunctionEngine.h"

#include <vector>

/** The room-acoustic figures of the acoustics screen; the field names are the keys of the
    session file's "acoustics" object. */
struct AcousticsResults
{
    bool valid = false;                // set by an analysed response; a no-signal one clears the record
    float edtMs = 0.0f;                // 0 when the fit failed
    float t20Ms = 0.0f;
    float t30Ms = 0.0f;
    float c50Db = 0.0f;                // 0 where a figure is not available
    float c80Db = 0.0f;
    float d50Pct = 0.0f;
    float tsMs = 0.0f;
    float sti = 0.0f;                  // as last computed, 0..1; 0 when not available
    std::vector<float> bandCentres;    // Hz, of the last band computation
    std::vector<float> bandT20Ms;      // 0 where a band's fit failed
};

/** What one published impulse response gave. */
struct AcousticsUpdate
{
    enum class Kind
    {
        none,       // nothing usable: the screen changes nothing
        noSignal,   // silence, too short, or nothing of the noise reached the microphone
        analysed
    };

    Kind kind = Kind::none;
    std::vector<float> curve;          // backward-integrated decay from the peak, dB, over the part read
    double sampleRate = 48000.0;
    DecayFit edt, t20, t30;            // invalid where the decay range was not reached
    ClarityMetrics clarity;            // from the same corrected energy as the decay times
    bool bandsComputed = false;        // on the first analysed response and every bandInterval-th
    std::vector<BandDecay> bands;
};

/** The analysis behind the acoustics screen's timer, without any window: decay curve, decay
    times, clarity on every analysed response; octave-band T20 and STI on the first and then
    on every 15th. */
class AcousticsAnalysis
{
public:
    static constexpr int bandInterval = 15;
    /** A response shorter than this after its peak is too short to read a decay from. */
    static constexpr int minTailSamples = 16;
    /** Mean coherence (100 Hz .. 10 kHz) below which the microphone heard nothing of the noise. */
    static constexpr float minCoherence = 0.2f;

    /** Analyses one published response; postMs is the engine's post-peak window setting. */
    AcousticsUpdate analyse (const TransferFunctionEngine::Results& r, float postMs);

    /** Forgets every figure and the band/STI count: a new run, or a response without signal,
        starts from nothing, so no earlier figure passes for one of its own. */
    void restart();

    const AcousticsResults& getResults() const noexcept { return results; }
    const StiResult& getHeldSti() const noexcept { return heldSti; }
    /** Responses analysed since the last restart. */
    int getResultCount() const noexcept { return resultCount; }

private:
    AcousticsResults results;
    int resultCount = 0;
    StiResult heldSti;
};

/** Number of samples of a decay curve the fits may use: the segment of 'tail' samples less the
    stretch over which the engine fades out its published response (n samples, postMs window). */
int decayFitLimit (int n, int tail, float postMs, double sampleRate);

/** The measured response from its main peak, as the decay figures read it. */
struct DecaySegment
{
    std::vector<float> samples;   // empty when the result holds no transfer function
    FrameWeighting weighting;     // where the samples lie in the engine's frames
};

/** The first count samples from the main peak of the impulse response of the result's plain
    H1 transfer function (magnitude and phase), peak 1. The engine's published impulse weighs
    each bin by its coherence squared; with a tail long against the frame the coherence follows
    each bin's own level, which bends the decay. */
DecaySegment decaySegment (const TransferFunctionEngine::Results& r, int count);

/** Mean coherence between 100 Hz and min(10 kHz, 0.45 fs); 0 without coherence values. */
float meanCoherence (const std::vector<float>& coherence, double sampleRate);
