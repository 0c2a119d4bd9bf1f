/*
 * Plays pink noise on every output while feeding the first input to the engine's input analyser,
 * and charts the live spectrum beside an average of the last 1, 3, 5 or 10 spectra. toggleStart
 * registers the panel as an audio callback and starts a 33 ms timer; deactivate undoes both. The
 * audio thread writes the noise and counts the input samples; the timer reads the newest spectrum
 * on the message thread. While a snapshot is pending, the timer sums power over spectra made
 * wholly of sound heard after the press, and keeps the result once the snapshot's seconds have
 * passed. A device stop reaches the message thread through an atomic flag and an async update.
 */
#include "panels/setup/PinkNoisePanel.h"

#include "app/UiHelpers.h"
#include "core/NumberText.h"
#include "panels/setup/MicSpectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::uint32 liveColour = 0xff64d2ff;
constexpr juce::uint32 averageColour = 0xff30d158;

// Maps the averaging box's item id to a spectrum count; "Instant" (id 1) and any unknown id give
// 1, which means no averaging. For example, id 3 ("Avg x5") gives 5.
int spectraForAveragingItem (int itemId)
{
    switch (itemId)
    {
        case 2: return 3;
        case 3: return 5;
        case 4: return 10;
        default: break;
    }
    return 1;
}
} // namespace

PinkNoisePanel::PinkNoisePanel (AudioEngine& e)
    : engine (e), display (makeMicSpectrumDisplay())
{
    random.setSeedRandomly();
    addAndMakeVisible (*display);

    styleStartStopButton (startButton);
    startButton.onClick = [this] { toggleStart(); };
    addAndMakeVisible (startButton);

    snapshotButton.onClick = [this] { takeSnapshot(); };
    addAndMakeVisible (snapshotButton);
    clearButton.onClick = [this] { clearSnapshots(); };
    addAndMakeVisible (clearButton);

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    levelSlider.setRange (5.0, 100.0, 1.0);
    // The notification is async, so setLevel is also called directly below to set the gain and
    // label before the first run.
    levelSlider.setValue (gainToPercent (0.1), juce::sendNotificationAsync);
    levelSlider.onValueChange = [this] { setLevel(); };
    setLevel();
    addAndMakeVisible (levelSlider);

    levelLabel.setFont (juce::Font (10.5f));
    levelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (levelLabel);

    averagingBox.addItem ("Instant", 1);
    averagingBox.addItem ("Avg x3", 2);
    averagingBox.addItem ("Avg x5", 3);
    averagingBox.addItem ("Avg x10", 4);
    averagingBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (averagingBox);

    setStatus ({}, StatusKind::info);
    addAndMakeVisible (statusLabel);
}

PinkNoisePanel::~PinkNoisePanel()
{
    deactivate();
    // A device stop may have queued handleAsyncUpdate; cancelling it keeps that update from
    // reaching a destroyed panel.
    cancelPendingUpdate();
}

//==============================================================================
void PinkNoisePanel::setLevel()
{
    // Slider percent to gain, squared. For example, 50 % gives 0.25 (about -12 dB), and the 5 %
    // minimum gives 0.0025. The gain is atomic because the audio callback reads it.
    const double x = juce::jlimit (0.0, 1.0, levelSlider.getValue() / 100.0);
    levelGain.store ((float) (x * x));
    levelLabel.setText (formatLevelPercent (levelSlider.getValue()), juce::dontSendNotification);
}

void PinkNoisePanel::toggleStart()
{
    if (running.load())
        return deactivate();

    // These are reset before the callback is added, so the audio thread counts from zero. A
    // snapshotFrom of -1 marks that no snapshot is pending.
    frameCount = 0;
    averageSpectrum.clear();
    averageHistory.clear();
    samplesHeard.store (0);
    snapshotFrom = -1;
    deviceStopped.store (false);
    // A spectrum left from another screen's run is not part of this one.
    engine.inputAnalyser->reset();
    engine.addInputAnalyserFeeder();

    // running is set before the callback is added, so any device stop from then on is reported by
    // audioDeviceStopped.
    running.store (true);
    engine.getDeviceManager().addAudioCallback (this);

    showStartStopState (startButton, true);
    setStatus ("Measuring...", StatusKind::info);
    startTimer (33);
}

std::function<void()> PinkNoisePanel::showManualState()
{
    // The manual shows the button that starts the measurement.
    return showStoppedLookWhileRunning (startButton, running.load());
}

void PinkNoisePanel::deactivate()
{
    // The early return lets the destructor and handleAsyncUpdate call this after a user stop
    // without doing the work twice.
    if (! running.load())
        return;

    // Cleared first: the stop notice of the removal below is not a device stopping.
    running.store (false);
    showStartStopState (startButton, false);
    // A snapshot not yet averaged over its seconds is not saved.
    const bool snapshotLost = isTakingSnapshot();
    snapshotFrom = -1;
    setStatus ("Stopped  (" + countOf (frameCount, "frame") + ")"
                   + (snapshotLost ? juce::String (" -- snapshot not saved") : juce::String()),
               StatusKind::info);
    engine.getDeviceManager().removeAudioCallback (this);
    engine.removeInputAnalyserFeeder();
    stopTimer();
}

void PinkNoisePanel::setStatus (const juce::String& text, StatusKind kind)
{
    showStatus (statusLabel, text, kind, juce::Colour (0xff6e6e76));
}

void PinkNoisePanel::handleAsyncUpdate()
{
    // exchange consumes the flag. If the user stopped first, running is false and nothing is
    // shown.
    if (! deviceStopped.exchange (false) || ! running.load())
        return;
    deactivate();
    // This is set after deactivate so that it replaces deactivate's "Stopped" text.
    setStatus ("Audio device stopped -- measurement ended (" + countOf (frameCount, "frame") + ")", StatusKind::failure);
}

//==============================================================================
void PinkNoisePanel::timerCallback()
{
    const double fs = sampleRate.load();
    // Read before the spectrum, so the spectrum holds at least this many samples.
    const auto heard = samplesHeard.load();
    std::vector<float> spectrum;
    if (! latestMicSpectrum (engine, fs, spectrum))
        return;

    // The history holds the last n spectra. Their mean is taken over the dB values, unlike a
    // snapshot, which averages power.
    const size_t n = (size_t) spectraForAveragingItem (averagingBox.getSelectedId());
    if (n > 1)
    {
        averageHistory.push_back (spectrum);
        while (averageHistory.size() > n)
            averageHistory.pop_front();
        averageSpectrum.assign (spectrum.size(), 0.0f);
        for (const auto& s : averageHistory)
            for (size_t i = 0; i < std::min (s.size(), averageSpectrum.size()); ++i)
                averageSpectrum[i] += s[i];
        for (auto& v : averageSpectrum)
            v /= (float) averageHistory.size();
    }
    else
    {
        averageSpectrum = spectrum;
        // Clearing the history means that switching back to an averaging item starts from fresh
        // spectra.
        averageHistory.clear();
    }

    ++frameCount;
    liveSpectrum = spectrum;

    display->sampleRate = fs;
    display->setTrace (0, spectrum, juce::Colour (liveColour), "Live", true, false);
    display->setTrace (1, averageSpectrum, juce::Colour (averageColour), "Avg", false, false);
    if (isTakingSnapshot())
        collectSnapshot (spectrum, heard, fs);
    else
        setStatus ("Measuring... (" + countOf (frameCount, "frame") + ")", StatusKind::info);
}

void PinkNoisePanel::takeSnapshot()
{
    if (! running.load() || isTakingSnapshot())
        return;

    // A few spectra of noise scatter by several dB from bin to bin, more than the differences a
    // snapshot is taken to compare: it averages seconds of the sound heard after the press.
    snapshotFrom = samplesHeard.load();
    snapshotPower.clear();
    snapshotSpectra = 0;
    setStatus ("Snapshot " + juce::String ((int) snapshots.size() + 1) + ": averaging "
                   + juce::String ((int) snapshotSeconds) + " s -- keep the sound as it is",
               StatusKind::info);
}

void PinkNoisePanel::collectSnapshot (const std::vector<float>& spectrum, juce::int64 heardBefore, double fs)
{
    // since counts the samples heard after the press, up to a point before this spectrum was read.
    // wanted is snapshotSeconds times the rate, rounded up.
    const auto since = heardBefore - snapshotFrom;
    const auto wanted = (juce::int64) std::ceil (snapshotSeconds * fs);
    // Only a spectrum wholly of the sound after the press counts.
    if (since >= AudioEngine::analyserSize)
    {
        // A change in spectrum length restarts the sum, since the bins no longer line up.
        if (snapshotPower.size() != spectrum.size())
        {
            snapshotPower.assign (spectrum.size(), 0.0);
            snapshotSpectra = 0;
        }
        for (size_t i = 0; i < spectrum.size(); ++i)
            snapshotPower[i] += std::pow (10.0, spectrum[i] / 10.0);
        ++snapshotSpectra;
    }
    const int k = (int) snapshots.size() + 1;
    // The snapshot stays pending until its seconds have passed and at least one spectrum has
    // counted. The percent stops at 99 so that 100 is never shown before it saves, and the max
    // keeps a zero rate from dividing by zero.
    if (since < wanted || snapshotSpectra == 0)
    {
        const int percent = (int) juce::jlimit<juce::int64> (0, 99, since * 100 / std::max<juce::int64> (1, wanted));
        setStatus ("Snapshot " + juce::String (k) + ": averaging... " + juce::String (percent) + "%", StatusKind::info);
        return;
    }

    std::vector<float> snapshot (snapshotPower.size());
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = (float) (10.0 * std::log10 (std::max (snapshotPower[i] / snapshotSpectra, 1.0e-30)));
    snapshotFrom = -1;
    snapshotRate = fs;
    snapshots.push_back (snapshot);
    // Slots cycle: after snapshotSlots snapshots, the next one overwrites the oldest trace, while
    // the snapshots vector keeps them all. Colours cycle through the palette the same way.
    const int slot = firstSnapshotSlot + (k - 1) % snapshotSlots;
    const auto colour = snapshotPalette[(size_t) (k - 1) % std::size (snapshotPalette)];
    display->setTrace (slot, snapshot, juce::Colour (colour), "Snap " + juce::String (k), false, false);
    setStatus ("Snapshot " + juce::String (k) + " saved", StatusKind::success);
}

void PinkNoisePanel::clearSnapshots()
{
    snapshots.clear();
    // Traces 0 and 1, the live and average traces, stay; every slot from the first snapshot slot
    // to the display's last trace is cleared.
    for (int slot = firstSnapshotSlot; slot < SpectrumDisplay::numTraces; ++slot)
        display->clearTrace (slot);
    setStatus ("Snapshots cleared", StatusKind::info);
}

//==============================================================================
void PinkNoisePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    const float gain = levelGain.load();
    const float* first = nullptr;
    // Only the first non-null output renders noise; the others copy it, so every open output plays
    // the same signal.
    for (int c = 0; c < numOutputs; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        if (first == nullptr)
        {
            renderPinkNoise (random, pinkState, outputs[c], numSamples, gain);
            first = outputs[c];
        }
        else
        {
            std::copy (first, first + numSamples, outputs[c]);
        }
    }

    // Only input channel 0 is analysed. The count is added after the push, so it never exceeds the
    // samples pushed.
    if (numInputs > 0 && inputs[0] != nullptr)
    {
        engine.inputAnalyser->pushSamples (inputs[0], numSamples);
        samplesHeard.fetch_add (numSamples);
    }
}

void PinkNoisePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate.store (device->getCurrentSampleRate());
}

void PinkNoisePanel::audioDeviceStopped()
{
    // The flag and async update move the stop to the message thread, where the UI and the device
    // manager can be touched.
    if (running.load())
    {
        deviceStopped.store (true);
        triggerAsyncUpdate();
    }
}

//==============================================================================
void PinkNoisePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void PinkNoisePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // The controls share a top row of at most 38 px. A width of -1 gives the status label whatever
    // is left.
    auto row = area.removeFromTop (std::min (38, area.getHeight()));
    const auto place = [&row] (juce::Component& c, int width)
    {
        auto slot = width < 0 ? row : row.removeFromLeft (std::min (width, row.getWidth()));
        // The 2 px inset is capped at half the slot, so tiny slots never shrink to a negative
        // size.
        c.setBounds (slot.reduced (std::min (2, slot.getWidth() / 2), std::min (2, slot.getHeight() / 2)));
    };
    place (startButton, 80);
    place (levelSlider, 120);
    place (levelLabel, 88);
    place (averagingBox, 90);
    place (snapshotButton, 90);
    place (clearButton, 110);
    place (statusLabel, -1);
    area.removeFromTop (std::min (4, area.getHeight()));
    display->setBounds (area);
}
