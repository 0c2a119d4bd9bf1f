/*
 * Runs a distortion measurement: it plays a test signal on every output, records input 0, and
 * analyses the newest half second every 500 ms. The controls write atomics (mode, frequency,
 * lowFrequency, amplitude), and the audio callback reads them on every block. start registers the
 * panel as an audio callback and starts the timer; deactivate reverses both. The audio thread
 * fills a ring under captureMutex, while timerCallback copies its newest half second under the
 * same lock, analyses the copy outside it, and updates the bars and the summary line.
 */
#include "panels/verify/THDPanel.h"

#include "app/UiHelpers.h"

#include <cmath>

namespace
{
// Timer period; each tick analyses 0.5 s of samples, so at this rate successive blocks cover about
// the same time span without overlap.
constexpr int analysisIntervalMs = 500;
// Ticks (of 500 ms) after Start without half a second of input before the screen says so.
constexpr int ticksBeforeNoInput = 3;
}

THDPanel::THDPanel (AudioEngine& e)
    : engine (e), bars (std::make_unique<THDBarDisplay>())
{
    addAndMakeVisible (*bars);

    // Item ids are one-based; modeChanged stores id - 1, so id 2 becomes mode 1, which both the
    // audio callback and the timer treat as IMD.
    modeBox.addItem ("THD (single freq)", 1);
    modeBox.addItem ("IMD-SMPTE (2 freq)", 2);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this] { modeChanged(); };
    addAndMakeVisible (modeBox);

    frequencySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    frequencySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    frequencySlider.setRange (20.0, 20000.0, 1.0);
    // The skew puts 1000 Hz at the slider's midpoint, giving 20 Hz to 1 kHz and 1 kHz to 20 kHz
    // equal travel.
    frequencySlider.setSkewFactorFromMidPoint (1000.0);
    frequencySlider.setValue (1000.0, juce::dontSendNotification);
    frequencySlider.onValueChange = [this]
    {
        // The audio thread picks up the new frequency on its next block; the label shows it
        // truncated to whole hertz.
        frequency.store ((float) frequencySlider.getValue());
        frequencyLabel.setText (juce::String ((int) frequencySlider.getValue()) + " Hz", juce::dontSendNotification);
    };
    addAndMakeVisible (frequencySlider);

    frequencyLabel.setText ("1000 Hz", juce::dontSendNotification);
    frequencyLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (frequencyLabel);

    lowToneSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lowToneSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    lowToneSlider.setRange (20.0, 1000.0, 1.0);
    lowToneSlider.setValue (60.0, juce::dontSendNotification);
    lowToneSlider.onValueChange = [this]
    {
        lowFrequency.store ((float) lowToneSlider.getValue());
        lowToneLabel.setText (juce::String ((int) lowToneSlider.getValue()) + " Hz", juce::dontSendNotification);
    };
    addAndMakeVisible (lowToneSlider);

    lowToneLabel.setText ("60 Hz", juce::dontSendNotification);
    lowToneLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    addAndMakeVisible (lowToneLabel);

    levelBox.addItem ("-6 dBFS", 1);
    levelBox.addItem ("-12 dBFS", 2);
    levelBox.addItem ("-18 dBFS", 3);
    levelBox.addItem ("-24 dBFS", 4);
    // Id 2 maps to 0.25, the same value the amplitude atomic starts with, so no notification is
    // needed.
    levelBox.setSelectedId (2, juce::dontSendNotification);
    levelBox.onChange = [this] { amplitude.store (amplitudeForLevelId (levelBox.getSelectedId())); };
    addAndMakeVisible (levelBox);

    styleStartStopButton (startButton);
    startButton.onClick = [this]
    {
        if (running)
            deactivate();
        else
            start();
    };
    addAndMakeVisible (startButton);

    resultLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    resultLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));
    addAndMakeVisible (resultLabel);

    // Empty bars labelled for THD, matching the initial mode 0.
    bars->setData ({}, 0.0f, "THD", "H");
}

THDPanel::~THDPanel()
{
    // Unregisters the audio callback and stops the timer before members are destroyed; it does
    // nothing if the panel was not running.
    deactivate();
}

float THDPanel::amplitudeForLevelId (int id) noexcept
{
    static constexpr float amplitudes[] = { 0.5f, 0.25f, 0.125f, 0.063f };
    // The clamp maps any id outside 1..4 to the nearest end: id 0, the empty selection, reads 0.5,
    // and id 9 reads 0.063.
    return amplitudes[juce::jlimit (1, 4, id) - 1];
}

void THDPanel::modeChanged()
{
    // With no selection the id is 0 and the mode is -1, which every reader treats as THD because
    // they only test for 1.
    mode.store (modeBox.getSelectedId() - 1);
    if (mode.load() == 1)
        bars->setData ({}, 0.0f, "IMD", "IM");
    else
        bars->setData ({}, 0.0f, "THD", "H");
}

void THDPanel::start()
{
    // JUCE's device manager calls audioDeviceAboutToStart on a newly added callback when a device
    // is open, which sizes and clears the ring before capture begins.
    engine.getDeviceManager().addAudioCallback (this);
    running = true;
    // Zeroed so that a count left from the previous run cannot report missing input right away.
    ticksWithoutInput = 0;
    showStartStopState (startButton, true);
    startTimer (analysisIntervalMs);
}

std::function<void()> THDPanel::showManualState()
{
    // The manual shows the button that starts the measurement.
    return showStoppedLookWhileRunning (startButton, running);
}

void THDPanel::deactivate()
{
    // Once stopped, repeated calls return here, including the destructor's call.
    if (! running)
        return;
    running = false;
    showStartStopState (startButton, false);
    engine.getDeviceManager().removeAudioCallback (this);
    stopTimer();
}

//==============================================================================
void THDPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void THDPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // The bottom strip is up to 72 px high and holds two 34 px rows; the bar display takes
    // everything above it.
    auto strip = area.removeFromBottom (std::min (72, area.getHeight()));
    bars->setBounds (area);

    const auto place = [] (juce::Rectangle<int>& row, juce::Component& c, int width)
    {
        auto cell = row.removeFromLeft (std::min (width, row.getWidth()));
        // Insets by 2 px, but never by more than half the cell, so a very small cell cannot end up
        // with negative size.
        c.setBounds (cell.reduced (std::min (2, cell.getWidth() / 2), std::min (2, cell.getHeight() / 2)));
    };

    auto first = strip.removeFromTop (std::min (34, strip.getHeight()));
    place (first, startButton, 80);
    place (first, modeBox, 160);
    place (first, levelBox, 100);

    auto second = strip.removeFromTop (std::min (34, strip.getHeight()));
    place (second, frequencySlider, 160);
    place (second, frequencyLabel, 70);
    place (second, lowToneSlider, 120);
    place (second, lowToneLabel, 70);
    place (second, resultLabel, second.getWidth());
}

//==============================================================================
void THDPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Keeps the previous rate (initially 48000) when the device reports none.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate.store (device->getCurrentSampleRate());
    const std::lock_guard<std::mutex> lock (captureMutex);
    // Two seconds of samples, 96000 at 48 kHz, and at least one; resetting filled makes the timer
    // wait for half a second of new input.
    ring.assign ((size_t) std::max (1, (int) (2.0 * sampleRate.load())), 0.0f);
    writeIndex = 0;
    filled = 0;
}

void THDPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                 int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const int m = mode.load();
    const float f = frequency.load(), fLow = lowFrequency.load(), a = amplitude.load();
    const float rate = (float) sampleRate.load();
    // Phase step per sample in radians: 1000 Hz at 48000 Hz gives about 0.1309.
    const float inc = f * 6.2831855f / rate;
    const float lowInc = fLow * 6.2831855f / rate;

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // IMD weights the high tone 0.25 against 1 for the low tone and divides by 1.25, so the
        // peak stays at or below a; with a = 0.25 the tones peak at 0.05 and 0.2.
        const float s = m == 1 ? a * (0.25f * std::sin (phase) + std::sin (lowPhase)) / 1.25f : a * std::sin (phase);
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][i] = s;
        // Wrapping keeps the phase below 2π, so float precision does not decay over long runs.
        phase = std::fmod (phase + inc, 6.2831855f);
        lowPhase = std::fmod (lowPhase + lowInc, 6.2831855f);
    }

    // Only input channel 0 is recorded; without it the ring stays unfilled and the timer
    // eventually reports no input.
    if (numInputs < 1 || inputs[0] == nullptr)
        return;
    const std::lock_guard<std::mutex> lock (captureMutex);
    const int size = (int) ring.size();
    if (size == 0)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        ring[(size_t) writeIndex] = inputs[0][i];
        if (++writeIndex >= size)
            writeIndex = 0;
    }
    // filled saturates at the ring size and only tells the timer whether half a second exists.
    filled = std::min (filled + numSamples, size);
}

//==============================================================================
void THDPanel::timerCallback()
{
    const double rate = sampleRate.load();
    const int n = (int) (0.5 * rate);
    std::vector<float> block;
    {
        const std::lock_guard<std::mutex> lock (captureMutex);
        const int size = (int) ring.size();
        if (n > 0 && filled >= n && size >= n)
        {
            block.resize ((size_t) n);
            // Newest n samples end just before writeIndex: with size 96000, n 24000 and writeIndex
            // 1000, start becomes 73000, and the copy reads 73000..95999 and then 0..999.
            int start = writeIndex - n;
            while (start < 0)
                start += size;
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = ring[(size_t) ((start + i) % size)];
        }
    }

    const auto m = mode.load() == 1 ? ToneMode::imd : ToneMode::thd;
    const juce::String totalLabel = m == ToneMode::imd ? "IMD" : "THD";
    const juce::String prefix = m == ToneMode::imd ? "IM" : "H";
    if (block.empty())
    {
        // No input reaches the screen (a device without input 0): say so rather than keep an old result.
        if (running && ++ticksWithoutInput >= ticksBeforeNoInput)
        {
            // Only reached from the third empty tick on; earlier empty ticks leave the previous
            // display in place.
            bars->setData ({}, 0.0f, totalLabel, prefix);
            resultLabel.setText (toneDistortionSummary (m, {}) + " (no input)", juce::dontSendNotification);
        }
        return;
    }
    ticksWithoutInput = 0;

    // Runs outside captureMutex, so the FFT never holds up the audio thread's writes to the ring.
    const auto reading = analyseToneDistortion (block.data(), n, rate, m, frequency.load(), lowFrequency.load());
    bars->setData (reading.rows, reading.totalPercent, totalLabel, prefix);
    resultLabel.setText (toneDistortionSummary (m, reading), juce::dontSendNotification);
}
