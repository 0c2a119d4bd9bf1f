/*
 * Runs the program's audio: the constructor fixes the transfer-function settings, adds the virtual
 * device type and starts the file reader thread, and initialiseDevice and shutdownDevice attach
 * and detach the engine. Message-thread setters keep the EQ gains and crossover settings under
 * their own locks and redesign at the current rate; audioDeviceAboutToStart redesigns at the
 * device's new rate and sizes the block buffers. The device callback clears every output and
 * splits the block into preparedBlockSize chunks. Each chunk makes one mono signal, applies the
 * gain, feeds the reference analyser, filters and limits it, copies it to every output, and feeds
 * input channel 0 to the analysers. Threads share atomics, eqMutex (also taken by the audio
 * thread) and the lock-free crossover handover.
 */
#include "core/AudioEngine.h"

#include "core/LevelHelpers.h"
#include "core/DspCommon.h"
#include "core/PlaybackFile.h"
#include "platform/VirtualVehicleDeviceType.h"

#include <cmath>

AudioEngine::AudioEngine()
    : referenceAnalyser (std::make_unique<SpectrumAnalyser> (analyserSize)),
      inputAnalyser (std::make_unique<SpectrumAnalyser> (analyserSize)),
      transferEngine (std::make_unique<TransferFunctionEngine>())
{
    // Set here, before initialiseDevice opens a device, so the audio thread's pushes meet these
    // settings from the start.
    auto& p = transferEngine->params;
    p.fftOrder = 14;
    p.alpha = 0.85f;
    p.minFrames = 20;
    p.preMs = 5.0f;
    p.postMs = 150.0f;
    p.window = 0;

    // Added before initialiseDevice calls openDefaultDevice, so the virtual device can be opened
    // there.
    VirtualVehicleDeviceType::addTo (deviceManager);
    formatManager.registerBasicFormats();
    // Started once for the engine's lifetime; each BufferingAudioSource made in loadPlaybackFile
    // reads ahead on it.
    readerThread.startThread();
}

AudioEngine::~AudioEngine()
{
    // The device closes first so no callback touches the transport. The transport then drops
    // readAhead before it is freed, readAhead goes before readerSource, which it reads from
    // without owning it, and the thread stops last.
    shutdownDevice();
    transport.setSource (nullptr);
    readAhead.reset();
    readerSource.reset();
    readerThread.stopThread (2000);
}

//==============================================================================
juce::String AudioEngine::initialiseDevice()
{
    const auto error = VirtualVehicleDeviceType::openDefaultDevice (deviceManager, 2, 2);
    // Registered even when the open failed, so a device opened later through the manager is still
    // served.
    deviceManager.addAudioCallback (this);
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->addListener (this);
    return error;
}

void AudioEngine::shutdownDevice()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->removeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

//==============================================================================
bool AudioEngine::start (int newMode)
{
    // Nothing changes on refusal: mode, playing and the analysers stay as they were.
    if (newMode == modeFile && ! hasPlaybackFile())
        return false;

    // Mode is written before playing, so a callback that sees playing true also sees the new mode.
    mode.store (newMode, std::memory_order_relaxed);
    // Lock-free resets, applied by the pushing thread: safe while a screen's callback pushes.
    referenceAnalyser->reset();
    inputAnalyser->reset();
    if (newMode == modeFile)
    {
        // A seek left pending from before is dropped; the transport resumes where it stands.
        seekRequestSeconds.store (-1.0);
        transport.start();
    }
    playing.store (true);
    return true;
}

void AudioEngine::stop()
{
    playing.store (false);
    transport.stop();
}

void AudioEngine::setNoiseSeed (juce::int64 seed) noexcept
{
    // The seed goes in before the flag's release store; renderChunk's acquire exchange of the flag
    // then reads it. Two calls before the audio thread runs leave only the later seed.
    requestedSeed.store (seed, std::memory_order_relaxed);
    seedRequested.store (true, std::memory_order_release);
}

void AudioEngine::removeInputAnalyserFeeder() noexcept
{
    auto n = inputFeeders.load();
    // Retries while another thread changes the count; a remove with the count at 0 is ignored, so
    // it never goes negative.
    while (n > 0 && ! inputFeeders.compare_exchange_weak (n, n - 1))
    {
    }
}

void AudioEngine::acquireCapture()
{
    // Only the first holder resets the engine, so a capture starts from empty data; later holders
    // share it.
    if (captureUsers++ == 0)
    {
        transferEngine->reset();
        transferEngine->captureEnabled = true;
    }
}

void AudioEngine::releaseCapture()
{
    // An unmatched release is ignored.
    if (captureUsers <= 0)
        return;
    if (--captureUsers == 0)
        transferEngine->captureEnabled = false;
}

//==============================================================================
void AudioEngine::setEq31Gains (const std::array<float, OutputFilters::numEqBands>& gainsDb)
{
    {
        const std::lock_guard<std::mutex> lock (eqGainsMutex);
        // Copied under its own lock, then designEq takes that lock again before eqMutex, the one
        // order both locks are ever taken in.
        eqGainsDb = gainsDb;
    }
    designEq();
}

void AudioEngine::designEq()
{
    // The centres depend only on the band count, so they are computed once.
    static const auto centres = bandCentreFrequencies (OutputFilters::numEqBands);
    const std::lock_guard<std::mutex> gainsLock (eqGainsMutex);
    const double fs = getSampleRate();   // read under the lock: a device starting meanwhile designs again after
    // renderChunk holds this lock while it runs the sections, so a redesign never lands halfway
    // through a block.
    const std::lock_guard<std::mutex> lock (eqMutex);
    for (size_t i = 0; i < eqSections.size(); ++i)
        OutputFilters::designPeaking (eqSections[i], centres[i], eqGainsDb[i], OutputFilters::eqBandQ, fs);
}

void AudioEngine::setCrossover (float hpHz, int hpSlope, CrossoverFilterType hpType,
                                float lpHz, int lpSlope, CrossoverFilterType lpType,
                                const std::vector<ParametricBand>& bands)
{
    {
        const std::lock_guard<std::mutex> lock (crossoverSettingsMutex);
        crossoverSettings = { hpHz, hpSlope, hpType, lpHz, lpSlope, lpType, bands };
    }
    publishCrossover();
}

void AudioEngine::publishCrossover()
{
    // One publisher at a time, as the handover asks: the settings' lock is held throughout.
    const std::lock_guard<std::mutex> lock (crossoverSettingsMutex);
    // The chain is built and later freed on this thread; publish frees the chains the audio thread
    // let go and replaces any offer it has not taken.
    crossover.publish (CrossoverChain (crossoverSettings, getSampleRate()));
}

//==============================================================================
bool AudioEngine::loadPlaybackFile (const juce::File& file, juce::String* problem)
{
    auto opened = PlaybackFile::open (formatManager, file);
    // A null reader means the file cannot be played; the loaded file and the transport stay as
    // they were.
    if (opened.reader == nullptr)
    {
        if (problem != nullptr)
            *problem = opened.problem;
        return false;
    }

    auto& reader = *opened.reader;
    const double rate = reader.sampleRate;
    const int channels = (int) reader.numChannels;
    // Only the first two channels are played, so only they are read ahead.
    const int usedChannels = std::min (2, channels);
    // Copied out now, because opened is moved into the source on the next line.
    auto notice = opened.notice;

    auto source = std::make_unique<PlaybackFile::LimitedSource> (std::move (opened));
    source->setLooping (true);

    // The transport would build the same read-ahead itself; holding it lets offline
    // rendering wait for it.
    auto buffering = std::make_unique<juce::BufferingAudioSource> (source.get(), readerThread, false, 32768, usedChannels);

    // The new file starts stopped; start must be called again. Passing the file's rate lets the
    // transport resample to the device's rate.
    transport.stop();
    transport.setSource (buffering.get(), 0, nullptr, rate, usedChannels);
    // Replaced only after the transport points at the new read-ahead, so the old read-ahead is
    // freed while nothing reads it, and before the old source it reads from.
    readAhead = std::move (buffering);
    readerSource = std::move (source);

    fileName = file.getFileName();
    fileNotice = std::move (notice);
    // A mono file gives 1; a file of more channels counts as 2, since only two are read.
    fileChannels.store (juce::jlimit (1, 2, channels));
    fileRate.store (rate);
    playPositionSeconds.store (0.0);
    seekRequestSeconds.store (-1.0);
    // Set last, so the callback sees the other file state before it plays the file.
    fileLoaded.store (true);
    return true;
}

double AudioEngine::getPlaybackLength() const noexcept
{
    // Frames over rate: 96000 frames at 48000 Hz give 2.0 seconds.
    return readerSource != nullptr ? (double) readerSource->getTotalLength() / fileRate.load() : 0.0;
}

bool AudioEngine::playbackEndedEarly() const noexcept
{
    return readerSource != nullptr && readerSource->endedEarly();
}

juce::String AudioEngine::getPlaybackNotice() const
{
    // Ending early outranks what loading found.
    if (playbackEndedEarly())
        return PlaybackFile::endedEarlyNotice (readerSource->getTotalLength(), fileRate.load());
    return fileNotice;
}

bool AudioEngine::waitForReadAhead (int numSamples, int timeoutMs)
{
    if (readAhead == nullptr)
        return true;
    // An empty buffer serves only to ask for numSamples from position 0; a negative timeout
    // becomes 0.
    juce::AudioBuffer<float> none;
    const juce::AudioSourceChannelInfo next (&none, 0, numSamples);
    return readAhead->waitForNextAudioBlockReady (next, (juce::uint32) juce::jmax (0, timeoutMs));
}

float AudioEngine::pinkNoiseReferenceRms()
{
    // Computed once with a fixed seed, so every call and every run gives the same value. The 1e-12
    // keeps log10 finite for silence; an RMS of 0.1 gives -20 dB.
    static const float rms = []
    {
        juce::Random white (20240101);
        PinkNoiseFilter pink;
        std::vector<float> block (96000);
        renderPinkNoise (white, pink, block.data(), (int) block.size(), 1.0f);
        double sum = 0.0;
        for (const float s : block)
            sum += (double) s * s;
        return (float) (20.0 * std::log10 (std::sqrt (sum / 96000.0) + 1.0e-12));
    }();
    return rms;
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double fs = device->getCurrentSampleRate();
    // Stored before designEq and publishCrossover, which read it back through getSampleRate.
    sampleRate.store (fs, std::memory_order_relaxed);
    referenceAnalyser->reset();
    inputAnalyser->reset();
    transferEngine->sampleRate = fs;
    transferEngine->reset();
    // The pink filter's state starts over for the new device.
    pinkFilter = {};

    // The filters were designed for the rate the device ran at before: at another rate every
    // corner and centre would play shifted from where the screens draw it.
    designEq();
    publishCrossover();

    // Sized for the largest block the device can deliver, so the callback never allocates.
    int largest = std::max (1, device->getCurrentBufferSizeSamples());
    // The current size and every size on offer: with 256 now and 2048 available, the buffers get
    // 2048 samples.
    for (auto size : device->getAvailableBufferSizes())
        largest = std::max (largest, size);
    resizeBlockBuffers (largest);
    transport.prepareToPlay (largest, fs);
}

void AudioEngine::resizeBlockBuffers (int numSamples)
{
    monoBlock.assign ((size_t) numSamples, 0.0f);
    processedBlock.assign ((size_t) numSamples, 0.0f);
    fileBuffer.setSize (2, numSamples);
    fileBuffer.clear();
    // The callback renders nothing while this is 0.
    preparedBlockSize = numSamples;
}

void AudioEngine::audioDeviceStopped()
{
    // Playback must be started again once a device runs.
    playing.store (false);
    transport.releaseResources();
}

void AudioEngine::audioDeviceListChanged()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.restartLastAudioDevice();
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Cleared first, so stopped or unprepared blocks leave silence rather than stale data.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    if (! playing.load() || preparedBlockSize <= 0)
        return;

    const float* input0 = numInputChannels > 0 ? inputChannelData[0] : nullptr;
    // A 1000-sample block with 512 prepared runs as 512 samples at offset 0 and 488 at offset 512.
    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
        renderChunk (input0, outputChannelData, numOutputChannels, offset, std::min (preparedBlockSize, numSamples - offset));
}

void AudioEngine::renderChunk (const float* input0, float* const* outputs, int numOutputs, int offset, int n) noexcept
{
    float* mono = monoBlock.data();
    // Zeroed, so mode 0 or file mode without a file gives silence that still runs through the
    // chain.
    std::fill (mono, mono + n, 0.0f);

    // The generator belongs to this thread; a new seed arrives as a request.
    if (seedRequested.exchange (false, std::memory_order_acquire))
        whiteNoise.setSeed (requestedSeed.load (std::memory_order_relaxed));

    const int m = mode.load (std::memory_order_relaxed);
    if (m == modePinkNoise)
    {
        renderPinkNoise (whiteNoise, pinkFilter, mono, n, 1.0f);
    }
    else if (m == modeFile && fileLoaded.load())
    {
        // Taken once: the exchange leaves -1, so the jump happens only in this chunk.
        const double seek = seekRequestSeconds.exchange (-1.0);
        if (seek >= 0.0)
            transport.setPosition (seek);

        juce::AudioSourceChannelInfo info (&fileBuffer, 0, n);
        transport.getNextAudioBlock (info);

        int c = std::min (2, fileChannels.load());
        if (c <= 0)
            c = 1;
        // Stereo channels are summed and halved, their average; a mono file is used as it is.
        for (int ch = 0; ch < c; ++ch)
            juce::FloatVectorOperations::add (mono, fileBuffer.getReadPointer (ch), n);
        if (c == 2)
            juce::FloatVectorOperations::multiply (mono, 0.5f, n);
        // The resampler's low-pass can overshoot full scale a little.
        velq::dsp::limitToFullScale (mono, n);
        playPositionSeconds.store (transport.getCurrentPosition());
    }

    // The reference analyser and the transfer engine get the signal after the gain and before any
    // filter.
    juce::FloatVectorOperations::multiply (mono, outputGain.load(), n);
    referenceAnalyser->pushSamples (mono, n);

    float* processed = processedBlock.data();
    // Filtered in a copy, so mono stays unfiltered for the transfer engine below.
    std::copy (mono, mono + n, processed);

    if (eqEnabled.load())
    {
        const std::lock_guard<std::mutex> lock (eqMutex);
        for (auto& s : eqSections)
            if (! s.isIdentity())
                s.process (processed, n);
    }

    if (crossoverEnabled.load())
    {
        // A newly taken chain picks up the filter states of the one it replaces, which avoids a
        // jump in the output.
        const auto carry = [] (CrossoverChain& next, const CrossoverChain& previous) { next.continueFrom (previous); };
        // Null until the first publish, so the crossover then passes the signal unchanged.
        if (auto* chain = crossover.acquire (carry))
            chain->process (processed, n);
    }

    // Whatever the gain and the filters made of it, the device gets finite samples within full scale.
    velq::dsp::limitToFullScale (processed, n);
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::copy (processed, processed + n, outputs[c] + offset);

    if (input0 != nullptr)
    {
        // Skipped while a screen pushes the same input from its own callback.
        if (inputFeeders.load() == 0)
            inputAnalyser->pushSamples (input0 + offset, n);
        transferEngine->pushSamples (mono, input0 + offset, n);   // dropped unless capture is held
    }
}
