#pragma once

#include "core/AudioThreadHandover.h"
#include "core/CrossoverChain.h"
#include "core/OutputFilters.h"
#include "core/PlaybackFile.h"
#include "core/PinkNoiseFilter.h"
#include "core/SpectrumAnalyser.h"
#include "core/TransferFunctionEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The program's one audio object. Owns the device manager every screen plays and
    records on, a test-signal generator (pink noise, looped file playback), the output
    chain (gain, 31-band graphic EQ, crossover and parametric preview) that writes one
    mono signal to every output, and the analysers of the generated signal and of
    input channel 0. */
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::AudioIODeviceType::Listener
{
public:
    static constexpr int modePinkNoise = 1;
    static constexpr int modeFile = 2;
    static constexpr int analyserSize = 16384;

    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    /** Opens the default device with 2 inputs and 2 outputs (the Virtual Vehicle when no
        hardware device opens) and registers the engine as callback and as listener of
        every device type. Returns the device layer's error text, empty on success. */
    juce::String initialiseDevice();

    /** Unregisters the engine and closes the device; no callback runs afterwards. */
    void shutdownDevice();

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    //==============================================================================
    /** Starts the generator: 1 pink noise, 2 the loaded file (false, nothing changed, when
        none is loaded). Resets both analysers. */
    bool start (int mode);

    /** Stops the generator and the file transport; the mode stays. */
    void stop();

    bool isPlaying() const noexcept { return playing.load(); }
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }

    /** Linear gain applied to every generated sample. */
    void setOutputGain (float linearGain) noexcept { outputGain.store (linearGain); }
    float getOutputGain() const noexcept { return outputGain.load(); }

    void setEq31Enabled (bool on) noexcept { eqEnabled.store (on); }
    bool isEq31Enabled() const noexcept { return eqEnabled.load(); }
    void setCrossoverEnabled (bool on) noexcept { crossoverEnabled.store (on); }
    bool isCrossoverEnabled() const noexcept { return crossoverEnabled.load(); }

    /** The 31 graphic-EQ band gains in dB, at the ISO third-octave centres; designed at the
        current sample rate, and again at the device's rate whenever it starts. */
    void setEq31Gains (const std::array<float, OutputFilters::numEqBands>& gainsDb);

    /** The crossover preview: high-pass and low-pass (Hz, 0 or less for off; slope in dB per
        octave; family) and the parametric bands, designed at the current sample rate, and again
        at the device's rate whenever it starts. The design is built here and handed to the audio
        thread without a lock; it takes over the states of the bands that remain. */
    void setCrossover (float hpHz, int hpSlope, CrossoverFilterType hpType,
                       float lpHz, int lpSlope, CrossoverFilterType lpType,
                       const std::vector<ParametricBand>& bands);

    //==============================================================================
    /** Loads a file to loop in mode 2; false (previous file kept, the reason in problem) when
        it cannot be played: no format reads it, it does not decode as audio, it has no samples,
        too many channels, a rate the transport cannot resample from or a sample size no reader
        decodes. A file holding fewer frames than its header claims plays those it holds. */
    bool loadPlaybackFile (const juce::File& file, juce::String* problem = nullptr);
    bool hasPlaybackFile() const noexcept { return fileLoaded.load(); }
    juce::String getPlaybackFileName() const { return fileName; }
    double getPlaybackPosition() const noexcept { return playPositionSeconds.load(); }
    /** Seconds of the file that are played: what it really holds, also after it was cut short. */
    double getPlaybackLength() const noexcept;
    /** Whether the file turned out shorter while it played (cut short, or unreadable further on). */
    bool playbackEndedEarly() const noexcept;
    /** What the user should know of the loaded file: that it holds less than it claims, or
        ended while it played; empty when nothing. Message thread. */
    juce::String getPlaybackNotice() const;

    /** Jumps the file to a position (seconds) at the next file block. */
    void requestSeek (double seconds) noexcept { seekRequestSeconds.store (seconds); }

    /** Blocks until the read-ahead holds the file's next numSamples (at most timeoutMs); true
        when they are there or no file is loaded. For rendering on a manual clock, where
        nothing else waits for the reader thread; never call it on the audio thread. */
    bool waitForReadAhead (int numSamples, int timeoutMs);

    /** Sample rate of the device as it last started; 48000 before that. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Capture for the transfer-function view, counted so that screens can hold it together:
        while held, the generated block (after the gain, before the filters) and input
        channel 0 feed transferEngine. */
    void acquireCapture();
    void releaseCapture();
    bool isCaptureAcquired() const noexcept { return captureUsers > 0; }

    /** A screen that pushes input channel 0 into the input analyser from its own callback
        registers here, so that the engine does not push the same block a second time. */
    void addInputAnalyserFeeder() noexcept { inputFeeders.fetch_add (1); }
    void removeInputAnalyserFeeder() noexcept;
    /** Screens registered as feeders now; a screen that yields to others pushes only while it
        is the one registered. */
    int getInputAnalyserFeederCount() const noexcept { return inputFeeders.load(); }

    /** Reseeds the generator's white noise so a run can be repeated. The audio
        thread carries the request out before the next noise sample it makes, so
        it may be called at any time, also while a block is being rendered. */
    void setNoiseSeed (juce::int64 seed) noexcept;

    /** RMS in dBFS of the engine's pink noise at unity gain (fixed seed, 96000 samples). */
    static float pinkNoiseReferenceRms();

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceListChanged() override;

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    std::unique_ptr<SpectrumAnalyser> referenceAnalyser;   // the generated signal, after the gain
    std::unique_ptr<SpectrumAnalyser> inputAnalyser;       // input channel 0
    std::unique_ptr<TransferFunctionEngine> transferEngine; // generated signal against input channel 0

private:
    void renderChunk (const float* input0, float* const* outputs, int numOutputs, int offset, int n) noexcept;
    void resizeBlockBuffers (int numSamples);
    void designEq();           // at the current sample rate
    void publishCrossover();   // at the current sample rate

    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readerThread { "Velq Audio File Reader" };
    std::unique_ptr<PlaybackFile::LimitedSource> readerSource; // the file, limited to full scale
    std::unique_ptr<juce::BufferingAudioSource> readAhead;   // on readerThread, between reader and transport
    juce::AudioTransportSource transport;
    juce::String fileName;
    juce::String fileNotice;                 // what loading found, see getPlaybackNotice

    int captureUsers = 0;
    std::atomic<int> inputFeeders { 0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> eqEnabled { false };
    std::atomic<float> outputGain { 1.0f };
    std::atomic<int> mode { 0 };
    std::atomic<bool> fileLoaded { false };
    std::atomic<int> fileChannels { 2 };
    std::atomic<double> fileRate { 48000.0 };
    std::atomic<double> playPositionSeconds { 0.0 };
    std::atomic<double> seekRequestSeconds { -1.0 };
    std::atomic<double> sampleRate { 48000.0 };

    // What the filters are designed from, kept so that a device starting at another rate
    // plays the same curves; each guarded by its mutex, which the audio thread never takes.
    std::array<float, OutputFilters::numEqBands> eqGainsDb {};
    std::mutex eqGainsMutex;
    CrossoverSettings crossoverSettings;
    std::mutex crossoverSettingsMutex;

    std::array<Biquad, OutputFilters::numEqBands> eqSections;
    std::mutex eqMutex;

    std::atomic<bool> crossoverEnabled { false };
    AudioThreadHandover<CrossoverChain> crossover;

    PinkNoiseFilter pinkFilter;
    juce::Random whiteNoise;                 // audio thread only; seeded differently in every run
    std::atomic<juce::int64> requestedSeed { 0 };
    std::atomic<bool> seedRequested { false };
    std::vector<float> monoBlock, processedBlock;
    juce::AudioBuffer<float> fileBuffer;
    int preparedBlockSize = 0;               // the buffers' size; longer blocks run in pieces

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
