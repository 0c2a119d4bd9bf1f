#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

/** A simulated car cabin with a measurement microphone, so that every
    measurement can run without hardware and be checked against known answers.

    What the eight outputs play reaches input 1 (the microphone) through each
    speaker's path: distortion, a fractional delay of distance / 343 m/s, the
    driver's passband, its resonances, its level and polarity, and the cabin's
    diffuse tail; background noise and a sound calibrator's tone are added at the
    microphone. Input 2 carries one output
    looped back. With the impedance bench on, the two inputs carry the bench
    instead. Both inputs are late by the transport latency (one block out,
    one block in, reported by the device) plus a converter latency that is not
    reported.

    Rendering runs on one thread at a time (the device's clock): capture() then
    play() for each block. The scene may be replaced from any other thread. */
class VirtualVehicle
{
public:
    static constexpr int numOutputs = 8;
    static constexpr int numInputs = 2;
    static constexpr double speedOfSound = 343.0;

    //==============================================================================
    /** A peak or dip in a speaker's path (a cabin mode, a driver resonance): an RBJ peaking
        section, gainDb at frequencyHz exactly. Ignored unless 0 < frequencyHz < 0.49 fs, q > 0
        and 0 < |gainDb| <= 60. */
    struct Resonance
    {
        float frequencyHz = 100.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
    };

    /** One loudspeaker of the cabin. */
    struct Speaker
    {
        int output = 0;                    ///< 0-based output channel that drives it
        double distanceMetres = 1.0;       ///< direct path to the microphone
        float splAtFullScaleDb = 94.0f;    ///< SPL at the microphone of a full-scale sine in its passband
        bool inverted = false;             ///< reversed wiring
        float highPassHz = 0.0f;           ///< second-order Butterworth edge; 0 for none
        float lowPassHz = 0.0f;            ///< second-order Butterworth edge; 0 for none
        float harmonic2Percent = 0.0f;     ///< second harmonic of a full-scale sine, % of the fundamental
        float harmonic3Percent = 0.0f;     ///< third harmonic of a full-scale sine, % of the fundamental
        std::vector<Resonance> resonances {}; ///< peaking sections in its path, after the passband filters
        juce::String channelId {};         ///< the installer's channel id for it ("fl_tw"); empty for none
    };

    //==============================================================================
    /** A loudspeaker on an impedance bench: one output drives it through a reference
        resistor; input 1 carries the voltage across the speaker, input 2 the voltage
        across the resistor. The speaker is its Thiele/Small model,
        Z(f) = Re + j 2 pi f Le + Res / (1 + j Qms (f / fs - fs / f)) with Res = Re Qms / Qes.
        The voltages follow the closed form within 0.1 % up to 0.4 times the sample rate (0.5 %
        to 20 kHz at 44.1 kHz); they take the same latency as the microphone, and each carries
        the scene's background noise at the level the microphone would read it. */
    struct ImpedanceBench
    {
        bool enabled = false;          ///< when on, the bench replaces what both inputs carry
        int output = 0;                ///< 0-based output that drives it; any other value: none
        double refOhms = 10.0;         ///< reference resistor in series with the speaker
        double reOhms = 3.2;           ///< voice-coil DC resistance
        double leHenries = 0.0005;     ///< voice-coil inductance
        double fsHz = 55.0;            ///< free-air resonance
        double qms = 5.0;              ///< mechanical Q
        double qes = 0.5;              ///< electrical Q
    };

    /** Everything the simulation depends on; a plain value that tests build themselves. */
    struct Scene
    {
        std::vector<Speaker> speakers;
        float reverbTimeSeconds = 0.0f;        ///< T60 of the diffuse tail; 0 for none
        float reverbLevelDb = -10.0f;          ///< tail energy against the direct sound
        float noiseDbSpl = noNoise;            ///< steady (pink) background noise at the microphone
        float micDbfsAt94DbSpl = -26.0f;       ///< microphone sensitivity (dBFS RMS at 94 dB SPL)
        int converterLatencySamples = 0;       ///< round-trip latency the device does not report (up to 2^20)
        bool latencyReported = true;           ///< false: the device reports its latencies as unknown (-1), as some drivers do
        int loopbackOutput = -1;               ///< output that input 2 carries; -1: input 2 silent
        juce::int64 seed = 1;                  ///< all noise is deterministic for a given seed
        float calibratorDbSpl = 0.0f;          ///< above 0: a 1 kHz sine at this SPL on the microphone, on top of everything

        ImpedanceBench impedanceBench;         ///< off: the inputs carry the microphone and the loopback

        /** The sedan the program opens with: eight speakers, microphone at the driver's seat. */
        static Scene defaultCar();
    };

    /** Noise levels at or below this are silence. */
    static constexpr float noNoise = -200.0f;

    //==============================================================================
    explicit VirtualVehicle (const Scene& initialScene = Scene::defaultCar());
    ~VirtualVehicle();

    /** Replaces the scene; rendering picks it up at its next block (with empty delay lines).
        Any thread but the rendering one. */
    void setScene (const Scene& newScene);

    /** The scene last set. */
    Scene getScene() const;

    /** Sizes everything for a sample rate and block size; not while rendering. */
    void prepare (double sampleRate, int blockSize);

    /** Transport latencies in samples for the prepared block size: one block each way. */
    int getOutputLatencySamples() const noexcept { return blockSize; }
    int getInputLatencySamples() const noexcept  { return blockSize; }

    /** The latencies the device reports: the transport's, or -1 (unknown) where the scene's
        driver does not report them. */
    int reportedOutputLatency() const noexcept { return latencyReported.load() ? blockSize : -1; }
    int reportedInputLatency() const noexcept  { return latencyReported.load() ? blockSize : -1; }

    /** Fills the inputs (numInputs pointers, null ones skipped) with what was captured during
        the current block of the prepared size. Allocates nothing. */
    void capture (float* const* inputs, int numSamples) noexcept;

    /** Plays the current block (numOutputs pointers, null = silent) and moves to the next one.
        Allocates nothing. */
    void play (const float* const* outputs, int numSamples) noexcept;

private:
    struct Acoustics;

    void adoptPendingAcoustics() noexcept;
    void freeRetired();

    mutable std::mutex sceneMutex;   // guards scene, sampleRate and blockSize against setScene
    Scene scene;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<bool> latencyReported { true };   // the scene's, for the device's reports on any thread

    Acoustics* active = nullptr;                   // owned; touched by the rendering thread
    std::atomic<Acoustics*> pending { nullptr };   // owned; built by setScene, taken by capture()
    std::atomic<Acoustics*> retired { nullptr };   // owned; handed back by capture(), freed by setScene

    JUCE_DECLARE_NON_COPYABLE (VirtualVehicle)
};
