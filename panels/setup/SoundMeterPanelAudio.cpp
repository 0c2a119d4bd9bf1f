#include "panels/setup/SoundMeterPanel.h"

// The audio side of the sound meter: test signal, level path and the two feeds.

void SoundMeterPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int blockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    if (rate > 0.0)
        deviceSampleRate.store (rate);

    // Every buffer the callback uses is sized here; longer blocks are handled in pieces.
    const auto size = (size_t) std::max (1024, blockSize);
    noiseBuffer.assign (size, 0.0f);
    referenceBlock.assign (size, 0.0f);
    levelMeter.prepare (rate);
    signalSettle.prepare (device, rate > 0.0 ? rate : deviceSampleRate.load(), {}, signalTailSeconds);
    // The span begins afresh on the device as it starts (waiting, where the last span asked for
    // it, for the sound in flight).
    spanServed.store (-1);
    route.prepare (device);
}

void SoundMeterPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // A new span: nothing summed yet, and where asked, the sound in flight left out first.
    if (const int request = spanRequest.load(); request != spanServed.load (std::memory_order_relaxed))
    {
        spanEnergy.store (0.0);
        spanSamples.store (0);
        if (spanSettles.load())
            signalSettle.restart();
        spanServed.store (request);
    }

    const int chunk = (int) noiseBuffer.size();
    if (chunk == 0)
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        return;
    }
    for (int offset = 0; offset < numSamples; offset += chunk)
        processChunk (inputs, numInputs, outputs, numOutputs, offset, std::min (chunk, numSamples - offset));
}

void SoundMeterPanel::processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                    int offset, int n) noexcept
{
    float* noise = noiseBuffer.data();
    std::fill (noise, noise + n, 0.0f);

    const bool generating = generatorOn.load();
    if (generating)
        renderPinkNoise (random, pinkState, noise, n, generatorLevel);
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c] + offset, n);
    if (generating)
        DeviceOutputs::write (outputs, numOutputs, route.channelOf (outputChannel.load()), noise, offset, n);

    if (numInputs <= 0)
        return;
    const int m = juce::jlimit (0, numInputs - 1, measurementInput.load());
    if (inputs[m] == nullptr)
        return;
    const float* measured = inputs[m] + offset;

    // One producer at a time: while another screen feeds the analyser, it is theirs.
    if (engine.inputAnalyser != nullptr && engine.getInputAnalyserFeederCount() == 1)
        engine.inputAnalyser->pushSamples (measured, n);

    // A test signal, this screen's or the engine's, is no background: the span leaves it out,
    // with its round trip and tail.
    if (generating || engine.isPlaying())
        signalSettle.restart();
    const bool quiet = signalSettle.skip (n) == 0;
    signalHeard.store (! quiet);
    const auto before = levelMeter.totals();
    levelMeter.process (measured, n, weightingIndex.load());
    if (quiet)
    {
        const auto after = levelMeter.totals();
        spanEnergy.store (spanEnergy.load() + (after.energy - before.energy));
        spanSamples.store (spanSamples.load() + (after.samples - before.samples));
    }

    // The transfer function is measured only while the generator plays.
    if (! generating || tfEngine == nullptr)
        return;

    const float* reference = noise;
    if (referenceOn.load())
    {
        const int r = juce::jlimit (0, numInputs - 1, referenceInput.load());
        if (inputs[r] != nullptr)
            reference = inputs[r] + offset;
    }
    const float gain = referenceGain.load();
    if (std::abs (gain - 1.0f) > 1e-6f)
    {
        for (int i = 0; i < n; ++i)
            referenceBlock[(size_t) i] = reference[i] * gain;
        reference = referenceBlock.data();
    }
    tfEngine->pushSamples (reference, measured, n);
}
